// The server on PostgreSQL as an operator and a load balancer see it: the --store flag and its
// one-line errors (never a password), /healthz, and a database that goes away under a running
// server: 503s and one log line, no crash, and the device's re-send stored once it is back.
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "UploadFixture.h"
#include "support/LoopbackPort.h"

namespace Orvane::Testing {
namespace {

TEST_F(PostgresServerTest, DatabaseGoneIsAnsweredServiceUnavailableAndTheResendIsStored) {
    StartServer();
    auto health = Client().Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(health->body, "ok\n");
    ASSERT_EQ(PostUpload(Encrypt(PlainUpload(PlayerId(1), 1, 3)))->status, 200);

    ASSERT_TRUE(cluster->Stop()) << cluster->Failure();
    const Bytes grown = Encrypt(PlainUpload(PlayerId(1), 1, 5));
    for (int i = 0; i < 3; ++i) {
        auto refused = PostUpload(grown);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 503);
        EXPECT_EQ(refused->body, "the snapshot store does not answer; send the file again later\n");
        EXPECT_EQ(Client().Get("/healthz")->status, 503);
        EXPECT_EQ(Client().Get("/api/stats")->status, 503);
        EXPECT_EQ(Client().Get(("/api/snapshots?player=" + PlayerId(1)).c_str())->status, 503);
    }
    const std::string log = server->Log();
    std::size_t outageLines = 0;
    for (std::size_t at = log.find("does not answer"); at != std::string::npos;
         at = log.find("does not answer", at + 1)) {
        ++outageLines;
    }
    EXPECT_EQ(outageLines, 1u) << log;
    EXPECT_NE(log.find("host 127.0.0.1, database orvane"), std::string::npos) << log;

    ASSERT_TRUE(cluster->Start()) << cluster->Failure();
    EXPECT_EQ(Client().Get("/healthz")->status, 200);
    EXPECT_EQ(PostUpload(grown)->body, "stored 2 new of 5 snapshots\n");
    EXPECT_EQ(StoredTotal(), 5);
    EXPECT_EQ(StopServer(SIGTERM), 0);
}

// Uploads and every read, sent without pause while the database restarts, dies and recovers,
// and stops: each is answered 200 or 503 (never 500), and every 200 upload is stored. After a
// restart under an idle server, every read is answered at once.
TEST_F(PostgresServerTest, WhileTheDatabaseRecoversEveryAnswerIs200Or503) {
    StartServer({"--uploads-per-minute", "0", "--new-players-per-minute", "0"});
    const std::vector<std::string> reads = {"/api/stats",       "/api/snapshots?player=" + PlayerId(0),
                                            "/api/players",     "/",
                                            "/healthz",         "/players?prefix=",
                                            "/export/daily.csv"};
    std::mutex mutex;
    std::map<std::string, std::map<int, int>> answers;  // path: status: count
    std::atomic<bool> going{true};
    std::atomic<int> storedSnapshots{0};
    std::vector<std::thread> clients;
    for (int device = 0; device < 2; ++device) {
        clients.emplace_back([&, device] {
            auto client = Client();
            for (int file = 0; going; ++file) {
                const auto form = DeviceForm(Encrypt(PlainUpload(PlayerId(device * 100'000 + file), 1, 2)));
                auto res = client.Post(kUploadPath, form.body, form.contentType.c_str());
                const int status = res ? res->status : -1;
                if (status == 200) storedSnapshots += 2;
                std::lock_guard lock(mutex);
                ++answers["upload"][status];
            }
        });
    }
    clients.emplace_back([&] {
        auto client = Client();
        for (std::size_t i = 0; going; ++i) {
            const std::string& path = reads[i % reads.size()];
            auto res = client.Get(path.c_str());
            std::lock_guard lock(mutex);
            ++answers[path][res ? res->status : -1];
        }
    });
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(400)); };
    pause();
    EXPECT_TRUE(cluster->Restart()) << cluster->Failure();
    pause();
    EXPECT_TRUE(cluster->Kill()) << cluster->Failure();
    pause();
    EXPECT_TRUE(cluster->Start()) << cluster->Failure();  // through crash recovery
    pause();
    EXPECT_TRUE(cluster->Stop()) << cluster->Failure();
    pause();
    EXPECT_TRUE(cluster->Start()) << cluster->Failure();
    pause();
    going = false;
    for (auto& client : clients) client.join();

    for (const auto& [path, statuses] : answers) {
        for (const auto& [status, count] : statuses) {
            EXPECT_TRUE(status == 200 || status == 503) << path << " answered " << status << " x" << count;
        }
    }
    EXPECT_GT(answers["upload"][503], 0) << "no upload met the outage";
    EXPECT_GT(answers["upload"][200], 0);
    EXPECT_GE(StoredTotal(), storedSnapshots.load());
    // Once the database is back, the connections it ended while the server was idle are
    // replaced before they are used: the first request of each kind is answered.
    ASSERT_TRUE(cluster->Restart()) << cluster->Failure();
    auto client = Client();
    for (const std::string& path : reads) EXPECT_EQ(client.Get(path.c_str())->status, 200) << path;
    EXPECT_EQ(StopServer(SIGTERM), 0);
}

TEST_F(ServerTest, HealthOfTheSqliteStoreIsOk) {
    StartServer();
    auto health = Client().Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(health->get_header_value("Cache-Control"), "no-store");
}

TEST_F(PostgresServerTest, BadStoreFlagsFailWithOneLineNamingHostAndDatabase) {
    const std::string closed = "postgresql://orvane@127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/analytics";
    struct Case {
        const char* name;
        std::vector<std::string> flags;
        std::string reasonPart;
    };
    const std::vector<Case> cases = {
        {"password in the URI",
         {"--store", "postgresql://orvane:hunter2@127.0.0.1/analytics"},
         "holds a password (host 127.0.0.1, database analytics)"},
        {"password as a parameter",
         {"--store", "postgresql://orvane@127.0.0.1/analytics?password=hunter2"},
         "host 127.0.0.1, database analytics"},
        {"not a URI", {"--store", "host=127.0.0.1 password=hunter2"}, "not a postgresql:// URI"},
        {"does not parse", {"--store", "postgresql://orvane@127.0.0.1/analytics?hunter2"}, "does not parse"},
        {"nothing listens", {"--store", closed}, "host 127.0.0.1, database analytics"},
        {"no such database", {"--store", cluster->Uri("analytics")}, "host 127.0.0.1, database analytics"},
        {"both stores", {"--store", cluster->Uri(), "--data", dataDir.string()}, "--data excludes --store"},
        {"no connections", {"--store", cluster->Uri(), "--store-connections", "0"}, "--store-connections"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--control", controlFile.string(), "--keys", keysFile.string()};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        auto result = RunProgram(OrvaneServerBinary(), args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(c.reasonPart), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.err.find("hunter2"), std::string::npos) << result.err;
    }
}

}  // namespace
}  // namespace Orvane::Testing
