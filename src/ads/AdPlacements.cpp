/*
 * Turns a placement value into its enumerator name by table lookup, with the plain number as
 * fallback.
 */
#include "orvane/ads/AdPlacements.h"

#include <array>

namespace Orvane::Services {

std::string AdPlacementsName(AdPlacements placement) {
    // The value is the index, so the order must match the enumerator values. A list shorter than
    // AdPlacementsCount still compiles but leaves null pointers at the end.
    static constexpr std::array<const char*, AdPlacementsCount> names = {
        "After_Level",
        "After_Network_Level",
        "Continue",
        "More_Credits",
        "Free_Gold",
        "Free_Fuel",
        "Free_Currency",
        "Free_Coin_GameModes",
        "Boost_Performance",
        "AfterLevel_RewardedCards",
        "NotificationRewarded",
        "PackItem",
        "Free_Gold_Store",
        "Free_Coin_Store",
        "Free_Gold_Career",
        "Wheel_Fortune",
        "Gift_Box_Reward",
        "Free_Vehicle",
        "After_Car_Activation",
        "After_Color_Purchase",
        "After_Play_Button",
        "After_Return_ToGarage",
        "After_Play_To_Start",
        "After_Upgrade_Purchase",
        "After_World_Unlock",
        "BannerInGame",
        "BannerInMap",
    };
    auto index = static_cast<std::int32_t>(placement);
    // Value 15 gives "Wheel_Fortune", while 27 and -1 give "27" and "-1".
    if (index < 0 || index >= AdPlacementsCount) return std::to_string(index);
    return names[static_cast<std::size_t>(index)];
}

}  // namespace Orvane::Services
