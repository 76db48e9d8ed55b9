// The game's own adapters for two of the services' SDK interfaces, Firebase Analytics and
// AppMetrica: each call becomes one line on the game's console. A shipping game forwards the
// same calls to the vendors' SDKs instead. Main loop only.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "orvane/platform/sdk/AppMetricaSdk.h"
#include "orvane/platform/sdk/FirebaseAnalyticsSdk.h"

namespace Embed {

class ConsoleFirebase final : public Orvane::Platform::FirebaseAnalyticsSdk {
public:
    explicit ConsoleFirebase(std::ostream& out) : out_(out) {}

    void LogEvent(const std::string& name, const Orvane::Platform::FirebaseParameters& parameters) override;
    void SetUserId(const std::string& userId) override;
    void SetAnalyticsCollectionEnabled(bool enabled) override;
    // The check has nothing to fix here, so it completes at once, on the calling thread.
    void CheckAndFixDependenciesAsync(
        std::function<void(Orvane::Platform::FirebaseDependencyStatus)> completed) override;

private:
    std::ostream& out_;
};

class ConsoleAppMetrica final : public Orvane::Platform::AppMetricaSdk {
public:
    explicit ConsoleAppMetrica(std::ostream& out) : out_(out) {}

    void ReportEvent(const std::string& name, const Orvane::Platform::AppMetricaMap& parameters) override;
    void SetUserProfileID(const std::string& profileId) override;

private:
    std::ostream& out_;
};

}  // namespace Embed
