// Outside services failing for a whole session: the push service never registering or only late,
// the remote configuration never answering, the mediation service never starting or failing
// every show, the app-open service failing. The game still reaches its main scene and plays on,
// and the pipeline works once it has what it needs.
#include <limits>

#include "faults/SessionFaultsFixture.h"

namespace Orvane::Testing {
namespace {

constexpr double kNever = 1e9;  // seconds: longer than any session

struct SdkFault {
    const char* name;
    void (*apply)(Sim::Scenario&);
    bool snapshotsReachTheServer;
};

const SdkFault kFaults[] = {
    {"PushNeverRegisters", [](Sim::Scenario& s) { s.push.idAfterSeconds.reset(); }, false},
    {"PushPromptNeverAnswered", [](Sim::Scenario& s) { s.push.promptAnswerSeconds.reset(); }, true},
    {"RemoteConfigNeverAnswers", [](Sim::Scenario& s) { s.remoteConfig.latencySeconds = kNever; }, true},
    {"RemoteConfigOnlyDefaults", [](Sim::Scenario& s) { s.remoteConfig.origin = 0; }, true},
    {"MediationNeverStarts", [](Sim::Scenario& s) { s.mediation.initSeconds = kNever; }, true},
    {"EveryShowFails",
     [](Sim::Scenario& s) {
         s.mediation.showFailureChance = 1;
         s.mediation.interstitialFill = 1;
         s.mediation.rewardedFill = 1;
         s.player.menuVideoChance = 1;
         s.player.freeVideoChance = 1;
     },
     true},
    {"EveryShowFailsFromTheServiceThread",
     [](Sim::Scenario& s) {
         s.mediation.showFailureChance = 1;
         s.mediation.interstitialFill = 1;
         s.mediation.callbacksFromOtherThread = true;
         s.player.menuVideoChance = 1;
     },
     true},
    {"NoAdEverFills",
     [](Sim::Scenario& s) {
         s.mediation.interstitialFill = 0;
         s.mediation.rewardedFill = 0;
         s.mediation.bannerLoads = false;
     },
     true},
    {"AppOpenNeverStarts", [](Sim::Scenario& s) { s.appOpen.initCompletes = false; }, true},
    {"AppOpenLoadFailsAndNeverPresents",
     [](Sim::Scenario& s) {
         s.appOpen.loadFails = true;
         s.appOpen.presents = false;
     },
     true},
};

void PrintTo(const SdkFault& c, std::ostream* out) { *out << c.name; }

class SdkFaultsTest : public SessionFaultsFixture, public ::testing::WithParamInterface<SdkFault> {};

TEST_P(SdkFaultsTest, TheGamePlaysOnAndThePipelineDeliversWhenItCan) {
    Sim::Scenario scenario = BusyScenario(8);
    GetParam().apply(scenario);
    auto host = Host(scenario, server.BaseUrl());
    ASSERT_TRUE(host);
    host->Run();

    const auto summary = host->Summary();
    EXPECT_EQ(summary.activeScene, "main");
    EXPECT_GE(summary.levelsFinished, 10) << "the player got stuck";
    if (GetParam().snapshotsReachTheServer) {
        EXPECT_GT(summary.uploadsAccepted, 0);
        ExpectEverySnapshotStoredOnce();
    } else {
        EXPECT_EQ(summary.uploadsTried, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, SdkFaultsTest, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// The push id arriving only after minutes: the snapshots of the time before cannot be filed
// under a player, but from then on they reach the server.
TEST_F(SessionFaultsFixture, LatePushIdStillLetsLaterSnapshotsThrough) {
    Sim::Scenario scenario = BusyScenario(8);
    scenario.push.idAfterSeconds = 180;
    auto host = Host(scenario, server.BaseUrl());
    ASSERT_TRUE(host);
    host->Run();
    const auto summary = host->Summary();
    EXPECT_GE(summary.levelsFinished, 10);
    EXPECT_GT(summary.uploadsAccepted, 0);
    ExpectEverySnapshotStoredOnce();
}

}  // namespace
}  // namespace Orvane::Testing
