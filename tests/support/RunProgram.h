// Runs a program to its end for tests, with its arguments as they are (no shell), its standard
// output and error captured.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Orvane::Testing {

// A finished run of a program.
struct CommandResult {
    int exitCode = -1;  // -N when killed by signal N; -1 when it could not be started (err says why)
    std::string out;
    std::string err;
};

struct RunOptions {
    std::filesystem::path workingFolder;  // empty: the test's own
    bool errorIntoOutput = false;         // standard error joins `out`, in the order written, as 2>&1
};

// A wait status as the exit code: -N when the process ended by signal N.
int ExitCodeOf(int waitStatus);

// Runs `program` (a path) with these arguments and waits for it to end. Its standard input is
// empty, its environment the test's.
CommandResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const RunOptions& options = {});

}  // namespace Orvane::Testing
