// The moments of a simulated session that matter to a reader (start-up steps, scene loads, the
// no-connection dialog, ads shown or refused, uploads), each stamped with the session's real
// time, optionally printed as they happen.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace Orvane::Sim {

struct TimelineEntry {
    double seconds = 0;
    std::string kind;  // "start", "scene", "dialog", "ad", "upload", ...
    std::string text;
};

class Timeline {
public:
    void Add(double seconds, std::string kind, std::string text);
    const std::vector<TimelineEntry>& Entries() const { return entries_; }
    // Prints every entry from now on (nullptr: keep quiet).
    void SetEcho(std::ostream* out) { echo_ = out; }

    // "mm:ss.s" of a session time.
    static std::string Clock(double seconds);
    static std::string Format(const TimelineEntry& entry);

private:
    std::vector<TimelineEntry> entries_;
    std::ostream* echo_ = nullptr;
};

}  // namespace Orvane::Sim
