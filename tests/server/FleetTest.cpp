// Three orvane-server instances on one PostgreSQL database behind HAProxy, under many devices
// that send files, send them again and send them again grown, while one instance is killed
// outright and started again, another is stopped the operator's way and started again, and the
// database itself restarts. A device sends each file until it is answered 200, as the game does.
// At the end every player's snapshots are stored exactly once.
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "UploadFixture.h"
#include "support/PostgresCluster.h"
#include "support/ServerFleet.h"

namespace Orvane::Testing {
namespace {

constexpr int kInstances = 3;
constexpr int kDevices = 12;
constexpr int kPlayersPerDevice = 2;
// Each player's files: the next one holds two more snapshots than the last, and every other
// one is the last file sent again.
constexpr int kFilesPerPlayer = 24;
constexpr const char* kReadToken = "fleet-test-read-token-0123";
constexpr auto kGiveUpAfter = std::chrono::seconds(40);

int SnapshotsInFile(int file) { return 3 + 2 * (file / 2); }

class FleetTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        ASSERT_TRUE(cluster_.Ok()) << cluster_.Failure();
        // Every device reaches the instances through HAProxy, so from one address: the per-address
        // limits are not what this test is about. A server on a shared database reads with a token.
        std::ofstream(folder.path() / "fleet-read-token") << kReadToken << "\n";
        fleet_ = std::make_unique<ServerFleet>(folder.path(),
                                               OrvaneServerOptions{{},
                                                                   controlFile,
                                                                   keysFile,
                                                                   {"--store", cluster_.Uri(), "--read-token-file",
                                                                    (folder.path() / "fleet-read-token").string(),
                                                                    "--uploads-per-minute", "0",
                                                                    "--new-players-per-minute", "0"},
                                                                   {}});
        ASSERT_TRUE(fleet_->Start(kInstances)) << fleet_->Failure();
    }

