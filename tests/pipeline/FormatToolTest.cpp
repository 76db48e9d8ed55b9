#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "FormatTestHelpers.h"
#include "orvane/analytics_pipeline/Analytics_File.h"
#include "orvane/platform/crypto/DesCbc.h"
#include "support/FileBytes.h"
#include "support/RunProgram.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {
namespace {

class FormatToolTest : public ::testing::Test {
protected:
    // orvane-files run in the test's folder; `arguments` are words separated by spaces.
    CommandResult Tool(const std::string& arguments) {
        // Splits on white space with no quoting, so an argument cannot contain a space or be
        // empty.
        std::vector<std::string> words;
        std::istringstream in(arguments);
        for (std::string word; in >> word;) words.push_back(word);
        return RunProgram(ORVANE_BINARY_DIR "/orvane-files", words, {.workingFolder = folder.path()});
    }
    void Write(const std::string& name, const std::string& content) {
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before the tool is started. Binary mode keeps the bytes as given.
        std::ofstream(folder.path() / name, std::ios::binary) << content;
    }
    std::string Read(const std::string& name) { return ReadText(folder.path() / name); }

    TempFolder folder;
};

// Key 7 takes a bool and key 12 an Integer; the upload below gives values to both ids, and the
// failure cases rely on key 12 being an Integer.
const char* kKeysJson = R"({"timestamp_ticks": 5, "keys": [
  {"id": 7, "auto": false, "scene": "", "object": "", "component": "", "property": "", "type": 1, "event_id": 58, "name": "won"},
  {"id": 12, "auto": true, "scene": "main", "object": "Hud", "component": "Score", "property": "Value", "type": 5, "event_id": 58, "name": "score"}]})";

// The snapshot's seq is 5, so encoding it goes with --first-seq 5.
const char* kUploadJson = R"({"version": 2, "player_id": "0123456789abcdef0123456789abcdef0123", "snapshots": [
  {"seq": 5, "version": 1, "event_id": 58, "platform": 2, "time_ms": 1000, "keys": [{"id": 7, "value": true}, {"id": 12, "value": 250}]}]})";

TEST_F(FormatToolTest, EveryCommandHasHelp) {
    // The empty string stands for the program itself: after splitting, --help is the sole
    // argument.
    for (const char* command : {"", "control", "control decode", "control encode", "keys", "keys decode", "keys encode",
                                "upload", "upload decode", "upload encode"}) {
        SCOPED_TRACE(command);
        const CommandResult run = Tool(std::string(command) + " --help");
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_NE(run.out.find("Usage:"), std::string::npos);
    }
}

TEST_F(FormatToolTest, ControlGoldenFileDecodesAndEncodesBack) {
    // The last byte is the sum of those before it: 1 + 9 + 1 + 58 = 69, which is 0x45. Changing
    // any byte means changing it too.
    const Bytes golden = Hex("01 00 00 00 09 00 00 00 00 00 00 00 00 01 00 00 00 3A 00 00 00 00 00 00 00 45");
    Write("control.dat", std::string(golden.begin(), golden.end()));
    const CommandResult decoded = Tool("control decode control.dat");
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    const auto document = nlohmann::json::parse(decoded.out);
    EXPECT_EQ(document["id"], 1);
    EXPECT_EQ(document["android_enabled"], true);
    EXPECT_EQ(document["events"][0]["event_id"], 58);
    Write("control.json", decoded.out);
    ASSERT_EQ(Tool("control encode control.json again.dat").exitCode, 0);
    EXPECT_EQ(Read("again.dat"), Read("control.dat"));
}

TEST_F(FormatToolTest, UploadEncodesTheWorkedExampleAndDecodesIt) {
    Write("keys.json", kKeysJson);
    Write("upload.json", kUploadJson);
    ASSERT_EQ(Tool("keys encode keys.json keys.dat").exitCode, 0);
    const CommandResult encoded = Tool(
        "upload encode upload.json upload.dat --keys keys.dat --key 0123456789abcdef --iv 1234567890abcdef --first-seq "
        "5");
    ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
    const std::string file = Read("upload.dat");
    auto plain = Platform::DesCbc::Decrypt(Bytes(file.begin(), file.end()), kTestKey, kTestIv);
    ASSERT_TRUE(plain);
    EXPECT_EQ(Bytes(plain->begin() + 73, plain->end()),
              Hex("05 00 00 00 01 3A 00 02 E8 03 00 00 00 04 0E 00 02 0C 00 FA 00 00 00"));

    const CommandResult decoded =
        Tool("upload decode upload.dat --keys keys.dat --key 0123456789abcdef --iv 1234567890abcdef");
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    EXPECT_EQ(nlohmann::json::parse(decoded.out), nlohmann::json::parse(kUploadJson));

    // What decode prints encodes to the same bytes.
    Write("again.json", decoded.out);
    const CommandResult again = Tool(
        "upload encode again.json again.dat --keys keys.dat --key 0123456789abcdef --iv 1234567890abcdef --first-seq "
        "5");
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(Read("again.dat"), file);
}

