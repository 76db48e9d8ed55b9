/*
 * Checks the JSON form of control, keys and upload documents against their binary form. Three
 * constant documents are the starting point: a test sends one through reader, encoder, parser and
 * writer and expects it back, or changes a field and looks at the result. The FromJson readers
 * answer for the form of a document, such as missing fields and number ranges. Whether a value
 * suits its key is decided later by EncodeUploadFile, which gets the keys file as well.
 */
#include <gtest/gtest.h>

#include "FormatTestHelpers.h"
#include "orvane/formats/ControlFilesEncoder.h"
#include "orvane/formats/FormatsJson.h"
#include "orvane/formats/UploadFileEncoder.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {
namespace {

using nlohmann::json;

// Event 58 stands before 51 and one key id is negative, so a round trip that sorted the events or
// dropped the sign would not give this document back.
const json kControl = json::parse(R"({
  "id": 7, "analytics_enabled": true, "attach_balances": true, "track_ui": false, "android_enabled": true,
  "ios_enabled": false, "regular_snapshot_interval": 300, "regular_snapshot_event_id": 69,
  "events": [{"event_id": 58, "keys": [1, 2, -3]}, {"event_id": 51, "keys": []}]
})");

// There is an entry for each value type from 0 to 9. Id 2 is listed twice, as type 5 for event 58
// and as type 1 for event 51, and id 9 belongs to event 0.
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

// The two large times are -2^40 and 2^40 - 1, the ends of a signed 41-bit number.
// 0.10000000149011612 is the float nearest to 0.1 written out as a double, so a Float key keeps
// it. NaN and the infinities are strings because JSON has no numbers for them. Id 2 is a number
// under event 58 and false under event 51, since the event picks the entry.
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
    auto control = Formats::ControlFromJson(kControl);
    ASSERT_TRUE(control) << control.error().Describe();
    Formats::ControlParameters_File parsed;
    // Parsing into a new object means that what is compared below comes from the encoded bytes
    // alone, so a field that one of the steps drops shows up as a difference.
    ASSERT_TRUE(parsed.Parse(Formats::EncodeControlParameters(*control)));
    EXPECT_EQ(Formats::ControlToJson(parsed), kControl);
}

TEST(FormatJsonTest, KeysRoundTrip) {
    auto keys = Formats::KeysFromJson(kKeys);
    ASSERT_TRUE(keys) << keys.error().Describe();
    auto parsed = Formats::KeysIndices_File::Parse(Formats::EncodeKeysIndices(*keys));
    ASSERT_TRUE(parsed) << parsed.error().Describe();
    // JSON arrays compare element by element, so the order of the entries and both entries with id
    // 2 have to survive.
    EXPECT_EQ(Formats::KeysToJson(*parsed), kKeys);
}

TEST(FormatJsonTest, UploadRoundTripThroughTheDeviceWriter) {
    TempFolder folder;
    auto keys = Formats::KeysFromJson(kKeys);
    ASSERT_TRUE(keys);
    auto upload = Formats::UploadFromJson(kUpload);
    ASSERT_TRUE(upload) << upload.error().Describe();
    // The first sequence number has to be the seq of the first snapshot, here 3; the next
    // snapshots then have to be 4 and 5.
    const Formats::UploadEncodeOptions options{.output = folder.path() / "out.dat",
                                               .key = kTestKey,
                                               .iv = kTestIv,
                                               .firstSequenceNumber = 3};
    auto encrypted = Formats::EncodeUploadFile(*upload, *keys, options);
    ASSERT_TRUE(encrypted) << encrypted.error().Describe();
    // Needs the same keys file, key and IV as the encoding, because the bytes do not say which
    // type a value has.
    auto decoded = Formats::DecodeUploadFile(*encrypted, *keys, kTestKey, kTestIv);
    ASSERT_TRUE(decoded) << decoded.error().Describe();
    EXPECT_EQ(Formats::UploadToJson(*decoded), kUpload);
}

