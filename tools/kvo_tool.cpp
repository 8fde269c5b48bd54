// kvo-tool: the command-line companion. Creates databases and prints what they hold.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "interchange/csv.h"
#include "interchange/csv_import.h"
#include "interchange/export_file.h"
#include "interchange/graph_dot.h"
#include "interchange/graph_render.h"
#include "interchange/json_export.h"
#include "interchange/json_import.h"
#include "interchange/xml_export.h"
#include "objmodel/obj.h"
#include "objmodel/object_database.h"
#include "objmodel/query_iter.h"
#include "objmodel/reports.h"
#include "storage/text.h"
#include "tools/salvage.h"
#include "tools/script_runner.h"
#include "view/open_failure.h"

namespace {

using kvo::Database;
using kvo::ObjectDatabase;

// The commands that work on a database, in the order the usage lists them: each one's
// arguments after PATH, and what it does. The manual page documents every one of them
// (tests/tools/man_page.cmake holds the two to each other) and the completion of kvo-tool
// reads them from --help.
struct ToolCommand {
    std::string_view name;
    std::string_view arguments;
    std::string_view summary;
};

constexpr ToolCommand kCommands[] = {
    {"create", "PATH [--size BYTES]",
     "Creates a new database of BYTES bytes (default 1,024,000) at PATH, replacing no file\n"
     "that another Kvo program holds."},
    {"info", "PATH", "Opens PATH read-only and prints the figures of its header and space."},
    {"check", "PATH",
     "Verifies PATH without changing a byte: one line per problem found, then \"ok\" when\n"
     "none of them is damage (status 1 when one is)."},
    {"dump", "PATH [ID] [--cls]",
     "Prints the subtree of object ID (default Root), one object per line, indented two\n"
     "spaces per level; with --cls the class/instance hierarchy instead."},
    {"export", "PATH ID",
     "Exports object ID as XML beside the database and prints the file's name."},
    {"export-json", "PATH [ID] [-o FILE]",
     "Writes object ID (default Root) as a JSON document to standard output, or to FILE,\n"
     "which it replaces whole."},
    {"import-json", "PATH FILE [PARENT_ID | --whole]",
     "Makes the objects of the JSON document FILE under PARENT_ID (default MyData); with\n"
     "--whole the document of a whole database in a new database PATH, under its own ids."},
    {"import-csv",
     "PATH FILE CLASS_ID [--create-values] [--parent ID] [--separator ,|;|tab] [--label COLUMN] "
     "[--refuse-unmatched]",
     "Makes each row of the CSV file FILE an instance of class CLASS_ID (under its Instances\n"
     "folder, or ID), its label and property values from the columns; a file with a problem\n"
     "changes nothing and its first problems are printed."},
    {"query", "PATH ID [--csv]",
     "Prints the hits of the stored query ID, or with --csv a CSV table."},
    {"table", "PATH ID [--csv]",
     "Prints the property table of object ID as the window shows it, or with --csv as CSV."},
    {"used-by", "PATH ID", "Prints every object that refers to object ID, and how."},
    {"bom", "PATH ID [--csv]",
     "Prints the leaf parts of assembly ID with their total quantities, or with --csv a CSV\n"
     "table."},
    {"graph", "PATH ID [--model] [--format dot|svg|png] [-o FILE]",
     "Draws assembly ID with everything it includes, or with --model the classes of folder ID\n"
     "(every user class when ID is no folder), as Graphviz DOT text, SVG or PNG, to standard\n"
     "output or to FILE, which it replaces whole."},
    {"rollup", "PATH SELECTED PROPCLASS",
     "Prints the roll-up report of property class PROPCLASS over the assembly SELECTED."},
    {"resize", "PATH BYTES", "Rewrites PATH at a new size of BYTES bytes and prints its figures."},
    {"run", "PATH [SCRIPT] [--check-view]",
     "Runs user steps from SCRIPT (or standard input) against the view kept in memory,\n"
     "creating PATH when it is missing; --check-view compares the view with a fresh fill\n"
     "after every step."},
    {"salvage", "PATH NEW",
     "Copies what can be trusted of a file that opening refuses into the new database NEW."},
};

// The commands about kvo-tool itself, which take no database.
constexpr ToolCommand kOwnCommands[] = {
    {"help", "[COMMAND]", "Lists the commands, or tells what COMMAND does."},
    {"--version", "", "Prints the version of kvo-tool."},
};

// Built by appending, which GCC 12's Release build does not mistake for an overlapping copy.
std::string synopsis(const ToolCommand& c) {
    std::string line = "kvo-tool ";
    line += c.name;
    if (!c.arguments.empty()) {
        line += ' ';
        line += c.arguments;
    }
    return line;
}

// The synopses of the database commands, the first after "usage: ", the others below it.
std::string usageText() {
    std::string text;
    for (const ToolCommand& c : kCommands) {
        text += text.empty() ? "usage: " : "       ";
        text += synopsis(c);
        text += '\n';
    }
    return text;
}

int usage() {
    std::fputs(usageText().c_str(), stderr);
    return 1;
}

const ToolCommand* findCommand(std::string_view name) {
    auto named = [&](const ToolCommand& c) { return c.name == name; };
    if (auto c = std::ranges::find_if(kCommands, named); c != std::end(kCommands)) return c;
    if (auto c = std::ranges::find_if(kOwnCommands, named); c != std::end(kOwnCommands)) return c;
    return nullptr;
}

// 0 once what was printed on standard output is written; otherwise 1, saying so.
int outputWritten() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    std::fputs("kvo-tool: standard output: cannot be written\n", stderr);
    return 1;
}

