// Wall-clock instants as the simulator's options and files write them: whole seconds in UTC,
// "2026-03-02T14:03:00Z".
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace Orvane::Sim {

using UtcSeconds = std::chrono::sys_seconds;

// Exactly YYYY-MM-DDTHH:MM:SSZ with a real date and time; nullopt for anything else.
std::optional<UtcSeconds> ParseUtc(const std::string& text);
std::string FormatUtc(UtcSeconds time);
// A date alone, YYYY-MM-DD, as midnight UTC of that day.
std::optional<UtcSeconds> ParseUtcDate(const std::string& text);
std::string FormatUtcDate(UtcSeconds time);

}  // namespace Orvane::Sim
