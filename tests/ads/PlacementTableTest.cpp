/*
 * Compares the table of ad placements that a newly created AdsHelper builds with a hand-written
 * copy, then checks the calls that read or change it. Each record can be reached by its position,
 * by its identifier or by its exact name, while the switch takes a separate short code. Most tests
 * start from CreateAds and look at the public state of the returned helper. The expected rows
 * serve twice: once for the full comparison, and again to show that a call on one placement left
 * the others alone.
 */
#include <gtest/gtest.h>

#include "orvane/ads/AdsPlacementTable.h"
#include "support/AdsFixture.h"

namespace Orvane::Testing {
namespace {

using Services::AdsPlacement;

class PlacementTableTest : public AdsFixture {};

struct Row {
    // The key that SetPlacementActive takes. It is a different key from the name below, and
    // neither works in place of the other.
    const char* code;
    AdPlacements id;
    std::int32_t value;      // the identifier as stored
    const char* enumerator;  // its text form
    // The text that GetPlacement matches letter for letter. It can't be derived from the
    // enumerator: PackItem is stored as packItem_rewarded, Free_Gold as freegold.
    const char* name;
    // Picks the kind shown by ToString. The two banner rows hold false and therefore read as
    // Interstitial.
    bool rewarded;
    // Independent of the rewarded flag: AC is rewarded without resuming, AL resumes without being
    // rewarded.
    bool resume;
};

// The whole table, in its insertion order.
const Row kRows[] = {
    {"AL", AdPlacements::After_Level, 0, "After_Level", "afterlevel", false, true},
    {"ANL", AdPlacements::After_Network_Level, 1, "After_Network_Level", "afternetworklevel", false, true},
    {"AC", AdPlacements::Continue, 2, "Continue", "continue", true, false},
    {"AFC", AdPlacements::Free_Currency, 6, "Free_Currency", "freecurrency", true, true},
    {"FCGM", AdPlacements::Free_Coin_GameModes, 7, "Free_Coin_GameModes", "free_coin_gamemodes", true, true},
    {"BP", AdPlacements::Boost_Performance, 8, "Boost_Performance", "boost_performance", true, true},
    {"AFG", AdPlacements::Free_Gold, 4, "Free_Gold", "freegold", true, true},
    {"AFF", AdPlacements::Free_Fuel, 5, "Free_Fuel", "freefuel", true, true},
    {"MC", AdPlacements::More_Credits, 3, "More_Credits", "morecredits", true, true},
    {"ALRC", AdPlacements::AfterLevel_RewardedCards, 9, "AfterLevel_RewardedCards", "afterlevel_rewardedcards", true,
     true},
    {"NR", AdPlacements::NotificationRewarded, 10, "NotificationRewarded", "notification_rewarded", true, true},
    {"PKI", AdPlacements::PackItem, 11, "PackItem", "packItem_rewarded", true, true},
    {"FCS", AdPlacements::Free_Coin_Store, 13, "Free_Coin_Store", "freecoin_store", true, true},
    {"FGS", AdPlacements::Free_Gold_Store, 12, "Free_Gold_Store", "freegold_store", true, true},
    {"FGC", AdPlacements::Free_Gold_Career, 14, "Free_Gold_Career", "freegold_career", true, true},
    {"WF", AdPlacements::Wheel_Fortune, 15, "Wheel_Fortune", "wheel_fortune", true, true},
    {"GBR", AdPlacements::Gift_Box_Reward, 16, "Gift_Box_Reward", "gift_box_reward", true, true},
    {"FV", AdPlacements::Free_Vehicle, 17, "Free_Vehicle", "free_vehicle", true, true},
    {"ACA", AdPlacements::After_Car_Activation, 18, "After_Car_Activation", "aftercaractivation", false, false},
    {"ACP", AdPlacements::After_Color_Purchase, 19, "After_Color_Purchase", "aftercolorpurchase", false, false},
    {"APB", AdPlacements::After_Play_Button, 20, "After_Play_Button", "after_play_button", false, false},
    {"ARTG", AdPlacements::After_Return_ToGarage, 21, "After_Return_ToGarage", "afterreturntogarage", false, false},
    {"APS", AdPlacements::After_Play_To_Start, 22, "After_Play_To_Start", "afterplaytostart", false, false},
    {"AUP", AdPlacements::After_Upgrade_Purchase, 23, "After_Upgrade_Purchase", "afterupgradepurchase", false, false},
    {"AWU", AdPlacements::After_World_Unlock, 24, "After_World_Unlock", "afterworldunlock", false, false},
    {"BING", AdPlacements::BannerInGame, 25, "BannerInGame", "banner_ingame", false, false},
    {"BINM", AdPlacements::BannerInMap, 26, "BannerInMap", "banner_inmap", false, false},
};

TEST_F(PlacementTableTest, TableHoldsEveryRowInInsertionOrderAllSwitchedOff) {
    auto& ads = CreateAds();
    // The loop indexes both containers by row number, so a size mismatch has to end the test
    // before anything is read out of range.
    ASSERT_EQ(ads.PlacementsKeys.size(), std::size(kRows));
    ASSERT_EQ(ads.AdsPlacements.size(), std::size(kRows));
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        const Row& row = kRows[i];
        SCOPED_TRACE(row.code);
        EXPECT_EQ(ads.PlacementsKeys[i], row.code);
        const AdsPlacement& record = *ads.AdsPlacements[i].second;
        EXPECT_EQ(record.Identifier, row.id);
        // Compares with a written number, because renumbering the enumerators would move both
        // sides of the previous check together. Position doesn't give the number either:
        // Free_Currency is the fourth row but holds 6.
        EXPECT_EQ(static_cast<std::int32_t>(record.Identifier), row.value);
        EXPECT_EQ(Services::AdPlacementsName(row.id), row.enumerator);
        EXPECT_EQ(record.ToString(), std::string(row.enumerator) + " :: " +
                                         (row.rewarded ? "Rewarded Video" : "Interstitial") + " :: Is Enabled=False");
        EXPECT_EQ(record.Placement_Name, row.name);
        EXPECT_EQ(record.IsRewardedVideo, row.rewarded);
        EXPECT_EQ(record.IsResumeGameAfterAdFinished, row.resume);
        EXPECT_FALSE(record.IsEnabled);
        EXPECT_EQ(record.OccurenceValue, 0);
        EXPECT_EQ(record.CurrentOccurenceValue(), 0);
        EXPECT_FALSE(ads.IsPlacementEnabled(row.id));
        // Addresses are compared, so both lookups must hand out the record in the table itself and
        // not an equal copy.
        EXPECT_EQ(ads.GetPlacement(row.id), &record);
        EXPECT_EQ(ads.GetPlacement(std::string(row.name)), &record);
    }
    EXPECT_TRUE(ads.DynamicPlacements.empty());
}

TEST_F(PlacementTableTest, SwitchingOneCodeChangesOnlyItsRecord) {
    auto& ads = CreateAds();
    ASSERT_TRUE(ads.SetPlacementActive("WF", true).ok());
    // The expected value is worked out per row, true for WF and false for the rest, so a switch
    // that leaks to another record is reported with that record's code.
    for (const Row& row : kRows)
        EXPECT_EQ(ads.IsPlacementEnabled(row.id), row.id == AdPlacements::Wheel_Fortune) << row.code;
    ASSERT_TRUE(ads.SetPlacementActive("WF", false).ok());
    EXPECT_FALSE(ads.IsPlacementEnabled(AdPlacements::Wheel_Fortune));
}

TEST_F(PlacementTableTest, UnknownOrWrongCaseCodeIsAnErrorAndChangesNothing) {
    auto& ads = CreateAds();
    for (const char* code : {"wf", "Wheel_Fortune", "", "XYZ"}) {
        auto status = ads.SetPlacementActive(code, true);
        // Stops here on success, since the next line reads the error of a failed status.
        ASSERT_FALSE(status.ok()) << code;
        EXPECT_NE(status.error().message.find("code"), std::string::npos);
    }
    // Every attempt above asked for true, so a record touched by mistake would now be enabled.
    for (const Row& row : kRows) EXPECT_FALSE(ads.IsPlacementEnabled(row.id));
}

TEST_F(PlacementTableTest, LookupByNameIsExactAndNeverByCodeOrEnumeratorText) {
    auto& ads = CreateAds();
    auto* wheel = ads.GetPlacement(std::string("wheel_fortune"));
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(wheel->Identifier, AdPlacements::Wheel_Fortune);
    EXPECT_EQ(ads.GetPlacement(std::string("WF")), nullptr);
    EXPECT_EQ(ads.GetPlacement(std::string("Wheel_Fortune")), nullptr);
    // Differs from the stored packItem_rewarded only in the case of one letter.
    EXPECT_EQ(ads.GetPlacement(std::string("packitem_rewarded")), nullptr);
    EXPECT_EQ(ads.GetPlacementName(AdPlacements::PackItem), std::optional<std::string>("packItem_rewarded"));
    // 99 lies beyond the last identifier, 26. An unknown identifier gives no value at all, unlike
    // the empty text given for a known one while the master switch is off.
    EXPECT_EQ(ads.GetPlacementName(static_cast<AdPlacements>(99)), std::nullopt);
}

TEST_F(PlacementTableTest, ToStringNamesIdentifierKindAndSwitch) {
    auto& ads = CreateAds();
    EXPECT_EQ(ads.GetPlacement(AdPlacements::After_Level)->ToString(),
              "After_Level :: Interstitial :: Is Enabled=False");
    EXPECT_EQ(ads.GetPlacement(AdPlacements::Continue)->ToString(), "Continue :: Rewarded Video :: Is Enabled=False");
    ASSERT_TRUE(ads.SetPlacementActive("BINM", true).ok());
    EXPECT_EQ(ads.GetPlacement(AdPlacements::BannerInMap)->ToString(),
              "BannerInMap :: Interstitial :: Is Enabled=True");
}

TEST_F(PlacementTableTest, ShortFormDropsTheBannerArgument) {
    // Both flags are passed as true, yet of the three flags read back only IsEnabled is true.
    AdsPlacement banner(AdPlacements::BannerInGame, "banner_ingame", true, true);
    EXPECT_FALSE(banner.IsRewardedVideo);
    EXPECT_TRUE(banner.IsEnabled);
    EXPECT_EQ(banner.OccurenceValue, 0);
    EXPECT_FALSE(banner.IsResumeGameAfterAdFinished);
}

TEST_F(PlacementTableTest, AfterLevelOccurrenceParsesOrFallsBackToTwo) {
    struct Case {
        std::optional<std::string> text;
        std::int32_t expected;
    };
    // Surrounding spaces and a sign are accepted, and a negative number is kept as it is. Trailing
    // letters reject the whole text, so 7x gives 2 and not 7; 99999999999 doesn't fit 32 bits and
    // gives 2 as well.
    const Case cases[] = {{std::nullopt, 2}, {"", 2},   {"abc", 2}, {"3", 3},           {"-1", -1},
                          {" 4 ", 4},        {"+5", 5}, {"2.5", 2}, {"99999999999", 2}, {"7x", 2}};
    // One helper serves all cases, so the fallback must overwrite the previous value: after +5 has
    // stored 5, the text 2.5 has to bring it back to 2.
    auto& ads = CreateAds();
    for (const auto& c : cases) {
        ads.SetAfterLevelOccurrence(c.text);
        EXPECT_EQ(ads.GetPlacement(AdPlacements::After_Level)->OccurenceValue, c.expected) << c.text.value_or("<null>");
        EXPECT_EQ(ads.GetPlacement(AdPlacements::After_Network_Level)->OccurenceValue, c.expected);
        // Another interstitial placement keeps 0, so the setting isn't applied to the whole kind.
        EXPECT_EQ(ads.GetPlacement(AdPlacements::After_Play_Button)->OccurenceValue, 0);
    }
}

TEST_F(PlacementTableTest, InterstitialIntervalParsesOrFallsBackToSixty) {
    struct Case {
        std::optional<std::string> text;
        float expected;
    };
    // Zero is a valid interval and doesn't trigger the fallback.
    const Case cases[] = {{"45.5", 45.5f}, {"", 60}, {std::nullopt, 60}, {"soon", 60}, {"0", 0}, {"30", 30}};
    auto& ads = CreateAds();
    for (const auto& c : cases) {
        ads.SetIntervalSecondsForInterstitialAd(c.text);
        EXPECT_FLOAT_EQ(ads.AllowedIntervalSecondsForInterstitialAd, c.expected) << c.text.value_or("<null>");
    }
}

TEST_F(PlacementTableTest, MasterSwitchOffAnswersNothing) {
    // Must be set before CreateAds, because creation itself reads the switch, logs it and leaves
    // the table empty.
    AdsHelper::IS_ENABLED = false;
    auto& ads = CreateAds();
    EXPECT_TRUE(log().Contains("IS_ENABLED equals false"));
    EXPECT_TRUE(ads.PlacementsKeys.empty());
    EXPECT_EQ(ads.Mediation_Network, nullptr);
    EXPECT_EQ(ads.GetPlacementName(AdPlacements::After_Level), std::optional<std::string>(""));
    EXPECT_EQ(ads.GetPlacement(AdPlacements::After_Level), nullptr);
    EXPECT_FALSE(ads.IsPlacementEnabled(AdPlacements::After_Level));
    EXPECT_FALSE(ads.IsAdAvailable(AdPlacements::After_Level));
    EXPECT_FALSE(ads.IsInitialized);
    int answers = 0;
    ads.ShowAd(AdPlacements::Continue, [&](bool shown) {
        EXPECT_FALSE(shown);
        ++answers;
    });
    // Checked before the engine runs again: the callback must come from within ShowAd, exactly
    // once and with false, so a caller waiting for the answer isn't left hanging.
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(NoAds().empty());
    // With the switch on, the first request pass falls at 5.25 s, so the engine has to run for a
    // while before an empty call list means anything.
    Run(10);
    EXPECT_TRUE(mediation.Calls().empty());
}

TEST_F(PlacementTableTest, CreationPublishesInstanceAndSurvivesSceneLoads) {
    auto& ads = CreateAds(false);
    EXPECT_EQ(AdsHelper::Instance, &ads);
    EXPECT_TRUE(log().Contains("ads helper in awake Mediation_Network equals IronSourceMediation"));
    engine->LoadScene("other");
    EXPECT_NE(engine->Find("AdsHelper"), nullptr);
    // Instance must be null as soon as Destroy returns, with no engine step in between; the ads
    // reference isn't used after this line.
    engine->Destroy(ads.gameObject());
    EXPECT_EQ(AdsHelper::Instance, nullptr);
}

}  // namespace
}  // namespace Orvane::Testing
