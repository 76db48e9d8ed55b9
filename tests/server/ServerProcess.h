// Runs the real orvane-server program for tests: on a free loopback port with the given flags,
// its log captured, stopped by a signal like an operator would.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Orvane::Testing {

// A finished run of the program.
struct CommandResult {
    int exitCode = -1;  // -N when killed by signal N
    std::string out;
    std::string err;
};

class ServerProcess {
public:
    // Starts the server with --listen 127.0.0.1:0 and `args`, waits until it prints the port
    // it listens on. On failure returns nullptr and says why in `failure`.
    static std::unique_ptr<ServerProcess> Start(const std::vector<std::string>& args,
                                                const std::filesystem::path& logFile, std::string& failure);
    ~ServerProcess();  // kills the server if it still runs
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return port_; }
    // Sends the signal and waits for the exit; the exit code, or -N when killed by signal N.
    int Stop(int signal);
    // Everything the server wrote to its standard error so far.
    std::string Log() const;

    // Runs the program to its end with these arguments (no --listen added).
    static CommandResult Run(const std::vector<std::string>& args, const std::filesystem::path& scratch);

private:
    ServerProcess(pid_t pid, int stdoutPipe, std::filesystem::path logFile)
        : pid_(pid), stdoutPipe_(stdoutPipe), logFile_(std::move(logFile)) {}

    pid_t pid_;
    int stdoutPipe_;
    std::filesystem::path logFile_;
    int port_ = 0;
    bool exited_ = false;
};

std::string ServerBinary();

// Runs any program to its end, its output captured in files under `scratch`.
CommandResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& scratch);

}  // namespace Orvane::Testing
