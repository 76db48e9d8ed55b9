/*
 * Runs the wheel's spins and keeps its button in step with the ad. PressSpin reads the price label
 * to choose the path: a free spin waits for the video's result in SpinStart, a paid one takes 50
 * gems at once, and both end in the Spin routine, which adds the prize.
 */
#include "sim/game/RewardWheel.h"

#include "orvane/integration/WheelHooks.h"
#include "orvane/platform/engine/Engine.h"
#include "sim/game/GameKeys.h"
#include "sim/game/LevelController.h"

namespace Orvane::Sim {

using Services::WheelHooks;

namespace {
constexpr double kSpinSeconds = 2.5;
constexpr std::int32_t kPrizes[] = {10, 20, 30, 50, 15, 25};
}  // namespace

void RewardWheel::Start() {
    EvaluateSpinButton();
    subscription_.Subscribe([this] { EvaluateSpinButton(); });
}

void RewardWheel::OnDisable() { subscription_.Cancel(); }

void RewardWheel::OnDestroy() { subscription_.Cancel(); }

void RewardWheel::EvaluateSpinButton() {
    if (spinButton) spinButton->interactable = WheelHooks::IsSpinUsable();
}

void RewardWheel::PressSpin() {
    if (auto* level = LevelController::Instance) WheelHooks::RecordSpinPressed(level->currentLevel());
    // EvaluateSpinButton alone turns this back on, at the next availability change.
    spinButton->interactable = false;
    if (priceLabel && priceLabel->text == FreeLabel) {
        WheelHooks::StartFreeSpin(liveness_.Guard([this](bool adWatched) { SpinStart(adWatched); }));
        return;
    }
    if (GameKeys::Gems() < SpinPrice) return;
    GameKeys::AddGems(-SpinPrice);
    StartRoutine(Spin());
}

void RewardWheel::SpinStart(bool adWatched) {
    if (!adWatched) return;
    if (priceLabel) priceLabel->text = std::to_string(SpinPrice);
    StartRoutine(Spin());
}

Platform::Routine RewardWheel::Spin() {
    spinning_ = true;
    co_await Platform::WaitForSecondsRealtime{kSpinSeconds};
    // The frame count picks the prize: frame 1000 gives 1000 % 6 = 4, so 15 gems.
    const auto prize = kPrizes[static_cast<std::size_t>(engine().FrameCount()) % std::size(kPrizes)];
    GameKeys::AddGems(prize);
    spinning_ = false;
    if (onSpinFinished) onSpinFinished(prize);
}

}  // namespace Orvane::Sim
