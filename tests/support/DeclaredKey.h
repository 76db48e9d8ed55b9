// Keys as the server's keys file declares them, for tests that build snapshots, keys files or
// uploads by hand. Each call makes a distinct key: a snapshot keys its values by the object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "orvane/formats/KeyInfo.h"
#include "orvane/formats/KeyValueTypes.h"

namespace Orvane::Testing {

// Event 58 is the one most formats' worked examples use; the name matters only where the
// manager looks keys up by name or a keys file is written.
inline Formats::KeyInfoPtr Key(std::int32_t id, Formats::KeyValueTypes type, std::int32_t eventId = 58,
                               std::string name = {}) {
    return std::make_shared<const Formats::KeyInfo>(Formats::KeyInfo{
        .ID = id, .Name = std::move(name), .EventID = eventId, .ValueTypeID = static_cast<std::int32_t>(type)});
}

}  // namespace Orvane::Testing
