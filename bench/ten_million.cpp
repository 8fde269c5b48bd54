/*
 * Times the same database jobs at two item counts and prints how each grows from the smaller to
 * the larger. For each scale, measure has buildFile create the database inside this process,
 * reopens it once, then passes its path and object ids to kvo-tool processes through toolRun.
 * Results carry no label and are matched to names by position, so the pushes in measure must keep
 * the order of kRowNames. Failure travels as negative seconds or as rows missing from the end, and
 * both print as "failed".
 */
#include "bench/ten_million.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "bench/concat.h"
#include "bench/datasets.h"
#include "bench/workloads.h"
#include "objmodel/object_database.h"

namespace kvo::bench {

namespace {

using Clock = std::chrono::steady_clock;

struct Scale {
    const char* name;
    int32_t fileBytes;
    int32_t items;
};

// The smaller scale must come first: growth divides entry 1 by entry 0, and the memory target uses
// entry 1. 2147483644 is the largest multiple of 4 an int32_t can hold.
constexpr Scale kScales[] = {
    {"1,000,000", 142720000, 1000000},
    {"10,000,000", 2147483644, 10000000},
};
// Ten times the items may take at most 12 times as long, so 1 s may become 12 s.
constexpr double kMaxGrowth = 12;
constexpr int64_t kMemoryAllowance = int64_t{1} << 30;  // beyond the file's size

struct Measure {
    double seconds = -1;     // below 0: failed
    int64_t peakBytes = -1;  // below 0: not measured (an in-process row)
};

// A database of the scale's items (Entities of Item with Integer values in random order, in
// one folder) and a stored query over them, closed cleanly.
struct Built {
    std::string path;
    ObjId folder = 0;
    ObjId item = 0;
    ObjId query = 0;
    Measure build;
};

// Returns with build.seconds still at -1 when any step fails, which is how measure knows to stop.
// Only adding the items and settling the lists is timed.
Built buildFile(const Scale& scale, const std::string& folder) {
    Built out;
    out.path = concat(folder, "/ten-million-", scale.items, ".kvo");
    std::filesystem::remove(out.path);
    ObjectDatabase db;
    db.setPath(out.path);
    if (db.createFile(scale.fileBytes) != kCreateOk || db.openFile() != kOpenOk) return out;
    Obj& obj = db.obj();
    ItemHome home = makeItemHome(obj);
    // Seeding from the item count gives every run the same values.
    std::mt19937_64 random(static_cast<uint64_t>(scale.items) * 7919u);
    // Values repeat about eight times each: 1,000,000 items draw from 0 to 125000.
    uint64_t range = static_cast<uint64_t>(scale.items) / 8 + 1;
    std::vector<int32_t> values;
    values.reserve(static_cast<size_t>(scale.items));
    for (int32_t i = 0; i < scale.items; ++i)
        values.push_back(static_cast<int32_t>(random() % range));
    std::vector<ObjId> ids;
    auto start = Clock::now();
    bool fitted = addItems(obj, home, values, &ids);
    db.settleLists();
    double took = std::chrono::duration<double>(Clock::now() - start).count();
    if (!fitted) return out;
    out.build.seconds = took;
    out.folder = home.folder->id;
    out.item = ids.front();
    // Taking the query's value from the list itself guarantees that at least one item holds it.
    out.query = addQuery(obj, home.cls, values[values.size() / 2])->id;
    // A failed close voids the time already taken, since the later rows all need the closed file.
    if (!db.closeFile()) out.build.seconds = -1;
    return out;
}

// A kvo-tool command as a whole process: its time and peak memory.
Measure toolRun(const std::vector<std::string>& args, const std::string& folder) {
    std::vector<std::string> command = {KVO_TOOL_PATH};
    command.insert(command.end(), args.begin(), args.end());
    Measure m;
    auto start = Clock::now();
    int64_t peak = 0;
    // On failure the fresh Measure goes back untouched, so the row counts as failed. The time
    // includes starting the process.
    if (!peakOfProgram(command, folder + "/ten-million-peak.txt", peak)) return m;
    m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    m.peakBytes = peak;
    return m;
}

std::string script(const std::string& folder, const std::string& name, const std::string& text) {
    std::string path = folder + "/" + name;
    // The temporary stream closes at the end of this statement, so the text is written out before
    // a tool process reads the path.
    std::ofstream(path) << text;
    return path;
}

// The rows of one scale, in the order of kRowNames.
std::vector<Measure> measure(const Scale& scale, const std::string& folder) {
    Built b = buildFile(scale, folder);
    std::vector<Measure> rows = {b.build};
    if (b.build.seconds < 0) return rows;
    // The first open after the build orders the new list (made in a list marked Unsorted) and
    // writes that; the opens measured are those of a database opened before, as a user's is.
    {
        ObjectDatabase db;
        db.setPath(b.path);
        if (db.openFile() != kOpenOk || !db.closeFile()) return rows;
    }
    std::string copy = b.path + "-copy.kvo";
    std::string json = folder + "/ten-million.json";
    rows.push_back(toolRun({"info", b.path}, folder));
    rows.push_back(toolRun({"check", b.path}, folder));
    rows.push_back(toolRun({"query", b.path, std::to_string(b.query)}, folder));
    // Find... of a text no item has: the whole folder is searched.
    rows.push_back(toolRun(
        {"run", b.path,
         script(folder, "find.script",
                concat("select ", b.folder, "\ndialog text=zzzz\nanswer no\ndo Find...\n"))},
        folder));
    rows.push_back(toolRun({"export-json", b.path, "-o", json}, folder));
    // Removed at once, so the export takes no disk space during the next row.
    std::filesystem::remove(json);
    // PasteX stays last because it adds objects to the file; the rows before it measure the items
    // as built.
    rows.push_back(toolRun({"run", b.path,
                            script(folder, "pastex.script",
                                   concat("select ", b.item, "\ndo Copy\nselect ", b.folder,
                                          "\ndialog copies=100000 depth=1\nanswer no\n"
                                          "do PasteX...\n"))},
                           folder));
    std::filesystem::remove(b.path);
    std::filesystem::remove(folder + "/find.script");
    std::filesystem::remove(folder + "/pastex.script");
    return rows;
}

constexpr const char* kRowNames[] = {
    "build N sorted",        "open, trusted (info)", "open, verified (check)", "query, process",
    "Find..., whole folder", "export-json",          "PasteX 100,000",
};

std::string seconds(double s) {
    char text[32];
    if (s < 0) return "failed";
    // 0.25 prints as "250.0 ms" and 2.5 as "2.50 s".
    std::snprintf(text, sizeof text, s < 1 ? "%.1f ms" : "%.2f s", s < 1 ? s * 1e3 : s);
    return text;
}

}  // namespace

int runTenMillion(const std::string& folder) {
    std::filesystem::create_directories(folder);
    std::vector<std::vector<Measure>> results;
    for (const Scale& scale : kScales) {
        std::fprintf(stderr, "the rows of %s items...\n", scale.name);
        results.push_back(measure(scale, folder));
    }
    std::printf("\n%-24s %11s %11s %8s %8s %4s  %-26s %s\n", "Workload", kScales[0].name,
                kScales[1].name, "growth", "target", "met", "peak at 10,000,000",
                "target: file + 1 GB");
    bool allRan = true;
    for (size_t row = 0; row < std::size(kRowNames); ++row) {
        // A scale that stopped early has fewer rows; the default Measure stands in and reads as
        // failed.
        Measure small = row < results[0].size() ? results[0][row] : Measure{};
        Measure large = row < results[1].size() ? results[1][row] : Measure{};
        bool ran = small.seconds >= 0 && large.seconds >= 0;
        allRan = allRan && ran;
        double growth = ran ? large.seconds / small.seconds : 0;
        char growthText[16] = "-";
        if (ran) std::snprintf(growthText, sizeof growthText, "%.1fx", growth);
        std::string peak = "- (in process)";
        std::string peakMet;
        // The build row has no peak of its own, so it keeps the dash and an empty verdict.
        if (large.peakBytes >= 0) {
            peak = concat(large.peakBytes >> 20, " MB");
            // The sum, 3221225468 bytes, exceeds an int32_t, hence the widening first.
            peakMet =
                large.peakBytes <= int64_t{kScales[1].fileBytes} + kMemoryAllowance ? "yes" : "no";
        }
        std::printf("%-24s %11s %11s %8s %7.0fx %4s  %-26s %s\n", kRowNames[row],
                    seconds(small.seconds).c_str(), seconds(large.seconds).c_str(), growthText,
                    kMaxGrowth,
                    !ran                   ? "-"
                    : growth <= kMaxGrowth ? "yes"
                                           : "no",
                    peak.c_str(), peakMet.c_str());
    }
    std::printf(
        "10,000,000 items in a %d-byte file, 1,000,000 in %d bytes; one run each, the\n"
        "kvo-tool rows as whole processes, their peak memory counted by GNU time.\n",
        kScales[1].fileBytes, kScales[0].fileBytes);
    // A missed growth or memory target shows only in the table; the result depends on failed rows
    // alone.
    return allRan ? 0 : 1;
}

}  // namespace kvo::bench
