// Uploads that decrypt but are damaged or forged: a broken fixed value of the format, a part
// named after another player than the file's header, single-bit flips. Each is 400 and stores
// nothing, so a damaged copy can never stand in for the true one.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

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

}  // namespace
}  // namespace Orvane::Testing
