// Ad and interface events: ad views, ad availability per network, impressions and button
// presses, as every back-end receives them.
#include <gtest/gtest.h>

#include "FacadeFixture.h"

namespace Orvane::Testing {
namespace {

using Services::DataManager;
using Buttons = AnalyticsHelper::MainUIButtons;
using Offers = AnalyticsHelper::OfferButtons;

// Runs one EventCase per test. A case holds its label, the call to make, the event name and
// parameters expected at the back-ends, the snapshot event if there is one, and that event's keys.
// A case with nullopt and no keys is one for which no snapshot event is named.
class AdsEventsTest : public FacadeFixture, public ::testing::WithParamInterface<EventCase> {};

TEST_P(AdsEventsTest, RecordsOnEveryBackEnd) {
    const EventCase& c = GetParam();
    // The manager has to know the case's event and keys before the call is made, as the snapshot
    // is taken while the event is being recorded.
    StartManager(c.snapshotEvent, c.keys);
    c.record();
    ExpectRecorded(c);
}

// Builds the expected parameters in sending order: type, tag, player id, then the counters. With
// an empty counter list just the first three remain.
Params Availability(const std::string& type, const std::string& adTag, Params counters) {
    return Join({{Text("Type", type), Text("AdTag", adTag)}, CustomID(), counters});
}

// The ad type decides which of the two numbers are sent and under which name. Available with 3 and
// 0 sends both, as CountOfNotAvailable 3 and CountOfRequestError 0, and drops the error text.
// NotAvailable with 4 and 0 sends CountOfNotAvailable 4 alone. RequestError with 1 and 5 sends the
// first number as CountOfRequestError 1, adds the error text and drops the 5. The match is
// case-sensitive: "available" gets no counters.
INSTANTIATE_TEST_SUITE_P(
    Operations, AdsEventsTest,
    ::testing::Values(
        EventCase{"WatchAd",
                  [] { AnalyticsHelper::WatchAd("afterlevel", 1); },
                  "WatchAd",
                  Join({{Text("Type", "afterlevel"), Int("Amount", 1)}, CustomID(), Balance()}),
                  Event::Ad_Watched,
                  {TextKey("Type", "afterlevel"), IntKey("Amount", 1)}},
        EventCase{"IronSourceAvailable",
                  [] { AnalyticsHelper::IronSource(AnalyticsHelper::Available, "afterlevel", 3, 0, "ignored"); },
                  "IronSource",
                  Availability("Available", "afterlevel",
                               {Int("CountOfNotAvailable", 3), Int("CountOfRequestError", 0)}),
                  std::nullopt,
                  {}},
        EventCase{"IronSourceNotAvailable",
                  [] { AnalyticsHelper::IronSource(AnalyticsHelper::NotAvailable, "freegift", 4, 0, ""); },
                  "IronSource",
                  Availability("NotAvailable", "freegift", {Int("CountOfNotAvailable", 4)}),
                  std::nullopt,
                  {}},
        EventCase{"GameDistributionRequestErrorWithoutDescription",
                  [] {
                      // The first number becomes CountOfRequestError 2 and the 9 is not sent. The
                      // absent description still produces an Error parameter, with empty text, so
                      // the set of parameters stays the same for each request error.
                      AnalyticsHelper::GameDistribution(AnalyticsHelper::RequestError, "afterlevel", 2, 9,
                                                        std::nullopt);
                  },
                  "GameDistribution",
                  Availability("RequestError", "afterlevel", {Int("CountOfRequestError", 2), Text("Error", "")}),
                  std::nullopt,
                  {}},
        EventCase{"AdMobRequestError",
                  [] { AnalyticsHelper::AdMob(AnalyticsHelper::RequestError, "banner", 1, 5, "timeout"); },
                  "Admob",
                  Availability("RequestError", "banner", {Int("CountOfRequestError", 1), Text("Error", "timeout")}),
                  std::nullopt,
                  {}},
        EventCase{"OtherTypeHasNoCounters",
                  [] { AnalyticsHelper::IronSource("available", "afterlevel", 3, 1, "x"); },
                  "IronSource",
                  Availability("available", "afterlevel", {}),
                  std::nullopt,
                  {}},
        EventCase{"AbsentTextsGoAsEmptyText",
                  [] {
                      DataManager::SetOneSignalPlayerId("");
                      // An absent type matches none of the types that have counters, so both
                      // numbers are dropped. Type and AdTag are still sent as empty text instead
                      // of being left out.
                      AnalyticsHelper::GameDistribution(std::nullopt, std::nullopt, 1, 1, std::nullopt);
                  },
                  "GameDistribution",
                  {Text("Type", ""), Text("AdTag", ""), Text("CustomID", "")},
                  std::nullopt,
                  {}},
        EventCase{"ImpressionWithRevenue",
                  [] {
                      // The call names neither a platform nor a currency; the expected ironSource
                      // and USD are filled in by the helper. The player id is expected at
                      // AppMetrica alone, so the Firebase parameters begin with the platform. The
                      // revenue goes out as a real number under "value".
                      AnalyticsHelper::ImpressionSuccessEvent(
                          {"rewarded_video", "unityads", "unity-rv-1", 0.0125, R"({"revenue":0.0125})"});
                  },
                  "ad_impression",
                  {AppMetricaOnly(Text("CustomID", kPlayerId)), Text("ad_platform", "ironSource"),
                   Text("ad_source", "unityads"), Text("ad_unit_name", "rewarded_video"),
                   Text("ad_format", "unity-rv-1"), Text("currency", "USD"), Real("value", 0.0125)},
                  std::nullopt,
                  {}},
        EventCase{"MainUIButtonWithoutName",
                  [] { AnalyticsHelper::MainUI_Button_Clicked(static_cast<Buttons>(13)); },
                  "MainUIButtonClick",
                  Join({{Text("ButtonID", "13")}, CustomID()}),
                  Event::MainUIButtonClick,
                  {IntKey("ButtonIndex", 13)}}),
    CaseName);

// Every button goes out by its name and into the snapshot by its number; an offer button's
// none is recorded like any other (a main-screen none records nothing, see the facade tests).
EventCase MainUIButtonCase(std::int32_t number, std::string name) {
    // The number is captured by value because the call runs long after this function has returned.
    // The prefix in the label keeps these cases apart from the offer buttons.
    return EventCase{"MainUI_" + name,
                     [number] { AnalyticsHelper::MainUI_Button_Clicked(static_cast<Buttons>(number)); },
                     "MainUIButtonClick",
                     Join({{Text("ButtonID", name)}, CustomID()}),
                     Event::MainUIButtonClick,
                     {IntKey("ButtonIndex", number)}};
}

// The offer id is expected twice: as a parameter at the back-ends and as a text key in the
// snapshot. The button itself goes out by name in the first and by number in the second.
EventCase OfferButtonCase(std::int32_t number, std::string name) {
    return EventCase{"Offer_" + name,
                     [number] { AnalyticsHelper::Offer_Button_Clicked(static_cast<Offers>(number), "vip_week"); },
                     "OfferButtonClick",
                     Join({{Text("ButtonID", name), Text("OfferID", "vip_week")}, CustomID()}),
                     Event::OfferButtonClick,
                     {IntKey("ButtonIndex", number), TextKey("OfferID", "vip_week")}};
}

// A second set for the same fixture, so its prefix has to differ from Operations. Offer number 4
// has no name and goes out as the text "4", just as main-screen number 13 does above. A new button
// needs its number and its exact name here, since both are compared.
INSTANTIATE_TEST_SUITE_P(
    ButtonNames, AdsEventsTest,
    ::testing::Values(MainUIButtonCase(1, "Daily_Event"), MainUIButtonCase(2, "Daily_Reward_Button"),
                      MainUIButtonCase(3, "Free_Gift_Button"), MainUIButtonCase(4, "Collecting_Daily_Reward"),
                      MainUIButtonCase(5, "RateUs"), MainUIButtonCase(6, "VIP_Main"), MainUIButtonCase(7, "VIP_Upper"),
                      MainUIButtonCase(8, "VIP_Store"), MainUIButtonCase(9, "VIP_Garage"),
                      MainUIButtonCase(10, "Free_Coin"), MainUIButtonCase(11, "Quick_Race"),
                      MainUIButtonCase(12, "Other_Mode"), OfferButtonCase(0, "none"), OfferButtonCase(1, "MainUI"),
                      OfferButtonCase(2, "StoreUI"), OfferButtonCase(3, "AutoAppear"), OfferButtonCase(4, "4")),
    CaseName);

// Separate from the parameterised fixture because its test looks into single back-ends and
// compares the order of calls between them.
class ImpressionTest : public FacadeFixture {};

TEST_F(ImpressionTest, WithoutRevenueSendsZeroAndStillHandsTheDataToIronSource) {
    // The impression carries the bootstrap's id, which falls back to the persisted one.
    DataManager::SetOneSignalPlayerId("");
    // Must be stored before the event is recorded, since the id is looked up while the parameters
    // are built. The check on the result keeps a failed write from looking like a failed fallback.
    EXPECT_TRUE(settings->SetString("playerID", "persisted-player").ok());
    AnalyticsHelper::ImpressionSuccessEvent({"interstitial", "ironSource", "is-1", std::nullopt, "{all}"});

    const auto firebase = recording.firebase.Events();
    // Ends the test on a wrong count, because the lines below index the first event.
    ASSERT_EQ(firebase.size(), 1u);
    // Missing revenue becomes 0.0 and the parameter stays in its place at the end, so the event
    // has the same shape with or without revenue.
    EXPECT_EQ(firebase[0].call.parameters.back(), (Platform::FirebaseParameter{"value", 0.0}));
    ASSERT_EQ(recording.appMetrica.events.size(), 1u);
    const auto& appMetrica = recording.appMetrica.events[0].call.parameters;
    // The player id leads the AppMetrica parameters, and it is the persisted one.
    EXPECT_EQ(appMetrica.front(), (Platform::AppMetricaParameter{"CustomID", std::string("persisted-player")}));
    EXPECT_EQ(appMetrica.back(), (Platform::AppMetricaParameter{"value", 0.0}));

    ASSERT_EQ(recording.ironSource.impressions.size(), 1u);
    // The last field of the impression data reaches ironSource unchanged, here "{all}", tagged
    // with its mediation.
    EXPECT_EQ(recording.ironSource.impressions[0].call,
              (Sim::RecordedImpression{Platform::ImpressionMediation::IronSource, "{all}"}));
    // The sequence numbers compare calls across back-ends: the impression is handed to ironSource
    // after AppMetrica has had its event.
    EXPECT_LT(recording.appMetrica.events[0].sequence, recording.ironSource.impressions[0].sequence);
}

}  // namespace
}  // namespace Orvane::Testing
