// kvo_bench: Kvo against SQLite and the machine's limits, at two database sizes, in one table.
//
//   kvo_bench [--data=DIR] [--sizes=default,large] [Google Benchmark flags]
//   kvo_bench [--data=DIR] --ten-million
//
// DIR (default: bench-data) receives both sides' files. For each size the datasets are made
// first (not timed), then every workload runs under Google Benchmark, and the table shows
// Kvo's time, the reference's time and their ratio. A row whose two answers differ shows
// MISMATCH instead of a ratio and makes the program exit with 1. --ten-million runs only the
// rows of 10,000,000 items (bench/ten_million.h).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bench/clean_open.h"
#include "bench/concat.h"
#include "bench/datasets.h"
#include "bench/ten_million.h"
#include "bench/workloads.h"

namespace kvo::bench {

namespace {

// The names are what --sizes selects by. "large" is also compared literally in registerWorkloads,
// and "default" and "large" in the rows of the table, so a renamed size must change there too.
constexpr SizeSpec kSizes[] = {
    {"default", kDefaultFileSize, 6500},
    {"large", 142720000, 1000000},
};

// How a workload is run: auto-sized repetitions for the quick ones, a fixed number of
// self-timed iterations for those that need fresh files.
struct Policy {
    // When false, the two iteration counts are ignored and Google Benchmark picks the number
    // itself.
    bool manualTime;
    int defaultIterations;
    int largeIterations;
};

Policy policyOf(const std::string& workload) {
    if (workload.starts_with("build/")) return {true, 10, 1};
    if (workload.starts_with("open-held/")) return {true, 10, 3};
    if (workload.starts_with("open-trusted/")) return {true, 10, 10};
    if (workload.starts_with("open-") || workload.starts_with("optimize")) return {true, 10, 1};
    if (workload.starts_with("pastex/")) return {true, 10, 1};
    if (workload.starts_with("resize/") || workload == "file/copy") return {true, 10, 2};
    if (workload.starts_with("export/")) return {true, 10, 2};
    if (workload.starts_with("export-json/")) return {true, 10, 2};
    if (workload.starts_with("import-json/")) return {true, 10, 1};
    if (workload.starts_with("import-class/")) return {true, 10, 1};
    if (workload.starts_with("import-csv/")) return {true, 5, 1};
    return {false, 0, 0};
}

// Repetitions of each workload (fewer for the long ones of the large size); the table shows
// the median, which a busy machine disturbs less than the mean.
constexpr int kRepetitions = 5;
// Both counts are odd, so the median is a measured value: the second of three or the third of
// five.
constexpr int kLargeRepetitions = 3;

// One workload at one size, filled from two sides: the workload writes answer, and Collector adds
// the times and the error.
struct Measured {
    std::vector<double> seconds;  // per operation, one per repetition
    std::string answer;
    std::string error;

    // Sorts a copy and leaves the repetitions in the order they ran. With an even count it gives
    // the upper of the two middle values, and with none 0.
    double median() const {
        if (seconds.empty()) return 0;
        std::vector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

// Keeps each repetition's time per operation instead of printing it.
class Collector : public benchmark::BenchmarkReporter {
  public:
    explicit Collector(std::map<std::string, Measured>& results) : results_(results) {}
    // Returning false here would make Google Benchmark run nothing.
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions the library also reports their mean, median and deviation as runs;
            // counting those as measurements would distort the median.
            if (run.run_type == Run::RT_Aggregate) continue;
            // The name as registered, without the suffixes the library adds for iterations,
            // repeats and manual time, so it matches the key registerWorkloads used.
            const std::string& name = run.run_name.function_name;
            Measured& m = results_[name];
            // A workload that does many operations per iteration says how many in the counter
            // "ops". For example, 0.2 s over 100 iterations with ops = 1000 gives 2 us per
            // operation. Without the counter an iteration counts as one operation.
            auto ops = run.counters.find("ops");
            // A run that failed can have zero iterations; it then counts as 0 s, and its error
            // marks the row.
            double perIteration = run.iterations ? run.real_accumulated_time / run.iterations : 0;
            m.seconds.push_back(perIteration /
                                (ops == run.counters.end() ? 1.0 : ops->second.value));
            if (run.error_occurred) m.error = run.error_message;
            // Progress goes to stderr, so stdout carries just the report.
            std::fprintf(stderr, "  %-32s %14.3f us\n", name.c_str(), m.seconds.back() * 1e6);
        }
    }