// `kvo-tool help` and --help: every synopsis on standard output. `help COMMAND`: its synopsis
// and what it does.
int help(const std::vector<std::string_view>& topics) {
    if (topics.empty()) {
        std::string text = usageText();
        for (const ToolCommand& c : kOwnCommands) {
            text += "       ";
            text += synopsis(c);
            text += '\n';
        }
        text +=
            "\n\"kvo-tool help COMMAND\" tells what COMMAND does; \"man kvo-tool\" tells more.\n";
        std::fputs(text.c_str(), stdout);
        return outputWritten();
    }
    const ToolCommand* command = topics.size() == 1 ? findCommand(topics[0]) : nullptr;
    if (!command) {
        if (topics.size() == 1)
            std::fprintf(stderr, "kvo-tool: %s: no such command\n", std::string(topics[0]).c_str());
        return usage();
    }
    std::printf("usage: %s\n\n%s\n", synopsis(*command).c_str(),
                std::string(command->summary).c_str());
    return outputWritten();
}

int fail(const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "kvo-tool: %s: %s\n", path.c_str(), reason.c_str());
    return 1;
}

// Why a file to be replaced whole is refused when a directory, device, FIFO or socket stands
// in its place.
std::string notWritable() {
    return "cannot be written: " + kvo::systemReason(kvo::kNotRegularFile);
}

// The reasons are the application's own; the tool says which step failed in front of them.
std::string createFailure(const Database& db, int result) {
    std::string reason = kvo::createFailureReason(db, result);
    bool inUse = result == kvo::kCreateCannotOpen && db.lastSystemError() == EWOULDBLOCK;
    return inUse ? reason : "cannot be created: " + reason;
}

std::string openFailure(const Database& db, int result) {
    std::string reason = kvo::openFailureReason(db, result, db.version());
    bool inUse = result == kvo::kOpenCannotOpen && db.lastSystemError() == EWOULDBLOCK;
    bool systemFailure = result != kvo::kOpenOlderVersion && result != kvo::kOpenNewerVersion &&
                         result != kvo::kOpenDamaged;
    return systemFailure && !inUse ? "cannot be opened: " + reason : reason;
}

// Closes db, which commits what is left; a commit that fails there is the command's failure
// (status 1, with the reason), unless the command failed already.
int closeOrReport(Database& db, const std::string& path, int status) {
    if (db.closeFile() || status != 0) return status;
    return fail(path, "cannot be written: " + kvo::commitFailureReason(db));
}

// How a command opens its database: commands that only read it open it read-only, so that
// they work on a file, folder or journal the user cannot write and never change a byte.
enum class Access { kRead, kWrite };

