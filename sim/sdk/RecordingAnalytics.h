// Recording stand-ins for the six analytics back-ends: each keeps every call with its typed,
// ordered parameters so tests can compare exactly what was sent, and the whole recording can be
// written as JSON lines, one call a line in the order the calls were made.
//
// Thread-safety: main loop only, except the Firebase dependency check, which completes on a
// thread of its own (as the real one may); the Firebase recorder locks around what it keeps.
// Given the engine, the check completes in the next frame while the main loop waits for its
// thread, so where its calls fall among the others never depends on thread scheduling.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "orvane/platform/common/Result.h"
#include "orvane/platform/sdk/AdQualitySdk.h"
#include "orvane/platform/sdk/AppMetricaSdk.h"
#include "orvane/platform/sdk/CrashlyticsSdk.h"
#include "orvane/platform/sdk/EngineAnalyticsSdk.h"
#include "orvane/platform/sdk/FirebaseAnalyticsSdk.h"
#include "orvane/platform/sdk/IronSourceAnalyticsSdk.h"

namespace Orvane::Platform {
class Engine;
}

namespace Orvane::Services {
struct ServicesContext;
}

namespace Orvane::Sim {

// Every recorded call carries its place in the order of all calls to all six back-ends.
template <typename T>
struct Recorded {
    std::uint64_t sequence;
    T call;
};

struct NamedFirebaseEvent {
    std::string name;
    Platform::FirebaseParameters parameters;

    bool operator==(const NamedFirebaseEvent&) const = default;
};

struct NamedAppMetricaEvent {
    std::string name;
    Platform::AppMetricaMap parameters;

    bool operator==(const NamedAppMetricaEvent&) const = default;
};

struct NamedEngineAnalyticsEvent {
    std::string name;
    Platform::EngineAnalyticsParameters parameters;

    bool operator==(const NamedEngineAnalyticsEvent&) const = default;
};

struct RecordedImpression {
    Platform::ImpressionMediation mediation;
    std::string allData;

    bool operator==(const RecordedImpression&) const = default;
};

struct RecordedAdQualityStart {
    std::string appKey;
    std::optional<std::string> userId;
    bool testMode;
    Platform::AdQualityLogLevel logLevel;
    bool hasCallback;

    bool operator==(const RecordedAdQualityStart&) const = default;
};

class RecordingAnalytics {
public:
    class Firebase final : public Platform::FirebaseAnalyticsSdk {
    public:
        explicit Firebase(RecordingAnalytics& owner) : owner_(owner) {}
        ~Firebase() override;

        void LogEvent(const std::string& name, const Platform::FirebaseParameters& parameters) override;
        void SetUserId(const std::string& userId) override;
        void SetAnalyticsCollectionEnabled(bool enabled) override;
        void CheckAndFixDependenciesAsync(std::function<void(Platform::FirebaseDependencyStatus)> completed) override;

        // What the next dependency check reports.
        Platform::FirebaseDependencyStatus dependencyStatus = Platform::FirebaseDependencyStatus::Available;
        // Real time the check's thread takes before it completes (a slow device).
        std::chrono::milliseconds completionDelay{0};
        // Completes each check in the engine's next frame (on its own thread, the main loop
        // waiting) instead of whenever its thread gets to run. Set before the first check.
        void CompleteChecksInFramesOf(Platform::Engine& engine) { engine_ = &engine; }
        // Waits until every dependency check started so far has completed (those left to the
        // engine's next frame are not waited for).
        void WaitForDependencyChecks();

        std::vector<Recorded<NamedFirebaseEvent>> Events() const;
        std::vector<Recorded<std::string>> UserIds() const;
        std::vector<Recorded<bool>> CollectionSwitches() const;
        int DependencyChecks() const;

