/*
 * Feeds scripted remote configurations to the settings object and checks their effect on ad
 * placements, tester mode, the log viewer, the connectivity schedule and the banner offset. Only a
 * response of remote origin changes these; other origins at most log a line. The script must be
 * complete before StartFirstScene, which builds the simulated service from it, and the fetch is
 * answered after the scripted latency. Several tests use that delay to change state, or let the
 * first scene go, before the answer is applied.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "orvane/ads/AdPlacements.h"
#include "remote/RemoteScene.h"

namespace Orvane::Testing {
namespace {

using Platform::ConfigOrigin;
using Services::AdPlacements;
using Services::RemoteConfigsManager;
using Values = std::map<std::string, Platform::Value>;

class RemoteConfigsTest : public RemoteScene {
protected:
    // Starts the scene, lets the one fetch complete, then takes the network away so that a
    // connectivity schedule, if one was started, shows the no-connection dialog at its first check.
    void StartAndApply(ConfigOrigin origin, Values values) {
        configScript.origin = origin;
        configScript.values = std::move(values);
        configScript.latencySeconds = 0.5;
        StartFirstScene();
        // Checks that a fetch exists before indexing it, because none is recorded until the
        // scene's first frame. A failed ASSERT here leaves only this helper, and the calling test
        // goes on.
        ASSERT_TRUE(
            RunUntil([&] { return !remoteConfig->Fetches().empty() && remoteConfig->Fetches()[0].completedAt; }, 5));
        // Cut only after the answer, so the fetch itself completes with the network up.
        SetNetwork(false);
        RunFor(1.5);
    }

    // Asks the ad object about each placement, so a test compares the complete set and notices a
    // placement that is on by mistake.
    std::set<AdPlacements> EnabledPlacements() {
        std::set<AdPlacements> enabled;
        for (int i = 0; i < Services::AdPlacementsCount; ++i)
            if (ads->IsPlacementEnabled(static_cast<AdPlacements>(i))) enabled.insert(static_cast<AdPlacements>(i));
        return enabled;
    }

    // The schedule is seen only through its dialog, so this means something only once the network
    // is down and a check has had time to run.
    bool ScheduleStarted() const { return dialog->IsPlay; }
    bool ViewerShown() const {
        auto* viewer = Platform::LogViewer::Instance;
        // The instance can be null when no viewer was created, which counts as not shown.
        return viewer && viewer->gameObject().activeInHierarchy();
    }
};

struct ApplyCase {
    const char* name;
    ConfigOrigin origin;
    Values values;
    // The complete set expected to be on; a placement not listed must be off.
    std::set<AdPlacements> enabled;
    bool tester;
    bool schedule;
    float bannerOffset;
    const char* message;  // the one origin line expected, nullptr for none
};

std::set<AdPlacements> AllPlacements() {
    std::set<AdPlacements> all;
    // Relies on the enum values running from 0 to AdPlacementsCount - 1 without gaps.
    for (int i = 0; i < Services::AdPlacementsCount; ++i) all.insert(static_cast<AdPlacements>(i));
    return all;
}

const std::vector<ApplyCase>& ApplyCases() {
    // The scene's own offset is 80, while a remote configuration without "SBP" sets 100. A result
    // of 80 therefore proves that nothing was applied, not that a fallback was used.
    const float scene = RemoteScene::kSceneBannerOffset;
    // A missing key and a value of the wrong kind both give the fallback: placements and tester
    // off, connectivity check on, offset 100. In WrongKindsReadAsFallbacks the number 0.0 for
    // "NETC" is not read as false, so the schedule still starts, and true for "SBP" leaves 100.
    // The origin 7 matches no known origin and so expects no message.
    static const std::vector<ApplyCase> cases = {
        {"OnlyAlAndWf",
         ConfigOrigin::Remote,
         {{"AL", true}, {"WF", true}},
         {AdPlacements::After_Level, AdPlacements::Wheel_Fortune},
         false,
         true,
         100.0f,
         RemoteConfigsManager::RemoteOriginMessage},
        {"CodesAreCaseSensitive",
         ConfigOrigin::Remote,
         {{"al", true}, {"wf", true}},
         {},
         false,
         true,
         100.0f,
         RemoteConfigsManager::RemoteOriginMessage},
        {"NoConnectivityCheckAndBannerOffset60",
         ConfigOrigin::Remote,
         {{"NETC", false}, {"SBP", 60.0}},
         {},
         false,
         false,
         60.0f,
         RemoteConfigsManager::RemoteOriginMessage},
        {"TesterShowsTheLogViewer",
         ConfigOrigin::Remote,
         {{"Tester", true}},
         {},
         true,
         true,
         100.0f,
         RemoteConfigsManager::RemoteOriginMessage},
        {"WrongKindsReadAsFallbacks",
         ConfigOrigin::Remote,
         {{"AL", 1.0}, {"Tester", 1.0}, {"NETC", 0.0}, {"SBP", true}},
         {},
         false,
         true,
         100.0f,
         RemoteConfigsManager::RemoteOriginMessage},
        {"EveryPlacementCode",
         ConfigOrigin::Remote,
         {{"AL", true},   {"ANL", true}, {"AC", true},   {"AFC", true}, {"FCGM", true}, {"BP", true},  {"AFG", true},
          {"AFF", true},  {"MC", true},  {"ALRC", true}, {"NR", true},  {"PKI", true},  {"FCS", true}, {"FGS", true},
          {"FGC", true},  {"WF", true},  {"GBR", true},  {"FV", true},  {"ACA", true},  {"ACP", true}, {"APB", true},
          {"ARTG", true}, {"APS", true}, {"AUP", true},  {"AWU", true}, {"BING", true}, {"BINM", true}},
         AllPlacements(),
         false,
         true,
         100.0f,
         RemoteConfigsManager::RemoteOriginMessage},
        {"CachedValuesAreNeverApplied",
         ConfigOrigin::Cached,
         {{"AL", true}, {"Tester", true}, {"NETC", true}, {"SBP", 60.0}},
         {},
         false,
         false,
         scene,
         RemoteConfigsManager::CachedOriginMessage},
        {"DefaultValuesApplyNothing",
         ConfigOrigin::Default,
         {{"AL", true}},
         {},
         false,
         false,
         scene,
         RemoteConfigsManager::DefaultOriginMessage},
        {"UnknownOriginIsIgnored",
         static_cast<ConfigOrigin>(7),
         {{"AL", true}, {"SBP", 60.0}},
         {},
         false,
         false,
         scene,
         nullptr},
    };
    return cases;
}

void PrintTo(const ApplyCase& c, std::ostream* os) { *os << c.name; }

class RemoteConfigsApplyTest : public RemoteConfigsTest, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(RemoteConfigsApplyTest, OriginAndValuesHaveTheirEffect) {
    const ApplyCase& c = GetParam();
    StartAndApply(c.origin, c.values);

    EXPECT_EQ(EnabledPlacements(), c.enabled);
    EXPECT_EQ(boot->IsTester(), c.tester);
    // The viewer has no column of its own because it must appear exactly when tester mode is on.
    EXPECT_EQ(ViewerShown(), c.tester);
    EXPECT_EQ(ScheduleStarted(), c.schedule);
    EXPECT_FLOAT_EQ(ads->MoveElementsInGameBanner, c.bannerOffset);

    const auto messages = LogMessages();
    for (const char* line : {RemoteConfigsManager::DefaultOriginMessage, RemoteConfigsManager::CachedOriginMessage,
                             RemoteConfigsManager::RemoteOriginMessage}) {
        // The null test comes first, since comparing a std::string with a null pointer is
        // undefined. A null message makes all three lines unexpected.
        const bool expected = c.message && std::string(line) == c.message;
        // Counting catches both a repeated line and one logged for the wrong origin.
        EXPECT_EQ(std::count(messages.begin(), messages.end(), line), expected ? 1 : 0) << line;
    }
}

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RemoteConfigsApplyTest, ::testing::ValuesIn(ApplyCases()),
                         [](const ::testing::TestParamInfo<ApplyCase>& info) { return info.param.name; });

TEST_F(RemoteConfigsTest, FetchesOnceWithEmptyAttributeRecords) {
    configScript.values = {{"AL", true}};
    StartFirstScene();
    // Long enough to pass the change to the main scene, which must not cause a second fetch.
    RunFor(10);

    ASSERT_EQ(remoteConfig->Fetches().size(), 1u);
    EXPECT_TRUE(remoteConfig->Fetches()[0].userAttributes.fields.empty());
    EXPECT_TRUE(remoteConfig->Fetches()[0].appAttributes.fields.empty());
    EXPECT_EQ(remoteConfig->HandlerCount(), 1u);
}

TEST_F(RemoteConfigsTest, AllKeysAreThoseOfTheAppliedConfiguration) {
    configScript.values = {{"AL", true}, {"SBP", 50.0}, {"ExtraKey", false}};
    configScript.latencySeconds = 1;
    StartFirstScene();
    Frame();
    // One frame has started the fetch, but the answer is a second away, so no keys may be listed
    // yet.
    EXPECT_TRUE(remoteSettings->AllKeys().empty());
    ASSERT_TRUE(RunUntil([&] { return !remoteSettings->AllKeys().empty(); }, 2));
    const std::set<std::string> keys(remoteSettings->AllKeys().begin(), remoteSettings->AllKeys().end());
    // "ExtraKey" is listed although no setting uses it: the keys come from the configuration as
    // received.
    EXPECT_EQ(keys, (std::set<std::string>{"AL", "SBP", "ExtraKey"}));
}

TEST_F(RemoteConfigsTest, APlacementMissingFromTheConfigurationIsSwitchedOff) {
    configScript.values = {{"AL", true}};
    configScript.latencySeconds = 1;
    StartFirstScene();
    Frame();
    // Switched on by hand while the answer is still pending. The check after it confirms that the
    // code "GBR" took effect, without which the final comparison would prove nothing.
    ASSERT_TRUE(ads->SetPlacementActive("GBR", true));
    ASSERT_TRUE(ads->IsPlacementEnabled(AdPlacements::Gift_Box_Reward));
    RunFor(1.5);
    // The answer has no "GBR", so that placement goes off: a configuration sets the state of the
    // placements it omits too.
    EXPECT_EQ(EnabledPlacements(), std::set<AdPlacements>{AdPlacements::After_Level});
}

TEST_F(RemoteConfigsTest, AnAnswerArrivingAfterTheFirstSceneIsGoneIsStillApplied) {
    configScript.values = {{"WF", true}, {"SBP", 40.0}};
    configScript.latencySeconds = 12;  // the main scene has replaced "GameLoader" by then
    StartFirstScene();
    ASSERT_TRUE(RunUntil([&] { return engine->ActiveSceneName() == "main"; }, 10));
    // Confirms that the object that began the fetch is gone; otherwise the test could pass without
    // covering a late answer.
    ASSERT_EQ(engine->Find("RemoteConfigs"), nullptr);
    ASSERT_TRUE(RunUntil([&] { return remoteConfig->Fetches()[0].completedAt.has_value(); }, 15));

    // Reading ads here also relies on the ad object outliving the first scene.
    EXPECT_EQ(EnabledPlacements(), std::set<AdPlacements>{AdPlacements::Wheel_Fortune});
    EXPECT_FLOAT_EQ(ads->MoveElementsInGameBanner, 40.0f);
}

TEST_F(RemoteConfigsTest, TheLogViewerStaysForTheRestOfTheRun) {
    configScript.values = {{"Tester", true}};
    StartFirstScene();
    ASSERT_TRUE(RunUntil([&] { return engine->ActiveSceneName() == "main"; }, 10));
    RunFor(30);
    EXPECT_TRUE(ViewerShown());
    EXPECT_TRUE(boot->IsTester());
}

TEST_F(RemoteConfigsTest, WithoutAServiceNothingIsFetchedOrChanged) {
    StartFirstScene();
    // StartFirstScene has just set this pointer and the first frame has not run, so the settings
    // object starts without a service. The fixture keeps the simulated one alive for the fetch
    // check.
    Services::Context().remoteConfig = nullptr;
    RunFor(2);
    EXPECT_TRUE(remoteConfig->Fetches().empty());
    EXPECT_TRUE(EnabledPlacements().empty());
    EXPECT_FLOAT_EQ(ads->MoveElementsInGameBanner, kSceneBannerOffset);
    EXPECT_TRUE(log().Contains("No remote-configuration service"));
}

TEST_F(RemoteConfigsTest, TheOriginIsLoggedEvenWithoutAServiceToReadValuesFrom) {
    struct Case {
        ConfigOrigin origin;
        const char* line;  // nullptr: nothing is logged
    };
    const std::vector<Case> cases = {
        {ConfigOrigin::Default, RemoteConfigsManager::DefaultOriginMessage},
        {ConfigOrigin::Cached, RemoteConfigsManager::CachedOriginMessage},
        {ConfigOrigin::Remote, RemoteConfigsManager::RemoteOriginMessage},
        {static_cast<ConfigOrigin>(7), nullptr},
    };
    StartFirstScene();
    Services::Context().remoteConfig = nullptr;
    // Lets the start-up code run without a service, so its own log lines are out of the way before
    // the cases begin.
    Frame();
    for (const auto& c : cases) {
        // Emptied for each case, so the entries counted below come from this one call.
        engine->GetLog().Clear();
        remoteSettings->ApplyRemoteSettings(Platform::ConfigResponse{c.origin});
        const auto entries = engine->GetLog().Entries();
        if (!c.line) {
            EXPECT_TRUE(entries.empty()) << static_cast<int>(c.origin);
            continue;
        }
        // Has to be an ASSERT, because the next lines index the first entry.
        ASSERT_EQ(entries.size(), 1u) << c.line;
        EXPECT_EQ(entries[0].message, c.line);
        EXPECT_EQ(entries[0].level, Platform::LogLevel::Info) << c.line;
    }
    // Checked after all the origins, the remote one included: without a service to read from, even
    // that one changes nothing but the log.
    EXPECT_TRUE(remoteSettings->AllKeys().empty());
    EXPECT_TRUE(EnabledPlacements().empty());
    EXPECT_FLOAT_EQ(ads->MoveElementsInGameBanner, kSceneBannerOffset);
}

}  // namespace
}  // namespace Orvane::Testing
