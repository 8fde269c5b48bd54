/*
 * Runs each modal dialog of the view and copies what the user entered into the caller's variables.
 * Most calls take the same path: build the dialog on the owner's window, run it through the shared
 * modal runner, and stop with false unless it was accepted. The file choosers share one routine
 * that sets the filter and suffix, and the save chooser repeats until a name is settled. Progress
 * is the exception, as its dialog lives on between calls and does not go through the runner.
 */
#include "shell/qt_dialogs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include "shell/csv_import_dialog.h"
#include "shell/dialogs.h"
#include "shell/qt_text.h"
#include "shell/structure_window.h"

namespace kvo {

// This dialog reports through the boxes the caller passes, not through boxes_. As in the calls
// below, the result is read from the dialog, since a runner returns nothing, and the caller's
// variable stays as it was unless the dialog is accepted.
bool QtDialogs::objectData(std::u16string& text, MessageBoxes& boxes) {
    ObjectDataDialog dialog(toQString(text), boxes, parent());
    runModal(runner_, dialog);
    if (dialog.result() != QDialog::Accepted) return false;
    text = toU16(dialog.text());
    return true;
}

bool QtDialogs::pasteX(int& copies, int& depth) {
    PasteXDialog dialog(boxes_, parent());
    runModal(runner_, dialog);
    if (dialog.result() != QDialog::Accepted) return false;
    copies = dialog.copies();
    depth = dialog.depth();
    return true;
}

bool QtDialogs::resizeDb(const ResizeFigures& figures, const SizeCheck& check, int64_t& size) {
    ResizeDialog dialog(figures, check, boxes_, parent());
    runModal(runner_, dialog);
    if (dialog.result() != QDialog::Accepted) return false;
    size = dialog.size();
    return true;
}

bool QtDialogs::find(const std::vector<std::pair<std::u16string, ObjectRecord*>>& properties,
                     FindRequest& request) {
    FindDialog dialog(properties, parent());
    runModal(runner_, dialog);
    if (dialog.result() != QDialog::Accepted) return false;
    request = dialog.request();
    return true;
}

bool QtDialogs::newQuery(const QueryChoices& choices, const DraftCheck& check, QueryDraft& draft) {
    NewQueryDialog dialog(choices, check, boxes_, parent());
    runModal(runner_, dialog);
    if (dialog.result() != QDialog::Accepted) return false;
    draft = dialog.draft();
    return true;
}

bool QtDialogs::importCsv(std::u16string_view className, const CsvCheck& check,
                          CsvImportOptions& options) {
    // The caller's options go into the dialog as well as coming out of it.
    CsvImportDialog dialog(toQString(className), check, options, parent());
    runModal(runner_, dialog);
    if (dialog.result() != QDialog::Accepted) return false;
    options = dialog.options();
    return true;
}

void QtDialogs::progress(std::u16string_view what, int done, int total) {
    // Reaching the total ends the dialog, and so does a total of 0. The next call with work left
    // makes a new one, so the text in `what` counts only in the call that creates the dialog.
    if (done >= total) {
        progress_.reset();
        return;
    }
    if (!progress_) {
        progress_ =
            std::make_unique<QProgressDialog>(toQString(what), QString(), 0, total, parent());
        progress_->setWindowModality(Qt::WindowModal);
        progress_->setMinimumDuration(1000);
        progress_->setCancelButton(nullptr);
        progress_->setWindowTitle(QStringLiteral("Kvo"));
    }
    // A modal QProgressDialog handles pending events in setValue(), so other code of the program
    // can run inside this call.
    progress_->setValue(done);
}

bool QtDialogs::replaceAllowed(const QString& file) {
    std::u16string text =
        toU16(QFileInfo(file).fileName()) + u" already exists.\nDo you want to replace it?";
    // Closing the question counts as No, so the file is kept.
    return boxes_.show(text, u"Save As", Buttons::kYesNo, Icon::kQuestion) == Answer::kYes;
}

namespace {

QString documentsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

}  // namespace

bool QtDialogs::runChooser(QFileDialog& dialog, FileKind kind, QString& file) {
    struct Filter {
        const char* names;
        const char* suffix;
    };
    // A kind not named here falls to the database filter. The suffix goes only to names typed
    // without one: as a drawing, "plan" becomes "plan.svg" while "plan.png" stays.
    Filter filter = kind == FileKind::kJson      ? Filter{"JSON Files (*.json)", "json"}
                    : kind == FileKind::kCsv     ? Filter{"CSV Files (*.csv)", "csv"}
                    : kind == FileKind::kXml     ? Filter{"XML Files (*.xml)", "xml"}
                    : kind == FileKind::kDrawing ? Filter{"Drawings (*.svg *.png *.dot)", "svg"}
                                                 : Filter{kFilter, "kvo"};
    dialog.setNameFilter(QString::fromLatin1(filter.names));
    dialog.setDefaultSuffix(QString::fromLatin1(filter.suffix));
    runModal(runner_, dialog);
    const QStringList chosen = dialog.selectedFiles();
    // The runner may accept the dialog with nothing selected, which counts as no choice.
    if (dialog.result() != QDialog::Accepted || chosen.isEmpty()) return false;
    file = chosen.first();
    return true;
}

bool QtDialogs::chooseAtStart(std::string& path) {
    QFileDialog dialog(parent(), QStringLiteral("Open a Kvo database"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);  // a new name makes a new database
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
    dialog.setDirectory(documentsFolder());
    QString file;
    if (!runChooser(dialog, FileKind::kDatabase, file)) return false;
    path = pathFromQString(file);
    return true;
}

bool QtDialogs::chooseFile(bool save, FileKind kind, std::string& path) {
    // On entry path is the name to propose; it is overwritten only when a file is chosen.
    QString initial = pathToQString(path);
    // Each round builds a new chooser; it repeats only after the user declines to replace a file.
    for (;;) {
        QFileDialog dialog(parent(), save ? QStringLiteral("Save As") : QStringLiteral("Open"));
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        // "/a/b/x.csv" opens the folder /a/b with x.csv proposed, and "/a/b/" opens the folder
        // with no name. Without a proposal the chooser starts in the documents folder.
        if (!initial.isEmpty()) {
            QFileInfo proposed(initial);
            dialog.setDirectory(proposed.absolutePath());
            if (!initial.endsWith(QLatin1Char('/'))) dialog.selectFile(proposed.fileName());
        } else {
            dialog.setDirectory(documentsFolder());
        }
        QString file;
        if (!runChooser(dialog, kind, file)) return false;
        bool viewAsks = kind == FileKind::kDatabase;
        if (save && !viewAsks && QFileInfo::exists(file) && !replaceAllowed(file)) {
            // The next chooser opens on the declined name, so the user can alter it instead of
            // starting over.
            initial = file;
            continue;
        }
        path = pathFromQString(file);
        return true;
    }
}

bool QtDialogs::chooseLine(std::u16string_view title, const std::vector<std::u16string>& lines,
                           int& chosen) {
    LineListDialog dialog(toQString(title), lines, parent());
    runModal(runner_, dialog);
    if (dialog.result() != QDialog::Accepted) return false;
    chosen = dialog.chosen();
    return true;
}

bool QtDialogs::showTable(std::u16string_view title,
                          const std::vector<std::vector<std::u16string>>& rows,
                          std::string& csvPath) {
    TableDialog dialog(toQString(title), rows, parent());
    runModal(runner_, dialog);
    // Accepting the table means asking to save it. Cancelling the chooser that follows also
    // returns false and does not bring the table back.
    if (dialog.result() != QDialog::Accepted) return false;
    return chooseFile(true, FileKind::kCsv, csvPath);
}

void QtDialogs::showStructure(const StructureDrawings& drawings, const NodeChosen& chosen) {
    // The window gets a callback that captures this object. That holds because the window is a
    // local that is gone before the call returns.
    StructureWindow window(
        drawings, chosen,
        [this](std::string& path) { return chooseFile(true, FileKind::kDrawing, path); }, boxes_,
        parent());
    runModal(runner_, window);
}

void QtDialogs::about() {
    AboutDialog dialog(parent());
    runModal(runner_, dialog);
}

bool QtDialogs::userGuide(std::u16string& reason) {
    // The folder is found from where the program runs, so an installed tree can be moved as a
    // whole.
    QDir data(QCoreApplication::applicationDirPath() + QStringLiteral("/" KVO_DATA_FROM_BIN));
    QString guide;
    // The first name found wins, so the HTML guide goes before the Markdown one.
    for (const QString& name : {QStringLiteral("README.html"), QStringLiteral("README.md")})
        if (guide.isEmpty() && data.exists(name)) guide = data.absoluteFilePath(name);
    if (guide.isEmpty() && QFileInfo::exists(QStringLiteral(KVO_SOURCE_README)))
        guide = QStringLiteral(KVO_SOURCE_README);
    if (guide.isEmpty()) {
        // The reasons are parts of a sentence, without a capital or full stop, for the caller to
        // build into its message.
        reason = u"it is not installed in '" + toU16(data.absolutePath()) + u"'";
        return false;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(guide))) {
        reason = u"no program to show '" + toU16(guide) + u"' was found";
        return false;
    }
    return true;
}

}  // namespace kvo
