// /api/snapshots in pages: at most 1000 rows a page, in (seq, digest) order, "next" naming the
// cursor of the following page only while rows follow, and a malformed cursor refused.
#include "UploadFixture.h"
#include "server/ingest/RecordDigest.h"

namespace Orvane::Testing {
namespace {

// A missing answer or wrong status marks the test failed but doesn't stop it. With exceptions
// turned off, a body that isn't JSON comes back as a discarded value.
nlohmann::json GetJson(httplib::Client& client, const std::string& path) {
    auto res = client.Get(path.c_str());
    EXPECT_TRUE(res);
    if (!res) return {};
    EXPECT_EQ(res->status, 200) << path << ": " << res->body;
    return nlohmann::json::parse(res->body, nullptr, false);
}

TEST_P(EachStoreTest, PagesFollowEachOtherThroughEveryRowOnce) {
    StartServer();
    ASSERT_EQ(PostUpload(Encrypt(PlainUpload(PlayerId(1), 1, 2500)))->status, 200);
    auto client = Client();
    const std::string base = "/api/snapshots?player=" + PlayerId(1);

    std::vector<std::int64_t> seqs;
    std::vector<std::size_t> pageSizes;
    std::string after;
    while (true) {
        auto page = GetJson(client, base + (after.empty() ? "" : "&after=" + after));
        pageSizes.push_back(page["snapshots"].size());
        for (const auto& row : page["snapshots"]) seqs.push_back(row["seq"]);
        if (!page.contains("next")) break;
        after = page["next"];
        ASSERT_EQ(after,
                  std::to_string(seqs.back()) + "." +
                      Server::RecordDigest::Of(SnapshotRecordBytes(static_cast<std::int32_t>(seqs.back()),
                                                                   static_cast<std::int32_t>(seqs.back() * 10))));
    }
    EXPECT_EQ(pageSizes, (std::vector<std::size_t>{1000, 1000, 500}));
    ASSERT_EQ(seqs.size(), 2500u);
    for (std::size_t i = 0; i < seqs.size(); ++i) ASSERT_EQ(seqs[i], static_cast<std::int64_t>(i + 1));

    // A limit above the page size is the page size; "after=SEQ" skips every row of SEQ.
    EXPECT_EQ(GetJson(client, base + "&limit=5000")["snapshots"].size(), 1000u);
    auto tail = GetJson(client, base + "&after=2497");
    ASSERT_EQ(tail["snapshots"].size(), 3u);
    EXPECT_EQ(tail["snapshots"][0]["seq"], 2498);
    EXPECT_FALSE(tail.contains("next"));
    // A page that ends exactly on the last row has no "next".
    EXPECT_FALSE(GetJson(client, base + "&after=2490&limit=10").contains("next"));
    EXPECT_TRUE(GetJson(client, base + "&after=2490&limit=9").contains("next"));
}

TEST_P(EachStoreTest, ACursorSplitsTheRowsOfOneSequenceNumber) {
    StartServer();
    // Two different records under seq 1, then seq 2.
    ASSERT_EQ(PostUpload(Encrypt(PlainUpload(PlayerId(1), 1, 2)))->status, 200);
    // A count of 0 gives the upload header alone, to which one hand-made record is added.
    Bytes other = PlainUpload(PlayerId(1), 1, 0);
    // The first upload holds seq 1 with 10 coins. With 99 the bytes and so the digest differ, and
    // both rows are kept.
    Bytes record = SnapshotRecordBytes(1, 99);
    other.insert(other.end(), record.begin(), record.end());
    ASSERT_EQ(PostUpload(Encrypt(other))->status, 200);

    auto client = Client();
    const std::string base = "/api/snapshots?player=" + PlayerId(1) + "&limit=1";
    std::vector<std::string> digests;
    std::string after;
    // One row a page puts a page border between the two rows of seq 1. A cursor holding only the
    // sequence number would skip the second of them.
    do {
        auto page = GetJson(client, base + (after.empty() ? "" : "&after=" + after));
        ASSERT_EQ(page["snapshots"].size(), 1u);
        digests.push_back(page["snapshots"][0]["digest"]);
        // A missing "next" becomes an empty string, which ends the loop.
        after = page.value("next", "");
    } while (!after.empty());
    ASSERT_EQ(digests.size(), 3u);
    // Which of the two records has the smaller digest doesn't matter here, only that the smaller
    // comes first.
    EXPECT_LT(digests[0], digests[1]);
    EXPECT_EQ(digests[2], Server::RecordDigest::Of(SnapshotRecordBytes(2, 20)));
}

TEST_P(EachStoreTest, AnUploadWhoseNumbersReachBackIsPagedAmongTheEarlierOnes) {
    StartServer();
    // 40 uploads of one record each, then one from a device whose counter went back: seqs 3 to
    // 34 again, with other records. It comes last in the order of the uploads' last seq, yet
    // its records belong on the first pages.
    for (std::int32_t seq = 1; seq <= 40; ++seq)
        ASSERT_EQ(PostUpload(Encrypt(PlainUpload(PlayerId(1), seq, 1)))->status, 200);
    Bytes renumbered = PlainUpload(PlayerId(1), 3, 0);
    for (std::int32_t seq = 3; seq <= 34; ++seq) {
        Bytes record = SnapshotRecordBytes(seq, seq * 10 + 1);
        renumbered.insert(renumbered.end(), record.begin(), record.end());
    }
    ASSERT_EQ(PostUpload(Encrypt(renumbered))->status, 200);

    auto client = Client();
    const std::string base = "/api/snapshots?player=" + PlayerId(1) + "&limit=10";
    std::vector<std::pair<std::int64_t, std::string>> rows;
    std::vector<std::int64_t> firstPage;
    std::string after;
    do {
        auto page = GetJson(client, base + (after.empty() ? "" : "&after=" + after));
        for (const auto& row : page["snapshots"]) {
            rows.emplace_back(row["seq"], row["digest"]);
            if (firstPage.size() < 10) firstPage.push_back(row["seq"]);
        }
        after = page.value("next", "");
    } while (!after.empty());
    EXPECT_EQ(firstPage, (std::vector<std::int64_t>{1, 2, 3, 3, 4, 4, 5, 5, 6, 6}));
    ASSERT_EQ(rows.size(), 72u);
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
    EXPECT_EQ(std::adjacent_find(rows.begin(), rows.end()), rows.end());
    // The same rows on one page, read from more uploads than a page's first read asks for.
    auto whole = GetJson(client, "/api/snapshots?player=" + PlayerId(1));
    ASSERT_EQ(whole["snapshots"].size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(whole["snapshots"][i]["seq"], rows[i].first) << i;
        EXPECT_EQ(whole["snapshots"][i]["digest"], rows[i].second) << i;
    }
    EXPECT_FALSE(whole.contains("next"));
}

TEST_P(EachStoreTest, MalformedCursorsAreRefused) {
    StartServer();
    const std::string hex(64, 'a');
    for (const std::string& bad :
         {std::string(""), std::string("x"), std::string("5."), std::string("+5"), std::string("5x"),
          std::string("--5"), std::string("5.") + std::string(63, 'a'), std::string("5.") + std::string(64, 'A'),
          std::string("5.") + hex + "0", std::string("5.") + std::string(64, 'g'), std::string("99999999999999999999"),
          std::string(".") + hex}) {
        SCOPED_TRACE(bad);
        auto res = Client().Get(("/api/snapshots?player=a&after=" + bad).c_str());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400);
    }
    for (const std::string& good : {std::string("5"), std::string("-3"), std::string("0.") + hex}) {
        SCOPED_TRACE(good);
        auto res = Client().Get(("/api/snapshots?player=a&after=" + good).c_str());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
    }
}

}  // namespace
}  // namespace Orvane::Testing
