// Set-up shared by the tests that run a simulated device against the real orvane-server: a
// session where every level is won in 20 to 30 s on a steady network, and a host on a data
// folder. Header-only, as only the tests that link the simulator include it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "sim/host/SimHost.h"

namespace Orvane::Testing {

inline Sim::Scenario WinningScenario(std::string name, std::uint64_t seed, double minutes,
                                     std::int32_t uploadThreshold) {
    Sim::Scenario scenario = Sim::Scenario::Default();
    scenario.name = std::move(name);
    scenario.seed = seed;
    scenario.minutes = minutes;
    scenario.network = {};
    scenario.serverOutages = {};
    scenario.player.winChance = 1;
    scenario.player.minLevelSeconds = 20;
    scenario.player.maxLevelSeconds = 30;
    scenario.pipeline.uploadThresholdBytes = uploadThreshold;
    return scenario;
}

inline std::unique_ptr<Sim::SimHost> CreateSimHost(Sim::Scenario scenario, const std::string& dataDir,
                                                   const std::string& serverUrl) {
    Sim::SimOptions options;
    options.scenario = std::move(scenario);
    options.dataDir = dataDir;
    options.serverUrl = serverUrl;
    auto host = Sim::SimHost::Create(std::move(options));
    EXPECT_TRUE(host.ok()) << (host.ok() ? "" : host.error().Describe());
    return host.ok() ? std::move(host.value()) : nullptr;
}

}  // namespace Orvane::Testing
