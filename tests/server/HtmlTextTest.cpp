// Text put into the read side's pages: escaping of outside text and the bytes of a small
// server-drawn chart.
#include <gtest/gtest.h>

#include "server/read/HtmlText.h"
#include "server/read/SvgChart.h"

namespace Orvane::Testing {
namespace {

using Server::HtmlText;

// Compares complete output strings, so one changed byte in the escaper or in the chart's markup
// fails. The escaping table runs on its own; the golden chart test then passes a title with angle
// brackets through SvgChart::Bars and expects the same entities inside the drawing. The last test
// checks only how the markup ends when there is nothing to plot. The tests share no state.
TEST(HtmlTextTest, Escape) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Each byte that is not part of valid UTF-8 becomes its own U+FFFD, so the overlong pair gives
    // two and the three-byte surrogate three. In the last case NUL, ESC and DEL each turn into a
    // space while tab and newline stay; its explicit length of 8 is needed because a plain literal
    // would end at the NUL.
    const Case cases[] = {
        {"plain", "plain"},
        {"<script>a & 'b' \"c\"</script>", "&lt;script&gt;a &amp; &#39;b&#39; &quot;c&quot;&lt;/script&gt;"},
        {"caf\xC3\xA9 \xF0\x9F\x8D\xB0", "caf\xC3\xA9 \xF0\x9F\x8D\xB0"},  // UTF-8 passes
        {"a\xFFz", "a\xEF\xBF\xBDz"},                                      // a stray byte
        {"\xC0\xBC", "\xEF\xBF\xBD\xEF\xBF\xBD"},                          // an overlong '<' is no '<'
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},          // a surrogate
        {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},                          // cut short
        {std::string("a\0b\x1b\x7f\tc\n", 8), "a b  \tc\n"},
    };
    for (const Case& one : cases) EXPECT_EQ(HtmlText::Escape(one.in), one.out) << one.in;
}

TEST(SvgChartTest, TwoStackedBarsGolden) {
    // The tallest stack is 3 + 1 = 4 and the plot runs from y 174 up to 24, so one unit is 150 / 4
    // = 37.5 high: ok 3 is 112.5 high from 61.5, and no 1 sits on it from 24. Each column gets 654
    // / 2 = 327 of width, and its bar takes 80 percent of that, 261.6, starting 32.7 in.
    const std::string svg = Server::SvgChart::Bars("Uploads <per> hour", {{"ok", "#0a0"}, {"no", "#a00"}},
                                                   {{"h1", {3, 1}}, {"h2", {0, 2}}});
    // A zero value draws no bar, so h2 has just one coloured rectangle, yet its hover text still
    // lists ok 0. The transparent full-height rectangle comes after the bars because SVG paints
    // later elements on top.
    EXPECT_EQ(svg,
              "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" width=\"720.0\" height=\"198.0\" "
              "viewBox=\"0 0 720.0 198.0\"><title>Uploads &lt;per&gt; hour</title>"
              "<rect x=\"0\" y=\"0\" width=\"720.0\" height=\"198.0\" fill=\"#fafafa\" stroke=\"#ccc\"/>"
              "<rect x=\"56.0\" y=\"6\" width=\"10\" height=\"10\" fill=\"#0a0\"/>"
              "<text x=\"70.0\" y=\"15\" font-size=\"11\">ok</text>"
              "<rect x=\"94.0\" y=\"6\" width=\"10\" height=\"10\" fill=\"#a00\"/>"
              "<text x=\"108.0\" y=\"15\" font-size=\"11\">no</text>"
              "<line class=\"tick\" x1=\"52.0\" y1=\"174.0\" x2=\"710.0\" y2=\"174.0\" stroke=\"#e2e2e2\"/>"
              "<text x=\"50.0\" y=\"178.0\" font-size=\"10\" text-anchor=\"end\">0</text>"
              "<line class=\"tick\" x1=\"52.0\" y1=\"136.5\" x2=\"710.0\" y2=\"136.5\" stroke=\"#e2e2e2\"/>"
              "<text x=\"50.0\" y=\"140.5\" font-size=\"10\" text-anchor=\"end\">1</text>"
              "<line class=\"tick\" x1=\"52.0\" y1=\"99.0\" x2=\"710.0\" y2=\"99.0\" stroke=\"#e2e2e2\"/>"
              "<text x=\"50.0\" y=\"103.0\" font-size=\"10\" text-anchor=\"end\">2</text>"
              "<line class=\"tick\" x1=\"52.0\" y1=\"61.5\" x2=\"710.0\" y2=\"61.5\" stroke=\"#e2e2e2\"/>"
              "<text x=\"50.0\" y=\"65.5\" font-size=\"10\" text-anchor=\"end\">3</text>"
              "<line class=\"tick\" x1=\"52.0\" y1=\"24.0\" x2=\"710.0\" y2=\"24.0\" stroke=\"#e2e2e2\"/>"
              "<text x=\"50.0\" y=\"28.0\" font-size=\"10\" text-anchor=\"end\">4</text>"
              "<rect x=\"88.7\" y=\"61.5\" width=\"261.6\" height=\"112.5\" fill=\"#0a0\"/>"
              "<rect x=\"88.7\" y=\"24.0\" width=\"261.6\" height=\"37.5\" fill=\"#a00\"/>"
              "<rect x=\"88.7\" y=\"24.0\" width=\"261.6\" height=\"150.0\" fill=\"transparent\">"
              "<title>h1, ok 3, no 1</title></rect>"
              "<text x=\"219.5\" y=\"188.0\" font-size=\"10\" text-anchor=\"middle\">h1</text>"
              "<rect x=\"415.7\" y=\"99.0\" width=\"261.6\" height=\"75.0\" fill=\"#a00\"/>"
              "<rect x=\"415.7\" y=\"24.0\" width=\"261.6\" height=\"150.0\" fill=\"transparent\">"
              "<title>h2, ok 0, no 2</title></rect>"
              "<text x=\"546.5\" y=\"188.0\" font-size=\"10\" text-anchor=\"middle\">h2</text></svg>");
}

TEST(SvgChartTest, NoDataStillDrawsItsFrame) {
    // The lists are not empty here: a single column whose values sum to zero counts as no data.
    const std::string svg = Server::SvgChart::Bars("Empty", {{"a", "#000"}}, {{"x", {0}}});
    EXPECT_NE(svg.find(">no data</text></svg>"), std::string::npos) << svg;
}

}  // namespace
}  // namespace Orvane::Testing
