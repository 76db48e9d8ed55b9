// The stand-in match-3 game's navigation between its screens: start screen, map, level-start
// menu, level, the level-complete and level-failed menus, and the reward wheel, gift box and
// shop windows (built when opened, destroyed when closed, as the template's windows are).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "orvane/platform/engine/Behaviour.h"
#include "orvane/platform/engine/Ui.h"
#include "sim/game/LevelController.h"

namespace Orvane::Platform {
class GameObject;
}

namespace Orvane::Sim {

class GameMenu;
class GameSettings;
class GiftBox;
class LevelFailedMenu;
class MapWheelButton;
class RewardWheel;
class Shop;
class StartScreen;

// What the game tells whoever watches it (the session's timeline).
using GameNote = std::function<void(const std::string&)>;

class Match3Game : public Platform::Behaviour {
public:
    // ---- screens, set by the scene ----
    GameSettings* settings = nullptr;
    StartScreen* startScreen = nullptr;
    Platform::GameObject* map = nullptr;
    Platform::GameObject* mapTopBar = nullptr;
    Platform::Button* freeVideoButton = nullptr;
    MapWheelButton* mapWheel = nullptr;
    Platform::Button* mapWheelButton = nullptr;
    GameMenu* levelStartMenu = nullptr;
    Platform::GameObject* levelScreen = nullptr;
    LevelController* level = nullptr;
    GameMenu* completeMenu = nullptr;
    GameMenu* failedMenu = nullptr;
    LevelFailedMenu* failedMenuSequence = nullptr;
    GameNote note;

    // The player leaving the app ends the game's session.
    void OnApplicationPause(bool paused) override;

    // ---- navigation ----
    void OpenMap();
    void OpenLevelStart();
    void StartSelectedLevel();
    void OnLevelEnded(LevelOutcome outcome);
    void LeaveLevelToMap();
    void RestartLevel();
    void ContinueAfterVideo(bool earned);

    RewardWheel* OpenRewardWheel();
    GiftBox* OpenGiftBox();
    Shop* OpenShop();
    void CloseWindows();

    // The map's free-currency video button.
    void PressFreeVideo();

    // The game's reward granters.
    void GrantFreeCurrency(bool earned);
    void GrantDoubleReward(bool earned);
    void GrantBooster(bool earned);

    RewardWheel* rewardWheel() const { return wheel_; }
    GiftBox* giftBox() const { return giftBox_; }
    Shop* shop() const { return shop_; }
    std::int32_t selectedLevel() const { return selectedLevel_; }

private:
    void Note(const std::string& text) const;
    Platform::GameObject& NewWindow(const std::string& name);

    RewardWheel* wheel_ = nullptr;
    GiftBox* giftBox_ = nullptr;
    Shop* shop_ = nullptr;
    std::int32_t selectedLevel_ = 1;
};

}  // namespace Orvane::Sim
