// A placement tied to a scene object at run time. Kept for further ad integrations; nothing
// fills or reads the orchestrator's list yet.
#pragma once

#include <string>
#include <utility>

namespace Orvane::Platform {
class GameObject;
}

namespace Orvane::Services {

class DynamicPlacement {
public:
    DynamicPlacement(std::string id, Platform::GameObject* placementObj)
        : ID(std::move(id)), PlacementObject(placementObj) {}

    std::string ID;
    Platform::GameObject* PlacementObject = nullptr;
};

}  // namespace Orvane::Services
