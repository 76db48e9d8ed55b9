// A file sent again after a lost answer is answered from the endpoint's memory of the files it saw
// stored, without being decoded again; every answer, every stored row and every hourly count must
// be what the full path gives. Each case runs the same uploads through two endpoints on two stores
// of their own, one remembering stored files and one that does not, and compares them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "UploadFixture.h"
#include "server/ServedFiles.h"
#include "server/ingest/UploadEndpoint.h"
#include "server/store/postgres/PostgresSnapshotStore.h"
#include "server/store/postgres/PostgresUri.h"
#include "server/store/sqlite/SqliteSnapshotStore.h"
#include "support/PostgresCluster.h"

namespace Orvane::Testing {
namespace {

using Server::UploadReply;

// One server: a store in a folder of its own and the endpoint on it, as the server makes them.
struct Side {
    Side(const Server::ServedFiles& files, const std::filesystem::path& folder, std::size_t rememberedFiles,
         Server::UploadLimits limits = {}) {
        auto opened = Server::SqliteSnapshotStore::Open(folder);
        EXPECT_TRUE(opened) << opened.error().Describe();
        store = std::move(*opened);
        endpoint = std::make_unique<Server::UploadEndpoint>(files.keys, *store, Services::Config().analyticsKey,
                                                            Services::Config().analyticsIv, limits, rememberedFiles);
        auto kept = endpoint->KeepServedKeysFile(files.keysIndices);
        EXPECT_TRUE(kept) << kept.error().Describe();
    }

    UploadReply Post(const Bytes& file, const std::string& fileName, const std::string& address = "10.0.0.1") const {
        auto form = DeviceForm(file, fileName);
        return endpoint->Handle(form.contentType, form.body, address);
    }

    std::unique_ptr<Server::SqliteSnapshotStore> store;
    std::unique_ptr<Server::UploadEndpoint> endpoint;
};

struct Sent {
    const char* what;
    Bytes file;
    std::string fileName = "file.dat";
};

// Header and records of (seq, coins) each.
Bytes PlainOf(const std::string& player, const std::vector<std::pair<std::int32_t, std::int32_t>>& records) {
    Bytes plain = PlainUpload(player, 1, 0);
    for (const auto& [seq, coins] : records) {
        const Bytes record = SnapshotRecordBytes(seq, coins);
        plain.insert(plain.end(), record.begin(), record.end());
    }
    return plain;
}

Bytes WithByteChanged(Bytes file, std::size_t at) {
    file[at] ^= 0x01;
    return file;
}

class ResentUploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto files = Server::ServedFiles::FromBytes(ControlFileBytes(), KeysFileBytes());
        ASSERT_TRUE(files) << files.error().Describe();
        files_ = std::make_unique<Server::ServedFiles>(std::move(*files));
    }

    std::unique_ptr<Side> Remembering(Server::UploadLimits limits = {}) {
        return std::make_unique<Side>(*files_, remembering_.path(), Server::AnsweredUploads::kDefaultEntries, limits);
    }
    std::unique_ptr<Side> Decoding(Server::UploadLimits limits = {}) {
        return std::make_unique<Side>(*files_, decoding_.path(), 0, limits);
    }

    // Every answer of the two sides equal, in order; then their stored rows and counts.
    static void ExpectSameAnswers(const Side& remembering, const Side& decoding, const std::vector<Sent>& sent) {
        for (const Sent& upload : sent) {
            SCOPED_TRACE(upload.what);
            const UploadReply got = remembering.Post(upload.file, upload.fileName);
            const UploadReply want = decoding.Post(upload.file, upload.fileName);
            EXPECT_EQ(got.status, want.status);
            EXPECT_EQ(got.message, want.message);
            EXPECT_EQ(got.playerId, want.playerId);
            EXPECT_EQ(got.answer, want.answer);
            EXPECT_EQ(got.retryAfterSeconds, want.retryAfterSeconds);
        }
    }

