// The workloads of read-only opens beside a writer: another process holds the database for
// writing while this one opens it read-only, as a snapshot of the writer's last commit.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "bench/concat.h"
#include "bench/workloads.h"
#include "objmodel/object_database.h"

namespace kvo::bench {

namespace {

using Clock = std::chrono::steady_clock;

// A child process that holds the database at path for writing until this object goes.
class HeldFile {
  public:
    explicit HeldFile(const std::string& path) {
        int ready[2];
        int stop[2];
        if (::pipe(ready) != 0) return;
        if (::pipe(stop) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(stop[1]);
            hold(path, ready[1], stop[0]);
        }
        ::close(ready[1]);
        ::close(stop[0]);
        stop_ = stop[1];
        char opened = 0;
        ready_ = pid_ > 0 && ::read(ready[0], &opened, 1) == 1 && opened == 1;
        ::close(ready[0]);
    }
    ~HeldFile() {
        if (stop_ >= 0) ::close(stop_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool ready() const { return ready_; }

  private:
    // Opens the database, says whether it did, and waits for the end of `stop`.
    [[noreturn]] static void hold(const std::string& path, int ready, int stop) {
        ObjectDatabase db;
        db.setPath(path);
        char opened = db.openFile() == kOpenOk ? 1 : 0;
        bool told = ::write(ready, &opened, 1) == 1;
        char byte;
        while (told && ::read(stop, &byte, 1) > 0) {
        }
        db.closeFile();
        ::_exit(0);
    }

    pid_t pid_ = -1;
    int stop_ = -1;
    bool ready_ = false;
};

void kvoOpenBesideWriter(benchmark::State& state, const Dataset& data, std::string& answer) {
    std::filesystem::copy_file(data.optimizedPath(), data.workPath(),
                               std::filesystem::copy_options::overwrite_existing);
    HeldFile held(data.workPath());
    if (!held.ready()) {
        state.SkipWithError("the writer cannot open the database");
        return;
    }
    for (auto _ : state) {
        ObjectDatabase reader;
        reader.setPath(data.workPath());
        auto start = Clock::now();
        int result = reader.openReadOnly();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        const SnapshotOrigin& origin = reader.snapshotOrigin();
        answer = result != kOpenOk      ? concat("open gave ", result)
                 : !origin.besideWriter ? std::string("not beside the writer")
                 : !origin.vouched      ? std::string("not vouched for")
                                        : concat(reader.sizeBytes(), " bytes");
    }
}

}  // namespace

const std::map<std::string, Workload>& snapshotWorkloads() {
    static const std::map<std::string, Workload> all = {
        {"open-held/kvo", kvoOpenBesideWriter},
    };
    return all;
}

}  // namespace kvo::bench