// Opens PATH into db, or prints why not. True when the database is open.
bool openOrReport(Database& db, const std::string& path, int& status, Access access) {
    db.setPath(path);
    if (db.getPath() != path) {
        status = fail(path, "cannot be opened: the path is too long");
        return false;
    }
    int result = access == Access::kRead ? db.openReadOnly() : db.openFile();
    if (result != kvo::kOpenOk) {
        status = fail(path, openFailure(db, result));
        db.closeFile();
        return false;
    }
    return true;
}

int create(const std::string& path, const std::vector<std::string_view>& options) {
    int32_t size = kvo::kDefaultFileSize;
    for (size_t i = 0; i < options.size(); ++i) {
        if (options[i] != "--size" || i + 1 == options.size()) return usage();
        std::string_view value = options[++i];
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), size);
        if (ec != std::errc() || end != value.data() + value.size())
            return fail(path, "cannot be created: the size is not a number of bytes");
    }
    ObjectDatabase db;
    db.setPath(path);
    if (db.getPath() != path) return fail(path, "cannot be created: the path is too long");
    int result = db.createFile(size);
    if (result != kvo::kCreateOk) return fail(path, createFailure(db, result));
    return 0;
}

// "2027-01-04 05:56:58.123 +0000": a time in ns since the epoch, as the local time.
std::string localTime(int64_t ns) {
    auto seconds = static_cast<time_t>(ns / 1'000'000'000);
    struct tm local {};
    char text[64] = "";
    if (!::localtime_r(&seconds, &local)) return std::to_string(seconds);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    char zone[16] = "";
    std::strftime(zone, sizeof zone, "%z", &local);
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03d", static_cast<int>(ns / 1'000'000 % 1000));
    return std::string(text) + millis + " " + zone;
}

// The line that says which commit a snapshot beside another program holds; empty for a file
// that no other program held.
std::string snapshotLine(const Database& db) {
    const kvo::SnapshotOrigin& origin = db.snapshotOrigin();
    if (!origin.besideWriter) return {};
    char commit[24];
    std::snprintf(commit, sizeof commit, "%016llx", static_cast<unsigned long long>(origin.commit));
    return "snapshot: the commit of " + localTime(origin.committedNs) + " (" + commit +
           ") by the program that has the file open\n";
}

// The figures of the header and the space, a line each; taken while db is open, printed once
// it is closed.
std::string figures(const std::string& path, const Database& db) {
    auto offset = [&](kvo::HeaderWord w) { return std::to_string(db.offsetOf(db.header(w))); };
    return "path: " + path + "\nversion: " + std::to_string(db.version()) +
           "\nsize: " + std::to_string(db.sizeBytes()) + "\ntextEncoding: " +
           std::to_string(static_cast<int32_t>(db.header(kvo::kHdrTextEncoding))) +
           "\nindexCursor: " + offset(kvo::kHdrIndexCursor) +
           "\nrecordBase: " + offset(kvo::kHdrRecordBase) +
           "\nrecordCursor: " + offset(kvo::kHdrRecordCursor) +
           "\nnextId: " + std::to_string(db.nextId()) + "\nheapTop: " + offset(kvo::kHdrHeapTop) +
           "\ndataEnd: " + offset(kvo::kHdrDataEnd) +
           "\ndataSpaceAvail: " + std::to_string(db.dataSpaceAvail()) +
           "\nindexSpaceAvail: " + std::to_string(db.indexSpaceAvail()) + "\n";
}

int info(const std::string& path) {
    ObjectDatabase db;
    int status = 0;
    if (!openOrReport(db, path, status, Access::kRead)) return status;
    std::string text = figures(path, db) + snapshotLine(db);
    if (int closed = closeOrReport(db, path, 0)) return closed;
    std::fputs(text.c_str(), stdout);
    return 0;
}

int resize(const std::string& path, std::string_view bytes) {
    int64_t size = 0;
    auto [end, ec] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), size);
    if (ec != std::errc() || end != bytes.data() + bytes.size())
        return fail(path, "cannot be resized: the size is not a number of bytes");
    ObjectDatabase db;
    int status = 0;
    if (!openOrReport(db, path, status, Access::kWrite)) return status;
    int result = db.resize(size);
    if (result != kvo::kResizeOk) {
        status = fail(path, "cannot be resized: " + kvo::resizeFailureReason(db, result));
        return closeOrReport(db, path, status);
    }
    std::string text = figures(path, db);
    if (int closed = closeOrReport(db, path, 0)) return closed;
    std::fputs(text.c_str(), stdout);
    return 0;
}

