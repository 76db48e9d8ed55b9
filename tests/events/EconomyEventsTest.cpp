// Economy events: purchases, key use, offers, offer-wall rewards and the no-ad event, each as
// Firebase, AppMetrica and the snapshot manager receive it.
#include <gtest/gtest.h>

#include "FacadeFixture.h"

namespace Orvane::Testing {
namespace {

using Services::DataManager;

// Shared by two instantiations below: one case per kind of event, and one case per no-ad reason.
class EconomyEventsTest : public FacadeFixture, public ::testing::WithParamInterface<EventCase> {};

TEST_P(EconomyEventsTest, RecordsOnEveryBackEnd) {
    const EventCase& c = GetParam();
    // The manager has to run before the event is recorded, since an event without a manager skips
    // its snapshot. The order of c.keys matters too: StartManager numbers the keys from 1 by
    // position and ExpectRecorded expects the same numbers.
    StartManager(c.snapshotEvent, c.keys);
    c.record();
    ExpectRecorded(c);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, EconomyEventsTest,
    ::testing::Values(
        EventCase{"RecordPurchase",
                  [] {
                      AnalyticsHelper::IsPurchaseLoggingEnabled = true;
                      AnalyticsHelper::RecordPurchase("gems_pack_small");
                  },
                  "Purchase",
                  Join({{Text("item", "gems_pack_small")}, CustomID(), Balance()}),
                  Event::Item_Purchased,
                  {TextKey("item", "gems_pack_small")}},
        EventCase{"RecordMarketPurchaseSuccess",
                  [] {
                      AnalyticsHelper::IsMarketPurchaseLoggingEnabled = true;
                      AnalyticsHelper::RecordMarketPurchaseSuccess("com.orvane.gems100", 199);
                  },
                  "MarketPurchase",
                  Join({{Text("ItemId", "com.orvane.gems100"), Text("Id", "com.orvane.gems100"),
                         Text("Name", "com.orvane.gems100"), Int("Price", 199)},
                        CustomID(),
                        Balance()}),
                  Event::Market_Purchases,
                  {TextKey("ItemId", "com.orvane.gems100"), TextKey("Id", "com.orvane.gems100"),
                   TextKey("Name", "com.orvane.gems100"), TextKey("Price", "199")}},
        EventCase{"RecordKeyUsageWithoutCar",
                  [] { AnalyticsHelper::RecordKeyUsage(true, "unlock", "chest", "", false); },
                  "spend_virtual_currency",
                  Join({{Text("virtual_currency_name", "Stars"), Text("HasKey", "True"), Text("Reason", "unlock"),
                         Text("Description", "chest"), Int("XP", 3), Text("IsConsume", "False")},
                        CustomID(),
                        {Int("Gems", 120), Int("Lifes", 5), Int("Stars", 7)}}),
                  Event::Key_Usage,
                  {BoolKey("HasKey", true), TextKey("Reason", "unlock"), TextKey("Description", "chest"),
                   IntKey("XP", 3), BoolKey("IsConsume", false), TextKey("Car", "")}},
        EventCase{"RecordKeyUsageWithAbsentCar",
                  [] { AnalyticsHelper::RecordKeyUsage(false, "skip", "", std::nullopt, true); },
                  "spend_virtual_currency",
                  Join({{Text("virtual_currency_name", "Stars"), Text("HasKey", "False"), Text("Reason", "skip"),
                         Text("Description", ""), Int("XP", 3), Text("IsConsume", "True")},
                        CustomID(),
                        {Int("Gems", 120), Int("Lifes", 5), Int("Stars", 7)}}),
                  Event::Key_Usage,
                  {BoolKey("HasKey", false), TextKey("Reason", "skip"), TextKey("Description", ""), IntKey("XP", 3),
                   BoolKey("IsConsume", true), TextKey("Car", "")}},
        EventCase{"RecordKeyUsageWithCar",
                  [] { AnalyticsHelper::RecordKeyUsage(true, "unlock", "garage", "car_7", true); },
                  "spend_virtual_currency",
                  Join({{Text("virtual_currency_name", "Stars"), Text("HasKey", "True"), Text("Reason", "unlock"),
                         Text("Description", "garage"), Int("XP", 3), Text("IsConsume", "True")},
                        CustomID(),
                        {Int("Gems", 120), Int("Lifes", 5), Int("Stars", 7), Text("Car", "car_7")}}),
                  Event::Key_Usage,
                  {BoolKey("HasKey", true), TextKey("Reason", "unlock"), TextKey("Description", "garage"),
                   IntKey("XP", 3), BoolKey("IsConsume", true), TextKey("Car", "car_7")}},
        EventCase{"RecordOffer",
                  [] { AnalyticsHelper::RecordOffer("starter", "Starter Pack", "bundle", "1,99 TL"); },
                  "Offers",
                  Join({{Text("DisplayName", "Starter Pack"), Text("Name", "starter"), Text("Type", "bundle"),
                         Text("Price", "1,99 TL")},
                        CustomID(),
                        Balance()}),
                  Event::Offer_Purchased,
                  {TextKey("DisplayName", "Starter Pack"), TextKey("Name", "starter"), TextKey("Type", "bundle"),
                   TextKey("Price", "1,99 TL")}},
        EventCase{"CompletedTapjoyOffer",
                  [] { AnalyticsHelper::CompletedTapjoyOffer("Gems", 40); },
                  "TapjoyOffer",
                  {Text("virtual_currency_name", "Gems"), Int("value", 40)},
                  Event::Tapjoy_Offer_Completed,
                  {TextKey("Currency", "Gems"), IntKey("Amount", 40)}},
        EventCase{"NoAd",
                  [] { AnalyticsHelper::NoAd("afterlevel", AnalyticsHelper::LevelOccurrence); },
                  "NoAd",
                  Join({{Text("Type", "afterlevel"), Text("Reason", "CLO")}, CustomID()}),
                  Event::No_Ad,
                  {TextKey("Type", "afterlevel"), TextKey("Reason", "CLO")}}),
    CaseName);

// Every reason word the ad flow passes reaches each back-end as that exact text.
EventCase NoAdReasonCase(std::string label, const std::string& reason, const std::string& word) {
    return EventCase{std::move(label), [reason] { AnalyticsHelper::NoAd("freegift", reason); },
                     "NoAd",           Join({{Text("Type", "freegift"), Text("Reason", word)}, CustomID()}),
                     Event::No_Ad,     {TextKey("Type", "freegift"), TextKey("Reason", word)}};
}

// Reuses the test body above under a second prefix, which keeps these names apart from the first
// group's. LevelOccurrence is the one reason whose word differs from its constant's name: it is
// sent as "CLO".
INSTANTIATE_TEST_SUITE_P(
    NoAdReasonWords, EconomyEventsTest,
    ::testing::Values(NoAdReasonCase("RemoveAds", AnalyticsHelper::RemoveAds, "RemoveAds"),
                      NoAdReasonCase("AllowedInterval", AnalyticsHelper::AllowedInterval, "AllowedInterval"),
                      NoAdReasonCase("SkipFirstAd", AnalyticsHelper::SkipFirstAd, "SkipFirstAd"),
                      NoAdReasonCase("Disabled", AnalyticsHelper::Disabled, "Disabled"),
                      NoAdReasonCase("LevelOccurrence", AnalyticsHelper::LevelOccurrence, "CLO"),
                      NoAdReasonCase("NotAvailable", AnalyticsHelper::NotAvailable, "NotAvailable")),
    CaseName);

// Covers the one-shot flags: setting a flag allows one recording, and the call that uses it sets
// it back to false.
class PurchaseArmTest : public FacadeFixture {};

// Calls the same operation three times: not armed, armed, and not armed again. Only the middle
// call may leave a trace.
TEST_F(PurchaseArmTest, RecordPurchaseRecordsOncePerArmingWithItsCrashlyticsLine) {
    StartManager(Event::Item_Purchased, {TextKey("item", "gems_pack_small")});

    // An unarmed call neither sends anything nor sets the flag.
    AnalyticsHelper::RecordPurchase("gems_pack_small");
    ExpectNothingSent();
    EXPECT_FALSE(AnalyticsHelper::IsPurchaseLoggingEnabled);

    AnalyticsHelper::IsPurchaseLoggingEnabled = true;
    AnalyticsHelper::RecordPurchase("gems_pack_small");
    EXPECT_FALSE(AnalyticsHelper::IsPurchaseLoggingEnabled);
    // ASSERT rather than EXPECT, because the next line indexes the first element and must not run
    // on an empty list.
    ASSERT_EQ(recording.crashlytics.lines.size(), 1u);
    EXPECT_EQ(recording.crashlytics.lines[0].call, "AnalyticsHelper.RecordPurchase: gems_pack_small");
    // Firebase, then Crashlytics, then AppMetrica.
    ASSERT_EQ(recording.firebase.Events().size(), 1u);
    ASSERT_EQ(recording.appMetrica.events.size(), 1u);
    // Sequence numbers are compared across different recorders, which is what makes the order
    // between back-ends visible.
    EXPECT_LT(recording.firebase.Events()[0].sequence, recording.crashlytics.lines[0].sequence);
    EXPECT_LT(recording.crashlytics.lines[0].sequence, recording.appMetrica.events[0].sequence);

    // The second call used up the arm, so the counts stay at one event and one snapshot.
    AnalyticsHelper::RecordPurchase("gems_pack_small");
    EXPECT_EQ(recording.firebase.Events().size(), 1u);
    EXPECT_EQ(Snapshots().size(), 1u);
}

TEST_F(PurchaseArmTest, ArmedPurchaseWithoutPlayerIdUsesUpTheArmAndRecordsNothing) {
    StartManager(Event::Item_Purchased, {UnsetKey("item", Formats::KeyValueTypes::String), TextKey("marker", "m")});
    DataManager::SetOneSignalPlayerId("");
    AnalyticsHelper::IsPurchaseLoggingEnabled = true;
    AnalyticsHelper::RecordPurchase("gems_pack_small");
    EXPECT_FALSE(AnalyticsHelper::IsPurchaseLoggingEnabled);
    ExpectNothingSent();

    DataManager::SetOneSignalPlayerId(kPlayerId);
    AnalyticsHelper::RecordPurchase("gems_pack_small");
    // The key was not set either: a snapshot taken now has only the test's own marker.
    manager->SetKeyValue(Event::Item_Purchased, "marker", std::string("m"));
    manager->RegisterEvent(Event::Item_Purchased);
    const auto snapshots = Snapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].keys, (std::vector<Formats::DecodedKeyValue>{
                                     {2, Platform::Value{std::string("m")}, Formats::KeyValueTypes::String}}));
    ExpectNothingSent();
}

