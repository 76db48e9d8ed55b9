// Seeded runs of several starts of one installation against the real orvane-server, with server
// answers that take seconds of play (so events happen during uploads), server outages, and the
// settings emptied or set back between starts. At the end every snapshot the device wrote is
// stored exactly once, with the time, event and values the device wrote, or still waits in the
// device's upload file; none is lost, none doubled, no number stands for two snapshots.
#include <map>
#include <random>

#include "faults/SessionFaultsFixture.h"
#include "orvane/formats/KeyValueTypes.h"
#include "orvane/platform/settings/SqliteSettings.h"

namespace Orvane::Testing {
namespace {

using Services::DecodedSnapshot;

// How the settings come back before a start.
enum class SettingsChange { Kept, CounterEmptied, AllEmptied, CounterSetBack };

const char* Describe(SettingsChange change) {
    switch (change) {
        case SettingsChange::Kept:
            return "settings kept";
        case SettingsChange::CounterEmptied:
            return "counter emptied";
        case SettingsChange::AllEmptied:
            return "settings emptied";
        case SettingsChange::CounterSetBack:
            return "counter set back";
    }
    return "";
}

nlohmann::json ValueJson(const Platform::Value& value) {
    return std::visit(
        [](const auto& v) -> nlohmann::json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Platform::Absent>)
                return nullptr;
            else if constexpr (std::is_same_v<T, char16_t>)
                return static_cast<std::int64_t>(v);
            else
                return v;
        },
        value);
}

// What the server's listing and the device's files have in common for one snapshot; numbers
// compare by value (the listing writes a float 180 as 180).
nlohmann::json Fingerprint(std::int64_t eventId, std::int64_t timeMs, const nlohmann::json& keys) {
    return {{"event", eventId}, {"time_ms", timeMs}, {"keys", keys}};
}

nlohmann::json Fingerprint(const DecodedSnapshot& snapshot) {
    nlohmann::json keys = nlohmann::json::array();
    for (const auto& key : snapshot.keys) keys.push_back({{"id", key.id}, {"value", ValueJson(key.value)}});
    return Fingerprint(snapshot.eventId, snapshot.timeMs, keys);
}

class SeededSessionsFaultsTest : public SessionFaultsFixture, public ::testing::WithParamInterface<std::uint64_t> {
protected:
    Services::DecodedUpload DecodeDeviceFile(const std::vector<std::uint8_t>& bytes) const {
        auto keys = Services::KeysIndices_File::Parse(ReadBytes(deviceFolder.path() / "keysIndices.dat"));
        EXPECT_TRUE(keys.ok());
        if (!keys.ok()) return {};
        auto decoded =
            Services::DecodeUploadFile(bytes, *keys, Services::Config().analyticsKey, Services::Config().analyticsIv);
        EXPECT_TRUE(decoded.ok()) << (decoded.ok() ? "" : decoded.error().Describe());
        return decoded.ok() ? *decoded : Services::DecodedUpload{};
    }
    void ChangeSettings(SettingsChange change, std::int32_t setBackBy) const {
        auto settings = Platform::SqliteSettings::Open((deviceFolder.path() / "settings.db").string());
        ASSERT_TRUE(settings.ok());
        auto& s = **settings;
        switch (change) {
            case SettingsChange::Kept:
                break;
            case SettingsChange::CounterEmptied:
                EXPECT_TRUE(s.DeleteKey("LastEventID").ok());
                break;
            case SettingsChange::AllEmptied:
                for (const char* key : {"LastEventID", "CPV", "KIV"}) EXPECT_TRUE(s.DeleteKey(key).ok());
                break;
            case SettingsChange::CounterSetBack:
                EXPECT_TRUE(s.SetInt("LastEventID", std::max(1, s.GetInt("LastEventID", 1) - setBackBy)).ok());
                break;
        }
    }
};

