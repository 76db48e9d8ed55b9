// A world for the ad subsystem's tests: the simulated mediation and app-open SDKs and the
// recording analytics back-ends installed, the data store's start-up flags set, and helpers
// that read back what the ad flow recorded (no-ad reasons, availability reports, views).
// Frames are 0.25 s long, so every clock reading is exact and the request passes fall on
// known times (every 1.25 s after the first one at 5.25 s).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orvane/ads/AdsHelper.h"
#include "orvane/core/DataManager.h"
#include "orvane/core/ServicesContext.h"
#include "orvane/platform/engine/Engine.h"
#include "sim/sdk/RecordingAnalytics.h"
#include "sim/sdk/SimAppOpenAdSdk.h"
#include "sim/sdk/SimMediationSdk.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {

using Services::AdPlacements;
using Services::AdsHelper;

struct NoAdRecord {
    std::string type;
    std::string reason;
    bool operator==(const NoAdRecord&) const = default;
};

struct AvailabilityRecord {
    std::string type;
    std::string adTag;
    std::int64_t countOfNotAvailable = 0;
    bool operator==(const AvailabilityRecord&) const = default;
};

// A script with no chance in it: everything fills, nothing fails, rewards are granted.
inline Sim::SimMediationScript CertainMediation() {
    Sim::SimMediationScript script;
    script.initSeconds = 0;
    script.interstitialFill = 1;
    script.interstitialLoadSeconds = 1;
    script.rewardedFill = 1;
    script.rewardedLoadSeconds = 1;
    script.rewardChance = 1;
    script.rewardBeforeCloseSeconds = 0.5;
    script.showFailureChance = 0;
    script.adSeconds = 5;
    script.bannerLoads = true;
    script.bannerLoadSeconds = 1;
    return script;
}

class AdsFixture : public ServicesTest {
protected:
    static constexpr double kFrame = 0.25;

    explicit AdsFixture(Sim::SimMediationScript script = CertainMediation(), Sim::SimAppOpenScript appOpen = {})
        : mediation(*engine, script, 11), appOpenAds(*engine, appOpen, 13) {
        auto& context = Services::Context();
        context.mediation = &mediation;
        context.appOpenAds = &appOpenAds;
        analytics.InstallInto(context);
        Services::DataManager::SetIsFullyInitialized(true);
        Services::DataManager::SetISLevelUpMediationIsInitialized(true);
        Services::DataManager::SetREMOVE_ADS_KEY("None");
        AdsHelper::IS_ENABLED = true;
    }

    // The scene goes before the stand-ins it calls into as it is torn down; a Firebase dependency
    // check, which finishes on a thread of its own and posts to the engine, goes before both.
    ~AdsFixture() override {
        analytics.firebase.WaitForDependencyChecks();
        engine.reset();
    }

    // The orchestrator as the first scene creates it; Initialize as the bootstrap calls it.
    AdsHelper& CreateAds(bool initialize = true) {
        auto& helper = engine->CreateGameObject("AdsHelper").AddComponent<AdsHelper>();
        if (initialize) helper.Initialize();
        return helper;
    }

    void Run(double seconds) { engine->RunFor(seconds, 1.0 / kFrame); }
    void RunUntilTime(double realSeconds) {
        while (engine->RealtimeSinceStartup() + kFrame / 2 < realSeconds) engine->Tick(kFrame);
    }
    bool RunUntilTrue(const std::function<bool()>& pred, double limitSeconds) {
        return engine->RunUntil(pred, limitSeconds, 1.0 / kFrame);
    }
    double Now() const { return engine->RealtimeSinceStartup(); }
    void SetRemoveAdsBalance(int balance) { EXPECT_TRUE(settings->SetInt("None", balance).ok()); }

    // When the orchestrator made each call of this name to the mediation service.
    std::vector<double> CallTimes(const std::string& name) const {
        std::vector<double> times;
        for (auto& call : mediation.Calls())
            if (call.name == name) times.push_back(call.atSeconds);
        return times;
    }
    std::vector<NoAdRecord> NoAds() const {
        std::vector<NoAdRecord> out;
        for (auto& e : analytics.firebase.Events())
            if (e.call.name == "NoAd") out.push_back({Text(e.call, "Type"), Text(e.call, "Reason")});
        return out;
    }
    std::vector<AvailabilityRecord> IronSourceReports() const {
        std::vector<AvailabilityRecord> out;
        for (auto& e : analytics.firebase.Events())
            if (e.call.name == "IronSource")
                out.push_back({Text(e.call, "Type"), Text(e.call, "AdTag"), Integer(e.call, "CountOfNotAvailable")});
        return out;
    }
    std::vector<std::string> WatchedAds() const {
        std::vector<std::string> out;
        for (auto& e : analytics.firebase.Events())
            if (e.call.name == "WatchAd") out.push_back(Text(e.call, "Type"));
        return out;
    }
    std::size_t FirebaseEventCount() const { return analytics.firebase.Events().size(); }

    static std::string Text(const Sim::NamedFirebaseEvent& event, const std::string& name) {
        for (auto& p : event.parameters)
            if (p.name == name)
                if (auto* s = std::get_if<std::string>(&p.value)) return *s;
        return "<absent>";
    }
    static std::int64_t Integer(const Sim::NamedFirebaseEvent& event, const std::string& name) {
        for (auto& p : event.parameters)
            if (p.name == name)
                if (auto* i = std::get_if<std::int64_t>(&p.value)) return *i;
        return -1;
    }

    Sim::RecordingAnalytics analytics;
    Sim::SimMediationSdk mediation;
    Sim::SimAppOpenAdSdk appOpenAds;
};

}  // namespace Orvane::Testing