TEST_F(FormatToolTest, UploadDefaultsToTheBuildCipherAndFirstSequenceOne) {
    Write("keys.json", kKeysJson);
    std::string upload = kUploadJson;
    // Without --first-seq numbering starts at 1, so the snapshot has to say 1 as well. The 8 is
    // the length of the replaced text, quotes and space included.
    upload.replace(upload.find("\"seq\": 5"), 8, "\"seq\": 1");
    Write("upload.json", upload);
    ASSERT_EQ(Tool("keys encode keys.json keys.dat").exitCode, 0);
    ASSERT_EQ(Tool("upload encode upload.json upload.dat --keys keys.dat").exitCode, 0);
    const std::string file = Read("upload.dat");
    // Shows which cipher was used by default; the content is checked by the decode below.
    EXPECT_TRUE(Platform::DesCbc::Decrypt(Bytes(file.begin(), file.end()), Services::Config().analyticsKey,
                                          Services::Config().analyticsIv));
    const CommandResult decoded = Tool("upload decode upload.dat --keys keys.dat");
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    EXPECT_EQ(nlohmann::json::parse(decoded.out), nlohmann::json::parse(upload));
}

TEST_F(FormatToolTest, FailuresAreOneLineAndExitOne) {
    Write("keys.json", kKeysJson);
    ASSERT_EQ(Tool("keys encode keys.json keys.dat").exitCode, 0);
    Write("short.dat", std::string("\x01\x02\x04", 3));
    Write("broken.json", "{\"id\": ");
    Write("upload.dat", std::string(16, 'x'));
    const std::string upload = kUploadJson;
    const auto withScore = [&](const std::string& value) {
        std::string changed = upload;
        return changed.replace(changed.find("250"), 3, value);
    };
    Write("fraction.json", withScore("1.5"));
    Write("text.json", withScore("\"250\""));
    Write("kept.dat", "what was there");
    const Bytes control = Hex("01 00 00 00 09 00 00 00 00 00 00 00 00 01 00 00 00 3A 00 00 00 00 00 00 00 45");
    Write("control.dat", std::string(control.begin(), control.end()));
    const Bytes unknownEvent = Hex("01 00 00 00 09 00 00 00 00 00 00 00 00 01 00 00 00 0C 00 00 00 00 00 00 00 17");
    Write("event12.dat", std::string(unknownEvent.begin(), unknownEvent.end()));
    const struct {
        const char* arguments;
        const char* says;
    } cases[] = {
        {"control decode short.dat", "short.dat: checksum mismatch"},
        {"keys decode missing.dat", "missing.dat: cannot open"},
        {"control encode broken.json out.dat", "broken.json: invalid JSON (at offset"},
        {"keys encode keys.dat out.dat", "keys.dat: invalid JSON"},
        {"upload decode upload.dat --keys keys.dat", "upload.dat: cannot decrypt"},
        {"upload decode upload.dat --keys keys.dat --key 12", "--key must be 16 hex digits"},
        {"upload decode upload.dat", "--keys is required"},
        {"upload encode fraction.json kept.dat --keys keys.dat --first-seq 5",
         "fraction.json: snapshots[0].keys[1]: 1.5 would decode as 2 (Integer key)"},
        {"upload encode text.json kept.dat --keys keys.dat --first-seq 5",
         "text.json: snapshots[0].keys[1]: \"250\" would decode as 250 (Integer key)"},
        {"control decode keys.dat", "keys.dat: holds a keys-indices file (2 keys, the first named \"won\")"},
        {"keys decode control.dat", "control.dat: holds a control-parameters file (id 1, events 58)"},
        {"control decode event12.dat", "event12.dat: allows event 12, which is not a snapshot event"},
        {"nothing", "(see --help)"},
        {"contrl decode control.dat",
         "unknown command \"contrl\" (did you mean control?); the commands of orvane-files are control, keys, upload "
         "(see --help)"},
        {"keys decod keys.dat",
         "unknown command \"decod\" (did you mean decode?); the commands of keys are decode, encode"},
        {"upload decode upload.dat --kyes keys.dat", "unknown option --kyes (did you mean --keys?) (see --help)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandResult run = Tool(c.arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "out.dat"));
    EXPECT_EQ(Read("kept.dat"), "what was there");
}

}  // namespace
}  // namespace Orvane::Testing
