// Uploads that decrypt but are damaged or forged: a broken fixed value of the format, a part
// named after another player than the file's header, single-bit flips. Each is 400 and stores
// nothing, so a damaged copy can never stand in for the true one.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <random>

#include "UploadFixture.h"
#include "server/ServedFiles.h"
#include "server/ingest/UploadEndpoint.h"
#include "server/ingest/UploadRules.h"
#include "server/store/sqlite/SqliteSnapshotStore.h"

namespace Orvane::Testing {
namespace {

class DamagedUploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto files = Server::ServedFiles::FromBytes(ControlFileBytes(), KeysFileBytes());
        ASSERT_TRUE(files) << files.error().Describe();
        files_ = std::make_unique<Server::ServedFiles>(std::move(*files));
        auto store = Server::SqliteSnapshotStore::Open(folder.path());
        ASSERT_TRUE(store) << store.error().Describe();
        store_ = std::move(*store);
        endpoint_ = std::make_unique<Server::UploadEndpoint>(files_->keys, *store_, Services::Config().analyticsKey,
                                                             Services::Config().analyticsIv);
    }

    Server::UploadReply Post(const Bytes& encrypted, const std::string& fileName = "file.dat") const {
        auto form = DeviceForm(encrypted, fileName);
        return endpoint_->Handle(form.contentType, form.body);
    }
    std::int64_t StoredTotal() const { return store_->ReadStats()->total; }

    TempFolder folder;
    std::unique_ptr<Server::ServedFiles> files_;
    std::unique_ptr<Server::SqliteSnapshotStore> store_;
    std::unique_ptr<Server::UploadEndpoint> endpoint_;
};

// Offsets in a plain upload of one header and records of SnapshotRecordBytes.
constexpr std::size_t kHeader = 73;
constexpr std::size_t kRecord = 23;

struct Damage {
    const char* name;
    std::function<void(Bytes&)> apply;  // on a plain upload of three records
    const char* reasonPart;
};

