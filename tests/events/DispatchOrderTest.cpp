// The order in which one event reaches its back-ends: snapshot keys first, then the engine's
// analytics, Firebase, Crashlytics and AppMetrica, and the snapshot event last; the level-up
// event sets its keys only after AppMetrica. Probes in place of the event back-ends note, at
// each call, whether the event's key is already cached and whether its snapshot is registered.
#include <gtest/gtest.h>

#include "FacadeFixture.h"
#include "orvane/analytics_pipeline/KeyValueSources.h"
#include "orvane/platform/sdk/CrashlyticsSdk.h"

namespace Orvane::Testing {
namespace {

// One call to a back-end, with the state of the snapshot side at that moment. The two flags turn
// the order of unseen work into something a test can compare: a key cached before the call reads
// true, one cached after it reads false.
struct Step {
    std::string backEnd;
    bool keyCached;
    bool snapshotRegistered;

    bool operator==(const Step&) const = default;
};

void PrintTo(const Step& s, std::ostream* out) {
    *out << s.backEnd << (s.keyCached ? " key cached" : " key not cached")
         << (s.snapshotRegistered ? ", snapshot registered" : ", no snapshot yet");
}

// One object plays all four back-ends, so their calls land in a single list and keep their order
// relative to each other. The methods that carry no event are empty and leave no step.
class ProbeBackEnds final : public Platform::FirebaseAnalyticsSdk,
                            public Platform::AppMetricaSdk,
                            public Platform::EngineAnalyticsSdk,
                            public Platform::CrashlyticsSdk {
public:
    // Has to be set before the first event arrives, because calling an empty std::function throws.
    // The test sets it after starting the manager, so starting must not send an event through the
    // probe.
    std::function<Step(std::string)> observe;
    std::vector<Step> steps;

    void LogEvent(const std::string&, const Platform::FirebaseParameters&) override { Note("Firebase"); }
    void SetUserId(const std::string&) override {}
    void SetAnalyticsCollectionEnabled(bool) override {}
    // The callback is dropped, so the dependency check gives no answer to whoever asked for it.
    void CheckAndFixDependenciesAsync(std::function<void(Platform::FirebaseDependencyStatus)>) override {}
    void ReportEvent(const std::string&, const Platform::AppMetricaMap&) override { Note("AppMetrica"); }
    void SetUserProfileID(const std::string&) override {}
    Platform::EngineAnalyticsResult CustomEvent(const std::string&,
                                                const Platform::EngineAnalyticsParameters&) override {
        Note("EngineAnalytics");
        // Reports success, so the caller goes on as it would after an accepted event.
        return Platform::EngineAnalyticsResult::Ok;
    }
    void Log(const std::string&) override { Note("Crashlytics"); }

private:
    // The state is read during the back-end's call, not afterwards; by the end of the event the
    // keys and the snapshot would be there for every step.
    void Note(std::string backEnd) { steps.push_back(observe(std::move(backEnd))); }
};

// One operation with the event it records and the steps it must produce, in order.
struct OrderCase {
    std::string label;
    std::function<void()> record;
    Event event;
    // One key the event sets, declared so the manager caches it; an absent value is not compared.
    SnapshotKey key;
    std::vector<Step> steps;
};
void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.label; }
std::string OrderCaseName(const ::testing::TestParamInfo<OrderCase>& info) { return info.param.label; }

// Keys cached, snapshot not yet registered, at each listed back-end.
std::vector<Step> KeysFirst(std::initializer_list<const char*> backEnds) {
    std::vector<Step> steps;
    // For example, Firebase and AppMetrica give two steps, each with the key cached and no
    // snapshot registered yet.
    for (const char* backEnd : backEnds) steps.push_back({backEnd, true, false});
    return steps;
}

class DispatchOrderTest : public FacadeFixture, public ::testing::WithParamInterface<OrderCase> {
protected:
    // A member and not a local of the test body, because the installed context keeps pointers to
    // it.
    ProbeBackEnds probe;
};

TEST_P(DispatchOrderTest, KeysThenBackEndsThenSnapshot) {
    const OrderCase& c = GetParam();
    // Starts from a copy of the current context, so that just the four event back-ends are
    // replaced and everything else stays as the fixture set it up.
    auto context = Services::Context();
    context.firebase = &probe;
    context.appMetrica = &probe;
    context.engineAnalytics = &probe;
    context.crashlytics = &probe;
    Services::InstallContext(context);
    StartManager(c.event, {c.key});
    probe.observe = [this, &c](std::string backEnd) {
        // Looked up again at each call, since the cache changes while the event is being recorded.
        // An event with no entry yet counts as not cached.
        const auto& cache = manager->KeySources().CachedKeysValues;
        const auto entry = cache.find(c.event);
        const bool cached = entry != cache.end() && entry->second.contains(c.key.name);
        // A registration holds the manager's busy flag until its snapshot is in the file.
        return Step{std::move(backEnd), cached, manager->IsRegisteringEvent() || UploadFileExists()};
    };

    c.record();

    // The lists are compared whole, so an extra call, a missing one or a swapped pair fails as
    // surely as a wrong flag.
    EXPECT_EQ(probe.steps, c.steps);
    const auto snapshots = Snapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].eventId, ServerId(c.event));
    // The manager was started with one key for the event, so one key is expected in the snapshot
    // even when the operation sets several.
    ASSERT_EQ(snapshots[0].keys.size(), 1u);
    EXPECT_EQ(snapshots[0].keys[0].type, c.key.type);
    // The session length is not fixed in advance, so that case gives no value and only the key's
    // type is checked.
    if (!Platform::IsAbsent(c.key.value)) {
        EXPECT_EQ(snapshots[0].keys[0].value, c.key.value);
    }
}

