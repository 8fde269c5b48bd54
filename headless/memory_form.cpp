/*
 * Runs the form, message boxes and dialogs without a window. The form only remembers where its
 * controls are placed and in which order they were raised; boxes and dialogs take their answers
 * from queues and write what they show, and how they end, to out_ as text. A dialog gets its entry
 * through next(). Where an entry can be refused, the dialog reports that and tries the next one;
 * an empty queue counts as Cancel, so such a loop ends. The caller's variables are set only from
 * an accepted entry.
 */
#include "headless/memory_form.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "objmodel/obj.h"
#include "storage/text.h"
#include "view/command_table.h"
#include "view/size_text.h"

namespace kvo {

namespace {

// The right and bottom edges are outside: left 10 and width 5 cover x from 10 to 14. Controls
// placed side by side therefore share no point, and an empty rectangle contains none.
bool contains(const Rect& r, int x, int y) {
    return x >= r.left && x < r.left + r.width && y >= r.top && y < r.top + r.height;
}

const char* answerName(Answer a) {
    switch (a) {
        case Answer::kOk:
            return "ok";
        case Answer::kCancel:
            return "cancel";
        case Answer::kYes:
            return "yes";
        default:
            return "no";
    }
}

// A queued answer as one of the buttons the box has.
Answer fitAnswer(Answer wanted, Buttons buttons) {
    // Yes and OK count as the same consent, everything else as refusal, so a queued yes also
    // presses OK in a box that has only OK and Cancel.
    bool positive = wanted == Answer::kYes || wanted == Answer::kOk;
    if (buttons == Buttons::kYesNo) return positive ? Answer::kYes : Answer::kNo;
    return positive ? Answer::kOk : Answer::kCancel;
}

// True only when the whole text is a decimal number that fits an int; empty text, a leading plus
// sign or blanks fail. Value keeps its old content if no number could be read, but 12x gives false
// with value already set to 12.
bool parseInt(std::u16string_view text, int& value) {
    std::string s = toUtf8(text);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

// ---- form ---------------------------------------------------------------------------------

void MemoryForm::place(FormControl control, const Rect& rect, bool visible) {
    placed_[control] = {rect, visible};
    // Only the first placing puts a control on top. Placing it again, as each new layout does,
    // leaves the stacking order as it is.
    if (std::find(raised_.begin(), raised_.end(), control) == raised_.end())
        raised_.push_back(control);
}

void MemoryForm::raise(FormControl control) {
    // Taking the control out first keeps it in the list once; the end of the list is the top.
    raised_.erase(std::remove(raised_.begin(), raised_.end(), control), raised_.end());
    raised_.push_back(control);
}

void MemoryForm::focusTree() {
    raise(FormControl::kTree);
    // The callback is optional. It runs after the tree has been raised, so it finds the new order.
    if (onTreeFocus_) onTreeFocus_();
}

// A control that was never placed gives an empty rectangle.
Rect MemoryForm::rectOf(FormControl control) const {
    auto it = placed_.find(control);
    return it == placed_.end() ? Rect{} : it->second.rect;
}

bool MemoryForm::isVisible(FormControl control) const {
    auto it = placed_.find(control);
    return it != placed_.end() && it->second.visible;
}

// True for a point inside the form that no visible control covers. Hidden controls keep their
// rectangle but do not count.
bool MemoryForm::isOnForm(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    return std::none_of(placed_.begin(), placed_.end(), [&](const auto& p) {
        return p.second.visible && contains(p.second.rect, x, y);
    });
}

void MemoryForm::print(std::ostream& out) const {
    // Follows the order of the table of controls, not that of placing or raising, so equal layouts
    // print equally. Controls that were never placed are left out.
    for (const FormControlRow& c : formControlRows()) {
        auto it = placed_.find(c.control);
        if (it == placed_.end()) continue;
        const Rect& r = it->second.rect;
        out << toUtf8(c.caption) << ' ' << r.left << ' ' << r.top << ' ' << r.width << ' '
            << r.height << (it->second.visible ? "" : " hidden") << '\n';
    }
}

// ---- message boxes ------------------------------------------------------------------------

std::string oneLine(std::u16string_view text) {
    std::string out;
    // Keeps each message on one line of the output. Going byte by byte is fine in UTF-8, where the
    // bytes of a longer character never equal a line break.
    for (char c : toUtf8(text)) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

Answer ScriptedBoxes::show(std::u16string_view text, std::u16string_view caption, Buttons buttons,
                           Icon) {
    // A box with only OK takes nothing from the queue, so queued answers are spent only on real
    // questions. Without a queued answer a question is refused: No for a Yes/No box, Cancel
    // otherwise.
    Answer answer = Answer::kOk;
    if (buttons != Buttons::kOk) {
        answer = buttons == Buttons::kYesNo ? Answer::kNo : Answer::kCancel;
        if (!answers_.empty()) {
            answer = fitAnswer(answers_.front(), buttons);
            answers_.pop_front();
        }
    }
    out_ << "message " << oneLine(caption) << ": " << oneLine(text) << " -> " << answerName(answer)
         << '\n';
    return answer;
}

// ---- dialogs ------------------------------------------------------------------------------

bool ScriptedDialogs::next(std::u16string_view title, DialogEntry& entry) {
    // An empty queue and a cancel entry both close the dialog as cancelled, but only the latter is
    // used up. The closing line is written here for that case; after true the dialog must call
    // closed() itself.
    if (entries_.empty() || entries_.front().cancel) {
        if (!entries_.empty()) entries_.pop_front();
        closed(title, false);
        return false;
    }
    entry = std::move(entries_.front());
    entries_.pop_front();
    return true;
}

void ScriptedDialogs::closed(std::u16string_view title, bool ok) {
    out_ << "dialog " << toUtf8(title) << " -> " << (ok ? "ok" : "cancel") << '\n';
}

// A text over 255 characters keeps the dialog open; it then takes the next entry.
bool ScriptedDialogs::objectData(std::u16string& text, MessageBoxes& boxes) {
    for (;;) {
        DialogEntry entry;
        if (!next(u"Object Data", entry)) return false;
        auto it = entry.fields.find("text");
        // Without a text field the dialog keeps the text it was opened with, as if the user had
        // pressed OK at once. That text has to pass the length check too.
        std::u16string typed = it == entry.fields.end() ? text : it->second;
        if (typed.size() > kMaxObjectDataText) {
            boxes.show(objectDataTooLong(), kAppTitle, Buttons::kOk, Icon::kNone);
            continue;
        }
        text = typed;
        closed(u"Object Data", true);
        return true;
    }
}

bool ScriptedDialogs::pasteX(int& copies, int& depth) {
    for (;;) {
        DialogEntry entry;
        if (!next(u"PasteX", entry)) return false;
        int c = 1;
        int d = 1;
        // A missing field is valid and leaves the default of 1; a present one must be a whole
        // number in the permitted range.
        auto valid = [&](const char* key, int& value) {
            auto it = entry.fields.find(key);
            return it == entry.fields.end() ||
                   (parseInt(it->second, value) && value >= kMinPasteX && value <= kMaxPasteX);
        };
        // Both numbers are read into locals, so a refused entry leaves copies and depth untouched.
        // The loop then goes on with the next entry and the defaults again.
        if (!valid("copies", c) || !valid("depth", d)) {
            out_ << "message Kvo: " << toUtf8(pasteXOutOfRange()) << " -> ok\n";
            continue;
        }
        copies = c;
        depth = d;
        closed(u"PasteX", true);
        return true;
    }
}

bool ScriptedDialogs::resizeDb(const ResizeFigures& figures, const SizeCheck& check,
                               int64_t& size) {
    for (;;) {
        DialogEntry entry;
        if (!next(u"Resize Db", entry)) return false;
        auto it = entry.fields.find("size");
        // The present size is the default when the entry has no size field; it goes through check
        // like a typed one.
        int64_t bytes = figures.size;
        if (it != entry.fields.end() && !parseSizeText(it->second, bytes)) {
            out_ << "message Kvo: " << toUtf8(kSizeTextHelp) << " -> ok\n";
            continue;
        }
        // An empty text from check means that the size is accepted; otherwise the text is the
        // reason shown, and size keeps its value.
        if (std::u16string refusal = check(bytes); !refusal.empty()) {
            out_ << "message Kvo: " << oneLine(refusal) << " -> ok\n";
            continue;
        }
        size = bytes;
        closed(u"Resize Db", true);
        return true;
    }
}

bool ScriptedDialogs::find(const std::vector<std::pair<std::u16string, ObjectRecord*>>& properties,
                           FindRequest& request) {
    DialogEntry entry;
    if (!next(u"FIND", entry)) return false;
    // Starts from the defaults, so nothing of an earlier search survives in fields that the entry
    // leaves out.
    request = FindRequest{};
    auto field = [&](const char* key) -> const std::u16string* {
        auto it = entry.fields.find(key);
        return it == entry.fields.end() ? nullptr : &it->second;
    };
    if (auto* t = field("text")) request.text = prefixWithin(*t, kMaxFindText);
    if (auto* m = field("method")) parseInt(*m, request.method);
    if (auto* l = field("location")) parseInt(*l, request.location);
    // Only 1 and on switch an option on; other texts switch it off, and a missing field keeps the
    // default.
    if (auto* c = field("exactcase")) request.exactCase = *c == u"1" || *c == u"on";
    if (auto* e = field("exacttext")) request.exactText = *e == u"1" || *e == u"on";
    if (auto* p = field("property")) {
        int id = 0;
        // The property is given by its id. An id that is not in the list, or text that is no
        // number, leaves the default property.
        if (parseInt(*p, id))
            for (const auto& item : properties)
                if (Obj::getId(item.second) == id) request.property = item.second;
    }
    closed(u"FIND", true);
    return true;
}

bool ScriptedDialogs::chooseAtStart(std::string& path) {
    return choose(u"Open a Kvo database", path);
}

bool ScriptedDialogs::chooseFile(bool save, FileKind, std::string& path) {
    return choose(save ? u"Save As" : u"Open", path);
}

bool ScriptedDialogs::choose(std::u16string_view title, std::string& path) {
    DialogEntry entry;
    if (!next(title, entry)) return false;
    // An entry without a path still closes with OK and leaves path as the caller set it.
    if (auto it = entry.fields.find("path"); it != entry.fields.end()) path = toUtf8(it->second);
    closed(title, true);
    return true;
}

bool ScriptedDialogs::chooseLine(std::u16string_view title,
                                 const std::vector<std::u16string>& lines, int& chosen) {
    // The lines are written before an entry is taken, so the output shows them even when the
    // dialog is cancelled.
    for (const std::u16string& line : lines)
        out_ << toUtf8(title) << ": " << toUtf8(line) << '\n';
    DialogEntry entry;
    if (!next(title, entry)) return false;
    auto it = entry.fields.find("line");
    int line = 0;
    if (it != entry.fields.end()) {
        std::string digits = toUtf8(it->second);
        // The result is not tested: text without a leading number leaves line at 0, which the
        // range check below turns away.
        std::from_chars(digits.data(), digits.data() + digits.size(), line);
    }
    // Lines are counted from 1 in the entry and from 0 in chosen: 2 of three lines gives 1, while
    // 0 or 4 closes the dialog as cancelled and leaves chosen alone.
    bool opened = line >= 1 && line <= static_cast<int>(lines.size());
    if (opened) chosen = line - 1;
    closed(title, opened);
    return opened;
}

bool ScriptedDialogs::showTable(std::u16string_view title,
                                const std::vector<std::vector<std::u16string>>& rows,
                                std::string& csvPath) {
    // Writes a row as the title and its cells, such as "Title: a | b", before any entry is taken.
    for (const auto& row : rows) {
        out_ << toUtf8(title) << ":";
        for (size_t c = 0; c < row.size(); ++c)
            out_ << (c > 0 ? " |" : "") << ' ' << toUtf8(row[c]);
        out_ << '\n';
    }
    DialogEntry entry;
    if (!next(title, entry)) return false;
    auto it = entry.fields.find("path");
    // Only a path asks for saving. An entry without one closes the table as cancelled, and csvPath
    // stays unchanged.
    bool save = it != entry.fields.end();
    if (save) csvPath = toUtf8(it->second);
    closed(title, save);
    return save;
}

void ScriptedDialogs::showStructure(const StructureDrawings& drawings, const NodeChosen& chosen) {
    // Writes one drawing on a line, for example "Structure: assembly: 4 9 (2 left out)"; the part
    // in brackets appears only when leftOut is not 0.
    auto print = [&](std::string_view name, const GraphDrawing& drawing) {
        out_ << "Structure: " << name << ":";
        for (ObjId id : drawing.nodes)
            out_ << ' ' << id;
        if (drawing.leftOut) out_ << " (" << drawing.leftOut << " left out)";
        out_ << '\n';
    };
    // Both drawings are written whatever the flag says; it only decides which comes first.
    print(drawings.classModelFirst ? "class model" : "assembly",
          drawings.classModelFirst ? drawings.classModel : drawings.assembly);
    print(drawings.classModelFirst ? "assembly" : "class model",
          drawings.classModelFirst ? drawings.assembly : drawings.classModel);
    DialogEntry entry;
    if (!next(u"Structure", entry)) return;
    if (auto it = entry.fields.find("node"); it != entry.fields.end()) {
        int id = 0;
        auto holds = [&](const GraphDrawing& d) {
            return std::find(d.nodes.begin(), d.nodes.end(), id) != d.nodes.end();
        };
        // Only an object that appears in one of the two drawings can be chosen. The call comes
        // before the closing line, so whatever it writes to the same output precedes that line.
        if (parseInt(it->second, id) && (holds(drawings.assembly) || holds(drawings.classModel)))
            chosen(id);
    }
    closed(u"Structure", true);
}

namespace {

// Gives null both for text that is not a whole number and for an id that none of the offered
// classes has.
ObjectRecord* classWithId(const QueryChoices& choices, std::u16string_view id) {
    int wanted = 0;
    if (!parseInt(id, wanted)) return nullptr;
    for (const auto& [label, cls] : choices.classes)
        if (Obj::getId(cls) == wanted) return cls;
    return nullptr;
}

QueryDraft draftOfFields(const QueryChoices& choices, const DialogEntry& entry) {
    auto field = [&](const std::string& key) -> const std::u16string* {
        auto it = entry.fields.find(key);
        return it == entry.fields.end() ? nullptr : &it->second;
    };
    QueryDraft draft;
    if (auto* name = field("name")) draft.name = *name;
    if (auto* cls = field("class")) draft.target = classWithId(choices, *cls);
    // Criteria are numbered from 1 in the field names: on1, op1, value1. The numbers need not be
    // consecutive, and a gap adds no empty criterion, so on1 and on3 give a draft with two.
    for (size_t n = 1; n <= kMaxDraftCriteria; ++n) {
        std::string number = std::to_string(n);
        const std::u16string* on = field("on" + number);
        const std::u16string* value = field("value" + number);
        // An operator alone makes no criterion; it takes a value or something to apply it to.
        if (!on && !value) continue;
        CriterionDraft c;
        if (value) c.value = *value;
        if (auto* op = field("op" + number)) c.op = operatorOfText(*op);
        // The word type selects the object type, value or a missing field keeps the default, and
        // other text is read as the id of a class. An unknown id leaves the property null.
        if (on && *on == u"type") {
            c.on = CriterionOn::kObjType;
        } else if (on && *on != u"value") {
            c.on = CriterionOn::kProperty;
            c.property = classWithId(choices, *on);
        }
        draft.criteria.push_back(std::move(c));
    }
    return draft;
}

}  // namespace

bool ScriptedDialogs::newQuery(const QueryChoices& choices, const DraftCheck& check,
                               QueryDraft& draft) {
    for (;;) {
        DialogEntry entry;
        if (!next(u"New Query", entry)) return false;
        // Each attempt builds a new draft from its entry alone, so a refused one leaves nothing
        // behind; draft is set only once check returns an empty text.
        QueryDraft typed = draftOfFields(choices, entry);
        if (std::u16string problem = check(typed); !problem.empty()) {
            out_ << "message Kvo: " << oneLine(problem) << " -> ok\n";
            continue;
        }
        draft = std::move(typed);
        closed(u"New Query", true);
        return true;
    }
}

namespace {

// The choices of an "Import CSV" entry applied to options; false for a field it cannot take.
bool applyCsvFields(const DialogEntry& entry, CsvImportOptions& options) {
    // Stops at the first field it cannot take, when earlier fields may already be applied. The
    // caller therefore passes a copy of its options.
    for (const auto& [key, value] : entry.fields) {
        if (key == "separator" && (value == u"," || value == u";" || value == u"tab")) {
            options.separator = value == u"tab" ? '\t' : static_cast<char>(value[0]);
        } else if (int column = 0; key == "label" && parseInt(value, column) && column >= 1) {
            // Columns are counted from 1 in the entry and from 0 in the options, so 3 becomes 2; 0
            // and negative numbers are refused.
            options.labelColumn = column - 1;
        } else if ((key == "create" || key == "refuse") && (value == u"yes" || value == u"no")) {
            (key == "create" ? options.createValues : options.refuseUnmatched) = value == u"yes";
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

bool ScriptedDialogs::importCsv(std::u16string_view className, const CsvCheck& check,
                                CsvImportOptions& options) {
    const std::string title = "Import CSV into " + toUtf8(className);
    for (;;) {
        DialogEntry entry;
        if (!next(fromUtf8(title), entry)) return false;
        // A fresh copy for each attempt: a refused entry changes neither options nor what the next
        // entry starts from.
        CsvImportOptions chosen = options;
        if (!applyCsvFields(entry, chosen)) {
            out_ << title << ": a field it does not take\n";
            continue;
        }
        // The check yields what the dialog would display: separator, role of each column, preview
        // rows and problems. Problems are only reported; the dialog still closes with OK, and the
        // caller gets the chosen options.
        CsvImportResult result = check(chosen);
        out_ << title << ": separator " << toUtf8(csvSeparatorName(result.separator)) << '\n';
        for (const CsvColumn& column : result.columns)
            out_ << title << ": " << toUtf8(column.heading) << " -> "
                 << toUtf8(csvColumnRole(column)) << '\n';
        for (const auto& row : result.preview) {
            out_ << title << ":";
            for (size_t c = 0; c < row.size(); ++c)
                out_ << (c > 0 ? " |" : "") << ' ' << toUtf8(row[c]);
            out_ << '\n';
        }
        for (const std::string& problem : result.problems)
            out_ << title << ": " << problem << '\n';
        options = chosen;
        closed(fromUtf8(title), true);
        return true;
    }
}

void ScriptedDialogs::about() {
    // Takes no entry from the queue, so a script needs none for this dialog.
    closed(u"About Kvo", true);
}

bool ScriptedDialogs::userGuide(std::u16string& reason) {
    // The caller gets false and the reason to show; nothing is written here and no entry is used.
    reason = u"there is no window to show it in; it is Kvo's README.md";
    return false;
}

}  // namespace kvo
