// A population against a fleet: two orvane-server instances on one PostgreSQL database behind
// HAProxy, one of them killed outright in the middle of the run and started again, more than once. The devices
// send again what got no answer, so at the end every snapshot the sessions registered is stored
// exactly once, bar those still waiting on a device that did not play again (which may be stored
// already, when the instance that stored them was killed before it answered).
#include <fstream>
#include <sstream>

#include "PopulationRuns.h"
#include "support/PostgresCluster.h"
#include "support/ServerFleet.h"

namespace Orvane::Testing {
namespace {

TEST(PopulationFleetTest, EverySnapshotStoredOnceThroughAnInstanceKilledAndStartedAgain) {
    TempFolder folder;
    PostgresCluster cluster;
    ASSERT_TRUE(cluster.Ok()) << cluster.Failure();
    const OrvaneServerOptions files = BuiltInServerFolder(folder.path());
    // Servers on a shared database read only with a token. Every session reaches them through
    // HAProxy, so from one address: the per-address limits are not what this test is about.
    const std::string token = "population-fleet-read-token";
    const fs::path tokenFile = folder.path() / "read-token";
    std::ofstream(tokenFile) << token << "\n";
    ServerFleet fleet(folder.path(),
                      OrvaneServerOptions{{},
                                          files.controlFile,
                                          files.keysFile,
                                          {"--store", cluster.Uri(), "--read-token-file", tokenFile.string(),
                                           "--uploads-per-minute", "0", "--new-players-per-minute", "0"}});
    ASSERT_TRUE(fleet.Start(2)) << fleet.Failure();

    const fs::path out = folder.path() / "run";
    BackgroundPopulation run({"--installs", "24", "--days", "6", "--jobs", "4", "--scenario",
                              EverySnapshotUploaded(folder.path()), "--server",
                              "http://127.0.0.1:" + std::to_string(fleet.port()), "--read-token-file",
                              tokenFile.string(), "--out", out.string()},
                             folder.path() / "run.log");
    ASSERT_TRUE(run.AwaitInLog("2 of 6 days simulated")) << run.Log();
    // Killed and started again and again, so some uploads are cut off in the middle.
    for (int i = 0; i < 8 && !Has(run.Log(), "4 of 6 days simulated"); ++i) {
        fleet.instance(1).Kill();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(fleet.instance(1).Start()) << fleet.instance(1).StartFailure();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ASSERT_EQ(run.Wait(), 0) << run.Log();

    const std::string output = run.Log();
    const SnapshotLine line = SnapshotsIn(output);
    ASSERT_GT(line.registered, 0) << output;
    // Read through one instance: whichever stored a snapshot, it is the database's.
    const Stored stored = ReadStored(fleet.instance(0).BaseUrl(), token);
    // Every snapshot no device still holds is stored. One a device still holds may be stored too:
    // its upload was stored by an instance killed before it could answer.
    EXPECT_GE(stored.total, line.registered - line.waiting) << output;
    EXPECT_LE(stored.total, line.registered) << output;
    EXPECT_EQ(line.stored, stored.total) << output;
    std::int64_t rows = 0;
    for (const auto& [player, snapshots] : stored.byPlayer) {
        std::set<std::int64_t> sequences;
        for (const auto& snapshot : snapshots) {
            ++rows;
            EXPECT_TRUE(sequences.insert(snapshot["seq"].get<std::int64_t>()).second)
                << player << " has snapshot " << snapshot["seq"] << " twice";
        }
    }
    EXPECT_EQ(rows, stored.total);

    int unanswered = 0;
    for (const auto& entry : fs::directory_iterator(out / "installs")) {
        std::istringstream timeline(ReadText(entry.path() / "timeline.txt"));
        for (std::string text; std::getline(timeline, text);)
            unanswered += Has(text, "  upload  upload of ") && !Has(text, ": status 200");
    }
    std::printf("%lld snapshots registered, %lld waiting on devices; %d uploads without a 200, sent again later\n",
                line.registered, line.waiting, unanswered);
}

}  // namespace
}  // namespace Orvane::Testing
