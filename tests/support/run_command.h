// Running a shell command from a test: its standard output and its exit status.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace kvo::test {

struct CommandRun {
    int status;       // the exit status; -1 when the command could not run or did not exit
    std::string out;  // what it wrote to standard output
};

inline CommandRun runCommand(const std::string& line) {
    CommandRun run{-1, {}};
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.out.append(buffer.data(), n);
    int raw = ::pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

}  // namespace kvo::test
