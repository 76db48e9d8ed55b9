// A snapshot manager in a fresh data folder, with control files served from memory that allow
// one event and its string-valued keys. The bench sets the player data it needs, starts the
// manager, fills the upload file and keeps it, so that every measured write starts from the
// same file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "MemoryControlServer.h"
#include "orvane/analytics_pipeline/Analytics_Manager.h"
#include "orvane/core/DataManager.h"
#include "orvane/core/ServicesContext.h"
#include "orvane/formats/ControlFilesEncoder.h"
#include "orvane/formats/KeyValueTypes.h"
#include "orvane/formats/KeysIndices_File.h"
#include "orvane/platform/engine/Engine.h"
#include "orvane/platform/files/DurableFile.h"
#include "orvane/platform/settings/MemorySettings.h"

namespace Orvane::Bench {

// Sets up everything an Analytics_Manager needs to run in a bench, and tears it down again. The
// constructor builds the folder, then the engine on it, then the server that answers through that
// engine, and installs a context holding raw pointers to them. After that the caller runs
// StartManager, lets the manager write, calls KeepFile once and RestoreFile before a measured
// write. The installed context is shared by the whole process, so two worlds must not be alive at
// the same time.
class ManagerWorld {
public:
    // `extendContext` adds the bench's own services to the context before it is installed.
    ManagerWorld(std::int32_t eventId, const std::vector<std::string>& stringKeys,
                 const std::function<void(Services::ServicesContext&)>& extendContext = {}) {
        // The random suffix gives each world a folder of its own, so a file left by another run is
        // not picked up.
        folder_ = std::filesystem::temp_directory_path() / ("orvane-bench-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder_);
        Platform::Engine::Options options;
        options.persistentDataPath = folder_.string();
        engine_ = std::make_unique<Platform::Engine>(options);

        Services::ControlParameters_File control;
        control.ID = 5;
        control.isAnalyticsEnabled = true;
        control.IsAndroidAnalyticsEnabled = true;
        control.AllowedEvents_And_AttachedKeys.Add(eventId);
        std::vector<Services::KeyInfoPtr> keys;
        for (const std::string& name : stringKeys) {
            auto key = std::make_shared<Services::KeyInfo>();
            // IDs count from 1 in the order of the names: three names get 1, 2 and 3.
            key->ID = static_cast<std::int32_t>(keys.size() + 1);
            key->Name = name;
            key->EventID = eventId;
            key->ValueTypeID = static_cast<std::int32_t>(Services::KeyValueTypes::String);
            keys.push_back(std::move(key));
        }
        // The server keeps a reference to the engine and posts its answers there, so the engine
        // must exist first.
        server_ =
            std::make_unique<MemoryControlServer>(*engine_, Services::EncodeControlParameters(control),
                                                  Services::EncodeKeysIndices(Services::KeysIndices_File(0, keys)));
        Services::ServicesContext context;
        context.engine = engine_.get();
        context.settings = &settings_;
        context.http = server_.get();
        // Runs after the three fields are filled in, so the callback can replace them as well as
        // add to them.
        if (extendContext) extendContext(context);
        Services::InstallContext(context);
        Services::DataManager::SetOneSignalPlayerId("4f1c2a9e-0b7d-4c3e-9a51-6d2e8f0c7b13");
    }
    // The engine goes first, while the settings, the server and the installed context its objects
    // may use still exist. The context is then emptied, before the members it points to are
    // destroyed.
    ~ManagerWorld() {
        manager_ = nullptr;
        engine_.reset();
        Services::InstallContext({});
        std::error_code ec;
        // The error_code overload reports a failed removal through ec instead of throwing out of
        // the destructor.
        std::filesystem::remove_all(folder_, ec);
    }
    ManagerWorld(const ManagerWorld&) = delete;
    ManagerWorld& operator=(const ManagerWorld&) = delete;

    // The third argument is the upload threshold, 1 << 30 or 1,073,741,824 bytes, far above the
    // size of a bench file.
    void StartManager() {
        auto& object = engine_->CreateGameObject("Analytics_Manager");
        manager_ = &object.AddComponent<Services::Analytics_Manager>();
        manager_->Initialize(0, 0, 1 << 30);
    }
    void RemoveManager() {
        engine_->Destroy(manager_->gameObject());
        manager_ = nullptr;
    }

    // The upload file must already exist, since the read result is dereferenced unchecked.
    void KeepFile() { savedFile_ = *Platform::ReadWholeFile(FilePath()); }
    // Needs an earlier KeepFile: until then savedFile_ is empty.
    void RestoreFile() { (void)Platform::ReplaceFileDurably(FilePath(), savedFile_); }
    std::filesystem::path FilePath() const { return folder_ / "analytics.dat"; }

    // Valid only between StartManager and RemoveManager; outside that span the pointer is null.
    Services::Analytics_Manager& manager() { return *manager_; }
    Platform::Engine& engine() { return *engine_; }
    Platform::Settings& settings() { return settings_; }

private:
    std::filesystem::path folder_;
    Platform::MemorySettings settings_;
    std::unique_ptr<Platform::Engine> engine_;
    std::unique_ptr<MemoryControlServer> server_;
    // Not owned: the component belongs to a game object of the engine.
    Services::Analytics_Manager* manager_ = nullptr;
    std::vector<std::uint8_t> savedFile_;
};

}  // namespace Orvane::Bench
