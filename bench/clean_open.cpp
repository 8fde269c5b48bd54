/*
 * Measures what the second open of a cleanly closed file costs in time and memory. Both public
 * functions have makeTrustedFile prepare a copy of the compact file, open that copy again, and
 * remove it when they are done. One times openFile alone and then counts the items to check the
 * result; the other takes the process's resident bytes before and after a single open and
 * subtracts those of the file's own mapping, all read from /proc.
 */
#include "bench/clean_open.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench/concat.h"
#include "objmodel/object_database.h"

namespace kvo::bench {

namespace {

using Clock = std::chrono::steady_clock;

std::string trustedPath(const Dataset& data) {
    return data.folder + "/" + data.size.name + "-trusted.kvo";
}

// A copy of the compact file, opened (verified) and closed cleanly once: the next open of it
// trusts it. False when it does not open.
bool makeTrustedFile(const Dataset& data) {
    // This overload throws when the copy fails, so false speaks only of the open or the close. A
    // copy left by an earlier run is replaced.
    std::filesystem::copy_file(data.optimizedPath(), trustedPath(data),
                               std::filesystem::copy_options::overwrite_existing);
    ObjectDatabase db;
    db.setPath(trustedPath(data));
    return db.openFile() == kOpenOk && db.closeFile();
}

// statm counts in pages, total first and resident second: 2,500 resident pages of 4,096 bytes give
// 10,240,000. The result is 0 when it cannot be read.
int64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0;
    int64_t resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// The resident bytes of the mapping that starts at `start`, from /proc/self/smaps.
int64_t mappingResidentBytes(const void* start) {
    std::ifstream smaps("/proc/self/smaps");
    auto address = reinterpret_cast<uintptr_t>(start);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        uintptr_t from = 0;
        uintptr_t to = 0;
        char dash = 0;
        std::istringstream fields(line);
        if (line.find("Rss:") == 0) {
            if (!inside) continue;
            int64_t kilobytes = 0;
            std::string label;
            fields >> label >> kilobytes;
            return kilobytes * 1024;
        }
        // A mapping's lines start with its hex range, as in "7f10-7f20", and its Rss line follows.
        // The dash tells a range from labels such as "Anonymous:", whose first letter also reads
        // as a hex digit.
        if (fields >> std::hex >> from >> dash >> to && dash == '-') inside = from == address;
    }
    return 0;
}

}  // namespace

void kvoOpenTrusted(benchmark::State& state, const Dataset& data, std::string& answer) {
    if (!makeTrustedFile(data)) {
        state.SkipWithError("cannot make the trusted file");
        return;
    }
    for (auto _ : state) {
        ObjectDatabase db;
        db.setPath(trustedPath(data));
        auto start = Clock::now();
        int result = db.openFile();
        // Only openFile lies between the two clock readings; setting the path, counting the items
        // and destroying db stay untimed.
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        bool trusted = result == kOpenOk && db.openWasTrusted();
        int64_t items = 0;
        ObjectRecord* cls = db.findById(data.itemCls);
        for (ObjectRecord* i = db.obj().firstInstOf(cls); i; i = db.obj().clsSibNextOf(i))
            items += Obj::isEntity(i) && Obj::getDataType(i) == kInteger;
        answer = !trusted ? concat("open gave ", result, ", trusted ", db.openWasTrusted())
                 : items != static_cast<int64_t>(data.values.size())
                     ? concat(items, " items")
                     : concat(db.sizeBytes(), " bytes");
    }
    std::filesystem::remove(trustedPath(data));
}

std::string trustedOpenMemoryLine(const Dataset& data) {
    if (!makeTrustedFile(data)) return "trusted open: cannot make the trusted file\n";
    ObjectDatabase db;
    db.setPath(trustedPath(data));
    int64_t before = residentBytes();
    int result = db.openFile();
    int64_t after = residentBytes();
    std::string line;
    if (result != kOpenOk || !db.openWasTrusted()) {
        line = concat("open compact, ", data.size.name, " size: not trusted (open gave ", result,
                      ")\n");
    } else {
        int64_t read = mappingResidentBytes(db.mappedData());
        // The growth includes the file pages the open touched, so they come off: 60 MB more
        // resident with 55 MB of the mapping leaves 5 MB, within the target. The mapping has to be
        // measured before closeFile.
        int64_t beyond = after - before - read;
        char text[256];
        std::snprintf(text, sizeof text,
                      "open compact, %s size: %.1f MB of the file's %.0f MB read, %.1f MB more "
                      "resident (target 10 MB more: %s)\n",
                      data.size.name, static_cast<double>(read) / (1 << 20),
                      static_cast<double>(db.mappedSize()) / (1 << 20),
                      static_cast<double>(beyond) / (1 << 20),
                      beyond <= (int64_t{10} << 20) ? "yes" : "no");
        line = text;
    }
    db.closeFile();
    std::filesystem::remove(trustedPath(data));
    return line;
}

}  // namespace kvo::bench
