// The controls the view logic drives, as small interfaces without any toolkit.
//
// The desktop application implements them with its widgets; headless/memory_tree.h,
// memory_lists.h and memory_form.h implement them in memory for tests and the headless front-end.
// The view logic owns every decision; a control only keeps and shows what it is told, and reports
// what the user did to the view through the view's handlers. Programmatic changes (select,
// setExpanded, setCurrent...) never call back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interchange/csv_import.h"
#include "interchange/graph_dot.h"
#include "objmodel/query_builder.h"
#include "storage/format.h"

namespace kvo {

// A tree item. 0 is no item; the view notes each object's (view/kvo_view.h).
using ItemHandle = uint32_t;

enum class InsertAt { kFirst, kLast, kSorted };

// One item of a batch given to TreeControl::insertAll.
struct NewItem {
    std::u16string label;
    int icon = 0;
    ObjectRecord* object = nullptr;
};

// The order in which insertAll places a batch: by label ignoring case, equal labels in the
// given order, which is where inserting them one by one at their sorted places puts them
// (labelOrder, storage/label_order.h); or the given order.
std::vector<size_t> insertionOrder(const std::vector<NewItem>& items, bool sorted);

// The object tree: items with a label, an icon index and the object they show.
class TreeControl {
  public:
    virtual ~TreeControl() = default;
    // Inserts under parent (0: at the top level). kSorted places the item at its place among
    // its siblings by label, after equal labels.
    virtual ItemHandle insert(ItemHandle parent, std::u16string_view label, int icon,
                              ObjectRecord* object, InsertAt where) = 0;
    // Inserts a batch under parent, as inserting the items one by one (kSorted when sorted,
    // else kLast) would: under a parent without sub-items in one step, in insertionOrder. The
    // handles in the batch's order, 0 for an item not inserted.
    virtual std::vector<ItemHandle> insertAll(ItemHandle parent, std::vector<NewItem> items,
                                              bool sorted) = 0;
    // Inserts the items at row under parent (past the last row: at the end), in their order, in
    // one step; the handles in their order, 0 for all when the handles would run out.
    virtual std::vector<ItemHandle> insertRun(ItemHandle parent, size_t row,
                                              std::vector<NewItem> items) = 0;
    // Deletes the item with all its sub-items.
    virtual void remove(ItemHandle item) = 0;
    // Deletes every sub-item of the item (0: every top-level item) in one step.
    virtual void removeChildren(ItemHandle item) = 0;
    // Deletes the items with all their sub-items, each run of neighbours in one step; a
    // handle that names no item is passed over.
    virtual void removeItems(const std::vector<ItemHandle>& items) = 0;
    virtual void removeAll() = 0;
    // Lists the item's sub-items in the given order, which names each of them once; each keeps
    // its handle, its sub-items, its expansion, the selection and the label editor.
    virtual void reorderChildren(ItemHandle item, const std::vector<ItemHandle>& order) = 0;
    // Moves the item to row among its siblings (counted with it there), keeping all that
    // reorderChildren keeps.
    virtual void moveItem(ItemHandle item, size_t row) = 0;
    virtual ItemHandle topItem() const = 0;
    virtual ItemHandle firstChild(ItemHandle item) const = 0;
    virtual ItemHandle nextSibling(ItemHandle item) const = 0;
    virtual ItemHandle parentItem(ItemHandle item) const = 0;
    // The number of the item's sub-items, and an item's place among its siblings (0 first).
    virtual size_t childCount(ItemHandle item) const = 0;
    virtual size_t rowOf(ItemHandle item) const = 0;
    // The sub-item at row, 0 for none.
    virtual ItemHandle childAt(ItemHandle item, size_t row) const = 0;
    // The order of two items' labels ignoring case: negative, 0 or positive.
    virtual int compareLabels(ItemHandle a, ItemHandle b) const = 0;
    virtual ObjectRecord* object(ItemHandle item) const = 0;
    virtual std::u16string label(ItemHandle item) const = 0;
    virtual void setLabel(ItemHandle item, std::u16string_view label) = 0;
    virtual int icon(ItemHandle item) const = 0;
    virtual void setIcon(ItemHandle item, int icon) = 0;
    virtual bool isExpanded(ItemHandle item) const = 0;
    virtual void setExpanded(ItemHandle item, bool expanded) = 0;
    // 0 clears the selection.
    virtual void select(ItemHandle item) = 0;
    virtual ItemHandle selected() const = 0;
    virtual void ensureVisible(ItemHandle item) = 0;
    // Opens the label editor on the item with the given text.
    virtual void beginEdit(ItemHandle item, std::u16string_view text) = 0;
    virtual void setIconsShown(bool shown) = 0;
};

// The editable drop-down list of values: items kept sorted by text, and a text field.
class ValueListControl {
  public:
    virtual ~ValueListControl() = default;
    virtual void clear() = 0;
    // Adds an item at its place by text (ignoring case, after equal texts); its index.
    virtual int add(std::u16string_view text, ObjectRecord* object) = 0;
    // Adds a batch (labels as texts, icons unused) as adding the items in turn would: to an
    // empty list in one step, in insertionOrder.
    virtual void addAll(std::vector<NewItem> items) = 0;
    virtual int count() const = 0;
    virtual std::u16string itemText(int index) const = 0;
    virtual ObjectRecord* itemObject(int index) const = 0;
    // The selected item, -1 for none. Selecting does not change the text field.
    virtual int current() const = 0;
    virtual void setCurrent(int index) = 0;
    virtual std::u16string text() const = 0;
    virtual void setText(std::u16string_view text) = 0;
    // The selection within the text field, as [start, end); start -1 when there is none.
    virtual void textSelection(int& start, int& end) const = 0;
    virtual void setTextSelection(int start, int end) = 0;
    virtual void setFocus() = 0;
};

// The read-only property table: fixed header row 0 and heading column 0, cells with a text
// and the object (a property holder) they carry.
class TableControl {
  public:
    virtual ~TableControl() = default;
    virtual void clear() = 0;  // no rows and no columns
    virtual void setFixed(int rows, int columns) = 0;
    virtual int rowCount() const = 0;
    virtual int columnCount() const = 0;
    virtual int appendRow() = 0;
    // Appends count rows of the given height at once; the first new row's index.
    virtual int appendRows(int count, int height) = 0;
    virtual int appendColumn() = 0;
    virtual void setRowHeight(int row, int pixels) = 0;
    virtual void setColumnWidth(int column, int pixels) = 0;
    virtual void setCell(int row, int column, std::u16string_view text, ObjectRecord* object) = 0;
    virtual std::u16string cellText(int row, int column) const = 0;
    virtual ObjectRecord* cellObject(int row, int column) const = 0;
    virtual void currentCell(int& row, int& column) const = 0;  // -1, -1 when none
    virtual void setCurrentCell(int row, int column) = 0;
    virtual void setHeaderSort(bool on) = 0;
    virtual void redraw() = 0;
};

// The form's controls that the layout places.
enum class FormControl {
    kValueList,
    kApplyButton,
    kTree,
    kTable,
    kButtonCls,
    kButtonFirstInst,
    kButtonPrevInst,
    kButtonNextInst,
    kButtonParent,
    kButtonFirstChild,
    kButtonPrevSibling,
    kButtonNextSibling,
};

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

class FormControlHost {
  public:
    virtual ~FormControlHost() = default;
    virtual int clientWidth() const = 0;
    virtual int clientHeight() const = 0;
    virtual void place(FormControl control, const Rect& rect, bool visible) = 0;
    // Raises the control above the others (they may overlap).
    virtual void raise(FormControl control) = 0;
    virtual void focusTree() = 0;
};

enum class Buttons { kOk, kYesNo, kOkCancel };
enum class Icon { kNone, kInformation, kQuestion, kStop };
enum class Answer { kOk, kCancel, kYes, kNo };

// The caption of the program's own messages.
inline constexpr std::u16string_view kAppTitle = u"Kvo";

class MessageBoxes {
  public:
    virtual ~MessageBoxes() = default;
    virtual Answer show(std::u16string_view text, std::u16string_view caption, Buttons buttons,
                        Icon icon) = 0;
    // A box about the tree item `beside` (0: none), as show: a front-end with a window places
    // it beside the item so that the item stays in view; one without a window ignores where,
    // as this default does.
    virtual Answer showBeside([[maybe_unused]] ItemHandle beside, std::u16string_view text,
                              std::u16string_view caption, Buttons buttons, Icon icon) {
        return show(text, caption, buttons, icon);
    }
    // A Yes/No question with the question icon before what cannot be undone: No is the
    // button that Enter presses. A front-end without default buttons asks it as show does.
    virtual Answer confirm(std::u16string_view text, std::u16string_view caption) {
        return show(text, caption, Buttons::kYesNo, Icon::kQuestion);
    }
};

// What the "FIND" dialog returns.
struct FindRequest {
    std::u16string text;
    int method = 0;    // 0 by object data, 1 by ID, 2 by property
    int location = 0;  // 0 all children, 1 all objects, 2 all but children
    bool exactCase = false;
    bool exactText = false;
    ObjectRecord* property = nullptr;
};

// The dialogs' rules, the same in the window and in memory.
// "Object Data" refuses a text of more characters, saying objectDataTooLong().
inline constexpr size_t kMaxObjectDataText = kMaxTextLength;
std::u16string objectDataTooLong();
// "PasteX" takes copies and depth in this range; pasteXOutOfRange() says so otherwise.
inline constexpr int kMinPasteX = 1;
inline constexpr int kMaxPasteX = 1000000;
std::u16string pasteXOutOfRange();
// "FIND" keeps this many characters of its text at most (never half a surrogate pair).
inline constexpr size_t kMaxFindText = 254;

// What the "Resize Db" dialog shows, in bytes.
struct ResizeFigures {
    int64_t size = 0;      // the database's size now
    int64_t inUse = 0;     // what its content takes
    int64_t smallest = 0;  // the smallest size that holds the content
};

// Why the "Resize Db" dialog refuses a size of so many bytes, as the user is told; empty when
// it takes it.
using SizeCheck = std::function<std::u16string(int64_t bytes)>;

// What "New Query" offers: the classes to search or to name a property by (label and class),
// and the names of the ObjTypes.
struct QueryChoices {
    std::vector<std::pair<std::u16string, ObjectRecord*>> classes;
    std::vector<std::u16string> objTypes;
};
// Why a draft cannot be built, as the user is told; empty when it can.
using DraftCheck = std::function<std::u16string(const QueryDraft&)>;

// What "Import CSV" makes of the file for a set of choices: the mapping, the first rows as they
// will be stored, or the problems.
using CsvCheck = std::function<CsvImportResult(const CsvImportOptions&)>;
// The rows "Import CSV" shows of the file.
inline constexpr size_t kCsvPreviewRows = 5;
// The texts of "Import CSV": what a column becomes ("label", "property Color", "left out:
// why"), and the name of a separator ("comma").
std::u16string csvColumnRole(const CsvColumn& column);
std::u16string_view csvSeparatorName(char separator);
// What "Show Structure..." shows: the drawings of the selected object, the assembly it makes and
// the class model around it, and which of them the window opens on.
struct StructureDrawings {
    GraphDrawing assembly;
    GraphDrawing classModel;
    bool classModelFirst = false;
    // The file Save As proposes, its suffix that of an SVG drawing.
    std::string savePath;
};
// What a click on a node does: it is handed the id of the node's object.
using NodeChosen = std::function<void(ObjId)>;

// The kinds of file the choosers offer.
enum class FileKind { kDatabase, kJson, kCsv, kXml, kDrawing };

// The modal dialogs. Each returns true when closed with OK, having filled its results.
class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // "Object Data": text starts with the object's value text. A text over 255 characters
    // is refused with a message through `boxes` and the dialog stays open.
    virtual bool objectData(std::u16string& text, MessageBoxes& boxes) = 0;
    // "PasteX": both start at 1; each must be 1 to 1000000.
    virtual bool pasteX(int& copies, int& depth) = 0;
    // "FIND": the property list offers `properties` (label and object).
    virtual bool find(const std::vector<std::pair<std::u16string, ObjectRecord*>>& properties,
                      FindRequest& request) = 0;
    // "Resize Db": shows the figures and takes the new size, which starts at the current one. A
    // text that is no size (view/size_text.h) gets kSizeTextHelp, a size that `check` refuses gets
    // its message, and the dialog stays open.
    virtual bool resizeDb(const ResizeFigures& figures, const SizeCheck& check, int64_t& size) = 0;
    // A file chooser of one kind of file: save-style for a new file, open-style otherwise. It
    // starts in the folder of path with path's file name proposed (none when path ends with
    // '/'), or in the documents folder when path is empty. The save-style chooser asks before
    // it replaces an existing file, but for a database: the view asks then itself, as it knows
    // what the database holds.
    virtual bool chooseFile(bool save, FileKind kind, std::string& path) = 0;
    // "Open a Kvo database", offered when start-up could not open its database: an existing
    // file, or a new name for a new database. It starts in the documents folder.
    virtual bool chooseAtStart(std::string& path) = 0;
    virtual void about() = 0;
    // Opens the User Guide in the desktop's viewer; false, with why in `reason` (a phrase to
    // follow "Can't open the User Guide: "), when it cannot.
    virtual bool userGuide(std::u16string& reason) = 0;
    // A list of lines titled `title` to pick one from: the index of the line the user opens
    // (double click or Enter); false when the list is closed without one.
    virtual bool chooseLine(std::u16string_view title, const std::vector<std::u16string>& lines,
                            int& chosen) = 0;
    // A table of texts titled `title`, its first row the headings, which the user may save as
    // CSV: true, with the file chosen, when they ask to.
    virtual bool showTable(std::u16string_view title,
                           const std::vector<std::vector<std::u16string>>& rows,
                           std::string& csvPath) = 0;
    // "New Query": a name, the class to search and up to four criteria, each on the object's
    // own value, a property or the ObjType, with an operator and a value. A draft that `check`
    // refuses gets its message and the dialog stays open.
    virtual bool newQuery(const QueryChoices& choices, const DraftCheck& check,
                          QueryDraft& draft) = 0;
    // "Import CSV": the file's columns with what each becomes and its first rows as they will
    // be stored (or the problems), for the choices of separator, label column, new values and
    // unmatched columns, which it starts with and hands back. `check` reads the file for the
    // choices shown, again whenever they change.
    virtual bool importCsv(std::u16string_view className, const CsvCheck& check,
                           CsvImportOptions& options) = 0;
    // "Structure": one of the drawings at a time, with a choice between them, to zoom (the wheel,
    // Ctrl++ and Ctrl+-), fit to the window, pan and save as SVG, PNG or DOT; a click on a node
    // hands its object's id to `chosen`. Returns when the window is closed.
    virtual void showStructure(const StructureDrawings& drawings, const NodeChosen& chosen) = 0;
    // How far long work has come: `done` of `total` steps of what `what` names; done equal to
    // total ends it. A front-end may show it (the window does after about a second) or not.
    virtual void progress(std::u16string_view what, int done, int total) = 0;
};

}  // namespace kvo
