// Where code that has no engine sends its log lines: the engine's log on the device, a tool's
// own output elsewhere.
#pragma once

#include <string>

namespace Orvane::Platform {

enum class LogLevel { Info, Warning, Error };

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void Write(LogLevel level, std::string message) = 0;
};

}  // namespace Orvane::Platform
