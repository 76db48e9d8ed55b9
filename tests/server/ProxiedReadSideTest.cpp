// The read side behind HAProxy on the same machine, where every request reaches the server from
// 127.0.0.1: without the token nothing of the data is answered, whichever store the server has.
#include <fstream>

#include "UploadFixture.h"
#include "support/HaproxyProcess.h"

namespace Orvane::Testing {
namespace {

constexpr const char* kToken = "proxied-read-token-7e41c0d2";
const char* const kReadPaths[] = {"/api/stats", "/", "/player?id=00000000-0000-4000-8000-000000000001"};

class ProxiedReadSideTest : public ServerTest {
protected:
    // One instance behind HAProxy, started with these flags beside its store.
    void StartBehindProxy(const std::vector<std::string>& flags, bool onPostgres = false) {
        std::vector<std::string> args = flags;
        std::filesystem::path data = dataDir;
        if (onPostgres) {
            cluster = std::make_unique<PostgresCluster>();
            ASSERT_TRUE(cluster->Ok()) << cluster->Failure();
            args.insert(args.begin(), {"--store", cluster->Uri()});
            data.clear();
        }
        instance = std::make_unique<OrvaneServerProcess>(
            OrvaneServerOptions{data, controlFile, keysFile, args, folder.path() / "instance.log"});
        ASSERT_TRUE(instance->Start()) << instance->StartFailure();
        balancer = std::make_unique<HaproxyProcess>(folder.path(), std::vector<int>{instance->port()});
        ASSERT_TRUE(balancer->Start()) << balancer->Failure();
        auto form = DeviceForm(Encrypt(PlainUpload(PlayerId(1), 1, 3)));
        auto stored = Proxied().Post(kUploadPath, form.body, form.contentType.c_str());
        ASSERT_TRUE(stored && stored->status == 200) << (stored ? stored->body : "no answer");
    }
    httplib::Client Proxied() const {
        httplib::Client client("127.0.0.1", balancer->port());
        client.set_read_timeout(10, 0);
        return client;
    }
    // Every read path through the proxy: its status when all answer the same, else 0.
    int ReadStatus(const httplib::Headers& headers = {}) const {
        int status = -1;
        for (const char* path : kReadPaths) {
            auto res = Proxied().Get(path, headers);
            if (!res) return 0;
            EXPECT_EQ(res->body.find(PlayerId(1)), std::string::npos) << path << ": " << res->body;
            EXPECT_EQ(res->body.find("\"total\""), std::string::npos) << path << ": " << res->body;
            if (status != -1 && status != res->status) return 0;
            status = res->status;
        }
        return status;
    }

    std::unique_ptr<OrvaneServerProcess> instance;
    std::unique_ptr<HaproxyProcess> balancer;
};

TEST_F(ProxiedReadSideTest, WithoutTheTokenNoDataPassesTheProxy) {
    std::ofstream(folder.path() / "token") << kToken << "\n";
    const std::string tokenFile = (folder.path() / "token").string();
    struct Case {
        const char* name;
        std::vector<std::string> flags;
        bool onPostgres;
        int status;  // of every read path, without credentials
    };
    const std::vector<Case> cases = {
        {"SQLite on loopback, the proxy trusted", {"--trusted-proxy", "127.0.0.1"}, false, 403},
        {"SQLite with a token", {"--trusted-proxy", "127.0.0.1", "--read-token-file", tokenFile}, false, 401},
        {"PostgreSQL without a token", {}, true, 403},
        {"PostgreSQL with a token, as the fleet runs",
         {"--trusted-proxy", "127.0.0.1", "--read-token-file", tokenFile},
         true,
         401},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartBehindProxy(c.flags, c.onPostgres);
        EXPECT_EQ(ReadStatus(), c.status);
        EXPECT_EQ(ReadStatus({{"Authorization", "Bearer not-the-read-token"}}), c.status == 401 ? 401 : c.status);
        // A client cannot pass for one on the server's machine by naming it.
        EXPECT_EQ(ReadStatus({{"X-Forwarded-For", "127.0.0.1"}}), c.status);
        if (c.status == 401) {
            auto stats = Proxied().Get("/api/stats", {{"Authorization", std::string("Bearer ") + kToken}});
            ASSERT_TRUE(stats);
            EXPECT_EQ(stats->status, 200);
            EXPECT_EQ(nlohmann::json::parse(stats->body)["total"], 3);
        }
        balancer.reset();
        instance.reset();
        cluster.reset();
    }
}

}  // namespace
}  // namespace Orvane::Testing
