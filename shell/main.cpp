// kvo: the desktop application. Starts in the order the program defines: the application,
// its settings store, the frame with its commands, the view with its database; the program
// ends when no database can be opened. `kvo FILE` opens FILE instead of the last database;
// `kvo --version` and `kvo --help` print and end before anything of Qt starts, so that they
// work without a display.
//
// With KVO_SCREENSHOT=PATH in the environment the main window is saved as a PNG picture at
// PATH once it is shown, and the program ends; KVO_SCREENSHOT_SELECT=ID,ID,... first shows
// and selects each of these objects in turn. With KVO_SCREENSHOT_COMMAND=NAME (a menu text)
// that command then runs, and the picture is of the first dialog it opens, its fields filled
// in focus order with the texts of KVO_SCREENSHOT_FIELDS=TEXT;TEXT;... (a list takes the item
// of that text); the dialog is then closed with Cancel. The repository's screenshot script
// uses them.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include "view/command_table.h"

#include "shell/kvo_application.h"
#include "shell/main_frame.h"
#include "shell/pictures.h"
#include "shell/qt_settings.h"
#include "shell/qt_text.h"

namespace {

// Puts the texts into the dialog's enabled text fields and lists, in focus order.
void fillFields(QDialog& dialog, const QStringList& texts) {
    qsizetype next = 0;
    QWidget* w = &dialog;
    do {
        w = w->nextInFocusChain();
        if (next >= texts.size() || !w->isEnabled()) continue;
        if (auto* edit = qobject_cast<QLineEdit*>(w);
            edit && !edit->parent()->inherits("QComboBox"))
            edit->setText(texts[next++]);
        else if (auto* list = qobject_cast<QComboBox*>(w))
            list->setCurrentIndex(list->findText(texts[next++]));
    } while (w != &dialog);
}

// The picture of the first dialog that `command` opens.
bool grabDialogOf(kvo::MainFrame& frame, const QString& command, const QString& path) {
    int id = kvo::commandIdByName(kvo::toU16(command));
    if (!id) return false;
    bool saved = false;
    frame.setModalRunner([&](QDialog& dialog) {
        if (saved) return dialog.reject();
        fillFields(dialog, qEnvironmentVariable("KVO_SCREENSHOT_FIELDS")
                               .split(QLatin1Char(';'), Qt::SkipEmptyParts));
        dialog.show();
        QCoreApplication::processEvents();
        saved = dialog.grab().save(path, "PNG");
        dialog.reject();
    });
    frame.runCommand(id);
    return saved;
}

void scheduleScreenshot(kvo::MainFrame& frame, const QString& path) {
    QTimer::singleShot(0, &frame, [&frame, path] {
        const QStringList ids = qEnvironmentVariable("KVO_SCREENSHOT_SELECT")
                                    .split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& id : ids)
            frame.view().showObject(frame.view().database().findById(id.toInt()));
        frame.updateActions();
        QString command = qEnvironmentVariable("KVO_SCREENSHOT_COMMAND");
        bool saved =
            command.isEmpty() ? frame.grab().save(path, "PNG") : grabDialogOf(frame, command, path);
        QCoreApplication::exit(saved ? 0 : 1);
    });
}

// Answers --version and --help (-h) on standard output; false for any other arguments.
bool printedAnswer(int argc, char** argv) {
    if (argc != 2) return false;
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("kvo %s\n", KVO_VERSION);
        return true;
    }
    if (std::strcmp(argv[1], "--help") != 0 && std::strcmp(argv[1], "-h") != 0) return false;
    std::fputs(
        "usage: kvo [FILE]\n"
        "       kvo --version\n"
        "       kvo --help\n\n"
        "Opens the Kvo database FILE, or the one used last (a new one on the first start).\n"
        "\"man kvo\" tells more.\n",
        stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (printedAnswer(argc, argv)) {
        if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
        std::fputs("kvo: standard output: cannot be written\n", stderr);
        return 1;
    }
    kvo::KvoApplication app(argc, argv);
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
    // Exit ends the loop with the window still open: the database goes before the window, and a
    // message about changes that could not be written still has it to stand over.
    if (frame) frame->view().releaseDatabase();
    delete frame;
    return status;
}
