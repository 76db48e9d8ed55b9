/*
 * Runs a menu's two optional buttons. Enabling the menu sets the video button's visibility from
 * the placement's hook, and each press calls its hook before the menu's own action.
 */
#include "sim/game/GameMenu.h"

#include "orvane/integration/MenuHooks.h"
#include "orvane/platform/engine/GameObject.h"

namespace Orvane::Sim {

using Services::MenuHooks;

void GameMenu::OnEnable() { SetUpVideoButton(); }

void GameMenu::SetUpVideoButton() {
    if (!videoButton || !videoPlacement) return;
    videoButton->gameObject().SetActive(MenuHooks::IsVideoButtonShown(*videoPlacement));
}

bool GameMenu::IsVideoButtonShown() const { return videoButton && videoButton->gameObject().activeInHierarchy(); }

void GameMenu::PressPlay() {
    MenuHooks::OnMenuPlayButton();
    if (playAction) playAction();
}

void GameMenu::PressVideo() {
    if (!videoPlacement) return;
    MenuHooks::OnVideoButton(*videoPlacement, rewardGranter);
    // Closing follows the hook call directly and does not depend on the granter's result.
    if (closeAction) closeAction();
}

}  // namespace Orvane::Sim
