// Firebase Crashlytics as the services use it: one more line in the log that goes out with the
// next crash report. Main loop only.
#pragma once

#include <string>

namespace Orvane::Platform {

class CrashlyticsSdk {
public:
    virtual ~CrashlyticsSdk() = default;

    virtual void Log(const std::string& line) = 0;
};

}  // namespace Orvane::Platform
