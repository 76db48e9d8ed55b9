// The error-passing helpers of Result.h: an error comes back unchanged (message and offset), a
// value goes on, and the expression runs exactly once either way.
#include "orvane/platform/common/Result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using Orvane::Platform::Error;
using Orvane::Platform::MakeError;
using Orvane::Platform::Ok;
using Orvane::Platform::Result;
using Orvane::Platform::Status;

// Counts how often the checked expression runs.
struct Source {
    // Each method adds to this before it looks at fail, so a failing call counts as well. The
    // tests set it back to 0 between helpers.
    int calls = 0;
    bool fail = false;

    // On failure the error carries offset 7, which Describe() renders as "short read (at offset
    // 7)".
    Result<int> Number() {
        ++calls;
        if (fail) return MakeError("short read", 7);
        return 41;
    }
    // This error has no offset, so Describe() gives the bare message "bad check".
    Status Check() {
        ++calls;
        if (fail) return MakeError("bad check");
        return Ok();
    }
    // A unique_ptr cannot be copied, so this source compiles with the helper only if the value is
    // moved out of the Result.
    Result<std::unique_ptr<std::string>> Owned() {
        ++calls;
        if (fail) return MakeError("nothing owned");
        return std::make_unique<std::string>("held");
    }
};

Result<int> PlusOne(Source& source) {
    // The macro declares n in the function's own scope, so the next line can use it. On an error
    // the function has already returned.
    ORVANE_ASSIGN_OR_RETURN(const int n, source.Number());
    return n + 1;
}

Result<std::string> Both(Source& source) {
    ORVANE_RETURN_IF_ERROR(source.Check());
    // Takes a Result<int> where the line above takes a Status; the number itself is dropped.
    ORVANE_RETURN_IF_ERROR(source.Number());
    return std::string("both");
}

struct Pair {
    int first = 0;
    int second = 0;
};

// Two in one scope, into existing members.
Result<Pair> TwoNumbers(Source& source) {
    Pair pair;
    ORVANE_ASSIGN_OR_RETURN(pair.first, source.Number());
    // A second use in the same scope must not clash with names the first one introduced.
    ORVANE_ASSIGN_OR_RETURN(pair.second, source.Number());
    return pair;
}

Status TakeOwned(Source& source, std::string& out) {
    ORVANE_ASSIGN_OR_RETURN(auto owned, source.Owned());
    // Reached only with a value, so on an error out keeps what the caller had in it.
    out = *owned;
    return Ok();
}

TEST(ResultHelpersTest, ValuesGoOnAndEachExpressionRunsOnce) {
    Source source;
    auto plus = PlusOne(source);
    ASSERT_TRUE(plus.ok());
    EXPECT_EQ(*plus, 42);
    EXPECT_EQ(source.calls, 1);

    source.calls = 0;
    auto both = Both(source);
    ASSERT_TRUE(both.ok());
    EXPECT_EQ(*both, "both");
    EXPECT_EQ(source.calls, 2);

    source.calls = 0;
    auto pair = TwoNumbers(source);
    ASSERT_TRUE(pair.ok());
    EXPECT_EQ(pair->first, 41);
    EXPECT_EQ(pair->second, 41);
    EXPECT_EQ(source.calls, 2);

    std::string owned;
    ASSERT_TRUE(TakeOwned(source, owned).ok());
    EXPECT_EQ(owned, "held");
}

TEST(ResultHelpersTest, ErrorsComeBackUnchangedAndStopTheRest) {
    Source source;
    source.fail = true;

    auto plus = PlusOne(source);
    ASSERT_FALSE(plus.ok());
    EXPECT_EQ(plus.error().Describe(), "short read (at offset 7)");
    EXPECT_EQ(source.calls, 1);

    source.calls = 0;
    auto both = Both(source);
    ASSERT_FALSE(both.ok());
    EXPECT_EQ(both.error().Describe(), "bad check");
    // One call means Check() failed and Number() never ran.
    EXPECT_EQ(source.calls, 1);

    source.calls = 0;
    auto pair = TwoNumbers(source);
    ASSERT_FALSE(pair.ok());
    EXPECT_EQ(pair.error().Describe(), "short read (at offset 7)");
    EXPECT_EQ(source.calls, 1);

    std::string owned = "untouched";
    auto taken = TakeOwned(source, owned);
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error().message, "nothing owned");
    EXPECT_EQ(owned, "untouched");
}

}  // namespace
