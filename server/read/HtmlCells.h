// The table cells and headings the read side's pages are built of; every text is escaped here.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "server/read/HtmlText.h"

namespace Orvane::Server {

inline std::string Cell(std::int64_t number) { return "<td>" + std::to_string(number) + "</td>"; }
inline std::string TextCell(std::string_view text) { return "<td class=\"text\">" + HtmlText::Escape(text) + "</td>"; }

inline std::string Head(std::initializer_list<const char*> names) {
    std::string html = "<thead><tr>";
    for (const char* name : names) html += std::string("<th>") + name + "</th>";
    return html + "</tr></thead>";
}

// "12.5%" of part in whole; "-" when whole is 0.
std::string Percent(std::int64_t part, std::int64_t whole);
// A ratio with two decimals; "-" when the divisor is 0.
std::string Ratio(std::int64_t dividend, std::int64_t divisor);
// "1 h 02 min 05 s", "3 min 20 s", "45 s".
std::string Duration(std::int64_t seconds);

}  // namespace Orvane::Server
