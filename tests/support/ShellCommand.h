// Runs a command line through the shell for tests that drive the programs, its standard
// output and error captured together.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace Orvane::Testing {

struct ShellOutcome {
    int exitCode = -1;  // -1 when the command did not run or ended by a signal
    std::string output;
};

// `command` has its arguments already quoted.
inline ShellOutcome RunShell(const std::string& command) {
    ShellOutcome outcome;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return outcome;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, n);
    const int status = pclose(pipe);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

}  // namespace Orvane::Testing
