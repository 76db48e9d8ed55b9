/*
 * Keeps the gift button's state in step with ad availability and pays out the gift. Start
 * evaluates the button once and then again on each availability notice, until disabling or
 * destroying the window cancels the subscription. A press asks for the ad, and its result comes
 * back through Reward.
 */
#include "sim/game/GiftBox.h"

#include "orvane/ads/GiftBoxReward.h"
#include "orvane/integration/GiftBoxHooks.h"
#include "sim/game/GameKeys.h"
#include "sim/game/GameSettings.h"
#include "sim/game/LevelController.h"

namespace Orvane::Sim {

using Services::GiftBoxHooks;

void GiftBox::Start() {
    EvaluateGiftButton();
    subscription_.Subscribe([this] { EvaluateGiftButton(); });
    if (panel && settings) showedBanner_ = GiftBoxHooks::ShowInGameBanner(*panel, settings->MoveElementsInGameBanner());
}

void GiftBox::OnDisable() { subscription_.Cancel(); }

void GiftBox::OnDestroy() { subscription_.Cancel(); }

void GiftBox::EvaluateGiftButton() {
    if (giftButton) giftButton->interactable = GiftBoxHooks::IsGiftButtonUsable();
}

void GiftBox::PressGift() {
    auto* level = LevelController::Instance;
    // Outside a level there is no controller, so the hook gets false and level 0. The guard turns
    // a late result into a no-op once this window is destroyed.
    GiftBoxHooks::OnGiftButtonPressed(level != nullptr, level ? level->currentLevel() : 0,
                                      liveness_.Guard([this](bool earned) { Reward(earned); }));
}

void GiftBox::Reward(bool earned) {
    if (earned) {
        GameKeys::AddGems(RewardGems);
        if (rewardPicture) rewardPicture->SetGiftBoxReward({RewardBoostType, RewardSpriteIndex});
    }
    if (onRewarded) onRewarded(earned);
}

}  // namespace Orvane::Sim
