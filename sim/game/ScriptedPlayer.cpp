/*
 * Plays the game in one endless routine: Play waits out the first ads, presses play, then
 * alternates VisitMap and PlayLevel. Both draw their choices from the same dice, so adding,
 * removing or reordering a draw changes the choices after it for a given seed. WaitForAds follows
 * the presses that may bring up an ad and holds the routine until the screen is free. UseWheel,
 * UseGiftBox and GoShopping each handle one window and close it when done.
 */
#include "sim/game/ScriptedPlayer.h"

#include <fmt/format.h>

#include "orvane/ads/AdsHelper.h"
#include "orvane/ads/AppOpenAdManager.h"
#include "orvane/platform/engine/Engine.h"
#include "sim/game/GameMenu.h"
#include "sim/game/GiftBox.h"
#include "sim/game/LevelFailedMenu.h"
#include "sim/game/Match3Game.h"
#include "sim/game/RewardWheel.h"
#include "sim/game/Shop.h"
#include "sim/game/StartScreen.h"

namespace Orvane::Sim {

using Platform::NextFrame;
using Platform::WaitForSeconds;
using Platform::WaitForSecondsRealtime;
using Platform::WaitUntil;

namespace {
// A show request may take a moment before the ad is on screen.
constexpr double kAdSettleSeconds = 0.3;
}  // namespace

void ScriptedPlayer::Note(const std::string& text) const {
    if (note) note(text);
}

// Interstitial and rewarded ads are flags on the helper, which may be null; app-open ads have a
// manager of their own, so both are asked.
bool ScriptedPlayer::AdOnScreen() {
    auto* ads = Services::AdsHelper::Instance;
    if (ads && (ads->IsInterstitialAdOnGoing || ads->IsRewardedAdOnGoing)) return true;
    return Services::AppOpenAdManager::Instance().IsShowingAd();
}

void ScriptedPlayer::Start() { StartRoutine(Play()); }

// The fixed wait must come first: checked at once, the screen could still look free and the
// routine would go on under the coming ad.
Platform::Routine ScriptedPlayer::WaitForAds() {
    co_await WaitForSecondsRealtime{kAdSettleSeconds};
    co_await WaitUntil{[] { return !AdOnScreen(); }};
}

Platform::Routine ScriptedPlayer::Play() {
    co_await WaitForSecondsRealtime{1.5};
    co_await WaitForAds();
    Note("player presses play on the start screen");
    game->startScreen->playButton->Click();
    co_await WaitForAds();
    while (true) {
        co_await VisitMap();
        co_await PlayLevel();
    }
}

// Each whim has its own draw, so one visit can hold a video, a wheel spin and a purchase, or none
// of them. It ends once the level-start menu is answered and the ads are gone.
Platform::Routine ScriptedPlayer::VisitMap() {
    co_await WaitForSecondsRealtime{dice_.Between(1, 4)};
    if (dice_.Chance(behaviour_.freeVideoChance)) {
        Note("player presses the map's free-currency video button");
        game->freeVideoButton->Click();
        co_await WaitForAds();
    }
    // Drawn before the button is checked, so a hidden wheel uses up the same draw as a visible
    // one.
    if (dice_.Chance(behaviour_.wheelChance)) {
        if (game->mapWheelButton->gameObject().activeInHierarchy()) {
            Note("player opens the reward wheel from the map");
            game->mapWheelButton->Click();
            co_await UseWheel();
        } else {
            Note("the map's wheel button is hidden (no wheel ad)");
        }
    }
    if (dice_.Chance(behaviour_.purchaseChance)) co_await GoShopping();

    game->OpenLevelStart();
    co_await WaitForSecondsRealtime{dice_.Between(0.5, 2)};
    GameMenu& menu = *game->levelStartMenu;
    // Here the draw is made only when the video button is shown, so ad availability shifts the
    // later draws.
    if (menu.IsVideoButtonShown() && dice_.Chance(behaviour_.menuVideoChance)) {
        Note(fmt::format("player watches a video for a booster before level {}", game->selectedLevel()));
        menu.videoButton->Click();
    } else {
        menu.playButton->Click();
    }
    co_await WaitForAds();
}

// Each pass of the loop is one ending of the level. A continued or restarted level goes round
// again, while a win or a return to the map ends the routine. A loss, a restart and then a win
// count as two in levelsFinished_.
Platform::Routine ScriptedPlayer::PlayLevel() {
    while (true) {
        // Game time, unlike the real-time waits elsewhere in this routine.
        co_await WaitForSeconds{dice_.Between(behaviour_.minLevelSeconds, behaviour_.maxLevelSeconds)};
        LevelOutcome outcome = LevelOutcome::Won;
        // With the default chances 60% of endings are wins, 0.4 * 0.1 = 4% bomb losses and the
        // other 36% plain losses.
        if (!dice_.Chance(behaviour_.winChance))
            outcome = dice_.Chance(behaviour_.bombLossChance) ? LevelOutcome::LostToBomb : LevelOutcome::Lost;
        game->level->EndLevel(outcome);
        ++levelsFinished_;

        if (outcome == LevelOutcome::Won) {
            co_await WaitForAds();
            // The gift box is drawn only when the wheel is not chosen: by default 30% wheel, then
            // 0.7 * 0.25 = 17.5% gift box.
            if (dice_.Chance(behaviour_.wheelChance)) {
                Note("player opens the reward wheel after the level");
                game->OpenRewardWheel();
                co_await UseWheel();
            } else if (dice_.Chance(behaviour_.giftBoxChance)) {
                Note("player opens the gift box after the level");
                game->OpenGiftBox();
                co_await UseGiftBox();
            }
            GameMenu& menu = *game->completeMenu;
            if (menu.IsVideoButtonShown() && dice_.Chance(behaviour_.menuVideoChance)) {
                Note("player watches a video to double the level reward");
                menu.videoButton->Click();
            } else {
                menu.playButton->Click();
            }
            co_await WaitForAds();
            co_return;
        }

        // The failed menu's animation and its ad delay have to pass first, or WaitForAds could
        // finish before the after-level ad is due.
        co_await WaitForSecondsRealtime{LevelFailedMenu::OpeningAnimationSeconds +
                                        LevelFailedMenu::AfterLevelAdDelaySeconds};
        co_await WaitForAds();
        GameMenu& menu = *game->failedMenu;
        if (menu.IsVideoButtonShown() && dice_.Chance(behaviour_.menuVideoChance)) {
            Note("player watches a video to continue the level");
            menu.videoButton->Click();
            co_await WaitForAds();
            co_await WaitForSecondsRealtime{0.5};
            // The level's state tells whether the video really continued it; if not, the player
            // gives up and goes back to the map.
            if (game->level->state() == LevelController::State::Playing) continue;
            game->LeaveLevelToMap();
            co_return;
        }
        if (dice_.Chance(behaviour_.restartChance)) {
            game->failedMenuSequence->playAgainButton->Click();
            co_await WaitForAds();
            // The restart runs as a routine, so the level may not be playing yet when the ads are
            // gone.
            co_await WaitUntil{[this] { return game->level->state() == LevelController::State::Playing; }};
            continue;
        }
        game->LeaveLevelToMap();
        co_return;
    }
}

Platform::Routine ScriptedPlayer::UseWheel() {
    co_await WaitForSecondsRealtime{0.5};
    // Read after the wait, since the window may have been closed meanwhile.
    RewardWheel* wheel = game->rewardWheel();
    if (!wheel) co_return;
    if (wheel->spinButton->interactable) {
        Note("player spins the wheel (free spin through a video)");
        wheel->spinButton->Click();
        co_await WaitForAds();
        // Asks the game again instead of using the earlier pointer, so a window closed during the
        // spin ends the wait. An unwatched video starts no spin, and the wait ends at once.
        co_await WaitUntil{[this] { return !game->rewardWheel() || !game->rewardWheel()->IsSpinning(); }};
    } else {
        Note("the wheel's spin button is not usable");
    }
    co_await WaitForSecondsRealtime{0.5};
    game->CloseWindows();
}

Platform::Routine ScriptedPlayer::UseGiftBox() {
    co_await WaitForSecondsRealtime{0.5};
    GiftBox* box = game->giftBox();
    if (!box) co_return;
    if (box->giftButton->interactable) {
        Note("player watches the gift box's video");
        box->giftButton->Click();
        co_await WaitForAds();
    } else {
        Note("the gift box's video button is not usable");
    }
    co_await WaitForSecondsRealtime{0.5};
    game->CloseWindows();
}

Platform::Routine ScriptedPlayer::GoShopping() {
    Shop* shop = game->OpenShop();
    co_await WaitForSecondsRealtime{1};
    // Safe to hold across the waits below, because the catalogue is a static list.
    const auto& product =
        Shop::Catalogue()[static_cast<std::size_t>(dice_.Pick(static_cast<int>(Shop::Catalogue().size())))];
    Note(fmt::format("player buys {} in the shop", product.id));
    shop->PressBuy(product.id);
    co_await WaitForSecondsRealtime{2};
    // The store's answer is drawn too: by default four purchases in ten are cancelled.
    if (dice_.Chance(behaviour_.purchaseCancelChance)) {
        Note("player cancels the store purchase");
        shop->StoreCancels();
    } else {
        Note(fmt::format("store confirms the purchase of {}", product.id));
        shop->StoreConfirms();
    }
    co_await WaitForSecondsRealtime{0.5};
    game->CloseWindows();
}

}  // namespace Orvane::Sim