  private:
    // Owned by run(), and must outlive the collector.
    std::map<std::string, Measured>& results_;
};

struct Row {
    const char* label;
    // This and reference are workload names without the size prefix. A name that no workload has
    // is not reported: its row is left out as if it had been filtered.
    const char* kvo;
    const char* reference;
    const char* referenceLabel;
    double maxRatio;             // the target for Kvo's time over the reference's; 0: none
    double maxAdded = 0;         // or for the time Kvo adds to the reference's, in seconds
    const char* only = nullptr;  // the one size the row is shown for; none: every size
};

constexpr Row kRows[] = {
    {"lookup by id", "lookup/kvo", "lookup/lower_bound", "std::lower_bound", 1.5},
    {"lookup by id", "lookup/kvo", "lookup/sqlite", "SQLite rowid", 0.1},
    {"build N sorted", "build/kvo", "build/sqlite", "SQLite insert+index", 1.0 / 2},
    {"open compact", "open-trusted/kvo", "file/memcpy", "memcpy of file", 0.2},
    {"open verified", "open-compact/kvo", "file/memcpy", "memcpy of file", 0},
    {"open, held", "open-held/kvo", "file/memcpy", "memcpy of file", 3, 0, "large"},
    {"open 1/3 deleted", "open-third-deleted/kvo", "file/memcpy", "memcpy of file", 0},
    {"optimize", "optimize/kvo", "file/memcpy", "memcpy of file", 10},
    {"query", "query/kvo", "query/sqlite-indexed", "SQLite, index", 1.0 / 3},
    {"query", "query/kvo", "query/sqlite-scan", "SQLite, no index", 1.0 / 3},
    {"query, process", "query-process/kvo-tool", "query-process/sqlite3", "sqlite3, no index",
     1.0 / 3},
    {"roll-up", "rollup/kvo", "rollup/sqlite", "SQLite recursive CTE", 1.0 / 3},
    {"XML export", "export/kvo", "export/fwrite", "fwrite same bytes", 2},
    {"JSON export", "export-json/kvo", "export/kvo-objects", "XML export", 2},
    {"JSON import", "import-json/kvo", "build/sqlite", "SQLite insert+index", 1},
    {"import into class", "import-class/integers", "import-class/texts", "same, Text values", 2},
    {"CSV import", "import-csv/kvo-tool", "import-csv/sqlite3", "sqlite3 .import+index", 2, 0,
     "large"},
    {"edit + commit", "edit/kvo", "edit/kvo-unjournaled", "no journal", 0, 1e-3, "default"},
    {"PasteX + commit", "pastex/kvo", "pastex/kvo-unjournaled", "no journal", 1.5, 0, "large"},
    {"Optimize+commit", "optimize-commit/kvo", "optimize-commit/kvo-unjournaled", "no journal", 1.5,
     0, "large"},
    {"open 1/3 deleted", "open-third-deleted/kvo", "open-third-deleted/kvo-unjournaled",
     "no journal", 1.5, 0, "large"},
    {"resize to 2x", "resize/kvo", "file/copy", "copy of the file", 3, 0, "large"},
};

// Picks the unit by size, so 0.00025 s prints as 250.00 us.
std::string duration(double seconds) {
    char text[32];
    if (seconds < 1e-6)
        std::snprintf(text, sizeof text, "%.1f ns", seconds * 1e9);
    else if (seconds < 1e-3)
        std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
    else if (seconds < 1)
        std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
    else
        std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

std::string targetText(double maxRatio, double maxAdded) {
    if (maxAdded > 0) return "+<= " + duration(maxAdded);
    if (maxRatio == 0) return "-";
    char text[32];
    if (maxRatio < 1)
        std::snprintf(text, sizeof text, "%.0fx faster", 1 / maxRatio);
    else
        std::snprintf(text, sizeof text, "<= %.1fx", maxRatio);
    return text;
}

// Prints the table; false when some row's answers differ.
bool printTable(const std::vector<Dataset>& datasets, std::map<std::string, Measured>& results) {
    std::printf("\n%-17s %-8s %11s   %-21s %11s %9s  %-11s %s\n", "Workload", "Size", "Kvo",
                "Reference", "Ref time", "Kvo/ref", "Target", "Met");
    std::vector<std::string> mismatches;
    for (const Dataset& data : datasets) {
        for (const Row& row : kRows) {
            // A row without a size of its own is shown for every dataset made.
            if (row.only && std::string_view(row.only) != data.size.name) continue;
            std::string prefix = concat(data.size.name, "/");
            // operator[] adds an empty entry for a workload that was not run, which the test below
            // skips. References into a std::map stay valid when the next lookup inserts.
            const Measured& kvo = results[prefix + row.kvo];
            const Measured& ref = results[prefix + row.reference];
            if (kvo.seconds.empty() || ref.seconds.empty()) continue;  // filtered out
            // An error on either side counts as a disagreement even when the answers match, since
            // its times mean nothing.
            bool agree = kvo.error.empty() && ref.error.empty() && kvo.answer == ref.answer;
            double ratio = kvo.median() / ref.median();
            char ratioText[16] = "-";
            if (agree) std::snprintf(ratioText, sizeof ratioText, "%.3f", ratio);
            // A target in added time replaces the ratio: with a limit of 1 ms, 0.9 ms against 0.2
            // ms passes although the ratio is 4.5.
            bool withinTarget = row.maxAdded > 0 ? kvo.median() - ref.median() <= row.maxAdded
                                                 : ratio <= row.maxRatio;
            // A disagreement outranks the target, so a fast but wrong result does not show "yes".
            std::string met = !agree                                   ? "MISMATCH"
                              : row.maxRatio == 0 && row.maxAdded == 0 ? "-"
                              : withinTarget                           ? "yes"
                                                                       : "no";
            std::printf("%-17s %-8s %11s   %-21s %11s %9s  %-11s %s\n", row.label, data.size.name,
                        duration(kvo.median()).c_str(), row.referenceLabel,
                        duration(ref.median()).c_str(), ratioText,
                        targetText(row.maxRatio, row.maxAdded).c_str(), met.c_str());
            // Kept until the table is complete, so that long answers do not break up its rows.
            if (!agree)
                mismatches.push_back(concat(prefix, row.kvo, ": ", kvo.error, kvo.answer, "\n  ",
                                            prefix, row.reference, ": ", ref.error, ref.answer));
        }
    }
    for (const Dataset& data : datasets)
        std::printf("%s: %d-byte file, N = %d items\n", data.size.name, data.size.fileBytes,
                    data.size.items);
    std::printf(
        "Median of %d repetitions (%d for the large size). SQLite %s. Kvo/ref below 1: "
        "Kvo is faster.\n",
        kRepetitions, kLargeRepetitions, sqlite3_libversion());
    for (const std::string& m : mismatches)
        std::printf("MISMATCH %s\n", m.c_str());
    // A missed target does not count here; it shows in the table but leaves the exit code at 0.
    return mismatches.empty();
}

void registerWorkloads(const Dataset& data, std::map<std::string, Measured>& results) {
    bool large = std::string_view(data.size.name) == "large";
    std::map<std::string, Workload> all = workloads();
    all.insert(snapshotWorkloads().begin(), snapshotWorkloads().end());
    all.insert(csvImportWorkloads().begin(), csvImportWorkloads().end());
    for (const auto& [workload, run] : all) {
        std::string name = concat(data.size.name, "/", workload);
        Measured* slot = &results[name];
        auto* b = benchmark::RegisterBenchmark(
            name.c_str(),
            [&data, run = run, slot](benchmark::State& state) { run(state, data, slot->answer); });
        Policy policy = policyOf(workload);
        if (policy.manualTime)
            b->UseManualTime()->Iterations(large ? policy.largeIterations
                                                 : policy.defaultIterations);
        else
            b->MinTime(large ? 0.3 : 0.2);
        b->Repetitions(large ? kLargeRepetitions : kRepetitions);
    }
}

// The value of --NAME=VALUE among the arguments Google Benchmark left, or fallback.
std::string option(int argc, char** argv, std::string_view name, std::string fallback) {
    // The "=" belongs to the prefix, so --data does not match a longer name such as --database=x.
    // The first match wins, and --data= gives an empty string, not the fallback.
    std::string prefix = concat("--", name, "=");
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).starts_with(prefix)) return argv[i] + prefix.size();
    return fallback;
}

}  // namespace

