#include "tools/script_runner.h"

#include <charconv>
#include <map>
#include <sstream>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "headless/memory_form.h"
#include "headless/memory_lists.h"
#include "headless/memory_tree.h"
#include "objmodel/query_iter.h"
#include "storage/text.h"
#include "view/command_table.h"
#include "view/kvo_view.h"
#include "view/open_failure.h"
#include "view/settings.h"
#include "view/table_csv.h"

namespace kvo {

namespace {

constexpr int kStartWidth = 240;
constexpr int kStartHeight = 268;

// Splits off the first blank-separated word; rest is what follows the one blank after it.
std::string_view firstWord(std::string_view line, std::string_view& rest) {
    // Further blanks stay in rest: two blanks between "edit" and "x" leave " x", so typed text
    // keeps its leading blanks.
    size_t blank = line.find(' ');
    if (blank == std::string_view::npos) {
        rest = {};
        return line;
    }
    rest = line.substr(blank + 1);
    return line.substr(0, blank);
}

// Whether a command or a button has this id: a menu item, a tool bar button, a button of the
// form or a keyboard shortcut.
bool knownCommand(int id) {
    return commandRow(id) || buttonRow(id);
}

// The whole text has to be a number in the range of int: "-5" passes, while "", "12x" and "+5"
// fail. value may have changed even when the result is false.
bool parseInt(std::string_view text, int& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// Words of a dialog step: KEY=VALUE with VALUE in double quotes when it holds blanks and
// \" for a quote inside them; "cancel" closes the dialog with Cancel, "ok" (or no word) with OK
// and what it proposes.
bool parseDialog(std::string_view text, DialogEntry& entry, std::string& error) {
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        if (i == text.size()) break;
        size_t start = i;
        while (i < text.size() && text[i] != '=' && text[i] != ' ')
            ++i;
        std::string key(text.substr(start, i - start));
        if (i == text.size() || text[i] == ' ') {
            if (key != "cancel" && key != "ok")
                return error = "expected KEY=VALUE, not " + key, false;
            if (key == "cancel") entry.cancel = true;
            continue;
        }
        ++i;  // '='
        std::string value;
        if (i < text.size() && text[i] == '"') {
            ++i;
            while (i < text.size() && text[i] != '"') {
                if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '"') ++i;
                value += text[i++];
            }
            if (i == text.size()) return error = "unterminated quote", false;
            ++i;
        } else {
            while (i < text.size() && text[i] != ' ')
                value += text[i++];
        }
        entry.fields[key] = fromUtf8(value);
    }
    return true;
}

class Runner {
  public:
    Runner(std::ostream& out, std::ostream& err, bool checkView, bool readOnly)
        : out_(out),
          err_(err),
          checkView_(checkView),
          readOnly_(readOnly),
          form_(kStartWidth, kStartHeight),
          boxes_(out),
          dialogs_(out),
          view_({tree_, values_, table_, form_, boxes_, dialogs_}, runCommand) {
        form_.setTreeFocusHandler([this] { commitEdit(); });
        view_.setSettings(&settings_);
        view_.setReadOnly(readOnly);
    }

    // The settings live in memory and name the database of the run, so that commands that
    // read "DefDb" (the export folder) stay beside it.
    int run(const std::string& path, std::istream& script) {
        view_.writeDefDb(path);
        if (view_.openAtStart(path, !readOnly_) != kOpenOk) {
            err_ << "kvo-tool: " << path << ": cannot be opened as a Kvo database\n";
            return 1;
        }
        view_.initialSetUp();
        int status = steps(script);
        if (view_.releaseDatabase()) return status;
        err_ << "kvo-tool: " << path << ": the changes of line " << unwrittenFrom_
             << " and after were not written: " << commitFailureReason(view_.database()) << '\n';
        return status ? status : 1;
    }

  private:
    // Runs the steps; 2 at a step that cannot be read, 1 at one that a library's exception
    // (memory that runs out, a failing stream) ended, else 0. Notes the first line whose
    // changes are kept unwritten after a failed commit, until a commit writes them.
    int steps(std::istream& script) {
        std::string line;
        int number = 0;
        while (!view_.exitRequested() && std::getline(script, line)) {
            ++number;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line.front() == '#') continue;
            std::string error;
            if (int status = guardedStep(line, error)) {
                err_ << "line " << number << ": " << error << '\n';
                return status;
            }
            view_.commitChanges();
            if (!view_.changesUnwritten())
                unwrittenFrom_ = 0;
            else if (!unwrittenFrom_)
                unwrittenFrom_ = number;
            if (checkView_) checkView();
        }
        return 0;
    }

