// The game template's settings object as the banner-aware interface reads it: the banner
// offset is the orchestrator's while one exists, the settings object's own value otherwise.
#pragma once

namespace Orvane::Services {

class BannerOffsetSettings {
public:
    explicit BannerOffsetSettings(float storedOffset = 100) : storedMoveElementsInGameBanner(storedOffset) {}
    virtual ~BannerOffsetSettings() = default;

    float storedMoveElementsInGameBanner;

    virtual float MoveElementsInGameBanner() const;
};

}  // namespace Orvane::Services
