// Looks at the simulated device after every frame: applies the scenario's network changes and
// notes in the timeline the scene loads, the loading bar, the no-connection dialog, the pauses
// of the game and the scripted outages of the analytics server.
#pragma once

#include <string>

namespace Orvane::Platform {
class Engine;
}

namespace Orvane::Sim {

struct Scenario;
class Timeline;

class SessionWatch {
public:
    SessionWatch(Platform::Engine& engine, const Scenario& scenario, Timeline& timeline);

    void AfterFrame();

    int SceneLoads() const { return sceneLoads_; }
    int DialogShows() const { return dialogShows_; }

private:
    void WatchNetwork(double now);
    void WatchScenes(double now);
    void WatchLoadingBar(double now);
    void WatchDialog(double now);
    void WatchServer(double now);

    Platform::Engine& engine_;
    const Scenario& scenario_;
    Timeline& timeline_;
    std::string activeScene_;
    bool loading_ = false;
    double nextBarSample_ = 0;
    bool dialogShown_ = false;
    bool serverDown_ = false;
    int sceneLoads_ = 0;
    int dialogShows_ = 0;
};

}  // namespace Orvane::Sim
