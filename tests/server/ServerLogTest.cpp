// The server's log stays bounded: per-request lines only in an access log asked for (rotated by
// size), a few lines of each kind of trouble a minute and the rest counted, a summary of the
// answers by status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "UploadFixture.h"
#include "server/ServerLog.h"

namespace Orvane::Testing {
namespace {

using Server::ServerLog;

TEST(ServerLogTest, TroubleIsHeldBackPerKindAndTheSummaryCountsAnswersByStatus) {
    std::vector<std::string> lines;
    {
        ServerLog log([&](const std::string& line) { lines.push_back(line); });
        for (int i = 0; i < 25; ++i) log.Trouble("upload 400: the body is not multipart " + std::to_string(i));
        for (int i = 0; i < 3; ++i) log.Trouble("stats 500: disk I/O error");
        for (int status : {200, 200, 400, 200, 429, 503}) log.Answered(status);
        EXPECT_EQ(lines.size(), 13u);
        EXPECT_EQ(log.TakeSummary(),
                  "answers in the last minute: 200 x3 400 x1 429 x1 503 x1; lines held back: upload 400 x15");
        // A new minute: the kinds have their share again, and nothing is left to sum up.
        log.Trouble("upload 400: again");
        EXPECT_EQ(lines.back(), "upload 400: again");
        EXPECT_EQ(log.TakeSummary(), "");
        log.Answered(200);
    }
    EXPECT_EQ(lines.back(), "answers in the last minute: 200 x1") << "the last minute is told at the end";
}

TEST(ServerLogTest, TheAccessLogIsOnlyWrittenWhenAskedForAndRotatedAtItsSize) {
    TempFolder folder;
    const auto file = folder.path() / "access.log";
    std::vector<std::string> lines;
    {
        ServerLog log([&](const std::string& line) { lines.push_back(line); });
        log.Access("upload 200: not kept anywhere");
        ASSERT_TRUE(log.OpenAccessLog(file, 4096));
        for (int i = 0; i < 1000; ++i) log.Access("upload 200: stored 1 new of 1 snapshots, line " + std::to_string(i));
    }
    EXPECT_TRUE(lines.empty());
    EXPECT_LE(std::filesystem::file_size(file), 4096u);
    EXPECT_LE(std::filesystem::file_size(folder.path() / "access.log.1"), 4096u);
    std::ifstream in(file);
    std::string last, line;
    while (std::getline(in, line)) last = line;
    EXPECT_EQ(last, "upload 200: stored 1 new of 1 snapshots, line 999");
}

TEST_F(ServerTest, WithoutAnAccessLogUploadsLeaveNoLineAndRefusalsAFewAMinute) {
    StartServer();
    for (int i = 0; i < 20; ++i) ASSERT_EQ(PostUpload(Encrypt(PlainUpload(PlayerId(1), 1, i + 1)))->status, 200);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(PostUpload(Bytes{1, 2, 3})->status, 400);
    StopServer();
    const std::string log = server->Log();
    EXPECT_EQ(log.find("upload 200"), std::string::npos) << log;
    std::size_t refusals = 0;
    for (auto at = log.find("upload 400:"); at != std::string::npos; at = log.find("upload 400:", at + 1)) ++refusals;
    EXPECT_EQ(refusals, 10u) << log;
    EXPECT_NE(log.find("answers in the last minute: 200 x20 400 x40"), std::string::npos) << log;
    EXPECT_NE(log.find("lines held back: upload 400 x30"), std::string::npos) << log;
}

}  // namespace
}  // namespace Orvane::Testing
