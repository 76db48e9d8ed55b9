/*
 * Turns state that only grows or changes into timeline entries by comparing it, on every
 * AfterFrame, with what the previous call saw. The remembered values start empty or at zero, so
 * whatever is already there at the first call is noted then. Entries carry the time of the look,
 * not of the event itself.
 */
#include "sim/host/StartupWatch.h"

#include <fmt/format.h>

#include "orvane/core/DataManager.h"
#include "orvane/platform/engine/Engine.h"
#include "sim/host/Timeline.h"
#include "sim/sdk/SimPushService.h"
#include "sim/sdk/SimRemoteConfig.h"

namespace Orvane::Sim {

namespace {

const char* OriginText(int origin) {
    switch (origin) {
        case 0:
            return "default values";
        case 1:
            return "cached values";
        case 2:
            return "fresh from the server";
    }
    return "unknown origin";
}

}  // namespace

StartupWatch::StartupWatch(Platform::Engine& engine, Timeline& timeline, const SimRemoteConfig& remoteConfig,
                           int remoteOrigin, const SimPushService& push)
    : engine_(engine), timeline_(timeline), remoteConfig_(remoteConfig), remoteOrigin_(remoteOrigin), push_(push) {}

void StartupWatch::AfterFrame() {
    const double now = engine_.RealtimeSinceStartup();
    // Counts the fetches that have completed, not those begun. Going from 1 to 3 between two looks
    // gives a single entry.
    std::size_t answered = 0;
    for (const auto& fetch : remoteConfig_.Fetches()) answered += fetch.completedAt.has_value();
    if (answered > answeredFetches_) {
        answeredFetches_ = answered;
        timeline_.Add(now, "remote",
                      fmt::format("remote configuration answered: {}, {} keys", OriginText(remoteOrigin_),
                                  remoteConfig_.appConfig().GetKeys().size()));
    }
    const std::string& id = Services::DataManager::OneSignalPlayerId();
    if (id != playerId_) {
        playerId_ = id;
        // An id that becomes empty is remembered but not noted, so the same id coming back is
        // noted again.
        if (!id.empty()) timeline_.Add(now, "push", fmt::format("push player id known: {}", id));
    }
    if (push_.PromptsShown() > promptsShown_) {
        promptsShown_ = push_.PromptsShown();
        timeline_.Add(now, "push", "notification permission prompt shown");
    }
    if (push_.PromptsAnswered() > promptsAnswered_) {
        promptsAnswered_ = push_.PromptsAnswered();
        timeline_.Add(now, "push", "notification permission prompt answered");
    }
}

}  // namespace Orvane::Sim
