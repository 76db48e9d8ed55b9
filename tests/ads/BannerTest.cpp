// The one banner: loaded once and hidden, shown per banner placement, the top buttons moved
// by the banner offset (doubled in a level), hidden and destroyed.
#include <gtest/gtest.h>

#include "orvane/ads/BannerOffsetSettings.h"
#include "orvane/ads/IronSourceMediationNetwork.h"
#include "orvane/ads/UpperUIElements.h"
#include "support/AdsFixture.h"

namespace Orvane::Testing {
namespace {

using Services::BannerOffsetSettings;
using Services::UpperUIElements;

// Fixture for the banner and for the screens that make room for it. A screen shows the banner when
// its object is activated and hides it when deactivated, so the tests mostly drive UpperUIElements
// through SetActive.
class BannerTest : public AdsFixture {
protected:
    // Starting height of the buttons. Expected positions are written as distances below it.
    static constexpr float kButtonsY = 500;

    // A screen's top interface, created inactive and shown by activating it.
    UpperUIElements& Screen(bool inGame) {
        auto& top = engine->CreateGameObject(inGame ? "LevelTop" : "MapTop");
        // Kept inactive until the fields below are filled in. Activation reads them at once, so
        // adding the component to an active object would run it without buttons or settings.
        top.SetActive(false);
        auto& buttons = engine->CreateGameObject("UpperButtons", &top);
        buttons.localPosition = {10, kButtonsY, 3};
        auto& ui = top.AddComponent<UpperUIElements>();
        ui.inGame = inGame;
        ui.UpperButtons = &buttons;
        ui.additionalSettings = &templateSettings;
        return ui;
    }
    // Creates the orchestrator and runs to the two-second mark, by which the banner must have
    // loaded. It uses EXPECT because the ASSERT macros need a function that returns void.
    AdsHelper& AdsWithBanner() {
        auto& ads = CreateAds();
        RunUntilTime(2);
        EXPECT_TRUE(ads.IsBannerAvalibale());
        return ads;
    }

