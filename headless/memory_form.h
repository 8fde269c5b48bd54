// headless/ is the front-end without a window, for kvo-tool run and the tests: the form, the
// message boxes, the dialogs and the controls in memory. It may use every layer up to
// commands/.
//
// In-memory stand-ins for the form, the message boxes and the dialogs, for tests and the
// headless front-end. Message boxes and dialogs are answered from queues filled beforehand
// and report what they showed as one line each on an output stream.
//
// Invariants: a question (a box with two buttons) takes the next queued answer, or No or
// Cancel when none is queued; a box with only OK takes no answer. A dialog takes the next
// queued entry, or closes with Cancel when none is queued.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "view/controls.h"

namespace kvo {

class MemoryForm : public FormControlHost {
  public:
    MemoryForm(int width, int height) : width_(width), height_(height) {}

    void setClientSize(int width, int height) {
        width_ = width;
        height_ = height;
    }
    int clientWidth() const override { return width_; }
    int clientHeight() const override { return height_; }
    void place(FormControl control, const Rect& rect, bool visible) override;
    void raise(FormControl control) override;
    void focusTree() override;

    // Run when the tree receives the focus (the shell ends a label edit then).
    void setTreeFocusHandler(std::function<void()> handler) { onTreeFocus_ = std::move(handler); }
    Rect rectOf(FormControl control) const;
    bool isVisible(FormControl control) const;
    // Whether (x, y) lies on the form itself rather than on a visible control.
    bool isOnForm(int x, int y) const;
    // One line per control: its name, left, top, width, height, and "hidden" when hidden.
    void print(std::ostream& out) const;

  private:
    struct Placed {
        Rect rect;
        bool visible = false;
    };
    int width_;
    int height_;
    std::map<FormControl, Placed> placed_;
    std::vector<FormControl> raised_;  // bottom to top
    std::function<void()> onTreeFocus_;
};

// Replaces line breaks so that a text prints on one line: "\n" and "\r" as written escapes.
std::string oneLine(std::u16string_view text);

class ScriptedBoxes : public MessageBoxes {
  public:
    explicit ScriptedBoxes(std::ostream& out) : out_(out) {}
    void queue(Answer answer) { answers_.push_back(answer); }
    Answer show(std::u16string_view text, std::u16string_view caption, Buttons buttons,
                Icon icon) override;

  private:
    std::ostream& out_;
    std::deque<Answer> answers_;
};

// What one dialog holds when it closes: its fields by key, or Cancel.
struct DialogEntry {
    bool cancel = false;
    std::map<std::string, std::u16string> fields;
};

class ScriptedDialogs : public Dialogs {
  public:
    explicit ScriptedDialogs(std::ostream& out) : out_(out) {}
    void queue(DialogEntry entry) { entries_.push_back(std::move(entry)); }

    bool objectData(std::u16string& text, MessageBoxes& boxes) override;
    bool pasteX(int& copies, int& depth) override;
    // Field "size": bytes, or megabytes with "MB"; without it, the size stays as it was. A size
    // that is no size, or that `check` refuses, prints its message and takes the next entry.
    bool resizeDb(const ResizeFigures& figures, const SizeCheck& check, int64_t& size) override;
    // Nothing is shown without a window.
    void progress(std::u16string_view, int, int) override {}
    bool find(const std::vector<std::pair<std::u16string, ObjectRecord*>>& properties,
              FindRequest& request) override;
    // Field "path" is the file chosen; without it, the file proposed is taken.
    bool chooseFile(bool save, FileKind kind, std::string& path) override;
    bool chooseAtStart(std::string& path) override;
    void about() override;
    // Without a window there is no viewer to open the guide in.
    bool userGuide(std::u16string& reason) override;
    // Prints each line; field "line" opens that line (counted from 1).
    bool chooseLine(std::u16string_view title, const std::vector<std::u16string>& lines,
                    int& chosen) override;
    // Fields "name", "class" (its id), and for criterion n from 1 to 4 "on<n>" ("value", "type",
    // or the id of a property's class), "op<n>" (= when left out) and "value<n>"; a criterion
    // is given by either of its "on" and "value" fields. A draft that `check` refuses prints
    // its message and takes the next entry.
    bool newQuery(const QueryChoices& choices, const DraftCheck& check, QueryDraft& draft) override;
    // Fields "separator" (",", ";" or "tab"), "label" (the label column, from 1), "create"
    // and "refuse" (yes or no: new values, refusing unmatched columns) change the choices;
    // then the columns, the rows and the problems of the check print a line each.
    bool importCsv(std::u16string_view className, const CsvCheck& check,
                   CsvImportOptions& options) override;
    // Prints each row, cells separated by " | "; field "path" saves the table as CSV there.
    bool showTable(std::u16string_view title, const std::vector<std::vector<std::u16string>>& rows,
                   std::string& csvPath) override;
    // Prints the ids of the objects each drawing holds, and how many it leaves out; field "node"
    // clicks the node of that object, when a drawing holds it.
    void showStructure(const StructureDrawings& drawings, const NodeChosen& chosen) override;

  private:
    // The next entry for a dialog titled `title`; false (and "-> cancel" printed) for Cancel.
    bool next(std::u16string_view title, DialogEntry& entry);
    // A file chooser with this title: field "path", else the path it was given; or Cancel.
    bool choose(std::u16string_view title, std::string& path);
    void closed(std::u16string_view title, bool ok);

    std::ostream& out_;
    std::deque<DialogEntry> entries_;
};

}  // namespace kvo
