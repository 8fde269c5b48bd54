// kvo_bench --ten-million: the rows of 10,000,000 items in the largest file the format allows,
// each against the same at 1,000,000 items (growth at most 12x) and, as a kvo-tool process,
// its peak memory against the file's size (at most the file and 1 GB). They take minutes and
// gigabytes of disk, so `make bench` leaves them out.
#pragma once

#include <string>

namespace kvo::bench {

// Builds the two files in folder, runs the rows once each, prints their table and removes the
// files. 0, or 1 when a row failed.
int runTenMillion(const std::string& folder);

}  // namespace kvo::bench