// Since a case declares a single key, RecordLevelState appears twice, once for LevelNumber and
// once for EndState. The level 12 and the version text are not passed in these calls and come from
// state set up beforehand. LevelUP is the exception to keys first: both of its steps expect the
// key not cached, yet the snapshot must still hold NewXPLevel 6.
INSTANTIATE_TEST_SUITE_P(
    Operations, DispatchOrderTest,
    ::testing::Values(
        OrderCase{"SessionStart", [] { AnalyticsHelper::SessionStart(); }, Event::Session_Start,
                  TextKey("Version", "1.3.9"), KeysFirst({"EngineAnalytics", "Firebase", "AppMetrica"})},
        OrderCase{"SessionEnds", [] { AnalyticsHelper::SessionEnds(); }, Event::Session_End,
                  SnapshotKey{"Length", Formats::KeyValueTypes::Float, {}},
                  KeysFirst({"EngineAnalytics", "Firebase", "AppMetrica"})},
        OrderCase{"RecordPlayRestart", [] { AnalyticsHelper::RecordPlay("Restart", 4); }, Event::Level_Restarted,
                  IntKey("SourceScreen", 4), KeysFirst({"Firebase", "AppMetrica"})},
        OrderCase{"RecordLevelStateLevelNumber", [] { AnalyticsHelper::RecordLevelState(true); }, Event::Level_Finished,
                  IntKey("LevelNumber", 12), KeysFirst({"Firebase", "AppMetrica"})},
        OrderCase{"RecordLevelStateEndState", [] { AnalyticsHelper::RecordLevelState(false); }, Event::Level_Finished,
                  BoolKey("EndState", false), KeysFirst({"Firebase", "AppMetrica"})},
        OrderCase{"LevelUPSetsKeysAfterAppMetrica",
                  [] { AnalyticsHelper::LevelUP(6); },
                  Event::Level_Up,
                  IntKey("NewXPLevel", 6),
                  {{"Firebase", false, false}, {"AppMetrica", false, false}}},
        OrderCase{"DiagnoseIssue",
                  [] { AnalyticsHelper::DiagnoseIssue(AnalyticsHelper::DiagnosingIssues::FetchingOneSignalUserID); },
                  Event::Diagnose, IntKey("ID", 1), KeysFirst({"Firebase", "AppMetrica"})},
        OrderCase{"DeepLinkReceived",
                  [] {
                      // The link's parameter is named "ad" in lower case, while the snapshot key
                      // it fills is "Ad".
                      AnalyticsHelper::DeepLinkReceived({{"ad", "a7"}});
                  },
                  Event::DeepLink_Received, TextKey("Ad", "a7"), KeysFirst({"Firebase", "AppMetrica"})},
        OrderCase{"RecordPurchaseLogsToCrashlyticsBetweenFirebaseAndAppMetrica",
                  [] {
                      // Switched on before the purchase is recorded, as this case expects a
                      // Crashlytics step between the other two; no other case here lists one.
                      AnalyticsHelper::IsPurchaseLoggingEnabled = true;
                      AnalyticsHelper::RecordPurchase("gems_pack");
                  },
                  Event::Item_Purchased, TextKey("item", "gems_pack"),
                  KeysFirst({"Firebase", "Crashlytics", "AppMetrica"})}),
    OrderCaseName);

}  // namespace
}  // namespace Orvane::Testing
