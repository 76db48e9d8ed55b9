// How a request target reaches the handlers: the path as sent, the query decoded.
#include <gtest/gtest.h>

#include "server/http/FormText.h"
#include "server/http/RequestTarget.h"

namespace Orvane::Server {
namespace {

// The path keeps its escapes, so /a%20b stays as sent. A pair is split at its first '=', which
// leaves the later one of '1'='1 in the value; the empty piece in && adds nothing, while a bare b
// gets an empty value.
TEST(RequestTargetTest, SplitsThePathAndDecodesTheQuery) {
    struct Case {
        const char* target;
        const char* path;
        // Equal keys keep their insertion order and == compares it, so a=1&a=2 must give 1 before
        // 2.
        std::multimap<std::string, std::string> query;
    };
    const std::vector<Case> cases = {
        {"/api/stats", "/api/stats", {}},
        {"/a%20b?x=1", "/a%20b", {{"x", "1"}}},
        {"/s?player=x'%20OR%20'1'='1&limit=2", "/s", {{"player", "x' OR '1'='1"}, {"limit", "2"}}},
        {"/s?a=1&a=2&&b", "/s", {{"a", "1"}, {"a", "2"}, {"b", ""}}},
        {"/s?q=a+b%2Bc&bad=%zz%4", "/s", {{"q", "a b+c"}, {"bad", "%zz%4"}}},
        {"/s?=v&k=", "/s", {{"", "v"}, {"k", ""}}},
        {"/s?", "/s", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const RequestTarget parsed = RequestTarget::Parse(c.target);
        EXPECT_EQ(parsed.path, c.path);
        EXPECT_EQ(parsed.query, c.query);
    }
}

// The one decoder of form text, for query strings and form bodies alike.
TEST(FormTextTest, BlanksAndEscapesAreDecodedAndMalformedEscapesKept) {
    // A std::string holds the zero byte of %00, where a C string would end. In %%41 the first %
    // lacks two hex digits and stays, then %41 still gives A.
    const std::pair<const char*, std::string> cases[] = {
        {"a+b", "a b"},
        {"%41%62", "Ab"},
        {"%2B%2b", "++"},
        {"%e2%82%AC", "\xe2\x82\xac"},
        {"%00", std::string(1, '\0')},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%zz%4g", "%zz%4g"},
        {"%%41", "%A"},
        {"", ""},
    };
    for (const auto& [text, decoded] : cases) EXPECT_EQ(DecodeFormText(text), decoded) << text;
}

}  // namespace
}  // namespace Orvane::Server
