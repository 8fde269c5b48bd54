// The database of the view: which file is opened at start, New..., Open... and Save, and
// the maintenance commands Db Info, Optimize and Resize.
#include <filesystem>
#include <system_error>

#include "commands/kvo_view.h"
#include "commands/open_failure.h"
#include "storage/text.h"

namespace kvo {

namespace {

constexpr const char* kDefDbEntry = "DefDb";

std::u16string number(int32_t v) {
    return formatInt(v);
}

}  // namespace

std::string KvoView::readDefDb() const {
    std::string path = settings_ ? settings_->read(kSettingsSection, kDefDbEntry) : std::string();
    return path.empty() ? Database::defaultPath() : path;
}

void KvoView::writeDefDb(const std::string& path) {
    if (settings_) settings_->write(kSettingsSection, kDefDbEntry, path);
}

int KvoView::openAtStart() {
    std::string path = readDefDb();
    db_.setPath(path);
    if (!db_.fileExists()) {
        path = Database::defaultPath();
        writeDefDb(path);
        std::error_code ignored;  // a folder that cannot be made shows as a failed open
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    }
    int result = openAtStart(path);
    if (result == kOpenOlderVersion) writeDefDb("");
    return result;
}

void KvoView::reportOpenFailure(const std::string& path, int result, int32_t version,
                                bool atStart) {
    std::u16string file = fromUtf8(path);
    if (atStart && result == kOpenOlderVersion) {
        boxes_.show(u"Please rename file. Exe requires v" + number(kFormatVersion) + u".\n." +
                        file + u" is v" + number(version) + u".",
                    u"Incompatible Db File", Buttons::kOk, Icon::kStop);
        return;
    }
    if (atStart && result == kOpenNewerVersion) {
        boxes_.show(u"Please get new Kvo. Exe uses v" + number(kFormatVersion) + u".\n" + file +
                        u" is v" + number(version) + u".",
                    u"Incompatible Db File", Buttons::kOk, Icon::kStop);
        return;
    }
    boxes_.show(
        u"Can't open '" + file + u"': " + fromUtf8(openFailureReason(db_, result, version)) + u".",
        u"Kvo", Buttons::kOk, Icon::kStop);
}

int KvoView::openAtStart(const std::string& path, bool createMissing) {
    closeDatabase();  // the file open before goes first, with the items of its records
    db_.setPath(path);
    if (createMissing && !db_.fileExists()) db_.createFile(kDefaultFileSize);
    int32_t version = 0;
    int result = openPath(path, version);
    if (result != kOpenOk) reportOpenFailure(path, result, version, true);
    return result;
}

// New... and Open...: a failure leaves no database open and says why; the tree stays empty.
void KvoView::newOrOpenDatabase(bool create) {
    std::string path = db_.getPath();
    if (!dialogs_.chooseFile(create, FileKind::kDatabase, path)) return;
    releaseDatabase();
    if (create) {
        db_.setPath(path);
        int created = db_.createFile(kDefaultFileSize);
        if (created != kCreateOk) {
            dbOpenFailed = true;
            boxes_.show(u"Can't create '" + fromUtf8(path) + u"': " +
                            fromUtf8(createFailureReason(db_, created)) + u".",
                        u"Kvo", Buttons::kOk, Icon::kStop);
            return;
        }
    }
    int32_t version = 0;
    int result = openPath(path, version);
    if (result != kOpenOk) {
        reportOpenFailure(path, result, version, false);
        return;
    }
    // Only a database that opened is the one to start with next time.
    writeDefDb(path);
    initialSetUp();
}

// Nothing may keep pointing into the closed mapping, even when no database follows.
bool KvoView::releaseDatabase() {
    clearTree();
    table_.clear();
    hasTable_ = false;
    clipObj = nullptr;
    clipMode = ClipNone;
    foundObj = nullptr;
    return closeDatabase();
}

bool KvoView::chooseAtStart() {
    for (;;) {
        std::string path;
        if (!dialogs_.chooseAtStart(path)) return false;
        if (openAtStart(path) == kOpenOk) {
            writeDefDb(path);
            return true;
        }
    }
}

void KvoView::saveDatabase() {
    commitChanges();
}

// A change that cannot be written stays in memory, and the next commit writes it together with
// what follows; the user hears of it once until a commit succeeds again.
void KvoView::commitChanges() {
    if (!db_.isOpen()) return;
    if (db_.takeSpaceRanOut())
        info(u"The database is full. Resize Db... in the T menu makes it larger.");
    if (db_.takeIdsRanOut()) info(u"The database has no ids left for new objects.");
    bool committed = db_.commit(actionLabel_, actionSubject_, Obj::getId(selectedObject()));
    actionLabel_.clear();
    actionSubject_ = 0;
    if (committed) {
        commitFailed_ = false;
        if (db_.changedAll() || !db_.changedRecords().empty()) {
            showChanges();
            refreshSelectionViews();
        }
    }
    // The editor the action opened is the user's now: its end is a change of its own.
    editing_ = nullptr;
    if (committed || commitFailed_) return;
    commitFailed_ = true;
    boxes_.show(u"Can't write the change into '" + fromUtf8(db_.getPath()) + u"': " +
                    fromUtf8(commitFailureReason(db_)) +
                    u". Kvo keeps it and writes it with the next change.",
                u"Kvo", Buttons::kOk, Icon::kStop);
}

void KvoView::dbInfo() {
    std::u16string text = u"File Spec: " + fromUtf8(db_.getPath()) + u"\n\n" + u"Db version: " +
                          number(db_.version()) + u"\n" + u"Db Size: " + number(db_.sizeBytes()) +
                          u" bytes\n" + u"Data Space Avail: " + number(db_.dataSpaceAvail()) +
                          u" bytes\n" + u"Index Space Avail: " + number(db_.indexSpaceAvail()) +
                          u" bytes\n";
    boxes_.show(text, u"Db Info", Buttons::kOk, Icon::kNone);
}

// The tree lets go of the records before they move and is rebuilt from Root afterwards; the
// clipboard finds its object again by id (or is emptied when it is gone), and so does the last
// find result when it is kept. The items go at once, and with them the whole table of items,
// whose slots no longer name the same records.
void KvoView::moveRecords(const std::function<void()>& move, bool keepFound) {
    ObjId heldId = Obj::getId(heldObject());
    ObjId foundId = keepFound ? Obj::getId(foundObj) : 0;
    ItemHandle selected = tree_.selected();
    tree_.removeAll();
    items_.clear();
    if (selected) onSelectionChanged();
    move();
    clipObj = heldId ? db_.findById(heldId) : nullptr;
    if (!clipObj) clipMode = ClipNone;
    foundObj = foundId ? db_.findById(foundId) : nullptr;
    rebuildTree();
}

// The step's changes are shown as a command's are: the items that stay keep their sub-items
// and expansion, and the object the step worked on is shown. Changes kept in memory after a
// failed write were never shown: then every item is brought up to date.
// A step whose commit fails is taken back in memory and stays where it was in the history:
// nothing was undone or redone. The next commit writes the pages it touched again; the user has
// just heard of the failure, so a failure of that commit is not told again.
void KvoView::undoOrRedo(bool redo) {
    ObjId selectedId = Obj::getId(selectedObject());
    ObjId heldId = Obj::getId(heldObject());
    ObjId foundId = Obj::getId(foundObj);
    bool unshown = commitFailed_;
    ObjId shownId = 0;
    if (!(redo ? db_.redo(&shownId) : db_.undo(&shownId))) {
        boxes_.show(u"Can't write the " + std::u16string(redo ? u"redo" : u"undo") + u" into '" +
                        fromUtf8(db_.getPath()) + u"': " + fromUtf8(commitFailureReason(db_)) +
                        u". Nothing was " + (redo ? u"redone." : u"undone."),
                    u"Kvo", Buttons::kOk, Icon::kStop);
        commitFailed_ = true;
        return;
    }
    commitFailed_ = false;
    // The step may have freed the records they were in, or put other objects there.
    clipObj = heldId ? db_.findById(heldId) : nullptr;
    if (!clipObj) clipMode = ClipNone;
    foundObj = foundId ? db_.findById(foundId) : nullptr;
    if (unshown)
        showEveryItemAfresh();
    else
        showChanges();
    ObjectRecord* shown = db_.findById(shownId);
    showObject(shown ? shown : db_.findById(selectedId));
    refreshSelectionViews();
}

void KvoView::optimizeDb() {
    int32_t before = db_.dataSpaceAvail();
    if (before < Database::kCompactionGap) {
        info(u"Insufficient space to optimize.\nIncrease file size.\n\nSpace available: " +
             number(before) + u" bytes\nSpace needed: " + number(Database::kCompactionGap) +
             u" bytes");
        return;
    }
    int32_t size = db_.sizeBytes();
    if (ask(u"Optimize db?\n\nSpace available: " + number(before) + u" bytes\nDatabase size: " +
                number(size) + u" bytes",
            Buttons::kOkCancel) != Answer::kOk)
        return;
    moveRecords([this] { db_.compact(true); }, false);
    int32_t after = db_.dataSpaceAvail();
    info(u"Db optimized.\n\nSpace recovered: " + number(after - before) +
         u" bytes\nSpace available: " + number(after) + u" bytes\nDatabase size: " + number(size) +
         u" bytes");
}

void KvoView::resizeDb() {
    ResizeFigures figures{db_.sizeBytes(), db_.bytesInUse(), db_.smallestSize()};
    int64_t size = figures.size;
    if (!dialogs_.resizeDb(figures, size)) return;
    int result = kResizeOk;
    moveRecords([&] { result = db_.resize(size); }, true);
    if (result != kResizeOk) {
        boxes_.show(u"Can't resize '" + fromUtf8(db_.getPath()) + u"': " +
                        fromUtf8(resizeFailureReason(db_, result)) + u".",
                    u"Kvo", Buttons::kOk, Icon::kStop);
        return;
    }
    info(u"Db resized.\n\nDb Size: " + number(db_.sizeBytes()) + u" bytes\nData Space Avail: " +
         number(db_.dataSpaceAvail()) + u" bytes\nIndex Space Avail: " +
         number(db_.indexSpaceAvail()) + u" bytes");
}

}  // namespace kvo
