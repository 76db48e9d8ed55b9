// /api/players answers a page of the players whatever the store holds: in id order, at most
// `limit` (1000 when larger or absent), "next" only when more follow, and the same bytes from
// either store; /api/stats no longer lists them.
#include "UploadFixture.h"

namespace Orvane::Testing {
namespace {

TEST_P(EachStoreTest, PlayersComePageByPageInIdOrderWithTheirCounts) {
    StartServer();
    for (int player : {5, 1, 4, 2, 3}) {
        ASSERT_EQ(PostUpload(Encrypt(PlainUpload(PlayerId(player), 1, player)))->status, 200);
    }
    const auto entry = [](int player) { return nlohmann::json({{"player", PlayerId(player)}, {"snapshots", player}}); };
    EXPECT_EQ(Players("limit=2"), nlohmann::json({{"players", {entry(1), entry(2)}}, {"next", PlayerId(2)}}));
    EXPECT_EQ(Players("limit=2&after=" + PlayerId(2)),
              nlohmann::json({{"players", {entry(3), entry(4)}}, {"next", PlayerId(4)}}));
    EXPECT_EQ(Players("limit=2&after=" + PlayerId(4)), nlohmann::json({{"players", {entry(5)}}}));
    EXPECT_EQ(Players("limit=5"), Players());
    EXPECT_EQ(Players("limit=99999999999999999999")["players"].size(), 5u);
    EXPECT_EQ(Players("after=" + PlayerId(5)), nlohmann::json({{"players", nlohmann::json::array()}}));
    // An id between stored ones starts after it, stored or not.
    EXPECT_EQ(Players("limit=1&after=" + PlayerId(2) + "z")["players"][0], entry(3));
    EXPECT_EQ(Stats(), nlohmann::json::parse(R"({"total": 15, "per_event": {"58": 15}})"));

    auto client = Client();
    for (const char* bad : {"limit=0", "limit=-1", "limit=x", "after="}) {
        SCOPED_TRACE(bad);
        auto res = client.Get((std::string("/api/players?") + bad).c_str());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400) << res->body;
    }
}

TEST_F(ServerTest, TheStatsAnswerKeepsItsSizeHoweverManyPlayersThereAre) {
    StartServer({"--new-players-per-minute", "0"});
    ASSERT_EQ(PostUpload(Encrypt(PlainUpload(PlayerId(0), 1, 1)))->status, 200);
    const std::size_t one = Client().Get("/api/stats")->body.size();
    for (int player = 1; player < 120; ++player) {
        ASSERT_EQ(PostUpload(Encrypt(PlainUpload(PlayerId(player), 1, 1)))->status, 200);
    }
    const std::string many = Client().Get("/api/stats")->body;
    EXPECT_LE(many.size(), one + 4) << many;  // only the digits of the two counts grow
    EXPECT_EQ(Players("limit=1000")["players"].size(), 120u);
    EXPECT_EQ(Players("limit=100").contains("next"), true);
}

}  // namespace
}  // namespace Orvane::Testing
