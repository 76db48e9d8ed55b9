// Programs started as child processes of a population run, each in a folder of its own with its
// standard output dropped and its standard error in a file, and reaped as they end. The run
// keeps SIGINT, SIGTERM and SIGCHLD blocked in all its threads and waits for them itself; a
// child starts with no signal blocked and the default actions.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "orvane/platform/common/Result.h"

namespace Orvane::Sim {

struct ChildProgram {
    std::string program;  // a path
    std::vector<std::string> arguments;
    std::filesystem::path workingFolder;
    std::filesystem::path errorFile;  // its standard error, truncated first
};

struct EndedChild {
    int key = 0;
    int exitCode = 0;  // -N when it ended by signal N
};

class ChildProcesses {
public:
    ChildProcesses() = default;
    ~ChildProcesses();  // ends and reaps whatever still runs
    ChildProcesses(const ChildProcesses&) = delete;
    ChildProcesses& operator=(const ChildProcesses&) = delete;

    // Starts the program, known by `key` from then on.
    Platform::Status Start(int key, const ChildProgram& child);
    // The children that have ended since the last call; never waits.
    std::vector<EndedChild> Reap();
    void SignalAll(int signal);
    std::size_t Running() const { return running_.size(); }

private:
    std::map<pid_t, int> running_;  // pid -> key
};

}  // namespace Orvane::Sim
