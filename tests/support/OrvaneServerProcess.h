// The real orvane-server program as a child process on a loopback port, for tests: it serves the
// given control and keys files from its own data folder, its standard error goes to a log file,
// and it can be stopped like an operator would (SIGTERM), killed outright (SIGKILL) and started
// again on the same port and folder.
#pragma once

#include <sys/types.h>

#include <csignal>

#include <filesystem>
#include <string>
#include <vector>

namespace Orvane::Testing {

struct OrvaneServerOptions {
    std::filesystem::path dataFolder;   // empty: no --data (a --store among the extra flags)
    std::filesystem::path controlFile;  // binary or JSON, as the server reads either
    std::filesystem::path keysFile;
    std::vector<std::string> extraArgs;  // appended after the standard flags
    std::filesystem::path logFile;       // the server's standard error; empty: beside the data folder
};

class OrvaneServerProcess {
public:
    explicit OrvaneServerProcess(OrvaneServerOptions options);
    ~OrvaneServerProcess();  // kills the server if it still runs
    OrvaneServerProcess(const OrvaneServerProcess&) = delete;
    OrvaneServerProcess& operator=(const OrvaneServerProcess&) = delete;

    // Starts the server and waits for its listening line; false when it did not come up, with the
    // reason in StartFailure(). The first start picks a free port, a restart asks for that port again.
    // Call it from a thread that outlives the server: the child dies with the thread that started it.
    bool Start();
    // SIGTERM, then waits for the exit: the exit code, or -N when it ended by signal N; -1 when not running.
    int Stop() { return Signal(SIGTERM); }
    // SIGKILL, no chance to finish anything, then reaps it.
    void Kill() { Signal(SIGKILL); }
    // Sends `signal` and waits for the exit; the exit code as Stop() gives it.
    int Signal(int signal);
    bool Running() const { return pid_ > 0; }
    // The server's process id while it runs.
    pid_t pid() const { return pid_; }

    int port() const { return port_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Everything the server wrote to its standard error so far.
    std::string Log() const;
    const std::string& StartFailure() const { return startFailure_; }

private:
    OrvaneServerOptions options_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string startFailure_;
};

// Where tests find the server program.
std::string OrvaneServerBinary();

}  // namespace Orvane::Testing
