// Bar charts drawn by the server as inline SVG, so the dashboard needs no script: one bar per
// label, each bar stacked from its series' values, with the numbers in each bar's tooltip (its
// <title>), a scale with ticks at round numbers, and every label whole (turned when they crowd).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Orvane::Server {

struct ChartBar {
    std::string label;                 // plain text
    std::vector<std::int64_t> values;  // one per series, stacked bottom up
};

struct ChartSeries {
    std::string name;   // plain text
    std::string color;  // a CSS colour chosen by the page, e.g. "#4a7ab8"
};

class SvgChart {
public:
    // An empty chart (no bars, or all zero) still draws its frame and says "no data".
    static std::string Bars(const std::string& caption, const std::vector<ChartSeries>& series,
                            const std::vector<ChartBar>& bars);
};

}  // namespace Orvane::Server
