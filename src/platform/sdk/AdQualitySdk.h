// IronSource ad quality as the services use it: one start with the app key and a configuration
// (user id, test mode, log level, and a listener told whether the start worked). Main loop only.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace Orvane::Platform {

// Told once how the start went.
class AdQualityInitListener {
public:
    virtual ~AdQualityInitListener() = default;
    virtual void adQualitySdkInitSuccess() = 0;
    virtual void adQualitySdkInitFailed(int adQualitySdkInitError, const std::string& errorMessage) = 0;
};

// The service's log levels, from nothing to everything.
enum class AdQualityLogLevel { None = 0, Error = 1, Warning = 2, Info = 3, Debug = 4, Verbose = 5 };

struct AdQualityConfig {
    std::shared_ptr<AdQualityInitListener> adQualityInitCallback;
    std::optional<std::string> userId;  // left unset when no user id is known
    bool testMode = false;
    AdQualityLogLevel logLevel = AdQualityLogLevel::Error;
};

class AdQualitySdk {
public:
    virtual ~AdQualitySdk() = default;

    virtual void Initialize(const std::string& appKey, const AdQualityConfig& config) = 0;
};

}  // namespace Orvane::Platform
