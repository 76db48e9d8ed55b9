// The pipeline against the real orvane-server on a loopback port.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "orvane/platform/http/CurlHttpClient.h"
#include "support/ManagerFixture.h"
#include "support/OrvaneServerProcess.h"

namespace Orvane::Testing {
namespace {

using Platform::HttpResponse;

constexpr std::int32_t kLevelStarted = 58;

// Sends everything to the real client and counts it; answers chosen uploads with 500 after the
// server has taken them, as when the server stored a file but its answer was lost, or with 400
// without sending them.
class CountingClient final : public Platform::HttpClient {
public:
    explicit CountingClient(Platform::HttpClient& inner) : inner_(inner) {}

    Platform::Completion<HttpResponse> Get(const std::string& url) override {
        ++gets;
        return inner_.Get(url);
    }
    Platform::Completion<HttpResponse> PostMultipart(const std::string& url,
                                                     Platform::MultipartFilePart part) override {
        ++posts;
        if (answerWith400 > 0) {
            // As a proxy in front of the server that rewrites the body: the server never sees it.
            --answerWith400;
            Platform::Completion<HttpResponse> refused;
            refused.Complete(HttpResponse{400, {}, ""});
            return refused;
        }
        auto answer = inner_.PostMultipart(url, std::move(part));
        if (answerWith500 == 0) return answer;
        --answerWith500;
        Platform::Completion<HttpResponse> replaced;
        pendingReplacements_.push_back({answer, replaced});
        return replaced;
    }
    // Delivers the replaced answers whose real answer has arrived; run after every frame.
    void Poll() {
        for (auto it = pendingReplacements_.begin(); it != pendingReplacements_.end();) {
            if (!it->first.IsDone()) {
                ++it;
                continue;
            }
            realStatuses.push_back(it->first.Get().statusCode);
            it->second.Complete(HttpResponse{500, {}, ""});
            it = pendingReplacements_.erase(it);
        }
    }

    int gets = 0;
    int posts = 0;
    int answerWith500 = 0;
    int answerWith400 = 0;
    std::vector<long> realStatuses;

private:
    Platform::HttpClient& inner_;
    std::vector<std::pair<Platform::Completion<HttpResponse>, Platform::Completion<HttpResponse>>> pendingReplacements_;
};

class ExchangeServerTest : public ManagerFixture {
protected:
    ExchangeServerTest()
        : keysFile(KeysFile({Key(1, KeyValueTypes::String, kLevelStarted, "GameMode"),
                             Key(2, KeyValueTypes::Integer, kLevelStarted, "Score")})),
          client(*engine, 10),
          counting(client) {
        WriteBytes(serverFolder.str() + "/control.dat", ControlFile(5, {kLevelStarted}));
        WriteBytes(serverFolder.str() + "/keys.dat", keysFile);
        server = std::make_unique<OrvaneServerProcess>(OrvaneServerOptions{serverFolder.path() / "db",
                                                                           serverFolder.path() / "control.dat",
                                                                           serverFolder.path() / "keys.dat",
                                                                           {},
                                                                           serverFolder.path() / "server.log"});
        server->Start();
        Services::Config().analyticsServerBaseUrl = server->BaseUrl();
        auto context = Services::Context();
        context.http = &counting;
        Services::InstallContext(context);
    }

    void Run(Analytics_Manager& manager, double seconds = 1) {
        for (int frame = 0; frame < seconds * 60; ++frame) {
            engine->Tick(1.0 / 60);
            counting.Poll();
        }
        EXPECT_FALSE(manager.IsRegisteringEvent());
    }
    void StartAndRegister(Analytics_Manager& manager) {
        manager.Initialize();
        manager.SetKeyValue(Event::Level_Started, "Score", Platform::Value{std::int32_t{1}});
        manager.RegisterEvent(Event::Level_Started);
        Run(manager);
    }
    // One Level_Started with its own score, run until its write (and upload) has ended.
    void RegisterScored(Analytics_Manager& manager, std::int32_t score) {
        manager.SetKeyValue(Event::Level_Started, "Score", Platform::Value{score});
        manager.RegisterEvent(Event::Level_Started);
        EXPECT_TRUE(RunUntil([&] { return !manager.IsRegisteringEvent(); }, 10));
    }
    // The scores of the server's stored snapshots, in sequence-number order.
    std::vector<std::int64_t> StoredScoresBySeq() {
        std::vector<std::pair<std::int64_t, std::int64_t>> bySeq;
        for (const auto& snapshot : StoredSnapshots()) {
            std::int64_t score = -1;
            for (const auto& key : snapshot["keys"])
                if (key["id"] == 2) score = key["value"].get<std::int64_t>();
            bySeq.emplace_back(snapshot["seq"].get<std::int64_t>(), score);
        }
        std::sort(bySeq.begin(), bySeq.end());
        std::vector<std::int64_t> scores;
        for (const auto& [seq, score] : bySeq) scores.push_back(score);
        return scores;
    }
    // The server's stored snapshots of the test player.
    nlohmann::json StoredSnapshots() {
        auto request = client.Get(server->BaseUrl() + "/api/snapshots?player=" + kPlayerId);
        EXPECT_TRUE(RunUntil([&] { return request.IsDone(); }, 5));
        const auto& body = request.Get().body;
        auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
        return json.is_discarded() ? nlohmann::json() : json["snapshots"];
    }