TEST_P(SeededSessionsFaultsTest, EverySnapshotIsStoredOnceWithItsOwnValuesOrStillWaits) {
    const std::uint64_t seed = GetParam();
    std::mt19937_64 random(seed);
    auto between = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };

    // Every snapshot the device sent and the server accepted, by sequence number.
    std::map<std::int64_t, std::vector<nlohmann::json>> written;
    auto noteWritten = [&](const DecodedSnapshot& snapshot) {
        auto& versions = written[snapshot.seq];
        const auto fingerprint = Fingerprint(snapshot);
        if (std::find(versions.begin(), versions.end(), fingerprint) == versions.end()) versions.push_back(fingerprint);
    };
    std::string story;
    for (int start = 0; start < 3; ++start) {
        if (start > 0) {
            const auto change = static_cast<SettingsChange>(std::uniform_int_distribution<int>(0, 3)(random));
            const auto setBackBy = std::uniform_int_distribution<std::int32_t>(1, 40)(random);
            ChangeSettings(change, setBackBy);
            story += std::string(", ") + Describe(change);
        }
        Sim::Scenario scenario = BusyScenario(3, 300);
        scenario.seed = seed * 10 + static_cast<std::uint64_t>(start);
        scenario.serverAnswerSeconds = between(0.5, 4);
        const double outageAt = between(20, 150);
        scenario.serverOutages = {{outageAt, outageAt + between(5, 40)}};
        auto host = Host(scenario, server.BaseUrl());
        ASSERT_TRUE(host);
        host->Run();
        for (const auto& upload : host->Http().AcceptedUploads())
            for (const auto& snapshot : DecodeDeviceFile(upload).snapshots) noteWritten(snapshot);
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + story);

    std::map<std::int64_t, nlohmann::json> waiting;
    const auto file = deviceFolder.path() / "analytics.dat";
    if (std::filesystem::exists(file))
        for (const auto& snapshot : DecodeDeviceFile(ReadBytes(file)).snapshots) {
            waiting[snapshot.seq] = Fingerprint(snapshot);
            noteWritten(snapshot);
        }

    auto listing = Get("/api/snapshots?player=" + Services::DataManager::OneSignalPlayerId());
    ASSERT_TRUE(listing.is_object());
    ASSERT_FALSE(listing.contains("next")) << "more snapshots than one page";
    std::map<std::int64_t, std::vector<nlohmann::json>> stored;
    for (const auto& s : listing["snapshots"]) {
        nlohmann::json keys = nlohmann::json::array();
        for (const auto& key : s["keys"]) keys.push_back({{"id", key["id"]}, {"value", key["value"]}});
        stored[s["seq"].get<std::int64_t>()].push_back(
            Fingerprint(s["event_id"].get<std::int64_t>(), s["time_ms"].get<std::int64_t>(), keys));
    }
    ASSERT_FALSE(stored.empty()) << "nothing reached the server";

    // No number was handed out twice, so each stands for one snapshot.
    for (const auto& [seq, versions] : written) EXPECT_EQ(versions.size(), 1u) << "seq " << seq << " written twice";
    for (const auto& [seq, copies] : stored) {
        EXPECT_EQ(copies.size(), 1u) << "seq " << seq << " stored " << copies.size() << " times";
        ASSERT_TRUE(written.count(seq)) << "seq " << seq << " stored but never written";
        EXPECT_EQ(copies.front(), written[seq].front()) << "seq " << seq << " stored with other values";
    }
    // Every number from 1 on is stored or waits (a file whose answer the session's end cut off
    // may be both: sent again, the server stores nothing new).
    const std::int64_t highest = written.rbegin()->first;
    std::vector<std::int64_t> lost;
    for (std::int64_t seq = 1; seq <= highest; ++seq)
        if (!stored.count(seq) && !waiting.count(seq)) lost.push_back(seq);
    EXPECT_TRUE(lost.empty()) << lost.size() << " snapshots neither stored nor waiting, first seq " << lost.front();
}

INSTANTIATE_TEST_SUITE_P(Seeds, SeededSessionsFaultsTest, ::testing::Values(1, 2, 3, 4));

// A fresh install whose push service gives the player id only after 45 s: the snapshots of the
// first moments, its Session_Start among them, wait for the id and reach the server.
TEST_F(SessionFaultsFixture, PlayerIdAfterFortyFiveSecondsStillGivesTheFirstSessionStart) {
    constexpr std::int64_t kSessionStart = 69;
    Sim::Scenario scenario = BusyScenario(3, 300);
    scenario.push.idAfterSeconds = 45;
    auto host = Host(scenario, server.BaseUrl());
    ASSERT_TRUE(host);
    host->Run();

    auto listing = Get("/api/snapshots?player=" + Services::DataManager::OneSignalPlayerId());
    ASSERT_TRUE(listing.is_object());
    std::vector<std::pair<std::int64_t, std::int64_t>> bySeq;  // (seq, event id)
    for (const auto& s : listing["snapshots"])
        bySeq.emplace_back(s["seq"].get<std::int64_t>(), s["event_id"].get<std::int64_t>());
    std::sort(bySeq.begin(), bySeq.end());
    ASSERT_FALSE(bySeq.empty()) << "nothing reached the server";
    EXPECT_EQ(bySeq.front(), std::make_pair(std::int64_t{1}, kSessionStart))
        << "the first snapshot is not the session's start";
    ExpectEverySnapshotStoredOnce();
}

}  // namespace
}  // namespace Orvane::Testing
