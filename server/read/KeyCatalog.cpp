/*
 * Answers each lookup from the keys file itself, keeping no index or copy of its own.
 */
#include "server/read/KeyCatalog.h"

#include "orvane/formats/AnalyticsEvents.h"

namespace Orvane::Server {

std::string KeyCatalog::EventName(std::int32_t serverEventId) {
    // 0 is settled before the lookup, so it can't fall through to "event 0".
    if (serverEventId == 0) return "manual key";
    auto event = Formats::EventOfServerId(serverEventId);
    return event ? Formats::AnalyticsEventName(*event) : "event " + std::to_string(serverEventId);
}

std::vector<const Formats::KeyInfo*> KeyCatalog::KeysOf(std::int32_t serverEventId) const {
    std::vector<const Formats::KeyInfo*> keys;
    for (const auto& key : keys_.ParsedKeys()) {
        // The pointers stay owned by the keys file and are good only as long as it is.
        if (key->EventID == serverEventId) keys.push_back(key.get());
    }
    return keys;
}

std::optional<std::int32_t> KeyCatalog::IdOf(std::int32_t serverEventId, std::string_view name) const {
    for (const auto& key : keys_.ParsedKeys()) {
        // The first match in file order wins, and the name must match exactly.
        if (key->EventID == serverEventId && key->Name == name) return key->ID;
    }
    return std::nullopt;
}

std::string KeyCatalog::NameOf(std::int32_t keyId, std::int32_t serverEventId) const {
    const Formats::KeyInfo* key = keys_.FindKey(keyId, serverEventId);
    return key ? key->Name : std::string{};
}

}  // namespace Orvane::Server
