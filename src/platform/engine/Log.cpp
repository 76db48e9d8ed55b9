/*
 * Collects entries from any thread into one list, with every append going through the
 * three-argument Write. The mutex guards that list in readers and writers alike and is not
 * recursive, so a method holding it must not call another that locks it.
 */
#include "orvane/platform/engine/Log.h"

#include <cstdio>

#include "orvane/platform/engine/GameObject.h"

namespace Orvane::Platform {

const char* LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
    }
    return "?";
}

void Log::Info(std::string message, const GameObject* context) { Write(LogLevel::Info, std::move(message), context); }
void Log::Warning(std::string message, const GameObject* context) {
    Write(LogLevel::Warning, std::move(message), context);
}
void Log::Error(std::string message, const GameObject* context) { Write(LogLevel::Error, std::move(message), context); }

void Log::Write(LogLevel level, std::string message, const GameObject* context) {
    std::lock_guard lock(mutex_);
    // Echoes before the message is moved into the entry, while its text is still intact.
    if (echo_) std::fprintf(stderr, "[%s] %s\n", LogLevelName(level), message.c_str());
    // Copies the context's name, so it stays readable from the entry after the object is gone; the
    // stored pointer gives no such guarantee.
    entries_.push_back(LogEntry{level, std::move(message), context ? context->name() : std::string(), context});
}

std::vector<LogEntry> Log::Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::size_t Log::Count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

bool Log::Contains(const std::string& text) const {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_)
        if (e.message.find(text) != std::string::npos) return true;
    return false;
}

void Log::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace Orvane::Platform
