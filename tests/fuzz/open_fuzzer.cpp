// libFuzzer target: any bytes, written to a file, must be opened safely (see
// check::openSafely): a refused file keeps every byte; an accepted one stays sound through the
// open, the object model's readers, compact(true) and edits through the object model.
// Half of the mutations are libFuzzer's own, half aim at the regions of a database file
// (support/mutator.h), which keeps more inputs close enough to a sound file to get past the
// first checks.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/db_checks.h"
#include "support/mutator.h"

namespace {

// The file each input is written to: in KVO_FUZZ_DIR, else in memory when /dev/shm exists.
// It is removed when the fuzzer exits normally; after a finding it stays for a look.
const std::string& scratchPath() {
    static const std::string path = [] {
        const char* dir = std::getenv("KVO_FUZZ_DIR");
        std::string folder = dir && *dir                       ? dir
                             : ::access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                                               : "/tmp";
        return folder + "/kvo_fuzz_" + std::to_string(::getpid()) + ".kvo";
    }();
    static const int removal = std::atexit([] { std::remove(path.c_str()); });
    (void)removal;
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> input(data, data + size);
    kvo::check::OpenCheck result = kvo::check::openSafely(scratchPath(), input, true);
    if (!result.broken.empty()) {
        std::fprintf(stderr, "open_fuzzer: %s\n", result.broken.c_str());
        std::fflush(stderr);
        __builtin_trap();
    }
    return 0;
}

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
    if (seed % 2) return LLVMFuzzerMutate(data, size, maxSize);
    std::vector<char> bytes(data, data + size);
    kvo::mutation::Mutator(seed, 0).mutate(bytes);
    bytes.resize(std::min(bytes.size(), maxSize));
    std::memcpy(data, bytes.data(), bytes.size());
    return bytes.size();
}
