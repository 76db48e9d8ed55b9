// The busy flag's token: the flag is free once its one holder lets go, however it lets go, and a
// token left over from stopped routines never frees the flag of whoever took it next.
#include "orvane/analytics_pipeline/BusyFlag.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace {

using Orvane::Services::BusyFlag;

TEST(BusyFlagTest, FreeOnceItsHolderLetsGo) {
    BusyFlag flag;
    EXPECT_FALSE(flag.IsHeld());
    {
        BusyFlag::Token held = flag.Take();
        EXPECT_TRUE(flag.IsHeld());
        EXPECT_TRUE(held.Holds());
    }
    EXPECT_FALSE(flag.IsHeld());

    // Handed on (to the upload routine): the flag stays taken until the new owner ends.
    std::optional<BusyFlag::Token> upload;
    {
        BusyFlag::Token registration = flag.Take();
        upload.emplace(std::move(registration));
        EXPECT_FALSE(registration.Holds());
    }
    EXPECT_TRUE(flag.IsHeld());
    upload.reset();
    EXPECT_FALSE(flag.IsHeld());

    // Released early, then destroyed: the second holder keeps the flag.
    BusyFlag::Token first = flag.Take();
    first.Release();
    EXPECT_FALSE(flag.IsHeld());
    {
        BusyFlag::Token second = flag.Take();
        first = BusyFlag::Token{};
        EXPECT_TRUE(second.Holds());
    }
    EXPECT_FALSE(flag.IsHeld());
}

// The manager stops its routines and frees the flag at once; the stopped routines' frames, and
// the tokens in them, go later, after the next registration may have taken the flag.
TEST(BusyFlagTest, ClearedTokensLeaveTheNextHolderAlone) {
    BusyFlag flag;
    std::optional<BusyFlag::Token> stopped(flag.Take());
    flag.Clear();
    EXPECT_FALSE(flag.IsHeld());
    EXPECT_FALSE(stopped->Holds());

    BusyFlag::Token next = flag.Take();
    stopped->Release();
    EXPECT_TRUE(flag.IsHeld());
    stopped.reset();
    EXPECT_TRUE(flag.IsHeld());
    EXPECT_TRUE(next.Holds());

    // Moving a token onto a live one frees the flag of the one it replaces.
    next = BusyFlag::Token{};
    EXPECT_FALSE(flag.IsHeld());
}

}  // namespace