    private:
        friend class RecordingAnalytics;
        RecordingAnalytics& owner_;
        mutable std::mutex mutex_;
        std::vector<Recorded<NamedFirebaseEvent>> events_;
        std::vector<Recorded<std::string>> userIds_;
        std::vector<Recorded<bool>> collectionSwitches_;
        std::vector<std::uint64_t> dependencyChecks_;
        std::vector<std::thread> checks_;
        Platform::Engine* engine_ = nullptr;
    };

    class AppMetrica final : public Platform::AppMetricaSdk {
    public:
        explicit AppMetrica(RecordingAnalytics& owner) : owner_(owner) {}
        void ReportEvent(const std::string& name, const Platform::AppMetricaMap& parameters) override;
        void SetUserProfileID(const std::string& profileId) override;

        std::vector<Recorded<NamedAppMetricaEvent>> events;
        std::vector<Recorded<std::string>> profileIds;

    private:
        RecordingAnalytics& owner_;
    };

    class EngineAnalytics final : public Platform::EngineAnalyticsSdk {
    public:
        explicit EngineAnalytics(RecordingAnalytics& owner) : owner_(owner) {}
        Platform::EngineAnalyticsResult CustomEvent(const std::string& name,
                                                    const Platform::EngineAnalyticsParameters& parameters) override;

        std::vector<Recorded<NamedEngineAnalyticsEvent>> events;

    private:
        RecordingAnalytics& owner_;
    };

    class Crashlytics final : public Platform::CrashlyticsSdk {
    public:
        explicit Crashlytics(RecordingAnalytics& owner) : owner_(owner) {}
        void Log(const std::string& line) override;

        std::vector<Recorded<std::string>> lines;

    private:
        RecordingAnalytics& owner_;
    };

    class IronSourceAnalytics final : public Platform::IronSourceAnalyticsSdk {
    public:
        explicit IronSourceAnalytics(RecordingAnalytics& owner) : owner_(owner) {}
        void SetAppUserId(const std::string& appUserId) override;
        void Start() override;
        void LogInAppPurchase(const Platform::IronSourcePurchase& purchase) override;
        void HandleImpressionData(Platform::ImpressionMediation mediation, const std::string& allData) override;

        std::vector<Recorded<std::string>> appUserIds;
        std::vector<std::uint64_t> starts;
        std::vector<Recorded<Platform::IronSourcePurchase>> purchases;
        std::vector<Recorded<RecordedImpression>> impressions;

    private:
        RecordingAnalytics& owner_;
    };

    class AdQuality final : public Platform::AdQualitySdk {
    public:
        explicit AdQuality(RecordingAnalytics& owner) : owner_(owner) {}
        void Initialize(const std::string& appKey, const Platform::AdQualityConfig& config) override;

        std::vector<Recorded<RecordedAdQualityStart>> starts;
        // Whether a start reports success or failure to the listener it was given.
        bool startSucceeds = true;

    private:
        RecordingAnalytics& owner_;
    };

    RecordingAnalytics();
    RecordingAnalytics(const RecordingAnalytics&) = delete;
    RecordingAnalytics& operator=(const RecordingAnalytics&) = delete;

    // Points the six analytics back-ends of the context at these recorders.
    void InstallInto(Services::ServicesContext& context);

    // Forgets every call recorded so far (sequence numbers run on).
    void Clear();

    // One JSON object a line, every call in the order it was made.
    std::string JsonLines() const;
    Platform::Status WriteJsonLines(const std::string& path) const;
    // The same lines into a stream already open; name says which file it is in an error.
    Platform::Status WriteJsonLines(std::ostream& out, const std::string& name) const;

    Firebase firebase;
    AppMetrica appMetrica;
    EngineAnalytics engineAnalytics;
    Crashlytics crashlytics;
    IronSourceAnalytics ironSource;
    AdQuality adQuality;

private:
    std::uint64_t NextSequence() { return nextSequence_++; }
    std::atomic<std::uint64_t> nextSequence_{1};
};

}  // namespace Orvane::Sim
