// The simulated device: one engine on a virtual clock (or paced live), the installation's
// settings in its data folder, the HTTP client to the analytics server, every simulated SDK,
// the services context, the bootstrap's seams wired to the services, and the two scenes.
// One host per process: the services keep process-wide state.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "orvane/platform/common/Result.h"
#include "sim/host/Scenario.h"
#include "sim/host/SessionRecord.h"
#include "sim/host/SessionSummary.h"
#include "sim/host/Timeline.h"

namespace Orvane::Platform {
class Engine;
}

namespace Orvane::Services {
struct BootstrapSeams;
}

namespace Orvane::Sim {

struct SimOptions {
    Scenario scenario = Scenario::Default();
    std::string dataDir = "orvane-data";
    std::string serverUrl;  // the analytics server's base URL; required
    // The installation's number; with the seed it makes the push player id when the scenario
    // names none.
    std::uint64_t installation = 1;
    // Where the session's wall clock starts; none: now. Snapshot times follow it, so a later
    // start of the same data folder can be on another day.
    std::optional<std::chrono::system_clock::time_point> start;
    // The embedded server's read side asks for a fresh random token instead of answering every
    // loopback peer; a browser gets in through DashboardLink.
    bool tokenForDashboard = false;
    // The read token of a server given by serverUrl whose read side asks for one: the summary
    // asks it how many snapshots it holds with this token.
    std::optional<std::string> serverReadToken;
    bool live = false;
    double fps = 60;
    std::ostream* timelineOut = nullptr;  // the timeline as it happens, when set
    std::ostream* progressOut = nullptr;  // a line per simulated minute, when set
    // Real time that work off the main loop is slowed by: the HTTP worker before each request
    // and before each completion, the Firebase dependency check before it completes. The
    // session on the virtual clock stays the same whatever it is.
    std::chrono::milliseconds offLoopDelay{0};
};

class ObservedHttpClient;
class RecordingAnalytics;

class SimHost {
public:
    static Platform::Result<std::unique_ptr<SimHost>> Create(SimOptions options);
    ~SimHost();
    SimHost(const SimHost&) = delete;
    SimHost& operator=(const SimHost&) = delete;

    // Starts the first scene and runs the session to its end (length or level count).
    void Run();
    // Runs frames until pred holds or limitSeconds of session time passed (tests drive it).
    bool RunUntil(const std::function<bool()>& pred, double limitSeconds);
    // Loads the first scene; Run does it too.
    void Start();
    // Whether the data folder held an installation already.
    bool IsLaterStart() const { return laterStart_; }

    // The session so far; asks the server how much it stored.
    SessionSummary Summary() const;
    // What the session played, from the device's own records (no question to the server).
    SessionRecord Record() const;
    // Writes every analytics back-end call as JSON lines into the open file called name.
    Platform::Status WriteEvents(std::ostream& out, const std::string& name) const;

    Platform::Engine& engine();
    // What the analytics back-ends received, and the requests to the server with their answers.
    const RecordingAnalytics& Recording() const;
    const ObservedHttpClient& Http() const;
    // The base URL the device uploads to.
    const std::string& ServerUrl() const;
    // The embedded server's dashboard with a one-time login code; nullopt with an outside server.
    std::optional<std::string> DashboardLink();
    // The file holding the embedded server's read token, when it has one.
    const std::optional<std::filesystem::path>& TokenFile() const { return tokenFile_; }
    Timeline& timeline() { return timeline_; }
    const SimOptions& options() const { return options_; }

    struct Parts;

private:
    Platform::Status WriteTokenFile();
    explicit SimHost(SimOptions options);
    Platform::Status Open();
    Platform::Status OpenEngine();
    Platform::Status ConnectServer();
    void MakeStandIns();
    void InstallServices();
    void WireSeams(Services::BootstrapSeams& seams);
    void AfterFrame();

    SimOptions options_;
    Timeline timeline_;
    std::unique_ptr<Parts> parts_;
    bool started_ = false;
    bool laterStart_ = false;
    std::optional<std::string> readToken_;  // the read token of the server in use, when it has one
    std::optional<std::filesystem::path> tokenFile_;
    double nextProgress_ = 60;
    std::optional<std::int64_t> storedAtStart_;
    std::set<std::int64_t> waitingAtStart_;  // sequence numbers in the upload file before the session
};

}  // namespace Orvane::Sim