    TempFolder serverFolder;
    std::vector<std::uint8_t> keysFile;
    std::unique_ptr<OrvaneServerProcess> server;
    Platform::CurlHttpClient client;
    CountingClient counting;
};

TEST_F(ExchangeServerTest, FirstStartDownloadsBothFilesAndTheNextStartsUseTheCache) {
    ASSERT_GT(server->port(), 0) << "orvane-server did not start";
    auto& first = CreateManager();
    StartAndRegister(first);

    EXPECT_EQ(counting.gets, 2);
    EXPECT_EQ(settings->GetInt("CPV", -1), 0);
    EXPECT_EQ(settings->GetInt("KIV", -1), 0);
    EXPECT_EQ(ReadBytes(DataPath(AnalyticsExchange::KEYS_INDICES_FILE_NAME)), keysFile);
    EXPECT_EQ(UploadFile().snapshots.size(), 1u);

    auto& second = Relaunch(first);
    StartAndRegister(second);
    EXPECT_EQ(counting.gets, 2);

    auto& third = Relaunch(second);
    third.KeysIndicesFile_Version = 3;
    StartAndRegister(third);
    EXPECT_EQ(counting.gets, 3);
    EXPECT_EQ(settings->GetInt("KIV"), 3);
    EXPECT_EQ(UploadFile().snapshots.size(), 3u);
}

TEST_F(ExchangeServerTest, RefusedUploadIsSentAgainGrownAndTheServerHoldsEachSnapshotOnce) {
    ASSERT_GT(server->port(), 0) << "orvane-server did not start";
    auto& manager = CreateManager(0);
    counting.answerWith500 = 1;
    StartAndRegister(manager);

    ASSERT_EQ(counting.posts, 1);
    EXPECT_EQ(counting.realStatuses, std::vector<long>{200});  // the server took it meanwhile
    EXPECT_EQ(UploadFile().snapshots.size(), 1u);

    manager.SetKeyValue(Event::Level_Started, "Score", Platform::Value{std::int32_t{2}});
    manager.RegisterEvent(Event::Level_Started);
    Run(manager);

    EXPECT_EQ(counting.posts, 2);
    EXPECT_FALSE(UploadFileExists());

    manager.SetKeyValue(Event::Level_Started, "Score", Platform::Value{std::int32_t{3}});
    manager.RegisterEvent(Event::Level_Started);
    Run(manager);

    EXPECT_EQ(counting.posts, 3);
    EXPECT_FALSE(UploadFileExists());
    auto stored = StoredSnapshots();
    ASSERT_TRUE(stored.is_array());
    ASSERT_EQ(stored.size(), 3u);
    std::vector<std::int64_t> seqs;
    for (const auto& snapshot : stored) {
        seqs.push_back(snapshot["seq"].get<std::int64_t>());
        EXPECT_EQ(snapshot["event_id"], kLevelStarted);
    }
    std::sort(seqs.begin(), seqs.end());
    EXPECT_EQ(seqs, (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(ExchangeServerTest, QueuedAndSameFrameRegistrationsAllReachTheServer) {
    ASSERT_GT(server->port(), 0) << "orvane-server did not start";
    auto& manager = CreateManager(0);
    const auto queuedAt = engine->UtcNow();
    manager.RegisterEvent(Event::Level_Started);  // before Initialize: queued
    Run(manager, 0.5);
    manager.Initialize();
    manager.RegisterEvent(Event::Level_Started);  // while initializing: waits
    manager.RegisterEvent(Event::Level_Started);
    Run(manager, 2);

    EXPECT_TRUE(manager.PendingRequests().empty());
    EXPECT_EQ(counting.posts, 3);  // one upload per registration, one after the other
    EXPECT_FALSE(UploadFileExists());
    auto stored = StoredSnapshots();
    ASSERT_TRUE(stored.is_array());
    ASSERT_EQ(stored.size(), 3u);
    std::vector<std::int64_t> times;
    for (const auto& snapshot : stored) times.push_back(snapshot["time_ms"].get<std::int64_t>());
    std::sort(times.begin(), times.end());
    EXPECT_NEAR(times[0], MillisecondsAt(queuedAt), 1);
    EXPECT_NEAR(times[1], MillisecondsAt(queuedAt) + 500, 20);
}

TEST_F(ExchangeServerTest, FileRefusedWhileTheServerWasMisconfiguredIsStoredOnceItIsFixed) {
    ASSERT_GT(server->port(), 0) << "orvane-server did not start";
    auto& manager = CreateManager(0);
    manager.Initialize();
    ASSERT_TRUE(RunUntil([&] { return manager.IsInitialized; }, 10));
    counting.answerWith400 = 2;
    for (std::int32_t score = 1; score <= 3; ++score) RegisterScored(manager, score);
    // The first two refused and set aside; the third accepted, then the oldest refused one sent
    // again: one refused file goes again after each accepted upload.
    EXPECT_EQ(counting.posts, 4);
    EXPECT_EQ(StoredScoresBySeq(), (std::vector<std::int64_t>{1, 3}));
    RegisterScored(manager, 4);

    EXPECT_EQ(counting.posts, 6);
    EXPECT_EQ(StoredScoresBySeq(), (std::vector<std::int64_t>{1, 2, 3, 4}));
    EXPECT_FALSE(UploadFileExists());
    EXPECT_FALSE(std::filesystem::exists(DataPath("/analytics.dat.refused")));
    EXPECT_FALSE(std::filesystem::exists(DataPath("/analytics.dat.refused.1")));
}

// The settings lose the counter or come back from an older copy between two starts; the next
// start must still number after everything handed out before, or the server takes its new
// snapshots for re-sends and drops them while answering 200.
struct CounterSetBackCase {
    const char* name;
    int uploaded;              // snapshots of the first start that the server accepted (file deleted)
    int waiting;               // further snapshots of the first start still in the upload file
    std::optional<int> setTo;  // the counter at the second start; absent: the settings were emptied
};

class ExchangeServerCounterTest : public ExchangeServerTest,
                                  public ::testing::WithParamInterface<CounterSetBackCase> {};

TEST_P(ExchangeServerCounterTest, EverySnapshotOfBothStartsIsStored) {
    ASSERT_GT(server->port(), 0) << "orvane-server did not start";
    const CounterSetBackCase& c = GetParam();
    auto& first = CreateManager(0);
    first.Initialize();
    ASSERT_TRUE(RunUntil([&] { return first.IsInitialized; }, 10));
    std::int32_t score = 0;
    for (int i = 0; i < c.uploaded; ++i) RegisterScored(first, ++score);
    first.AnalyticsFile_SizeToUpload = 1'000'000;
    for (int i = 0; i < c.waiting; ++i) RegisterScored(first, ++score);
    EXPECT_EQ(UploadFileExists(), c.waiting > 0);

    if (c.setTo) {
        EXPECT_TRUE(settings->SetInt("LastEventID", *c.setTo).ok());
    } else {
        for (const char* key : {"LastEventID", "CPV", "KIV"}) EXPECT_TRUE(settings->DeleteKey(key).ok());
    }
    auto& second = Relaunch(first);
    second.AnalyticsFile_SizeToUpload = 0;
    second.Initialize();
    ASSERT_TRUE(RunUntil([&] { return second.IsInitialized; }, 10));
    for (int i = 0; i < 3; ++i) RegisterScored(second, ++score);

    EXPECT_FALSE(UploadFileExists());
    std::vector<std::int64_t> expected;
    for (std::int64_t s = 1; s <= score; ++s) expected.push_back(s);
    EXPECT_EQ(StoredScoresBySeq(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExchangeServerCounterTest,
                         ::testing::Values(CounterSetBackCase{"EmptiedAfterTheFileWasAccepted", 4, 0, std::nullopt},
                                           CounterSetBackCase{"EmptiedWithAFileWaiting", 2, 3, std::nullopt},
                                           CounterSetBackCase{"SetBackWithAFileWaiting", 4, 3, 2},
                                           CounterSetBackCase{"SetBackAfterTheFileWasAccepted", 5, 0, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Orvane::Testing
