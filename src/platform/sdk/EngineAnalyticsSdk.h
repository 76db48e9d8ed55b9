// The game engine's own analytics service: custom events with a map of text, 32-bit integer
// or single float values. It answers with a result code that the services do not read.
// Main loop only.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace Orvane::Platform {

using EngineAnalyticsValue = std::variant<std::string, std::int32_t, float>;

struct EngineAnalyticsParameter {
    std::string name;
    EngineAnalyticsValue value;

    bool operator==(const EngineAnalyticsParameter&) const = default;
};

using EngineAnalyticsParameters = std::vector<EngineAnalyticsParameter>;

enum class EngineAnalyticsResult {
    Ok,
    NotInitialized,
    AnalyticsDisabled,
    TooManyItems,
    SizeLimitReached,
    TooManyRequests,
    InvalidData,
    UnsupportedPlatform
};

class EngineAnalyticsSdk {
public:
    virtual ~EngineAnalyticsSdk() = default;

    virtual EngineAnalyticsResult CustomEvent(const std::string& name, const EngineAnalyticsParameters& parameters) = 0;
};

}  // namespace Orvane::Platform