    static void ExpectSameStore(const Side& remembering, const Side& decoding,
                                const std::vector<std::string>& players) {
        auto got = remembering.store->ReadStats();
        auto want = decoding.store->ReadStats();
        ASSERT_TRUE(got && want);
        EXPECT_EQ(got->total, want->total);
        EXPECT_EQ(got->perEvent, want->perEvent);
        EXPECT_EQ(got->perPlayer, want->perPlayer);
        for (const std::string& player : players) {
            auto gotPage = remembering.store->ReadPage(player, std::nullopt, Server::SnapshotStorage::kMaxPageRows);
            auto wantPage = decoding.store->ReadPage(player, std::nullopt, Server::SnapshotStorage::kMaxPageRows);
            ASSERT_TRUE(gotPage && wantPage);
            ASSERT_EQ(gotPage->records.size(), wantPage->records.size()) << player;
            for (std::size_t i = 0; i < gotPage->records.size(); ++i) {
                EXPECT_EQ(gotPage->records[i].seq, wantPage->records[i].seq);
                EXPECT_EQ(gotPage->records[i].digest, wantPage->records[i].digest);
                EXPECT_EQ(gotPage->records[i].keysJson, wantPage->records[i].keysJson);
            }
        }
        auto gotAnswers = remembering.store->ReadAnswers();
        auto wantAnswers = decoding.store->ReadAnswers();
        ASSERT_TRUE(gotAnswers && wantAnswers);
        EXPECT_EQ(*gotAnswers, *wantAnswers);
    }

    TempFolder remembering_;
    TempFolder decoding_;
    std::unique_ptr<Server::ServedFiles> files_;
};

TEST_F(ResentUploadTest, ResentFilesAreAnsweredAndStoredAsTheFullPathDoes) {
    const std::string p1 = PlayerId(1);
    const std::string p2 = PlayerId(2);
    const Bytes first = Encrypt(PlainUpload(p1, 1, 4));
    const Bytes grown = Encrypt(PlainUpload(p1, 1, 6));
    // Seq 2 written again with other coins (a counter that went back): both kept.
    const Bytes renumbered = Encrypt(PlainOf(p1, {{2, 999}, {3, 30}, {7, 70}}));
    const Bytes empty = Encrypt(PlainUpload(p2, 1, 0));
    const Bytes other = Encrypt(PlainUpload(p2, 10, 3));
    const std::vector<Sent> sent = {
        {"a new file", first},
        {"the same file again", first},
        {"and once more", first},
        {"the file grown by two records", grown},
        {"the first file after the grown one", first},
        {"the grown file again", grown},
        {"a renumbered record", renumbered},
        {"the renumbered file again", renumbered},
        {"a file without records", empty},
        {"the file without records again", empty},
        {"another player's file", other, p2},
        {"it again, named after its player", other, p2 + "-suffix"},
        {"it again, named after another player", other, p1},
        {"the first file named after another player", first, p2},
        {"the first file named after its player", first, p1},
        {"a file that does not decrypt", Bytes(first.begin(), first.end() - 3)},
        {"the first file again at last", first},
    };
    auto remembering = Remembering();
    auto decoding = Decoding();
    ExpectSameAnswers(*remembering, *decoding, sent);
    ExpectSameStore(*remembering, *decoding, {p1, p2});
    // Of the 17 uploads, those sent before and stored were found in the memory; the other side
    // never remembers.
    EXPECT_GE(remembering->endpoint->FoundStored(), 9);
    EXPECT_EQ(decoding->endpoint->FoundStored(), 0);
    EXPECT_EQ(remembering->Post(first, "file.dat").message, "stored 0 new of 4 snapshots");
}

// A file is found by all its bytes: one byte changed anywhere (its header's blocks, a record's, the
// padding) is another file, which takes the full path and is answered as that path answers it.
TEST_F(ResentUploadTest, AFileWithOneByteChangedTakesTheFullPath) {
    const Bytes file = Encrypt(PlainUpload(PlayerId(3), 1, 5));
    auto remembering = Remembering();
    auto decoding = Decoding();
    ExpectSameAnswers(*remembering, *decoding, {{"the file", file}, {"the file again", file}});
    const std::int64_t foundBefore = remembering->endpoint->FoundStored();
    std::vector<Sent> changed;
    for (std::size_t at :
         {std::size_t{0}, std::size_t{20}, std::size_t{80}, std::size_t{100}, file.size() - 9, file.size() - 1}) {
        changed.push_back({"a byte changed", WithByteChanged(file, at)});
    }
    ExpectSameAnswers(*remembering, *decoding, changed);
    EXPECT_EQ(remembering->endpoint->FoundStored(), foundBefore);
    ExpectSameStore(*remembering, *decoding, {PlayerId(3)});
}

