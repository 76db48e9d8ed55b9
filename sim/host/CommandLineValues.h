// Values of orvane-sim's options, checked before anything starts: whole numbers in a range and
// analytics server URLs. A value that cannot be used is one line on standard error that says
// what was expected.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Orvane::Sim {

// The exit code of a command line that cannot be used: nothing was started.
constexpr int kUsageExit = 2;

// A whole number from lowest to highest, in plain digits with an optional leading minus.
std::optional<std::int64_t> WholeNumber(const std::string& text, std::int64_t lowest, std::int64_t highest);

// A number option's value, or the one line that says what was expected.
struct NumberOption {
    const char* name;
    const std::string& text;
    std::int64_t lowest;
    std::int64_t highest;
    const char* expected;  // "a whole number of minutes from 1 to 1440"
};
std::optional<std::int64_t> ReadNumber(const NumberOption& option);
// The option's value when one was given; false, with the line said, when it cannot be used.
bool ReadOptionalNumber(const NumberOption& option, std::optional<std::int64_t>& value);
// --seed: 0 or more.
bool ReadSeed(const std::string& text, std::optional<std::int64_t>& seed);

// An analytics server base URL the session can talk to: http(s)://host[:port], nothing after
// but an optional slash.
bool IsServerUrl(const std::string& url);
// --server: none given, or a URL IsServerUrl takes; false, with the line said, otherwise.
bool CheckServerUrl(const std::string& url);

}  // namespace Orvane::Sim
