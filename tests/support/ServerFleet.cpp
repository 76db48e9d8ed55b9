/*
 * Starts the servers one by one, gathering the port of each, and only then the balancer over those
 * ports; the first failure ends the start with its reason kept.
 */
#include "support/ServerFleet.h"

namespace Orvane::Testing {

ServerFleet::ServerFleet(std::filesystem::path folder, OrvaneServerOptions instance)
    : folder_(std::move(folder)), options_(std::move(instance)) {}

bool ServerFleet::Start(int count) {
    std::vector<int> ports;
    for (int i = 0; i < count; ++i) {
        // A fresh copy each round: it is moved into the process below, and the next instance needs
        // the shared options intact.
        OrvaneServerOptions options = options_;
        options.logFile = folder_ / ("instance" + std::to_string(i) + ".log");
        instances_.push_back(std::make_unique<OrvaneServerProcess>(std::move(options)));
        if (!instances_.back()->Start()) {
            failure_ = "instance " + std::to_string(i) + ": " + instances_.back()->StartFailure();
            return false;
        }
        ports.push_back(instances_.back()->port());
    }
    balancer_ = std::make_unique<HaproxyProcess>(folder_, ports);
    if (!balancer_->Start()) {
        failure_ = "haproxy: " + balancer_->Failure();
        return false;
    }
    return true;
}

}  // namespace Orvane::Testing
