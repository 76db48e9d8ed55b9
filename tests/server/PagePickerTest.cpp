// A page picked from a player's upload rows as both stores pick it: every cursor and limit over
// rows whose sequence numbers repeat with digests of every kind gives the slice of the rows in
// (seq, digest as shown) order, and a row that cannot be shown fails the page only when one of
// its records is on it.
#include <gtest/gtest.h>

#include <algorithm>

#include "server/store/PagePicker.h"
#include "server/store/RecordPacking.h"
#include "server/store/UploadRowFormat.h"

namespace Orvane::Server {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Hex(int n) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text(64, '0');
    for (std::size_t i = 0; i < 64; ++i) text[i] = kHex[(n * 7 + static_cast<int>(i) * 13) % 16];
    return text;
}

struct Row {
    std::int64_t seq;
    std::string digest;  // as shown
    std::string bytes;   // stand-in record bytes, unique per row
};

// Upload rows as a store holds them: key sets and record bytes one after another.
struct Upload {
    Bytes keySet;
    Bytes records;
};

Upload UploadOf(const std::vector<Row>& rows) {
    Upload upload;
    for (const Row& row : rows) {
        UploadRowFormat::AppendEntry(upload.keySet, {row.seq, static_cast<std::uint32_t>(row.bytes.size()),
                                                     UploadRowFormat::DigestKey(row.digest)});
        upload.records.insert(upload.records.end(), row.bytes.begin(), row.bytes.end());
    }
    return upload;
}

// The rows the page holds, as (seq, digest, bytes), and its cursor.
struct Picked {
    std::vector<Row> rows;
    std::optional<SnapshotCursor> next;
};

Platform::Result<Picked> Pick(const std::vector<Upload>& uploads, const std::optional<SnapshotCursor>& after,
                              std::size_t limit) {
    PagePicker picker(after, limit);
    for (const Upload& upload : uploads) ORVANE_RETURN_IF_ERROR(picker.Take({upload.keySet, upload.records}));
    ORVANE_ASSIGN_OR_RETURN(auto page, picker.Finish());
    Picked picked{{}, page.next};
    for (const StoredPageRecord& record : page.records) {
        EXPECT_EQ(record.keysFile, nullptr);
        const auto bytes = page.BytesOf(record);
        picked.rows.push_back({record.seq, page.DigestText(record), std::string(bytes.begin(), bytes.end())});
    }
    return picked;
}

bool SameRows(const std::vector<Row>& a, const std::vector<Row>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Row& x, const Row& y) {
        return x.seq == y.seq && x.digest == y.digest && x.bytes == y.bytes;
    });
}

TEST(PagePickerTest, EveryCursorAndLimitGivesTheSliceInOrder) {
    // Sequence numbers repeat within and across uploads, with SHA-256 digests, other digest
    // texts (one that sorts between hex digits, one after them all) and none.
    const std::vector<std::vector<Row>> uploadRows = {
        {{-5, Hex(1), "a"}, {1, Hex(2), "b"}, {2, Hex(3), "c"}, {3, "", "d"}},
        {{1, Hex(4), "e"}, {2, "9z", "f"}, {2, "zz", "g"}, {7, Hex(5), "h"}},
        {{2, Hex(6), "i"}, {4, Hex(7), "j"}, {70000, Hex(8), "k"}},
        {},
        {{std::numeric_limits<std::int32_t>::min(), Hex(9), "l"}, {2, "", "m"}},
    };
    std::vector<Upload> uploads;
    std::vector<Row> all;
    for (const auto& rows : uploadRows) {
        uploads.push_back(UploadOf(rows));
        all.insert(all.end(), rows.begin(), rows.end());
    }
    std::sort(all.begin(), all.end(),
              [](const Row& a, const Row& b) { return a.seq != b.seq ? a.seq < b.seq : a.digest < b.digest; });
    // Every cursor a page can hand out, a seq alone, and none.
    std::vector<std::optional<SnapshotCursor>> cursors = {std::nullopt, SnapshotCursor{2, ""}, SnapshotCursor{6, ""},
                                                          SnapshotCursor{2, "a"}, SnapshotCursor{99999, ""}};
    for (const Row& row : all) cursors.push_back(SnapshotCursor{row.seq, row.digest});
    for (const auto& after : cursors) {
        std::vector<Row> expected;
        for (const Row& row : all) {
            if (after && (row.seq < after->seq ||
                          (row.seq == after->seq && (after->digest.empty() || row.digest <= after->digest)))) {
                continue;
            }
            expected.push_back(row);
        }
        for (const std::size_t limit :
             {std::size_t{1}, std::size_t{2}, std::size_t{5}, expected.size(), std::size_t{1000}}) {
            if (limit == 0) continue;
            const std::string what = (after ? std::to_string(after->seq) + "." + after->digest : "start") + " limit " +
                                     std::to_string(limit);
            auto picked = Pick(uploads, after, limit);
            ASSERT_TRUE(picked) << what << ": " << picked.error().Describe();
            const std::vector<Row> slice(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(
                                                                                  std::min(limit, expected.size())));
            EXPECT_TRUE(SameRows(picked->rows, slice)) << what;
            ASSERT_EQ(picked->next.has_value(), expected.size() > limit) << what;
            if (picked->next) {
                EXPECT_EQ(picked->next->seq, slice.back().seq) << what;
                EXPECT_EQ(picked->next->digest, slice.back().digest) << what;
            }
        }
    }
}

