// What every event shares: the data-store gate and the operations without it, the free-form
// event, the user id, and events recorded before the snapshot manager exists.
#include <gtest/gtest.h>

#include "FacadeFixture.h"
#include "orvane/analytics_pipeline/KeyValueSources.h"

namespace Orvane::Testing {
namespace {

using Services::DataManager;

// Holds no expected payload: these tests ask whether an operation records at all, not what it
// sends.
struct Operation {
    std::string label;
    std::function<void()> record;
};
void PrintTo(const Operation& o, std::ostream* out) { *out << o.label; }
std::string OperationName(const ::testing::TestParamInfo<Operation>& info) { return info.param.label; }

const std::vector<Operation> kGatedOperations{
    {"SessionStart", [] { AnalyticsHelper::SessionStart(); }},
    {"SessionEnds", [] { AnalyticsHelper::SessionEnds(); }},
    {"RecordPlay", [] { AnalyticsHelper::RecordPlay("Restart", 0); }},
    {"RecordLevelState", [] { AnalyticsHelper::RecordLevelState(true); }},
    {"LevelUP", [] { AnalyticsHelper::LevelUP(2); }},
    {"DeepLinkReceived",
     [] {
         AnalyticsHelper::DeepLinkReceived({{"group", "g"}});
     }},
    {"RecordPurchase",
     [] {
         AnalyticsHelper::IsPurchaseLoggingEnabled = true;
         AnalyticsHelper::RecordPurchase("gems");
     }},
    {"RecordMarketPurchaseSuccess",
     [] {
         AnalyticsHelper::IsMarketPurchaseLoggingEnabled = true;
         AnalyticsHelper::RecordMarketPurchaseSuccess("gems", 99);
     }},
    {"RecordKeyUsage", [] { AnalyticsHelper::RecordKeyUsage(true, "r", "d", "car", true); }},
    {"RecordOffer", [] { AnalyticsHelper::RecordOffer("a", "b", "c", "d"); }},
    {"CompletedTapjoyOffer", [] { AnalyticsHelper::CompletedTapjoyOffer("Gems", 1); }},
    {"NoAd", [] { AnalyticsHelper::NoAd("afterlevel", AnalyticsHelper::Disabled); }},
    {"WatchAd", [] { AnalyticsHelper::WatchAd("afterlevel", 1); }},
    {"AdMob", [] { AnalyticsHelper::AdMob(AnalyticsHelper::Available, "afterlevel", 1, 0, ""); }},
    {"MainUI_Button_Clicked", [] { AnalyticsHelper::MainUI_Button_Clicked(AnalyticsHelper::MainUIButtons::RateUs); }},
    {"Offer_Button_Clicked", [] { AnalyticsHelper::Offer_Button_Clicked(AnalyticsHelper::OfferButtons::MainUI, "o"); }},
    {"SetUserID", [] { AnalyticsHelper::SetUserID("someone"); }},
};

const std::vector<Operation> kUngatedOperations{
    {"DiagnoseIssue",
     [] { AnalyticsHelper::DiagnoseIssue(AnalyticsHelper::DiagnosingIssues::FetchingOneSignalUserID); }},
    {"IronSource", [] { AnalyticsHelper::IronSource(AnalyticsHelper::NotAvailable, "afterlevel", 1, 0, ""); }},
    {"GameDistribution", [] { AnalyticsHelper::GameDistribution(AnalyticsHelper::Available, "x", 0, 0, ""); }},
    {"ImpressionSuccessEvent",
     [] {
         AnalyticsHelper::ImpressionSuccessEvent({"u", "n", "i", 0.5, "{}"});
     }},
    {"RecordRealmoneyPurchaseSuccess",
     [] {
         AnalyticsHelper::RecordRealmoneyPurchaseSuccess({"gems", 1.0, "EUR"});
     }},
    {"RecordCustomEvent",
     [] { AnalyticsHelper::RecordCustomEvent("OpenAd", "Loading screen", "Displayed app open ad"); }},
};

// Runs each gated operation against a live manager, so a snapshot could be taken if the gate let
// the event through.
class ClosedGateTest : public FacadeFixture, public ::testing::WithParamInterface<Operation> {};

TEST_P(ClosedGateTest, GatedOperationRecordsNothingAnywhere) {
    StartManager(std::nullopt, {});
    DataManager::SetIsFullyInitialized(false);
    GetParam().record();
    EXPECT_EQ(recording.JsonLines(), "");
    // Not even a key value is left behind for the event's next snapshot.
    for (const auto& [event, values] : manager->KeySources().CachedKeysValues)
        EXPECT_TRUE(values.empty()) << Formats::AnalyticsEventName(event);
    EXPECT_TRUE(Snapshots().empty());
}

INSTANTIATE_TEST_SUITE_P(Gated, ClosedGateTest, ::testing::ValuesIn(kGatedOperations), OperationName);

class UngatedTest : public FacadeFixture, public ::testing::WithParamInterface<Operation> {};

// Starts no manager, so what is checked here is the traffic to the back-ends.
TEST_P(UngatedTest, RecordsBeforeStartUpHasFinished) {
    DataManager::SetIsFullyInitialized(false);
    GetParam().record();
    // Asks just for some output because the targets differ: a real-money purchase, for one, goes
    // to IronSource and not to Firebase.
    EXPECT_NE(recording.JsonLines(), "");
}

INSTANTIATE_TEST_SUITE_P(Ungated, UngatedTest, ::testing::ValuesIn(kUngatedOperations), OperationName);

// The fixture's constructor starts no manager, and the test relies on that by not calling
// StartManager.
class WithoutSnapshotManagerTest : public FacadeFixture, public ::testing::WithParamInterface<Operation> {};

// Before the snapshot manager exists an event skips its snapshot steps and records the rest.
TEST_P(WithoutSnapshotManagerTest, EventStillReachesFirebaseAndAppMetrica) {
    // Guards the premise: with a manager left in Instance the event would take its normal path and
    // the test would pass without covering the missing one.
    ASSERT_EQ(Analytics_Manager::Instance, nullptr);
    GetParam().record();
    // Exactly one event on each: the missing manager may neither swallow the event nor cause a
    // second one.
    EXPECT_EQ(recording.firebase.Events().size(), 1u);
    EXPECT_EQ(recording.appMetrica.events.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    SnapshotEvents, WithoutSnapshotManagerTest,
    ::testing::Values(
        Operation{"SessionStart", [] { AnalyticsHelper::SessionStart(); }},
        Operation{"SessionEnds", [] { AnalyticsHelper::SessionEnds(); }},
        Operation{"RecordPlay", [] { AnalyticsHelper::RecordPlay("Play", 0); }},
        Operation{"RecordPlayRestart", [] { AnalyticsHelper::RecordPlay("Restart", 1); }},
        Operation{"RecordLevelState", [] { AnalyticsHelper::RecordLevelState(true); }},
        Operation{"LevelUP", [] { AnalyticsHelper::LevelUP(3); }},
        Operation{"DeepLinkReceived",
                  [] {
                      AnalyticsHelper::DeepLinkReceived({{"ad", "a"}});
                  }},
        Operation{"DiagnoseIssue", [] { AnalyticsHelper::DiagnoseIssue(AnalyticsHelper::DiagnosingIssues::none); }},
        Operation{"RecordKeyUsage", [] { AnalyticsHelper::RecordKeyUsage(true, "r", "d", "", true); }},
        Operation{"NoAd", [] { AnalyticsHelper::NoAd("afterlevel", AnalyticsHelper::RemoveAds); }},
        Operation{"Offer_Button_Clicked",
                  [] { AnalyticsHelper::Offer_Button_Clicked(AnalyticsHelper::OfferButtons::none, "o"); }}),
    OperationName);

class FacadeTest : public FacadeFixture {};

// The gate is checked before the arm is taken, so a purchase refused this early can still be
// recorded later. A missing player id behaves differently: there the arm is used up.
TEST_F(FacadeTest, GateClosedKeepsTheOneShotArms) {
    DataManager::SetIsFullyInitialized(false);
    AnalyticsHelper::IsPurchaseLoggingEnabled = true;
    AnalyticsHelper::IsMarketPurchaseLoggingEnabled = true;
    AnalyticsHelper::RecordPurchase("gems");
    AnalyticsHelper::RecordMarketPurchaseSuccess("gems", 1);
    EXPECT_TRUE(AnalyticsHelper::IsPurchaseLoggingEnabled);
    EXPECT_TRUE(AnalyticsHelper::IsMarketPurchaseLoggingEnabled);
}

// The gate is open and a manager is running, so the button value alone is what keeps this call
// silent.
TEST_F(FacadeTest, MainUIButtonNoneRecordsNothing) {
    StartManager(std::nullopt, {});
    AnalyticsHelper::MainUI_Button_Clicked(AnalyticsHelper::MainUIButtons::none);
    EXPECT_EQ(recording.JsonLines(), "");
    EXPECT_TRUE(Snapshots().empty());
}

TEST_F(FacadeTest, CustomEventNestsItsParameterUnderTheEventNameOnAppMetrica) {
    StartManager(std::nullopt, {});
    // Firebase gets the flat pair "Loading screen" = "Received paid event". AppMetrica gets one
    // entry, "OpenAd", whose value is a map holding that same pair.
    AnalyticsHelper::RecordCustomEvent("OpenAd", "Loading screen", "Received paid event");

    const auto firebase = recording.firebase.Events();
    ASSERT_EQ(firebase.size(), 1u);
    EXPECT_EQ(firebase[0].call, (Sim::NamedFirebaseEvent{"OpenAd", {{"Loading screen", "Received paid event"}}}));
    ASSERT_EQ(recording.appMetrica.events.size(), 1u);
    const Platform::AppMetricaMap inner{{"Loading screen", std::string("Received paid event")}};
    // The event name appears twice, once as the name and once as the outer key.
    EXPECT_EQ(recording.appMetrica.events[0].call, (Sim::NamedAppMetricaEvent{"OpenAd", {{"OpenAd", inner}}}));
    // A free-form event stays with Firebase and AppMetrica: no engine analytics event and no
    // snapshot.
    EXPECT_TRUE(recording.engineAnalytics.events.empty());
    EXPECT_TRUE(Snapshots().empty());
}

TEST_F(FacadeTest, SetUserIdUsesTheStoredIdNotTheArgument) {
    // The argument differs from the stored id, so passing it on would show up in the comparisons
    // below.
    AnalyticsHelper::SetUserID("someone-else");
    const auto firebase = recording.firebase.UserIds();
    ASSERT_EQ(firebase.size(), 1u);
    EXPECT_EQ(firebase[0].call, kPlayerId);
    ASSERT_EQ(recording.appMetrica.profileIds.size(), 1u);
    EXPECT_EQ(recording.appMetrica.profileIds[0].call, kPlayerId);
    // Firebase has to learn the id before AppMetrica does.
    EXPECT_LT(firebase[0].sequence, recording.appMetrica.profileIds[0].sequence);
}

TEST_F(FacadeTest, AbsentBackEndsAreSkipped) {
    // Replaces the recorders from the constructor with null pointers, so an operation that used a
    // back-end without checking it would crash here.
    auto context = Services::Context();
    context.firebase = nullptr;
    context.appMetrica = nullptr;
    context.engineAnalytics = nullptr;
    context.crashlytics = nullptr;
    context.ironSourceAnalytics = nullptr;
    context.adQuality = nullptr;
    Services::InstallContext(context);
    // Declares keys for No_Ad alone. The session start and the purchase below run as well, yet one
    // snapshot is expected at the end.
    StartManager(Event::No_Ad, {TextKey("Type", "afterlevel"), TextKey("Reason", "Disabled")});
    AnalyticsHelper::NoAd("afterlevel", AnalyticsHelper::Disabled);
    AnalyticsHelper::SessionStart();
    // Armed so that the purchase gets past its flag and reaches the steps that would use Firebase,
    // Crashlytics and AppMetrica.
    AnalyticsHelper::IsPurchaseLoggingEnabled = true;
    AnalyticsHelper::RecordPurchase("gems");
    AnalyticsHelper::RecordRealmoneyPurchaseSuccess({"gems", 1.0, "EUR"});
    AnalyticsHelper::ImpressionSuccessEvent({"u", "n", "i", 0.5, "{}"});
    // The recorders still exist but are no longer in the context, so a line here would mean that
    // something kept an old pointer to them.
    EXPECT_EQ(recording.JsonLines(), "");
    // The snapshot pipeline is not a back-end of the context: it still gets its event.
    EXPECT_EQ(Snapshots().size(), 1u);
}

}  // namespace
}  // namespace Orvane::Testing
