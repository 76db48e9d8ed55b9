// Settings kept in memory only: the store of tests and of throw-away runs.
#pragma once

#include <map>
#include <string>
#include <variant>

#include "orvane/platform/settings/Settings.h"

namespace Orvane::Platform {

// BeginFrame, EndFrame and Commit stay the base class's empty versions, so a write is visible at
// once and a frame groups nothing.
class MemorySettings final : public Settings {
public:
    bool HasKey(std::string_view key) const override;
    Status DeleteKey(std::string_view key) override;
    std::int32_t GetInt(std::string_view key, std::int32_t defaultValue = 0) const override;
    Status SetInt(std::string_view key, std::int32_t value) override;
    std::string GetString(std::string_view key, std::string_view defaultValue = {}) const override;
    Status SetString(std::string_view key, std::string_view value) override;

private:
    // The transparent std::less<> lets find take a string_view as it is; operator[] in the setters
    // still needs a std::string.
    std::map<std::string, std::variant<std::int32_t, std::string>, std::less<>> values_;
};

}  // namespace Orvane::Platform
