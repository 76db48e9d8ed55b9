// The server with the files of the orvane-files tool: control and keys given in their JSON
// forms are compiled to the exact binary files, and uploads encoded by `orvane-files upload
// encode` (the device's writer) are stored once, a grown one adding only its new records.
#include <fstream>

#include "UploadFixture.h"
#include "support/FileBytes.h"

namespace Orvane::Testing {
namespace {

// Has to compile to the very bytes ControlFileBytes() returns, so a change to either needs the
// same change in the other.
const char* kControlJson = R"({"analytics_enabled": true, "android_enabled": true, "attach_balances": false,
  "events": [{"event_id": 58, "keys": []}], "id": 1, "ios_enabled": false,
  "regular_snapshot_event_id": 0, "regular_snapshot_interval": 0, "track_ui": false})";

// Ids 7 and 12 are the ones EncodeUpload fills in: 7 (type 1) gets true or false there, 12 (type
// 5) gets a whole number.
const char* kKeysJson = R"({"timestamp_ticks": 636782112000000000, "keys": [
  {"auto": false, "component": "", "event_id": 58, "id": 7, "name": "Won", "object": "", "property": "", "scene": "", "type": 1},
  {"auto": false, "component": "", "event_id": 58, "id": 12, "name": "Coins", "object": "", "property": "", "scene": "", "type": 5}]})";

class FilesToolTest : public ServerTest {
protected:
    std::filesystem::path Write(const std::string& name, const std::string& text) {
        auto path = folder.path() / name;
        // The stream is a temporary, closed when this statement ends, so the text is on disk
        // before the path is handed to another program. A file of the same name is overwritten.
        std::ofstream(path) << text;
        return path;
    }

    // An upload of `count` snapshots with coins 100, 101, ... encoded by the tool.
    Bytes EncodeUpload(const std::string& playerId, int count) {
        nlohmann::json snapshots = nlohmann::json::array();
        for (int i = 0; i < count; ++i) {
            // Each record depends on i alone, never on count, so a longer upload begins with the
            // same records as a shorter one. For i = 2 that is seq 3, time_ms 3000, true and 102
            // coins.
            snapshots.push_back({{"event_id", 58},
                                 {"version", 1},
                                 {"platform", 2},
                                 {"seq", i + 1},
                                 {"time_ms", 1000 * (i + 1)},
                                 {"keys", {{{"id", 7}, {"value", i % 2 == 0}}, {{"id", 12}, {"value", 100 + i}}}}});
        }
        nlohmann::json upload = {{"version", 2}, {"player_id", playerId}, {"snapshots", snapshots}};
        auto in = Write("upload.json", upload.dump());
        auto out = folder.path() / "analytics.dat";
        auto result = RunProgram(ORVANE_BINARY_DIR "/orvane-files",
                                 {"upload", "encode", "--keys", keysFile.string(), in.string(), out.string()});
        // An ASSERT cannot be used in a function that returns a value, so a failed run is only
        // recorded here and the test goes on.
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return ReadBytes(out);
    }
};

TEST_F(FilesToolTest, JsonFormsAreServedAsTheirExactBinaryFiles) {
    controlFile = Write("control.json", kControlJson);
    keysFile = Write("keys.json", kKeysJson);
    // Both paths have to be set before the server starts.
    StartServer();
    EXPECT_EQ(Client().Get(kControlPath)->body, AsText(ControlFileBytes()));
    EXPECT_EQ(Client().Get(kKeysPath)->body, AsText(KeysFileBytes()));
}

TEST_F(FilesToolTest, ToolEncodedUploadIsStoredOnceAndAGrownOneAddsOnlyItsNewRecords) {
    StartServer();
    const std::string player = PlayerId(42);
    const Bytes first = EncodeUpload(player, 3);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(PostUpload(first, player)->body, "stored 3 new of 3 snapshots\n");
    EXPECT_EQ(PostUpload(first, player)->body, "stored 0 new of 3 snapshots\n");
    // Records 1 to 3 are stored already, so only seq 4 and 5 are new.
    EXPECT_EQ(PostUpload(EncodeUpload(player, 5), player)->body, "stored 2 new of 5 snapshots\n");

    auto listed = Snapshots(player)["snapshots"];
    // The loop below indexes five entries, so a wrong size has to end the test here.
    ASSERT_EQ(listed.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(listed[i]["seq"], i + 1);
        EXPECT_EQ(listed[i]["time_ms"], 1000 * (i + 1));
        EXPECT_EQ(listed[i]["keys"][0]["value"], i % 2 == 0);
        EXPECT_EQ(listed[i]["keys"][1]["value"], 100 + i);
    }
    // Eleven records were sent for event 58 (3 + 3 + 5), and the repeated ones must not be
    // counted.
    EXPECT_EQ(Stats()["per_event"]["58"], 5);
}

}  // namespace
}  // namespace Orvane::Testing