// Each answer is counted in its hour as the full path counts it, the re-sends as accepted uploads
// in the store; the address's limits are spent in the same order (the uploads a minute before
// anything is read, a player the store does not hold yet from the new players a minute).
TEST_F(ResentUploadTest, TheLimitsAndTheHourlyTallyAreKeptForResentFiles) {
    const Server::UploadLimits limits{.uploadsPerMinute = 6, .newPlayersPerMinute = 3};
    const Bytes stored = Encrypt(PlainUpload(PlayerId(4), 1, 3));
    // A file without records stores no row: its player stays unknown to the store, and each send
    // of it spends a new-player token.
    const Bytes empty = Encrypt(PlainUpload(PlayerId(5), 1, 0));
    const std::vector<Sent> sent = {
        {"a new file", stored},
        {"again", stored},
        {"a file without records", empty},
        {"it again: the last new-player token", empty},
        {"it again: over the new players a minute", empty},
        {"the stored file again", stored},
        {"over the uploads a minute", stored},
    };
    auto remembering = Remembering(limits);
    auto decoding = Decoding(limits);
    ExpectSameAnswers(*remembering, *decoding, sent);
    EXPECT_EQ(remembering->endpoint->Limited().newPlayers, decoding->endpoint->Limited().newPlayers);
    EXPECT_EQ(remembering->endpoint->Limited().uploads, decoding->endpoint->Limited().uploads);
    EXPECT_EQ(decoding->endpoint->Limited().newPlayers, 1);
    EXPECT_EQ(decoding->endpoint->Limited().uploads, 1);
    // The accepted ones are counted by the store; the caller counts the rest (UploadTally).
    auto answers = remembering->store->ReadAnswers();
    ASSERT_TRUE(answers);
    std::int64_t accepted = 0;
    for (const auto& [hour, figures] : *answers) accepted += figures.accepted;
    EXPECT_EQ(accepted, 5);
    ExpectSameStore(*remembering, *decoding, {PlayerId(4), PlayerId(5)});
}

// The memory is the running endpoint's: a server started again on the same store decodes the file
// once more, and answers it the same.
TEST_F(ResentUploadTest, AfterARestartTheResentFileTakesTheFullPath) {
    const Bytes file = Encrypt(PlainUpload(PlayerId(6), 1, 4));
    {
        auto before = Remembering();
        ASSERT_EQ(before->Post(file, "file.dat").message, "stored 4 new of 4 snapshots");
        ASSERT_EQ(before->Post(file, "file.dat").message, "stored 0 new of 4 snapshots");
        EXPECT_EQ(before->endpoint->FoundStored(), 1);
    }
    auto after = Remembering();
    const UploadReply again = after->Post(file, "file.dat");
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.message, "stored 0 new of 4 snapshots");
    EXPECT_EQ(after->endpoint->FoundStored(), 0);
    EXPECT_EQ(after->Post(file, "file.dat").message, "stored 0 new of 4 snapshots");
    EXPECT_EQ(after->endpoint->FoundStored(), 1);
    EXPECT_EQ(after->store->ReadStats()->total, 4);
}

// Uploads are decoded with the keys files kept when the server starts; when they change, what
// was remembered under the old ones is forgotten.
TEST_F(ResentUploadTest, KeepingTheServedKeysFileForgetsTheRememberedFiles) {
    const Bytes file = Encrypt(PlainUpload(PlayerId(7), 1, 2));
    auto side = Remembering();
    ASSERT_EQ(side->Post(file, "file.dat").status, 200);
    ASSERT_TRUE(side->endpoint->KeepServedKeysFile(files_->keysIndices));
    EXPECT_EQ(side->Post(file, "file.dat").message, "stored 0 new of 2 snapshots");
    EXPECT_EQ(side->endpoint->FoundStored(), 0);
}

