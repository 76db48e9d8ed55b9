// The engine's log: information, warning and error entries, each optionally tied to a scene
// object. Entries are kept (tests read them) and may be echoed to stderr. Thread-safe.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "orvane/platform/common/LogSink.h"

namespace Orvane::Platform {

class GameObject;

struct LogEntry {
    LogLevel level;
    std::string message;
    std::string contextName;  // name of the object the entry is tied to, empty when none
    const GameObject* context = nullptr;
};

class Log : public LogSink {
public:
    void Info(std::string message, const GameObject* context = nullptr);
    void Warning(std::string message, const GameObject* context = nullptr);
    void Error(std::string message, const GameObject* context = nullptr);
    void Write(LogLevel level, std::string message) override { Write(level, std::move(message), nullptr); }
    void Write(LogLevel level, std::string message, const GameObject* context);

    // A copy: entries may be added from other threads meanwhile.
    std::vector<LogEntry> Entries() const;
    std::size_t Count() const;
    bool Contains(const std::string& text) const;  // any entry whose message contains text
    void Clear();

    void SetEcho(bool echo) { echo_ = echo; }

private:
    mutable std::mutex mutex_;
    std::vector<LogEntry> entries_;
    std::atomic<bool> echo_ = false;
};

const char* LogLevelName(LogLevel level);

}  // namespace Orvane::Platform
