/*
 * Brings up two IronSource services that both use the push player id but wait for it separately.
 * Ad quality is started by a routine of this behaviour that polls once per frame. Analytics starts
 * at once if the id is known, or else hands its start function to a PlayerIdWaiter. Either start
 * does nothing when its SDK is absent from the context.
 */
#include "orvane/analytics_events/AnalyticsInitializer.h"

#include <algorithm>
#include <memory>

#include "orvane/analytics_events/PlayerIdWaiter.h"
#include "orvane/core/BuildConfig.h"
#include "orvane/core/OrvaneManager.h"
#include "orvane/core/ServicesContext.h"
#include "orvane/platform/sdk/IronSourceAnalyticsSdk.h"

namespace Orvane::Services {

namespace {

void StartIronSourceAnalytics(std::string playerId) {
    auto* ironSource = Context().ironSourceAnalytics;
    if (!ironSource) return;
    // The id is taken by value, so the edit stays local: "ab-12" becomes "ab_12". The user id is
    // set before Start.
    std::replace(playerId.begin(), playerId.end(), '-', '_');
    ironSource->SetAppUserId(playerId);
    ironSource->Start();
}

}  // namespace

void AnalyticsInitializer::Start() { StartRoutine(InitializeAfterGettingUserId()); }

Platform::Routine AnalyticsInitializer::InitializeAfterGettingUserId() {
    while (OrvaneManager::OneSignalPlayerId().empty()) co_await Platform::NextFrame{};
    initializeIronsourceAdQuality();
}

void AnalyticsInitializer::initializeIronsourceAdQuality() {
    auto* adQuality = Context().adQuality;
    if (!adQuality) return;
    Platform::AdQualityConfig config;
    config.adQualityInitCallback = std::make_shared<AdQualitySdkInit>();
    const std::string playerId = OrvaneManager::OneSignalPlayerId();
    // The routine arrives here with an id, but a direct call may not; userId is then left unset.
    if (!playerId.empty()) config.userId = playerId;
    config.testMode = false;
    config.logLevel = Platform::AdQualityLogLevel::Error;
    adQuality->Initialize(Config().adQualityAppKey, config);
}

void AnalyticsInitializer::InitializeIronsourceAnalytics() {
    const std::string playerId = OrvaneManager::OneSignalPlayerId();
    if (!playerId.empty()) {
        StartIronSourceAnalytics(playerId);
        return;
    }
    // Without an id there is no app user id to give; wait for the push service to learn it.
    if (auto* engine = Context().engine)
        PlayerIdWaiter::StartWaiting(*engine, "IronSourceAnalyticsStart", StartIronSourceAnalytics);
}

void AnalyticsInitializer::PlugIntoBootstrap(BootstrapSeams& seams) {
    seams.initializeIronSourceAnalytics = &AnalyticsInitializer::InitializeIronsourceAnalytics;
}

}  // namespace Orvane::Services
