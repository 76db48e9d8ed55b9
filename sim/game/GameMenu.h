// A menu of the stand-in game: an optional play button (the menu-play interstitial before the
// menu acts) and an optional watch-video button with the placement configured on the menu.
#pragma once

#include <functional>
#include <optional>

#include "orvane/ads/AdPlacements.h"
#include "orvane/ads/AdsPlacement.h"
#include "orvane/platform/engine/Behaviour.h"
#include "orvane/platform/engine/Ui.h"

namespace Orvane::Sim {

class GameMenu : public Platform::Behaviour {
public:
    Platform::Button* playButton = nullptr;
    Platform::Button* videoButton = nullptr;
    std::optional<Services::AdPlacements> videoPlacement;
    std::function<void()> playAction;
    Services::ShowAdCallback rewardGranter;
    std::function<void()> closeAction;

    void OnEnable() override;

    void PressPlay();
    void PressVideo();
    bool IsVideoButtonShown() const;

private:
    void SetUpVideoButton();
};

}  // namespace Orvane::Sim
