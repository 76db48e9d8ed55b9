// The values one registration carries from the moment it is made: while it waits (busy flag,
// initialization, keys download, the queue, the push id) later events of the same kind cannot
// change them.
#pragma once

#include <map>
#include <string>

#include "orvane/platform/common/Value.h"

namespace Orvane::Services {

using KeyValues = std::map<std::string, Platform::Value>;

struct RegistrationValues {
    KeyValues handedIn;  // the values handed in for its event before it was registered
    KeyValues builtIn;   // the built-in keys served for its event, read from the player store then
    KeyValues balances;  // the balance keys (currencies and "XP"), read then too
};

}  // namespace Orvane::Services
