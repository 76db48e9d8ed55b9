// Firebase Analytics as the services use it: events with an ordered list of typed parameters,
// the user id, the collection switch, and the asynchronous check of the device dependencies.
// Main loop only, except the dependency-check completion, which may run on another thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace Orvane::Platform {

// Firebase accepts text, 64-bit integers and doubles, nothing else.
using FirebaseValue = std::variant<std::string, std::int64_t, double>;

struct FirebaseParameter {
    std::string name;
    FirebaseValue value;

    bool operator==(const FirebaseParameter&) const = default;
};

using FirebaseParameters = std::vector<FirebaseParameter>;

// Outcome of the dependency check (the services never look at it).
enum class FirebaseDependencyStatus {
    Available,
    UnavailableDisabled,
    UnavailableInvalid,
    UnavailableMissing,
    UnavailablePermission,
    UnavailableUpdating,
    UnavailableUpdaterequired,
    UnavailableOther,
};

class FirebaseAnalyticsSdk {
public:
    virtual ~FirebaseAnalyticsSdk() = default;

    virtual void LogEvent(const std::string& name, const FirebaseParameters& parameters) = 0;
    virtual void SetUserId(const std::string& userId) = 0;
    // Safe to call from the dependency-check completion thread.
    virtual void SetAnalyticsCollectionEnabled(bool enabled) = 0;
    // Starts the check (and fix, where possible) of the device dependencies and returns at
    // once; `completed` runs once with the status, on whatever thread finishes the check.
    virtual void CheckAndFixDependenciesAsync(std::function<void(FirebaseDependencyStatus)> completed) = 0;
};

}  // namespace Orvane::Platform
