// The whole simulated session against the real orvane-server binary: the road of one won level
// from the game's hook to the stored snapshot, and a server that goes down and comes back
// without a snapshot lost or stored twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "orvane/core/BuildConfig.h"
#include "orvane/core/DataManager.h"
#include "orvane/formats/KeysIndices_File.h"
#include "orvane/formats/UploadFileDecoder.h"
#include "orvane/platform/engine/Engine.h"
#include "sim/host/ObservedHttpClient.h"
#include "sim/host/SimHost.h"
#include "sim/sdk/RecordingAnalytics.h"
#include "support/BuiltInServerFolder.h"
#include "support/FileBytes.h"
#include "support/OrvaneServerProcess.h"
#include "support/ServicesTest.h"
#include "support/SimSessionSetUp.h"

namespace Orvane::Testing {
namespace {

constexpr int kLevelFinished = 59;
// In a level-finished snapshot, a boolean true under this key is what the first test takes as a
// won level.
constexpr int kEndStateKey = 6;
constexpr int kCurrentLevelAutoKey = 28;

Sim::Scenario TestScenario(double minutes, std::int32_t uploadThreshold) {
    return WinningScenario("e2e", 3, minutes, uploadThreshold);
}

class EndToEndTest : public ::testing::Test {
protected:
    EndToEndTest() : server(BuiltInServerFolder(serverFolder.path())) {}

    void SetUp() override { ASSERT_TRUE(server.Start()) << "orvane-server did not come up"; }

    std::unique_ptr<Sim::SimHost> Host(Sim::Scenario scenario) {
        return CreateSimHost(std::move(scenario), deviceFolder.str(), server.BaseUrl());
    }

    // Usable only after a host has run, since the file is read from the device folder. A failed
    // parse is recorded without ending the test, and the empty result lets the caller go on.
    Formats::KeysIndices_File DeviceKeys() const {
        auto keys = Formats::KeysIndices_File::Parse(ReadBytes(deviceFolder.path() / "keysIndices.dat"));
        EXPECT_TRUE(keys.ok()) << "the device has cached the keys file";
        return keys.ok() ? keys.value() : Formats::KeysIndices_File{};
    }

    std::vector<Formats::DecodedSnapshot> Decode(const std::vector<std::uint8_t>& file,
                                                 const Formats::KeysIndices_File& keys) const {
        // Empty bytes mean no snapshots here instead of a decoding failure, so a device file with
        // nothing waiting simply adds nothing.
        if (file.empty()) return {};
        auto decoded =
            Formats::DecodeUploadFile(file, keys, Services::Config().analyticsKey, Services::Config().analyticsIv);
        EXPECT_TRUE(decoded.ok()) << (decoded.ok() ? "" : decoded.error().Describe());
        return decoded.ok() ? decoded->snapshots : std::vector<Formats::DecodedSnapshot>{};
    }

    // Failures come back as values: JSON null for no answer or a status other than 200, and a
    // discarded value for a body that does not parse, because exceptions are switched off. Neither
    // is an object, so callers check is_object() before indexing.
    nlohmann::json Get(const std::string& path) const {
        httplib::Client client(server.BaseUrl());
        auto answer = client.Get(path);
        if (!answer || answer->status != 200) return nullptr;
        return nlohmann::json::parse(answer->body, nullptr, false);
    }

