// The database commands: New..., Open... and Save, and the maintenance commands Db Info,
// Optimize and Resize.
#include <filesystem>
#include <system_error>

#include "commands/commands.h"
#include "storage/text.h"
#include "view/open_failure.h"

namespace kvo {

namespace {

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

// Never over the open database, nor over what is not a regular file (a device, a FIFO, a
// folder); over another existing file only when the user says so, told what it holds.
bool newDatabaseAllowed(CommandServices& view, const std::string& path) {
    ObjectDatabase& db = view.database();
    if (int refused = notRegularFileError(path)) {
        view.info(
            u"Can't create '" + fromUtf8(path) + u"': " + fromUtf8(systemReason(refused)) + u".",
            Icon::kStop);
        return false;
    }
    std::u16string name = fromUtf8(std::filesystem::path(path).filename().string());
    std::error_code error;
    if (db.isOpen() && std::filesystem::equivalent(path, db.getPath(), error)) {
        view.info(u"'" + name + u"' is the database open now. Choose another name for the new one.",
                  Icon::kStop);
        return false;
    }
    if (!std::filesystem::exists(path, error)) return true;
    std::u16string held = objectCountText(path);
    return view.boxes().confirm(u"Replace '" + name + u"'" + held + u"? This cannot be undone.",
                                kAppTitle) == Answer::kYes;
}

}  // namespace

// New...: the chooser proposes a free name beside the open database, again after a name that
// is refused or not to be replaced. The new database is made while the open one stays, which
// goes only once the new one exists; a failure leaves the window as it was and says why.
void newDatabase(CommandServices& view) {
    ObjectDatabase& db = view.database();
    std::string proposed = freeDatabasePath(db.getPath());
    std::string path;
    do {
        path = proposed;
        if (!view.dialogs().chooseFile(true, FileKind::kDatabase, path)) return;
    } while (!newDatabaseAllowed(view, path));
    ObjectDatabase fresh;
    fresh.setPath(path);
    if (int created = fresh.createFile(kDefaultFileSize); created != kCreateOk) {
        view.boxes().show(u"Can't create '" + fromUtf8(path) + u"': " +
                              fromUtf8(createFailureReason(fresh, created)) + u".",
                          kAppTitle, Buttons::kOk, Icon::kStop);
        return;
    }
    view.switchDatabase(path);
}

// Open...: the file chosen is opened on its own first, the open database staying until it has
// opened; a failure says why and leaves the window as it was. Opening the open database again
// shows it afresh.
void openChosenDatabase(CommandServices& view) {
    ObjectDatabase& db = view.database();
    std::string path = db.getPath();
    if (!view.dialogs().chooseFile(false, FileKind::kDatabase, path)) return;
    std::error_code error;
    if (!db.isOpen() || !std::filesystem::equivalent(path, db.getPath(), error)) {
        ObjectDatabase trial;
        trial.setPath(path);
        int result = view.readOnly() ? trial.openReadOnly() : trial.openFile();
        if (result != kOpenOk) view.reportOpenFailure(trial, path, result, trial.version());
        trial.closeFile();
        if (result != kOpenOk) return;
    }
    view.switchDatabase(path);
}

void saveDatabase(CommandServices& view) {
    view.commitChanges();
}

void dbInfo(CommandServices& view) {
    ObjectDatabase& db = view.database();
    std::u16string text = u"File Spec: " + fromUtf8(db.getPath()) + u"\n\n" + u"Db version: " +
                          number(db.version()) + u"\n" + u"Db Size: " + number(db.sizeBytes()) +
                          u" bytes\n" + u"Data Space Avail: " + number(db.dataSpaceAvail()) +
                          u" bytes\n" + u"Index Space Avail: " + number(db.indexSpaceAvail()) +
                          u" bytes\n";
    view.boxes().show(text, u"Db Info", Buttons::kOk, Icon::kNone);
}

void optimizeDb(CommandServices& view) {
    ObjectDatabase& db = view.database();
    int32_t before = db.dataSpaceAvail();
    if (before < Database::kCompactionGap) {
        view.info(u"Insufficient space to optimize.\nIncrease file size.\n\nSpace available: " +
                  number(before) + u" bytes\nSpace needed: " + number(Database::kCompactionGap) +
                  u" bytes");
        return;
    }
    int32_t size = db.sizeBytes();
    if (view.ask(u"Optimize db?\n\nSpace available: " + number(before) +
                     u" bytes\nDatabase size: " + number(size) + u" bytes",
                 Buttons::kOkCancel) != Answer::kOk)
        return;
    view.moveRecords([&] { db.compact(true); }, false);
    int32_t after = db.dataSpaceAvail();
    view.info(u"Db optimized.\n\nSpace recovered: " + number(after - before) +
              u" bytes\nSpace available: " + number(after) + u" bytes\nDatabase size: " +
              number(size) + u" bytes");
}

// A size the database cannot take is refused in the dialog, which stays open; the tree is made
// afresh only for a resize that is tried.
void resizeDb(CommandServices& view) {
    ObjectDatabase& db = view.database();
    ResizeFigures figures{db.sizeBytes(), db.bytesInUse(), db.smallestSize()};
    int64_t size = figures.size;
    auto check = [&](int64_t bytes) {
        std::string refusal = resizeRefusal(db, bytes);
        return refusal.empty()
                   ? std::u16string()
                   : u"Can't resize '" + fromUtf8(db.getPath()) + u"': " + fromUtf8(refusal) + u".";
    };
    if (!view.dialogs().resizeDb(figures, check, size)) return;
    int result = kResizeOk;
    view.moveRecords([&] { result = db.resize(size); }, true);
    if (result != kResizeOk) {
        view.boxes().show(u"Can't resize '" + fromUtf8(db.getPath()) + u"': " +
                              fromUtf8(resizeFailureReason(db, result)) + u".",
                          kAppTitle, Buttons::kOk, Icon::kStop);
        return;
    }
    view.info(u"Db resized.\n\nDb Size: " + number(db.sizeBytes()) + u" bytes\nData Space Avail: " +
              number(db.dataSpaceAvail()) + u" bytes\nIndex Space Avail: " +
              number(db.indexSpaceAvail()) + u" bytes");
}

}  // namespace kvo