    // Waits until the devices have had `answered` uploads answered 200 (or gave up).
    void AwaitProgress(int answered) {
        while (answered_ < answered && !finished_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    PostgresCluster cluster_;
    std::unique_ptr<ServerFleet> fleet_;
    std::atomic<int> answered_{0};
    std::atomic<int> refused_{0};  // answers other than 200, and requests with no answer
    std::atomic<bool> finished_{false};
};

TEST_F(FleetTest, EverySnapshotIsStoredOnceThroughInstanceKillsAndADatabaseRestart) {
    const int uploads = kDevices * kPlayersPerDevice * kFilesPerPlayer;
    const auto deadline = std::chrono::steady_clock::now() + kGiveUpAfter;
    std::atomic<int> gaveUp{0};
    std::vector<std::thread> devices;
    for (int d = 0; d < kDevices; ++d) {
        devices.emplace_back([&, d] {
            httplib::Client client("127.0.0.1", fleet_->port());
            client.set_read_timeout(10, 0);
            for (int file = 0; file < kFilesPerPlayer; ++file) {
                for (int p = 0; p < kPlayersPerDevice; ++p) {
                    const auto form =
                        DeviceForm(Encrypt(PlainUpload(PlayerId(d * kPlayersPerDevice + p), 1, SnapshotsInFile(file))));
                    for (;;) {
                        auto res = client.Post(kUploadPath, form.body, form.contentType.c_str());
                        if (res && res->status == 200) break;
                        ++refused_;
                        if (std::chrono::steady_clock::now() > deadline) {
                            ++gaveUp;
                            return;
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                    ++answered_;
                }
            }
        });
    }
    // The instances restart from this thread, which outlives them.
    AwaitProgress(uploads / 4);
    fleet_->instance(1).Kill();
    EXPECT_TRUE(fleet_->instance(1).Start()) << fleet_->instance(1).StartFailure();
    AwaitProgress(uploads / 2);
    EXPECT_TRUE(cluster_.Restart()) << cluster_.Failure();
    AwaitProgress(uploads * 3 / 4);
    EXPECT_EQ(fleet_->instance(2).Stop(), 0) << fleet_->instance(2).Log();
    EXPECT_TRUE(fleet_->instance(2).Start()) << fleet_->instance(2).StartFailure();
    for (auto& device : devices) device.join();
    finished_ = true;
    ASSERT_EQ(gaveUp, 0) << "devices gave up after " << answered_ << " of " << uploads << " uploads";
    ASSERT_EQ(answered_, uploads);

    // Read through one instance: whichever holds the answer, it is the database's.
    const int expected = SnapshotsInFile(kFilesPerPlayer - 1);
    httplib::Client reader("127.0.0.1", fleet_->instance(0).port());
    reader.set_bearer_token_auth(kReadToken);
    std::int64_t total = 0;
    for (int player = 0; player < kDevices * kPlayersPerDevice; ++player) {
        auto res = reader.Get(("/api/snapshots?player=" + PlayerId(player)).c_str());
        ASSERT_TRUE(res && res->status == 200);
        const auto json = nlohmann::json::parse(res->body);
        std::vector<std::int64_t> seqs;
        for (const auto& snapshot : json["snapshots"]) seqs.push_back(snapshot["seq"].get<std::int64_t>());
        std::vector<std::int64_t> once(static_cast<std::size_t>(expected));
        for (int i = 0; i < expected; ++i) once[static_cast<std::size_t>(i)] = i + 1;
        EXPECT_EQ(seqs, once) << "player " << player;
        total += static_cast<std::int64_t>(seqs.size());
    }
    auto stats = reader.Get("/api/stats");
    ASSERT_TRUE(stats && stats->status == 200);
    EXPECT_EQ(nlohmann::json::parse(stats->body)["total"].get<std::int64_t>(), total);
    // The figures were kept with the uploads, through the kills: the daily table counts every
    // snapshot once and every player new once.
    auto daily = reader.Get("/export/daily.csv");
    ASSERT_TRUE(daily && daily->status == 200) << (daily ? daily->body : "no answer");
    std::istringstream lines(daily->body);
    std::string line;
    std::getline(lines, line);  // day,active,new,sessions,session_seconds,snapshots
    std::int64_t newPlayers = 0, dailySnapshots = 0;
    while (std::getline(lines, line)) {
        std::vector<std::int64_t> cells;
        std::istringstream row(line);
        for (std::string cell; std::getline(row, cell, ',');) cells.push_back(std::atoll(cell.c_str()));
        ASSERT_EQ(cells.size(), 6u) << line;
        newPlayers += cells[2];
        dailySnapshots += cells[5];
    }
    EXPECT_EQ(newPlayers, kDevices * kPlayersPerDevice);
    EXPECT_EQ(dailySnapshots, total);
    std::printf("%d uploads answered 200; %d answers otherwise, each sent again\n", answered_.load(), refused_.load());
    // The answers per hour are the database's too, summed over the instances: every 200, and the
    // uploads whose commit went through before their answer was lost.
    const std::int64_t accepted = DashboardTotal(reader, "total-uploads-accepted");
    EXPECT_GE(accepted, uploads);
    EXPECT_LE(accepted, uploads + refused_);
}

// Each instance counts what it answered into the database; any of them shows the sum.
TEST_F(FleetTest, TheDashboardOfAnyInstanceShowsTheAnswersOfAll) {
    const struct {
        std::size_t instance;
        int accepted;
        int refused;
    } sent[] = {{0, 4, 1}, {1, 3, 2}, {2, 0, 1}};
    int player = 0;
    for (const auto& s : sent) {
        httplib::Client client("127.0.0.1", fleet_->instance(s.instance).port());
        for (int i = 0; i < s.accepted; ++i) {
            const auto form = DeviceForm(Encrypt(PlainUpload(PlayerId(player++), 1, 2)));
            EXPECT_EQ(client.Post(kUploadPath, form.body, form.contentType.c_str())->status, 200);
        }
        for (int i = 0; i < s.refused; ++i) {
            EXPECT_EQ(client.Post(kUploadPath, "not a form", "text/plain")->status, 400);
        }
    }
    for (std::size_t instance = 0; instance < kInstances; ++instance) {
        httplib::Client reader("127.0.0.1", fleet_->instance(instance).port());
        reader.set_bearer_token_auth(kReadToken);
        EXPECT_EQ(DashboardTotal(reader, "total-uploads-accepted"), 7) << "instance " << instance;
        EXPECT_EQ(DashboardTotal(reader, "total-uploads-refused"), 4) << "instance " << instance;
    }
}

}  // namespace
}  // namespace Orvane::Testing
