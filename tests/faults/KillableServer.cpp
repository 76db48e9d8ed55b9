/*
 * Runs the server binary as a child process and learns its port from the first line it prints.
 * Start forks and reads that line through a pipe; Kill ends and reaps the child. The folder and
 * port_ outlive a kill, so a later Start resumes on the same address and data.
 */
#include "faults/KillableServer.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "sim/BuiltInServerFiles.h"

namespace Orvane::Testing {

KillableServer::KillableServer(std::string folder) : folder_(std::move(folder)) {
    std::ofstream(folder_ + "/control.json") << Sim::BuiltInServerFiles::ControlParametersJson(1);
    std::ofstream(folder_ + "/keys.json") << Sim::BuiltInServerFiles::KeysIndicesJson();
}

KillableServer::~KillableServer() { Kill(); }

bool KillableServer::Start() {
    if (Running()) return true;
    int out[2];
    if (pipe(out) != 0) return false;
    const std::string binary = ORVANE_BINARY_DIR "/orvane-server";
    std::vector<std::string> args{binary,   "--listen", "127.0.0.1:" + std::to_string(port_),
                                  "--data", folder_ + "/db", "--control", folder_ + "/control.json",
                                  "--keys", folder_ + "/keys.json"};
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    // The parent's own write end must go, or the read loop below would never see end-of-file when
    // the child dies before printing.
    close(out[1]);
    if (pid_ < 0) {
        close(out[0]);
        return false;
    }
    // "orvane-server listening on 127.0.0.1:PORT"
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    const auto colon = line.rfind(':');
    if (line.find("listening on") == std::string::npos || colon == std::string::npos) {
        Kill();
        return false;
    }
    // The first Start passes port 0, so the system picks one; a line ending in :40123 stores
    // 40123, which the next Start asks for again.
    port_ = std::stoi(line.substr(colon + 1));
    return true;
}

void KillableServer::Kill() {
    if (!Running()) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

}  // namespace Orvane::Testing
