// The client address of a request: the TCP peer, or behind a trusted front end the address it
// forwarded; nobody else can name their own address, and a proxy on this machine does not make
// its clients loopback peers.
#include <gtest/gtest.h>

#include "UploadFixture.h"
#include "server/http/ClientAddress.h"

namespace Orvane::Testing {
namespace {

using Server::ClientAddress;

struct AddressCase {
    const char* name;
    std::string peer;
    std::multimap<std::string, std::string> headers;
    std::string address;
    bool loopback;
};

TEST(ClientAddressTest, TheForwardedAddressIsTakenFromTrustedProxiesOnly) {
    const std::vector<std::string> trusted = {"127.0.0.1", "10.0.0.5"};
    const std::vector<AddressCase> cases = {
        {"a direct peer", "198.51.100.7", {}, "198.51.100.7", false},
        {"a loopback peer", "127.0.0.2", {}, "127.0.0.2", true},
        {"an untrusted peer naming another address",
         "198.51.100.7",
         {{"x-forwarded-for", "127.0.0.1"}},
         "198.51.100.7",
         false},
        {"a trusted proxy forwarding a client",
         "127.0.0.1",
         {{"x-forwarded-for", "203.0.113.9"}},
         "203.0.113.9",
         false},
        {"a client's own header before the proxy's entry",
         "127.0.0.1",
         {{"x-forwarded-for", "127.0.0.1, 203.0.113.9"}},
         "203.0.113.9",
         false},
        {"two trusted proxies in a row",
         "127.0.0.1",
         {{"x-forwarded-for", "203.0.113.9, 10.0.0.5"}},
         "203.0.113.9",
         false},
        {"entries over two headers",
         "127.0.0.1",
         {{"x-forwarded-for", "192.0.2.1"}, {"x-forwarded-for", "203.0.113.9"}},
         "203.0.113.9",
         false},
        {"an IPv6 client", "127.0.0.1", {{"x-forwarded-for", "2001:db8::1"}}, "2001:db8::1", false},
        {"a forwarded loopback client", "127.0.0.1", {{"x-forwarded-for", "127.0.0.3"}}, "127.0.0.3", true},
        {"garbage from the proxy", "127.0.0.1", {{"x-forwarded-for", "not-an-address"}}, "127.0.0.1", false},
        {"a proxy that forwards nothing", "127.0.0.1", {}, "127.0.0.1", false},
        {"Forwarded with a port",
         "127.0.0.1",
         {{"forwarded", "for=\"203.0.113.9:4711\";proto=http"}},
         "203.0.113.9",
         false},
        {"Forwarded with IPv6", "127.0.0.1", {{"forwarded", "for=\"[2001:db8::1]:4711\""}}, "2001:db8::1", false},
        {"Forwarded with two elements",
         "127.0.0.1",
         {{"forwarded", "for=192.0.2.1, For=203.0.113.9;by=10.0.0.5"}},
         "203.0.113.9",
         false},
        {"X-Forwarded-For preferred over Forwarded",
         "127.0.0.1",
         {{"forwarded", "for=192.0.2.1"}, {"x-forwarded-for", "203.0.113.9"}},
         "203.0.113.9",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ClientAddress client = ClientAddress::Of(c.peer, c.headers, trusted);
        EXPECT_EQ(client.address, c.address);
        EXPECT_EQ(client.isLoopback, c.loopback);
    }
}

// Behind a proxy on the same machine every request comes from 127.0.0.1: with the proxy trusted,
// the read side sees the client's address instead and, without a token, closes to it.
TEST_F(ServerTest, BehindATrustedProxyTheReadSideSeesTheForwardedClient) {
    StartServer({"--trusted-proxy", "127.0.0.1"});
    auto client = Client();
    EXPECT_EQ(client.Get("/api/stats", {{"X-Forwarded-For", "203.0.113.9"}})->status, 403);
    EXPECT_EQ(client.Get("/api/stats")->status, 403);  // the proxy's own request names nobody
    EXPECT_EQ(client.Get("/api/stats", {{"X-Forwarded-For", "127.0.0.3"}})->status, 200);
    StopServer();

    StartServer();
    EXPECT_EQ(Client().Get("/api/stats", {{"X-Forwarded-For", "203.0.113.9"}})->status, 200);
    StopServer();

    EXPECT_NE(RunProgram(OrvaneServerBinary(), {"--data", dataDir.string(), "--control", controlFile.string(), "--keys",
                                                keysFile.string(), "--trusted-proxy", "haproxy"})
                  .exitCode,
              0);
}

}  // namespace
}  // namespace Orvane::Testing