// Verifies PATH read-only: "ok", or one line per problem found.
int check(const std::string& path) {
    ObjectDatabase db;
    db.setPath(path);
    if (db.getPath() != path) return fail(path, "cannot be opened: the path is too long");
    std::vector<kvo::FileProblem> problems;
    int result = db.checkFile(problems);
    if (result != kvo::kOpenOk && result != kvo::kOpenDamaged)
        return fail(path, openFailure(db, result));
    for (const kvo::FileProblem& p : problems)
        std::printf("%s\n", p.text().c_str());
    if (kvo::isDamaged(problems)) return 1;
    std::printf("ok\n");
    return 0;
}

bool parseId(std::string_view text, kvo::ObjId& id) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    return ec == std::errc() && end == text.data() + text.size();
}

// Opens PATH and finds the objects with the given ids; reports and gives false when any is
// missing. The database stays open only on success.
bool openWithObjects(Database& db, const std::string& path,
                     const std::vector<std::string_view>& ids,
                     std::vector<kvo::ObjectRecord*>& objects, int& status, Access access) {
    std::vector<kvo::ObjId> parsed;
    for (std::string_view text : ids) {
        kvo::ObjId id;
        if (!parseId(text, id)) {
            status = usage();
            return false;
        }
        parsed.push_back(id);
    }
    if (!openOrReport(db, path, status, access)) return false;
    for (kvo::ObjId id : parsed) {
        objects.push_back(db.findById(id));
        if (!objects.back()) {
            status = closeOrReport(db, path, fail(path, "no object with id " + std::to_string(id)));
            return false;
        }
    }
    return true;
}

// Opens the database at path with the objects the ids name, runs `work` on it and closes it;
// work's status, or that of the failure to get there or to close. A command that changes the
// file prints its success line only after this returns 0.
using ObjectsWork = std::function<int(ObjectDatabase&, const std::vector<kvo::ObjectRecord*>&)>;
int withObjects(const std::string& path, const std::vector<std::string_view>& ids,
                const ObjectsWork& work, Access access = Access::kRead) {
    ObjectDatabase db;
    std::vector<kvo::ObjectRecord*> objects;
    int status = 0;
    if (!openWithObjects(db, path, ids, objects, status, access)) return status;
    return closeOrReport(db, path, work(db, objects));
}

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

int exportCommand(const std::string& path, const std::vector<std::string_view>& options) {
    if (options.size() != 1) return usage();
    return withObjects(path, options, [&](ObjectDatabase& db, const auto& objects) {
        std::string folder = folderOf(path);
        std::string name;
        std::string target;
        int result = kvo::exportTarget(db.obj(), objects[0], &folder, "xml", name, target);
        if (result == kvo::kExportOk) result = kvo::exportXmlTo(db.obj(), objects[0], target);
        if (result == kvo::kExportNotRegularFile) return fail(target, notWritable());
        if (result != kvo::kExportOk) return fail(path, "Failed XML export");
        std::printf("%s\n", name.c_str());
        return 0;
    });
}

// Removes a last option that is `flag`; whether there was one.
bool takeFlag(std::vector<std::string_view>& options, std::string_view flag) {
    if (options.empty() || options.back() != flag) return false;
    options.pop_back();
    return true;
}

// The JSON document of an object (Root when no id is given) on standard output, or in FILE,
// which it replaces whole.
int exportJsonCommand(const std::string& path, const std::vector<std::string_view>& options) {
    std::vector<std::string_view> ids;
    std::string file;
    for (size_t i = 0; i < options.size(); ++i) {
        if (options[i] == "-o" && i + 1 < options.size())
            file = std::string(options[++i]);
        else
            ids.push_back(options[i]);
    }
    if (ids.size() > 1 || (options.size() >= 1 && options.back() == "-o")) return usage();
    if (ids.empty()) ids.push_back("1");
    return withObjects(path, ids, [&](ObjectDatabase& db, const auto& objects) {
        bool written = true;
        kvo::ExportFile out;
        if (file.empty()) {
            kvo::writeJson(db.obj(), objects[0], [&](std::string_view piece) {
                written =
                    written && std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size();
            });
            written = std::fflush(stdout) == 0 && written;
        } else {
            written = out.create(file);
            if (written) {
                kvo::writeJson(db.obj(), objects[0],
                               [&](std::string_view piece) { out.write(piece); });
                written = out.close();
            }
        }
        if (!written && out.error() == EALREADY)
            return fail(file, "Failed JSON export: another export of this file is under way");
        if (!written && out.error() == kvo::kNotRegularFile) return fail(file, notWritable());
        return written ? 0 : fail(file.empty() ? path : file, "Failed JSON export");
    });
}

