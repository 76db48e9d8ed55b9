/*
 * Compares the engine and the scenario with what was last seen, once per frame, and writes a
 * timeline line when something changes. Network changes also flow the other way: the scripted
 * reachability is pushed into the engine. The remaining checks only observe, keeping their last
 * known state in members so that a lasting condition is reported once, not every frame.
 */
#include "sim/host/SessionWatch.h"

#include <fmt/format.h>

#include "orvane/core/NetworkConnection.h"
#include "orvane/platform/engine/Engine.h"
#include "orvane/platform/engine/Ui.h"
#include "sim/game/GameLoaderScene.h"
#include "sim/host/Scenario.h"
#include "sim/host/Timeline.h"

namespace Orvane::Sim {

namespace {
constexpr double kBarSampleSeconds = 0.5;
}

SessionWatch::SessionWatch(Platform::Engine& engine, const Scenario& scenario, Timeline& timeline)
    : engine_(engine), scenario_(scenario), timeline_(timeline) {}

void SessionWatch::AfterFrame() {
    // One reading of the clock serves all the checks, so lines from the same frame carry the same
    // time.
    const double now = engine_.RealtimeSinceStartup();
    WatchNetwork(now);
    WatchScenes(now);
    // Must follow WatchScenes, which sets the loading flag and the first sample time this check
    // relies on.
    WatchLoadingBar(now);
    WatchDialog(now);
    WatchServer(now);
}

void SessionWatch::WatchNetwork(double now) {
    auto wanted = scenario_.ReachabilityAt(now);
    // Compared with the engine's own state, so a reachability set elsewhere is put back to the
    // scripted one on the next frame.
    if (wanted == engine_.Reachability()) return;
    engine_.SetReachability(wanted);
    timeline_.Add(now, "network", fmt::format("network now {}", ReachabilityWord(wanted)));
}

void SessionWatch::WatchScenes(double now) {
    if (engine_.SceneLoadInProgress() && !loading_) {
        loading_ = true;
        // Makes the first bar sample due in this same frame.
        nextBarSample_ = now;
        timeline_.Add(now, "scene", "loading the main scene behind the loading bar");
    }
    // A change is recognised by name, so loading a scene with the active one's name again is not
    // counted.
    if (engine_.ActiveSceneName() != activeScene_) {
        activeScene_ = engine_.ActiveSceneName();
        ++sceneLoads_;
        timeline_.Add(now, "scene", fmt::format("scene \"{}\" active", activeScene_));
    }
}

void SessionWatch::WatchLoadingBar(double now) {
    if (!loading_) return;
    auto* barObject = engine_.FindIncludingInactive(GameLoaderScene::LoadingBarName);
    auto* bar = barObject ? barObject->GetComponent<Platform::Slider>() : nullptr;
    const bool done = !engine_.SceneLoadInProgress();
    // The end of the load forces a last sample even before the interval is up. A load from 10.0 to
    // 10.7 seconds is sampled at about 10.0, 10.5 and 10.7.
    if (bar && (now >= nextBarSample_ || done)) {
        timeline_.Add(now, "loading", fmt::format("loading bar {:.2f}", bar->value));
        nextBarSample_ = now + kBarSampleSeconds;
    }
    if (done) loading_ = false;
}

void SessionWatch::WatchDialog(double now) {
    auto* dialogObject = engine_.FindIncludingInactive(GameLoaderScene::DialogName);
    auto* dialog = dialogObject ? dialogObject->GetComponent<Services::NetworkConnection>() : nullptr;
    // A missing object or component counts as hidden, so a dialog that vanishes with its scene
    // still gets its hidden line.
    const bool shown = dialog && dialog->IsPlay;
    if (shown == dialogShown_) return;
    dialogShown_ = shown;
    if (shown) {
        ++dialogShows_;
        timeline_.Add(now, "dialog", "no-connection dialog shown, game paused");
    } else {
        timeline_.Add(now, "dialog", "no-connection dialog hidden, game resumed");
    }
}

void SessionWatch::WatchServer(double now) {
    const bool down = scenario_.ServerDownAt(now);
    if (down == serverDown_) return;
    serverDown_ = down;
    timeline_.Add(now, "server",
                  down ? "analytics server down (scripted outage): requests are refused"
                       : "analytics server back up (scripted outage over)");
}

}  // namespace Orvane::Sim
