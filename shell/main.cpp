// kvo: the desktop application. Starts in the order the program defines: the application,
// its settings store, the frame with its commands, the view with its database; the program
// ends when no database can be opened. `kvo FILE` opens FILE instead of the last database.
//
// With KVO_SCREENSHOT=PATH in the environment the main window is saved as a PNG picture at
// PATH once it is shown, and the program ends; KVO_SCREENSHOT_SELECT=ID,ID,... first shows
// and selects each of these objects in turn. The repository's screenshot script uses both.
#include <QApplication>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include "shell/main_frame.h"
#include "shell/pictures.h"
#include "shell/qt_settings.h"
#include "shell/qt_text.h"

namespace {

void scheduleScreenshot(kvo::MainFrame& frame, const QString& path) {
    QTimer::singleShot(0, &frame, [&frame, path] {
        const QStringList ids = qEnvironmentVariable("KVO_SCREENSHOT_SELECT")
                                    .split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& id : ids)
            frame.view().showObject(frame.view().database().findById(id.toInt()));
        frame.updateActions();
        int status = frame.grab().save(path, "PNG") ? 0 : 1;
        QCoreApplication::exit(status);
    });
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QString::fromLatin1(kvo::QtSettings::kOrganization));
    QApplication::setApplicationName(QString::fromLatin1(kvo::QtSettings::kApplication));
    QApplication::setWindowIcon(kvo::programIcon());
    kvo::QtSettings settings;

    QPointer<kvo::MainFrame> frame = new kvo::MainFrame(settings);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    const QStringList arguments = QCoreApplication::arguments();
    std::string file = arguments.size() > 1 ? kvo::pathFromQString(arguments[1]) : std::string();
    // Shown first, so that the start-up's messages and chooser stand centred over it.
    frame->show();
    if (!frame->startUp(file)) {
        delete frame;
        return 1;
    }
    QString screenshot = qEnvironmentVariable("KVO_SCREENSHOT");
    if (!screenshot.isEmpty()) scheduleScreenshot(*frame, screenshot);
    int status = QApplication::exec();
    delete frame;
    return status;
}
