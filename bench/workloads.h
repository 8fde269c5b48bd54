// The timed workloads, each as Kvo and as its reference, over one dataset.
//
// Every workload function runs a Google Benchmark loop and records its side's answer (the
// rows found, the sum, the bytes) in the shared answer book under the benchmark's name; the
// table prints a ratio only when Kvo's answer equals the reference's. Workloads whose steps
// need fresh files each iteration time themselves (manual time) and leave the preparation
// out; "ops" tells how many operations one iteration does, for a time per operation.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/datasets.h"

namespace kvo::bench {

using AnswerBook = std::map<std::string, std::string>;
using Workload = std::function<void(benchmark::State&, const Dataset&, std::string& answer)>;

// The workloads by name, e.g. "lookup/kvo", "lookup/lower_bound", "query/sqlite-indexed".
const std::map<std::string, Workload>& workloads();
// Those of read-only opens beside a writer (bench/snapshot_workloads.cpp): "open-held/kvo".
const std::map<std::string, Workload>& snapshotWorkloads();

// Runs a program with these arguments (no shell) and gives what it printed; false when it
// cannot be started or does not end with status 0. peakBytes: its peak resident memory.
bool runProgram(const std::vector<std::string>& args, std::string& out,
                int64_t* peakBytes = nullptr);
// GNU time's count of a command's peak resident memory: time forks the command from its own
// small process, so the count is the command's alone (a child of this large process would
// start its count at this process's size). scratch is a file time writes it to.
bool peakOfProgram(const std::vector<std::string>& args, const std::string& scratch,
                   int64_t& peakBytes);

// The CSV import as kvo-tool and as the sqlite3 shell's .import (csv_import_bench.cpp), and
// the peak memory of the kvo-tool one.
const std::map<std::string, Workload>& csvImportWorkloads();
std::string csvMemoryLine(const Dataset& data);

// Runs a program (no shell) under GNU time, which counts its peak resident memory into
// peakBytes; scratch is a file for time's report. False when it cannot run or fails.
bool peakOfProgram(const std::vector<std::string>& args, const std::string& scratch,
                   int64_t& peakBytes);

// The peak memory of the JSON export and import of the dataset's database as kvo-tool
// processes, one line each (none before the import workload wrote its document).
std::string jsonMemoryLines(const Dataset& data);

}  // namespace kvo::bench
