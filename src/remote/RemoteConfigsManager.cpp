/*
 * Start leads to a single fetch. Its completion and ApplyRemoteSettings share ApplyResponse, which
 * logs where the values came from and goes on to ApplyValues only for the remote origin.
 * ApplyValues writes the settings into the ad and start-up objects that exist at that moment and
 * returns the configuration's keys, which the callers keep; an empty optional leaves the earlier
 * key list in place.
 */
#include "orvane/remote/RemoteConfigsManager.h"

#include <algorithm>

#include "orvane/ads/AdsHelper.h"
#include "orvane/core/OrvaneManager.h"
#include "orvane/core/ServicesContext.h"
#include "orvane/platform/engine/Engine.h"

namespace Orvane::Services {

namespace {

void LogInfo(const std::string& message) {
    if (auto* engine = Context().engine) engine->GetLog().Info(message);
}

void LogWarning(const std::string& message) {
    if (auto* engine = Context().engine) engine->GetLog().Warning(message);
}

}  // namespace

void RemoteConfigsManager::Start() { FetchRemoteConfiguration(); }

void RemoteConfigsManager::FetchRemoteConfiguration() {
    if (fetched_) return;
    // Set before the service is looked up, so a run without one also uses up the attempt and warns
    // once.
    fetched_ = true;
    auto* service = Context().remoteConfig;
    if (!service) {
        LogWarning("No remote-configuration service; keeping the scene's settings");
        return;
    }
    // Registered before the fetch starts, so a quick completion is not missed. The handler shares
    // ownership of the key list, but holds the service by plain pointer.
    service->AddFetchCompletedHandler([service, allKeys = allKeys_](const Platform::ConfigResponse& response) {
        if (auto keys = ApplyResponse(response, service)) *allKeys = std::move(*keys);
    });
    service->FetchConfigs(userAttributes{}, appAttributes{});
}

void RemoteConfigsManager::ApplyRemoteSettings(const Platform::ConfigResponse& configResponse) {
    if (auto keys = ApplyResponse(configResponse, Context().remoteConfig)) *allKeys_ = std::move(*keys);
}

void RemoteConfigsManager::SetRemoteConfigValues() {
    // No origin is checked on this path, unlike in ApplyRemoteSettings.
    if (auto* service = Context().remoteConfig) *allKeys_ = ApplyValues(service->appConfig());
}

std::optional<std::vector<std::string>> RemoteConfigsManager::ApplyResponse(const Platform::ConfigResponse& response,
                                                                            const Platform::RemoteConfigSdk* service) {
    switch (response.requestOrigin) {
        case Platform::ConfigOrigin::Default:
            LogInfo(DefaultOriginMessage);
            return std::nullopt;
        case Platform::ConfigOrigin::Cached:
            LogInfo(CachedOriginMessage);
            return std::nullopt;
        case Platform::ConfigOrigin::Remote:
            LogInfo(RemoteOriginMessage);
            // The origin is told whatever happens; values need a service to read them from.
            if (!service) return std::nullopt;
            return ApplyValues(service->appConfig());
    }
    // An origin code this build does not know: nothing to apply.
    return std::nullopt;
}

std::vector<std::string> RemoteConfigsManager::ApplyValues(const Platform::RemoteAppConfig& config) {
    std::vector<std::string> allKeys = config.GetKeys();

    if (auto* ads = AdsHelper::Instance) {
        // Every placement is written: one missing from the configuration is switched off.
        const std::vector<std::string> codes = ads->PlacementsKeys;
        for (const auto& code : codes) {
            // With WF the only key present, WF takes its configured value and AL is set to false.
            const bool present = std::find(allKeys.begin(), allKeys.end(), code) != allKeys.end();
            const bool value = present && config.GetBool(code, false);
            // The codes come from the table itself, so the lookup cannot miss.
            static_cast<void>(ads->SetPlacementActive(code, value));
        }
    } else {
        LogWarning("Remote settings: no ad orchestrator, placements left as they are");
    }

    if (auto* bootstrap = OrvaneManager::Instance) {
        // A missing key does not keep the current setting: tester mode falls to false and the
        // connectivity check to true.
        bootstrap->SetIsTester(config.GetBool(TesterKey, false));
        bootstrap->SetCanCheckConnection(config.GetBool(CheckConnectionKey, true));
    } else {
        LogWarning("Remote settings: no bootstrap, tester mode and connectivity check left as they are");
    }

    // The offset falls back as well, to 100. A missing orchestrator was already logged above.
    if (auto* ads = AdsHelper::Instance)
        ads->MoveElementsInGameBanner = config.GetFloat(BannerOffsetKey, DefaultBannerOffset);
    // The keys are returned even when neither object existed to take the values.
    return allKeys;
}

}  // namespace Orvane::Services
