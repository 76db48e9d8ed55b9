/*
 * Holds one entry per key in a map whose value is either an integer or a text, so setting a key
 * replaces whatever kind it held before. Reads give the caller's default when the key is missing
 * or holds the other kind, and writes and deletes report Ok, even for a key that is absent.
 */
#include "orvane/platform/settings/MemorySettings.h"

namespace Orvane::Platform {

bool MemorySettings::HasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

Status MemorySettings::DeleteKey(std::string_view key) {
    auto it = values_.find(key);
    if (it != values_.end()) values_.erase(it);
    return Ok();
}

std::int32_t MemorySettings::GetInt(std::string_view key, std::int32_t defaultValue) const {
    auto it = values_.find(key);
    if (it == values_.end()) return defaultValue;
    // No conversion between kinds: after SetString("a", "7"), GetInt("a", 3) gives 3.
    if (auto* v = std::get_if<std::int32_t>(&it->second)) return *v;
    return defaultValue;
}

Status MemorySettings::SetInt(std::string_view key, std::int32_t value) {
    values_[std::string(key)] = value;
    return Ok();
}

std::string MemorySettings::GetString(std::string_view key, std::string_view defaultValue) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::string(defaultValue);
    if (auto* v = std::get_if<std::string>(&it->second)) return *v;
    return std::string(defaultValue);
}

Status MemorySettings::SetString(std::string_view key, std::string_view value) {
    values_[std::string(key)] = std::string(value);
    return Ok();
}

}  // namespace Orvane::Platform