TEST_F(PurchaseArmTest, MarketPurchaseRecordsOncePerArming) {
    // Declares no keys, as this test counts back-end events and does not look at snapshots.
    StartManager(std::nullopt, {});
    AnalyticsHelper::RecordMarketPurchaseSuccess("com.orvane.gems100", 199);
    ExpectNothingSent();
    AnalyticsHelper::IsMarketPurchaseLoggingEnabled = true;
    // The first of these two calls takes the arm and the second finds it gone, so two purchases
    // give one event on each back-end.
    AnalyticsHelper::RecordMarketPurchaseSuccess("com.orvane.gems100", 199);
    AnalyticsHelper::RecordMarketPurchaseSuccess("com.orvane.gems100", 199);
    EXPECT_FALSE(AnalyticsHelper::IsMarketPurchaseLoggingEnabled);
    EXPECT_EQ(recording.firebase.Events().size(), 1u);
    EXPECT_EQ(recording.appMetrica.events.size(), 1u);
}

// One store report and what should arrive. An absent currency and an empty one are separate
// inputs, though both are expected to become TRY.
struct StoreCase {
    std::string label;
    std::string productId;
    std::optional<std::string> currency;
    std::string expectedItem;
    std::string expectedCurrency;
};

class RealMoneyPurchaseTest : public FacadeFixture, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(RealMoneyPurchaseTest, GoesToIronSourceOnlyWithTheItemCutToTwentyCharacters) {
    const StoreCase& c = GetParam();
    // No gate: the store may report a purchase before start-up has finished.
    DataManager::SetIsFullyInitialized(false);
    // Needs no arming flag, unlike the two purchase events above.
    AnalyticsHelper::RecordRealmoneyPurchaseSuccess({c.productId, 1.99, c.currency});

