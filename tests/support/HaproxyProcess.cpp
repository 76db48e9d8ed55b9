/*
 * Runs HAProxy as a child process in front of servers on loopback ports. Start picks a port,
 * writes the text from Config into the folder, forks and executes the program, then polls until
 * the port accepts, the child exits or 10 s pass. The steps share pid_, which is positive only
 * while a child is left to reap; the destructor relies on that.
 */
#include "support/HaproxyProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "support/FileBytes.h"
#include "support/LoopbackPort.h"

namespace Orvane::Testing {
namespace {}  // namespace

HaproxyProcess::HaproxyProcess(std::filesystem::path folder, std::vector<int> backendPorts)
    : folder_(std::move(folder)), backendPorts_(std::move(backendPorts)) {}

HaproxyProcess::~HaproxyProcess() {
    // Without this check kill(-1) would signal every process the user may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    // Reaps the child so no zombie stays; a wait interrupted by a signal is repeated.
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::string HaproxyProcess::Config(int port, const std::vector<int>& backendPorts) {
    std::string config =
        "global\n"
        "    maxconn 4096\n"
        "\n"
        "defaults\n"
        "    mode http\n"
        "    timeout connect 2s\n"
        "    timeout client 60s\n"
        "    timeout server 60s\n"
        "    timeout http-request 60s\n"
        // A request the instance never answered goes to another one: storing is idempotent.
        "    retries 3\n"
        "    option redispatch 1\n"
        "    retry-on conn-failure empty-response response-timeout\n"
        // The instances take the client's address from it (--trusted-proxy).
        "    option forwardfor\n"
        "\n"
        "frontend uploads\n"
        "    bind 127.0.0.1:" +
        std::to_string(port) +
        "\n"
        "    default_backend orvane\n"
        "\n"
        "backend orvane\n"
        "    balance roundrobin\n"
        "    option httpchk GET /healthz\n"
        "    http-check expect status 200\n"
        "    default-server check inter 200ms fall 1 rise 1\n";
    // Names count from 1 to stay unique: ports 9001 and 9002 give orvane1 and orvane2.
    for (std::size_t i = 0; i < backendPorts.size(); ++i) {
        config += "    server orvane" + std::to_string(i + 1) + " 127.0.0.1:" + std::to_string(backendPorts[i]) + "\n";
    }
    return config;
}

bool HaproxyProcess::Start() {
    failure_.clear();
    port_ = FreeLoopbackPort();
    const std::filesystem::path configFile = folder_ / "haproxy.cfg";
    const std::filesystem::path logFile = folder_ / "haproxy.log";
    std::ofstream(configFile) << Config(port_, backendPorts_);
    const int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0) {
        failure_ = "cannot open " + logFile.string();
        return false;
    }
    std::string program = "/usr/sbin/haproxy";
    std::string config = configFile.string();
    // -db keeps HAProxy in the foreground, so pid_ remains the process to kill and reap.
    std::vector<char*> argv{program.data(), const_cast<char*>("-db"), const_cast<char*>("-f"), config.data(), nullptr};
    // Taken before the fork: if the parent dies before prctl takes effect, no death signal comes,
    // and the changed getppid tells the child to leave.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // gone with the test, whatever happens to it
        if (getppid() != parent) _exit(127);
        // The duplicates lack O_CLOEXEC, so the log stays open across execv.
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails; the polling loop then sees an exited child.
        _exit(127);
    }
    close(log);
    if (pid_ < 0) {
        failure_ = "cannot start " + program;
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (LoopbackPortAccepts(port_)) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Already reaped: the destructor must not signal a PID that may be reused.
            pid_ = -1;
            failure_ = "haproxy exited: " + ReadText(logFile);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The child may still run here; pid_ is kept so the destructor ends it.
    failure_ = "haproxy did not listen within 10 s: " + ReadText(logFile);
    return false;
}

}  // namespace Orvane::Testing
