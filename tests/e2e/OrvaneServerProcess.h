// The real orvane-server binary as a child process on a loopback port, serving the built-in
// control and keys files from a folder of its own; it can be stopped and started again on the
// same port and database (the server going down and coming back).
#pragma once

#include <sys/types.h>

#include <string>

namespace Orvane::Testing {

class OrvaneServerProcess {
public:
    // Files and database live in folder; the first start picks a free port.
    explicit OrvaneServerProcess(std::string folder);
    ~OrvaneServerProcess();
    OrvaneServerProcess(const OrvaneServerProcess&) = delete;
    OrvaneServerProcess& operator=(const OrvaneServerProcess&) = delete;

    // Starts the server and waits for its listening line; false when it did not come up.
    bool Start();
    // Stops it with SIGTERM and waits for it to exit.
    void Stop();
    bool Running() const { return pid_ > 0; }

    int port() const { return port_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    std::string folder_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace Orvane::Testing
