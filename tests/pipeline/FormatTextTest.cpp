// UTF-16 text of the binary formats to UTF-8 in memory: every length of encoding, surrogate
// pairs, unpaired surrogates as U+FFFD, and texts long enough to be put together on the heap.
#include <gtest/gtest.h>

#include <string>

#include "orvane/formats/Utf16Text.h"

namespace Orvane::Testing {
namespace {

using Formats::Utf16ToUtf8;

TEST(FormatTextTest, Utf16ToUtf8OfEveryKindOfUnit) {
    const struct {
        const char* what;
        std::u16string units;
        std::string utf8;
    } cases[] = {
        {"empty", u"", ""},
        {"ascii and a nul", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
        {"two and three bytes", u"\u00e9\u07ff\u0800\uffff", "\xC3\xA9\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {"a surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"the last code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {"a high surrogate alone at the end", u"a\xD83D", "a\xEF\xBF\xBD"},
        {"a high surrogate before a letter",
         u"\xD83D"
         "a",
         "\xEF\xBF\xBD"
         "a"},
        {"a low surrogate alone",
         u"\xDE00"
         "a",
         "\xEF\xBF\xBD"
         "a"},
        {"two high surrogates then a low one", u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Utf16ToUtf8(c.units), c.utf8);
    }
}

TEST(FormatTextTest, Utf16ToUtf8OfLongTexts) {
    // Lengths around the point where the text no longer fits the stack, each unit three bytes
    // long, or a surrogate pair split across that point.
    for (std::size_t length : {63, 64, 65, 1000, 16383}) {
        SCOPED_TRACE(length);
        std::string expected;
        for (std::size_t i = 0; i < length; ++i) expected += "\xE2\x82\xAC";
        EXPECT_EQ(Utf16ToUtf8(std::u16string(length, u'\u20ac')), expected);

        std::u16string pairs(length - 1, u'a');
        pairs += u"\U0001F600";
        EXPECT_EQ(Utf16ToUtf8(pairs), std::string(length - 1, 'a') + "\xF0\x9F\x98\x80");
    }
}

}  // namespace
}  // namespace Orvane::Testing
