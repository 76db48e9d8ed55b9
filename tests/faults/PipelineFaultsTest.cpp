// The snapshot manager facing a server that refuses its upload file as malformed (400) or fails
// to store it (500): a refused file is kept aside, the next snapshot starts a new file, and the
// refused one is offered again once an upload is accepted; a file the server could not store is
// kept and sent again, grown.
#include "orvane/platform/settings/MemorySettings.h"
#include "orvane/platform/settings/Settings.h"
#include "support/ManagerFixture.h"

namespace Orvane::Testing {
namespace {

constexpr std::int32_t kLevelStarted = 58;

struct RefusalCase {
    long status;
    bool keptForResend;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << "status " << c.status; }

class PipelineFaultsTest : public ManagerFixture, public ::testing::WithParamInterface<RefusalCase> {
protected:
    void Register(Analytics_Manager& manager) {
        manager.RegisterEvent(Event::Level_Started);
        Settle(manager);
    }
};

TEST_P(PipelineFaultsTest, RefusedUploadFileIsSentAgainOnlyWhenTheServerMayStillTakeIt) {
    const RefusalCase c = GetParam();
    http.Answer(AnalyticsExchange::ControlParameter_URL, 200, ControlFile(5, {kLevelStarted}));
    http.Answer(AnalyticsExchange::KeysIndices_URL, 200,
                KeysFile({Key(1, KeyValueTypes::String, kLevelStarted, "GameMode")}));
    http.Answer(AnalyticsExchange::PlayerData_URL, c.status);
    http.Answer(AnalyticsExchange::PlayerData_URL, 200);
    auto& manager = CreateManager(0);
    manager.Initialize();
    Register(manager);
    ASSERT_EQ(http.Count("POST"), 1);
    const auto refused = http.calls.back().part.content;

    EXPECT_EQ(UploadFileExists(), c.keptForResend);
    EXPECT_EQ(std::filesystem::exists(DataPath("/analytics.dat.refused")), !c.keptForResend);
    if (!c.keptForResend) {
        EXPECT_EQ(ReadBytes(DataPath("/analytics.dat.refused")), refused);
    }

    Register(manager);
    std::vector<std::vector<std::uint8_t>> posted;
    for (const auto& call : http.calls)
        if (call.method == "POST") posted.push_back(call.part.content);
    if (c.keptForResend) {
        // Sent again, grown.
        ASSERT_EQ(posted.size(), 2u);
        EXPECT_EQ(Decode(posted[1]).snapshots.size(), 2u);
    } else {
        // A new file went, then, the server taking files again, the refused one once more.
        ASSERT_EQ(posted.size(), 3u);
        EXPECT_EQ(Decode(posted[1]).snapshots.size(), 1u);
        EXPECT_EQ(posted[2], refused);
        EXPECT_FALSE(std::filesystem::exists(DataPath("/analytics.dat.refused")));
    }
    EXPECT_FALSE(UploadFileExists());
}

INSTANTIATE_TEST_SUITE_P(Statuses, PipelineFaultsTest,
                         ::testing::Values(RefusalCase{400, false}, RefusalCase{500, true}),
                         [](const auto& info) { return "Status" + std::to_string(info.param.status); });

// The settings losing the sequence counter (reset, or a damaged settings file replaced by a new
// one) while the upload file survives: the new snapshots must not reuse the numbers in the file,
// since the server stores one snapshot per player and number and would drop them as re-sent.
TEST_F(ManagerFixture, SequenceCounterLostWhileTheUploadFileSurvivesGoesOnAfterTheFile) {
    Serve(ControlFile(5, {kLevelStarted}), KeysFile({Key(1, KeyValueTypes::String, kLevelStarted, "GameMode")}));
    auto& manager = CreateManager();
    manager.Initialize();
    for (int i = 0; i < 3; ++i) manager.RegisterEvent(Event::Level_Started);
    Settle(manager);
    ASSERT_EQ(UploadFile().snapshots.size(), 3u);

    EXPECT_TRUE(settings->DeleteKey(Services::Analytics_File::LAST_EVENT_ID_KEY).ok());
    for (int i = 0; i < 2; ++i) manager.RegisterEvent(Event::Level_Started);
    Settle(manager);

    std::vector<std::int64_t> seqs;
    for (const auto& snapshot : UploadFile().snapshots) seqs.push_back(snapshot.seq);
    EXPECT_EQ(seqs, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(settings->GetInt(Services::Analytics_File::LAST_EVENT_ID_KEY), 6);
}

// The cached keys file damaged on disk between two starts: the second start fetches it again
// instead of running without the pipeline at this and every later start.
TEST_F(ManagerFixture, CachedKeysFileDamagedBetweenStartsIsFetchedAgain) {
    const auto keys = KeysFile({Key(1, KeyValueTypes::String, kLevelStarted, "GameMode")});
    Serve(ControlFile(5, {kLevelStarted}), keys);
    auto& first = CreateManager();
    first.Initialize();
    first.RegisterEvent(Event::Level_Started);
    Settle(first);
    ASSERT_EQ(ReadBytes(DataPath(AnalyticsExchange::KEYS_INDICES_FILE_NAME)), keys);

    // The next launch: fresh process-wide state, the same data folder and settings.
    engine->Destroy(first.gameObject());
    Analytics_Manager::IS_ANALYTICS_ENABLED = true;
    Services::KeysIndices_File::IsKeysLoaded = false;
    Services::KeysIndices_File::Keys.clear();
    auto damaged = keys;
    damaged.resize(damaged.size() / 2);
    WriteBytes(DataPath(AnalyticsExchange::KEYS_INDICES_FILE_NAME), damaged);
    const int keysRequestsBefore = http.CountUrl(AnalyticsExchange::KeysIndices_URL);

    auto& second = CreateManager();
    second.Initialize();
    second.RegisterEvent(Event::Level_Started);
    Settle(second);

    EXPECT_TRUE(Analytics_Manager::IS_ANALYTICS_ENABLED);
    EXPECT_EQ(http.CountUrl(AnalyticsExchange::KeysIndices_URL), keysRequestsBefore + 1);
    EXPECT_EQ(ReadBytes(DataPath(AnalyticsExchange::KEYS_INDICES_FILE_NAME)), keys);
    EXPECT_EQ(UploadFile().snapshots.size(), 2u);
}

// Settings whose writes can be made to fail, as a full or damaged settings store does.
class FailingSettings final : public Platform::Settings {
public:
    bool failWrites = false;
    bool HasKey(std::string_view key) const override { return inner_.HasKey(key); }
    Platform::Status DeleteKey(std::string_view key) override {
        if (failWrites) return Refused();
        return inner_.DeleteKey(key);
    }
    std::int32_t GetInt(std::string_view key, std::int32_t defaultValue) const override {
        return inner_.GetInt(key, defaultValue);
    }
    Platform::Status SetInt(std::string_view key, std::int32_t value) override {
        if (failWrites) return Refused();
        return inner_.SetInt(key, value);
    }
    std::string GetString(std::string_view key, std::string_view defaultValue) const override {
        return inner_.GetString(key, defaultValue);
    }
    Platform::Status SetString(std::string_view key, std::string_view value) override {
        if (failWrites) return Refused();
        return inner_.SetString(key, value);
    }

private:
    static Platform::Error Refused() { return Platform::MakeError("database or disk is full"); }

    Platform::MemorySettings inner_;
};

// While the settings cannot be written, no snapshot may take a number that will be handed out
// again: the server would keep only one of the two.
TEST_F(ManagerFixture, SettingsThatCannotBeWrittenNeverLetTwoSnapshotsShareANumber) {
    FailingSettings failing;
    auto context = Services::Context();
    context.settings = &failing;
    Services::InstallContext(context);
    Serve(ControlFile(5, {kLevelStarted}), KeysFile({Key(1, KeyValueTypes::String, kLevelStarted, "GameMode")}));
    auto& manager = CreateManager();
    manager.Initialize();
    auto registerTwo = [&] {
        manager.RegisterEvent(Event::Level_Started);
        manager.RegisterEvent(Event::Level_Started);
        Settle(manager);
    };
    registerTwo();
    failing.failWrites = true;
    registerTwo();
    failing.failWrites = false;
    registerTwo();

    std::vector<std::int64_t> seqs;
    for (const auto& snapshot : UploadFile().snapshots) seqs.push_back(snapshot.seq);
    EXPECT_EQ(seqs, (std::vector<std::int64_t>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace Orvane::Testing
