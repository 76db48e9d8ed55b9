/*
 * Checks option values and reports a bad one on standard error, leaving it to the caller to stop.
 * WholeNumber and IsServerUrl judge silently; ReadNumber and CheckServerUrl add the message.
 * ReadOptionalNumber also accepts an option left out, and ReadSeed is that with a fixed range.
 */
#include "sim/host/CommandLineValues.h"

#include <charconv>
#include <iostream>
#include <limits>
#include <regex>

#include <fmt/format.h>

namespace Orvane::Sim {

std::optional<std::int64_t> WholeNumber(const std::string& text, std::int64_t lowest, std::int64_t highest) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character it cannot use, so "12x" fails on stop != end, while
    // a number too big for 64 bits sets ec. It takes neither leading spaces nor a plus sign.
    if (text.empty() || ec != std::errc() || stop != end || value < lowest || value > highest) return std::nullopt;
    return value;
}

std::optional<std::int64_t> ReadNumber(const NumberOption& option) {
    auto value = WholeNumber(option.text, option.lowest, option.highest);
    if (!value)
        std::cerr << fmt::format("orvane-sim: {} expects {}, not \"{}\"\n", option.name, option.expected, option.text);
    return value;
}

bool ReadOptionalNumber(const NumberOption& option, std::optional<std::int64_t>& value) {
    // An option left out leaves value as the caller set it.
    if (option.text.empty()) return true;
    value = ReadNumber(option);
    return value.has_value();
}

bool ReadSeed(const std::string& text, std::optional<std::int64_t>& seed) {
    return ReadOptionalNumber({"--seed", text, 0, std::numeric_limits<std::int64_t>::max(),
                               "a whole number from 0 to 9223372036854775807"},
                              seed);
}

bool CheckServerUrl(const std::string& url) {
    if (url.empty() || IsServerUrl(url)) return true;
    std::cerr << fmt::format("orvane-sim: --server expects http://host[:port] or https://host[:port], not \"{}\"\n",
                             url);
    return false;
}

bool IsServerUrl(const std::string& url) {
    // Group 4 holds the port digits. At most five of them keeps stoi within int, and 99999 is left
    // to the range check below.
    static const std::regex shape(
        R"(^https?://([A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?|\[[0-9A-Fa-f:.]+\])(:([0-9]{1,5}))?/?$)");
    std::smatch parts;
    if (!std::regex_match(url, parts, shape)) return false;
    if (!parts[4].matched) return true;
    const int port = std::stoi(parts[4].str());
    return port >= 1 && port <= 65535;
}

}  // namespace Orvane::Sim
