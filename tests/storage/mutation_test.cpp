// Mutated databases: small sample files with bytes changed in the header, the index, the
// records and the heap, or cut short or grown. Whatever a file holds, opening it neither
// crashes nor hangs; a refused file keeps every byte; an accepted one is sound after the open
// and after compaction. Each case's mutations come from a fixed seed and its number: a
// failure names both and the mutations, and leaves the mutated file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "objmodel/object_database.h"
#include "support/db_checks.h"
#include "support/mutator.h"
#include "support/run_command.h"
#include "support/sample_dbs.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

using mutation::Mutator;

// Runs body(n, path) for every case n on a few threads, each with a file of its own, until
// body has reported five failures. Returns the failures, in case order.
template <typename Body>
std::vector<std::string> forEachCase(int cases, Body body) {
    unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::atomic<int> next{0};
    std::mutex mutex;
    std::map<int, std::string> failures;
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            std::string path = test::tempDbPath("mutated");
            for (int n; (n = next++) < cases;) {
                std::string broken = body(n, path);
                if (broken.empty()) continue;
                std::lock_guard lock(mutex);
                failures.emplace(n, std::move(broken));
                if (failures.size() >= 5) next = cases;
            }
            std::remove(path.c_str());
        });
    }
    for (std::thread& t : threads)
        t.join();
    std::vector<std::string> out;
    for (auto& [n, broken] : failures)
        out.push_back(std::move(broken));
    return out;
}

class Mutation : public ::testing::Test {
  protected:
    void SetUp() override {
        samples_ = sample::makeSamples(test::tempDbPath("sample"));
        ASSERT_FALSE(samples_.empty());
    }

    // A mutated copy of one of the samples, and what was done to it.
    struct Case {
        const sample::SampleDb& base;
        std::vector<char> bytes;
        std::string what;
    };
    Case makeCase(uint32_t seed, int n) const {
        const sample::SampleDb& base = samples_[static_cast<size_t>(n) % samples_.size()];
        Case c{base, base.bytes, {}};
        c.what = Mutator(seed, n).mutate(c.bytes);
        return c;
    }

    // How to make a failing case again, with its file kept for a closer look.
    static std::string describe(uint32_t seed, int n, const Case& c, const std::string& broken) {
        std::string kept = test::tempDbPath("mutation_case" + std::to_string(n));
        sample::writeBytes(kept, c.bytes);
        return "seed " + std::to_string(seed) + ", case " + std::to_string(n) + " (" + c.base.name +
               "): " + c.what + "\n  " + broken + "\n  file kept as " + kept;
    }

    std::vector<sample::SampleDb> samples_;
};

TEST_F(Mutation, OpeningAnyMutatedFileIsSafe) {
    constexpr uint32_t kSeed = 20240517;
    constexpr int kCases = 2000;
    std::atomic<int> accepted{0};
    auto failures = forEachCase(kCases, [&](int n, const std::string& path) {
        Case c = makeCase(kSeed, n);
        check::OpenCheck result = check::openSafely(path, c.bytes, false);
        accepted += result.accepted;
        return result.broken.empty() ? std::string() : describe(kSeed, n, c, result.broken);
    });
    for (const std::string& f : failures)
        ADD_FAILURE() << f;
    // Both outcomes must be common, or the mutations miss one side of the verifier.
    if (failures.empty()) {
        EXPECT_GT(accepted, kCases / 10);
        EXPECT_LT(accepted, kCases * 9 / 10);
    }
}

// A run that hangs is ended after a minute and reported with the status of timeout(1), 124.
test::CommandRun runTool(const std::string& command, const std::string& path) {
    return test::runCommand("timeout 60 " + std::string(KVO_TOOL_PATH) + " " + command + " " +
                            path + " 2>&1");
}

// What is wrong with running kvo-tool check, then info, then an empty script on the file at
// path holding `bytes`: check and info only read, never changing the file, and agree; the
// script opens it for writing and leaves a file it refuses unchanged and one it accepts sound.
// Each exits with 0 or 1.
std::string toolMisbehaves(const std::string& path, const std::vector<char>& bytes) {
    if (!sample::writeBytes(path, bytes)) return "cannot write " + path;
    test::CommandRun checked = runTool("check", path);
    if (checked.status != 0 && checked.status != 1)
        return "check exits with " + std::to_string(checked.status) + ": " + checked.out;
    if (sample::readBytes(path) != bytes) return "check changed the file";
    test::CommandRun info = runTool("info", path);
    if (info.status != checked.status)
        return "info exits with " + std::to_string(info.status) + ", check with " +
               std::to_string(checked.status) + ":\n" + info.out + checked.out;
    if (sample::readBytes(path) != bytes) return "info changed the file";
    test::CommandRun run = runTool("run", path + " </dev/null");
    if (run.status != checked.status)
        return "run exits with " + std::to_string(run.status) + ", check with " +
               std::to_string(checked.status) + ":\n" + run.out + checked.out;
    if (run.status == 1) return sample::readBytes(path) == bytes ? "" : "run changed the file";
    ObjectDatabase db;
    db.setPath(path);
    std::vector<FileProblem> problems;
    int result = db.checkFile(problems);
    if (result != kOpenOk) return "after info: checkFile gives " + std::to_string(result);
    return problems.empty() ? "" : "after run: " + check::problemsText(problems);
}

TEST_F(Mutation, KvoToolCopesWithMutatedFiles) {
    constexpr uint32_t kSeed = 20240518;
    constexpr int kCases = 60;
    auto failures = forEachCase(kCases, [&](int n, const std::string& path) {
        Case c = makeCase(kSeed, n);
        std::string broken = toolMisbehaves(path, c.bytes);
        return broken.empty() ? broken : describe(kSeed, n, c, broken);
    });
    for (const std::string& f : failures)
        ADD_FAILURE() << f;
}

}  // namespace
}  // namespace kvo
