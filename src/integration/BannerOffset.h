// The game settings object's in-game banner offset: the orchestrator's MoveElementsInGameBanner
// while it exists (its scene value, then the remote "SBP"), else the settings' own value.
#pragma once

namespace Orvane::Services {

class BannerOffset {
public:
    static float Read(float settingsOwnValue);
};

}  // namespace Orvane::Services
