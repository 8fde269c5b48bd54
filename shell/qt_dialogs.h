// QtDialogs: the view's modal dialogs and file choosers, on the dialog classes of dialogs.h
// and QFileDialog.
//
// The file choosers show the files of their kind ("Kvo Files (*.kvo)" for databases) and add
// its suffix to a name given without one. The save-style chooser takes a new file name; before
// an existing file other than a database is replaced it asks, and No returns to the chooser
// (for a database the view asks, naming what it holds). QFileDialog's own question is off, so
// the user is asked once. The open-style chooser takes only an existing file.
#pragma once

#include <QProgressDialog>
#include <QWidget>
#include <memory>

#include "shell/modal.h"
#include "view/controls.h"

class QFileDialog;

namespace kvo {

class QtDialogs : public Dialogs {
  public:
    static constexpr const char* kFilter = "Kvo Files (*.kvo)";

    // Messages of the dialogs and the question before replacing a file go through `boxes`.
    QtDialogs(QWidget* owner, MessageBoxes& boxes) : owner_(owner), boxes_(boxes) {}
    void setRunner(ModalRunner runner) { runner_ = std::move(runner); }

    bool objectData(std::u16string& text, MessageBoxes& boxes) override;
    bool pasteX(int& copies, int& depth) override;
    bool resizeDb(const ResizeFigures& figures, const SizeCheck& check, int64_t& size) override;
    bool find(const std::vector<std::pair<std::u16string, ObjectRecord*>>& properties,
              FindRequest& request) override;
    bool chooseFile(bool save, FileKind kind, std::string& path) override;
    bool chooseAtStart(std::string& path) override;
    void about() override;
    // The guide in the program's data folder (share/kvo beside its bin folder, installed or in
    // the build tree): the README made HTML, or the README itself; else the README of the
    // source tree it was built from. It opens in the desktop's viewer of its kind of file.
    bool userGuide(std::u16string& reason) override;
    bool newQuery(const QueryChoices& choices, const DraftCheck& check, QueryDraft& draft) override;
    bool chooseLine(std::u16string_view title, const std::vector<std::u16string>& lines,
                    int& chosen) override;
    // The table, then a save-style chooser of CSV files when the user asks to save it.
    bool showTable(std::u16string_view title, const std::vector<std::vector<std::u16string>>& rows,
                   std::string& csvPath) override;
    bool importCsv(std::u16string_view className, const CsvCheck& check,
                   CsvImportOptions& options) override;
    // The "Structure" window (structure_window.h); Save As... asks with a save-style chooser of
    // drawings.
    void showStructure(const StructureDrawings& drawings, const NodeChosen& chosen) override;
    // A modal progress dialog that appears once the work has taken about a second, and goes
    // when it is done; it has no Cancel button, as the work cannot stop halfway.
    void progress(std::u16string_view what, int done, int total) override;

  private:
    // Runs a chooser, set up but for the filter of its kind of file; the file chosen, false
    // for none.
    bool runChooser(QFileDialog& dialog, FileKind kind, QString& file);
    QWidget* parent() const { return owner_ ? owner_->window() : nullptr; }
    // Whether the user lets an existing file be replaced.
    bool replaceAllowed(const QString& file);

    QWidget* owner_;
    MessageBoxes& boxes_;
    ModalRunner runner_;
    std::unique_ptr<QProgressDialog> progress_;
};

}  // namespace kvo