// A small memory keeps the latest files it saw stored; one pushed out is decoded again.
TEST_F(ResentUploadTest, ABoundedMemoryForgetsTheOldestFilesFirst) {
    Server::AnsweredUploads memory(4);  // one set of four
    std::vector<Server::AnsweredUploads::FileDigest> files;
    for (int i = 0; i < 6; ++i) {
        const Bytes bytes = Encrypt(PlainUpload(PlayerId(10 + i), 1, 1));
        files.push_back(Server::AnsweredUploads::DigestOf(bytes));
        memory.Remember(files.back(), PlayerId(10 + i), static_cast<std::size_t>(i), 0);
    }
    EXPECT_FALSE(memory.Find(files[0], 0));
    EXPECT_FALSE(memory.Find(files[1], 0));
    for (int i = 2; i < 6; ++i) {
        auto found = memory.Find(files[static_cast<std::size_t>(i)], 0);
        ASSERT_TRUE(found) << i;
        EXPECT_EQ(found->playerId, PlayerId(10 + i));
        EXPECT_EQ(found->records, static_cast<std::size_t>(i));
    }
    // Remembered under another count of the store's connections: not used.
    EXPECT_FALSE(memory.Find(files[5], 1));
    // A player id in any other form than the push service's is not remembered.
    memory.Remember(files[0], "file.dat", 1, 0);
    EXPECT_FALSE(memory.Find(files[0], 0));
    memory.ForgetAll();
    EXPECT_FALSE(memory.Find(files[5], 0));
    EXPECT_FALSE(Server::AnsweredUploads(0).Enabled());
}

// On PostgreSQL the store may connect again to a database that lacks what was stored before (a
// standby promoted that never had the last commits): a file remembered before that is decoded and
// stored again, and counted once.
TEST(ResentUploadPostgresTest, AFileRememberedBeforeTheStoreConnectedAgainTakesTheFullPath) {
    PostgresCluster cluster;
    ASSERT_TRUE(cluster.Ok()) << cluster.Failure();
    auto uri = Server::PostgresUri::Parse(cluster.Uri());
    ASSERT_TRUE(uri) << uri.error().message;
    Server::PostgresStoreOptions options;
    options.connections = 1;
    auto store = Server::PostgresSnapshotStore::Open(*uri, options);
    ASSERT_TRUE(store) << store.error().message;
    auto files = Server::ServedFiles::FromBytes(ControlFileBytes(), KeysFileBytes());
    ASSERT_TRUE(files) << files.error().Describe();
    Server::UploadEndpoint endpoint(files->keys, **store, Services::Config().analyticsKey,
                                    Services::Config().analyticsIv);
    ASSERT_TRUE(endpoint.KeepServedKeysFile(files->keysIndices));
    const auto post = [&] {
        auto form = DeviceForm(Encrypt(PlainUpload(PlayerId(8), 1, 3)));
        return endpoint.Handle(form.contentType, form.body, "10.0.0.1").message;
    };
    ASSERT_EQ(post(), "stored 3 new of 3 snapshots");
    ASSERT_EQ(post(), "stored 0 new of 3 snapshots");
    ASSERT_EQ(endpoint.FoundStored(), 1);

    // What a promoted standby without the last commit holds: no upload row.
    cluster.Psql("DELETE FROM uploads");
    ASSERT_TRUE(cluster.Restart());
    EXPECT_EQ(post(), "stored 3 new of 3 snapshots");
    EXPECT_EQ(post(), "stored 0 new of 3 snapshots");
    EXPECT_EQ(endpoint.FoundStored(), 3);
    auto answers = (*store)->ReadAnswers();
    ASSERT_TRUE(answers);
    std::int64_t accepted = 0;
    for (const auto& [hour, figures] : *answers) accepted += figures.accepted;
    EXPECT_EQ(accepted, 4);
}

}  // namespace
}  // namespace Orvane::Testing
