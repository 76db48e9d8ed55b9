// HAProxy in front of a fleet of orvane-server instances, for tests: a generated configuration
// (round robin, GET /healthz checks every 200 ms, a connection refused tried on another
// instance), a free loopback port, and the process stopped with the object.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace Orvane::Testing {

class HaproxyProcess {
public:
    // `folder` holds the configuration and the log; `backendPorts` are the instances' ports on
    // 127.0.0.1.
    HaproxyProcess(std::filesystem::path folder, std::vector<int> backendPorts);
    ~HaproxyProcess();
    HaproxyProcess(const HaproxyProcess&) = delete;
    HaproxyProcess& operator=(const HaproxyProcess&) = delete;

    // Starts HAProxy and waits until it accepts connections; false with the reason in Failure().
    bool Start();
    int port() const { return port_; }
    const std::string& Failure() const { return failure_; }

    // The configuration a fleet of instances on these ports needs, listening on `port`.
    static std::string Config(int port, const std::vector<int>& backendPorts);

private:
    std::filesystem::path folder_;
    std::vector<int> backendPorts_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string failure_;
};

}  // namespace Orvane::Testing