    // A line for each item, and for the value list's items and the table, that differs from a
    // fresh fill. The fresh list and table start as copies of the shown ones, as a fill that
    // stops early leaves the rest as it was. The list's text field and choice are the user's.
    void checkView() {
        for (const std::u16string& stale : view_.staleItems())
            out_ << "stale: " << oneLine(stale) << '\n';
        MemoryValueList list = values_;
        MemoryTable table = table_;
        view_.fillSelectionViews(list, table);
        if (listItems(list) != listItems(values_))
            out_ << "stale: the value list, not\n" << printed(list);
        if (printed(table) != printed(table_)) out_ << "stale: the table, not\n" << printed(table);
    }
    // Pairing text with object tells apart items that read the same but stand for different
    // records.
    static std::vector<std::pair<std::u16string, ObjectRecord*>> listItems(
        const MemoryValueList& list) {
        std::vector<std::pair<std::u16string, ObjectRecord*>> items;
        for (int i = 0; i < list.count(); ++i)
            items.emplace_back(list.itemText(i), list.itemObject(i));
        return items;
    }
    template <typename Control>
    static std::string printed(const Control& control) {
        std::ostringstream out;
        control.print(out);
        return out.str();
    }

    // Gives one of three results: a record; nullptr with error set when the text is no number,
    // which ends the run; or nullptr with error empty when no object has the id, which is only
    // printed. Callers therefore have to look at error and not just at the pointer.
    ObjectRecord* objectById(std::string_view text, std::string& error) {
        int id = 0;
        if (!parseInt(text, id)) {
            error = "expected an object id, not '" + std::string(text) + "'";
            return nullptr;
        }
        ObjectRecord* o = view_.database().findById(id);
        if (!o) out_ << "no object " << id << '\n';
        return o;
    }

    // The text is read before endEdit() closes the editor, and the view is told last, so a focus
    // change it causes finds no open edit to commit again.
    void commitEdit() {
        if (!tree_.editing()) return;
        std::u16string text = tree_.editorText();
        tree_.endEdit();
        view_.endLabelEdit(text);
    }

    // hasText tells a bare "edit" from one followed by a blank: the first accepts the text already
    // in the editor, the second replaces it with an empty one. An editor that is already open is
    // used without asking beginLabelEdit() again.
    void edit(std::string_view rest, bool hasText) {
        if (!tree_.editing()) {
            std::u16string text;
            ItemHandle item = tree_.selected();
            if (!item || !view_.beginLabelEdit(text)) {
                out_ << "edit refused\n";
                return;
            }
            tree_.beginEdit(item, text);
        }
        if (hasText) tree_.setEditorText(fromUtf8(rest));
        form_.focusTree();  // Enter moves the focus to the tree, which ends the edit
    }

    // A tap into the field gives it the focus, which selects its text; each key then goes
    // through the key filter before the field sees it.
    void typeIntoList(std::string_view text) {
        values_.setFocus();
        // The loop goes by UTF-16 units, so a character outside the basic plane arrives as two
        // keys. An empty text sends Enter alone.
        for (char16_t c : fromUtf8(text)) {
            view_.onValueListKey(ListKey::kOther);
            values_.typeChar(c);
            view_.onValueListEdited();
        }
        view_.onValueListKey(ListKey::kEnter);
    }

    bool print(std::string_view what, std::string& error) {
        if (what == "tree")
            out_ << tree_.print();
        else if (what == "list")
            values_.print(out_);
        else if (what == "table")
            table_.print(out_);
        else if (what == "csv")
            out_ << tableCsv(table_);
        else if (what.starts_with("hits "))
            return printHits(what.substr(5), error);
        else if (what == "undo")
            out_ << toUtf8(view_.menuText(cmd::kUndo)) << " | "
                 << toUtf8(view_.menuText(cmd::kRedo)) << '\n';
        else if (what == "layout") {
            view_.layoutView();  // what is seen has been painted, and painting lays out first
            form_.print(out_);
        } else
            return error = "cannot print '" + std::string(what) + "'", false;
        return true;
    }

    // The database's bytes as the mapping holds them, which closing it now would leave.
    std::vector<std::byte> mappedBytes() {
        Database& db = view_.database();
        return {db.mappedData(), db.mappedData() + db.mappedSize()};
    }

    // The hits of query ID, one line each as `kvo-tool query` prints them.
    bool printHits(std::string_view id, std::string& error) {
        ObjectRecord* q = objectById(id, error);
        // An unknown id has already been printed and is no script error, so only a malformed one
        // gives false.
        if (!q) return error.empty();
        Obj obj(view_.database());
        QueryIter query(view_.database());
        std::u16string text;
        for (ObjectRecord* hit = query.start(q); hit; hit = query.next()) {
            obj.getDisplayText(hit, false, true, text);
            out_ << hit->id << ' ' << toUtf8(text) << '\n';
        }
        return true;
    }

    // A step that a library's exception ended ends the run with the reason; the database is
    // then closed normally.
    int guardedStep(std::string_view line, std::string& error) {
        try {
            return step(line, error) ? 0 : 2;
        } catch (const std::exception& e) {
            error = exceptionReason(e);
            return 1;
        }
    }