// The objects of a JSON document made under PARENT_ID (MyData when none is given); prints how
// many and the id of the top one. With --whole, the document of a whole database made in a
// new database (created when PATH does not exist, large enough for the file) under the ids it
// gives. A file that is refused changes nothing: a database this command created for it is
// removed again.
int importJsonCommand(const std::string& path, const std::vector<std::string_view>& options) {
    if (options.empty() || options.size() > 2) return usage();
    bool whole = options.size() == 2 && options[1] == "--whole";
    std::string file(options[0]);
    std::vector<std::string_view> ids = {options.size() == 2 && !whole ? options[1] : "15"};
    if (int error = kvo::notRegularFileError(file))
        return fail(file, "cannot be read: " + kvo::systemReason(error));
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail(file, "cannot be read");
    std::error_code ec;
    bool created = whole && !std::filesystem::exists(path, ec);
    if (created) {
        // A text takes two bytes a letter in the database and about one in the file.
        auto fileBytes = static_cast<int64_t>(std::filesystem::file_size(file, ec));
        int64_t size = std::min<int64_t>(
            std::max<int64_t>(kvo::kDefaultFileSize, 3 * fileBytes + (1 << 20)), kvo::kMaxFileSize);
        ObjectDatabase fresh;
        fresh.setPath(path);
        if (int result = fresh.createFile(static_cast<int32_t>(size / 4 * 4));
            result != kvo::kCreateOk)
            return fail(path, createFailure(fresh, result));
    }
    kvo::ImportResult imported;
    int status = withObjects(
        path, ids,
        [&](ObjectDatabase& db, const auto& objects) {
            imported = kvo::importJson(db.obj(), in, objects[0], whole);
            return imported.ok ? 0 : fail(file, "cannot be imported: " + imported.problem);
        },
        Access::kWrite);
    if (status != 0) {
        if (created) std::filesystem::remove(path, ec);
        return status;
    }
    std::printf("%lld objects imported, the top one as %d\n", static_cast<long long>(imported.made),
                imported.top);
    return 0;
}

// The options of import-csv after FILE and CLASS_ID; false for a usage error. The parent's id
// goes to `ids` after the class's.
bool csvOptions(const std::vector<std::string_view>& options, kvo::CsvImportOptions& csv,
                std::vector<std::string_view>& ids) {
    for (size_t i = 2; i < options.size(); ++i) {
        std::string_view o = options[i];
        bool hasValue = i + 1 < options.size();
        if (o == "--create-values") {
            csv.createValues = true;
        } else if (o == "--refuse-unmatched") {
            csv.refuseUnmatched = true;
        } else if (o == "--parent" && hasValue && ids.size() == 1) {
            ids.push_back(options[++i]);
        } else if (o == "--separator" && hasValue) {
            std::string_view v = options[++i];
            if (v != "," && v != ";" && v != "tab") return false;
            csv.separator = v == "tab" ? '\t' : v[0];
        } else if (o == "--label" && hasValue) {
            std::string_view v = options[++i];
            int column = 0;
            auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), column);
            if (ec != std::errc() || end != v.data() + v.size() || column < 1) return false;
            csv.labelColumn = column - 1;
        } else {
            return false;
        }
    }
    return true;
}