TEST(FormatJsonTest, ReadingNamesTheFaultyField) {
    // Takes the document by value, so the shared constant stays as it is and a case differs from
    // it in one place.
    auto changed = [](json document, const json::json_pointer& at, json value) {
        document[at] = std::move(value);
        return document;
    };
    json missing = kControl;
    missing.erase("track_ui");
    json unknown = kKeys;
    unknown["keys"][1]["typo"] = 1;
    // The cases take error() straight from the result, so each document has to be one that the
    // reader rejects. 1LL << 40 is 1099511627776, too large for an int32 id and one more than the
    // largest 41-bit time. The duplicate case gives the second event the id 58, which the first
    // already has.
    const struct {
        const char* what;
        Platform::Error error;
        const char* names;
    } cases[] = {
        {"missing", Formats::ControlFromJson(missing).error(), "\"track_ui\" is missing"},
        {"wrong type", Formats::ControlFromJson(changed(kControl, "/events/0/keys/1"_json_pointer, "x")).error(),
         "\"events[0].keys[1]\""},
        {"duplicate event", Formats::ControlFromJson(changed(kControl, "/events/1/event_id"_json_pointer, 58)).error(),
         "listed twice"},
        {"out of range", Formats::ControlFromJson(changed(kControl, "/id"_json_pointer, 1LL << 40)).error(), "\"id\""},
        {"unknown field", Formats::KeysFromJson(unknown).error(), "\"keys[1].typo\" is not a known field"},
        {"bad value",
         Formats::UploadFromJson(changed(kUpload, "/snapshots/0/keys/0/value"_json_pointer, json::array())).error(),
         "\"snapshots[0].keys[0].value\""},
        {"time beyond 41 bits",
         Formats::UploadFromJson(changed(kUpload, "/snapshots/0/time_ms"_json_pointer, 1LL << 40)).error(),
         "\"snapshots[0].time_ms\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(c.error.message.find(c.names), std::string::npos) << c.error.message;
    }
}

// The default of 3 fits the first seq in kUpload, so a test that changes that seq has to pass its
// own number. The output path is the same on each call with the same folder.
Formats::UploadEncodeOptions OptionsFor(const TempFolder& folder, std::int32_t firstSequenceNumber = 3) {
    return Formats::UploadEncodeOptions{.output = folder.path() / "out.dat",
                                        .key = kTestKey,
                                        .iv = kTestIv,
                                        .firstSequenceNumber = firstSequenceNumber};
}

// Works on its own copy and replaces the value at a JSON pointer, so kUpload can serve case after
// case.
json Changed(json document, const json::json_pointer& at, json value) {
    document[at] = std::move(value);
    return document;
}

TEST(FormatJsonTest, UploadEncoderRefusesWhatWouldNotDecodeBack) {
    TempFolder folder;
    auto keys = Formats::KeysFromJson(kKeys);
    ASSERT_TRUE(keys);
    // Numbering starts at 3 here, so the second snapshot has to carry seq 4, and the 9 of the
    // first case is refused.
    const Formats::UploadEncodeOptions options = OptionsFor(folder);
    // Keys of the first snapshot by position: 0 Bool, 1 Integer, 2 _Half_Byte_Integer, 3 _One_Byte_Integer,
    // 4 _Half_Integer, 5 Float, 6 Double, 7 Char, 8 none; snapshot 1 key 0 is a String.
    const struct {
        const char* at;
        json value;
        // Part of the expected message, which in many cases also gives the value that would come
        // back. Halves round to the even neighbour: 1.5 and 2.5 both give 2, and 65.5 gives 66.
        // 16777217 is 2^24 + 1 and 9007199254740993 is 2^53 + 1, the first whole numbers that a
        // float and a double cannot hold.
        const char* says;
    } cases[] = {
        {"/snapshots/1/seq", 9, "snapshots[1].seq is 9"},
        {"/snapshots/0/keys/0/id", 99, "key id 99"},
        {"/snapshots/0/keys/1/value", nullptr, "snapshots[0].keys[1]: null is only for a key without a value type"},
        {"/snapshots/0/keys/8/value", 5, "snapshots[0].keys[8]: a key without a value type needs null"},
        {"/snapshots/0/keys/2/value", 16, "4 bits"},
        {"/snapshots/0/keys/3/value", 256, "8 bits"},
        {"/snapshots/0/keys/0/value", 1, "Bool key refuses"},
        {"/snapshots/1/keys/0/value", 5, "snapshots[1].keys[0]: String key refuses"},
        {"/snapshots/1/keys", json::array(), "snapshots[1].keys is empty"},
        {"/player_id", "short", "player_id"},
        {"/snapshots/0/platform", 1, "platform"},
        {"/snapshots/0/keys/1/value", 1.5, "snapshots[0].keys[1]: 1.5 would decode as 2 (Integer key)"},
        {"/snapshots/0/keys/1/value", 2.5, "snapshots[0].keys[1]: 2.5 would decode as 2 (Integer key)"},
        {"/snapshots/0/keys/1/value", true, "snapshots[0].keys[1]: true would decode as 1 (Integer key)"},
        {"/snapshots/0/keys/1/value", "12", "snapshots[0].keys[1]: \"12\" would decode as 12 (Integer key)"},
        {"/snapshots/0/keys/4/value", 70000, "snapshots[0].keys[4]: _Half_Integer key refuses int32 value"},
        {"/snapshots/0/keys/4/value", 1.25, "snapshots[0].keys[4]: 1.25 would decode as 1 (_Half_Integer key)"},
        {"/snapshots/0/keys/5/value", 0.1, "snapshots[0].keys[5]: 0.1 would decode as 0.10000000149011612 (Float key)"},
        {"/snapshots/0/keys/5/value", 16777217,
         "snapshots[0].keys[5]: 16777217 would decode as 16777216.0 (Float key)"},
        {"/snapshots/0/keys/5/value", "1.5", "snapshots[0].keys[5]: \"1.5\" would decode as 1.5 (Float key)"},
        {"/snapshots/0/keys/5/value", "+Infinity", "snapshots[0].keys[5]: \"+Infinity\" would decode as \"Infinity\""},
        {"/snapshots/0/keys/5/value", false, "snapshots[0].keys[5]: false would decode as 0.0 (Float key)"},
        {"/snapshots/0/keys/5/value", 1e300, "snapshots[0].keys[5]: Float key refuses double value"},
        {"/snapshots/0/keys/6/value", 9007199254740993LL,
         "snapshots[0].keys[6]: 9007199254740993 would decode as 9.007199254740992e+15 (Double key)"},
        {"/snapshots/0/keys/6/value", " 0.5", "snapshots[0].keys[6]: \" 0.5\" would decode as 0.5 (Double key)"},
        {"/snapshots/0/keys/6/value", true, "snapshots[0].keys[6]: true would decode as 1.0 (Double key)"},
        {"/snapshots/0/keys/7/value", 65.5, "snapshots[0].keys[7]: 65.5 would decode as 66 (Char key)"},
        {"/snapshots/0/keys/7/value", "65", "snapshots[0].keys[7]: \"65\" would decode as 65 (Char key)"},
        {"/snapshots/0/keys/7/value", 256, "snapshots[0].keys[7]: Char key refuses"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.at) + " = " + c.value.dump());
        auto upload = Formats::UploadFromJson(Changed(kUpload, json::json_pointer(c.at), c.value));
        // Reading has to succeed: the reader is not given the keys file, so the refusal under test
        // must come from the encoder.
        ASSERT_TRUE(upload) << upload.error().Describe();
        auto result = Formats::EncodeUploadFile(*upload, *keys, options);
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().message.find(c.says), std::string::npos) << result.error().message;
        // The message stays on one line even where it quotes the refused value.
        EXPECT_EQ(result.error().message.find('\n'), std::string::npos);
        // A refused upload must leave no output file. The cases share one path, so a file left by
        // one of them would also fail the ones after it.
        EXPECT_FALSE(std::filesystem::exists(options.output));
    }
}

