#include <gtest/gtest.h>

#include "FormatTestHelpers.h"
#include "analytics_pipeline/ControlFilesEncoder.h"
#include "analytics_pipeline/FormatsJson.h"
#include "analytics_pipeline/UploadFileEncoder.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {
namespace {

using nlohmann::json;

const json kControl = json::parse(R"({
  "id": 7, "analytics_enabled": true, "attach_balances": true, "track_ui": false, "android_enabled": true,
  "ios_enabled": false, "regular_snapshot_interval": 300, "regular_snapshot_event_id": 69,
  "events": [{"event_id": 58, "keys": [1, 2, -3]}, {"event_id": 51, "keys": []}]
})");

const json kKeys = json::parse(R"({
  "timestamp_ticks": 636782688000000000,
  "keys": [
    {"id": 1, "auto": false, "scene": "", "object": "", "component": "", "property": "", "type": 1, "event_id": 58, "name": "won"},
    {"id": 2, "auto": true, "scene": "main", "object": "Hud", "component": "Score", "property": "Value", "type": 5, "event_id": 58, "name": "score"},
    {"id": 3, "auto": false, "scene": "", "object": "", "component": "", "property": "", "type": 2, "event_id": 58, "name": "half"},
    {"id": 4, "auto": false, "scene": "", "object": "", "component": "", "property": "", "type": 3, "event_id": 58, "name": "byte"},
    {"id": 5, "auto": false, "scene": "", "object": "", "component": "", "property": "", "type": 4, "event_id": 58, "name": "short"},
    {"id": 6, "auto": false, "scene": "", "object": "", "component": "", "property": "", "type": 6, "event_id": 58, "name": "float"},
    {"id": 7, "auto": false, "scene": "", "object": "", "component": "", "property": "", "type": 7, "event_id": 58, "name": "double"},
    {"id": 8, "auto": false, "scene": "", "object": "", "component": "", "property": "", "type": 8, "event_id": 58, "name": "char"},
    {"id": 9, "auto": false, "scene": "", "object": "", "component": "", "property": "", "type": 9, "event_id": 0, "name": "n\u00e4me"},
    {"id": 10, "auto": false, "scene": "", "object": "", "component": "", "property": "", "type": 0, "event_id": 58, "name": "none"},
    {"id": 2, "auto": false, "scene": "", "object": "", "component": "", "property": "", "type": 1, "event_id": 51, "name": "other"}
  ]
})");

const json kUpload = json::parse(R"({
  "version": 2, "player_id": "0123456789abcdef0123456789abcdef0123",
  "snapshots": [
    {"seq": 3, "version": 1, "event_id": 58, "platform": 2, "time_ms": 1000,
     "keys": [{"id": 1, "value": true}, {"id": 2, "value": 250}, {"id": 3, "value": 15}, {"id": 4, "value": 255},
              {"id": 5, "value": -32768}, {"id": 6, "value": 0.10000000149011612}, {"id": 7, "value": -0.1},
              {"id": 8, "value": 65}, {"id": 10, "value": null}, {"id": 6, "value": "NaN"},
              {"id": 7, "value": "-Infinity"}, {"id": 2, "value": 2147483647}]},
    {"seq": 4, "version": 1, "event_id": 0, "platform": 2, "time_ms": -1099511627776,
     "keys": [{"id": 9, "value": "h\u00e9llo \ud83d\ude00"}]},
    {"seq": 5, "version": 1, "event_id": 51, "platform": 2, "time_ms": 1099511627775,
     "keys": [{"id": 2, "value": false}, {"id": 9, "value": ""}]}
  ]
})");

TEST(FormatJsonTest, ControlRoundTrip) {
    auto control = Services::ControlFromJson(kControl);
    ASSERT_TRUE(control) << control.error().Describe();
    Services::ControlParameters_File parsed;
    ASSERT_TRUE(parsed.Parse(Services::EncodeControlParameters(*control)));
    EXPECT_EQ(Services::ControlToJson(parsed), kControl);
}

TEST(FormatJsonTest, KeysRoundTrip) {
    auto keys = Services::KeysFromJson(kKeys);
    ASSERT_TRUE(keys) << keys.error().Describe();
    auto parsed = Services::KeysIndices_File::Parse(Services::EncodeKeysIndices(*keys));
    ASSERT_TRUE(parsed) << parsed.error().Describe();
    EXPECT_EQ(Services::KeysToJson(*parsed), kKeys);
}

