// Two orvane-server instances behind HAProxy on a PostgreSQL primary with a synchronous standby,
// through a multi-host URI, under devices that send files of new snapshots, send every other
// file once more after its 200, and send any file again until it is answered 200, as the game
// does. Mid-load the primary is killed outright and the standby promoted, or the standby is
// killed and started again. Every file answered 200 is then on the database exactly once: a
// file sent again after its 200 adds nothing, and each player holds each snapshot once.
#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "UploadFixture.h"
#include "support/PostgresStandbyPair.h"
#include "support/ServerFleet.h"

namespace Orvane::Testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kInstances = 2;
constexpr int kDevices = 8;
constexpr int kPlayersPerDevice = 2;
constexpr int kPlayers = kDevices * kPlayersPerDevice;
constexpr int kFilesPerPlayer = 30;
constexpr int kSnapshotsPerFile = 3;
constexpr int kUploads = kPlayers * kFilesPerPlayer;
constexpr auto kGiveUpAfter = std::chrono::seconds(60);
constexpr const char* kCommitTimeout = "1";

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// One request a device sent and what came of it (0: no answer at all).
struct Attempt {
    Clock::time_point sent;
    Clock::time_point answered;
    int status;
};

constexpr const char* kReadToken = "failover-fleet-read-token";

class FailoverFleetTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        ASSERT_TRUE(pair_.Ok()) << pair_.Failure();
        // Every device reaches the instances through HAProxy, so from one address: the per-address
        // limits are not what this test is about. A server on a shared database reads with a token.
        std::ofstream(folder.path() / "fleet-read-token") << kReadToken << "\n";
        fleet_ = std::make_unique<ServerFleet>(
            folder.path(), OrvaneServerOptions{{},
                                               controlFile,
                                               keysFile,
                                               {"--store", pair_.Uri(), "--store-commit-timeout", kCommitTimeout,
                                                "--read-token-file", (folder.path() / "fleet-read-token").string(),
                                                "--uploads-per-minute", "0", "--new-players-per-minute", "0"},
                                               {}});
        ASSERT_TRUE(fleet_->Start(kInstances)) << fleet_->Failure();
    }

    void TearDown() override {
        stop_ = true;
        for (auto& device : devices_) {
            if (device.joinable()) device.join();
        }
        ServerTest::TearDown();
    }

    // The devices, each on a thread of its own, until every file is answered 200 (or they give up).
    void StartDevices() {
        for (int d = 0; d < kDevices; ++d) devices_.emplace_back([this, d] { RunDevice(d); });
    }

    void JoinDevices() {
        for (auto& device : devices_) device.join();
        finished_ = true;
    }

    void RunDevice(int device) {
        httplib::Client client("127.0.0.1", fleet_->port());
        client.set_read_timeout(10, 0);
        const auto deadline = Clock::now() + kGiveUpAfter;
        for (int file = 0; file < kFilesPerPlayer; ++file) {
            for (int p = 0; p < kPlayersPerDevice; ++p) {
                const int player = device * kPlayersPerDevice + p;
                const auto form =
                    DeviceForm(Encrypt(PlainUpload(PlayerId(player), file * kSnapshotsPerFile + 1, kSnapshotsPerFile)));
                for (;;) {
                    const auto sent = Clock::now();
                    auto res = client.Post(kUploadPath, form.body, form.contentType.c_str());
                    Record({sent, Clock::now(), res ? res->status : 0});
                    if (res && res->status == 200) break;
                    if (Clock::now() > deadline || stop_) {
                        ++gaveUp_;
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                ++answered_;
                if (file % 2 == 1) continue;
                // Sent once more after its 200: its rows must all be there still, whatever
                // happened to the database in between.
                auto again = client.Post(kUploadPath, form.body, form.contentType.c_str());
                ++(again && again->status == 200 ? resentAccepted_ : resentOtherwise_);
                if (again && again->status == 200 && again->body.rfind("stored 0 new", 0) != 0) {
                    std::lock_guard lock(mutex_);
                    resentAndAdded_.push_back(PlayerId(player) + " file " + std::to_string(file) + ": " + again->body);
                }
            }
        }
    }

    void Record(const Attempt& attempt) {
        std::lock_guard lock(mutex_);
        attempts_.push_back(attempt);
    }

    void AwaitAnswered(int answered) {
        while (answered_ < answered && !finished_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Polls every instance's /healthz until each answers `status`; false after `limit`.
    bool AwaitHealth(int status, std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            bool all = true;
            for (const auto& instance : fleet_->instances()) {
                httplib::Client client("127.0.0.1", instance->port());
                client.set_read_timeout(5, 0);
                auto res = client.Get("/healthz");
                all = all && res && res->status == status;
            }
            if (all) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Every player's snapshots, read through the first instance from whichever host it writes
    // to: each of every file, once. Gives the snapshots missing.
    int ExpectEverySnapshotOnce() {
        httplib::Client reader("127.0.0.1", fleet_->instance(0).port());
        reader.set_bearer_token_auth(kReadToken);
        std::vector<std::int64_t> once(kFilesPerPlayer * kSnapshotsPerFile);
        for (std::size_t i = 0; i < once.size(); ++i) once[i] = static_cast<std::int64_t>(i) + 1;
        int missing = 0;
        for (int player = 0; player < kPlayers; ++player) {
            auto res = reader.Get(("/api/snapshots?player=" + PlayerId(player)).c_str());
            if (!res || res->status != 200) {
                ADD_FAILURE() << (res ? res->body : "no answer") << fleet_->instance(0).Log();
                return -1;
            }
            const auto json = nlohmann::json::parse(res->body);
            std::vector<std::int64_t> seqs;
            for (const auto& snapshot : json["snapshots"]) seqs.push_back(snapshot["seq"].get<std::int64_t>());
            EXPECT_EQ(seqs, once) << "player " << player;
            for (std::int64_t seq : once) missing += std::count(seqs.begin(), seqs.end(), seq) == 0 ? 1 : 0;
        }
        std::lock_guard lock(mutex_);
        EXPECT_EQ(resentAndAdded_, std::vector<std::string>{}) << "files answered 200, then missing";
        // The count of accepted uploads was committed with them: every 200 is in it, and at
        // most the uploads whose commit went through while their answer was lost besides.
        std::int64_t accepted = resentAccepted_, otherwise = resentOtherwise_;
        for (const Attempt& attempt : attempts_) ++(attempt.status == 200 ? accepted : otherwise);
        const std::int64_t counted = DashboardTotal(reader, "total-uploads-accepted");
        EXPECT_GE(counted, accepted);
        EXPECT_LE(counted, accepted + otherwise);
        return missing;
    }

    // Uploads answered 200 per second from `from` to `to`.
    double Rate(Clock::time_point from, Clock::time_point to) {
        std::lock_guard lock(mutex_);
        const auto count = std::count_if(attempts_.begin(), attempts_.end(), [&](const Attempt& a) {
            return a.status == 200 && a.answered >= from && a.answered < to;
        });
        return static_cast<double>(count) / std::max(Seconds(to - from), 1e-3);
    }

    // Answers other than 200 to requests sent after `from`.
    int RefusedAfter(Clock::time_point from) {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count_if(attempts_.begin(), attempts_.end(),
                                              [&](const Attempt& a) { return a.status != 200 && a.sent >= from; }));
    }

    // When the first request sent after `from` was answered 200: it committed on the database
    // as it was after `from`.
    Clock::time_point FirstSuccessSentAfter(Clock::time_point from) {
        std::lock_guard lock(mutex_);
        Clock::time_point first = Clock::time_point::max();
        for (const Attempt& a : attempts_) {
            if (a.status == 200 && a.sent >= from) first = std::min(first, a.answered);
        }
        return first;
    }

    // The figures of the run: the first 200 to a request sent after the kill is the first
    // commit on the database as it is without the killed server.
    void Report(const char* what, Clock::time_point start, Clock::time_point killed, int missing) {
        const auto end = Clock::now();
        const auto recovered = FirstSuccessSentAfter(killed);
        std::printf(
            "%s: %d uploads answered 200, %d answered 200 and missing afterwards; %d answers other than 200 "
            "after the kill, each sent again; first 200 %.2f s after the kill; %.0f uploads/s before the "
            "kill, %.0f after the first 200\n",
            what, answered_.load(), missing, RefusedAfter(killed), Seconds(recovered - killed), Rate(start, killed),
            Rate(recovered, end));
    }

    PostgresStandbyPair pair_;
    std::unique_ptr<ServerFleet> fleet_;
    std::vector<std::thread> devices_;
    std::atomic<int> answered_{0};
    std::atomic<int> gaveUp_{0};
    std::atomic<bool> finished_{false};
    std::atomic<bool> stop_{false};  // a failed check ended the test early
    std::mutex mutex_;
    std::vector<Attempt> attempts_;
    std::vector<std::string> resentAndAdded_;
    std::atomic<std::int64_t> resentAccepted_{0};  // the files sent once more after their 200
    std::atomic<std::int64_t> resentOtherwise_{0};
};

TEST_F(FailoverFleetTest, PrimaryKilledAndStandbyPromotedLosesNothingAnswered) {
    const auto start = Clock::now();
    StartDevices();
    AwaitAnswered(kUploads / 3);
    // Once it is dead: a request sent after that cannot commit on it.
    ASSERT_TRUE(pair_.primary().Kill()) << pair_.primary().Failure();
    const auto killed = Clock::now();
    // No host takes writes: the instances say so, and uploads are answered 503.
    EXPECT_TRUE(AwaitHealth(503, std::chrono::seconds(5)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto promoting = Clock::now();
    ASSERT_TRUE(pair_.standby().Promote()) << pair_.standby().Failure();
    std::printf("promotion began %.2f s after the kill and took %.2f s\n", Seconds(promoting - killed),
                Seconds(Clock::now() - promoting));
    EXPECT_TRUE(AwaitHealth(200, std::chrono::seconds(10)));
    JoinDevices();
    ASSERT_EQ(gaveUp_, 0) << "devices gave up after " << answered_ << " of " << kUploads << " uploads";
    EXPECT_GT(RefusedAfter(killed), 0);
    const int missing = ExpectEverySnapshotOnce();
    EXPECT_EQ(missing, 0);
    for (const auto& instance : fleet_->instances()) {
        EXPECT_NE(instance->Log().find("does not answer"), std::string::npos) << instance->Log();
    }
    Report("primary killed, standby promoted", start, killed, missing);
}

TEST_F(FailoverFleetTest, StandbyKilledMakesUploadsWaitThenFailUntilItIsBack) {
    const auto start = Clock::now();
    StartDevices();
    AwaitAnswered(kUploads / 3);
    // Once it is dead: a request sent after that cannot commit on it.
    ASSERT_TRUE(pair_.standby().Kill()) << pair_.standby().Failure();
    const auto killed = Clock::now();
    // Commits wait for the standby up to the commit timeout, then the uploads are answered 503.
    EXPECT_TRUE(AwaitHealth(503, std::chrono::seconds(10)));
    // The first late commit may be one sent before the kill; the standby stays away for longer
    // than the commit timeout after it, so the uploads sent after the kill meet the timeout too
    // rather than the standby come back.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const int standbyPort = pair_.standby().port();
    ASSERT_TRUE(pair_.standby().Start()) << pair_.standby().Failure();
    ASSERT_EQ(pair_.standby().port(), standbyPort) << "the instances know it by its port";
    EXPECT_TRUE(AwaitHealth(200, std::chrono::seconds(15)));
    JoinDevices();
    ASSERT_EQ(gaveUp_, 0) << "devices gave up after " << answered_ << " of " << kUploads << " uploads";
    EXPECT_GT(RefusedAfter(killed), 0);
    EXPECT_EQ(ExpectEverySnapshotOnce(), 0);

    // Everything answered 200 is on the standby too: promoted, it holds all of it.
    ASSERT_TRUE(pair_.AwaitReplayed()) << pair_.Failure();
    ASSERT_TRUE(pair_.primary().Kill()) << pair_.primary().Failure();
    ASSERT_TRUE(pair_.standby().Promote()) << pair_.standby().Failure();
    const int missing = ExpectEverySnapshotOnce();
    EXPECT_EQ(missing, 0);
    Report("standby killed, started again", start, killed, missing);
}

// A server given only hosts that take no writes does not start, and says why in one line.
TEST_F(FailoverFleetTest, StandbyAloneIsRefusedAtStartInOneLine) {
    const std::string standby = "127.0.0.1:" + std::to_string(pair_.standby().port());
    for (const std::string& uri :
         {"postgresql://orvane@" + standby + "/orvane", "postgresql://orvane@" + standby + "," + standby + "/orvane"}) {
        const auto start = Clock::now();
        auto run = RunProgram(OrvaneServerBinary(), {"--listen", "127.0.0.1:0", "--store", uri, "--control",
                                                     controlFile.string(), "--keys", keysFile.string()});
        EXPECT_EQ(run.exitCode, 1) << uri << ": " << run.err;
        EXPECT_LT(Seconds(Clock::now() - start), 10.0) << uri;
        EXPECT_NE(run.err.find("read-only"), std::string::npos) << uri << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << uri << ": " << run.err;
    }
}

}  // namespace
}  // namespace Orvane::Testing