TEST(PagePickerTest, APackedRowGivesTheRecordsItHolds) {
    std::vector<Row> rows;
    std::vector<std::uint32_t> lengths;
    for (int seq = 1; seq <= 12; ++seq) {
        rows.push_back({seq, Hex(seq), "level:" + std::to_string(10 + seq) + ";won:1;coins:250;mode:classic"});
        lengths.push_back(static_cast<std::uint32_t>(rows.back().bytes.size()));
    }
    Upload packed = UploadOf(rows);
    Bytes scratch;
    const auto blob = RecordPacking::Pack(packed.records, lengths, scratch);
    ASSERT_LT(blob.size(), packed.records.size());
    packed.records.assign(blob.begin(), blob.end());
    auto picked = Pick({packed}, SnapshotCursor{3, ""}, 5);
    ASSERT_TRUE(picked) << picked.error().Describe();
    EXPECT_TRUE(SameRows(picked->rows, std::vector<Row>(rows.begin() + 3, rows.begin() + 8)));
}

TEST(PagePickerTest, ARowThatCannotBeShownFailsOnlyThePagesThatHoldIt) {
    const Upload good = UploadOf({{1, Hex(1), "a"}, {2, Hex(2), "b"}});
    Upload mismatched = UploadOf({{3, Hex(3), "c"}, {4, Hex(4), "d"}});
    mismatched.records.pop_back();  // the records no longer fill the key set's lengths
    const Upload later = UploadOf({{5, Hex(5), "e"}});

    auto firstTwo = Pick({good, mismatched, later}, std::nullopt, 2);
    ASSERT_TRUE(firstTwo) << firstTwo.error().Describe();
    EXPECT_EQ(firstTwo->rows.size(), 2u);
    auto past = Pick({good, mismatched, later}, SnapshotCursor{4, ""}, 10);
    ASSERT_TRUE(past) << past.error().Describe();
    EXPECT_EQ(past->rows.size(), 1u);
    auto holding = Pick({good, mismatched, later}, std::nullopt, 3);
    ASSERT_FALSE(holding);
    EXPECT_NE(holding.error().Describe().find("do not match its key set"), std::string::npos);

    // A row naming a keys file that is not kept.
    PagePicker picker(std::nullopt, 10);
    ASSERT_TRUE(picker.Take({good.keySet, good.records, true, nullptr}));
    auto unkept = picker.Finish();
    ASSERT_FALSE(unkept);
    EXPECT_NE(unkept.error().Describe().find("keys file is not kept"), std::string::npos);

    // A damaged key set is an error as soon as it is read.
    PagePicker damaged(std::nullopt, 10);
    EXPECT_FALSE(damaged.Take({std::span(good.keySet).first(good.keySet.size() - 1), good.records}));
}

TEST(PagePickerTest, LargestSeqBoundsWhatALaterRowCanAdd) {
    PagePicker picker(std::nullopt, 2);
    const Upload first = UploadOf({{10, Hex(1), "a"}, {20, Hex(2), "b"}, {30, Hex(3), "c"}});
    ASSERT_TRUE(picker.Take({first.keySet, first.records}));
    EXPECT_TRUE(picker.Full());
    EXPECT_EQ(picker.LargestSeq(), 30);
    // A later row below the largest found still takes its place on the page.
    const Upload overlapping = UploadOf({{15, Hex(4), "d"}});
    ASSERT_TRUE(picker.Take({overlapping.keySet, overlapping.records}));
    EXPECT_EQ(picker.LargestSeq(), 20);
    auto page = picker.Finish();
    ASSERT_TRUE(page);
    ASSERT_EQ(page->records.size(), 2u);
    EXPECT_EQ(page->records[1].seq, 15);
    ASSERT_TRUE(page->next);
    EXPECT_EQ(page->next->seq, 15);
}

}  // namespace
}  // namespace Orvane::Server
