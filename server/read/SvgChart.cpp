/*
 * Builds the SVG text by appending to one string. Bars first sizes the drawing from the tallest
 * stack and the longest label, then writes the frame and the legend, and only if there is
 * something to draw goes on to the scale, the stacks and the labels. TickStep rounds the scale so
 * that its top is a whole number of steps, and ticks and bars are both measured against that top.
 * Captions, names, labels and colours handed in go through HtmlText::Escape on their way into the
 * markup.
 */
#include "server/read/SvgChart.h"

#include <algorithm>
#include <cstdio>

#include "server/read/HtmlText.h"

namespace Orvane::Server {
namespace {

constexpr double kWidth = 720;
constexpr double kPlotHeight = 150;
constexpr double kLeft = 56;        // room for the scale
constexpr double kTop = 24;         // room for the legend
constexpr double kCharWidth = 6.2;  // of the 10 px labels, near enough to size the room for them

// A height under 0.05 is written as 0.0, so a tiny part of a stack may not show, though the
// tooltip still gives its number.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// A step of 1, 2 or 5 times a power of ten that divides 0..highest into at most five parts.
std::int64_t TickStep(std::int64_t highest) {
    // Tries 1, 2, 5, 10, 20 and so on and takes the first whose fivefold reaches highest: for 37,
    // 5 gives only 25, so the step is 10. Zero gives 1, so the caller can divide by the step.
    std::int64_t power = 1;
    while (true) {
        for (std::int64_t factor : {1, 2, 5}) {
            if (highest <= factor * power * 5) return factor * power;
        }
        power *= 10;
    }
}

}  // namespace

std::string SvgChart::Bars(const std::string& caption, const std::vector<ChartSeries>& series,
                           const std::vector<ChartBar>& bars) {
    std::int64_t highest = 0;
    std::size_t longestLabel = 0;
    for (const ChartBar& bar : bars) {
        std::int64_t sum = 0;
        // Negative values count as nothing, here and when the parts are drawn, so a stack is never
        // taller than the sum the scale was made for.
        for (std::int64_t value : bar.values) sum += std::max<std::int64_t>(0, value);
        highest = std::max(highest, sum);
        longestLabel = std::max(longestLabel, bar.label.size());
    }
    // Ten units stay free at the right edge: thirty bars get (720 - 56 - 10) / 30 = 21.8 each.
    const double slot = bars.empty() ? 0 : (kWidth - kLeft - 10) / static_cast<double>(bars.size());
    // Labels stand upright under their bars while they fit, else they are turned to run down
    // the slope; a label is never cut, but past a label every 12 px only every n-th is written.
    const bool turned = static_cast<double>(longestLabel) * kCharWidth > slot;
    // Text turned by 45 degrees reaches down about 0.71 of its length: ten characters are 62 wide
    // and take 16 + 44 = 60. The length is counted in bytes, and the room stops growing at 136.
    const double bottom = turned ? 16 + std::min(120.0, static_cast<double>(longestLabel) * kCharWidth * 0.71) : 24;
    const double height = kTop + kPlotHeight + bottom;
    const double baseline = kTop + kPlotHeight;
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" width=\"" + Number(kWidth) +
                      "\" height=\"" + Number(height) + "\" viewBox=\"0 0 " + Number(kWidth) + " " + Number(height) +
                      "\"><title>" + HtmlText::Escape(caption) + "</title>";
    svg += "<rect x=\"0\" y=\"0\" width=\"" + Number(kWidth) + "\" height=\"" + Number(height) +
           "\" fill=\"#fafafa\" stroke=\"#ccc\"/>";
    double legendX = kLeft;
    for (const ChartSeries& one : series) {
        svg += "<rect x=\"" + Number(legendX) + "\" y=\"6\" width=\"10\" height=\"10\" fill=\"" +
               HtmlText::Escape(one.color) + "\"/><text x=\"" + Number(legendX + 14) + "\" y=\"15\" font-size=\"11\">" +
               HtmlText::Escape(one.name) + "</text>";
        legendX += 24 + 7.0 * static_cast<double>(one.name.size());
    }
    // An all-zero chart must leave here, since top would be 0 and yOf would divide by it; without
    // bars the slot is 0 too.
    if (bars.empty() || highest == 0) {
        svg += "<text x=\"" + Number(kWidth / 2) + "\" y=\"" + Number(kTop + kPlotHeight / 2) +
               "\" font-size=\"14\" text-anchor=\"middle\">no data</text></svg>";
        return svg;
    }
    const std::int64_t step = TickStep(highest);
    // Rounds up to a whole step, so the last tick is at or above the tallest stack: 37 with step
    // 10 gives 46 / 10 * 10 = 40.
    const std::int64_t top = (highest + step - 1) / step * step;
    const auto yOf = [&](std::int64_t value) {
        return baseline - kPlotHeight * static_cast<double>(value) / static_cast<double>(top);
    };
    for (std::int64_t tick = 0; tick <= top; tick += step) {
        const std::string y = Number(yOf(tick));
        svg += "<line class=\"tick\" x1=\"" + Number(kLeft - 4) + "\" y1=\"" + y + "\" x2=\"" + Number(kWidth - 10) +
               "\" y2=\"" + y + "\" stroke=\"#e2e2e2\"/><text x=\"" + Number(kLeft - 6) + "\" y=\"" +
               Number(yOf(tick) + 4) + "\" font-size=\"10\" text-anchor=\"end\">" + std::to_string(tick) + "</text>";
    }
    // Past 654 bars the slot is narrower than this minimum, and neighbours overlap instead of
    // thinning out further.
    const double barWidth = std::max(1.0, slot * 0.8);
    // With 90 bars the slot is 7.3; 12 / 7.3 is cut to 1, so every second bar is labelled.
    const std::size_t labelEvery = std::max<std::size_t>(1, static_cast<std::size_t>(12.0 / slot) + 1);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const ChartBar& bar = bars[i];
        const double x = kLeft + slot * static_cast<double>(i) + (slot - barWidth) / 2;
        double y = baseline;
        std::string tooltip = bar.label;
        for (std::size_t s = 0; s < bar.values.size(); ++s) {
            const std::int64_t value = std::max<std::int64_t>(0, bar.values[s]);
            // The tooltip shows the value as given, even a negative one that is drawn as nothing.
            // A value beyond the last series has no name and is drawn grey.
            tooltip += (s < series.size() ? ", " + series[s].name + " " : ", ") + std::to_string(bar.values[s]);
            const double part = kPlotHeight * static_cast<double>(value) / static_cast<double>(top);
            if (part <= 0) continue;
            // y grows downwards in SVG, so each part starts where the one below it ended.
            y -= part;
            const std::string color = s < series.size() ? series[s].color : "#888";
            svg += "<rect x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" width=\"" + Number(barWidth) +
                   "\" height=\"" + Number(part) + "\" fill=\"" + HtmlText::Escape(color) + "\"/>";
        }
        // Drawn after the parts to lie on top of them, over the full plot height, so the tooltip
        // also shows above a short bar. A transparent fill still catches the pointer, which no
        // fill would not.
        svg += "<rect x=\"" + Number(x) + "\" y=\"" + Number(kTop) + "\" width=\"" + Number(barWidth) + "\" height=\"" +
               Number(kPlotHeight) + "\" fill=\"transparent\"><title>" + HtmlText::Escape(tooltip) + "</title></rect>";
        if ((bars.size() - 1 - i) % labelEvery != 0) continue;  // the last bar is always labelled
        const double labelX = x + barWidth / 2;
        if (turned) {
            svg += "<text x=\"" + Number(labelX) + "\" y=\"" + Number(baseline + 10) + "\" font-size=\"10\" " +
                   "text-anchor=\"end\" transform=\"rotate(-45 " + Number(labelX) + " " + Number(baseline + 10) +
                   ")\">" + HtmlText::Escape(bar.label) + "</text>";
        } else {
            svg += "<text x=\"" + Number(labelX) + "\" y=\"" + Number(baseline + 14) +
                   "\" font-size=\"10\" text-anchor=\"middle\">" + HtmlText::Escape(bar.label) + "</text>";
        }
    }
    svg += "</svg>";
    return svg;
}

}  // namespace Orvane::Server