// The rows of a CSV file made instances of class CLASS_ID, under its Instances folder or the
// object --parent names; prints the columns left out and "Imported N objects" once the
// change is durable, or every problem found (nothing is made then).
int importCsvCommand(const std::string& path, const std::vector<std::string_view>& options) {
    kvo::CsvImportOptions csv;
    std::vector<std::string_view> ids;
    if (options.size() < 2) return usage();
    ids.push_back(options[1]);
    if (!csvOptions(options, csv, ids)) return usage();
    std::string file(options[0]);
    if (int error = kvo::notRegularFileError(file))
        return fail(file, "cannot be read: " + kvo::systemReason(error));
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail(file, "cannot be read");
    kvo::CsvImportResult imported;
    int status = withObjects(
        path, ids,
        [&](ObjectDatabase& db, const auto& objects) {
            if (objects.size() > 1) csv.parent = objects[1];
            imported = kvo::importCsv(db.obj(), in, objects[0], csv);
            for (const std::string& problem : imported.problems)
                fail(file, problem);
            return imported.ok ? 0 : 1;
        },
        Access::kWrite);
    if (status != 0) return status;
    for (const kvo::CsvColumn& column : imported.columns)
        if (column.role == kvo::CsvColumnRole::kLeftOut)
            std::printf("Left out column '%s': %s\n", kvo::toUtf8(column.heading).c_str(),
                        kvo::toUtf8(column.note).c_str());
    if (imported.prototypeLine)
        std::printf("Left out line %lld: 'Unknown' is the class's prototype, which is there\n",
                    static_cast<long long>(imported.prototypeLine));
    std::printf("Imported %lld %s\n", static_cast<long long>(imported.made),
                imported.made == 1 ? "object" : "objects");
    return 0;
}

// One line per hit: its id, a blank and its display text; with --csv a CSV row of the two,
// after a header row.
int queryCommand(const std::string& path, std::vector<std::string_view> options) {
    bool csv = takeFlag(options, "--csv");
    if (options.size() != 1) return usage();
    return withObjects(path, options, [&](ObjectDatabase& db, const auto& objects) {
        if (kvo::Obj::getId(db.obj().clsOf(objects[0])) != kvo::sys::kQuery)
            return fail(path, "object " + std::string(options[0]) + " is not a query");
        kvo::QueryIter query(db);
        std::u16string text;
        if (csv) std::fputs(kvo::csvRow({u"id", u"text"}).c_str(), stdout);
        for (kvo::ObjectRecord* hit = query.start(objects[0]); hit; hit = query.next()) {
            db.obj().getDisplayText(hit, false, true, text);
            if (csv)
                std::fputs(kvo::csvRow({kvo::formatInt(hit->id), text}).c_str(), stdout);
            else
                std::printf("%d %s\n", hit->id, kvo::toUtf8(text).c_str());
        }
        return 0;
    });
}

// Every object that refers to object ID, a line each: how, the object with class and id, and
// for an inclusion its quantity, for a property value the property.
int usedByCommand(const std::string& path, const std::vector<std::string_view>& options) {
    if (options.size() != 1) return usage();
    return withObjects(path, options, [&](ObjectDatabase& db, const auto& objects) {
        kvo::Obj& obj = db.obj();
        std::vector<kvo::Use> uses = kvo::whereUsed(obj, objects[0]);
        if (uses.empty()) std::printf("%s\n", kvo::toUtf8(kvo::noUseLine(obj, objects[0])).c_str());
        for (const kvo::Use& use : uses)
            std::printf("%s\n", kvo::toUtf8(kvo::useLine(obj, use)).c_str());
        return 0;
    });
}

// The leaf parts of assembly ID with their total quantities: "QUANTITY PART [CLASS] UNIT" a
// line each, or with --csv a CSV row each after a header row; each inclusion that closes a
// ring is named after them.
int bomCommand(const std::string& path, std::vector<std::string_view> options) {
    bool csv = takeFlag(options, "--csv");
    if (options.size() != 1) return usage();
    return withObjects(path, options, [&](ObjectDatabase& db, const auto& objects) {
        kvo::Obj& obj = db.obj();
        kvo::Bom bom = kvo::billOfMaterials(obj, objects[0]);
        std::vector<std::vector<std::u16string>> rows = kvo::bomTable(obj, bom);
        for (size_t r = 0; r < rows.size(); ++r) {
            const std::vector<std::u16string>& row = rows[r];
            if (csv)
                std::fputs(kvo::csvRow(row).c_str(), stdout);
            else if (r > 0)  // QUANTITY PART [CLASS] UNIT
                std::printf("%s %s [%s]%s%s\n", kvo::toUtf8(row[3]).c_str(),
                            kvo::toUtf8(row[0]).c_str(), kvo::toUtf8(row[1]).c_str(),
                            row[2].empty() ? "" : " ", kvo::toUtf8(row[2]).c_str());
        }
        for (const kvo::ObjectRecord* ring : bom.rings)
            std::fprintf(csv ? stderr : stdout, "ring: the inclusion %d is not followed\n",
                         ring->id);
        return 0;
    });
}

