// Ad and interface events: ad views, ad availability per network, impressions and button
// presses, as every back-end receives them.
#include <gtest/gtest.h>

#include "FacadeFixture.h"

namespace Orvane::Testing {
namespace {

using Services::DataManager;
using Buttons = AnalyticsHelper::MainUIButtons;
using Offers = AnalyticsHelper::OfferButtons;

class AdsEventsTest : public FacadeFixture, public ::testing::WithParamInterface<EventCase> {};

TEST_P(AdsEventsTest, RecordsOnEveryBackEnd) {
    const EventCase& c = GetParam();
    StartManager(c.snapshotEvent, c.keys);
    c.record();
    ExpectRecorded(c);
}

Params Availability(const std::string& type, const std::string& adTag, Params counters) {
    return Join({{Text("Type", type), Text("AdTag", adTag)}, CustomID(), counters});
}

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
                  Availability("Available", "afterlevel", {Int("CountOfNotAvailable", 3), Int("CountOfRequestError", 0)}),
                  std::nullopt,
                  {}},
        EventCase{"IronSourceNotAvailable",
                  [] { AnalyticsHelper::IronSource(AnalyticsHelper::NotAvailable, "freegift", 4, 0, ""); },
                  "IronSource",
                  Availability("NotAvailable", "freegift", {Int("CountOfNotAvailable", 4)}),
                  std::nullopt,
                  {}},
        EventCase{"GameDistributionRequestErrorWithoutDescription",
                  [] { AnalyticsHelper::GameDistribution(AnalyticsHelper::RequestError, "afterlevel", 2, 9, std::nullopt); },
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
                      AnalyticsHelper::GameDistribution(std::nullopt, std::nullopt, 1, 1, std::nullopt);
                  },
                  "GameDistribution",
                  {Text("Type", ""), Text("AdTag", ""), Text("CustomID", "")},
                  std::nullopt,
                  {}},
        EventCase{"ImpressionWithRevenue",
                  [] {
                      AnalyticsHelper::ImpressionSuccessEvent(
                          {"rewarded_video", "unityads", "unity-rv-1", 0.0125, R"({"revenue":0.0125})"});
                  },
                  "ad_impression",
                  {AppMetricaOnly(Text("CustomID", kPlayerId)), Text("ad_platform", "ironSource"),
                   Text("ad_source", "unityads"), Text("ad_unit_name", "rewarded_video"),
                   Text("ad_format", "unity-rv-1"), Text("currency", "USD"), Real("value", 0.0125)},
                  std::nullopt,
                  {}},
        EventCase{"MainUIButton",
                  [] { AnalyticsHelper::MainUI_Button_Clicked(Buttons::RateUs); },
                  "MainUIButtonClick",
                  Join({{Text("ButtonID", "RateUs")}, CustomID()}),
                  Event::MainUIButtonClick,
                  {IntKey("ButtonIndex", 5)}},
        EventCase{"MainUIButtonWithoutName",
                  [] { AnalyticsHelper::MainUI_Button_Clicked(static_cast<Buttons>(13)); },
                  "MainUIButtonClick",
                  Join({{Text("ButtonID", "13")}, CustomID()}),
                  Event::MainUIButtonClick,
                  {IntKey("ButtonIndex", 13)}},
        EventCase{"OfferButtonNone",
                  [] { AnalyticsHelper::Offer_Button_Clicked(Offers::none, "offer_1"); },
                  "OfferButtonClick",
                  Join({{Text("ButtonID", "none"), Text("OfferID", "offer_1")}, CustomID()}),
                  Event::OfferButtonClick,
                  {IntKey("ButtonIndex", 0), TextKey("OfferID", "offer_1")}},
        EventCase{"OfferButtonStore",
                  [] { AnalyticsHelper::Offer_Button_Clicked(Offers::StoreUI, "vip_week"); },
                  "OfferButtonClick",
                  Join({{Text("ButtonID", "StoreUI"), Text("OfferID", "vip_week")}, CustomID()}),
                  Event::OfferButtonClick,
                  {IntKey("ButtonIndex", 2), TextKey("OfferID", "vip_week")}}),
    CaseName);

class ImpressionTest : public FacadeFixture {};

TEST_F(ImpressionTest, WithoutRevenueSendsZeroAndStillHandsTheDataToIronSource) {
    // The impression carries the bootstrap's id, which falls back to the persisted one.
    DataManager::SetOneSignalPlayerId("");
    settings->SetString("playerID", "persisted-player");
    AnalyticsHelper::ImpressionSuccessEvent({"interstitial", "ironSource", "is-1", std::nullopt, "{all}"});

    const auto firebase = recording.firebase.Events();
    ASSERT_EQ(firebase.size(), 1u);
    EXPECT_EQ(firebase[0].call.parameters.back(), (Platform::FirebaseParameter{"value", 0.0}));
    ASSERT_EQ(recording.appMetrica.events.size(), 1u);
    const auto& appMetrica = recording.appMetrica.events[0].call.parameters;
    EXPECT_EQ(appMetrica.front(), (Platform::AppMetricaParameter{"CustomID", std::string("persisted-player")}));
    EXPECT_EQ(appMetrica.back(), (Platform::AppMetricaParameter{"value", 0.0}));

    ASSERT_EQ(recording.ironSource.impressions.size(), 1u);
    EXPECT_EQ(recording.ironSource.impressions[0].call,
              (Sim::RecordedImpression{Platform::ImpressionMediation::IronSource, "{all}"}));
    EXPECT_LT(recording.appMetrica.events[0].sequence, recording.ironSource.impressions[0].sequence);
}

}  // namespace
}  // namespace Orvane::Testing