// Every value accepted decodes back as the same JSON value, printed as the key's encoding prints
// it, and the printed form encodes to the very same bytes.
TEST(FormatJsonTest, UploadEncoderKeepsWhatDecodesBack) {
    TempFolder folder;
    auto keys = Formats::KeysFromJson(kKeys);
    ASSERT_TRUE(keys);
    const struct {
        const char* at;
        json value;
        // The text expected after decoding. An Integer key turns 3.0 into 3, while a Float key
        // turns 3 into 3.0. 3.4028234663852886e38 is the largest finite float and
        // 1.401298464324817e-45 the smallest above zero. 16777216 and 9007199254740992 are each
        // one below a number that the encoder refuses.
        const char* printed;
    } cases[] = {
        {"/snapshots/0/keys/1/value", -2147483648LL, "-2147483648"},
        {"/snapshots/0/keys/1/value", 3.0, "3"},
        {"/snapshots/0/keys/2/value", 0, "0"},
        {"/snapshots/0/keys/4/value", 32767, "32767"},
        {"/snapshots/0/keys/5/value", 3, "3.0"},
        {"/snapshots/0/keys/5/value", 16777216, "16777216.0"},
        {"/snapshots/0/keys/5/value", 3.4028234663852886e38, "3.4028234663852886e+38"},
        {"/snapshots/0/keys/5/value", 1.401298464324817e-45, "1.401298464324817e-45"},
        {"/snapshots/0/keys/5/value", "Infinity", "\"Infinity\""},
        {"/snapshots/0/keys/6/value", 9007199254740992LL, "9.007199254740992e+15"},
        {"/snapshots/0/keys/6/value", 0.1, "0.1"},
        {"/snapshots/0/keys/6/value", "NaN", "\"NaN\""},
        {"/snapshots/0/keys/7/value", 255, "255"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.at) + " = " + c.value.dump());
        const json document = Changed(kUpload, json::json_pointer(c.at), c.value);
        auto upload = Formats::UploadFromJson(document);
        ASSERT_TRUE(upload) << upload.error().Describe();
        auto encrypted = Formats::EncodeUploadFile(*upload, *keys, OptionsFor(folder));
        ASSERT_TRUE(encrypted) << encrypted.error().Describe();
        auto decoded = Formats::DecodeUploadFile(*encrypted, *keys, kTestKey, kTestIv);
        ASSERT_TRUE(decoded) << decoded.error().Describe();
        const json printed = Formats::UploadToJson(*decoded);
        // JSON numbers compare by value, so 3 and 3.0 count as equal here. The comparison of the
        // dumped text that follows is what fixes the printed form.
        EXPECT_EQ(printed, document);
        EXPECT_EQ(printed[json::json_pointer(c.at)].dump(), c.printed);

        // Goes through text and back, so digits lost in printing would change the bytes. The
        // second encoding uses the same output path, key and IV, and equal bytes show that nothing
        // of the first one is carried into it.
        auto again = Formats::UploadFromJson(json::parse(printed.dump()));
        ASSERT_TRUE(again) << again.error().Describe();
        auto reencrypted = Formats::EncodeUploadFile(*again, *keys, OptionsFor(folder));
        ASSERT_TRUE(reencrypted) << reencrypted.error().Describe();
        EXPECT_EQ(*reencrypted, *encrypted);
    }
}

