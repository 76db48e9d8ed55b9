// The names the game gives its snapshot events and the keys-indices file gives their keys, for
// pages that show stored snapshots to people: which keys an event has, the id of an event's key
// by name, and a stored key's name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/formats/KeysIndices_File.h"

namespace Orvane::Server {

class KeyCatalog {
public:
    // The keys file must outlive the catalog.
    explicit KeyCatalog(const Formats::KeysIndices_File& keys) : keys_(keys) {}

    // "Level_Started" for 58; "manual key" for 0 (a key recorded on its own); "event N" for an
    // id the game has no event for.
    static std::string EventName(std::int32_t serverEventId);

    // The keys declared for the event, in file order.
    std::vector<const Formats::KeyInfo*> KeysOf(std::int32_t serverEventId) const;
    // The id of the event's key with this name, when the file declares one.
    std::optional<std::int32_t> IdOf(std::int32_t serverEventId, std::string_view name) const;
    // The name of a stored key id as the file declares it (preferring the event's own key), or
    // empty when the file does not know the id.
    std::string NameOf(std::int32_t keyId, std::int32_t serverEventId) const;

private:
    const Formats::KeysIndices_File& keys_;
};

}  // namespace Orvane::Server
