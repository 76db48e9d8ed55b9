// Servers of a fleet share one PostgreSQL database: an upload stored by one server under a keys
// file that another server has not seen yet (kept after it opened) is still read back by that
// other server, decoded with the file it names, and a re-send of it through the other server
// stores nothing.
#include <gtest/gtest.h>

#include "ReadSideFixture.h"
#include "UploadFixture.h"
#include "orvane/core/BuildConfig.h"
#include "orvane/formats/UploadFileEncoder.h"
#include "server/ingest/UploadIngest.h"

namespace Orvane::Testing {
namespace {

TEST(PostgresSharedKeysFileTest, AnUploadUnderAKeysFileKeptByAnotherServerIsReadAndItsResendStoresNothing) {
    PostgresCluster cluster;
    ASSERT_TRUE(cluster.Ok()) << cluster.Failure();
    auto uri = Server::PostgresUri::Parse(cluster.Uri());
    ASSERT_TRUE(uri);
    auto first = Server::PostgresSnapshotStore::Open(*uri, {});
    ASSERT_TRUE(first) << first.error().Describe();
    auto second = Server::PostgresSnapshotStore::Open(*uri, {});
    ASSERT_TRUE(second) << second.error().Describe();

    // Only the second server keeps the keys file, after both have opened.
    const Formats::KeysIndices_File keys = ReadSideKeys();
    auto keysFile = Server::KeptKeysFile::FromBytes(Formats::EncodeKeysIndices(keys));
    ASSERT_TRUE(keysFile) << keysFile.error().Describe();
    ASSERT_TRUE((*second)->KeepKeysFile(*keysFile));

    Formats::DecodedUpload upload{2, PlayerId(3), {}};
    upload.snapshots.push_back({1, 1, ReadEvents::LevelStarted, 2, 1000, {IntKey(ReadKeys::StartedLevel, 4)}});
    upload.snapshots.push_back({2,
                                1,
                                ReadEvents::NoAd,
                                2,
                                2000,
                                {TextKey(ReadKeys::RefusedType, "Banner"), TextKey(ReadKeys::Reason, "Capped")}});
    TempFolder folder;
    const auto key = Services::Config().analyticsKey;
    const auto iv = Services::Config().analyticsIv;
    auto file = Formats::EncodeUploadFile(upload, keys, {folder.path() / "upload.dat", key, iv, 1});
    ASSERT_TRUE(file) << file.error().Describe();
    const auto batch = [&] {
        auto made = Server::UploadIngest::FromEncrypted(*file, Server::KeptKeysFiles{*keysFile}, key, iv, false);
        EXPECT_TRUE(made) << made.error().Describe();
        return made ? std::move(*made) : Server::UploadBatch{};
    };
    auto stored = (*second)->Store(batch());
    ASSERT_TRUE(stored) << stored.error().Describe();
    EXPECT_EQ(stored->added, 2u);

    auto page = (*first)->ReadPage(PlayerId(3), std::nullopt, 10);
    ASSERT_TRUE(page) << page.error().Describe();
    ASSERT_EQ(page->records.size(), 2u);
    EXPECT_EQ(page->records[0].keysJson, Server::KeyValuesJson::ToStored({IntKey(ReadKeys::StartedLevel, 4)}));
    EXPECT_EQ(page->records[1].eventId, ReadEvents::NoAd);

    auto again = (*first)->Store(batch());
    ASSERT_TRUE(again) << again.error().Describe();
    EXPECT_EQ(again->added, 0u);
    auto stats = (*first)->ReadStats();
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->total, 2);
}

}  // namespace
}  // namespace Orvane::Testing