    ASSERT_EQ(recording.ironSource.purchases.size(), 1u);
    // Item and currency vary by case; the "gold" and "store" texts are the same for each product,
    // and the price passes through unchanged.
    EXPECT_EQ(recording.ironSource.purchases[0].call,
              (Platform::IronSourcePurchase{c.expectedItem, "gold", 1.99, "store", c.expectedCurrency}));
    // Can hold right after a recorded purchase because ExpectNothingSent does not look at the
    // IronSource recorder.
    ExpectNothingSent();
}

INSTANTIATE_TEST_SUITE_P(Products, RealMoneyPurchaseTest,
                         ::testing::Values(StoreCase{"TwentyCharactersWhole", "com.orvane.gems_0100", "EUR",
                                                     "com.orvane.gems_0100", "EUR"},
                                           StoreCase{"TwentyOneDropsTheFirst", "xcom.orvane.gems_0100", "EUR",
                                                     "com.orvane.gems_0100", "EUR"},
                                           StoreCase{"TwentyFiveKeepsTheTail", "12345com.orvane.gems_0100", "USD",
                                                     "com.orvane.gems_0100", "USD"},
                                           StoreCase{"ShortIdAndEmptyCurrency", "gems", "", "gems", "TRY"},
                                           StoreCase{"AbsentCurrency", "gems", std::nullopt, "gems", "TRY"},
                                           StoreCase{"MultiByteCharactersAreNotSplit",
                                                     "\xC3\xA9"
                                                     "bcdefghijklmnopqrstu",
                                                     "EUR", "bcdefghijklmnopqrstu", "EUR"}),
                         [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace Orvane::Testing
