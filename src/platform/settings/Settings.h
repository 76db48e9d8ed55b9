// The engine's persistent key-value settings: integer and string values by key. A key holds
// one value of one kind; reading it as the other kind gives the default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Orvane::Platform {

class Settings {
public:
    virtual ~Settings() = default;

    virtual bool HasKey(std::string_view key) const = 0;
    virtual void DeleteKey(std::string_view key) = 0;

    virtual std::int32_t GetInt(std::string_view key, std::int32_t defaultValue = 0) const = 0;
    virtual void SetInt(std::string_view key, std::int32_t value) = 0;

    virtual std::string GetString(std::string_view key, std::string_view defaultValue = {}) const = 0;
    virtual void SetString(std::string_view key, std::string_view value) = 0;
};

}  // namespace Orvane::Platform
