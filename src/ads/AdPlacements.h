// The closed set of points in the game where an ad may appear. The enumerator names are the
// text form of a placement identifier.
#pragma once

#include <cstdint>
#include <string>

namespace Orvane::Services {

enum class AdPlacements : std::int32_t {
    After_Level = 0,
    After_Network_Level = 1,
    Continue = 2,
    More_Credits = 3,
    Free_Gold = 4,
    Free_Fuel = 5,
    Free_Currency = 6,
    Free_Coin_GameModes = 7,
    Boost_Performance = 8,
    AfterLevel_RewardedCards = 9,
    NotificationRewarded = 10,
    PackItem = 11,
    Free_Gold_Store = 12,
    Free_Coin_Store = 13,
    Free_Gold_Career = 14,
    Wheel_Fortune = 15,
    Gift_Box_Reward = 16,
    Free_Vehicle = 17,
    After_Car_Activation = 18,
    After_Color_Purchase = 19,
    After_Play_Button = 20,
    After_Return_ToGarage = 21,
    After_Play_To_Start = 22,
    After_Upgrade_Purchase = 23,
    After_World_Unlock = 24,
    BannerInGame = 25,
    BannerInMap = 26,
};

inline constexpr int AdPlacementsCount = 27;

// The enumerator name ("Wheel_Fortune"); the number as text for a value outside the set.
std::string AdPlacementsName(AdPlacements placement);

}  // namespace Orvane::Services