// The drawing of assembly ID, or with --model of the classes in folder ID (all user classes
// when ID is no folder), as DOT text, SVG or PNG: on standard output, or in FILE, which it
// replaces whole. The database is closed before Graphviz lays the drawing out.
int graphCommand(const std::string& path, const std::vector<std::string_view>& options) {
    std::vector<std::string_view> ids;
    bool model = false;
    kvo::GraphFormat format = kvo::GraphFormat::kDot;
    std::string file;
    for (size_t i = 0; i < options.size(); ++i) {
        bool valued = i + 1 < options.size();
        if (options[i] == "--model")
            model = true;
        else if (options[i] == "--format" && valued) {
            if (!kvo::graphFormatNamed(options[++i], format)) return usage();
        } else if (options[i] == "-o" && valued)
            file = std::string(options[++i]);
        else if (options[i].starts_with("-"))
            return usage();
        else
            ids.push_back(options[i]);
    }
    if (ids.size() != 1) return usage();
    std::string dot;
    int status = withObjects(path, ids, [&](ObjectDatabase& db, const auto& objects) {
        dot = model ? kvo::classModelGraph(db.obj(), objects[0]).dot
                    : kvo::assemblyGraph(db.obj(), objects[0]).dot;
        return 0;
    });
    if (status != 0) return status;
    kvo::RenderedGraph drawing = kvo::renderGraph(dot, format);
    if (!drawing.ok) return fail(path, "cannot be drawn: " + drawing.problem);
    if (file.empty()) {
        const std::string& bytes = drawing.bytes;
        bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
        if (std::fflush(stdout) != 0 || !written)
            return fail(path, "the drawing cannot be written");
        return 0;
    }
    int written = kvo::writeWholeFile(file, drawing.bytes);
    if (written == kvo::kExportNotRegularFile) return fail(file, notWritable());
    if (written != kvo::kExportOk) return fail(file, "cannot be written");
    return 0;
}

// The property table of an object as the window shows it when the object is selected: rows
// of cells separated by " | ", or with --csv as CSV, its heading row first.
int tableCommand(const std::string& path, std::vector<std::string_view> options) {
    bool csv = takeFlag(options, "--csv");
    if (options.size() != 1) return usage();
    if (int status = withObjects(path, options, [](ObjectDatabase&, const auto&) { return 0; }))
        return status;
    std::istringstream steps("select " + std::string(options[0]) + "\nprint " +
                             (csv ? "csv" : "table") + "\n");
    return kvo::runScript(path, steps, std::cout, std::cerr, false, true);
}

int rollupCommand(const std::string& path, const std::vector<std::string_view>& options) {
    if (options.size() != 2) return usage();
    return withObjects(path, options, [](ObjectDatabase& db, const auto& objects) {
        std::string report = kvo::toUtf8(db.obj().rollupReport(objects[0], objects[1]));
        std::replace(report.begin(), report.end(), '\r', '\n');
        std::printf("%s\n", report.c_str());
        return 0;
    });
}