    bool step(std::string_view line, std::string& error) {
        std::string_view rest;
        std::string_view word = firstWord(line, rest);
        bool hasRest = line.size() > word.size();
        // Selecting, a command or work in the value list or the table moves the focus away
        // from the tree's label editor, which commits an edit in progress.
        if (word == "select" || word == "do" || word == "list" || word == "type" || word == "cell")
            commitEdit();
        if (word == "select") {
            if (rest == "none") {
                view_.selectTreeItem(nullptr);
                return true;
            }
            ObjectRecord* o = objectById(rest, error);
            if (o) view_.showObject(o);
            return error.empty();
        }
        if (word == "do") {
            int id = commandIdByName(fromUtf8(rest));
            if (!id || !knownCommand(id))
                return error = "no command '" + std::string(rest) + "'", false;
            if (!view_.isEnabled(id))
                out_ << "disabled " << rest << '\n';
            else
                view_.onCommand(id);
            return true;
        }
        if (word == "answer") return queueAnswers(rest, error);
        if (word == "dialog") {
            DialogEntry entry;
            if (!parseDialog(rest, entry, error)) return false;
            dialogs_.queue(std::move(entry));
            return true;
        }
        if (word == "edit") {
            edit(rest, hasRest);
            return true;
        }
        if (word == "expand" || word == "collapse") {
            ObjectRecord* o = objectById(rest, error);
            if (!error.empty()) return false;
            if (ItemHandle item = view_.itemOf(o)) {
                view_.onItemExpanding(item, word == "expand");
                tree_.setExpanded(item, word == "expand");
            } else if (o) {
                out_ << "no item " << o->id << '\n';
            }
            return true;
        }
        if (word == "list") {
            std::u16string text = fromUtf8(rest);
            for (int i = 0; i < values_.count(); ++i)
                if (values_.itemText(i) == text) {
                    view_.onValueListChosen(i);
                    return true;
                }
            out_ << "no list item " << rest << '\n';
            return true;
        }
        if (word == "type") {
            typeIntoList(rest);
            return true;
        }
        if (word == "cell" || word == "size" || word == "tap") return twoNumbers(word, rest, error);
        if (word == "print") return print(rest, error);
        if ((word == "snapshot" || word == "compare") && !view_.database().isOpen())
            return error = "no database is open", false;
        if (word == "snapshot") {
            snapshots_[std::string(rest)] = mappedBytes();
            return true;
        }
        if (word == "compare") {
            auto it = snapshots_.find(std::string(rest));
            if (it == snapshots_.end())
                return error = "no snapshot '" + std::string(rest) + "'", false;
            out_ << (mappedBytes() == it->second ? "same bytes as " : "other bytes than ") << rest
                 << '\n';
            return true;
        }
        return error = "unknown step '" + std::string(word) + "'", false;
    }

    // Answers are queued in the order written. Two blanks in a row give an empty word, which is
    // skipped, so extra blanks between "yes" and "no" still queue just kYes and kNo.
    bool queueAnswers(std::string_view words, std::string& error) {
        while (!words.empty()) {
            std::string_view rest;
            std::string_view w = firstWord(words, rest);
            if (w == "yes")
                boxes_.queue(Answer::kYes);
            else if (w == "no")
                boxes_.queue(Answer::kNo);
            else if (w == "ok")
                boxes_.queue(Answer::kOk);
            else if (w == "cancel")
                boxes_.queue(Answer::kCancel);
            else if (!w.empty())
                return error = "unknown answer '" + std::string(w) + "'", false;
            words = rest;
        }
        return true;
    }

    // All that follows the first blank has to be the second number: "cell 2 3" gives 2 and 3,
    // while a third word or a trailing blank is an error.
    bool twoNumbers(std::string_view word, std::string_view rest, std::string& error) {
        std::string_view second;
        std::string_view first = firstWord(rest, second);
        int a = 0;
        int b = 0;
        if (!parseInt(first, a) || !parseInt(second, b))
            return error = "expected two numbers after " + std::string(word), false;
        if (word == "cell") {
            table_.setCurrentCell(a, b);
            view_.onCellSelected(a, b);
        } else if (word == "size") {
            form_.setClientSize(a, b);
            // Lays out at once, so that later steps meet the controls in their new places.
            view_.layoutView();
        } else if (form_.isOnForm(a, b)) {
            // A tap outside the form is dropped without a message.
            view_.onFormTap(a, b);
        }
        return true;
    }

    std::ostream& out_;
    std::ostream& err_;
    bool checkView_;
    bool readOnly_;
    MemoryForm form_;
    MemoryTree tree_;
    MemoryValueList values_;
    MemoryTable table_;
    ScriptedBoxes boxes_;
    ScriptedDialogs dialogs_;
    MemorySettings settings_;
    KvoView view_;
    std::map<std::string, std::vector<std::byte>> snapshots_;
    int unwrittenFrom_ = 0;
};

}  // namespace

int runScript(const std::string& path, std::istream& script, std::ostream& out, std::ostream& err,
              bool checkView, bool readOnly) {
    Runner runner(out, err, checkView, readOnly);
    return runner.run(path, script);
}

}  // namespace kvo
