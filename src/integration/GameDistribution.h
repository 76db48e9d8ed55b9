// A behaviour of the maker's among the game's scene objects. It has no fields and does
// nothing: attaching it has no effect.
#pragma once

#include "orvane/platform/engine/Behaviour.h"

namespace Orvane::Services {

class GameDistribution : public Platform::Behaviour {};

}  // namespace Orvane::Services
