// A session on the virtual clock does not depend on how fast the work off the main loop runs:
// with the HTTP worker slowed before each request and before each completion, and the Firebase
// dependency check slowed before it completes, the timeline, the summary and every analytics
// call are byte for byte those of a run without the delay.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "sim/host/SimHost.h"
#include "sim/sdk/RecordingAnalytics.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {
namespace {

// The default session, shortened to its start-up, first levels and first upload.
Sim::Scenario ShortDefault() {
    Sim::Scenario scenario = Sim::Scenario::Default();
    scenario.minutes = 6;
    return scenario;
}

// Outages of both kinds over uploads, and SDK notices from the SDKs' own threads.
Sim::Scenario WithOutages() {
    Sim::Scenario scenario = Sim::Scenario::Default();
    scenario.name = "outages";
    scenario.seed = 7;
    scenario.minutes = 5;
    scenario.network = {{0, Platform::NetworkReachability::ReachableViaLocalAreaNetwork},
                        {100, Platform::NetworkReachability::NotReachable},
                        {130, Platform::NetworkReachability::ReachableViaCarrierDataNetwork}};
    scenario.serverOutages = {{150, 330}};  // over the upload at the end of the session too
    scenario.pipeline.uploadThresholdBytes = 800;
    scenario.mediation.callbacksFromOtherThread = true;
    scenario.appOpen.callbacksFromOtherThread = true;
    return scenario;
}

// The session's timeline and summary as orvane-sim prints them, then the analytics calls as
// JSON lines; run in the current folder, so the timeline names the same data folder each time.
std::string SessionText(const Sim::Scenario& scenario, std::chrono::milliseconds offLoopDelay) {
    Sim::SimOptions options;
    options.scenario = scenario;
    options.dataDir = "device";
    options.offLoopDelay = offLoopDelay;
    auto host = Sim::SimHost::Create(std::move(options));
    if (!host) return "cannot create the host: " + host.error().Describe();
    host.value()->Run();
    std::string text;
    for (const auto& entry : host.value()->timeline().Entries()) text += Sim::Timeline::Format(entry) + "\n";
    return text + host.value()->Summary().Format() + host.value()->Recording().JsonLines();
}

// SessionText in a process of its own, as the services keep process-wide state; the text
// comes back through a pipe.
std::string RunSession(const Sim::Scenario& scenario, std::chrono::milliseconds offLoopDelay) {
    TempFolder folder;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return "cannot open a pipe";
    const pid_t child = fork();
    if (child < 0) return "cannot fork";
    if (child == 0) {
        close(pipeEnds[0]);
        const std::string text =
            chdir(folder.str().c_str()) == 0 ? SessionText(scenario, offLoopDelay) : "cannot enter " + folder.str();
        for (std::size_t sent = 0; sent < text.size();) {
            const ssize_t n = write(pipeEnds[1], text.data() + sent, text.size() - sent);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(pipeEnds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += "\nthe session's process did not end cleanly";
    return text;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(SlowOffLoopWorkTest, SlowWorkersLeaveTheSessionUnchanged) {
    const struct {
        const char* name;
        Sim::Scenario scenario;
        const char* mustShow;  // a line showing the run went through what the case is about
    } cases[] = {
        {"default", ShortDefault(), "bytes: status 200"},
        {"outages", WithOutages(), "failed (connection refused)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string quick = RunSession(c.scenario, std::chrono::milliseconds(0));
        const std::string slow = RunSession(c.scenario, std::chrono::milliseconds(25));
        ASSERT_TRUE(Has(quick, "summary\n")) << quick;
        EXPECT_TRUE(Has(quick, c.mustShow)) << quick;
        EXPECT_EQ(quick, slow);
    }
}

}  // namespace
}  // namespace Orvane::Testing
