// The view's state, its set-up, its messages, and the dispatch of commands with their enable
// and check rules: the view's own commands here, the others to the commands it was given.
#include "view/kvo_view.h"

#include <filesystem>

#include "interchange/csv_import.h"
#include "storage/text.h"
#include "view/open_failure.h"
#include "view/view_services.h"

namespace kvo {

namespace {

// The commands that make sense without an open database (after a failed switch of database);
// every other command is disabled then.
bool worksWithoutDatabase(int id) {
    return id == cmd::kNewDb || id == cmd::kOpenDb || id == cmd::kExit || id == cmd::kAbout ||
           id == cmd::kUserGuide;
}

}  // namespace

// The parts share one database: obj_ works on db_, and services_ is handed this view, so that the
// commands run later reach the same state. The controls are held by reference and stay the
// caller's.
KvoView::KvoView(Controls controls, CommandRunner commands)
    : obj_(db_),
      tree_(controls.tree),
      values_(controls.values),
      table_(controls.table),
      form_(controls.form),
      boxes_(controls.boxes),
      dialogs_(controls.dialogs),
      services_(std::make_unique<Services>(*this)),
      commands_(commands) {
    // isEnabled and menuText read this history to find the next step for Undo and Redo.
    db_.setHistoryKept(true);
}

KvoView::~KvoView() {
    // Closing can still show the message about lost changes, so the message boxes handed in must
    // outlive the view. The tree control is not touched here.
    closeDatabase();
}

// For callers that need just the result; the format version openPath reports is dropped.
int KvoView::openDatabase(const std::string& path) {
    int32_t version = 0;
    return openPath(path, version);
}

// Opens path; version receives the file's format version.
int KvoView::openPath(const std::string& path, int32_t& version) {
    // The old file goes before setPath replaces its name, because the message about lost changes
    // quotes db_.getPath().
    closeDatabase();
    db_.setPath(path);
    int result = readOnly_ ? db_.openReadOnly() : db_.openFile();
    // Read before the result is tested, so that a caller can name the version of a file that was
    // refused.
    version = db_.version();
    // On failure the display flags and clipboard fields keep their values. The flag set here is
    // what makes initialSetUp end the application.
    if (result != kOpenOk) {
        closeDatabase();
        dbOpenFailed = true;
        return result;
    }
    dbOpenFailed = false;
    resetViewState();
    return result;
}

bool KvoView::closeDatabase() {
    // With nothing open there is nothing to lose, so a second call, such as the destructor's after
    // an explicit close, returns true without a message.
    if (!db_.isOpen()) return true;
    items_.clear();
    // closeFile stands first in the condition so that it runs in every case. Its failure counts as
    // a loss just when an earlier commit had already left changes unwritten.
    bool lost = !db_.closeFile() && commitFailed_;
    commitFailed_ = false;
    if (lost)
        boxes_.show(u"Can't write the changes into '" + fromUtf8(db_.getPath()) + u"': " +
                        fromUtf8(commitFailureReason(db_)) + u". They are lost.",
                    kAppTitle, Buttons::kOk, Icon::kStop);
    return !lost;
}

// Restores the values the members start with. The clipboard must be emptied too: clipObj points to
// a record of the database that was open before and would dangle in the new one.
void KvoView::resetViewState() {
    clsHierarchy = false;
    showIcons = true;
    showProperties = true;
    showClassAndId = false;
    showDebugInfo = false;
    showNavButtons = false;
    sortTree = true;
    gridCellTarget = false;
    autoComplete = true;
    state_.clipObj = nullptr;
    state_.clipMode = ClipNone;
    state_.newClassPending = false;
    state_.qtyEditMode = false;
}

void KvoView::initialSetUp() {
    // dbOpenFailed starts out true, so set-up without any successful open ends here as well,
    // before a control is filled.
    if (dbOpenFailed) {
        exitApp();
        return;
    }
    // A fresh property table: 4 rows and 4 columns, one of each fixed.
    table_.clear();
    // Each pass adds one row and one column, giving the 4 by 4 grid before setFixed marks the
    // first of each.
    for (int i = 0; i < 4; ++i) {
        table_.appendRow();
        table_.appendColumn();
    }
    table_.setFixed(1, 1);
    hasTable_ = true;
    layoutView();
    tree_.setIconsShown(showIcons);
    clearTree();
    rebuildTree();
    if (db_.indexSpaceLow() || db_.dataSpaceLow())
        boxes_.show(u"You may need to increase db size.", kAppTitle, Buttons::kOk,
                    Icon::kInformation);
}

std::u16string KvoView::windowTitle() const {
    if (!db_.isOpen()) return std::u16string(kAppTitle);
    std::u16string name = fromUtf8(std::filesystem::path(db_.getPath()).filename().string());
    return (commitFailed_ ? u"*" : u"") + name + u" - " + std::u16string(kAppTitle);
}

void KvoView::exitApp() {
    form_.focusTree();
    // This just raises a flag; the front-end's loop sees it through exitRequested() and does the
    // stopping.
    exitRequested_ = true;
}

// ---- enable and check rules ---------------------------------------------------------------

bool KvoView::isEnabled(int id) const {
    // Tested first, since the rules below read the history and the selected object of an open
    // database.
    if (!db_.isOpen() && !worksWithoutDatabase(id)) return false;
    const CommandRow* row = commandRow(id);
    // Undo and Redo depend on the history alone, so they are decided before the selection is
    // looked at and can be disabled even when nothing is selected.
    if (row && row->enable == EnableRule::kUndoable) return db_.history().nextUndo() != nullptr;
    if (row && row->enable == EnableRule::kRedoable) return db_.history().nextRedo() != nullptr;
    ObjectRecord* s = selectedObject();
    // An id without a row in the command table, or any remaining rule while nothing is selected,
    // counts as enabled. This is also what covers the "none" half of kPropertyOrNone and
    // kQueryOrNone.
    if (!row || !s) return true;
    switch (row->enable) {
        case EnableRule::kAlways:
            return true;
        case EnableRule::kNotRoot:
            return s->id != sys::kRoot;
        case EnableRule::kClipboardHeld:
            return state_.clipMode != ClipNone;
        case EnableRule::kPropertyOrNone:
            return Obj::isProperty(s);
        case EnableRule::kQtyEditable:
            return !(Obj::isSystem(s) || Obj::isProperty(s));
        case EnableRule::kDataEditable:
            return !Obj::isSystem(s) && (Obj::isEntity(s) || Obj::isAlias(s));
        case EnableRule::kQueryOrNone:
            // An object without a class passes before clsOf is asked for one.
            return !s->cls || Obj::getId(obj_.clsOf(s)) == sys::kQuery;
        case EnableRule::kFolder:
            return Obj::getId(obj_.clsOf(s)) == sys::kFolder;
        case EnableRule::kCsvImportable: {
            ObjectRecord* folder = nullptr;
            // csvImportClass also fills in folder, which is not needed here; finding a class is
            // the whole test.
            return csvImportClass(obj_, s, folder) != nullptr;
        }
        case EnableRule::kUndoable:
        case EnableRule::kRedoable:
            break;
    }
    return true;
}

// The two hierarchy commands read the same flag in opposite senses, so exactly one of them is
// checked.
bool KvoView::isChecked(int id) const {
    switch (id) {
        case cmd::kHierarchyParChild:
            return !clsHierarchy;
        case cmd::kHierarchyClsInst:
            return clsHierarchy;
        case cmd::kShowIcons:
            return showIcons;
        case cmd::kShowProperties:
            return showProperties;
        case cmd::kShowClassAndId:
            return showClassAndId;
        case cmd::kShowDebugInfo:
            return showDebugInfo;
        case cmd::kShowNavButtons:
            return showNavButtons;
        case cmd::kSortTree:
            return sortTree;
        default:
            return false;
    }
}

// ---- dispatch -----------------------------------------------------------------------------

std::u16string KvoView::menuText(int id) const {
    const CommandRow* row = commandRow(id);
    if (!row) return {};
    std::u16string text(row->text);
    // With no step to take, or for another command, step is null and the plain text is returned.
    // Otherwise "Undo" and the label "Paste" give "Undo Paste".
    const UndoHistory::Step* step = id == cmd::kUndo   ? db_.history().nextUndo()
                                    : id == cmd::kRedo ? db_.history().nextRedo()
                                                       : nullptr;
    if (step) text += u" " + step->label;
    return text;
}

void KvoView::noteAction(std::u16string_view label) {
    actionLabel_ = label;
    // The id is taken before the command runs, because the command may select or delete something
    // else.
    actionSubject_ = Obj::getId(selectedObject());
}

void KvoView::onCommand(int id) {
    // The check is repeated here, so a command arriving by another way than an enabled menu item
    // still obeys the rules.
    if (!isEnabled(id)) return;
    if (const CommandRow* row = commandRow(id)) {
        // A command without menu text is named by its tooltip. The trailing dots are cut from the
        // name: "Open..." has 7 characters and leaves the first 4, "Open".
        std::u16string_view name = row->text.empty() ? row->tooltip : row->text;
        noteAction(name.ends_with(u"...") ? name.substr(0, name.size() - 3) : name);
    }
    switch (id) {
        case cmd::kApplyButton:
            applyTypedValue();
            return;
        case cmd::kExit:
            exitApp();
            return;
        case cmd::kRename:
            editLabel(selectedObject());
            return;
        case cmd::kUserGuide:
            showUserGuide();
            return;
        case cmd::kAbout:
            dialogs_.about();
            return;
        default:
            break;
    }
    // What the switch did not handle is tried as a navigation button, then as a checkable display
    // option; whatever is left goes to the commands handed in at construction.
    if (const FormControlRow* button = buttonRow(id))
        navigate(*button);
    else if (const CommandRow* row = commandRow(id); row && row->checkable)
        displayOption(id);
    else
        commands_(*services_, id);
}

void KvoView::info(std::u16string_view text, Icon icon) {
    boxes_.show(text, kAppTitle, Buttons::kOk, icon);
}

Answer KvoView::ask(std::u16string_view text, Buttons buttons, std::u16string_view caption) {
    return boxes_.show(text, caption, buttons, Icon::kQuestion);
}

void KvoView::showUserGuide() {
    std::u16string reason;
    if (!dialogs_.userGuide(reason))
        boxes_.show(u"Can't open the User Guide: " + reason + u".", kAppTitle, Buttons::kOk,
                    Icon::kStop);
}

void KvoView::displayOption(int id) {
    switch (id) {
        case cmd::kHierarchyParChild:
            // Choosing the hierarchy already shown does nothing, which spares the tree a needless
            // switch.
            if (clsHierarchy) switchHierarchy(false);
            break;
        case cmd::kHierarchyClsInst:
            if (!clsHierarchy) switchHierarchy(true);
            break;
        case cmd::kShowIcons:
            showIcons = !showIcons;
            tree_.setIconsShown(showIcons);
            break;
        case cmd::kShowProperties:
            showProperties = !showProperties;
            // Showing or hiding properties changes which children items have, so toggling the flag
            // is not enough: the items must be matched against a fresh fill.
            showEveryItemAfresh();
            break;
        case cmd::kShowClassAndId:
            showClassAndId = !showClassAndId;
            showEveryItemAfresh();
            break;
        case cmd::kShowDebugInfo:
            // The debug form of labels is for developers; the command shows its check mark
            // but leaves the labels as they are.
            break;
        case cmd::kShowNavButtons:
            showNavButtons = !showNavButtons;
            layoutView();
            break;
        case cmd::kSortTree:
            sortTree = !sortTree;
            showEveryItemAfresh();
            break;
        default:
            break;
    }
}

}  // namespace kvo
