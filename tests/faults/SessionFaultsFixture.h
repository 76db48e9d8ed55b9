// A simulated device session against the real orvane-server, and the check every fault test
// ends with: each snapshot the device wrote is stored by the server exactly once, or still waits
// in the device's upload file; none is missing.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "orvane/core/BuildConfig.h"
#include "orvane/core/DataManager.h"
#include "orvane/core/ServicesContext.h"
#include "orvane/formats/KeysIndices_File.h"
#include "orvane/formats/UploadFileDecoder.h"
#include "orvane/platform/settings/Settings.h"
#include "sim/host/ObservedHttpClient.h"
#include "sim/host/SimHost.h"
#include "support/BuiltInServerFolder.h"
#include "support/FileBytes.h"
#include "support/OrvaneServerProcess.h"
#include "support/ServicesTest.h"
#include "support/SimSessionSetUp.h"

namespace Orvane::Testing {

// Every level is won in 20 to 30 s, and small upload files go out often.
inline Sim::Scenario BusyScenario(double minutes, std::int32_t uploadThreshold = 250) {
    return WinningScenario("faults", 5, minutes, uploadThreshold);
}

class SessionFaultsFixture : public ::testing::Test {
protected:
    SessionFaultsFixture() : server(BuiltInServerFolder(serverFolder.path())) {}

    void SetUp() override { ASSERT_TRUE(server.Start()) << "orvane-server did not come up"; }

    std::unique_ptr<Sim::SimHost> Host(Sim::Scenario scenario, const std::string& serverUrl) {
        return CreateSimHost(std::move(scenario), deviceFolder.str(), serverUrl);
    }

    nlohmann::json Get(const std::string& path) const {
        httplib::Client client(server.BaseUrl());
        auto answer = client.Get(path);
        if (!answer || answer->status != 200) return nullptr;
        return nlohmann::json::parse(answer->body, nullptr, false);
    }

    // Sequence numbers of the snapshots still waiting in the device's upload file.
    std::vector<std::int64_t> PendingSeqs() const {
        const auto file = deviceFolder.path() / "analytics.dat";
        if (!std::filesystem::exists(file)) return {};
        auto keys = Formats::KeysIndices_File::Parse(ReadBytes(deviceFolder.path() / "keysIndices.dat"));
        EXPECT_TRUE(keys.ok()) << "the device has cached the keys file: " << (keys.ok() ? "" : keys.error().Describe());
        if (!keys.ok()) return {};
        auto decoded = Formats::DecodeUploadFile(ReadBytes(file), *keys, Services::Config().analyticsKey,
                                                 Services::Config().analyticsIv);
        EXPECT_TRUE(decoded.ok()) << (decoded.ok() ? "" : decoded.error().Describe());
        std::vector<std::int64_t> seqs;
        if (decoded.ok())
            for (const auto& s : decoded->snapshots) seqs.push_back(s.seq);
        return seqs;
    }

    // The server holds each written snapshot once, or it still waits on the device; the device
    // has written every sequence number from 1 up to its counter.
    // With somethingStored false, a session that wrote nothing passes too.
    void ExpectEverySnapshotStoredOnce(bool somethingStored = true) {
        const std::string player = Services::DataManager::OneSignalPlayerId();
        ASSERT_FALSE(player.empty());
        auto stored = Get("/api/snapshots?player=" + player);
        ASSERT_TRUE(stored.is_object());
        std::vector<std::int64_t> storedSeqs;
        for (const auto& s : stored["snapshots"]) storedSeqs.push_back(s["seq"].get<std::int64_t>());
        if (!somethingStored && storedSeqs.empty() && PendingSeqs().empty()) return;
        ASSERT_FALSE(storedSeqs.empty()) << "nothing reached the server";
        std::set<std::int64_t> distinct(storedSeqs.begin(), storedSeqs.end());
        EXPECT_EQ(distinct.size(), storedSeqs.size()) << "a snapshot was stored twice";
        auto stats = Get("/api/stats");
        ASSERT_TRUE(stats.is_object());
        EXPECT_EQ(stats["total"].get<std::int64_t>(), static_cast<std::int64_t>(storedSeqs.size()));

        for (auto seq : PendingSeqs()) distinct.insert(seq);
        auto* settings = Services::Context().settings;
        ASSERT_NE(settings, nullptr);
        const std::int64_t lastWritten = settings->GetInt("LastEventID") - 1;
        std::vector<std::int64_t> missing;
        for (std::int64_t seq = 1; seq <= lastWritten; ++seq)
            if (!distinct.count(seq)) missing.push_back(seq);
        EXPECT_TRUE(missing.empty()) << missing.size() << " of " << lastWritten
                                     << " written snapshots neither stored nor waiting, first seq " << missing.front();
        EXPECT_EQ(*distinct.rbegin(), lastWritten) << "stored or waiting beyond what the device wrote";
    }

    TempFolder serverFolder;
    TempFolder deviceFolder;
    OrvaneServerProcess server;
};

}  // namespace Orvane::Testing