TEST(FormatJsonTest, UploadRoundTripThroughTheDeviceWriter) {
    TempFolder folder;
    auto keys = Services::KeysFromJson(kKeys);
    ASSERT_TRUE(keys);
    auto upload = Services::UploadFromJson(kUpload);
    ASSERT_TRUE(upload) << upload.error().Describe();
    const Services::UploadEncodeOptions options{
        .output = folder.path() / "out.dat", .key = kTestKey, .iv = kTestIv, .firstSequenceNumber = 3};
    auto encrypted = Services::EncodeUploadFile(*upload, *keys, options);
    ASSERT_TRUE(encrypted) << encrypted.error().Describe();
    auto decoded = Services::DecodeUploadFile(*encrypted, *keys, kTestKey, kTestIv);
    ASSERT_TRUE(decoded) << decoded.error().Describe();
    EXPECT_EQ(Services::UploadToJson(*decoded), kUpload);
}

TEST(FormatJsonTest, ReadingNamesTheFaultyField) {
    auto changed = [](json document, const json::json_pointer& at, json value) {
        document[at] = std::move(value);
        return document;
    };
    json missing = kControl;
    missing.erase("track_ui");
    json unknown = kKeys;
    unknown["keys"][1]["typo"] = 1;
    const struct {
        const char* what;
        Platform::Error error;
        const char* names;
    } cases[] = {
        {"missing", Services::ControlFromJson(missing).error(), "\"track_ui\" is missing"},
        {"wrong type", Services::ControlFromJson(changed(kControl, "/events/0/keys/1"_json_pointer, "x")).error(),
         "\"events[0].keys[1]\""},
        {"duplicate event", Services::ControlFromJson(changed(kControl, "/events/1/event_id"_json_pointer, 58)).error(),
         "listed twice"},
        {"out of range", Services::ControlFromJson(changed(kControl, "/id"_json_pointer, 1LL << 40)).error(), "\"id\""},
        {"unknown field", Services::KeysFromJson(unknown).error(), "\"keys[1].typo\" is not a known field"},
        {"bad value", Services::UploadFromJson(changed(kUpload, "/snapshots/0/keys/0/value"_json_pointer, json::array())).error(),
         "\"snapshots[0].keys[0].value\""},
        {"time beyond 41 bits", Services::UploadFromJson(changed(kUpload, "/snapshots/0/time_ms"_json_pointer, 1LL << 40)).error(),
         "\"snapshots[0].time_ms\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(c.error.message.find(c.names), std::string::npos) << c.error.message;
    }
}

TEST(FormatJsonTest, UploadEncoderRefusesWhatWouldNotDecodeBack) {
    TempFolder folder;
    auto keys = Services::KeysFromJson(kKeys);
    ASSERT_TRUE(keys);
    auto attempt = [&](const json::json_pointer& at, json value) {
        json document = kUpload;
        document[at] = std::move(value);
        auto upload = Services::UploadFromJson(document);
        EXPECT_TRUE(upload) << upload.error().Describe();
        const Services::UploadEncodeOptions options{
            .output = folder.path() / "out.dat", .key = kTestKey, .iv = kTestIv, .firstSequenceNumber = 3};
        auto result = Services::EncodeUploadFile(*upload, *keys, options);
        EXPECT_FALSE(result);
        EXPECT_FALSE(std::filesystem::exists(options.output));
        return result ? std::string() : result.error().message;
    };
    EXPECT_NE(attempt("/snapshots/1/seq"_json_pointer, 9).find("snapshots[1].seq is 9"), std::string::npos);
    EXPECT_NE(attempt("/snapshots/0/keys/0/id"_json_pointer, 99).find("key id 99"), std::string::npos);
    EXPECT_NE(attempt("/snapshots/0/keys/1/value"_json_pointer, nullptr).find("snapshots[0].keys[1]"), std::string::npos);
    EXPECT_NE(attempt("/snapshots/0/keys/2/value"_json_pointer, 16).find("4 bits"), std::string::npos);
    EXPECT_NE(attempt("/snapshots/0/keys/0/value"_json_pointer, 1).find("Bool key refuses"), std::string::npos);
    EXPECT_NE(attempt("/snapshots/1/keys"_json_pointer, json::array()).find("snapshots[1].keys is empty"), std::string::npos);
    EXPECT_NE(attempt("/player_id"_json_pointer, "short").find("player_id"), std::string::npos);
    EXPECT_NE(attempt("/snapshots/0/platform"_json_pointer, 1).find("platform"), std::string::npos);
}

}  // namespace
}  // namespace Orvane::Testing
