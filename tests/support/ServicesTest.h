// Fixture giving each test a fresh world: a new engine on a virtual clock, an empty in-memory
// settings store, an empty persistent data folder, and the services context installed. Each
// test case also runs in a process of its own (see tests/CMakeLists.txt), so statics are fresh.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "orvane/core/ServicesContext.h"
#include "orvane/platform/engine/Engine.h"
#include "orvane/platform/settings/MemorySettings.h"

namespace Orvane::Testing {

// A new, empty folder under the system's temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

class ServicesTest : public ::testing::Test {
protected:
    ServicesTest();
    ~ServicesTest() override;

    // Frames of 1/60 s on the virtual clock.
    void RunFor(double seconds) { engine->RunFor(seconds); }
    bool RunUntil(const std::function<bool()>& pred, double limitSeconds = 60) {
        return engine->RunUntil(pred, limitSeconds);
    }
    Platform::Log& log() { return engine->GetLog(); }

    TempFolder dataFolder;
    std::unique_ptr<Platform::MemorySettings> settings;
    std::unique_ptr<Platform::Engine> engine;
};

}  // namespace Orvane::Testing
