// The real orvane-server binary as a child process on a loopback port, with the built-in control
// and keys files; it can be killed outright (SIGKILL, no chance to finish anything) and started
// again on the same port and database.
#pragma once

#include <sys/types.h>

#include <string>

namespace Orvane::Testing {

class KillableServer {
public:
    explicit KillableServer(std::string folder);
    ~KillableServer();
    KillableServer(const KillableServer&) = delete;
    KillableServer& operator=(const KillableServer&) = delete;

    // Starts the server and waits for its listening line; false when it did not come up.
    bool Start();
    // Kills it with SIGKILL and reaps it.
    void Kill();
    bool Running() const { return pid_ > 0; }

    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    std::string folder_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace Orvane::Testing