    // The order matters: the server is built from this folder's path, so the folder must be
    // declared first. Members are destroyed in reverse, so the server object goes before both
    // folders.
    TempFolder serverFolder;
    TempFolder deviceFolder;
    OrvaneServerProcess server;
};

TEST_F(EndToEndTest, AWonLevelTravelsFromTheHookToTheServer) {
    auto host = Host(TestScenario(6, 300));
    ASSERT_TRUE(host);
    host->Run();

    const auto& recording = host->Recording();
    int firebaseLevelStates = 0;
    for (const auto& e : recording.firebase.Events()) firebaseLevelStates += e.call.name == "LevelState";
    int appMetricaLevelStates = 0;
    for (const auto& e : recording.appMetrica.events) appMetricaLevelStates += e.call.name == "LevelState";
    // Without this, the equality below would also hold for zero events on both sides.
    ASSERT_GT(firebaseLevelStates, 0) << "no level was won";
    EXPECT_EQ(appMetricaLevelStates, firebaseLevelStates);

    // In the upload files the server accepted: a Level_Finished snapshot of a won level.
    const auto keys = DeviceKeys();
    std::vector<Formats::DecodedSnapshot> uploaded;
    for (const auto& upload : host->Http().AcceptedUploads()) {
        auto snapshots = Decode(upload, keys);
        uploaded.insert(uploaded.end(), snapshots.begin(), snapshots.end());
    }
    // Takes the first match only; a level-finished snapshot that lacks the end-state key, or holds
    // false there, is passed over.
    auto won = std::find_if(uploaded.begin(), uploaded.end(), [](const Formats::DecodedSnapshot& s) {
        if (s.eventId != kLevelFinished) return false;
        for (const auto& key : s.keys)
            if (key.id == kEndStateKey) return key.value == Platform::Value{true};
        return false;
    });
    // Also guards the uses of the iterator below, which must not be the end.
    ASSERT_NE(won, uploaded.end()) << "no Level_Finished snapshot reached the server";
    // Only the type is checked, because the level number depends on how far the session got; an
    // int32 shows that a value was sampled.
    const bool sampledLevel = std::any_of(won->keys.begin(), won->keys.end(), [](const Formats::DecodedKeyValue& k) {
        return k.id == kCurrentLevelAutoKey && std::holds_alternative<std::int32_t>(k.value);
    });
    EXPECT_TRUE(sampledLevel) << "the automatic key reads the level controller by name";

    // The server stored that very snapshot.
    const std::string player = Services::DataManager::OneSignalPlayerId();
    auto stored = Get("/api/snapshots?player=" + player);
    ASSERT_TRUE(stored.is_object());
    bool found = false;
    // The sequence number ties the stored row to the snapshot found in the upload, and the event
    // id confirms it is the same event.
    for (const auto& s : stored["snapshots"])
        found = found || (s["seq"] == won->seq && s["event_id"] == kLevelFinished);
    EXPECT_TRUE(found);

    // Each won level asked for the after-level interstitial: shown or refused with a reason.
    int afterLevelAnswers = 0;
    // Ad events of other types are skipped. WatchAd counts as shown and NoAd as refused, and a
    // refusal must carry a Reason parameter.
    for (const auto& e : recording.firebase.Events()) {
        bool afterLevel = false;
        for (const auto& p : e.call.parameters)
            afterLevel =
                afterLevel || (p.name == "Type" && p.value == Platform::FirebaseValue{std::string("afterlevel")});
        if (!afterLevel) continue;
        if (e.call.name == "WatchAd") ++afterLevelAnswers;
        if (e.call.name == "NoAd") {
            ++afterLevelAnswers;
            bool hasReason = false;
            for (const auto& p : e.call.parameters) hasReason = hasReason || p.name == "Reason";
            EXPECT_TRUE(hasReason);
        }
    }
    EXPECT_GT(afterLevelAnswers, 0);
}

TEST_F(EndToEndTest, ServerDownThenUpLosesNothingAndStoresEachSnapshotOnce) {
    auto host = Host(TestScenario(9, 250));
    ASSERT_TRUE(host);
    // Reads the tally anew on each call, so the run conditions below see uploads as they are
    // accepted.
    auto accepted = [&] { return host->Http().Tally().postsOk; };
    ASSERT_TRUE(host->RunUntil([&] { return accepted() >= 2; }, 300)) << "no uploads before the outage";

    server.Stop();
    const int failedBefore = host->Http().Tally().failed;
    // The condition is never true, so this simply runs the session for the full 120 with the
    // server gone.
    host->RunUntil([] { return false; }, 120);
    EXPECT_GT(host->Http().Tally().failed, failedBefore) << "uploads were tried while the server was down";
    ASSERT_TRUE(server.Start());
    // Taken after the restart, so the wait below ends only on an upload accepted by the returned
    // server.
    const int acceptedBeforeReturn = accepted();
    ASSERT_TRUE(host->RunUntil([&] { return accepted() > acceptedBeforeReturn; }, 300)) << "no upload after the return";
    // Gives the session more time to send what piled up during the outage before the files are
    // read.
    host->RunUntil([] { return false; }, 60);

    const auto keys = DeviceKeys();
    std::vector<std::int64_t> seqs;
    std::size_t uploadedSnapshots = 0;
    for (const auto& upload : host->Http().AcceptedUploads())
        for (const auto& s : Decode(upload, keys)) {
            seqs.push_back(s.seq);
            ++uploadedSnapshots;
        }
    // Snapshots still on the device complete the sequence but are left out of uploadedSnapshots,
    // which is later compared with the server's total.
    for (const auto& s : Decode(ReadBytes(deviceFolder.path() / "analytics.dat"), keys)) seqs.push_back(s.seq);
    ASSERT_FALSE(seqs.empty());

    // Every snapshot written is either stored or still waiting, none twice, none missing.
    std::sort(seqs.begin(), seqs.end());
    EXPECT_EQ(std::adjacent_find(seqs.begin(), seqs.end()), seqs.end()) << "a snapshot was uploaded twice";
    // For 5, 6, 7, 9 the span is 9 - 5 + 1 = 5 but only 4 numbers exist, so one is missing. The
    // duplicate check must stand beside it: 5, 6, 6, 8 has a span of 4 and 4 numbers.
    EXPECT_EQ(seqs.back() - seqs.front() + 1, static_cast<std::int64_t>(seqs.size())) << "a snapshot went missing";

    auto stats = Get("/api/stats");
    ASSERT_TRUE(stats.is_object());
    // Compares against the server's own count, so a snapshot it stored twice would show here even
    // if the device's uploads look right.
    EXPECT_EQ(stats["total"].get<std::int64_t>(), static_cast<std::int64_t>(uploadedSnapshots));
}

}  // namespace
}  // namespace Orvane::Testing
