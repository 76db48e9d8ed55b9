/*
 * Runs the server program as a child process and learns its port from the first line it prints.
 * Start builds the arguments, forks with stdout on a pipe and stderr on the log file, and waits in
 * ReadListeningPort. Signal is the way down for Stop, Kill and the destructor: it sends the
 * signal, reaps the child and resets pid_, after which Start may run again. port_ outlives the
 * child, so a restart asks for the same address.
 */
#include "support/OrvaneServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "support/FileBytes.h"
#include "support/RunProgram.h"

namespace Orvane::Testing {
namespace {

// Reads the stdout pipe until the "orvane-server listening on HOST:PORT" line; 0 on failure or time-out.
int ReadListeningPort(int fd, std::string& seen) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto end = seen.find('\n'); end != std::string::npos) {
            const auto colon = seen.rfind(':', end);
            if (seen.find("listening on") == std::string::npos || colon == std::string::npos) return 0;
            return std::atoi(seen.substr(colon + 1, end - colon - 1).c_str());
        }
        pollfd ready{fd, POLLIN, 0};
        // The short wait brings the loop back to the deadline check even when the server prints
        // nothing.
        if (poll(&ready, 1, 100) <= 0) continue;
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // End of file means that the write end is closed, usually because the server exited, so
        // there is no point in waiting out the deadline.
        if (n <= 0) return 0;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace

std::string OrvaneServerBinary() { return ORVANE_BINARY_DIR "/orvane-server"; }

OrvaneServerProcess::OrvaneServerProcess(OrvaneServerOptions options) : options_(std::move(options)) {
    // A data folder /tmp/t/db gives /tmp/t/db.server.log, next to the folder and not inside it.
    if (options_.logFile.empty()) options_.logFile = options_.dataFolder.string() + ".server.log";
}

OrvaneServerProcess::~OrvaneServerProcess() { Kill(); }

bool OrvaneServerProcess::Start() {
    if (Running()) return true;
    startFailure_.clear();
    const std::string binary = OrvaneServerBinary();
    // port_ is 0 before the first successful start, and binding port 0 lets the system pick a free
    // one.
    std::vector<std::string> args{binary,
                                  "--listen",
                                  "127.0.0.1:" + std::to_string(port_),
                                  "--control",
                                  options_.controlFile.string(),
                                  "--keys",
                                  options_.keysFile.string()};
    if (!options_.dataFolder.empty()) args.insert(args.end(), {"--data", options_.dataFolder.string()});
    args.insert(args.end(), options_.extraArgs.begin(), options_.extraArgs.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not change from here until exec.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // Appending keeps the output of earlier runs, so after a restart Log() returns all of them.
    const int log = open(options_.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0) {
        startFailure_ = "cannot open the server log " + options_.logFile.string();
        return false;
    }
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(log);
        startFailure_ = "pipe failed";
        return false;
    }
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls until exec: the test may run other threads.
        // A test that dies takes its server with it (it would hold the port and the test's output).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        // The copies made by dup2 do not carry the close-on-exec flag; the original descriptors do
        // and vanish at exec.
        dup2(out[1], STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    // While the parent held the write end, the read would never see end of file when the server
    // exits early.
    close(out[1]);
    close(log);
    if (pid_ < 0) {
        close(out[0]);
        startFailure_ = "cannot start " + binary;
        return false;
    }
    std::string seen;
    const int port = ReadListeningPort(out[0], seen);
    close(out[0]);
    if (port <= 0) {
        // Killing first reaps the child, so Running() is false again and the log is read after its
        // last write.
        Kill();
        startFailure_ = "the server did not start: " + seen + Log();
        return false;
    }
    port_ = port;
    return true;
}

// Use only signals that end the server: the wait below has no time limit.
int OrvaneServerProcess::Signal(int signal) {
    if (!Running()) return -1;
    kill(pid_, signal);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return ExitCodeOf(status);
}

std::string OrvaneServerProcess::Log() const { return ReadText(options_.logFile); }

}  // namespace Orvane::Testing
