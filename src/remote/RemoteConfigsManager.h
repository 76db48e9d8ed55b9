// Applies the maker's remote settings: on its first run it fetches the app configuration once
// and, only when the values come fresh from the server, switches every ad placement, the tester
// mode, the connectivity check and the banner offset. A behaviour of the first scene.
//
// Main loop only. A fetch that completes after the object is gone is still applied (the
// settings belong to the run, not to this object), so the completion holds no pointer to it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvane/platform/engine/Behaviour.h"
#include "orvane/platform/sdk/RemoteConfigSdk.h"

namespace Orvane::Services {

class RemoteConfigsManager : public Platform::Behaviour {
public:
    // Attribute records sent with the fetch; this game sends no attributes.
    struct userAttributes : Platform::ConfigAttributes {};
    struct appAttributes : Platform::ConfigAttributes {};

    static constexpr const char* TesterKey = "Tester";
    static constexpr const char* CheckConnectionKey = "NETC";
    static constexpr const char* BannerOffsetKey = "SBP";
    static constexpr float DefaultBannerOffset = 100.0f;

    static constexpr const char* DefaultOriginMessage = "No Setting Loaded this session; using default values";
    static constexpr const char* CachedOriginMessage =
        "No settings loaded this session; using cached values from a previous session.";
    static constexpr const char* RemoteOriginMessage = "New Settings loaded this session; update values accordingly";

    // Keys present in the configuration last applied; empty until one has been applied.
    const std::vector<std::string>& AllKeys() const { return *allKeys_; }

    void Start() override;

    void FetchRemoteConfiguration();
    // The fetch-completed handler: logs the origin and applies fresh values only.
    void ApplyRemoteSettings(const Platform::ConfigResponse& configResponse);
    // Applies every configuration key from the service's current app configuration.
    void SetRemoteConfigValues();

private:
    // Each returns the configuration's keys when it applied its values.
    static std::optional<std::vector<std::string>> ApplyResponse(const Platform::ConfigResponse& response,
                                                                 const Platform::RemoteConfigSdk* service);
    static std::vector<std::string> ApplyValues(const Platform::RemoteAppConfig& config);

    std::shared_ptr<std::vector<std::string>> allKeys_ = std::make_shared<std::vector<std::string>>();
    bool fetched_ = false;
};

}  // namespace Orvane::Services
