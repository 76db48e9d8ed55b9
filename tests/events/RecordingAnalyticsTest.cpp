// The recording back-ends' JSON lines: one object a line, in call order across all six
// back-ends, every parameter with its name, type and value.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "orvane/platform/engine/Engine.h"
#include "sim/sdk/RecordingAnalytics.h"
#include "support/FileBytes.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {
namespace {

TEST(RecordingAnalyticsTest, WritesEveryCallAsOneJsonLineInCallOrder) {
    Sim::RecordingAnalytics recording;
    recording.appMetrica.ReportEvent("OpenAd",
                                     {{"OpenAd", Platform::AppMetricaMap{{"Loading screen", std::string("shown")}}},
                                      {"n", std::int32_t{7}},
                                      {"f", 1.5f},
                                      {"d", 0.25}});
    recording.firebase.LogEvent("NoAd",
                                {{"Type", std::string("afterlevel")}, {"Amount", std::int64_t{1}}, {"value", 0.5}});
    recording.engineAnalytics.CustomEvent("SessionEnd", {{"CustomID", std::string("p")}, {"XP", 3}, {"Length", 0.1f}});
    recording.crashlytics.Log("AnalyticsHelper.RecordPurchase: gems");
    recording.firebase.SetUserId("p");
    recording.appMetrica.SetUserProfileID("p");
    recording.ironSource.SetAppUserId("a_b");
    recording.ironSource.Start();
    recording.ironSource.LogInAppPurchase({"gems", "gold", 1.99, "store", "TRY"});
    recording.ironSource.HandleImpressionData(Platform::ImpressionMediation::IronSource, "{\"r\":1}");
    recording.adQuality.Initialize("0badc0de", {nullptr, std::nullopt, false, Platform::AdQualityLogLevel::Error});
    recording.firebase.SetAnalyticsCollectionEnabled(true);

    const std::string expected =
        R"({"seq":1,"backend":"appmetrica","call":"ReportEvent","name":"OpenAd","parameters":[{"name":"OpenAd","type":"map","value":[{"name":"Loading screen","type":"text","value":"shown"}]},{"name":"n","type":"int32","value":7},{"name":"f","type":"float","value":1.5},{"name":"d","type":"double","value":0.25}]})"
        "\n"
        R"({"seq":2,"backend":"firebase","call":"LogEvent","name":"NoAd","parameters":[{"name":"Type","type":"text","value":"afterlevel"},{"name":"Amount","type":"int64","value":1},{"name":"value","type":"double","value":0.5}]})"
        "\n"
        R"({"seq":3,"backend":"engineanalytics","call":"CustomEvent","name":"SessionEnd","parameters":[{"name":"CustomID","type":"text","value":"p"},{"name":"XP","type":"int32","value":3},{"name":"Length","type":"float","value":0.1}]})"
        "\n"
        R"({"seq":4,"backend":"crashlytics","call":"Log","value":"AnalyticsHelper.RecordPurchase: gems"})"
        "\n"
        R"({"seq":5,"backend":"firebase","call":"SetUserId","value":"p"})"
        "\n"
        R"({"seq":6,"backend":"appmetrica","call":"SetUserProfileID","value":"p"})"
        "\n"
        R"({"seq":7,"backend":"ironsource","call":"SetAppUserId","value":"a_b"})"
        "\n"
        R"({"seq":8,"backend":"ironsource","call":"Start"})"
        "\n"
        R"({"seq":9,"backend":"ironsource","call":"LogInAppPurchase","item":"gems","category":"gold","amountPaid":1.99,"placement":"store","currency":"TRY"})"
        "\n"
        R"({"seq":10,"backend":"ironsource","call":"HandleImpressionData","mediation":"IronSource","allData":"{\"r\":1}"})"
        "\n"
        R"({"seq":11,"backend":"adquality","call":"Initialize","userId":null,"testMode":false,"logLevel":1,"hasCallback":false})"
        "\n"
        R"({"seq":12,"backend":"firebase","call":"SetAnalyticsCollectionEnabled","value":true})"
        "\n";
    EXPECT_EQ(recording.JsonLines(), expected);

    TempFolder folder;
    const std::string path = folder.str() + "/events.jsonl";
    ASSERT_TRUE(recording.WriteJsonLines(path).ok());
    EXPECT_EQ(ReadText(path), expected);
}

TEST(RecordingAnalyticsTest, UnwritablePathIsAnErrorNamingIt) {
    Sim::RecordingAnalytics recording;
    TempFolder folder;
    // The folder "missing" is not created, so the write can succeed only if WriteJsonLines makes
    // parent folders itself, which it must not do.
    const std::string path = folder.str() + "/missing/events.jsonl";
    auto status = recording.WriteJsonLines(path);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().Describe().find(path), std::string::npos);
}

TEST(RecordingAnalyticsTest, DependencyCheckCompletesOffTheCallingThreadWithTheScriptedStatus) {
    Sim::RecordingAnalytics recording;
    recording.firebase.dependencyStatus = Platform::FirebaseDependencyStatus::UnavailableUpdating;
    const auto caller = std::this_thread::get_id();
    // A default thread id differs from that of every running thread, so the check on completer
    // would pass even if the callback never ran. The optional status closes that gap, as an empty
    // one is unequal to UnavailableUpdating.
    std::thread::id completer;
    std::optional<Platform::FirebaseDependencyStatus> status;
    recording.firebase.CheckAndFixDependenciesAsync([&](Platform::FirebaseDependencyStatus s) {
        completer = std::this_thread::get_id();
        status = s;
    });
    // completer and status are written on another thread, so they may be read only after this
    // wait.
    recording.firebase.WaitForDependencyChecks();
    EXPECT_NE(completer, caller);
    EXPECT_EQ(status, Platform::FirebaseDependencyStatus::UnavailableUpdating);
    EXPECT_EQ(recording.firebase.DependencyChecks(), 1);
}

// Given the engine, a slow check still completes in the frame after it was asked for, off the
// main loop and before the work posted after it: never at a moment set by how its thread was
// scheduled.
TEST(RecordingAnalyticsTest, DependencyCheckGivenTheEngineCompletesInTheNextFrame) {
    Platform::Engine engine;
    Sim::RecordingAnalytics recording;
    recording.firebase.CompleteChecksInFramesOf(engine);
    // The delay makes the check slower than a 1/60 s frame, so the Tick below has to wait for it;
    // otherwise the collection switch would be missing after that frame.
    recording.firebase.completionDelay = std::chrono::milliseconds(50);
    const auto mainLoop = std::this_thread::get_id();
    std::thread::id completer;
    recording.firebase.CheckAndFixDependenciesAsync([&](Platform::FirebaseDependencyStatus) {
        completer = std::this_thread::get_id();
        recording.firebase.SetAnalyticsCollectionEnabled(true);
    });
    // Posted after the check was asked for, so this event must receive the higher sequence number
    // even though the check takes 50 ms.
    engine.Post([&] { recording.firebase.LogEvent("SameFrame", {}); });
    EXPECT_TRUE(recording.firebase.CollectionSwitches().empty());

    engine.Tick(1.0 / 60);
    ASSERT_EQ(recording.firebase.CollectionSwitches().size(), 1u);
    EXPECT_NE(completer, mainLoop);
    ASSERT_EQ(recording.firebase.Events().size(), 1u);
    EXPECT_LT(recording.firebase.CollectionSwitches()[0].sequence, recording.firebase.Events()[0].sequence);
}

}  // namespace
}  // namespace Orvane::Testing
