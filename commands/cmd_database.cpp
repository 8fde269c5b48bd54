// The database of the view: which file is opened at start, New..., Open... and Save, and
// the maintenance commands Db Info, Optimize and Resize.
#include <filesystem>
#include <system_error>

#include "storage/text.h"
#include "view/kvo_view.h"
#include "view/open_failure.h"

namespace kvo {

namespace {

constexpr const char* kDefDbEntry = "DefDb";

std::u16string number(int32_t v) {
    return formatInt(v);
}

// n with a comma between each three digits: 1,234.
std::u16string groupedDigits(int64_t n) {
    std::string digits = std::to_string(n);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return fromUtf8(grouped);
}

// The first of Db1.kvo, Db2.kvo, ... that does not exist in the folder of path (the documents
// folder when path is empty).
std::string freeDatabasePath(const std::string& path) {
    std::filesystem::path folder =
        std::filesystem::path(path.empty() ? Database::defaultPath() : path).parent_path();
    for (int n = 1;; ++n) {
        std::filesystem::path free = folder / ("Db" + std::to_string(n) + ".kvo");
        std::error_code error;
        if (!std::filesystem::exists(free, error)) return free.string();
    }
}

// " (1,234 objects)": the objects a database holds besides the system objects, read without
// changing a byte of it; empty when it cannot be read as a database.
std::u16string objectCountText(const std::string& path) {
    ObjectDatabase db;
    db.setPath(path);
    if (db.openReadOnly() != kOpenOk) return {};
    int64_t count = 0;
    for (const ObjectRecord* r = db.recordsBegin(); r != db.recordsEnd(); ++r)
        count += r->id > sys::kLastSystemId;
    db.closeFile();
    return u" (" + groupedDigits(count) + (count == 1 ? u" object)" : u" objects)");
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

void KvoView::reportOpenFailure(const Database& db, const std::string& path, int result,
                                int32_t version, bool atStart) {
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
        u"Can't open '" + file + u"': " + fromUtf8(openFailureReason(db, result, version)) + u".",
        u"Kvo", Buttons::kOk, Icon::kStop);
}

int KvoView::openAtStart(const std::string& path, bool createMissing) {
    closeDatabase();  // the file open before goes first, with the items of its records
    db_.setPath(path);
    if (createMissing && !db_.fileExists()) db_.createFile(kDefaultFileSize);
    int32_t version = 0;
    int result = openPath(path, version);
    if (result != kOpenOk) reportOpenFailure(db_, path, result, version, true);
    return result;
}

// New...: the chooser proposes a free name beside the open database, again after a name that
// is refused or not to be replaced. The new database is made while the open one stays, which
// goes only once the new one exists; a failure leaves the window as it was and says why.
void KvoView::newDatabase() {
    std::string proposed = freeDatabasePath(db_.getPath());
    std::string path;
    do {
        path = proposed;
        if (!dialogs_.chooseFile(true, FileKind::kDatabase, path)) return;
    } while (!newDatabaseAllowed(path));
    ObjectDatabase fresh;
    fresh.setPath(path);
    if (int created = fresh.createFile(kDefaultFileSize); created != kCreateOk) {
        boxes_.show(u"Can't create '" + fromUtf8(path) + u"': " +
                        fromUtf8(createFailureReason(fresh, created)) + u".",
                    u"Kvo", Buttons::kOk, Icon::kStop);
        return;
    }
    switchDatabase(path);
}

// Never over the open database, nor over what is not a regular file (a device, a FIFO, a
// folder); over another existing file only when the user says so, told what it holds.
bool KvoView::newDatabaseAllowed(const std::string& path) {
    if (int refused = notRegularFileError(path)) {
        info(u"Can't create '" + fromUtf8(path) + u"': " + fromUtf8(systemReason(refused)) + u".",
             Icon::kStop);
        return false;
    }
    std::u16string name = fromUtf8(std::filesystem::path(path).filename().string());
    std::error_code error;
    if (db_.isOpen() && std::filesystem::equivalent(path, db_.getPath(), error)) {
        info(u"'" + name + u"' is the database open now. Choose another name for the new one.",
             Icon::kStop);
        return false;
    }
    if (!std::filesystem::exists(path, error)) return true;
    std::u16string held = objectCountText(path);
    return boxes_.confirm(u"Replace '" + name + u"'" + held + u"? This cannot be undone.",
                          u"Kvo") == Answer::kYes;
}

// Open...: the file chosen is opened on its own first, the open database staying until it has
// opened; a failure says why and leaves the window as it was. Opening the open database again
// shows it afresh.
void KvoView::openChosenDatabase() {
    std::string path = db_.getPath();
    if (!dialogs_.chooseFile(false, FileKind::kDatabase, path)) return;
    std::error_code error;
    if (!db_.isOpen() || !std::filesystem::equivalent(path, db_.getPath(), error)) {
        ObjectDatabase trial;
        trial.setPath(path);
        int result = readOnly_ ? trial.openReadOnly() : trial.openFile();
        if (result != kOpenOk) reportOpenFailure(trial, path, result, trial.version(), false);
        trial.closeFile();
        if (result != kOpenOk) return;
    }
    switchDatabase(path);
}

void KvoView::switchDatabase(const std::string& path) {
    releaseDatabase();
    int32_t version = 0;
    int result = openPath(path, version);
    if (result != kOpenOk) {
        reportOpenFailure(db_, path, result, version, false);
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
        info(u"The database is full. Resize Db... in the Tools menu makes it larger.");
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

// A size the database cannot take is refused in the dialog, which stays open; the tree is made
// afresh only for a resize that is tried.
void KvoView::resizeDb() {
    ResizeFigures figures{db_.sizeBytes(), db_.bytesInUse(), db_.smallestSize()};
    int64_t size = figures.size;
    auto check = [&](int64_t bytes) {
        std::string refusal = resizeRefusal(db_, bytes);
        return refusal.empty() ? std::u16string()
                               : u"Can't resize '" + fromUtf8(db_.getPath()) + u"': " +
                                     fromUtf8(refusal) + u".";
    };
    if (!dialogs_.resizeDb(figures, check, size)) return;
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
