/*
 * Builds one stacked bar chart as an SVG string, in painting order, since later elements cover
 * earlier ones. A first pass over the bars finds the tallest stack, which sets the vertical scale.
 * After the frame, scale and legend, a second pass draws each bar's segments, its tooltip area and
 * its label. Values belong to series by position, and text and colours from the caller are escaped
 * as they are written.
 */
#include "server/read/SvgChart.h"

#include <algorithm>
#include <cstdio>

#include "server/read/HtmlText.h"

namespace Orvane::Server {
namespace {

constexpr double kWidth = 720;
constexpr double kHeight = 180;
constexpr double kLeft = 50;    // room for the scale
constexpr double kBottom = 30;  // room for the labels
constexpr double kTop = 20;     // room for the legend

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

}  // namespace

std::string SvgChart::Bars(const std::string& caption, const std::vector<ChartSeries>& series,
                           const std::vector<ChartBar>& bars) {
    std::int64_t highest = 0;
    for (const ChartBar& bar : bars) {
        std::int64_t sum = 0;
        // Negative values count as 0 here and in the drawing, so the two passes agree: 3, -1 and 4
        // make a stack of 7.
        for (std::int64_t value : bar.values) sum += std::max<std::int64_t>(0, value);
        highest = std::max(highest, sum);
    }
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" width=\"" + Number(kWidth) +
                      "\" height=\"" + Number(kHeight) + "\" viewBox=\"0 0 " + Number(kWidth) + " " + Number(kHeight) +
                      "\"><title>" + HtmlText::Escape(caption) + "</title>";
    svg += "<rect x=\"0\" y=\"0\" width=\"" + Number(kWidth) + "\" height=\"" + Number(kHeight) +
           "\" fill=\"#fafafa\" stroke=\"#ccc\"/>";
    // Leaves 180 - 30 - 20 = 130 units for the bars, which stand on y = 150.
    const double plotHeight = kHeight - kBottom - kTop;
    const double baseline = kHeight - kBottom;
    svg += "<text x=\"4\" y=\"" + Number(kTop + 10) + "\" font-size=\"11\">" + std::to_string(highest) + "</text>";
    svg += "<text x=\"4\" y=\"" + Number(baseline) + "\" font-size=\"11\">0</text>";
    double legendX = kLeft;
    for (const ChartSeries& one : series) {
        svg += "<rect x=\"" + Number(legendX) + "\" y=\"4\" width=\"10\" height=\"10\" fill=\"" +
               HtmlText::Escape(one.color) + "\"/><text x=\"" + Number(legendX + 14) + "\" y=\"13\" font-size=\"11\">" +
               HtmlText::Escape(one.name) + "</text>";
        // The width of the text is estimated at 7 units per byte, as nothing here can measure it:
        // a name of 8 bytes moves the next entry by 24 + 56 = 80.
        legendX += 24 + 7.0 * static_cast<double>(one.name.size());
    }
    // Must come before the divisions by the number of bars and by the highest sum below.
    if (bars.empty() || highest == 0) {
        svg += "<text x=\"" + Number(kWidth / 2) + "\" y=\"" + Number(kHeight / 2) +
               "\" font-size=\"14\" text-anchor=\"middle\">no data</text></svg>";
        return svg;
    }
    // For 30 bars a slot is 660 / 30 = 22 wide, the bar 17.6, and the gap is split evenly on both
    // sides. The minimum width keeps bars visible when slots get very narrow.
    const double slot = (kWidth - kLeft - 10) / static_cast<double>(bars.size());
    const double barWidth = std::max(1.0, slot * 0.8);
    // Labels would overlap past a few dozen bars; then every n-th is written.
    const std::size_t labelEvery = std::max<std::size_t>(1, bars.size() / 24);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const ChartBar& bar = bars[i];
        const double x = kLeft + slot * static_cast<double>(i) + (slot - barWidth) / 2;
        double y = baseline;
        std::string tooltip = bar.label;
        for (std::size_t s = 0; s < bar.values.size(); ++s) {
            const std::int64_t value = std::max<std::int64_t>(0, bar.values[s]);
            // Shows the value as given, even if it is zero or negative, so it must precede the
            // skip below. Values beyond the last series appear without a name and are drawn grey.
            tooltip += (s < series.size() ? ", " + series[s].name + " " : ", ") + std::to_string(bar.values[s]);
            const double height = plotHeight * static_cast<double>(value) / static_cast<double>(highest);
            if (height <= 0) continue;
            // SVG's y axis points down, so stacking upwards means subtracting. With a highest sum
            // of 200, a value of 50 is 130 * 50 / 200 = 32.5 high.
            y -= height;
            const std::string color = s < series.size() ? series[s].color : "#888";
            svg += "<rect x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" width=\"" + Number(barWidth) +
                   "\" height=\"" + Number(height) + "\" fill=\"" + HtmlText::Escape(color) + "\"/>";
        }
        // Covers the full height of the plot and comes after the segments, so the tooltip also
        // appears over short or empty bars.
        svg += "<rect x=\"" + Number(x) + "\" y=\"" + Number(kTop) + "\" width=\"" + Number(barWidth) + "\" height=\"" +
               Number(plotHeight) + "\" fill=\"transparent\"><title>" + HtmlText::Escape(tooltip) + "</title></rect>";
        if (i % labelEvery == 0) {
            // Shortened before escaping, since cutting afterwards could split an entity. Up to 12
            // bytes stay whole; longer labels keep 11 and get an ellipsis.
            std::string label = bar.label.size() > 12 ? bar.label.substr(0, 11) + "\xE2\x80\xA6" : bar.label;
            svg += "<text x=\"" + Number(x + barWidth / 2) + "\" y=\"" + Number(baseline + 14) +
                   "\" font-size=\"10\" text-anchor=\"middle\">" + HtmlText::Escape(label) + "</text>";
        }
    }
    svg += "</svg>";
    return svg;
}

}  // namespace Orvane::Server
