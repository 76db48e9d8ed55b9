// What a simulated session amounted to: scenes, levels, ads shown per placement and refused per
// reason, events per analytics back-end, control files downloaded, snapshots written, uploaded
// and stored on the server.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace Orvane::Sim {

struct SessionSummary {
    double seconds = 0;
    bool laterStart = false;
    int sceneLoads = 0;
    std::string activeScene;
    int levelsFinished = 0;
    int dialogShows = 0;
    std::map<std::string, int> adsShown;    // per placement name
    std::map<std::string, int> adsRefused;  // per reason
    std::map<std::string, std::size_t> eventsPerBackEnd;
    std::map<std::string, int> mediationCalls;          // what the ad orchestrator asked of the mediation service
    std::map<std::string, int> controlFilesDownloaded;  // file name -> times
    int uploadsTried = 0;
    int uploadsAccepted = 0;
    int requestsFailed = 0;
    int requestsUnreachable = 0;                // of those, while the device had no network or the server was down
    std::size_t snapshotsUploaded = 0;          // in uploads the server accepted
    std::size_t snapshotsWaiting = 0;           // still in the device's upload file
    std::optional<std::int64_t> storedThisRun;  // none when the server could not be asked
    std::optional<std::int64_t> storedInAll;
    std::string storedUnknownWhy;  // without storedInAll: what the server did ("not reachable" when empty)

    std::size_t SnapshotsWritten() const { return snapshotsUploaded + snapshotsWaiting; }
    std::string Format() const;
};

}  // namespace Orvane::Sim