TEST_F(DamagedUploadTest, BrokenFixedValuesAreRefusedAndNothingOfTheFileIsStored) {
    const std::vector<Damage> cases = {
        {"format version 7", [](Bytes& p) { p[0] = 7; }, "format version 7, expected 2"},
        {"record version 9 in the last record", [](Bytes& p) { p[kHeader + 2 * kRecord + 4] = 9; },
         "record 3 (seq 3) has record version 9"},
        {"platform 7", [](Bytes& p) { p[kHeader + kRecord + 7] = 7; }, "record 2 (seq 2) has platform 7"},
        {"event 999", [](Bytes& p) { p[kHeader + 5] = 0xE7, p[kHeader + 6] = 0x03; },
         "record 1 (seq 1) has event id 999, not one of the snapshot events"},
        {"everything forged at once",
         [](Bytes& p) {
             p[0] = 7;
             p[kHeader + 4] = 9;
             p[kHeader + 7] = 7;
             p[kHeader + 5] = 0xE7, p[kHeader + 6] = 0x03;
         },
         "format version 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes plain = PlainUpload(PlayerId(1), 1, 3);
        c.apply(plain);
        auto reply = Post(Encrypt(plain));
        EXPECT_EQ(reply.status, 400);
        EXPECT_NE(reply.message.find(c.reasonPart), std::string::npos) << reply.message;
    }
    EXPECT_EQ(StoredTotal(), 0);
}

TEST_F(DamagedUploadTest, EventIdsOutsideTheSnapshotEventsAreRefused) {
    // A record of no keys decodes under any event id; only the snapshot events' ids and 0 pass.
    auto recordOfEvent = [](std::uint16_t eventId) {
        Bytes plain = PlainUpload(PlayerId(2), 1, 0);
        Bytes record = {0x01,
                        0x00,
                        0x00,
                        0x00,
                        0x01,
                        static_cast<std::uint8_t>(eventId & 0xff),
                        static_cast<std::uint8_t>(eventId >> 8),
                        0x02,
                        0xE8,
                        0x03,
                        0x00,
                        0x00,
                        0x00,
                        0x00,
                        0x00};
        plain.insert(plain.end(), record.begin(), record.end());
        return Encrypt(plain);
    };
    for (std::uint16_t refused : {1, 49, 74, 79, 81, 999, 0xffff}) {
        SCOPED_TRACE(refused);
        auto reply = Post(recordOfEvent(refused));
        EXPECT_EQ(reply.status, 400);
        EXPECT_NE(reply.message.find("not one of the snapshot events"), std::string::npos) << reply.message;
    }
    EXPECT_EQ(StoredTotal(), 0);
    for (std::uint16_t accepted : {0, 50, 73, 80}) {
        SCOPED_TRACE(accepted);
        EXPECT_EQ(Post(recordOfEvent(accepted)).status, 200);
    }
}

TEST_F(DamagedUploadTest, APartNamedAfterAnotherPlayerIsRefused) {
    const Bytes file = Encrypt(PlainUpload(PlayerId(1), 1, 2));
    auto other = Post(file, PlayerId(2));
    EXPECT_EQ(other.status, 400);
    EXPECT_NE(other.message.find("names another player"), std::string::npos) << other.message;
    EXPECT_EQ(StoredTotal(), 0);

    // The device's own id (longer than the 36 characters the header keeps), "file.dat" and short
    // labels are all accepted.
    for (const std::string& name : {PlayerId(1), PlayerId(1) + "-tail", std::string("file.dat"), std::string("f")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Post(file, name).status, 200);
    }
    EXPECT_EQ(StoredTotal(), 2);
}

TEST_F(DamagedUploadTest, EverySingleBitFlipOfTheEncryptedFileIsRefused) {
    const Bytes file = Encrypt(PlainUpload(PlayerId(1), 1, 1));
    for (std::size_t bit = 0; bit < file.size() * 8; ++bit) {
        Bytes flipped = file;
        flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        auto reply = Post(flipped, PlayerId(1));
        EXPECT_EQ(reply.status, 400) << "bit " << bit << ": " << reply.message;
    }
    EXPECT_EQ(StoredTotal(), 0);
    EXPECT_EQ(Post(file, PlayerId(1)).status, 200);
}

TEST_F(DamagedUploadTest, FlipsOfTheFixedFieldsInThePlainStreamAreRefused) {
    // Every bit of the header and of each record's version, event id and platform: the sequence
    // number, time and values have no fixed value to check against, and a flip that turns the
    // event id into another snapshot event's cannot be told from a true record of that event
    // (the digest then keeps it beside the true one rather than in its place).
    const Bytes plain = PlainUpload(PlayerId(1), 1, 2);
    std::vector<std::size_t> bytes;
    for (std::size_t i = 0; i < kHeader; ++i) bytes.push_back(i);
    for (std::size_t record = 0; record < 2; ++record) {
        for (std::size_t offset : {4, 5, 6, 7}) bytes.push_back(kHeader + record * kRecord + offset);
    }
    for (std::size_t byte : bytes) {
        for (int bit = 0; bit < 8; ++bit) {
            Bytes flipped = plain;
            flipped[byte] ^= static_cast<std::uint8_t>(1u << bit);
            if (byte >= kHeader) {
                const std::size_t record = kHeader + (byte - kHeader) / kRecord * kRecord;
                const int eventId = flipped[record + 5] | flipped[record + 6] << 8;
                if (Server::UploadRules::IsSnapshotEventId(eventId) && eventId != 58) continue;
            }
            auto reply = Post(Encrypt(flipped), PlayerId(1));
            EXPECT_EQ(reply.status, 400) << "byte " << byte << " bit " << bit << ": " << reply.message;
        }
    }
    EXPECT_EQ(StoredTotal(), 0);
}

// What one captured file lets a forger do without the key: flip bits of the cipher text, or
// write random bytes over the player id's cipher blocks, and send each result as "file.dat".
// The format has no checksum, so a flip that lands in a value alone cannot be told from a true
// record; everything else must be refused, and no flip may bring a player of its own.
TEST_F(DamagedUploadTest, ACapturedFileFlippedOrOverwrittenBringsNoPlayerAndAlmostNoRow) {
    const Bytes file = Encrypt(PlainUpload(PlayerId(1), 1, 41));  // 1024 bytes, as a device's file
    ASSERT_EQ(Post(file).status, 200);
    const std::int64_t stored = StoredTotal();

    // One flip in eight, its bit moving through the byte: 1024 of the 8192.
    std::size_t flips = 0, taken = 0;
    for (std::size_t byte = 0; byte < file.size(); ++byte) {
        Bytes flipped = file;
        flipped[byte] ^= static_cast<std::uint8_t>(1u << (byte % 8));
        ++flips;
        auto reply = Post(flipped);
        if (reply.status == 200 && reply.message.rfind("stored 0 new", 0) != 0) ++taken;
        EXPECT_TRUE(reply.status == 200 || reply.status == 400) << reply.status << " " << reply.message;
    }
    RecordProperty("flips_stored", std::to_string(taken) + " of " + std::to_string(flips));
    EXPECT_LE(taken * 100, flips) << taken << " of " << flips << " flipped files stored rows";

    std::mt19937 random(27);
    for (int trial = 0; trial < 500; ++trial) {
        Bytes forged = file;
        for (int i = 0; i < 3; ++i) forged[8 + random() % 56] = static_cast<std::uint8_t>(random());
        auto reply = Post(forged);
        EXPECT_EQ(reply.status, 400) << "trial " << trial << ": " << reply.message;
    }

    auto stats = store_->ReadStats();
    ASSERT_TRUE(stats);
    ASSERT_EQ(stats->perPlayer.size(), 1u);
    EXPECT_EQ(stats->perPlayer.begin()->first, PlayerId(1));
    EXPECT_LE(StoredTotal() - stored, static_cast<std::int64_t>(taken) * 2);
}

struct RuleCase {
    const char* name;
    std::function<void(Bytes&)> apply;  // on a plain upload of three records
    const char* reasonPart;
};

TEST_F(DamagedUploadTest, AHeaderIdNotInThePushServicesFormIsRefused) {
    const auto setId = [](Bytes& p, const std::string& id) {
        for (std::size_t i = 0; i < 36; ++i) p[1 + 2 * i] = static_cast<std::uint8_t>(id[i]), p[2 + 2 * i] = 0;
    };
    const std::vector<RuleCase> cases = {
        {"an id in capitals", [&](Bytes& p) { setId(p, "00000000-0000-4000-8000-00000000000A"); }, "player id"},
        {"an id without its dashes", [&](Bytes& p) { setId(p, "000000000000040008000000000000000001"); }, "player id"},
        {"an id of other letters", [&](Bytes& p) { setId(p, "player-1xxxxxxxxxxxxxxxxxxxxxxxxxxxx"); }, "player id"},
        {"an id with a character beyond ASCII", [](Bytes& p) { p[2 + 2 * 35] = 0x01; }, "player id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes plain = PlainUpload(PlayerId(1), 1, 3);
        c.apply(plain);
        auto reply = Post(Encrypt(plain));
        EXPECT_EQ(reply.status, 400);
        EXPECT_NE(reply.message.find(c.reasonPart), std::string::npos) << reply.message;
    }
    EXPECT_EQ(StoredTotal(), 0);
}

struct RecordCase {
    const char* name;
    std::int32_t eventId;
    std::vector<Formats::DecodedKeyValue> keys;
    const char* reasonPart;  // nullptr: kept
};

TEST(UploadRulesTest, EveryKeyMustBeDeclaredForItsEventWithItsTypeAndEveryTextWellFormed) {
    using Formats::KeyInfo;
    using T = Formats::KeyValueTypes;
    const auto key = [](std::int32_t id, std::int32_t event, std::int32_t type) {
        return std::make_shared<const KeyInfo>(KeyInfo{.ID = id, .Name = "k", .EventID = event, .ValueTypeID = type});
    };
    // Key 12 Integer for event 58, key 30 Integer for event 60, key 40 Integer for the balance
    // event 51, key 41 String for event 70.
    const Formats::KeysIndices_File keys(0, {key(12, 58, 5), key(30, 60, 5), key(40, 51, 5), key(41, 70, 9)});
    const auto integer = [](std::int32_t id) { return Formats::DecodedKeyValue{id, std::int32_t{1}, T::Integer}; };
    const auto text = [](const std::string& value) { return Formats::DecodedKeyValue{41, value, T::String}; };
    const std::vector<RecordCase> cases = {
        {"its own event's key", 58, {integer(12)}, nullptr},
        {"a balance key attached to another event", 58, {integer(12), integer(40)}, nullptr},
        {"a manual record of a declared key", 0, {integer(30)}, nullptr},
        {"a key of another event", 58, {integer(12), integer(30)}, "record 1 (seq 9) has key 30, not declared"},
        {"its key read as another type", 58, {Formats::DecodedKeyValue{12, true, T::Bool}}, "key 12, not declared"},
        {"a manual record of key 0", 0, {Formats::DecodedKeyValue{0, std::int32_t{1}, T::Integer}}, "key 0"},
        {"plain text and line breaks", 70, {text("Level 3\tgreen\r\n\xC3\xA9\xF0\x9F\x98\x80")}, nullptr},
        {"an unpaired surrogate (read as U+FFFD)", 70, {text("ab\xEF\xBF\xBD")}, "not well-formed"},
        {"a control character", 70, {text("a\x01")}, "not well-formed"},
        {"a NUL", 70, {text(std::string("a\0b", 3))}, "not well-formed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Formats::DecodedSnapshot snapshot;
        snapshot.seq = 9;
        snapshot.version = 1;
        snapshot.platform = 2;
        snapshot.eventId = c.eventId;
        snapshot.keys = c.keys;
        auto kept = Server::UploadRules::CheckRecord(0, snapshot, keys);
        if (!c.reasonPart) {
            EXPECT_TRUE(kept) << kept.error().message;
        } else {
            ASSERT_FALSE(kept);
            EXPECT_NE(kept.error().message.find(c.reasonPart), std::string::npos) << kept.error().message;
        }
    }
}

struct SequenceCase {
    std::optional<std::int64_t> previous;
    std::int64_t seq;
    bool kept;
};

TEST(UploadRulesTest, SequenceNumbersArePositiveAndNeverLeapFarWithinAFile) {
    const std::vector<SequenceCase> cases = {
        {std::nullopt, 1, true},
        {std::nullopt, 2'000'000'000, true},
        {std::nullopt, 0, false},
        {std::nullopt, -5, false},
        {7, 8, true},
        {7, 7 + 100'000, true},
        {7, 7 + 100'001, false},
        {7, 1, true} /* a counter that went back */,
        {7, 2'000'000'000, false},
        {7, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.previous.value_or(-1)) + " then " + std::to_string(c.seq));
        EXPECT_EQ(static_cast<bool>(Server::UploadRules::CheckSequence(0, c.previous, c.seq)), c.kept);
    }
}

}  // namespace
}  // namespace Orvane::Testing
