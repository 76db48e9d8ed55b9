// The analytics server failing under a running session: killed outright at any moment and
// restarted on its database, or losing its answers to uploads it has stored. The device keeps
// playing, and in the end the server holds every snapshot the device wrote exactly once.
#include <chrono>
#include <deque>
#include <thread>

#include "faults/FaultyUploadProxy.h"
#include "faults/SessionFaultsFixture.h"

namespace Orvane::Testing {
namespace {

using ServerFaultsTest = SessionFaultsFixture;

TEST_F(ServerFaultsTest, ServerKilledAtAnyMomentAndRestartedStoresEverySnapshotOnce) {
    auto host = Host(BusyScenario(20), server.BaseUrl());
    ASSERT_TRUE(host);
    auto accepted = [&] { return host->Http().Tally().postsOk; };
    ASSERT_TRUE(host->RunUntil([&] { return accepted() >= 1; }, 300)) << "no upload before the first kill";

    // Killed from another thread after a few milliseconds of real time, so that some kills land
    // while an upload is being read or stored.
    for (int cycle = 0; cycle < 6; ++cycle) {
        std::thread killer([&, cycle] {
            std::this_thread::sleep_for(std::chrono::milliseconds(3 + 11 * cycle));
            server.Kill();
        });
        host->RunUntil([] { return false; }, 40);
        killer.join();
        host->RunUntil([] { return false; }, 20);
        ASSERT_TRUE(server.Start()) << "the server did not come back on its database after a kill";
        const int before = accepted();
        ASSERT_TRUE(host->RunUntil([&] { return accepted() > before; }, 300)) << "no upload after restart " << cycle;
    }
    ExpectEverySnapshotStoredOnce();
}

TEST_F(ServerFaultsTest, UploadAnswersLostAfterStoringStoreEverySnapshotOnce) {
    constexpr double kDeviceTimeoutSeconds = 3;  // room for a loaded machine; the hang outlasts it
    Services::Config().httpTimeoutSeconds = kDeviceTimeoutSeconds;
    FaultyUploadProxy proxy(server.BaseUrl(), 2 * kDeviceTimeoutSeconds);
    proxy.Script({UploadFault::StoredThen500, UploadFault::RefuseUnstored, UploadFault::StoredThenHang,
                  UploadFault::StoredThenCutOff, UploadFault::StoredThen500, UploadFault::StoredThenCutOff,
                  UploadFault::RefuseUnstored, UploadFault::StoredThenHang});
    auto host = Host(BusyScenario(30), proxy.BaseUrl());
    ASSERT_TRUE(host);

    ASSERT_TRUE(host->RunUntil([&] { return proxy.ScriptDone(); }, 1200)) << "the device stopped uploading";
    EXPECT_EQ(host->Http().Tally().postsOk, 0) << "a lost answer was taken for an acceptance";
    const int before = host->Http().Tally().postsOk;
    ASSERT_TRUE(host->RunUntil([&] { return host->Http().Tally().postsOk >= before + 2; }, 600))
        << "no upload accepted once the answers came through";
    ExpectEverySnapshotStoredOnce();
}

}  // namespace
}  // namespace Orvane::Testing
