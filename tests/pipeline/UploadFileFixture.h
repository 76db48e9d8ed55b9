// The device's upload file in a scratch folder, written with the test key by the writer the game
// uses: the settings it keeps its sequence and redo record in, and the log it reports to.
#pragma once

#include <filesystem>

#include "FormatTestHelpers.h"
#include "orvane/analytics_pipeline/Analytics_File.h"
#include "orvane/formats/KeysIndices_File.h"
#include "orvane/platform/engine/Log.h"
#include "orvane/platform/settings/MemorySettings.h"
#include "support/DeclaredKey.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {

// The two keys the fixture's snapshots carry, declared for the writer while a test runs.
inline const Formats::KeyInfoPtr kFileFlag = Key(1, Formats::KeyValueTypes::Bool);
inline const Formats::KeyInfoPtr kFileText = Key(2, Formats::KeyValueTypes::String);

class UploadFileFixture : public ::testing::Test {
protected:
    UploadFileFixture() { Formats::KeysIndices_File::Keys = {kFileFlag, kFileText}; }
    ~UploadFileFixture() override { Formats::KeysIndices_File::Keys.clear(); }

    std::filesystem::path path() const { return folder.path() / "analytics.dat"; }
    // The writer's target; `files` null for the real file system.
    Services::Analytics_File::Target Target(Platform::FileSystem* files = nullptr) {
        return {.path = path(),
                .settings = &settings,
                .playerId = kFormatPlayerId,
                .key = kTestKey,
                .iv = kTestIv,
                .log = &log,
                .files = files};
    }

    TempFolder folder;
    Platform::MemorySettings settings;
    Platform::Log log;
};

}  // namespace Orvane::Testing
