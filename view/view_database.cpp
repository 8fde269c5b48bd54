// The database of the view: which file is opened at start and which one after a switch, the
// commit that ends every action, the view's way around a change that moves records, and the
// folder the exports are proposed in.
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
        kAppTitle, Buttons::kOk, Icon::kStop);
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
    state_.clipObj = nullptr;
    state_.clipMode = ClipNone;
    state_.foundObj = nullptr;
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
                kAppTitle, Buttons::kOk, Icon::kStop);
}

// The tree lets go of the records before they move and is rebuilt from Root afterwards; the
// clipboard finds its object again by id (or is emptied when it is gone), and so does the last
// find result when it is kept. The items go at once, and with them the whole table of items,
// whose slots no longer name the same records.
void KvoView::moveRecords(const std::function<void()>& move, bool keepFound) {
    ObjId heldId = Obj::getId(state_.heldObject());
    ObjId foundId = keepFound ? Obj::getId(state_.foundObj) : 0;
    ItemHandle selected = tree_.selected();
    tree_.removeAll();
    items_.clear();
    if (selected) onSelectionChanged();
    move();
    state_.clipObj = heldId ? db_.findById(heldId) : nullptr;
    if (!state_.clipObj) state_.clipMode = ClipNone;
    state_.foundObj = foundId ? db_.findById(foundId) : nullptr;
    rebuildTree();
}

// The file goes beside the current database: the folder of the "DefDb" path.
std::string KvoView::exportFolder() const {
    std::string path = readDefDb();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace kvo
