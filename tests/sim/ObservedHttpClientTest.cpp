// The session's HTTP client: requests pass to the real client and are noted with their answers;
// while the device has no network or the server is down, they are answered as failed requests
// without reaching it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvane/platform/engine/Engine.h"
#include "sim/host/ObservedHttpClient.h"
#include "sim/host/Timeline.h"

namespace Orvane::Sim {
namespace {

using Platform::Completion;
using Platform::HttpResponse;

// Answers every request at once with a set status, and counts what reached it.
class AnsweringClient final : public Platform::HttpClient {
public:
    Completion<HttpResponse> Get(const std::string& url) override { return Answer(url); }
    Completion<HttpResponse> PostMultipart(const std::string& url, Platform::MultipartFilePart) override {
        return Answer(url);
    }
    long status = 200;
    std::vector<std::string> reached;

private:
    Completion<HttpResponse> Answer(const std::string& url) {
        reached.push_back(url);
        Completion<HttpResponse> answer;
        answer.Complete(HttpResponse{status, {'o', 'k'}, ""});
        return answer;
    }
};

TEST(ObservedHttpClientTest, PassesOnNotesAndRefusesWhileUnreachable) {
    Platform::Engine engine;
    AnsweringClient inner;
    Timeline timeline;
    std::string unreachable;
    ObservedHttpClient http(engine, inner, timeline, [&] { return unreachable; });

    auto control = http.Get("http://server/file/ControlParameters.dat");
    auto upload = http.PostMultipart("http://server/api/upload", {"id", "application/octet-stream", {1, 2, 3}});
    inner.status = 500;
    auto refused = http.PostMultipart("http://server/api/upload", {"id", "application/octet-stream", {4}});
    unreachable = "connection refused";
    auto down = http.PostMultipart("http://server/api/upload", {"id", "application/octet-stream", {5}});
    EXPECT_EQ(inner.reached.size(), 3u) << "nothing reaches a server that is down";

    engine.Tick(0.1);  // the refusal arrives on the main loop
    http.Poll();
    ASSERT_TRUE(down.IsDone());
    EXPECT_EQ(down.Get().statusCode, 0);
    EXPECT_EQ(down.Get().failure, "connection refused");

    const auto& tally = http.Tally();
    EXPECT_EQ(tally.gets, 1);
    EXPECT_EQ(tally.getsByFile.at("ControlParameters.dat"), 1);
    EXPECT_EQ(tally.posts, 3);
    EXPECT_EQ(tally.postsOk, 1);
    EXPECT_EQ(tally.failed, 1);
    EXPECT_EQ(tally.unreachable, 1);
    ASSERT_EQ(http.AcceptedUploads().size(), 1u);
    EXPECT_EQ(http.AcceptedUploads()[0], (std::vector<std::uint8_t>{1, 2, 3}));

    std::vector<std::string> lines;
    for (const auto& e : timeline.Entries()) lines.push_back(e.text);
    EXPECT_EQ(lines, (std::vector<std::string>{"download of ControlParameters.dat: status 200, 2 bytes",
                                               "upload of 3 bytes: status 200", "upload of 1 bytes: status 500",
                                               "upload of 1 bytes: failed (connection refused)"}));
}

TEST(ObservedHttpClientTest, AnswersTakeTheirSecondsOfSessionTime) {
    Platform::Engine engine;
    AnsweringClient inner;
    Timeline timeline;
    ObservedHttpClient http(engine, inner, timeline, [] { return std::string(); });
    http.SetAnswerSeconds(2);

    auto upload = http.PostMultipart("http://server/api/upload", {"id", "application/octet-stream", {1}});
    // The server has answered at once; the device sees the answer only 2 s of play later.
    for (int frame = 0; frame < 110; ++frame) {
        engine.Tick(1.0 / 60);
        http.Poll();
    }
    EXPECT_FALSE(upload.IsDone());
    EXPECT_TRUE(http.AcceptedUploads().empty());
    for (int frame = 0; frame < 20; ++frame) {
        engine.Tick(1.0 / 60);
        http.Poll();
    }
    ASSERT_TRUE(upload.IsDone());
    EXPECT_EQ(upload.Get().statusCode, 200);
    EXPECT_EQ(http.AcceptedUploads().size(), 1u);
}

}  // namespace
}  // namespace Orvane::Sim