TEST(FormatJsonTest, UploadSequenceNumbersWrapAsTheDeviceCounterDoes) {
    TempFolder folder;
    auto keys = Formats::KeysFromJson(kKeys);
    ASSERT_TRUE(keys);
    json document = kUpload;
    // Adding 1 to the largest int32 wraps to the smallest, so the three numbers run 2147483647,
    // -2147483648, -2147483647.
    document["snapshots"][0]["seq"] = 2147483647;
    document["snapshots"][1]["seq"] = -2147483648LL;
    document["snapshots"][2]["seq"] = -2147483647;
    auto upload = Formats::UploadFromJson(document);
    ASSERT_TRUE(upload) << upload.error().Describe();
    // The start has to be passed here, as the default of 3 would not match the first snapshot. A
    // check in wider arithmetic would expect 2147483648 next and refuse the second snapshot.
    auto encrypted = Formats::EncodeUploadFile(*upload, *keys, OptionsFor(folder, 2147483647));
    ASSERT_TRUE(encrypted) << encrypted.error().Describe();
    auto decoded = Formats::DecodeUploadFile(*encrypted, *keys, kTestKey, kTestIv);
    ASSERT_TRUE(decoded) << decoded.error().Describe();
    EXPECT_EQ(Formats::UploadToJson(*decoded), document);
}

}  // namespace
}  // namespace Orvane::Testing
