// A registration keeps the values it was made with while it waits (behind a held upload, for
// initialization, in the queue, for the push player id), and a manager deactivated while it holds
// its flags goes on once it is enabled again.
#include <gtest/gtest.h>

#include <functional>

#include "support/ManagerFixture.h"

namespace Orvane::Testing {
namespace {

using Platform::Value;
using Services::DataManager;
using Services::DecodedSnapshot;

constexpr std::int32_t kLevelStarted = 58;
constexpr std::int32_t kNoAd = 63;

class ManagerWaitingRegistrationTest : public ManagerFixture {
protected:
    ManagerWaitingRegistrationTest() {
        Serve(ControlFile(5, {kLevelStarted, kNoAd}),
              KeysFile({Key(1, KeyValueTypes::String, kLevelStarted, "GameMode"),
                        Key(2, KeyValueTypes::String, kNoAd, "Type")}));
    }
    // Initialized with the keys loaded, so that a held answer can only be an upload's.
    Analytics_Manager& Started(std::int32_t uploadThreshold) {
        auto& manager = CreateManager(uploadThreshold);
        manager.Initialize();
        manager.RegisterEvent(Event::Session_Start);  // not allowed: loads the keys, writes nothing
        Settle(manager);
        return manager;
    }
    // The snapshots of every upload posted from the `first`-th on, in sequence-number order.
    std::vector<DecodedSnapshot> PostedFrom(int first) const {
        std::vector<DecodedSnapshot> posted;
        int index = 0;
        for (const auto& call : http.calls) {
            if (call.method != "POST" || index++ < first) continue;
            for (auto& snapshot : Decode(call.part.content).snapshots) posted.push_back(snapshot);
        }
        std::sort(posted.begin(), posted.end(), [](const auto& a, const auto& b) { return a.seq < b.seq; });
        return posted;
    }
    static std::vector<Value> ValuesOf(const std::vector<DecodedSnapshot>& snapshots) {
        std::vector<Value> values;
        for (const auto& snapshot : snapshots)
            values.push_back(snapshot.keys.empty() ? Value{} : snapshot.keys[0].value);
        return values;
    }
};

// Three events of one kind made while an upload holds the busy flag, each with its own value:
// handed in by the caller, or read from the player store by a built-in key.
struct HeldUploadCase {
    const char* name;
    Event event;
    std::function<void(Analytics_Manager&, const std::string&)> giveValue;
};

class HeldUploadTest : public ManagerWaitingRegistrationTest, public ::testing::WithParamInterface<HeldUploadCase> {};

TEST_P(HeldUploadTest, EachEventKeepsItsOwnValuesInOrder) {
    const HeldUploadCase& c = GetParam();
    auto& manager = Started(0);
    const int postsBefore = http.Count("POST");
    http.HoldAnswers();
    c.giveValue(manager, "before");
    manager.RegisterEvent(c.event);  // written, then its upload waits for an answer
    RunFor(0.5);
    ASSERT_TRUE(manager.IsUploadingData());

    std::vector<std::int64_t> registeredAt;
    for (const char* value : {"A", "B", "C"}) {
        c.giveValue(manager, value);
        registeredAt.push_back(MillisecondsAt(engine->UtcNow()));
        manager.RegisterEvent(c.event);
        RunFor(0.25);
    }
    http.ReleaseHeld();
    Settle(manager, 3);

    const auto posted = PostedFrom(postsBefore + 1);
    EXPECT_EQ(ValuesOf(posted),
              (std::vector<Value>{Value{std::string("A")}, Value{std::string("B")}, Value{std::string("C")}}));
    ASSERT_EQ(posted.size(), 3u);
    for (std::size_t i = 0; i < posted.size(); ++i) EXPECT_NEAR(posted[i].timeMs, registeredAt[i], 1);
    EXPECT_FALSE(UploadFileExists());
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldUploadTest,
                         ::testing::Values(HeldUploadCase{"HandedInValue", Event::No_Ad,
                                                          [](Analytics_Manager& manager, const std::string& value) {
                                                              manager.SetKeyValue(Event::No_Ad, "Type", Value{value});
                                                          }},
                                           HeldUploadCase{"BuiltInValue", Event::Level_Started,
                                                          [](Analytics_Manager&, const std::string& value) {
                                                              DataManager::SetData(1, "0", value, "Road", "Day", "City",
                                                                                   1, 0, 0, 0, 0);
                                                          }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManagerWaitingRegistrationTest, ValuesHandedInBeforeOrDuringInitializationReachTheirSnapshots) {
    auto& manager = CreateManager();
    manager.SetKeyValue(Event::No_Ad, "Type", Value{std::string("queued")});
    manager.RegisterEvent(Event::No_Ad);  // queued, replayed after initialization
    manager.Initialize();
    manager.SetKeyValue(Event::No_Ad, "Type", Value{std::string("during")});
    manager.RegisterEvent(Event::No_Ad);  // waits for initialization, holding the flag
    Settle(manager);
    manager.RegisterEvent(Event::No_Ad);  // finds no value left: writes no record
    Settle(manager);

    auto upload = UploadFile();
    std::sort(upload.snapshots.begin(), upload.snapshots.end(),
              [](const auto& a, const auto& b) { return a.seq < b.seq; });
    // The waiting registration writes first; the replayed one kept its own value.
    EXPECT_EQ(ValuesOf(upload.snapshots),
              (std::vector<Value>{Value{std::string("during")}, Value{std::string("queued")}}));
}

// The manager's object is deactivated (or the manager disabled) while an upload holds both flags
// and another registration waits behind it.
struct DisableCase {
    const char* name;
    std::function<void(Analytics_Manager&, bool)> setActive;
};

class DisabledMidUploadTest : public ManagerWaitingRegistrationTest, public ::testing::WithParamInterface<DisableCase> {
protected:
    // A's upload is under way with its answer held, and B waits behind it for the flag.
    Analytics_Manager& UploadingAWithBWaiting() {
        auto& manager = Started(0);
        postsBefore = http.Count("POST");
        http.HoldAnswers();
        for (const char* value : {"A", "B"}) {
            manager.SetKeyValue(Event::No_Ad, "Type", Value{std::string(value)});
            manager.RegisterEvent(Event::No_Ad);
        }
        RunFor(0.5);
        return manager;
    }

    int postsBefore = 0;
};

TEST_P(DisabledMidUploadTest, RegistrationsAndUploadsGoOnOnceEnabled) {
    auto& manager = UploadingAWithBWaiting();
    ASSERT_TRUE(manager.IsUploadingData());

    GetParam().setActive(manager, false);
    EXPECT_FALSE(manager.IsRegisteringEvent());
    EXPECT_FALSE(manager.IsUploadingData());
    http.ReleaseHeld();  // the stopped upload's answer comes to nobody
    RunFor(0.5);
    GetParam().setActive(manager, true);
    manager.SetKeyValue(Event::No_Ad, "Type", Value{std::string("C")});
    manager.RegisterEvent(Event::No_Ad);
    Settle(manager, 3);

    EXPECT_FALSE(UploadFileExists());
    // A's upload was stopped: its file went again with B (back from the queue), then C's.
    EXPECT_EQ(ValuesOf(PostedFrom(postsBefore + 1)),
              (std::vector<Value>{Value{std::string("A")}, Value{std::string("B")}, Value{std::string("C")}}));
}

// Enabled again at once: the waiting registration takes the flag and uploads while the stopped
// upload's routine is still to be freed; freeing it later leaves the new upload's flag taken.
TEST_P(DisabledMidUploadTest, EnabledAgainAtOnceTheNewUploadKeepsTheFlag) {
    auto& manager = UploadingAWithBWaiting();
    ASSERT_TRUE(manager.IsUploadingData());

    GetParam().setActive(manager, false);
    GetParam().setActive(manager, true);
    RunFor(0.5);
    EXPECT_TRUE(manager.IsUploadingData());
    EXPECT_TRUE(manager.IsRegisteringEvent());
    manager.SetKeyValue(Event::No_Ad, "Type", Value{std::string("C")});
    manager.RegisterEvent(Event::No_Ad);
    RunFor(0.5);
    EXPECT_EQ(http.Count("POST"), postsBefore + 2);  // C waits behind B's upload

    http.ReleaseHeld();
    Settle(manager, 3);
    EXPECT_FALSE(manager.IsRegisteringEvent());
    EXPECT_EQ(ValuesOf(PostedFrom(postsBefore + 1)),
              (std::vector<Value>{Value{std::string("A")}, Value{std::string("B")}, Value{std::string("C")}}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisabledMidUploadTest,
    ::testing::Values(DisableCase{"ObjectDeactivated", [](Analytics_Manager& manager,
                                                          bool active) { manager.gameObject().SetActive(active); }},
                      DisableCase{"ComponentDisabled",
                                  [](Analytics_Manager& manager, bool active) { manager.SetEnabled(active); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManagerWaitingRegistrationTest, DeactivatedWhileInitializingInitializesWhenActiveAgain) {
    http.HoldAnswers();
    auto& manager = CreateManager();
    manager.Initialize();
    manager.SetKeyValue(Event::No_Ad, "Type", Value{std::string("A")});
    manager.RegisterEvent(Event::No_Ad);
    RunFor(0.5);
    ASSERT_TRUE(manager.IsInitializing());

    manager.gameObject().SetActive(false);
    http.ReleaseHeld();
    RunFor(0.5);
    manager.gameObject().SetActive(true);
    Settle(manager);

    EXPECT_TRUE(manager.IsInitialized);
    EXPECT_EQ(ValuesOf(UploadFile().snapshots), std::vector<Value>{Value{std::string("A")}});
}

// A fresh install whose push service gives the player id late: a new upload file needs it, so
// the snapshots made meanwhile wait for it on disk, each with its own time and values.
struct LatePlayerIdCase {
    const char* name;
    int registered;
    std::size_t valueLength;  // of each snapshot's value
    std::size_t kept;         // the oldest this many; the file of those waiting is full after them,
                              // and the newer ones are dropped with one log line each
};

class LatePlayerIdTest : public ManagerWaitingRegistrationTest,
                         public ::testing::WithParamInterface<LatePlayerIdCase> {};

TEST_P(LatePlayerIdTest, SnapshotsWaitForTheIdAndAreWrittenInOrder) {
    const LatePlayerIdCase& c = GetParam();
    DataManager::SetOneSignalPlayerId("");
    auto& manager = Started(1'000'000);
    std::vector<Value> values;
    std::vector<std::int64_t> registeredAt;
    for (int i = 0; i < c.registered; ++i) {
        std::string value = std::to_string(i);
        value.resize(std::max(value.size(), c.valueLength), '.');
        values.push_back(Value{value});
        registeredAt.push_back(MillisecondsAt(engine->UtcNow()));
        manager.SetKeyValue(Event::No_Ad, "Type", values.back());
        manager.RegisterEvent(Event::No_Ad);
        RunUntil([&] { return !manager.IsRegisteringEvent(); }, 1);
        RunFor(0.05);
    }
    RunFor(45);
    EXPECT_FALSE(UploadFileExists());
    EXPECT_EQ(manager.WaitingForPlayerIdCount(), c.kept);

    DataManager::SetOneSignalPlayerId(kPlayerId);
    Settle(manager);

    EXPECT_EQ(manager.WaitingForPlayerIdCount(), 0u);
    const auto written = UploadFile().snapshots;
    const auto dropped = static_cast<std::ptrdiff_t>(c.registered) - static_cast<std::ptrdiff_t>(c.kept);
    EXPECT_EQ(ValuesOf(written),
              std::vector<Value>(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(c.kept)));
    ASSERT_EQ(written.size(), c.kept);
    for (std::size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(written[i].seq, static_cast<std::int64_t>(i + 1));
        EXPECT_NEAR(written[i].timeMs, registeredAt[i], 1);
    }
    std::size_t dropLines = 0;
    for (const auto& entry : log().Entries())
        dropLines += entry.message.find("snapshots wait for it") != std::string::npos;
    EXPECT_EQ(dropLines, static_cast<std::size_t>(dropped));
}

INSTANTIATE_TEST_SUITE_P(Cases, LatePlayerIdTest,
                         ::testing::Values(LatePlayerIdCase{"AFew", 3, 1, 3}, LatePlayerIdCase{"Many", 300, 1, 300},
                                           LatePlayerIdCase{"BeyondTheBound", 52, 2000, 49}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Orvane::Testing