int run(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string folder = option(argc, argv, "data", "bench-data");
    // The records of clean closes go to a cache of the benchmark's own, which kvo-tool, run
    // from here, shares; the user's cache stays as it was.
    std::filesystem::create_directories(folder);
    std::string cache = std::filesystem::absolute(folder + "/cache").string();
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) != "--ten-million") continue;
        int status = runTenMillion(folder);
        std::filesystem::remove_all(cache);
        return status;
    }
    std::string sizes = concat(",", option(argc, argv, "sizes", "default,large"), ",");
    std::vector<Dataset> datasets;
    datasets.reserve(std::size(kSizes));
    for (const SizeSpec& size : kSizes) {
        if (sizes.find(concat(",", size.name, ",")) == std::string::npos) continue;
        auto start = std::chrono::steady_clock::now();
        std::fprintf(stderr, "making the %s dataset (%d items)...\n", size.name, size.items);
        datasets.push_back(makeDataset(size, folder));
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::fprintf(stderr, "  made in %.1f s\n", took.count());
    }
    std::map<std::string, Measured> results;
    for (const Dataset& data : datasets)
        registerWorkloads(data, results);
    Collector collector(results);
    benchmark::RunSpecifiedBenchmarks(&collector);
    bool agree = printTable(datasets, results);
    for (const Dataset& data : datasets) {
        std::fputs((jsonMemoryLines(data) + csvMemoryLine(data)).c_str(), stdout);
        std::fputs(trustedOpenMemoryLine(data).c_str(), stdout);
    }
    benchmark::Shutdown();
    for (const Dataset& data : datasets)
        removeDataset(data);
    std::filesystem::remove_all(cache);
    return agree ? 0 : 1;
}

}  // namespace kvo::bench

int main(int argc, char** argv) {
    return kvo::bench::run(argc, argv);
}
