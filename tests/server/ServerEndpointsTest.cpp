// The read side of the real server: the two control files byte for byte, the JSON queries and
// their parameter checks, unknown paths.
#include <fstream>

#include "UploadFixture.h"
#include "orvane/formats/AnalyticsEndpoints.h"

namespace Orvane::Testing {
namespace {

TEST_P(EachStoreTest, ControlFilesAreServedByteForByte) {
    StartServer();
    for (const auto& [path, expected] :
         {std::pair{kControlPath, ControlFileBytes()}, std::pair{kKeysPath, KeysFileBytes()}}) {
        SCOPED_TRACE(path);
        auto res = Client().Get(path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/octet-stream");
        EXPECT_EQ(res->body, AsText(expected));
    }
}

TEST_P(EachStoreTest, StatsOfAnEmptyStore) {
    StartServer();
    EXPECT_EQ(Stats(), nlohmann::json::parse(R"({"total": 0, "per_event": {}})"));
    EXPECT_EQ(Players(), nlohmann::json::parse(R"({"players": []})"));
}

TEST_P(EachStoreTest, SnapshotsQueryHonoursLimitAndChecksItsParameters) {
    StartServer();
    ASSERT_EQ(PostUpload(Encrypt(PlainUpload(PlayerId(1), 1, 5)))->status, 200);
    auto limited = Client().Get(("/api/snapshots?player=" + PlayerId(1) + "&limit=2").c_str());
    ASSERT_TRUE(limited);
    auto json = nlohmann::json::parse(limited->body);
    ASSERT_EQ(json["snapshots"].size(), 2u);
    EXPECT_EQ(json["snapshots"][1]["seq"], 2);

    EXPECT_EQ(Snapshots("nobody")["snapshots"].size(), 0u);
    // A quote in the id is data for the query, not SQL.
    EXPECT_EQ(Snapshots("x'%20OR%20'1'='1")["snapshots"].size(), 0u);

    // A limit beyond what any store holds is no limit, however many digits it has.
    for (const char* huge :
         {"9223372036854775807", "9223372036854775808", "18446744073709551615", "99999999999999999999999"}) {
        SCOPED_TRACE(huge);
        auto res = Client().Get(("/api/snapshots?player=" + PlayerId(1) + "&limit=" + huge).c_str());
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << res->body;
        EXPECT_EQ(nlohmann::json::parse(res->body)["snapshots"].size(), 5u);
    }

    for (const char* bad :
         {"/api/snapshots", "/api/snapshots?player=a&limit=0", "/api/snapshots?player=a&limit=-1",
          "/api/snapshots?player=a&limit=ten", "/api/snapshots?player=a&limit=", "/api/snapshots?player=a&limit=%2B3",
          "/api/snapshots?player=a&limit=2.5", "/api/snapshots?player=a&limit=000"}) {
        SCOPED_TRACE(bad);
        auto res = Client().Get(bad);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400);
    }
}

TEST_F(ServerTest, UnknownPathsAreNotFound) {
    StartServer();
    for (const char* path :
         {"/file/advanced_analytics/velto_run/Other.dat", "/file/advanced_analytics/velto_run/ControlParametersXdat",
          "/api/stats/extra", "/player/extra"}) {
        SCOPED_TRACE(path);
        auto res = Client().Get(path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 404);
        EXPECT_EQ(res->body, "no such resource\n");
    }
}

// The device posts to the route the server serves, with the type and game the server checks.
TEST(AnalyticsEndpointsTest, TheDevicesUploadUrlIsTheServersRouteWithTheQueryItChecks) {
    using Formats::AnalyticsEndpoints;
    EXPECT_EQ(std::string(AnalyticsEndpoints::PLAYER_DATA_UPLOAD), std::string(AnalyticsEndpoints::UPLOAD) +
                                                                       "?type=" + AnalyticsEndpoints::UPLOAD_TYPE +
                                                                       "&game=" + AnalyticsEndpoints::UPLOAD_GAME);
}

}  // namespace
}  // namespace Orvane::Testing
