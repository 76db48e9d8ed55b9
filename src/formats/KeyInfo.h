// One key as declared by the analytics server's keys-indices file. Created only by the reader
// and shared by pointer: a snapshot keys its values by the KeyInfo object itself, so two keys
// with equal fields are still distinct.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Orvane::Formats {

struct KeyInfo {
    std::int32_t ID = 0;
    std::string Name;              // UTF-8
    std::int32_t EventID = 0;      // server event id the key belongs to
    std::int32_t ValueTypeID = 0;  // KeyValueTypes code; outside 1..9 means none
    bool IsAutoKey = false;
    std::string SceneName;   // automatic keys: scene to read in, empty for any
    std::string ObjectName;  // automatic keys: object to look up
    std::string ComponentTypeName;
    std::string PropertyName;

    const std::string& ToString() const { return Name; }

    bool operator==(const KeyInfo&) const = default;  // field equality, for tests and tools
};

using KeyInfoPtr = std::shared_ptr<const KeyInfo>;

}  // namespace Orvane::Formats
