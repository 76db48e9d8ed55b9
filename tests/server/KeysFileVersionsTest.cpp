// Every keys file the server has served stays with the store: a device that wrote its waiting
// file under an older keys file still has all of it stored after the server moved on, each
// snapshot decoded with the keys the device recorded it with.
#include <gtest/gtest.h>

#include "UploadFixture.h"
#include "orvane/formats/ControlFilesEncoder.h"
#include "orvane/formats/FormatsJson.h"
#include "orvane/formats/UploadFileEncoder.h"

namespace Orvane::Testing {
namespace {

struct KeySpec {
    int id;
    const char* name;
    int type;  // KeyValueTypes code
};

Bytes KeysFile(std::int64_t ticks, const std::vector<KeySpec>& specs) {
    nlohmann::json keys = nlohmann::json::array();
    for (const auto& spec : specs) {
        keys.push_back({{"id", spec.id},
                        {"auto", false},
                        {"scene", ""},
                        {"object", ""},
                        {"component", ""},
                        {"property", ""},
                        {"type", spec.type},
                        {"event_id", 58},
                        {"name", spec.name}});
    }
    auto parsed = Services::KeysFromJson({{"timestamp_ticks", ticks}, {"keys", keys}});
    EXPECT_TRUE(parsed) << parsed.error().Describe();
    return Services::EncodeKeysIndices(*parsed);
}

// Version 1 declares Won (Bool), Coins (Integer) and Name (String); version 2 has dropped Won and
// keeps Coins as a String.
const std::vector<KeySpec> kVersion1 = {{7, "Won", 1}, {12, "Coins", 5}, {20, "Name", 9}};
const std::vector<KeySpec> kVersion2 = {{12, "Coins", 9}, {20, "Name", 9}};
constexpr std::int64_t kTicks1 = 639000000000000000;
constexpr std::int64_t kTicks2 = 639100000000000000;

// The device's file of `count` snapshots written under `keys`.
Bytes WaitingFile(const Bytes& keysBytes, const std::vector<Services::DecodedKeyValue>& values, int count,
                  const std::filesystem::path& output, int player = 7) {
    auto keys = Services::KeysIndices_File::Parse(keysBytes);
    EXPECT_TRUE(keys) << keys.error().Describe();
    Services::DecodedUpload upload;
    upload.version = 2;
    upload.playerId = PlayerId(player);
    for (int i = 0; i < count; ++i) {
        upload.snapshots.push_back(Services::DecodedSnapshot{1 + i, 1, 58, 2, 1000 + i, values});
    }
    Services::UploadEncodeOptions options{output, Services::Config().analyticsKey, Services::Config().analyticsIv, 1};
    auto file = Services::EncodeUploadFile(upload, *keys, options);
    EXPECT_TRUE(file) << file.error().Describe();
    return file ? *file : Bytes{};
}

Services::DecodedKeyValue Key(int id, Platform::Value value, Services::KeyValueTypes type) {
    return {id, std::move(value), type};
}

TEST_P(EachStoreTest, AFileWrittenUnderAnOlderKeysFileIsStoredWithItsOwnDeclarations) {
    using T = Services::KeyValueTypes;
    const Bytes version1 = KeysFile(kTicks1, kVersion1);
    WriteBytes(keysFile, version1);
    StartServer();  // the server serves version 1, and so keeps it
    const Bytes waiting = WaitingFile(version1,
                                      {Key(7, true, T::Bool), Key(12, std::int32_t{250}, T::Integer),
                                       Key(20, std::string("ann"), T::String)},
                                      41, folder.path() / "waiting.dat");
    StopServer();

    WriteBytes(keysFile, KeysFile(kTicks2, kVersion2));
    StartServer();
    auto stored = PostUpload(waiting);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, 200) << stored->body;
    EXPECT_EQ(stored->body, "stored 41 new of 41 snapshots\n");
    EXPECT_EQ(StoredTotal(), 41);
    const auto listed = Snapshots(PlayerId(7))["snapshots"];
    ASSERT_EQ(listed.size(), 41u);
    EXPECT_EQ(listed[40]["keys"], nlohmann::json::parse(R"([{"id": 7, "type": "Bool", "value": true},
                                                             {"id": 12, "type": "Integer", "value": 250},
                                                             {"id": 20, "type": "String", "value": "ann"}])"));

    // A file valid under the newest keys file is decoded with that one; the server keeps both
    // across a restart, and a file valid under neither is refused with the newest one's reason.
    StopServer();
    StartServer();
    const Bytes current = WaitingFile(KeysFile(kTicks2, kVersion2),
                                      {Key(12, std::string("250"), T::String), Key(20, std::string("bob"), T::String)},
                                      3, folder.path() / "current.dat", 8);
    EXPECT_EQ(PostUpload(current)->status, 200);
    EXPECT_EQ(Snapshots(PlayerId(8))["snapshots"][0]["keys"][0]["type"], "String");
    EXPECT_EQ(PostUpload(waiting)->body, "stored 0 new of 41 snapshots\n");
    const Bytes neither = WaitingFile(KeysFile(kTicks1, {{31, "Other", 5}}), {Key(31, std::int32_t{1}, T::Integer)}, 1,
                                      folder.path() / "neither.dat");
    auto refused = PostUpload(neither);
    EXPECT_EQ(refused->status, 400);
    EXPECT_NE(refused->body.find("key id 31"), std::string::npos) << refused->body;
    EXPECT_EQ(StoredTotal(), 44);
}

}  // namespace
}  // namespace Orvane::Testing
