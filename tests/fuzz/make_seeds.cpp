// Writes the sample databases into a folder, one file each, as the fuzzer's seed corpus.
// Usage: kvo_make_seeds FOLDER
#include <cstdio>
#include <string>

#include "support/sample_dbs.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: kvo_make_seeds FOLDER\n", stderr);
        return 1;
    }
    std::string folder = argv[1];
    auto samples = kvo::sample::makeSamples(folder + "/building.tmp");
    if (samples.empty()) {
        std::fprintf(stderr, "kvo_make_seeds: cannot build the databases in %s\n", folder.c_str());
        return 1;
    }
    for (const auto& s : samples) {
        std::string path = folder + "/" + s.name + ".kvo";
        if (!kvo::sample::writeBytes(path, s.bytes)) {
            std::fprintf(stderr, "kvo_make_seeds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