// Prints the subtree of object id, one object per line, indented two spaces per level: the
// parent/child hierarchy, or with byClass the class/instance hierarchy.
int dump(const std::string& path, const std::vector<std::string_view>& options) {
    bool byClass = false;
    std::vector<std::string_view> ids;
    for (std::string_view option : options) {
        if (option == "--cls")
            byClass = true;
        else
            ids.push_back(option);
    }
    if (ids.size() > 1) return usage();
    if (ids.empty()) ids.push_back("1");
    ObjectDatabase db;
    std::vector<kvo::ObjectRecord*> objects;
    int status = 0;
    if (!openWithObjects(db, path, ids, objects, status, Access::kRead)) return status;
    kvo::Obj& obj = db.obj();
    kvo::ObjectRecord* top = objects[0];
    auto first = [&](kvo::ObjectRecord* o) {
        return byClass ? obj.firstInstOf(o) : obj.firstChildOf(o);
    };
    auto next = [&](kvo::ObjectRecord* o) {
        return byClass ? obj.clsSibNextOf(o) : obj.sibNextOf(o);
    };
    std::vector<kvo::ObjectRecord*> pending{top};  // the next object to print at each level
    std::u16string text;
    while (!pending.empty()) {
        kvo::ObjectRecord* o = pending.back();
        if (!o) {
            pending.pop_back();
            continue;
        }
        pending.back() = o == top ? nullptr : next(o);
        obj.getDisplayText(o, false, true, text);
        std::printf("%s%s\n", std::string(2 * (pending.size() - 1), ' ').c_str(),
                    kvo::toUtf8(text).c_str());
        pending.push_back(first(o));
    }
    return closeOrReport(db, path, 0);
}

// Copies what can be trusted of PATH into the new database NEW, then names what it left out.
int salvage(const std::string& path, const std::string& target) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec)
        return fail(path, "cannot be opened: no such file");
    if (target.size() > Database::kMaxPathLength)
        return fail(target, "cannot be created: the path is too long");
    kvo::SalvageReport report = kvo::salvageDatabase(path, target);
    if (!report.unreadable.empty()) return fail(path, "cannot be opened: " + report.unreadable);
    if (!report.failure.empty()) return fail(target, "cannot be created: " + report.failure);
    std::printf("%d objects salvaged into %s\n", report.taken, target.c_str());
    for (const std::string& line : report.leftOut)
        std::printf("left out %s\n", line.c_str());
    return 0;
}

int runCommand(std::string_view command, const std::string& path,
               std::vector<std::string_view> options) {
    if (command == "create") return create(path, options);
    if (command == "info" && options.empty()) return info(path);
    if (command == "check" && options.empty()) return check(path);
    if (command == "dump") return dump(path, options);
    if (command == "export") return exportCommand(path, options);
    if (command == "export-json") return exportJsonCommand(path, options);
    if (command == "import-json") return importJsonCommand(path, options);
    if (command == "import-csv") return importCsvCommand(path, options);
    if (command == "query") return queryCommand(path, options);
    if (command == "table") return tableCommand(path, options);
    if (command == "used-by") return usedByCommand(path, options);
    if (command == "bom") return bomCommand(path, options);
    if (command == "graph") return graphCommand(path, options);
    if (command == "rollup") return rollupCommand(path, options);
    if (command == "resize" && options.size() == 1) return resize(path, options[0]);
    if (command == "salvage" && options.size() == 1) return salvage(path, std::string(options[0]));
    if (command == "run") {
        bool checkView = takeFlag(options, "--check-view");
        if (options.size() > 1) return usage();
        if (options.empty()) return kvo::runScript(path, std::cin, std::cout, std::cerr, checkView);
        std::string file(options[0]);
        if (int error = kvo::notRegularFileError(file))
            return fail(file, "cannot be opened: " + kvo::systemReason(error));
        std::ifstream script(file);
        if (!script) return fail(file, "cannot be opened");
        return kvo::runScript(path, script, std::cout, std::cerr, checkView);
    }
    return usage();
}

}  // namespace

// What a library throws (memory that runs out, a stream or the file system failing) ends the
// command with its reason and status 1, never an abort; the database it had open is closed
// normally on the way out, leaving no journal beside it.
int main(int argc, char** argv) {
    std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "help" || command == "--help" || command == "-h")
        return help(std::vector<std::string_view>(argv + 2, argv + argc));
    if (command == "--version" && argc == 2) {
        std::printf("kvo-tool %s\n", KVO_VERSION);
        return outputWritten();
    }
    if (argc < 3) return usage();
    std::string path = argv[2];
    try {
        return runCommand(argv[1], path, std::vector<std::string_view>(argv + 3, argv + argc));
    } catch (const std::exception& e) {
        return fail(path, kvo::exceptionReason(e));
    }
}
