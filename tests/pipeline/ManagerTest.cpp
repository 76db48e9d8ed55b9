#include <gtest/gtest.h>

#include <algorithm>

#include "orvane/analytics_pipeline/KeyValueSources.h"
#include "orvane/formats/DateTime.h"
#include "support/ManagerFixture.h"

namespace Orvane::Testing {
namespace {

using Platform::Value;
using Services::DataManager;
using Services::DateTime;
using Services::DecodedKeyValue;

using ManagerTest = ManagerFixture;

constexpr std::int32_t kLevelStarted = 58;
constexpr std::int32_t kBalanceChange = 51;

// Sorted so that the test does not depend on the order in which replayed events are written.
std::vector<std::int64_t> SortedTimes(const Services::DecodedUpload& upload) {
    std::vector<std::int64_t> times;
    for (const auto& snapshot : upload.snapshots) times.push_back(snapshot.timeMs);
    std::sort(times.begin(), times.end());
    return times;
}

TEST_F(ManagerTest, InstanceFollowsTheSceneObject) {
    EXPECT_EQ(Analytics_Manager::Instance, nullptr);
    auto& manager = CreateManager();
    EXPECT_EQ(Analytics_Manager::Instance, &manager);
    // Instance is checked without running a frame, so it must be cleared during Destroy itself.
    // The manager reference is dangling from here on.
    engine->Destroy(manager.gameObject());
    EXPECT_EQ(Analytics_Manager::Instance, nullptr);
}

TEST_F(ManagerTest, RegistrationsBeforeInitializeAreReplayedOnceWithTheirQueueingTime) {
    Serve(ControlFile(5, {kLevelStarted}), KeysFile({Key(1, KeyValueTypes::String, kLevelStarted, "GameMode")}));
    auto& manager = CreateManager();
    // A server time far from the device's: replayed records must carry the local queueing time.
    Analytics_Manager::SetServer_Time(DateTime::FromCivil(2031, 1, 1));

    const auto firstAt = engine->UtcNow();
    manager.RegisterEvent(Event::Level_Started);
    EXPECT_EQ(manager.PendingRequests().size(), 1u);
    EXPECT_FALSE(manager.IsRegisteringEvent());
    RunFor(2);
    const auto secondAt = engine->UtcNow();
    manager.RegisterEvent(Event::Level_Started);
    ASSERT_EQ(manager.PendingRequests().size(), 2u);
    EXPECT_TRUE(manager.PendingRequests()[0].IsEventRequest);
    EXPECT_EQ(manager.PendingRequests()[0].ToString(), "Key =  :: Event =Level_Started");
    EXPECT_EQ(http.calls.size(), 0u);

    manager.Initialize();
    Settle(manager);

    EXPECT_TRUE(manager.IsInitialized);
    EXPECT_TRUE(manager.PendingRequests().empty());
    auto upload = UploadFile();
    ASSERT_EQ(upload.snapshots.size(), 2u);
    auto times = SortedTimes(upload);
    EXPECT_NEAR(times[0], MillisecondsAt(firstAt), 1);
    EXPECT_NEAR(times[1], MillisecondsAt(secondAt), 1);
    for (const auto& snapshot : upload.snapshots) {
        EXPECT_EQ(snapshot.eventId, kLevelStarted);
        EXPECT_EQ(snapshot.keys,
                  (std::vector<DecodedKeyValue>{{1, Value{std::string("None")}, KeyValueTypes::String}}));
    }
}

TEST_F(ManagerTest, EventTimeRunsOnFromTheServerTime) {
    Serve(ControlFile(5, {kLevelStarted}), KeysFile({Key(1, KeyValueTypes::String, kLevelStarted, "GameMode")}));
    auto& manager = CreateManager();
    manager.Initialize();
    Settle(manager);

    const DateTime serverTime = DateTime::FromCivil(2031, 1, 1, 12, 0, 0);
    Analytics_Manager::SetServer_Time(serverTime);
    EXPECT_EQ(Analytics_Manager::Server_Time(), serverTime);
    RunFor(90);
    manager.RegisterEvent(Event::Level_Started);
    Settle(manager);

    auto upload = UploadFile();
    ASSERT_EQ(upload.snapshots.size(), 1u);
    // Snapshot times count milliseconds from 20 November 2018. Noon on 1 January 2031 is 4425.5
    // days later, or 382,363,200,000 ms, and the 90 seconds run since then make it
    // 382,363,290,000.
    const std::int64_t expected =
        (serverTime.Ticks - DateTime::FromCivil(2018, 11, 20).Ticks) / DateTime::TicksPerMillisecond + 90'000;
    EXPECT_NEAR(upload.snapshots[0].timeMs, expected, 20);
}

TEST_F(ManagerTest, SecondRegistrationOfAFrameWaitsUntilTheFirstUploadHasEnded) {
    Serve(ControlFile(5, {kLevelStarted}), KeysFile({Key(1, KeyValueTypes::String, kLevelStarted, "GameMode")}));
    // With threshold 0 any file is large enough, so each write is followed by an upload.
    auto& manager = CreateManager(0);
    manager.Initialize();
    manager.RegisterEvent(Event::Level_Started);  // loads the keys, writes, uploads
    Settle(manager);
    ASSERT_EQ(http.Count("POST"), 1);
    EXPECT_FALSE(UploadFileExists());

    http.HoldAnswers();
    // Both calls fall in one frame. The first writes its snapshot and keeps the busy flag while
    // its post is held; the second waits for that flag, so both the post and the file hold one
    // snapshot.
    manager.RegisterEvent(Event::Level_Started);
    manager.RegisterEvent(Event::Level_Started);
    RunFor(1);

    EXPECT_TRUE(manager.IsRegisteringEvent());
    EXPECT_TRUE(manager.IsUploadingData());
    ASSERT_EQ(http.Count("POST"), 2);
    EXPECT_EQ(Decode(http.calls.back().part.content).snapshots.size(), 1u);
    EXPECT_EQ(UploadFile().snapshots.size(), 1u);  // the second has not written yet

    http.ReleaseHeld();
    Settle(manager);

    ASSERT_EQ(http.Count("POST"), 3);
    auto third = Decode(http.calls.back().part.content);
    ASSERT_EQ(third.snapshots.size(), 1u);
    // Sequence numbers run on across upload files: the warm-up event took 1, the held one 2 and
    // the waiting one 3, although the file was deleted after each accepted post.
    EXPECT_EQ(third.snapshots[0].seq, 3);
    EXPECT_FALSE(UploadFileExists());
    EXPECT_FALSE(manager.IsUploadingData());
}

TEST_F(ManagerTest, FailedControlFileSwitchesThePipelineOffAndWaitingRegistrationsEnd) {
    auto control = ControlFile(5, {kLevelStarted});
    // Adding one always changes the byte, since the cast wraps 255 to 0. The answer still has
    // status 200, so the failure comes from the content and not from the transfer.
    control.back() = static_cast<std::uint8_t>(control.back() + 1);  // checksum broken
    http.Answer(AnalyticsExchange::ControlParameter_URL, 200, control);
    http.HoldAnswers();
    auto& manager = CreateManager(0);
    manager.Initialize();
    // The first registration takes the flag and waits for initialization, and the second waits
    // behind it. When the control file fails, both must end without going back to the queue.
    manager.RegisterEvent(Event::Level_Started);
    manager.RegisterEvent(Event::Session_Start);
    RunFor(0.5);
    EXPECT_TRUE(manager.IsInitializing());
    EXPECT_TRUE(manager.IsRegisteringEvent());

    http.ReleaseHeld();
    RunFor(0.5);

    EXPECT_FALSE(Analytics_Manager::IS_ANALYTICS_ENABLED);
    EXPECT_FALSE(manager.IsInitialized);
    EXPECT_FALSE(manager.IsRegisteringEvent());
    EXPECT_TRUE(manager.PendingRequests().empty());

    // Once switched off, the pipeline ignores events, manual keys and a second Initialize. The
    // call count stays at the one control request, so nothing is retried, and the bad control file
    // is not stored.
    manager.RegisterEvent(Event::Level_Started);
    manager.RegisterManualKey(Event::Level_Started, "GameMode", Value{std::string("x")});
    manager.Initialize();
    RunFor(0.5);
    EXPECT_EQ(http.calls.size(), 1u);
    EXPECT_FALSE(UploadFileExists());
    EXPECT_FALSE(std::filesystem::exists(DataPath(AnalyticsExchange::CONTROL_PARAMETERS_FILE_NAME)));
}

TEST_F(ManagerTest, ControlFileWithIdZeroQueuesEveryRegistrationForGood) {
    Serve(ControlFile(0, {kLevelStarted}), KeysFile({Key(1, KeyValueTypes::String, kLevelStarted, "GameMode")}));
    auto& manager = CreateManager(0);
    manager.Initialize();
    Settle(manager);
    ASSERT_TRUE(manager.IsInitialized);

    // The event is allowed and initialization succeeded, so the control file's id of 0 alone keeps
    // both requests queued, in the order they were made.
    manager.RegisterEvent(Event::Level_Started);
    manager.RegisterManualKey(Event::Level_Started, "GameMode", Value{std::string("x")});
    Settle(manager, 2);

    ASSERT_EQ(manager.PendingRequests().size(), 2u);
    EXPECT_FALSE(manager.PendingRequests()[1].IsEventRequest);
    EXPECT_EQ(manager.PendingRequests()[1].ToString(), "Key = GameMode :: Event =Level_Started");
    EXPECT_EQ(http.calls.size(), 1u);  // the control file only: no keys, no upload
    EXPECT_FALSE(UploadFileExists());
}

TEST_F(ManagerTest, EventNotAllowedStillRewritesTheFileAndUploadsAtThresholdZero) {
    Serve(ControlFile(5, {kLevelStarted}), KeysFile({Key(1, KeyValueTypes::String, 69, "Os")}));
    auto& manager = CreateManager(0);
    manager.Initialize();
    // Session_Start is not in the allowed list, so it adds no snapshot. The file is written all
    // the same, and at threshold 0 even a bare header is posted.
    manager.RegisterEvent(Event::Session_Start);
    Settle(manager);

    ASSERT_EQ(http.Count("POST"), 1);
    const auto& sent = http.calls.back().part.content;
    EXPECT_EQ(sent.size(), 80u);  // the 73-byte header alone, encrypted
    auto upload = Decode(sent);
    EXPECT_EQ(upload.playerId, kPlayerId);
    EXPECT_TRUE(upload.snapshots.empty());
}

// Snapshot content with and without the balance keys attached to every event.
struct BalanceCase {
    const char* name;
    bool attachBalances;
    std::vector<std::int32_t> allowed;
    bool written;
    std::vector<DecodedKeyValue> keys;
};

void PrintTo(const BalanceCase& row, std::ostream* out) { *out << row.name; }

class ManagerBalanceTest : public ManagerFixture, public ::testing::WithParamInterface<BalanceCase> {};

TEST_P(ManagerBalanceTest, SnapshotTakesTheEventsKeysThatHaveValues) {
    const BalanceCase& row = GetParam();
    DataManager::NameVirtualCurrency1 = "Gems";
    DataManager::SetData(3, "4", "Classic", "Road", "Day", "City", 12, 0, 120, 5, 6);
    // Each key shows one source: GameMode is built in and gives "Classic", Score comes from the
    // cache, and Unset has no value and is left out. Gems belongs to Balance_Change and joins only
    // when balances are attached; its name must match NameVirtualCurrency1.
    Serve(ControlFile(5, row.allowed, row.attachBalances),
          KeysFile({Key(1, KeyValueTypes::String, kLevelStarted, "GameMode"),
                    Key(2, KeyValueTypes::Integer, kLevelStarted, "Score"),
                    Key(4, KeyValueTypes::Integer, kLevelStarted, "Unset"),
                    Key(3, KeyValueTypes::Integer, kBalanceChange, "Gems")}));
    auto& manager = CreateManager();
    manager.Initialize();
    Settle(manager);

    manager.SetKeyValue(Event::Level_Started, "Score", Value{std::int32_t{7}});
    manager.RegisterEvent(Event::Level_Started);
    Settle(manager);

    ASSERT_EQ(UploadFileExists(), row.written);
    if (!row.written) return;
    auto upload = UploadFile();
    ASSERT_EQ(upload.snapshots.size(), 1u);
    EXPECT_EQ(upload.snapshots[0].keys, row.keys);
    EXPECT_TRUE(manager.KeySources().CachedKeysValues.at(Event::Level_Started).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ManagerBalanceTest,
    ::testing::Values(BalanceCase{"OwnKeysOnly",
                                  false,
                                  {kLevelStarted},
                                  true,
                                  {{1, Value{std::string("Classic")}, KeyValueTypes::String},
                                   {2, Value{std::int32_t{7}}, KeyValueTypes::Integer}}},
                      BalanceCase{"BalancesOfAnEventNotAllowedLoseTheEvent", true, {kLevelStarted}, false, {}},
                      BalanceCase{"BalancesAttached",
                                  true,
                                  {kLevelStarted, kBalanceChange},
                                  true,
                                  {{1, Value{std::string("Classic")}, KeyValueTypes::String},
                                   {2, Value{std::int32_t{7}}, KeyValueTypes::Integer},
                                   {3, Value{std::int32_t{120}}, KeyValueTypes::Integer}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Manual keys: only a key declared, with an ID of 1 or more, for an allowed event is recorded.
struct ManualKeyCase {
    const char* name;
    Event event;
    const char* key;
    bool written;
    // These defaults let a row leave out both values; only the row with an absent value sets them.
    Value value = Value{std::int32_t{5}};
    Value recorded = Value{std::int32_t{5}};
};

void PrintTo(const ManualKeyCase& row, std::ostream* out) { *out << row.name; }

class ManagerManualKeyTest : public ManagerFixture, public ::testing::WithParamInterface<ManualKeyCase> {};

TEST_P(ManagerManualKeyTest, RecordsOneKeyAsASnapshotOfEventZero) {
    const ManualKeyCase& row = GetParam();
    Serve(ControlFile(5, {kLevelStarted}), KeysFile({Key(1, KeyValueTypes::Integer, kLevelStarted, "Level"),
                                                     Key(0, KeyValueTypes::Integer, kLevelStarted, "Zero"),
                                                     Key(2, KeyValueTypes::Integer, 59, "Other")}));
    auto& manager = CreateManager();
    // Made before Initialize, so the value has to survive in the queue. Rejected keys leave the
    // queue too, which is why it must be empty for every row.
    manager.RegisterManualKey(row.event, row.key, row.value);  // queued, then replayed
    manager.Initialize();
    Settle(manager);

    EXPECT_TRUE(manager.PendingRequests().empty());
    ASSERT_EQ(UploadFileExists(), row.written);
    if (!row.written) return;
    auto upload = UploadFile();
    ASSERT_EQ(upload.snapshots.size(), 1u);
    EXPECT_EQ(upload.snapshots[0].eventId, 0);
    EXPECT_EQ(upload.snapshots[0].keys, (std::vector<DecodedKeyValue>{{1, row.recorded, KeyValueTypes::Integer}}));
}

// Only "Level" can be recorded, always as key 1. An absent value becomes 0 because the key is
// declared as Integer. "Other" is declared for event 59, so it is refused for Level_Started even
// though that event is allowed, and "Zero" is refused for its id.
INSTANTIATE_TEST_SUITE_P(Cases, ManagerManualKeyTest,
                         ::testing::Values(ManualKeyCase{"DeclaredKey", Event::Level_Started, "Level", true},
                                           ManualKeyCase{"AbsentValueIsTheTypesDefault", Event::Level_Started, "Level",
                                                         true, Value{}, Value{std::int32_t{0}}},
                                           ManualKeyCase{"KeyOfAnotherEvent", Event::Level_Started, "Other", false},
                                           ManualKeyCase{"KeyWithIdZero", Event::Level_Started, "Zero", false},
                                           ManualKeyCase{"EventNotAllowed", Event::Level_Finished, "Other", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManagerTest, FullUploadFileIsSentAsItStandsUntilTheServerTakesIt) {
    http.Answer(AnalyticsExchange::ControlParameter_URL, 200, ControlFile(5, {kLevelStarted}));
    http.Answer(AnalyticsExchange::KeysIndices_URL, 200,
                KeysFile({Key(1, KeyValueTypes::String, kLevelStarted, "Blob")}));
    http.Answer(AnalyticsExchange::PlayerData_URL, 500);
    http.Answer(AnalyticsExchange::PlayerData_URL, 200);
    auto& manager = CreateManager();  // threshold far above the largest possible file
    manager.Initialize();
    Settle(manager);
    auto registerBlob = [&](char fill) {
        manager.SetKeyValue(Event::Level_Started, "Blob", Value{std::string(16000, fill)});
        manager.RegisterEvent(Event::Level_Started);
        Settle(manager, 0.2);
    };
    auto blobsIn = [&](const std::vector<std::uint8_t>& encrypted) {
        std::string fills;
        for (const auto& snapshot : Decode(encrypted).snapshots)
            fills.push_back(std::get<std::string>(snapshot.keys.at(0).value).at(0));
        return fills;
    };
    for (char fill = 'a'; fill < 'g'; ++fill) registerBlob(fill);  // six records of 32 KB
    ASSERT_EQ(UploadFile().snapshots.size(), 6u);
    EXPECT_EQ(http.Count("POST"), 0);
    const auto fullFile = ReadBytes(DataPath(AnalyticsExchange::ANALYTICS_FILE_NAME));

    // Does not fit: the full file goes aside and out as it is, answered 500; the record starts
    // the next file, which waits behind it.
    registerBlob('g');
    ASSERT_EQ(http.Count("POST"), 1);
    EXPECT_EQ(http.calls.back().part.content, fullFile);
    EXPECT_EQ(ReadBytes(DataPath("/analytics.dat.full")), fullFile);
    EXPECT_EQ(blobsIn(ReadBytes(DataPath(AnalyticsExchange::ANALYTICS_FILE_NAME))), "g");

    registerBlob('h');  // tried again, now accepted, and the next file after it
    ASSERT_EQ(http.Count("POST"), 3);
    std::vector<std::vector<std::uint8_t>> posted;
    for (const auto& call : http.calls)
        if (call.method == "POST") posted.push_back(call.part.content);
    EXPECT_EQ(posted[1], fullFile);
    EXPECT_EQ(blobsIn(posted[2]), "gh");
    EXPECT_FALSE(UploadFileExists());
    EXPECT_FALSE(std::filesystem::exists(DataPath("/analytics.dat.full")));

    registerBlob('i');  // the pipeline goes on with a new file
    auto upload = UploadFile();
    ASSERT_EQ(upload.snapshots.size(), 1u);
    EXPECT_EQ(upload.snapshots[0].keys[0].value, Value{std::string(16000, 'i')});
}

// Only a full file is sent out of turn: a file that cannot be read, and cannot be replaced by a
// new one without a push player id, loses each event and is never posted.
TEST_F(ManagerTest, UnreadableUploadFileThatCannotBeReplacedIsNotSent) {
    Serve(ControlFile(5, {kLevelStarted}), KeysFile({Key(1, KeyValueTypes::String, kLevelStarted, "GameMode")}));
    auto& manager = CreateManager();
    manager.Initialize();
    Settle(manager);
    // Thirteen bytes are fewer than the 73-byte header, so no upload can be decoded from them. The
    // file is planted after Settle, when the manager is already initialized.
    const std::vector<std::uint8_t> unreadable(13, 0x5A);
    WriteBytes(DataPath(AnalyticsExchange::ANALYTICS_FILE_NAME), unreadable);
    DataManager::SetOneSignalPlayerId("");

    manager.RegisterEvent(Event::Level_Started);
    manager.RegisterEvent(Event::Level_Started);
    Settle(manager);

    // The default threshold is far above 13 bytes, so a post could only be one sent out of turn,
    // as happens for a full file.
    EXPECT_EQ(http.Count("POST"), 0);
    EXPECT_EQ(ReadBytes(DataPath(AnalyticsExchange::ANALYTICS_FILE_NAME)), unreadable);
}

}  // namespace
}  // namespace Orvane::Testing
