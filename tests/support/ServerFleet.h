// orvane-server instances on one store behind HAProxy, for tests: every instance started with the
// same flags, each with its log in the folder, HAProxy checking them; all stopped with the object.
// Start and restart the instances from a thread that outlives them (see OrvaneServerProcess).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/HaproxyProcess.h"
#include "support/OrvaneServerProcess.h"

namespace Orvane::Testing {

class ServerFleet {
public:
    // `instance` is what every instance is started with; its log file is set per instance.
    ServerFleet(std::filesystem::path folder, OrvaneServerOptions instance);

    // Starts `count` instances, then HAProxy in front of them; false with the reason in Failure().
    bool Start(int count);
    const std::string& Failure() const { return failure_; }

    OrvaneServerProcess& instance(std::size_t index) { return *instances_[index]; }
    std::vector<std::unique_ptr<OrvaneServerProcess>>& instances() { return instances_; }
    // The port the devices post to.
    int port() const { return balancer_->port(); }

private:
    std::filesystem::path folder_;
    OrvaneServerOptions options_;
    std::vector<std::unique_ptr<OrvaneServerProcess>> instances_;
    std::unique_ptr<HaproxyProcess> balancer_;
    std::string failure_;
};

}  // namespace Orvane::Testing
