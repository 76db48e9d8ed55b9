// The connection layer under hostile clients: slow and idle connections hold no request thread,
// a request has one deadline for its head and body, kept-alive connections time out, the
// connection cap answers 503, framing is strict, an over-limit body is refused from its header,
// and SIGTERM ends the server soon whatever is connected.
#include <chrono>
#include <memory>
#include <thread>

#include "RawConnection.h"
#include "UploadFixture.h"

namespace Orvane::Testing {
namespace {

using Clock = std::chrono::steady_clock;

// The steady clock only moves forward, so a change of the system time cannot distort a measured
// duration.
double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Builds the head alone, up to and including the blank line. contentLength is only what the head
// claims: callers may send less or nothing after it. Header lines in extra must each end in their
// own CRLF.
std::string UploadHead(std::size_t contentLength, const std::string& contentType, const std::string& extra = "") {
    return std::string("POST ") + kUploadPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(contentLength) + "\r\n" + extra + "\r\n";
}

TEST_F(ServerTest, SlowAndIdleClientsDoNotKeepAGoodOneWaitingAndSigtermStillEndsTheServer) {
    // Four request threads: before, four slow clients were enough to hold them all.
    // One address holds them all here: its own cap is raised out of the way.
    StartServer({"--threads", "4", "--stop-grace", "1", "--max-connections-per-address", "1000"});
    // Owns the connections until the test ends, so all of them are still open when the server is
    // told to stop.
    std::vector<std::unique_ptr<RawConnection>> hostile;
    for (int i = 0; i < 300; ++i) {
        auto slow = std::make_unique<RawConnection>(server->port());
        ASSERT_TRUE(slow->connected());
        // Promises 5000 body bytes and sends 5, so the request stays unfinished.
        ASSERT_TRUE(slow->Send(UploadHead(5000, "multipart/form-data; boundary=x") + "--x\r\n"));
        hostile.push_back(std::move(slow));
        hostile.push_back(std::make_unique<RawConnection>(server->port()));  // idle: sends nothing
        ASSERT_TRUE(hostile.back()->connected());
    }

    auto client = Client();
    // With both time-outs set, a server that is held up shows as an empty result instead of a test
    // that hangs.
    client.set_connection_timeout(3, 0);
    client.set_read_timeout(3, 0);
    auto form = DeviceForm(Encrypt(PlainUpload(PlayerId(1), 1, 3)));
    const auto start = Clock::now();
    auto res = client.Post(kUploadPath, form.body, form.contentType.c_str());
    const double served = SecondsSince(start);
    ASSERT_TRUE(res) << "not answered with 600 hostile connections open";
    EXPECT_EQ(res->status, 200);
    EXPECT_LT(served, 3.0);
    RecordProperty("good_upload_seconds", std::to_string(served));
    EXPECT_EQ(StoredTotal(), 3);

    const auto stopping = Clock::now();
    // The 600 connections are still open here, so the exit cannot wait for their requests to
    // finish. The limit of 10 seconds below leaves ample room over the one second of --stop-grace.
    EXPECT_EQ(StopServer(SIGTERM), 0);
    const double stopped = SecondsSince(stopping);
    EXPECT_LT(stopped, 10.0);
    RecordProperty("sigterm_exit_seconds", std::to_string(stopped));
}

// One way to overstay on a connection. Each case starts its own server with flags; an empty
// trickle means the client falls silent after first.
struct CutOff {
    const char* name;
    std::vector<std::string> flags;
    std::string first;    // sent at once
    std::string trickle;  // then a byte every 100 ms while the connection lasts
};

TEST_F(ServerTest, ARequestHasOneDeadlineAndAKeptAliveConnectionAnIdleTimeOut) {
    const std::string stats = "GET /api/stats HTTP/1.1\r\nHost: x\r\n\r\n";
    // The trickles would last about 20 s and 10 s at 100 ms a byte, far beyond the one-second
    // deadline, so a server that restarted its timer with each byte would fail. The last case
    // sends one whole request without Connection: close, which leaves the connection open and
    // idle.
    const std::vector<CutOff> cases = {
        {"head a byte at a time", {"--request-timeout", "1"}, "GET /api/stats HTTP/1.1\r\n", std::string(200, 'X')},
        {"body a byte at a time", {"--request-timeout", "1"}, UploadHead(100, "text/plain"), std::string(100, 'b')},
        {"kept alive after an answer", {"--idle-timeout", "1"}, stats, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartServer(c.flags);
        RawConnection connection(server->port());
        ASSERT_TRUE(connection.Send(c.first));
        std::atomic<bool> done{false};
        // No ASSERT may stand between here and the join: it would return from the test with the
        // thread still joinable, and that ends the whole program.
        std::thread trickler([&] {
            for (char byte : c.trickle) {
                // Send fails once the server has hung up, which normally ends the trickle; done
                // ends it if the read below gives up first.
                if (done || !connection.Send(std::string(1, byte))) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        const auto start = Clock::now();
        const std::string answer = connection.ReadAll();  // until the server hangs up
        const double lasted = SecondsSince(start);
        // Set before the join, so the thread leaves after at most one more pause instead of
        // sending the rest of its bytes.
        done = true;
        trickler.join();
        // Cut off after about a second, well before the trickle (20 s at most) or the read's 10 s.
        EXPECT_LT(lasted, 8.0);
        // The request in the idle case was complete and got its answer before the hang-up. The
        // trickled ones are cut off without a status line.
        if (c.trickle.empty()) {
            EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
        } else {
            EXPECT_EQ(answer, "");
        }
        // The next case starts a server with other flags, so this one has to be gone first.
        StopServer();
    }
}

// One request given by its raw headers and the status it must get. Each line in headers ends in
// CRLF; the blank line is added when it is sent.
struct Framing {
    const char* name;
    std::string headers;  // between the request line and the blank line
    std::string body;
    int status;
};

TEST_F(ServerTest, FramingIsStrict) {
    StartServer({"--max-upload-bytes", "2000"});
    const auto form = DeviceForm(Encrypt(PlainUpload(PlayerId(1), 1, 1)));
    const std::string type = "Content-Type: " + form.contentType + "\r\n";
    const std::string length = std::to_string(form.body.size());
    // Most cases carry the same form and differ only in their headers. The last one sends it with
    // a single plain length and gets 200, which shows that the others are refused for their
    // framing and not for their content.
    const std::vector<Framing> cases = {
        {"two equal lengths", type + "Content-Length: " + length + "\r\nContent-Length: " + length + "\r\n", form.body,
         400},
        {"two different lengths", type + "Content-Length: " + length + "\r\nContent-Length: 5\r\n", form.body, 400},
        {"a list of lengths", type + "Content-Length: " + length + ", " + length + "\r\n", form.body, 400},
        {"a signed length", type + "Content-Length: +" + length + "\r\n", form.body, 400},
        {"a negative length", type + "Content-Length: -1\r\n", form.body, 400},
        {"a length and chunks", type + "Content-Length: " + length + "\r\nTransfer-Encoding: chunked\r\n", form.body,
         400},
        {"a head too large", "X-Padding: " + std::string(20000, 'p') + "\r\n", "", 431},
        {"an expectation not understood", type + "Content-Length: " + length + "\r\nExpect: wishes\r\n", form.body,
         417},
        {"the valid form", type + "Content-Length: " + length + "\r\n", form.body, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection connection(server->port());
        ASSERT_TRUE(connection.Send(std::string("POST ") + kUploadPath +
                                    " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + c.headers + "\r\n" + c.body));
        const std::string answer = connection.ReadAll();
        // rfind with position 0 can only match at the very start, so this reads as "starts with".
        EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u) << answer.substr(0, 200);
        // Searching from position 1 skips the first status line. A second one would mean that
        // bytes left over from the body were taken for another request.
        EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << answer;
    }
    // Only the valid form, with its one snapshot, may have been stored.
    EXPECT_EQ(StoredTotal(), 1);
}

// Each coding is sent with a body that holds a whole second request: read as framed by anything
// but chunked, that request would be answered too.
TEST_F(ServerTest, ATransferEncodingOtherThanExactlyChunkedIsRefusedAndItsBodyNeverReadAsARequest) {
    StartServer();
    const std::string smuggled = "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n";
    // The coding, then an extra header line or nothing. In the last two cases a Content-Length
    // that matches the body exactly must not rescue the request.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"xchunked", ""},
        {"identity", ""},
        {"chunked, identity", ""},
        {"chunked, gzip", ""},
        {"\"chunked\"", ""},
        {"gzip", ""},
        {"chunked;q=1", ""},
        {"gzip, chunked", ""},
        {"identity", "Content-Length: " + std::to_string(smuggled.size()) + "\r\n"},
        {"chunked", "Content-Length: " + std::to_string(smuggled.size()) + "\r\n"},
    };
    for (const auto& [coding, length] : cases) {
        SCOPED_TRACE(coding + (length.empty() ? "" : " with a Content-Length"));
        RawConnection connection(server->port());
        // Connection: close is left out on purpose: the hang-up that ends ReadAll has to be the
        // server's own decision, and a server that kept the connection open could go on to answer
        // the inner request.
        ASSERT_TRUE(connection.Send(std::string("POST ") + kUploadPath + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: " +
                                    coding + "\r\n" + length + "\r\n" + smuggled));
        const std::string answer = connection.ReadAll();  // the server hangs up after its answer
        EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << answer;
        EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << answer;
    }
    // Exactly chunked, in any case, is the one coding taken.
    RawConnection connection(server->port());
    // The chunk of size 0 ends an empty body, so here the text after it is a proper second
    // request. The path has no POST route, so 404 shows that the framing was accepted; a refused
    // coding would give 400.
    ASSERT_TRUE(
        connection.Send("POST /healthz HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: Chunked\r\n\r\n0\r\n\r\n" + smuggled));
    // One recv is enough for the status line. ReadAll would wait for a hang-up, and this
    // connection is kept alive. The last byte stays zero, which ends the string.
    char buffer[32] = {};
    ASSERT_GT(recv(connection.fd(), buffer, sizeof buffer - 1, 0), 0);
    EXPECT_EQ(std::string(buffer).rfind("HTTP/1.1 404", 0), 0u) << buffer;
}

// A whole request as raw text, so that a case can leave out or repeat what a client library would
// insist on.
struct HeadCase {
    const char* name;
    std::string request;
    int status;
};

TEST_F(ServerTest, AHostMissingOrRepeatedIs400AndAnUnknownMethod501) {
    StartServer();
    // The DELETE case marks the border between the two refusals: a method the server knows gets
    // 404 where it has no route, an unknown one gets 501.
    const std::vector<HeadCase> cases = {
        {"no Host", "GET /healthz HTTP/1.1\r\n\r\n", 400},
        {"two Hosts", "GET /healthz HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400},
        {"two equal Hosts", "GET /healthz HTTP/1.1\r\nHost: x\r\nHost: x\r\n\r\n", 400},
        {"HTTP/1.0 needs none", "GET /healthz HTTP/1.0\r\n\r\n", 200},
        {"a method HTTP lacks", "BREW /healthz HTTP/1.1\r\nHost: x\r\n\r\n", 501},
        {"a WebDAV method", "PROPFIND /healthz HTTP/1.1\r\nHost: x\r\n\r\n", 501},
        {"another", "PURGE / HTTP/1.1\r\nHost: x\r\n\r\n", 501},
        {"a known method without a route", "DELETE /healthz HTTP/1.1\r\nHost: x\r\n\r\n", 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection connection(server->port());
        ASSERT_TRUE(connection.Send(c.request));
        char buffer[32] = {};
        ASSERT_GT(recv(connection.fd(), buffer, sizeof buffer - 1, 0), 0);
        // Cuts the three digits out of the status line: "HTTP/1.1 404" is 12 characters long, and
        // from position 9 on that leaves "404".
        EXPECT_EQ(std::string(buffer).substr(0, 12).substr(9), std::to_string(c.status)) << buffer;
    }
}

TEST_F(ServerTest, OneAddressHoldingThousandsOfSocketsLeavesAnotherServedWithinASecond) {
    StartServer({"--max-connections-per-address", "64"});
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 4200; ++i) {
        held.push_back(std::make_unique<RawConnection>(server->port(), "127.0.0.2"));
        // Holds beyond the cap as well: a connection over it is accepted first and then answered
        // 503, not refused at connect.
        ASSERT_TRUE(held.back()->connected()) << "socket " << i;
    }
    // The address's own connections beyond its cap are told so.
    const std::string turnedAway = held.back()->ReadAll();
    EXPECT_EQ(turnedAway.rfind("HTTP/1.1 503", 0), 0u) << turnedAway;
    EXPECT_NE(turnedAway.find("this address has too many connections"), std::string::npos) << turnedAway;

    auto client = Client();
    client.set_connection_timeout(1, 0);
    client.set_read_timeout(1, 0);
    auto form = DeviceForm(Encrypt(PlainUpload(PlayerId(1), 1, 3)));
    const auto start = Clock::now();
    auto res = client.Post(kUploadPath, form.body, form.contentType.c_str());
    const double served = SecondsSince(start);
    ASSERT_TRUE(res) << "not answered while another address holds 4200 sockets";
    EXPECT_EQ(res->status, 200) << res->body;
    EXPECT_LT(served, 1.0);
    EXPECT_EQ(StoredTotal(), 3);
    // Every connection turned away is counted, apart from refused uploads (written as the server
    // stops, at the latest).
    ASSERT_EQ(StopServer(), 0);
    // 4200 sockets less the 64 allowed make 4136. The number is written out here, so it has to
    // change along with the loop count or the flag.
    EXPECT_NE(server->Log().find("connections per address x4136"), std::string::npos) << server->Log();
    // A new server process reads the figure back, which shows that it was stored and not only held
    // in memory.
    StartServer();
    auto reader = Client();
    EXPECT_EQ(DashboardTotal(reader, "total-over-address-cap"), 4200 - 64);
    EXPECT_EQ(DashboardTotal(reader, "total-uploads-refused"), 0);
}

TEST_F(ServerTest, ABodyOverTheLimitIsRefusedFromItsHeaderBeforeAnyOfItIsSent) {
    StartServer({"--max-upload-bytes", "2000"});
    RawConnection connection(server->port());
    // Only the head goes out. The 200,000,000 bytes it announces are never sent, so the answer can
    // rest on nothing but the header.
    ASSERT_TRUE(connection.Send(UploadHead(200'000'000, "multipart/form-data; boundary=x")));
    const auto start = Clock::now();
    const std::string answer = connection.ReadAll();  // no body byte was sent
    // At once, not after waiting for the body to time out (five seconds before).
    EXPECT_LT(SecondsSince(start), 3.0);
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
    EXPECT_NE(answer.find("larger than 2000 bytes"), std::string::npos) << answer;
}

TEST_F(ServerTest, KeptAliveRequestsInOneSendAndAnExpectedContinueAreEachAnswered) {
    StartServer();
    {
        RawConnection connection(server->port());
        const std::string stats = "GET /api/stats HTTP/1.1\r\nHost: x\r\n\r\n";
        // All three requests arrive together, so the server must keep what it has read beyond the
        // first one. Only the last asks to close, which lets ReadAll end after the third answer.
        ASSERT_TRUE(connection.Send(stats + stats + "GET /api/stats HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
        const std::string answers = connection.ReadAll();
        std::size_t count = 0;
        // Each search starts one past the last match; starting at the match itself would find it
        // again without end.
        for (std::size_t at = answers.find("HTTP/1.1 200"); at != std::string::npos;
             at = answers.find("HTTP/1.1 200", at + 1)) {
            ++count;
        }
        EXPECT_EQ(count, 3u) << answers;
    }
    // libcurl asks before sending a larger body and waits a second for the go-ahead.
    auto form = DeviceForm(Encrypt(PlainUpload(PlayerId(1), 1, 2)));
    RawConnection connection(server->port());
    ASSERT_TRUE(connection.Send(
        UploadHead(form.body.size(), form.contentType, "Expect: 100-continue\r\nConnection: close\r\n")));
    char buffer[64] = {};
    // Takes the interim answer off the connection before the body is sent, so that what ReadAll
    // returns later starts with the final status line.
    ASSERT_GT(recv(connection.fd(), buffer, sizeof buffer - 1, 0), 0);
    EXPECT_EQ(std::string(buffer).rfind("HTTP/1.1 100 Continue\r\n\r\n", 0), 0u) << buffer;
    ASSERT_TRUE(connection.Send(form.body));
    const std::string answer = connection.ReadAll();
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_EQ(StoredTotal(), 2);
}

TEST_F(ServerTest, BeyondTheConnectionCapAClientIsTold503) {
    StartServer({"--max-connections", "5"});
    std::vector<std::unique_ptr<RawConnection>> idle;
    // These five fill the cap without sending anything: a connection counts from when it is
    // opened, not from its first request.
    for (int i = 0; i < 5; ++i) idle.push_back(std::make_unique<RawConnection>(server->port()));
    {
        RawConnection sixth(server->port());
        const std::string answer = sixth.ReadAll();
        EXPECT_EQ(answer.rfind("HTTP/1.1 503", 0), 0u) << answer;
        EXPECT_NE(answer.find("too many connections"), std::string::npos) << answer;
    }
    idle.clear();
    // Once they are gone (the server notices the hang-ups on its own time) a client is served.
    int status = 0;
    // Tries up to 100 times with 50 ms between, about five seconds of waiting. No answer counts as
    // status 0 and is retried just like a 503.
    for (int attempt = 0; attempt < 100 && status != 200; ++attempt) {
        auto res = Client().Get("/api/stats");
        status = res ? res->status : 0;
        if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(status, 200);
}

}  // namespace
}  // namespace Orvane::Testing
