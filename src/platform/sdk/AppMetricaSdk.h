// AppMetrica as the services use it: events with a map of typed values (a value may itself be
// a map) and the user-profile id. The map keeps the order the parameters were added in, so a
// recording shows exactly what was built. Main loop only.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace Orvane::Platform {

struct AppMetricaParameter;
// Names are unique within one map; callers add each name once.
using AppMetricaMap = std::vector<AppMetricaParameter>;
using AppMetricaValue = std::variant<std::string, std::int32_t, float, double, AppMetricaMap>;

struct AppMetricaParameter {
    std::string name;
    AppMetricaValue value;

    bool operator==(const AppMetricaParameter&) const = default;
};

class AppMetricaSdk {
public:
    virtual ~AppMetricaSdk() = default;

    virtual void ReportEvent(const std::string& name, const AppMetricaMap& parameters) = 0;
    virtual void SetUserProfileID(const std::string& profileId) = 0;
};

}  // namespace Orvane::Platform