    // The offset is 100 on the map and is doubled to 200 in a level. The screens keep a pointer to
    // this object, so it must live as long as they are used.
    BannerOffsetSettings templateSettings{100};
};

TEST_F(BannerTest, BannerIsLoadedOnceAtTheTopAndHiddenWhenItArrives) {
    auto& ads = CreateAds();
    EXPECT_FALSE(ads.IsBannerAvalibale());
    // Far longer than the load needs, so that a repeated load or a second hide would turn up in
    // the list.
    RunUntilTime(60);
    std::vector<std::string> calls;
    for (auto& call : mediation.Calls())
        if (call.name.find("Banner") != std::string::npos) calls.push_back(call.name + " " + call.detail);
    // The space after HideBanner comes from joining the name to an empty detail.
    EXPECT_EQ(calls, (std::vector<std::string>{"LoadBanner 320x50 top", "HideBanner "}));
    EXPECT_TRUE(ads.IsBannerAvalibale());
    EXPECT_FALSE(mediation.BannerVisible());
}

TEST_F(BannerTest, ScreensMoveTheButtonsByTheirOffsetAndShowTheBanner) {
    struct Case {
        bool inGame;
        const char* code;
        float movedTo;
    };
    // In a level the buttons go from 500 to 300, on the map from 500 to 400.
    for (const Case& c : {Case{true, "BING", kButtonsY - 200}, Case{false, "BINM", kButtonsY - 100}}) {
        SCOPED_TRACE(c.code);
        // The second pass reuses the orchestrator made in the first, so the display counts carry
        // over and are compared with a value taken just before activation.
        auto& ads = AdsHelper::Instance ? *AdsHelper::Instance : AdsWithBanner();
        ASSERT_TRUE(ads.SetPlacementActive(c.code, true).ok());
        auto& ui = Screen(c.inGame);
        int displays = mediation.CountOf("DisplayBanner");
        ui.gameObject().SetActive(true);
        // The whole vector is compared to prove that x and z are left alone and only the height
        // changes.
        EXPECT_EQ(ui.UpperButtons->localPosition, (Platform::Vector3{10, c.movedTo, 3}));
        EXPECT_EQ(mediation.CountOf("DisplayBanner"), displays + 1);
        EXPECT_TRUE(mediation.BannerVisible());
        ui.gameObject().SetActive(false);
        EXPECT_EQ(ui.UpperButtons->localPosition, (Platform::Vector3{10, kButtonsY, 3}));
        EXPECT_FALSE(mediation.BannerVisible());
        // Switched off again so that the next case depends on its own placement alone.
        ASSERT_TRUE(ads.SetPlacementActive(c.code, false).ok());
    }
}

TEST_F(BannerTest, RemoveAdsBalanceMovesButtonsButShowsNoBanner) {
    auto& ads = AdsWithBanner();
    ASSERT_TRUE(ads.SetPlacementActive("BING", true).ok());
    SetRemoveAdsBalance(1);
    auto& ui = Screen(true);
    // The buttons make room as soon as the placement is on. The balance is checked later, when the
    // banner itself is requested, so it stops the display and leaves a no-ad record but does not
    // stop the move.
    ui.gameObject().SetActive(true);
    EXPECT_FLOAT_EQ(ui.UpperButtons->localPosition.y, kButtonsY - 200);
    EXPECT_EQ(mediation.CountOf("DisplayBanner"), 0);
    EXPECT_EQ(NoAds(), (std::vector<NoAdRecord>{{"banner_ingame", "RemoveAds"}}));
}

TEST_F(BannerTest, DisabledPlacementNeitherMovesNorAsksButDirectShowRecordsIt) {
    auto& ads = AdsWithBanner();
    auto& ui = Screen(false);
    // The placement was never switched on. The screen checks that itself and makes no request, so
    // no no-ad event appears; the direct call below reaches the orchestrator's own check, which
    // records the refusal.
    ui.gameObject().SetActive(true);
    EXPECT_FLOAT_EQ(ui.UpperButtons->localPosition.y, kButtonsY);
    EXPECT_TRUE(NoAds().empty());
    ads.ShowBanner(AdPlacements::BannerInMap);
    EXPECT_EQ(NoAds(), (std::vector<NoAdRecord>{{"banner_inmap", "Disabled"}}));
    EXPECT_EQ(mediation.CountOf("DisplayBanner"), 0);
}

TEST_F(BannerTest, RepeatedShowsMoveTwiceDisplayOnceAndOneHideRestores) {
    auto& ads = AdsWithBanner();
    ASSERT_TRUE(ads.SetPlacementActive("BINM", true).ok());
    auto& ui = Screen(false);
    ui.gameObject().SetActive(true);
    ui.ShowBanner();
    // Two map moves of 100 each, 500 to 400 to 300, not the doubled offset of a level. The service
    // is asked just once because the banner is already playing.
    EXPECT_FLOAT_EQ(ui.UpperButtons->localPosition.y, kButtonsY - 200);
    ads.ShowBanner(AdPlacements::BannerInMap);
    EXPECT_EQ(mediation.CountOf("DisplayBanner"), 1);
    ui.HideBanner();
    // Hiding puts back the remembered height instead of adding one offset, which would have ended
    // at 400.
    EXPECT_FLOAT_EQ(ui.UpperButtons->localPosition.y, kButtonsY);
}

TEST_F(BannerTest, DestroyAfterDisplayLeavesThePlayingFlagSoAHideStillReachesTheService) {
    auto& ads = AdsWithBanner();
    ASSERT_TRUE(ads.SetPlacementActive("BING", true).ok());
    ads.ShowBanner(AdPlacements::BannerInGame);
    ads.DestroyBanner();
    auto& adapter = static_cast<Services::IronSourceMediationNetwork&>(*ads.Mediation_Network);
    EXPECT_FALSE(adapter.IsBannerAdAvailable);
    // Destroying clears availability but not the playing flag. The orchestrator looks at
    // availability and the adapter at the flag, so the same hide is ignored by one and forwarded
    // by the other.
    EXPECT_TRUE(adapter.IsBannerPlaying());
    EXPECT_FALSE(ads.IsBannerAvalibale());
    ads.HideBanner(AdPlacements::BannerInGame);  // no banner: nothing
    // The hide made when the banner arrived is already counted, hence the difference. The first
    // adapter hide clears the flag, so the second sends nothing.
    int hides = mediation.CountOf("HideBanner");
    adapter.HideBanner();
    adapter.HideBanner();
    EXPECT_EQ(mediation.CountOf("HideBanner"), hides + 1);
    ads.DestroyBanner();
    EXPECT_EQ(mediation.CountOf("DestroyBanner"), 1) << "nothing to destroy the second time";
}

TEST_F(BannerTest, FailedLoadIsNotRetriedAndTheInterfaceStillRestores) {
    mediation.Script().bannerLoads = false;
    auto& ads = CreateAds();
    ASSERT_TRUE(ads.SetPlacementActive("BING", true).ok());
    RunUntilTime(120);
    EXPECT_EQ(mediation.CountOf("LoadBanner"), 1);
    EXPECT_FALSE(ads.IsBannerAvalibale());
    auto& ui = Screen(true);
    ui.gameObject().SetActive(true);
    EXPECT_FLOAT_EQ(ui.UpperButtons->localPosition.y, kButtonsY);
    // A height that is neither the start nor a moved position, so the check after deactivation can
    // tell a real restore from buttons that were left alone.
    ui.UpperButtons->localPosition.y = 42;
    ui.gameObject().SetActive(false);
    EXPECT_FLOAT_EQ(ui.UpperButtons->localPosition.y, kButtonsY);
    EXPECT_EQ(mediation.CountOf("DisplayBanner") + mediation.CountOf("HideBanner"), 0);
}

// Follows the offset through its three sources: 100 from the constructor, 30 once a stored value
// is set, then 70 from the orchestrator, which wins while it exists. In a level 70 becomes 140, so
// the buttons go from 500 to 360.
TEST_F(BannerTest, OffsetComesFromTheOrchestratorWhileItExists) {
    EXPECT_FLOAT_EQ(templateSettings.MoveElementsInGameBanner(), 100);
    templateSettings.storedMoveElementsInGameBanner = 30;
    EXPECT_FLOAT_EQ(templateSettings.MoveElementsInGameBanner(), 30);
    auto& ads = AdsWithBanner();
    ads.MoveElementsInGameBanner = 70;
    ASSERT_TRUE(ads.SetPlacementActive("BING", true).ok());
    auto& ui = Screen(true);
    ui.gameObject().SetActive(true);
    EXPECT_FLOAT_EQ(ui.downPositionBanner, 140);
    EXPECT_FLOAT_EQ(ui.UpperButtons->localPosition.y, kButtonsY - 140);
}

TEST_F(BannerTest, BeforeTheBannerLoadsShowAndHideDoNothingAtAll) {
    auto& ads = CreateAds();
    ASSERT_FALSE(ads.IsBannerAvalibale());
    ads.ShowBanner(AdPlacements::BannerInGame);  // disabled, but no banner: not even a no-ad event
    ASSERT_TRUE(ads.SetPlacementActive("BING", true).ok());
    // With the placement on the result is the same, so the check for a loaded banner comes before
    // the check of the switch.
    ads.ShowBanner(AdPlacements::BannerInGame);
    ads.HideBanner(AdPlacements::BannerInGame);
    ads.DestroyBanner();
    EXPECT_TRUE(NoAds().empty());
    EXPECT_EQ(mediation.CountOf("DisplayBanner") + mediation.CountOf("HideBanner") + mediation.CountOf("DestroyBanner"),
              0);
}

// A banner already on screen must come down even if its placement is switched off or ads are
// removed in the meantime. Applying the show conditions to hiding would leave it visible.
TEST_F(BannerTest, HidingLooksNeitherAtTheSwitchNorAtTheRemoveAdsBalance) {
    auto& ads = AdsWithBanner();
    ASSERT_TRUE(ads.SetPlacementActive("BING", true).ok());
    ads.ShowBanner(AdPlacements::BannerInGame);
    ASSERT_TRUE(mediation.BannerVisible());
    ASSERT_TRUE(ads.SetPlacementActive("BING", false).ok());
    SetRemoveAdsBalance(1);
    ads.HideBanner(AdPlacements::BannerInGame);
    EXPECT_FALSE(mediation.BannerVisible());
    EXPECT_TRUE(NoAds().empty());
}

TEST_F(BannerTest, WithoutAnOrchestratorTheButtonsStayWhereTheyAre) {
    auto& ui = Screen(true);
    ui.gameObject().SetActive(true);
    EXPECT_FLOAT_EQ(ui.downPositionBanner, 200) << "the settings object's own value, doubled in a level";
    EXPECT_FLOAT_EQ(ui.UpperButtons->localPosition.y, kButtonsY);
    ui.UpperButtons->localPosition.y = 42;
    // Without an orchestrator the hide returns before the restore, so 42 stays. In the failed-load
    // test above an orchestrator exists and the same step brings back 500.
    ui.gameObject().SetActive(false);
    EXPECT_FLOAT_EQ(ui.UpperButtons->localPosition.y, 42) << "nothing to hide, nothing restored";
}

TEST_F(BannerTest, AdmixManagerIsFoundAndDeactivated) {
    auto& ads = CreateAds();
    auto& admix = engine->CreateGameObject("AdmixManager");
    ads.UpdateAdmixManager(&admix);
    EXPECT_TRUE(admix.activeSelf()) << "a given manager is left alone";
    // Called without an argument, it looks up the object itself, stores it in AdmixManagerObj and
    // deactivates it.
    ads.UpdateAdmixManager();
    EXPECT_EQ(ads.AdmixManagerObj, &admix);
    EXPECT_FALSE(admix.activeSelf());
    auto& other = engine->CreateGameObject("AdmixPlacement");
    ads.DisableAdmix(&other);
    EXPECT_FALSE(other.activeSelf());
    // The flag picks the field: true sets the rewarded ID and false the interstitial one.
    ads.SetVunglePlacementIDs("VR1", true);
    ads.SetVunglePlacementIDs("VI1", false);
    EXPECT_EQ(ads.Mediation_Network->Vungle_RewardedVideo_PlacementID, "VR1");
    EXPECT_EQ(ads.Mediation_Network->Vungle_Interstitial_PlacemenmtID, "VI1");
}

}  // namespace
}  // namespace Orvane::Testing
