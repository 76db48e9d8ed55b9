/*
 * Builds the placement records in code and returns them in a vector whose unique pointers make the
 * caller their owner. Rows from AddFull choose the ad kind and the resume flag, while rows from
 * AddShort keep the member defaults: not rewarded, no resume. Since the rows start disabled,
 * ShowAd refuses them until IsEnabled is set from outside. Rows are appended without a check for
 * repeated codes or identifiers, so a new row needs its own.
 */
#include "orvane/ads/AdsPlacementTable.h"

namespace Orvane::Services {

namespace {

// The literal false is Is_Enabled and the literal 0 is the occurrence value, which makes
// PassesOccurrence return true.
void AddFull(AdsPlacementRows& rows, const char* code, AdPlacements id, const char* name, bool rewarded, bool resume) {
    rows.emplace_back(code, std::make_unique<AdsPlacement>(id, name, false, rewarded, 0, resume));
}

// The banner flag is dropped by the constructor, so it leaves no mark on the record.
void AddShort(AdsPlacementRows& rows, const char* code, AdPlacements id, const char* name, bool banner) {
    rows.emplace_back(code, std::make_unique<AdsPlacement>(id, name, false, banner));
}

}  // namespace

AdsPlacementRows BuildAdsPlacementTable() {
    using P = AdPlacements;
    AdsPlacementRows rows;
    // Affects allocation only; the number of rows comes from the calls below.
    rows.reserve(AdPlacementsCount);
    AddFull(rows, "AL", P::After_Level, "afterlevel", false, true);
    AddFull(rows, "ANL", P::After_Network_Level, "afternetworklevel", false, true);
    // The one rewarded row whose resume flag is false.
    AddFull(rows, "AC", P::Continue, "continue", true, false);
    AddFull(rows, "AFC", P::Free_Currency, "freecurrency", true, true);
    AddFull(rows, "FCGM", P::Free_Coin_GameModes, "free_coin_gamemodes", true, true);
    AddFull(rows, "BP", P::Boost_Performance, "boost_performance", true, true);
    AddFull(rows, "AFG", P::Free_Gold, "freegold", true, true);
    AddFull(rows, "AFF", P::Free_Fuel, "freefuel", true, true);
    AddFull(rows, "MC", P::More_Credits, "morecredits", true, true);
    AddFull(rows, "ALRC", P::AfterLevel_RewardedCards, "afterlevel_rewardedcards", true, true);
    AddFull(rows, "NR", P::NotificationRewarded, "notification_rewarded", true, true);
    AddFull(rows, "PKI", P::PackItem, "packItem_rewarded", true, true);
    AddFull(rows, "FCS", P::Free_Coin_Store, "freecoin_store", true, true);
    AddFull(rows, "FGS", P::Free_Gold_Store, "freegold_store", true, true);
    AddFull(rows, "FGC", P::Free_Gold_Career, "freegold_career", true, true);
    AddFull(rows, "WF", P::Wheel_Fortune, "wheel_fortune", true, true);
    AddFull(rows, "GBR", P::Gift_Box_Reward, "gift_box_reward", true, true);
    AddFull(rows, "FV", P::Free_Vehicle, "free_vehicle", true, true);
    AddShort(rows, "ACA", P::After_Car_Activation, "aftercaractivation", false);
    AddShort(rows, "ACP", P::After_Color_Purchase, "aftercolorpurchase", false);
    AddShort(rows, "APB", P::After_Play_Button, "after_play_button", false);
    AddShort(rows, "ARTG", P::After_Return_ToGarage, "afterreturntogarage", false);
    AddShort(rows, "APS", P::After_Play_To_Start, "afterplaytostart", false);
    AddShort(rows, "AUP", P::After_Upgrade_Purchase, "afterupgradepurchase", false);
    AddShort(rows, "AWU", P::After_World_Unlock, "afterworldunlock", false);
    // ToString reports these two as "Interstitial", because the record does not hold that they are
    // banners.
    AddShort(rows, "BING", P::BannerInGame, "banner_ingame", true);
    AddShort(rows, "BINM", P::BannerInMap, "banner_inmap", true);
    return rows;
}

}  // namespace Orvane::Services
