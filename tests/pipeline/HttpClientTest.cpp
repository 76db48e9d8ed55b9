/*
 * Drives the curl-based client against a loopback server and checks what a caller gets: status and
 * body when an answer comes, a failed request when none does. A test scripts the server's reply,
 * builds a client on the engine and awaits the response in a routine while the engine runs. Where
 * the sent form matters, the raw request recorded by the server is examined afterwards. Requests
 * take real time while the engine's clock is virtual, so timeouts are measured with steady_clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "HttpLoopbackServer.h"
#include "orvane/platform/http/CurlHttpClient.h"
#include "support/ServicesTest.h"

namespace Orvane::Platform {
namespace {

using Testing::HttpLoopbackServer;

// Has no behaviour of its own and exists only so that Await has a component to start its routine
// on.
class Plain : public Behaviour {};

// Copies by iterator, so zero bytes inside the text are kept.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

class HttpClientTest : public Testing::ServicesTest {
protected:
    // Runs one request to completion through a routine, as the services await it.
    HttpResponse Await(Completion<HttpResponse> request) {
        std::optional<HttpResponse> result;
        // The lambda stays a named local because its captures live in the lambda object, not in
        // the coroutine frame. Started from a temporary, the routine would resume with dangling
        // references.
        auto routine = [&]() -> Routine { result = co_await request; };
        host().StartRoutine(routine());
        // If nothing arrives within the limit the test is marked failed, and an empty response is
        // returned so that the caller's checks still run.
        EXPECT_TRUE(RunUntil([&] { return result.has_value(); }, 5));
        return result.value_or(HttpResponse{});
    }
    Behaviour& host() {
        // Created on first use and kept for the rest of the test, so several awaits share one
        // object.
        if (!host_) host_ = &engine->CreateGameObject("host").AddComponent<Plain>();
        return *host_;
    }
    Behaviour* host_ = nullptr;
};

TEST_F(HttpClientTest, GetDeliversStatusAndBinaryBodyWithoutTakingVirtualTime) {
    // The length is given because the text holds a zero byte, at which a plain literal would end:
    // three binary bytes and eight characters make 11.
    std::string body("\x01\x00\xff payload", 11);
    HttpLoopbackServer server([&](const std::string&) { return HttpLoopbackServer::Reply{200, body}; });
    CurlHttpClient client(*engine, 5);

    HttpResponse response = Await(client.Get(server.Url("/file/a.dat")));

    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.body, Bytes(body));
    EXPECT_TRUE(response.failure.empty());
    // The engine's clock must barely move while the request is under way, however long the
    // exchange takes in real time.
    EXPECT_LT(engine->RealtimeSinceStartup(), 0.1);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].rfind("GET /file/a.dat HTTP/1.1\r\n", 0), 0u);
}

TEST_F(HttpClientTest, ErrorStatusKeepsStatusAndBody) {
    HttpLoopbackServer server([](const std::string&) { return HttpLoopbackServer::Reply{404, "<html>gone</html>"}; });
    CurlHttpClient client(*engine, 5);

    HttpResponse response = Await(client.Get(server.Url("/missing")));

    EXPECT_EQ(response.statusCode, 404);
    EXPECT_EQ(response.body, Bytes("<html>gone</html>"));
    // A 404 is still an answer. Failed requests are those that got no response.
    EXPECT_FALSE(response.IsFailedRequest());
}

TEST_F(HttpClientTest, MultipartPostHoldsExactlyOneNamelessFilePart) {
    HttpLoopbackServer server([](const std::string&) { return HttpLoopbackServer::Reply{200, "ok"}; });
    CurlHttpClient client(*engine, 5);
    // Zero and high bytes show that the content is sent as binary, and the CR LF with two dashes
    // looks like the start of a boundary line, which must not end the part early.
    std::string content("\x00\x10\x7f\x80\xff\r\n--", 9);
    // Larger than libcurl's threshold for Expect: 100-continue, so that path is taken too.
    content += std::string(3000, 'x');
    MultipartFilePart part{"0123456789abcdef0123456789abcdef0123", "application/octet-stream", Bytes(content)};

    HttpResponse response = Await(client.PostMultipart(server.Url("/api/upload?type=T"), part));

    ASSERT_EQ(response.statusCode, 200);
    ASSERT_EQ(server.Requests().size(), 1u);
    const std::string request = server.Requests()[0];
    EXPECT_EQ(request.rfind("POST /api/upload?type=T HTTP/1.1\r\n", 0), 0u);
    const std::string marker = "Content-Type: multipart/form-data; boundary=";
    auto at = request.find(marker);
    ASSERT_NE(at, std::string::npos);
    // The client picks the boundary, so it is read from the request header. The text after the
    // marker up to the line end is the value.
    std::string boundary = request.substr(at + marker.size(), request.find("\r\n", at) - at - marker.size());
    std::string body = request.substr(request.find("\r\n\r\n") + 4);
    // Comparing the whole body rules out a second part, a name attribute and any change to the
    // content.
    EXPECT_EQ(body, "--" + boundary +
                        "\r\nContent-Disposition: form-data; filename=\"0123456789abcdef0123456789abcdef0123\""
                        "\r\nContent-Type: application/octet-stream\r\n\r\n" +
                        content + "\r\n--" + boundary + "--\r\n");
}

TEST_F(HttpClientTest, FileNameCannotAddHeadersToThePart) {
    HttpLoopbackServer server([](const std::string&) { return HttpLoopbackServer::Reply{200, "ok"}; });
    CurlHttpClient client(*engine, 5);
    // Written as it is, the quote would end the file name and the line break would start a header
    // of its own. They are expected as %22, %0D and %0A instead.
    MultipartFilePart part{"id\"\r\nX-Injected: 1", "application/octet-stream", Bytes("data")};

    HttpResponse response = Await(client.PostMultipart(server.Url("/upload"), part));

    ASSERT_EQ(response.statusCode, 200);
    ASSERT_EQ(server.Requests().size(), 1u);
    const std::string request = server.Requests()[0];
    EXPECT_EQ(request.find("\r\nX-Injected"), std::string::npos);
    EXPECT_NE(request.find("Content-Disposition: form-data; filename=\"id%22%0D%0AX-Injected: 1\"\r\n"),
              std::string::npos);
}

TEST_F(HttpClientTest, SilentServerTimesOutAsFailedRequest) {
    HttpLoopbackServer server([](const std::string&) { return HttpLoopbackServer::Reply{200, "", true}; });
    CurlHttpClient client(*engine, 0.3);
    auto started = std::chrono::steady_clock::now();

    HttpResponse response = Await(client.Get(server.Url("/hang")));

    EXPECT_TRUE(response.IsFailedRequest());
    EXPECT_FALSE(response.failure.empty());
    // The lower bound, a little under the 0.3 second timeout, shows that the client really waited.
    // The upper one leaves room for a slow machine.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

TEST_F(HttpClientTest, RefusedConnectionIsFailedRequest) {
    std::string url;
    {
        // The server lives only for this block. Its destructor closes the listening socket, so the
        // url names a port that nobody listens on.
        HttpLoopbackServer closed([](const std::string&) { return HttpLoopbackServer::Reply{}; });
        url = closed.Url("/x");
    }
    CurlHttpClient client(*engine, 5);

    HttpResponse response = Await(client.Get(url));

    EXPECT_TRUE(response.IsFailedRequest());
    EXPECT_TRUE(response.body.empty());
}

TEST_F(HttpClientTest, ClientGoingAwayAbandonsRequestInFlightAndFailsQueuedOnes) {
    HttpLoopbackServer server([](const std::string&) { return HttpLoopbackServer::Reply{200, "", true}; });
    // The timeout of 30 seconds is far above the 5 allowed below, so a quick end can only come
    // from destroying the client.
    auto client = std::make_unique<CurlHttpClient>(*engine, 30);
    auto inFlight = client->Get(server.Url("/hang"));
    auto queued = client->Get(server.Url("/later"));
    // Wait in real time: a virtual frame would itself wait for the held request.
    for (int i = 0; i < 200 && server.Requests().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto started = std::chrono::steady_clock::now();

    client.reset();
    // The engine has to run a little after the client is gone before both completions are checked.
    RunFor(0.05);

    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    ASSERT_TRUE(inFlight.IsDone());
    ASSERT_TRUE(queued.IsDone());
    EXPECT_TRUE(inFlight.Get().IsFailedRequest());
    EXPECT_TRUE(queued.Get().IsFailedRequest());
}

}  // namespace
}  // namespace Orvane::Platform
