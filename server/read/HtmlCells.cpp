/*
 * Formats counts, ratios and times as text for table cells, with a dash where a division by zero
 * would stand.
 */
#include "server/read/HtmlCells.h"

#include <cstdio>

namespace Orvane::Server {

std::string Percent(std::int64_t part, std::int64_t whole) {
    if (whole == 0) return "-";
    char text[32];
    // Multiplying by 100.0 first keeps the division in floating point: 1 of 8 gives 12.5%, 2 of 3
    // gives 66.7%.
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return text;
}

std::string Ratio(std::int64_t dividend, std::int64_t divisor) {
    if (divisor == 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(dividend) / static_cast<double>(divisor));
    return text;
}

std::string Duration(std::int64_t seconds) {
    char text[96];
    if (seconds >= 3600) {
        // For 3725: 3725 / 3600 = 1, 3725 / 60 % 60 = 2 and 3725 % 60 = 5, so 1 h 02 min 05 s.
        std::snprintf(text, sizeof text, "%lld h %02lld min %02lld s", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    } else if (seconds >= 60) {
        std::snprintf(text, sizeof text, "%lld min %02lld s", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(seconds));
    }
    return text;
}

}  // namespace Orvane::Server
