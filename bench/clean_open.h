// The open of a cleanly closed file, which trusts the record of its close: its time against a
// memcpy of the file, and the memory it takes beyond the pages it reads.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "bench/datasets.h"

namespace kvo::bench {

// The trusted open of the compact file: closed cleanly once, then opened again and again; its
// answer the file's size in bytes when the open trusted it and every item is there.
void kvoOpenTrusted(benchmark::State& state, const Dataset& data, std::string& answer);

// One line: the resident memory a trusted open of the compact file adds beyond the pages of
// the file it reads, against its target (10 MB).
std::string trustedOpenMemoryLine(const Dataset& data);

}  // namespace kvo::bench
