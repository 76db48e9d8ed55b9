/*
 * Applies one reward entry to the gift-box window: the picture, the overlay, then the hidden
 * buttons. The order of the object's children matters, as index 0 is taken for the stripes and
 * index 1 for the extra moves.
 */
#include "orvane/ads/GiftBoxReward.h"

#include <cmath>
#include <numbers>

#include "orvane/platform/engine/Engine.h"
#include "orvane/platform/engine/GameObject.h"
#include "orvane/platform/engine/Ui.h"

namespace Orvane::Services {

namespace {

// A quaternion takes half the angle, hence 360 rather than 180 in the conversion to radians: -20
// degrees gives a half of about -0.175, so z is about -0.174 and w about 0.985.
Platform::Quaternion AboutScreenAxis(float degrees) {
    float half = degrees * std::numbers::pi_v<float> / 360.0f;
    return Platform::Quaternion{0, 0, std::sin(half), std::cos(half)};
}

// Returns null past the last child, so an object without overlays is left alone.
Platform::GameObject* ChildAt(const Platform::GameObject& object, std::size_t index) {
    const auto& children = object.children();
    return index < children.size() ? children[index] : nullptr;
}

}  // namespace

void GiftBoxReward::SetGiftBoxReward(const GiftBoxRewardEntry& reward) {
    auto& object = gameObject();
    auto index = reward.spriteIndex;
    if (index >= 0 && static_cast<std::size_t>(index) < boostSprites.size()) {
        if (auto* image = object.GetComponent<Platform::Image>())
            image->sprite = boostSprites[static_cast<std::size_t>(index)];
    } else {
        engine().GetLog().Warning("gift box reward picture " + std::to_string(index) + " does not exist", &object);
    }
    if (reward.boostType == StripesBoost) {
        if (auto* stripes = ChildAt(object, 0)) {
            stripes->SetActive(true);
            stripes->localRotation = AboutScreenAxis(StripesTiltDegrees);
        }
    }
    // Also taken by a default GiftBoxRewardEntry, whose boostType is 0.
    if (reward.boostType == ExtraMovesBoost) {
        if (auto* moves = ChildAt(object, 1)) moves->SetActive(true);
    }
    if (claimButton) claimButton->SetActive(false);
    if (closeButton) closeButton->SetActive(false);
}

}  // namespace Orvane::Services
