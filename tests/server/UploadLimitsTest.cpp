// What one client address may post: so many uploads a minute, and so many players the store has
// not seen; beyond either, 429 with the seconds to wait, nothing stored, and other addresses
// untouched. The addresses are told apart through a trusted proxy's X-Forwarded-For.
#include "UploadFixture.h"

namespace Orvane::Testing {
namespace {

TEST_F(ServerTest, NewPlayersAndUploadsAreLimitedPerClientAddress) {
    StartServer({"--trusted-proxy", "127.0.0.1", "--new-players-per-minute", "3", "--uploads-per-minute", "6"});
    auto client = Client();
    const auto post = [&](const std::string& address, int player, int seq) {
        auto form = DeviceForm(Encrypt(PlainUpload(PlayerId(player), seq, 1)));
        return client.Post(kUploadPath, {{"X-Forwarded-For", address}}, form.body, form.contentType.c_str());
    };
    for (int player = 1; player <= 3; ++player) EXPECT_EQ(post("203.0.113.1", player, 1)->status, 200);
    auto fourth = post("203.0.113.1", 4, 1);
    EXPECT_EQ(fourth->status, 429);
    EXPECT_NE(fourth->body.find("new players a minute"), std::string::npos) << fourth->body;
    const int wait = std::stoi(fourth->get_header_value("Retry-After"));
    EXPECT_GE(wait, 1);
    EXPECT_LE(wait, 20);
    // A player the store knows is no new one; another address brings its own.
    EXPECT_EQ(post("203.0.113.1", 1, 2)->status, 200);
    EXPECT_EQ(post("203.0.113.2", 4, 1)->status, 200);

    // Six uploads of the first address so far, with the refused one: the seventh is over.
    EXPECT_EQ(post("203.0.113.1", 2, 2)->status, 200);
    auto over = post("203.0.113.1", 3, 2);
    EXPECT_EQ(over->status, 429);
    EXPECT_NE(over->body.find("uploads a minute"), std::string::npos) << over->body;
    EXPECT_TRUE(over->has_header("Retry-After"));

    // Read as from the proxy's own machine: the proxy itself names no client.
    auto stats = nlohmann::json::parse(client.Get("/api/stats", {{"X-Forwarded-For", "127.0.0.3"}})->body);
    EXPECT_EQ(stats["total"], 6);
    auto players = nlohmann::json::parse(client.Get("/api/players", {{"X-Forwarded-For", "127.0.0.3"}})->body);
    EXPECT_EQ(players["players"].size(), 4u);

    // Each limit counted on its own, neither of them as refused, on the dashboard and in the
    // minute's summary (written as the server stops).
    const auto figure = [&](const char* id) {
        httplib::Client reader = Client();
        reader.set_default_headers({{"X-Forwarded-For", "127.0.0.3"}});
        return DashboardTotal(reader, id);
    };
    EXPECT_EQ(figure("total-uploads-accepted"), 6);
    EXPECT_EQ(figure("total-uploads-refused"), 0);
    EXPECT_EQ(figure("total-over-new-player-rate"), 1);
    EXPECT_EQ(figure("total-over-upload-rate"), 1);
    EXPECT_EQ(figure("total-over-address-cap"), 0);
    ASSERT_EQ(StopServer(), 0);
    EXPECT_NE(server->Log().find("turned away by a limit: new players a minute x1, uploads a minute x1"),
              std::string::npos)
        << server->Log();
}

}  // namespace
}  // namespace Orvane::Testing
