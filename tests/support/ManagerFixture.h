// A world for snapshot-manager tests: the fixture's fresh engine and settings, a scripted HTTP
// client installed in the services context, a push player id, a fixed wall clock, and helpers
// that build the server's two control files and read back the upload file.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "orvane/analytics_pipeline/AnalyticsExchange.h"
#include "orvane/analytics_pipeline/Analytics_Manager.h"
#include "orvane/core/BuildConfig.h"
#include "orvane/core/DataManager.h"
#include "orvane/core/ServicesContext.h"
#include "orvane/formats/ControlFilesEncoder.h"
#include "orvane/formats/KeyValueTypes.h"
#include "orvane/formats/KeysIndices_File.h"
#include "orvane/formats/UploadFileDecoder.h"
#include "support/DeclaredKey.h"
#include "support/FileBytes.h"
#include "support/HttpFakeClient.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {

using Formats::KeyInfo;
using Formats::KeyInfoPtr;
using Formats::KeyValueTypes;
using Services::Analytics_Manager;
using Services::AnalyticsExchange;
using Event = Services::Analytics_Manager::AnalyticsEvents;

inline const std::string kPlayerId = "4f1c2a9e-0b7d-4c3e-9a51-6d2e8f0c7b13";  // 36 units

inline KeyInfoPtr AutoKey(std::int32_t id, std::string name, std::int32_t eventId, KeyValueTypes type,
                          std::string scene, std::string object, std::string component, std::string member) {
    auto key = std::make_shared<KeyInfo>(*Key(id, type, eventId, std::move(name)));
    key->IsAutoKey = true;
    key->SceneName = std::move(scene);
    key->ObjectName = std::move(object);
    key->ComponentTypeName = std::move(component);
    key->PropertyName = std::move(member);
    return key;
}

class ManagerFixture : public ServicesTest {
protected:
    ManagerFixture() : http(*engine) {
        auto context = Services::Context();
        context.http = &http;
        Services::InstallContext(context);
        Services::DataManager::SetOneSignalPlayerId(kPlayerId);
        engine->SetUtcNow(std::chrono::sys_days{std::chrono::year{2026} / 3 / 14});
    }

    static std::vector<std::uint8_t> ControlFile(std::int32_t id, const std::vector<std::int32_t>& allowedEvents,
                                                 bool attachBalances = false, bool enabled = true) {
        Formats::ControlParameters_File control;
        control.ID = id;
        control.isAnalyticsEnabled = enabled;
        control.IsAndroidAnalyticsEnabled = true;
        control.IsAttachBalancesOnEachEvent = attachBalances;
        for (auto eventId : allowedEvents) control.AllowedEvents_And_AttachedKeys.Add(eventId);
        return Formats::EncodeControlParameters(control);
    }
    std::vector<std::uint8_t> KeysFile(std::vector<KeyInfoPtr> keys) {
        declaredKeys = keys;
        return Formats::EncodeKeysIndices(Formats::KeysIndices_File(0, std::move(keys)));
    }

    // The server answers both control files, and uploads with 200.
    void Serve(const std::vector<std::uint8_t>& control, const std::vector<std::uint8_t>& keys) {
        http.Answer(AnalyticsExchange::ControlParameter_URL, 200, control);
        http.Answer(AnalyticsExchange::KeysIndices_URL, 200, keys);
        http.Answer(AnalyticsExchange::PlayerData_URL, 200);
    }

    Analytics_Manager& CreateManager(std::int32_t uploadThreshold = 1'000'000) {
        auto& manager = engine->CreateGameObject("Analytics_Manager").AddComponent<Analytics_Manager>();
        manager.AnalyticsFile_SizeToUpload = uploadThreshold;
        return manager;
    }
    // What a new launch of the app starts from: the process-wide pipeline state is fresh, the
    // data folder and the settings are kept.
    Analytics_Manager& Relaunch(Analytics_Manager& old) {
        engine->Destroy(old.gameObject());
        Analytics_Manager::IS_ANALYTICS_ENABLED = true;
        Formats::KeysIndices_File::IsKeysLoaded = false;
        Formats::KeysIndices_File::Keys.clear();
        return CreateManager();
    }
    // Runs until the manager holds no busy flag and has nothing in flight.
    void Settle(Analytics_Manager& manager, double seconds = 1) {
        RunFor(seconds);
        EXPECT_FALSE(manager.IsRegisteringEvent());
    }

    std::string DataPath(const char* name) const { return dataFolder.str() + name; }
    bool UploadFileExists() const { return std::filesystem::exists(DataPath(AnalyticsExchange::ANALYTICS_FILE_NAME)); }
    Formats::DecodedUpload Decode(const std::vector<std::uint8_t>& encrypted) const {
        auto decoded = Formats::DecodeUploadFile(encrypted, Formats::KeysIndices_File(0, declaredKeys),
                                                 Services::Config().analyticsKey, Services::Config().analyticsIv);
        EXPECT_TRUE(decoded.ok()) << (decoded.ok() ? "" : decoded.error().Describe());
        return decoded.ok() ? *decoded : Formats::DecodedUpload{};
    }
    Formats::DecodedUpload UploadFile() const {
        return Decode(ReadBytes(DataPath(AnalyticsExchange::ANALYTICS_FILE_NAME)));
    }

    // Milliseconds from the upload file's base date to a wall-clock instant read as local time.
    std::int64_t MillisecondsAt(std::chrono::system_clock::time_point instant) const {
        auto base = std::chrono::sys_days{std::chrono::year{2018} / 11 / 20};
        return std::chrono::duration_cast<std::chrono::milliseconds>(instant + engine->UtcOffset() - base).count();
    }

    HttpFakeClient http;
    std::vector<KeyInfoPtr> declaredKeys;
};

}  // namespace Orvane::Testing
