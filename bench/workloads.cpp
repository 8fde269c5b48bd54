/*
 * Times the same jobs in a Kvo object database, in SQLite and as plain memory, file or process
 * work, so that the costs can be compared. A workload takes the benchmark state and a prepared
 * dataset, and leaves a short text answer by which rival implementations can be checked against
 * each other. Read workloads open a prepared file once and loop over it; those that build, open or
 * change a file work on a fresh or copied one. Where setup has to stay out of the measurement, the
 * code takes the time itself and reports it with SetIterationTime, which Google Benchmark uses for
 * benchmarks registered with manual time. A table at the end maps names to the functions.
 */
#include "bench/workloads.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <vector>

#include "bench/clean_open.h"
#include "bench/concat.h"
#include "bench/sqlite_db.h"
#include "interchange/export_file.h"
#include "interchange/json_export.h"
#include "interchange/json_import.h"
#include "interchange/xml_export.h"
#include "objmodel/object_database.h"
#include "objmodel/query_iter.h"

namespace kvo::bench {

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock never runs backwards, so a change of the system time cannot spoil a
// measurement. The result is in seconds, the unit SetIterationTime expects.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Overwriting is needed because the target of the last iteration is usually still there. A failed
// copy throws filesystem_error, so callers have no result to test.
void copyFile(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// A file that cannot be opened gives an empty vector, not an error, so a caller that cares has to
// test for emptiness.
std::vector<char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes its own copy to sort, so that engines returning the same rows in different orders give
// equal text: ids 7 and 3 become "2 rows: 3 7".
std::string idList(std::vector<int64_t> ids) {
    std::sort(ids.begin(), ids.end());
    std::string text = concat(ids.size(), " rows:");
    for (int64_t id : ids)
        text += concat(" ", id);
    return text;
}

// An open Kvo database for the workloads that only read; the state's error when it fails.
struct OpenKvo {
    // A failed open is only recorded in the state and the constructor still returns normally; a
    // loop over the state begun afterwards runs no iterations.
    OpenKvo(benchmark::State& state, const std::string& path) {
        db.setPath(path);
        if (db.openFile() != kOpenOk) state.SkipWithError(concat("cannot open ", path).c_str());
    }
    // Held by value, so references and records taken from it are good only while this object
    // lives.
    ObjectDatabase db;
};

// What Item's instance list holds: its Integer entities, their sum, and whether they stand in
// ascending order.
std::string itemSummary(const Obj& obj, const ObjectRecord* cls) {
    int64_t count = 0;
    int64_t sum = 0;
    bool ascending = true;
    // The lowest possible start lets the first value pass the order test whatever it is.
    int64_t previous = INT64_MIN;
    for (const ObjectRecord* i = obj.firstInstOf(cls); i; i = obj.clsSibNextOf(i)) {
        // The instance list can hold records that are not Integer entities; they count neither in
        // the total nor in the order.
        if (!Obj::isEntity(i) || Obj::getDataType(i) != kInteger) continue;
        int64_t v = obj.getInteger(i);
        // Equal neighbours still count as ascending, and one descent makes the flag false for
        // good.
        ascending = ascending && v >= previous;
        previous = v;
        ++count;
        sum += v;
    }
    // Values 3, 3, 5 give "3 items, sum 11, ascending".
    return concat(count, " items, sum ", sum, ascending ? ", ascending" : ", out of order");
}

// The word "ascending" is fixed text, not a finding: the query looks at no order. It makes the
// string equal to itemSummary's when that finds the same items in sorted order.
std::string sqliteItemSummary(const SqliteDb& db, const Dataset& data) {
    Statement s(db, "SELECT count(*), sum(value) FROM obj WHERE cls = ?1");
    // Parameters count from 1 and columns from 0, as in SQLite's own interface.
    s.bind(1, data.itemCls);
    s.step();
    return concat(s.column(0), " items, sum ", s.column(1), ", ascending");
}

// ---- lookup -----------------------------------------------------------------------------------

void kvoLookup(benchmark::State& state, const Dataset& data, std::string& answer) {
    // Opened before the loop, so the cost of opening does not enter the lookup time.
    OpenKvo kvo(state, data.optimizedPath());
    const Obj& obj = kvo.db.obj();
    int64_t sum = 0;
    for (auto _ : state) {
        // Reset in each iteration, so the answer is the sum of one pass however many iterations
        // run.
        sum = 0;
        for (ObjId id : data.lookupIds)
            sum += obj.getInteger(kvo.db.findById(id));
        // Makes the compiler treat the sum as used; otherwise it could drop the lookups.
        benchmark::DoNotOptimize(sum);
    }
    answer = concat("sum ", sum);
    // The number of lookups in one iteration, from which a time per lookup can be derived.
    state.counters["ops"] = static_cast<double>(data.lookupIds.size());
}

// The same ids as the database holds, in a sorted array beside their values.
void lowerBoundLookup(benchmark::State& state, const Dataset& data, std::string& answer) {
    // Position i in ids belongs to position i in values, so the search reads through the ids alone
    // and touches values just once per hit.
    std::vector<ObjId> ids;
    std::vector<int32_t> values;
    {
        // The inner scope closes the database before the timing starts; the loop then works on the
        // two arrays alone.
        OpenKvo kvo(state, data.optimizedPath());
        // The binary search below needs ascending ids and nothing here sorts them, so the order
        // comes from the slots, which have to run by ascending id.
        for (uint32_t* slot = kvo.db.slotsBegin(); slot < kvo.db.slotsEnd(); ++slot) {
            ids.push_back(kvo.db.rec(*slot)->id);
            values.push_back(kvo.db.obj().getInteger(kvo.db.rec(*slot)));
        }
    }
    int64_t sum = 0;
    for (auto _ : state) {
        sum = 0;
        for (ObjId id : data.lookupIds) {
            auto it = std::lower_bound(ids.begin(), ids.end(), id);
            // lower_bound gives the first id not less than the one sought, so both the end and an
            // unequal id mean a miss. With ids 2, 5, 9, looking for 5 gives index 1; looking for 6
            // lands on 9 and adds nothing.
            if (it != ids.end() && *it == id) sum += values[it - ids.begin()];
        }
        benchmark::DoNotOptimize(sum);
    }
    answer = concat("sum ", sum);
    state.counters["ops"] = static_cast<double>(data.lookupIds.size());
}

void sqliteLookup(benchmark::State& state, const Dataset& data, std::string& answer) {
    SqliteDb db(data.sqlitePath());
    // Prepared once, so the loop measures binding and stepping, not the parsing of SQL.
    Statement select(db, "SELECT value FROM obj WHERE id = ?1");
    int64_t sum = 0;
    for (auto _ : state) {
        sum = 0;
        for (ObjId id : data.lookupIds) {
            if (select.bind(1, id).step()) sum += select.column(0);
            // SQLite rejects new bindings on a statement that has been stepped and not reset, so
            // the reset has to come before the next bind, on a miss as well.
            select.reset();
        }
        benchmark::DoNotOptimize(sum);
    }
    answer = concat("sum ", sum);
    state.counters["ops"] = static_cast<double>(data.lookupIds.size());
}

// ---- build --------------------------------------------------------------------------------------

void kvoBuild(benchmark::State& state, const Dataset& data, std::string& answer) {
    for (auto _ : state) {
        // Removes what an earlier iteration or workload left, so that each build starts from an
        // empty file.
        std::filesystem::remove(data.workPath());
        ObjectDatabase db;
        db.setPath(data.workPath());
        if (db.createFile(data.size.fileBytes) != kCreateOk || db.openFile() != kOpenOk) {
            // SkipWithError does not end a range-for loop that is already running, hence the
            // break.
            state.SkipWithError("cannot create the database");
            break;
        }
        ItemHome home = makeItemHome(db.obj());
        // The clock starts after the file, the class and its folder exist; what is timed is adding
        // the items and settling the lists.
        auto start = Clock::now();
        bool fitted = addItems(db.obj(), home, data.values, nullptr);
        db.settleLists();  // the new items merged into their list are part of the build
        state.SetIterationTime(secondsSince(start));
        // The summary walks the whole list, so it comes after the time has been taken.
        answer = fitted ? itemSummary(db.obj(), home.cls) : "the items do not fit";
    }
}

void sqliteBuild(benchmark::State& state, const Dataset& data, std::string& answer) {
    for (auto _ : state) {
        std::filesystem::remove(data.sqliteWorkPath());
        SqliteDb db(data.sqliteWorkPath());
        createSqliteSchema(db);
        // The schema is made before the clock starts, just as kvoBuild leaves its own setup out.
        auto start = Clock::now();
        insertSqliteItems(db, data);
        state.SetIterationTime(secondsSince(start));
        answer = sqliteItemSummary(db, data);
    }
}

// ---- open and optimize --------------------------------------------------------------------------

// Kvo's answer for a file it opened: its size, when the items are all there.
std::string openedSummary(ObjectDatabase& db, const Dataset& data, size_t expectedItems) {
    // Counts the items again by walking the class's list, so a file that opens but has lost items
    // cannot pass on its size alone. Each comparison adds 0 or 1.
    ObjectRecord* cls = db.findById(data.itemCls);
    int64_t items = 0;
    for (const ObjectRecord* i = db.obj().firstInstOf(cls); i; i = db.obj().clsSibNextOf(i))
        items += Obj::isEntity(i) && Obj::getDataType(i) == kInteger;
    if (items != static_cast<int64_t>(expectedItems))
        return concat(items, " items instead of ", expectedItems);
    return concat(db.sizeBytes(), " bytes");
}

void kvoOpen(benchmark::State& state, const Dataset& data, std::string& answer,
             const std::string& source, size_t expectedItems, bool journaled = true) {
    for (auto _ : state) {
        // A fresh copy for each iteration keeps the prepared file as it was and keeps changes made
        // by one open away from the next.
        copyFile(source, data.workPath());
        ObjectDatabase db;
        db.setPath(data.workPath());
        // The journal setting has to be in place before openFile, which is the one call inside the
        // time.
        db.setJournaled(journaled);
        auto start = Clock::now();
        int result = db.openFile();
        state.SetIterationTime(secondsSince(start));
        // A failed open does not stop the run; its result code becomes the answer and so shows up
        // as a mismatch.
        answer = result == kOpenOk ? openedSummary(db, data, expectedItems)
                                   : concat("open gave ", result);
    }
}

void kvoOpenCompact(benchmark::State& state, const Dataset& data, std::string& answer) {
    kvoOpen(state, data, answer, data.optimizedPath(), data.values.size());
}

void kvoOpenThirdDeleted(benchmark::State& state, const Dataset& data, std::string& answer) {
    // A third, rounded up: of 10 items 4 count as deleted, so 6 are expected.
    size_t deleted = (data.values.size() + 2) / 3;
    kvoOpen(state, data, answer, data.thirdDeletedPath(), data.values.size() - deleted);
}

void kvoOpenThirdDeletedUnjournaled(benchmark::State& state, const Dataset& data,
                                    std::string& answer) {
    // Has to stay the same formula as in kvoOpenThirdDeleted, since both open copies of the same
    // file.
    size_t deleted = (data.values.size() + 2) / 3;
    kvoOpen(state, data, answer, data.thirdDeletedPath(), data.values.size() - deleted, false);
}

// A fresh copy of source (by default the built file), opened with or without the journal; false
// (and the state's error) when it does not open.
bool openWork(benchmark::State& state, const Dataset& data, ObjectDatabase& db,
              bool journaled = true, const std::string& source = {}) {
    // An empty source stands for the built file. The copy goes to the shared work path, so the
    // database opened there before must be closed by now.
    copyFile(source.empty() ? data.builtPath() : source, data.workPath());
    db.setPath(data.workPath());
    db.setJournaled(journaled);
    if (db.openFile() == kOpenOk) return true;
    state.SkipWithError("cannot open the database");
    return false;
}

void kvoOptimize(benchmark::State& state, const Dataset& data, std::string& answer) {
    for (auto _ : state) {
        ObjectDatabase db;
        // Without a fresh copy, the second iteration would compact a file that is already
        // compacted. Copying and opening stay outside the time.
        if (!openWork(state, data, db)) break;
        auto start = Clock::now();
        // Compaction alone is timed here; kvoOptimizeCommit times it together with the commit.
        db.compact(true);
        state.SetIterationTime(secondsSince(start));
        // The packed state is tested first, so a compaction that leaves Item's index in another
        // state is reported as such, even if all the items are there.
        bool packed = Obj::getIndexState(db.findById(data.itemCls)) == kPacked;
        answer = packed ? openedSummary(db, data, data.values.size()) : "Item is not packed";
    }
}

// Resize of the compact file to twice its size, flushed and renamed over the old file; its
// answer is the old size when the items are all there at the new size.
void kvoResize(benchmark::State& state, const Dataset& data, std::string& answer) {
    for (auto _ : state) {
        ObjectDatabase db;
        if (!openWork(state, data, db, true, data.optimizedPath())) break;
        // Read before the resize, because sizeBytes gives the new size afterwards.
        int64_t size = db.sizeBytes();
        auto start = Clock::now();
        int result = db.resize(2 * size);
        state.SetIterationTime(secondsSince(start));
        std::string summary = openedSummary(db, data, data.values.size());
        // Comparing the text tests size and items at once: from 1000 bytes the summary has to read
        // "2000 bytes", and a missing item would give a different sentence.
        bool doubled = result == kResizeOk && summary == concat(2 * size, " bytes");
        // Reporting the old size gives the answer the same form as that of copyOfFile, which
        // copies the same source file.
        answer = doubled ? concat(size, " bytes") : concat("resize gave ", result, ": ", summary);
    }
}

// One copy of the compact file, as cp makes it: the kernel copies from the page cache.
void copyOfFile(benchmark::State& state, const Dataset& data, std::string& answer) {
    std::string copy = data.folder + "/copy.out";
    for (auto _ : state) {
        auto start = Clock::now();
        copyFile(data.optimizedPath(), copy);
        state.SetIterationTime(secondsSince(start));
    }
    // The size is read from the copy itself, so this has to come before the removal.
    answer = concat(std::filesystem::file_size(copy), " bytes");
    std::filesystem::remove(copy);
}

// ---- commits: each command with the journal against the same without it -------------------

// An ordinary command: one item's value changed, then the commit.
void kvoEdit(benchmark::State& state, const Dataset& data, std::string& answer, bool journaled) {
    // Opened once for all iterations, so the edits follow one another in one file. No iteration
    // time is set: the whole loop body is what gets measured.
    ObjectDatabase db;
    if (!openWork(state, data, db, journaled)) return;
    ObjectRecord* item = db.obj().firstInstOf(db.findById(data.itemCls));
    int32_t value = 0;
    bool committed = true;
    for (auto _ : state) {
        // Alternates between -1 and -2 (value 1 gives -1, value 2 gives -2), so from the second
        // iteration on each commit has a real change to write.
        db.obj().setInteger(item, ++value % 2 ? -1 : -2);
        // commit stands on the left of && so that it still runs after an earlier failure; the
        // other way round, later iterations would skip it.
        committed = db.commit() && committed;
    }
    answer = committed ? "committed" : "a commit failed";
}

// PasteX: copies of one item into its folder (100,000 in the large file), then the commit.
void kvoPasteX(benchmark::State& state, const Dataset& data, std::string& answer, bool journaled) {
    // Below 100,000 items the number of copies drops to 1000.
    int copies = data.size.items >= 100000 ? 100000 : 1000;
    for (auto _ : state) {
        ObjectDatabase db;
        if (!openWork(state, data, db, journaled)) break;
        ObjectRecord* source = db.obj().firstInstOf(db.findById(data.itemCls));
        ObjectRecord* folder = db.findById(data.itemFolder);
        auto start = Clock::now();
        int made = 0;
        // Ends early when deepCopy returns null, so made holds the number of copies that really
        // exist and the answer shows any shortfall.
        while (made < copies && db.obj().deepCopy(source, folder, 1, nullptr))
            ++made;
        // The commit falls inside the time, as it is the part in which journaled and unjournaled
        // runs can differ.
        bool committed = db.commit();
        state.SetIterationTime(secondsSince(start));
        answer = concat(made, " copies", committed ? "" : ", not committed");
    }
}

// Optimize: compaction with the instance index, then the commit.
void kvoOptimizeCommit(benchmark::State& state, const Dataset& data, std::string& answer,
                       bool journaled) {
    for (auto _ : state) {
        ObjectDatabase db;
        if (!openWork(state, data, db, journaled)) break;
        auto start = Clock::now();
        db.compact(true);
        bool committed = db.commit();
        state.SetIterationTime(secondsSince(start));
        // The items are counted after the time is taken, and only when the commit succeeded.
        answer = committed ? openedSummary(db, data, data.values.size()) : "not committed";
    }
}

// Fixes the journal flag at compile time, which turns a four-argument workload into a plain
// function with the three arguments that the table of workloads needs.
template <void (*F)(benchmark::State&, const Dataset&, std::string&, bool), bool Journaled>
void withJournal(benchmark::State& state, const Dataset& data, std::string& answer) {
    F(state, data, answer, Journaled);
}

// One memcpy of the whole file into memory that is already mapped in.
void memcpyFile(benchmark::State& state, const Dataset& data, std::string& answer) {
    std::vector<char> source = readFile(data.builtPath());
    // Filling the target with ones touches its pages beforehand, so the loop does not pay for
    // their first mapping.
    std::vector<char> target(source.size(), 1);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        // Together with ClobberMemory this makes the compiler assume that the target is read, so
        // it cannot leave out a copy whose result is unused.
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    // An empty source means the file could not be read and must not pass as a perfect copy.
    bool same = !source.empty() && std::memcmp(target.data(), source.data(), source.size()) == 0;
    answer = same ? concat(source.size(), " bytes") : "copy differs";
}

// ---- query --------------------------------------------------------------------------------------

void kvoQuery(benchmark::State& state, const Dataset& data, std::string& answer) {
    OpenKvo kvo(state, data.optimizedPath());
    // One iterator serves all iterations; start begins the query again each time, and a null
    // record ends it.
    QueryIter query(kvo.db);
    const ObjectRecord* q = kvo.db.findById(data.query);
    std::vector<int64_t> hits;
    for (auto _ : state) {
        // clear keeps the vector's capacity, so later iterations add hits without allocating
        // again.
        hits.clear();
        for (ObjectRecord* o = query.start(q); o; o = query.next())
            hits.push_back(o->id);
        benchmark::DoNotOptimize(hits.data());
    }
    answer = idList(hits);
}

// The SQL passed in must take its parameters in the order class, type, value and return the id as
// its first column.
void sqliteQuery(benchmark::State& state, const Dataset& data, std::string& answer,
                 const char* sql) {
    SqliteDb db(data.sqlitePath());
    Statement select(db, sql);
    std::vector<int64_t> hits;
    for (auto _ : state) {
        hits.clear();
        select.bind(1, data.itemCls).bind(2, kEntity).bind(3, data.probeValue);
        while (select.step())
            hits.push_back(select.column(0));
        // Makes the statement ready for the next round; SQLite would not accept the bindings at
        // the top of the loop without it.
        select.reset();
        benchmark::DoNotOptimize(hits.data());
    }
    answer = idList(hits);
}

// INDEXED BY makes SQLite fail to prepare the statement if that index cannot be used, so this row
// can never turn into a scan unnoticed.
void sqliteQueryIndexed(benchmark::State& state, const Dataset& data, std::string& answer) {
    sqliteQuery(state, data, answer,
                "SELECT id FROM obj INDEXED BY obj_cls_value"
                " WHERE cls = ?1 AND type = ?2 AND value = ?3");
}

// NOT INDEXED forbids the index that sqliteQueryIndexed demands, which leaves SQLite to go through
// the table.
void sqliteQueryScan(benchmark::State& state, const Dataset& data, std::string& answer) {
    sqliteQuery(state, data, answer,
                "SELECT id FROM obj NOT INDEXED WHERE cls = ?1 AND type = ?2 AND value = ?3");
}

// ---- whole processes ----------------------------------------------------------------------------

}  // namespace

// Runs a program to its end, collects its standard output and returns true only when it exits
// normally with status 0. args[0] must be a path, since posix_spawn does not search PATH. The peak
// memory is stored only if the caller passes a pointer for it.
bool runProgram(const std::vector<std::string>& args, std::string& out, int64_t* peakBytes) {
    int pipeEnds[2];
    // The pipe is made last in this test, so a return for missing arguments leaves no descriptors
    // open.
    if (args.empty() || args[0].empty() || ::pipe(pipeEnds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, and the child drops the read end,
    // which only this process uses.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char*> argv;
    // argv points into the strings of args, so these must stay unchanged until the spawn has
    // returned; the list itself has to end with a null pointer.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent's own write end is closed next, before any reading: while it stays open, read
    // would never report the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    out.clear();
    char buffer[65536];
    // Reads to the end before waiting. A child that writes more than the pipe holds would
    // otherwise block on its output while this process blocks on the child.
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(got));
    ::close(pipeEnds[0]);
    int status = 0;
    struct rusage usage {};
    // child is a valid process only if the spawn returned 0, so the wait depends on that. wait4
    // also gives the resource usage of this one child.
    bool ended = spawned == 0 && ::wait4(child, &status, 0, &usage) == child;
    // Linux reports ru_maxrss in kilobytes, so 2048 becomes 2,097,152 bytes. If nothing was
    // spawned, the zeroed usage gives 0.
    if (peakBytes) *peakBytes = int64_t{usage.ru_maxrss} * 1024;
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

// The number that begins each line of a program's output.
std::vector<int64_t> leadingNumbers(const std::string& out) {
    std::vector<int64_t> numbers;
    for (size_t line = 0; line < out.size();) {
        size_t end = out.find('\n', line);
        // A last line without a newline still counts, and line then moves past the end and stops
        // the loop.
        if (end == std::string::npos) end = out.size();
        // atoll stops at the first character that is not part of the number, so "12 abc" gives 12;
        // a line that begins with no number gives 0.
        numbers.push_back(std::atoll(out.c_str() + line));
        line = end + 1;
    }
    return numbers;
}

void timeProgram(benchmark::State& state, const std::vector<std::string>& args,
                 std::string& answer) {
    std::string out;
    for (auto _ : state) {
        auto start = Clock::now();
        // The time covers starting the process, its work, reading its output and waiting for its
        // exit. runProgram clears out first, so the answer comes from the last run.
        bool ran = runProgram(args, out);
        state.SetIterationTime(secondsSince(start));
        if (!ran) {
            state.SkipWithError(("cannot run " + args[0]).c_str());
            return;
        }
    }
    answer = idList(leadingNumbers(out));
}

void kvoToolQuery(benchmark::State& state, const Dataset& data, std::string& answer) {
    // The ids pass through idList like those of kvoQuery, so the two answers can be compared
    // directly.
    timeProgram(state, {KVO_TOOL_PATH, "query", data.optimizedPath(), std::to_string(data.query)},
                answer);
}

void sqliteShellScan(benchmark::State& state, const Dataset& data, std::string& answer) {
    // The shell takes its SQL as one argument, so the values are written into the text instead of
    // bound. The cast makes the type appear as a number.
    std::string select = concat("SELECT id FROM obj NOT INDEXED WHERE cls = ", data.itemCls,
                                " AND type = ", int(kEntity), " AND value = ", data.probeValue);
    timeProgram(state, {KVO_SQLITE3_SHELL, "-readonly", data.sqlitePath(), select}, answer);
}

// ---- roll-up ------------------------------------------------------------------------------------

std::string rollupAnswer(double sum, int64_t count) {
    // Kvo sums in floating point and SQLite in integers; rounding to the nearest whole number
    // gives both the same form.
    return concat("sum ", std::llround(sum), ", count ", count);
}

void kvoRollup(benchmark::State& state, const Dataset& data, std::string& answer) {
    OpenKvo kvo(state, data.optimizedPath());
    const Obj& obj = kvo.db.obj();
    const ObjectRecord* top = kvo.db.findById(data.assemblyTop);
    const ObjectRecord* weight = kvo.db.findById(data.weightAlias);
    float sum = 0;
    Obj::RollupTally tally;
    for (auto _ : state) {
        // A new tally for each iteration, or the count would add up over all of them.
        tally = {};
        sum = obj.rollupSum(top, weight, tally, 1);
        benchmark::DoNotOptimize(sum);
    }
    answer = rollupAnswer(sum, tally.count);
}

void sqliteRollup(benchmark::State& state, const Dataset& data, std::string& answer) {
    SqliteDb db(data.sqlitePath());
    // Walks down from the top, multiplying quantities along the way. If the top holds 2 of A and A
    // holds 3 of B with weight 5, B's row has w = 6 and adds 30 to the sum and 6 to the count.
    // UNION ALL keeps a row for each path, so a part reached twice counts twice. Nodes without a
    // weight drop out in the last join. The inclusions must hold no cycle, or the recursion would
    // not end.
    Statement select(db,
                     "WITH RECURSIVE walk(node, w) AS ("
                     "  SELECT ?1, 1"
                     "  UNION ALL"
                     "  SELECT incl.child, walk.w * incl.qty FROM walk"
                     "  JOIN incl ON incl.parent = walk.node)"
                     " SELECT sum(walk.w * weight.value), sum(walk.w) FROM walk"
                     " JOIN weight ON weight.node = walk.node");
    int64_t sum = 0;
    int64_t count = 0;
    for (auto _ : state) {
        select.bind(1, data.assemblyTop);
        select.step();
        sum = select.column(0);
        count = select.column(1);
        select.reset();
        benchmark::DoNotOptimize(sum);
    }
    answer = rollupAnswer(static_cast<double>(sum), count);
}

// ---- export
// ---------------------------------------------------------------------------------------

std::string exportWhole(benchmark::State& state, ObjectDatabase& db, const Dataset& data) {
    // exportXml picks the file name and hands it back here. An empty result tells the caller that
    // the export failed, which the state then records too.
    std::string name;
    if (exportXml(db.obj(), db.findById(sys::kRoot), &data.folder, &name) != kExportOk) {
        state.SkipWithError("export failed");
        return {};
    }
    return data.folder + "/" + name;
}

void kvoExport(benchmark::State& state, const Dataset& data, std::string& answer) {
    OpenKvo kvo(state, data.builtPath());
    std::string path;
    for (auto _ : state) {
        auto start = Clock::now();
        path = exportWhole(state, kvo.db, data);
        state.SetIterationTime(secondsSince(start));
    }
    answer = path.empty() ? "no file" : concat(std::filesystem::file_size(path), " bytes");
}

int64_t liveRecords(const Database& db) {
    // Goes over the whole record array, where an id of 0 marks a record that is not in use.
    int64_t live = 0;
    for (const ObjectRecord* r = db.recordsBegin(); r < db.recordsEnd(); ++r)
        live += r->id != 0;
    return live;
}

// The XML export again, its answer the number of objects it covers (every live record), for
// the JSON export to be held against.
void kvoExportObjects(benchmark::State& state, const Dataset& data, std::string& answer) {
    OpenKvo kvo(state, data.builtPath());
    for (auto _ : state) {
        auto start = Clock::now();
        exportWhole(state, kvo.db, data);
        state.SetIterationTime(secondsSince(start));
    }
    // The number comes from the database, not from the XML that was written.
    answer = concat(liveRecords(kvo.db), " objects");
}

// The JSON export of Root; its answer the number of objects its document holds.
void kvoExportJson(benchmark::State& state, const Dataset& data, std::string& answer) {
    OpenKvo kvo(state, data.builtPath());
    std::string name;
    for (auto _ : state) {
        auto start = Clock::now();
        if (exportJson(kvo.db.obj(), kvo.db.findById(sys::kRoot), &data.folder, &name) !=
            kExportOk) {
            state.SkipWithError("JSON export failed");
            return;
        }
        state.SetIterationTime(secondsSince(start));
    }
    // The document is read back after the loop, so that checking it costs no measured time.
    std::vector<char> bytes = readFile(data.folder + "/" + name);
    std::string_view text(bytes.data(), bytes.size());
    int64_t objects = 0;
    // Counts the places where an object opens with its id. Text inside a value cannot match,
    // because JSON escapes its quotes with a backslash.
    for (size_t at = text.find("{\"id\":"); at != std::string_view::npos;
         at = text.find("{\"id\":", at + 1))
        ++objects;
    answer = concat(objects, " objects");
}

// The JSON document of the whole database as built, written once for the import rows.
std::string wholeJson(benchmark::State& state, const Dataset& data) {
    // The name depends on the dataset's size name, and jsonMemoryLines builds the same path, so
    // the two have to change together. A file already there is used as it is.
    std::string path = data.folder + "/" + data.size.name + "-whole.json";
    if (std::filesystem::exists(path)) return path;
    OpenKvo kvo(state, data.builtPath());
    ExportFile file;
    if (!file.create(path)) return {};
    // The document goes to the file piece by piece as it is produced. The result of close decides
    // whether the path or an empty string is returned.
    writeJson(kvo.db.obj(), kvo.db.findById(sys::kRoot),
              [&](std::string_view piece) { file.write(piece); });
    return file.close() ? path : std::string();
}

// The JSON import of the whole database into a new one; its answer that of the build.
void kvoImportJson(benchmark::State& state, const Dataset& data, std::string& answer) {
    std::string json = wholeJson(state, data);
    for (auto _ : state) {
        std::filesystem::remove(data.workPath());
        ObjectDatabase db;
        db.setPath(data.workPath());
        std::ifstream in(json, std::ios::binary);
        // An empty path means wholeJson could not write the document. All of this setup comes
        // before the clock starts.
        if (json.empty() || !in || db.createFile(data.size.fileBytes) != kCreateOk ||
            db.openFile() != kOpenOk) {
            state.SkipWithError("cannot set the import up");
            return;
        }
        auto start = Clock::now();
        ImportResult result = importJson(db.obj(), in, nullptr, true);
        // Settling the lists is timed here as in kvoBuild, so the two rows cover comparable work.
        db.settleLists();
        state.SetIterationTime(secondsSince(start));
        // On failure the importer's own message becomes the answer, so a mismatch also tells the
        // reason.
        answer = result.ok ? itemSummary(db.obj(), db.findById(data.itemCls)) : result.problem;
    }
}

// ---- import into an existing class ------------------------------------------------------------

// Instances of one class imported into a database that has the class: 100,000 (at the default
// size as many as the dataset's items), in random order, with Integer values of both signs or
// with Text values. Each iteration makes a new database with the class, outside the time.
int classImportCount(const Dataset& data) {
    // The file size and the document both rest on this count: 20,000 items give 20,000 instances,
    // 1,000,000 give 100,000.
    return std::min(data.size.items, 100000);
}

// A new database at the work path with the class Measure; none when it cannot be made.
ObjectRecord* classForImport(ObjectDatabase& db, const Dataset& data) {
    std::filesystem::remove(data.workPath());
    db.setPath(data.workPath());
    // Allows 256 bytes for each instance on top of the default size; 100,000 instances add
    // 25,600,000 bytes.
    int32_t bytes = kDefaultFileSize + 256 * classImportCount(data);
    if (db.createFile(bytes) != kCreateOk || db.openFile() != kOpenOk) return nullptr;
    // The name has to match the "Measure" entry that classImportDocument lists among the outside
    // objects.
    return db.obj().newClass(db.findById(sys::kRoot), db.findById(sys::kMyData), u"Measure");
}

// The document: a folder of the instances, each naming the class as an object outside it.
std::string classImportDocument(const Dataset& data, ObjId cls, bool texts) {
    int count = classImportCount(data);
    // Seeded with the count, so the same size gives the same values in each iteration and each
    // run.
    std::mt19937_64 random(static_cast<uint64_t>(count));
    std::string doc = concat(R"({"format":"kvo-json","version":1,"root":1,"objects":[{"id":1,)",
                             R"("objType":"Entity","dataType":"Text","value":"Batch","qty":1,)",
                             R"("cls":)", sys::kFolder, R"(,"children":[)");
    for (int i = 0; i < count; ++i) {
        // Values lie between -count and count: with count 3 the remainder is 0 to 6 and the value
        // -3 to 3. The cast to a signed type has to come before the subtraction, or negative
        // values would wrap around.
        int64_t value = static_cast<int64_t>(random() % (2 * count + 1)) - count;
        // The folder has id 1, so the instances take 2 to count + 1. A comma goes before each
        // object but the first, which keeps the array valid JSON.
        doc += concat(i ? "," : "", R"({"id":)", i + 2, R"(,"objType":"Entity","dataType":)",
                      texts ? concat(R"("Text","value":"v)", value, R"(")")
                            : concat(R"("Integer","value":)", value),
                      R"(,"qty":1,"cls":)", cls, "}");
    }
    doc += concat(R"(]}],"outside":[{"id":)", sys::kFolder,
                  R"(,"objType":"Entity","value":"Folder"},{"id":)", cls,
                  R"(,"objType":"Entity","value":"Measure"}]})");
    return doc;
}

// Its answer: how many instances the class has, and whether each sorts after the one before.
void kvoImportIntoClass(benchmark::State& state, const Dataset& data, std::string& answer,
                        bool texts) {
    for (auto _ : state) {
        ObjectDatabase db;
        ObjectRecord* cls = classForImport(db, data);
        if (!cls) {
            state.SkipWithError("cannot make the database");
            return;
        }
        // The document is made anew for each database, because it names the class by the id it has
        // there; making it stays outside the time.
        std::istringstream in(classImportDocument(data, cls->id, texts));
        auto start = Clock::now();
        ImportResult result = importJson(db.obj(), in, db.findById(sys::kMyData));
        db.settleLists();
        state.SetIterationTime(secondsSince(start));
        const Obj& obj = db.obj();
        bool ordered = true;
        int64_t entities = 0;
        for (const ObjectRecord* i = obj.firstInstOf(cls); i; i = obj.clsSibNextOf(i)) {
            // Compares neighbours with compareObjs, so the same check serves Integer and Text
            // values. Equal neighbours pass, and the last instance has no successor to compare.
            ordered =
                ordered && (!obj.clsSibNextOf(i) || obj.compareObjs(i, obj.clsSibNextOf(i)) <= 0);
            entities += Obj::isEntity(i);
        }
        answer = result.ok
                     ? concat(entities, " instances", ordered ? ", in order" : ", out of order")
                     : result.problem;
    }
}

// Turns the flag into a template argument, so that integers and texts each get a function the
// table can hold.
template <bool Texts>
void importIntoClass(benchmark::State& state, const Dataset& data, std::string& answer) {
    kvoImportIntoClass(state, data, answer, Texts);
}

// fwrite of the bytes the export writes, to a file in the same folder, open to close.
void fwriteBytes(benchmark::State& state, const Dataset& data, std::string& answer) {
    std::vector<char> bytes;
    {
        OpenKvo kvo(state, data.builtPath());
        // Exports once and keeps the bytes, so the loop writes exactly the content of an export
        // without the work of producing it.
        bytes = readFile(exportWhole(state, kvo.db, data));
    }
    std::string path = data.folder + "/fwrite.out";
    size_t written = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        // A file that cannot be opened counts as 0 bytes written, which the answer then shows.
        written = f ? std::fwrite(bytes.data(), 1, bytes.size(), f) : 0;
        // fclose belongs inside the time, because it writes out what stdio still holds in its
        // buffer.
        if (f) std::fclose(f);
        state.SetIterationTime(secondsSince(start));
    }
    answer = concat(written, " bytes");
}

}  // namespace

bool peakOfProgram(const std::vector<std::string>& args, const std::string& scratch,
                   int64_t& peakBytes) {
    // Puts the time program in front of the command. %M asks for the peak resident memory in
    // kilobytes, and -o sends it to the scratch file, apart from the command's own output.
    std::vector<std::string> timed = {KVO_TIME_PROGRAM, "-f", "%M", "-o", scratch};
    timed.insert(timed.end(), args.begin(), args.end());
    std::string printed;
    if (!runProgram(timed, printed)) return false;
    std::vector<char> kilobytes = readFile(scratch);
    std::filesystem::remove(scratch);
    // atoll needs a terminated string. With an empty file this leaves just the terminator, which
    // reads as 0 and makes the function return false.
    kilobytes.push_back('\0');
    peakBytes = std::atoll(kilobytes.data()) * 1024;
    return peakBytes > 0;
}

std::string jsonMemoryLines(const Dataset& data) {
    std::string json = data.folder + "/" + data.size.name + "-whole.json";
    // Without the document that wholeJson leaves, or without a time program, there is nothing to
    // measure and the text stays empty.
    if (!std::filesystem::exists(json) || std::string_view(KVO_TIME_PROGRAM).empty()) return {};
    std::string out;
    // The database is the one the command reads or makes.
    auto line = [&](const char* what, const std::vector<std::string>& args,
                    const std::string& database) {
        int64_t peak = 0;
        bool ran = peakOfProgram(args, data.folder + "/peak.txt", peak);
        // With an error code file_size does not throw when the database is missing; the target
        // then counts as not met.
        std::error_code ec;
        auto bytes = static_cast<int64_t>(std::filesystem::file_size(database, ec));
        // The shift makes 100 MB, or 104,857,600 bytes: for a database of 50 MB the peak may reach
        // 150 MB.
        bool met = ran && !ec && peak <= bytes + (int64_t{100} << 20);
        out += concat("JSON ", what, ", ", data.size.name, " size, as kvo-tool: ",
                      ran ? concat(peak >> 20, " MB peak") : std::string("failed"), " (database ",
                      bytes >> 20, " MB; target database + 100 MB: ", met ? "yes" : "no", ")\n");
    };
    std::string copy = data.folder + "/" + data.size.name + "-imported.kvo";
    // The import is to make its own database, so a leftover from an earlier run goes first.
    std::filesystem::remove(copy);
    line("export",
         {KVO_TOOL_PATH, "export-json", data.builtPath(), "-o",
          data.folder + "/" + data.size.name + "-exported.json"},
         data.builtPath());
    // line measures the database after the command has run, when the import has already made it,
    // so the file may be removed only afterwards.
    line("import", {KVO_TOOL_PATH, "import-json", copy, json, "--whole"}, copy);
    std::filesystem::remove(copy);
    return out;
}

const std::map<std::string, Workload>& workloads() {
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid. The map iterates in the alphabetical order of its keys, not in the order written
    // here.
    static const std::map<std::string, Workload> all = {
        {"lookup/kvo", kvoLookup},
        {"lookup/lower_bound", lowerBoundLookup},
        {"lookup/sqlite", sqliteLookup},
        {"build/kvo", kvoBuild},
        {"build/sqlite", sqliteBuild},
        {"open-compact/kvo", kvoOpenCompact},
        {"open-trusted/kvo", kvoOpenTrusted},
        {"open-third-deleted/kvo", kvoOpenThirdDeleted},
        {"open-third-deleted/kvo-unjournaled", kvoOpenThirdDeletedUnjournaled},
        {"edit/kvo", withJournal<kvoEdit, true>},
        {"edit/kvo-unjournaled", withJournal<kvoEdit, false>},
        {"pastex/kvo", withJournal<kvoPasteX, true>},
        {"pastex/kvo-unjournaled", withJournal<kvoPasteX, false>},
        {"optimize-commit/kvo", withJournal<kvoOptimizeCommit, true>},
        {"optimize-commit/kvo-unjournaled", withJournal<kvoOptimizeCommit, false>},
        {"optimize/kvo", kvoOptimize},
        {"file/memcpy", memcpyFile},
        {"file/copy", copyOfFile},
        {"resize/kvo", kvoResize},
        {"query/kvo", kvoQuery},
        {"query/sqlite-indexed", sqliteQueryIndexed},
        {"query/sqlite-scan", sqliteQueryScan},
        {"query-process/kvo-tool", kvoToolQuery},
        {"query-process/sqlite3", sqliteShellScan},
        {"rollup/kvo", kvoRollup},
        {"rollup/sqlite", sqliteRollup},
        {"export/kvo", kvoExport},
        {"export/fwrite", fwriteBytes},
        {"export/kvo-objects", kvoExportObjects},
        {"export-json/kvo", kvoExportJson},
        {"import-json/kvo", kvoImportJson},
        {"import-class/integers", importIntoClass<false>},
        {"import-class/texts", importIntoClass<true>},
    };
    return all;
}

}  // namespace kvo::bench
