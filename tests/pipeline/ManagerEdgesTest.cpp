// Nothing lost at the edges of the device: a long stretch of uploads refused with 400, a push
// player id that never comes in a launch, a player offline past a full upload file, and a second
// process on the same data folder. Every snapshot is accounted for by its value.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <set>

#include "support/ManagerFixture.h"

namespace Orvane::Testing {
namespace {

using Platform::Value;
using Services::DataManager;

constexpr std::int32_t kNoAd = 63;

class ManagerEdgesTest : public ManagerFixture {
protected:
    // The control files are served; uploads are answered as each test scripts them.
    ManagerEdgesTest() {
        http.Answer(AnalyticsExchange::ControlParameter_URL, 200, ControlFile(5, {kNoAd}));
        http.Answer(AnalyticsExchange::KeysIndices_URL, 200, KeysFile({Key(2, KeyValueTypes::String, kNoAd, "Type")}));
    }
    Analytics_Manager& Started(Analytics_Manager& manager) {
        manager.Initialize();
        Settle(manager);
        return manager;
    }
    // One snapshot of No_Ad carrying `value`, written before this returns.
    void Register(Analytics_Manager& manager, const std::string& value) {
        manager.SetKeyValue(Event::No_Ad, "Type", Value{value});
        manager.RegisterEvent(Event::No_Ad);
        RunFor(0.05);
        ASSERT_TRUE(RunUntil([&] { return !manager.IsRegisteringEvent(); }, 5)) << value;
    }
    // The values (their first 24 characters) of every snapshot in the uploads answered 200,
    // where `accepted(i)` tells whether the i-th upload was.
    std::multiset<std::string> ValuesStored(const std::function<bool(int)>& accepted) const {
        std::multiset<std::string> values;
        int index = 0;
        for (const auto& call : http.calls) {
            if (call.method != "POST") continue;
            if (accepted(index++))
                for (const auto& snapshot : Decode(call.part.content).snapshots)
                    values.insert(std::get<std::string>(snapshot.keys.at(0).value).substr(0, 24));
        }
        return values;
    }
    std::size_t LogLines(const std::string& text) {
        std::size_t lines = 0;
        for (const auto& entry : log().Entries()) lines += entry.message.find(text) != std::string::npos;
        return lines;
    }
};

// Twenty uploads refused in a row (a server incident), then a server that accepts again: every
// refused file is kept within the byte budget and sent again (one after each accepted upload),
// so every snapshot is stored.
TEST_F(ManagerEdgesTest, AStretchOfRefusalsThenAFixedServerStoresEverySnapshot) {
    constexpr int kRefused = 20;
    for (int i = 0; i < kRefused; ++i) http.Answer(AnalyticsExchange::PlayerData_URL, 400);
    http.Answer(AnalyticsExchange::PlayerData_URL, 200);
    auto& manager = Started(CreateManager(0));
    std::multiset<std::string> registered;
    for (int i = 0; i < 2 * kRefused + 5; ++i) {
        registered.insert("v" + std::to_string(i));
        Register(manager, "v" + std::to_string(i));
    }
    Settle(manager, 5);
    EXPECT_EQ(ValuesStored([](int upload) { return upload >= kRefused; }), registered);
    EXPECT_EQ(LogLines(" dropped: "), 0u);
}

// A fresh install whose push service gives no id in its first launch: the snapshots of that
// launch wait on disk, and once a later launch has the id they are written, in order, with the
// numbers they took, ahead of that launch's own.
TEST_F(ManagerEdgesTest, SnapshotsWaitingForThePlayerIdSurviveARestart) {
    DataManager::SetOneSignalPlayerId("");
    auto* manager = &Started(CreateManager());
    for (int i = 0; i < 5; ++i) Register(*manager, "first launch " + std::to_string(i));
    RunFor(30);
    EXPECT_FALSE(UploadFileExists());

    manager = &Relaunch(*manager);
    Started(*manager);
    Register(*manager, "second launch, still no id");
    DataManager::SetOneSignalPlayerId(kPlayerId);
    Settle(*manager, 2);
    Register(*manager, "second launch, with the id");

    const auto written = UploadFile().snapshots;
    std::vector<std::string> values;
    for (const auto& snapshot : written) values.push_back(std::get<std::string>(snapshot.keys.at(0).value));
    EXPECT_EQ(values,
              (std::vector<std::string>{"first launch 0", "first launch 1", "first launch 2", "first launch 3",
                                        "first launch 4", "second launch, still no id", "second launch, with the id"}));
    for (std::size_t i = 0; i < written.size(); ++i) EXPECT_EQ(written[i].seq, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(manager->WaitingForPlayerIdCount(), 0u);
}

// Offline far past one full upload file (about 13 hours of play): the full file goes aside, a
// second one starts, and once the server answers again both are uploaded, the full one first.
TEST_F(ManagerEdgesTest, OfflinePastAFullFileStoresEverySnapshotAfterReconnecting) {
    http.Answer(AnalyticsExchange::PlayerData_URL, 0);  // no answer: offline
    auto& manager = Started(CreateManager(0));
    // Records of about 4 KB: some fifty fill a file.
    const std::string filler(2000, 'x');
    std::multiset<std::string> registered;
    for (int i = 0; i < 120; ++i) {
        const std::string value = std::to_string(i) + filler;
        registered.insert(value.substr(0, 24));
        Register(manager, value);
    }
    EXPECT_GE(LogLines("set aside as analytics.dat.full"), 2u);
    const int offlinePosts = http.Count("POST");

    http.Answer(AnalyticsExchange::PlayerData_URL, 200);  // after one more unanswered post
    for (int i = 0; i < 2; ++i) {
        const std::string value = "back online " + std::to_string(i);
        registered.insert(value);
        Register(manager, value);
    }
    Settle(manager, 5);
    EXPECT_EQ(ValuesStored([&](int upload) { return upload > offlinePosts; }), registered);
    EXPECT_FALSE(std::filesystem::exists(DataPath("/analytics.dat.full")));
}

// Another process holds the data folder: this one's pipeline is refused with one clear line and
// writes nothing, rather than interleaving its snapshots with the other's.
TEST_F(ManagerEdgesTest, ASecondProcessOnTheDataFolderIsRefusedWithOneLine) {
    http.Answer(AnalyticsExchange::PlayerData_URL, 200);
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        ::close(release[1]);
        const int fd = ::open((dataFolder.path() / ".orvane.lock").c_str(), O_RDWR | O_CREAT, 0644);
        char byte = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
        if (::write(ready[1], &byte, 1) != 1) _exit(2);
        (void)!::read(release[0], &byte, 1);  // until the test is done
        _exit(0);
    }
    ::close(release[0]);
    ::close(ready[1]);
    // However the test ends, the other process ends with it.
    struct EndOther {
        pid_t pid;
        int release;
        ~EndOther() {
            ::close(release);
            ::waitpid(pid, nullptr, 0);
        }
    } endOther{other, release[1]};
    char locked = 0;
    ASSERT_EQ(::read(ready[0], &locked, 1), 1);
    ASSERT_EQ(locked, 'y');

    auto& manager = Started(CreateManager(0));
    Register(manager, "from the second process");
    RunFor(1);
    EXPECT_FALSE(Analytics_Manager::IS_ANALYTICS_ENABLED);
    EXPECT_FALSE(UploadFileExists());
    EXPECT_EQ(http.Count("POST"), 0);
    EXPECT_EQ(LogLines("is in use by another process"), 1u);
}

}  // namespace
}  // namespace Orvane::Testing
