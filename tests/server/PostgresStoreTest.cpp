// The PostgreSQL snapshot store against a real, throw-away cluster: each snapshot stored once
// whatever is sent again, pages in (seq, digest) order, a schema that several servers may
// create at once, and a database that restarts or goes away under it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "server/HealthHandler.h"
#include "server/store/postgres/PostgresSchema.h"
#include "server/store/postgres/PostgresSnapshotStore.h"
#include "server/store/postgres/PostgresUri.h"
#include "support/PostgresCluster.h"

namespace Orvane::Testing {
namespace {

using Server::PostgresSnapshotStore;
using Server::PostgresStoreOptions;
using Server::PostgresUri;
using Server::SnapshotCursor;
using Server::SnapshotRecord;
using Server::UploadBatch;

SnapshotRecord Record(std::int64_t seq, std::string digest, std::int32_t eventId = 3, std::string keys = R"({"k":1})") {
    return SnapshotRecord{seq, 2, eventId, 1, 1'700'000'000'000 + seq, std::move(keys), std::move(digest)};
}

UploadBatch Batch(std::string player, std::vector<SnapshotRecord> records) {
    return UploadBatch{std::move(player), std::move(records)};
}

// "p3", "d12": a name and its number, appended (GCC 12 misreads "p" + std::to_string(n) inlined
// in a thread's body as an overlapping copy).
std::string Numbered(const char* prefix, int number) {
    std::string name = prefix;
    name += std::to_string(number);
    return name;
}

// "seq/digest" of each row, to compare pages at a glance.
std::vector<std::string> Keys(const std::vector<SnapshotRecord>& records) {
    std::vector<std::string> keys;
    for (const auto& record : records) keys.push_back(std::to_string(record.seq) + "/" + record.digest);
    return keys;
}

class PostgresStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cluster_.Ok()) << cluster_.Failure(); }

    std::unique_ptr<PostgresSnapshotStore> Open(const std::string& database = "orvane") {
        auto uri = PostgresUri::Parse(cluster_.Uri(database));
        EXPECT_TRUE(uri) << uri.error().message;
        if (!uri) return nullptr;
        PostgresStoreOptions options;
        options.connections = 4;
        options.log = [this](const std::string& line) {
            std::lock_guard lock(logMutex_);
            log_.push_back(line);
        };
        auto store = PostgresSnapshotStore::Open(*uri, options);
        EXPECT_TRUE(store) << store.error().message;
        return store ? std::move(*store) : nullptr;
    }

    std::vector<std::string> LogLines() {
        std::lock_guard lock(logMutex_);
        return log_;
    }

    PostgresCluster cluster_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

TEST_F(PostgresStoreTest, EachSnapshotIsStoredOnceWhateverIsSentAgain) {
    auto store = Open();
    ASSERT_TRUE(store);
    struct Step {
        const char* what;
        UploadBatch batch;
        std::size_t added;
    };
    const std::vector<Step> steps = {
        {"first upload", Batch("p1", {Record(1, "aa"), Record(2, "bb")}), 2},
        {"the same again", Batch("p1", {Record(1, "aa"), Record(2, "bb")}), 0},
        {"grown re-send", Batch("p1", {Record(1, "aa"), Record(2, "bb"), Record(3, "cc", 5)}), 1},
        {"renumbered snapshot at a stored seq", Batch("p1", {Record(3, "dd", 5)}), 1},
        {"another player, same seqs", Batch("p2", {Record(1, "aa"), Record(2, "bb")}), 2},
        {"a batch repeating one snapshot", Batch("p3", {Record(7, "ee"), Record(7, "ee")}), 1},
        {"no records", Batch("p3", {}), 0},
    };
    for (const Step& step : steps) {
        const std::size_t records = step.batch.records.size();
        auto outcome = store->Store(step.batch);
        ASSERT_TRUE(outcome) << step.what << ": " << outcome.error().message;
        EXPECT_EQ(outcome->records, records) << step.what;
        EXPECT_EQ(outcome->added, step.added) << step.what;
    }
    auto stats = store->ReadStats();
    ASSERT_TRUE(stats) << stats.error().message;
    EXPECT_EQ(stats->total, 7);
    EXPECT_EQ(stats->perEvent, (std::map<std::int32_t, std::int64_t>{{3, 5}, {5, 2}}));
    EXPECT_EQ(stats->perPlayer, (std::map<std::string, std::int64_t>{{"p1", 4}, {"p2", 2}, {"p3", 1}}));
}

// The rows travel as array literals: quotes, backslashes, braces, commas and the word NULL in
// a value must come back as they went in.
TEST_F(PostgresStoreTest, StoredValuesComeBackExactly) {
    auto store = Open();
    ASSERT_TRUE(store);
    const std::vector<std::string> awkward = {R"({"s":"a\"b\\c,{d}"})", "NULL", "", " spaced ", "\xc3\xa9t\xc3\xa9"};
    std::vector<SnapshotRecord> records;
    for (std::size_t i = 0; i < awkward.size(); ++i)
        records.push_back(Record(static_cast<std::int64_t>(i), "d", 1, awkward[i]));
    records.push_back(SnapshotRecord{99, -1, 2'147'483'647, -7, -5, "{}", "ff"});
    ASSERT_TRUE(store->Store(Batch("player \"x\", {y}", records)));

    auto page = store->ReadPage("player \"x\", {y}", std::nullopt, 100);
    ASSERT_TRUE(page) << page.error().message;
    ASSERT_EQ(page->records.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const SnapshotRecord& got = page->records[i];
        const SnapshotRecord& sent = records[i];
        EXPECT_EQ(std::tie(got.seq, got.version, got.eventId, got.platform, got.timeMs, got.keysJson, got.digest),
                  std::tie(sent.seq, sent.version, sent.eventId, sent.platform, sent.timeMs, sent.keysJson,
                           sent.digest))
            << "row " << i;
    }
}

TEST_F(PostgresStoreTest, PagesFollowSeqThenDigest) {
    auto store = Open();
    ASSERT_TRUE(store);
    // Digests that sort differently bytewise and in a language's collation ("B" < "a" < "b").
    ASSERT_TRUE(store->Store(Batch("p", {Record(2, "a"), Record(1, "b"), Record(1, "B"), Record(3, "c")})));
    ASSERT_TRUE(store->Store(Batch("other", {Record(1, "a")})));

    struct Case {
        const char* what;
        std::optional<SnapshotCursor> after;
        std::size_t limit;
        std::vector<std::string> rows;
        std::optional<std::string> next;  // "seq/digest"
    };
    const std::vector<Case> cases = {
        {"first page", std::nullopt, 2, {"1/B", "1/b"}, "1/b"},
        {"after a digest", SnapshotCursor{1, "B"}, 2, {"1/b", "2/a"}, "2/a"},
        {"last page has no next", SnapshotCursor{2, "a"}, 2, {"3/c"}, std::nullopt},
        {"exactly the rest has no next", SnapshotCursor{1, "b"}, 2, {"2/a", "3/c"}, std::nullopt},
        {"empty digest: after the whole seq", SnapshotCursor{1, ""}, 10, {"2/a", "3/c"}, std::nullopt},
        {"past the end", SnapshotCursor{9, ""}, 10, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto page = store->ReadPage("p", c.after, c.limit);
        ASSERT_TRUE(page) << c.what << ": " << page.error().message;
        EXPECT_EQ(Keys(page->records), c.rows) << c.what;
        std::optional<std::string> next;
        if (page->next) next = std::to_string(page->next->seq) + "/" + page->next->digest;
        EXPECT_EQ(next, c.next) << c.what;
    }
    auto none = store->ReadPage("nobody", std::nullopt, 10);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->records.empty());
}

TEST_F(PostgresStoreTest, ServersStartingTogetherMakeOneHashPartitionedSchema) {
    ASSERT_TRUE(cluster_.CreateDatabase("fresh")) << cluster_.Failure();
    std::vector<std::unique_ptr<PostgresSnapshotStore>> stores(4);
    std::vector<std::thread> starts;
    for (auto& store : stores) starts.emplace_back([&] { store = Open("fresh"); });
    for (auto& start : starts) start.join();
    for (const auto& store : stores) ASSERT_TRUE(store);

    EXPECT_EQ(cluster_.Psql("SELECT version FROM orvane_schema", "fresh"),
              std::to_string(Server::PostgresSchema::kVersion) + "\n");
    EXPECT_EQ(cluster_.Psql("SELECT partstrat FROM pg_partitioned_table WHERE partrelid = 'uploads'::regclass",
                            "fresh"),
              "h\n");
    EXPECT_EQ(cluster_.Psql("SELECT count(*) FROM pg_inherits WHERE inhparent = 'uploads'::regclass", "fresh"),
              std::to_string(Server::PostgresSchema::kPartitions) + "\n");

    // What one server stored, another (and a later start) reads.
    ASSERT_TRUE(stores[0]->Store(Batch("p", {Record(1, "a")})));
    stores.clear();
    auto again = Open("fresh");
    ASSERT_TRUE(again);
    auto page = again->ReadPage("p", std::nullopt, 10);
    ASSERT_TRUE(page);
    EXPECT_EQ(Keys(page->records), std::vector<std::string>{"1/a"});
}

// Instances storing re-sends and grown re-sends of the same players at the same time: every
// upload succeeds (no deadlock between them) and each snapshot is stored once.
TEST_F(PostgresStoreTest, InstancesStoringTheSameSnapshotsAtOnceStoreEachOnce) {
    constexpr int kInstances = 3;
    constexpr int kPlayers = 4;
    constexpr int kGrowths = 12;
    std::vector<std::unique_ptr<PostgresSnapshotStore>> stores;
    for (int i = 0; i < kInstances; ++i) {
        stores.push_back(Open());
        ASSERT_TRUE(stores.back());
    }
    std::atomic<int> failures{0};
    std::atomic<std::size_t> added{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < kInstances; ++i) {
        senders.emplace_back([&, i] {
            for (int grown = 1; grown <= kGrowths; ++grown) {
                for (int p = 0; p < kPlayers; ++p) {
                    // Each instance sees the players in another order, so their rows cross.
                    const int player = (p + i) % kPlayers;
                    std::vector<SnapshotRecord> records;
                    for (int seq = 1; seq <= grown * 3; ++seq) records.push_back(Record(seq, Numbered("d", seq)));
                    auto outcome = stores[static_cast<std::size_t>(i)]->Store(Batch(Numbered("p", player), records));
                    if (outcome) {
                        added += outcome->added;
                    } else {
                        ++failures;
                    }
                }
            }
        });
    }
    for (auto& sender : senders) sender.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(added, std::size_t{kPlayers * kGrowths * 3});
    auto stats = stores[0]->ReadStats();
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->total, kPlayers * kGrowths * 3);
    for (int p = 0; p < kPlayers; ++p) EXPECT_EQ(stats->perPlayer[Numbered("p", p)], kGrowths * 3) << p;
}

TEST_F(PostgresStoreTest, SchemaOfANewerServerIsRefused) {
    ASSERT_TRUE(Open());
    cluster_.Psql("UPDATE orvane_schema SET version = 99");
    auto uri = PostgresUri::Parse(cluster_.Uri());
    ASSERT_TRUE(uri);
    auto store = PostgresSnapshotStore::Open(*uri, {});
    ASSERT_FALSE(store);
    EXPECT_NE(store.error().message.find("newer server (schema 99"), std::string::npos) << store.error().message;
    EXPECT_NE(store.error().message.find("host 127.0.0.1, database orvane"), std::string::npos);
}

TEST_F(PostgresStoreTest, RestartedDatabaseIsReconnectedWithoutAFailedCall) {
    auto store = Open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->Store(Batch("p", {Record(1, "a")})));
    ASSERT_TRUE(cluster_.Restart()) << cluster_.Failure();
    auto outcome = store->Store(Batch("p", {Record(1, "a"), Record(2, "b")}));
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(outcome->added, 1u);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(PostgresStoreTest, DatabaseGoneIsAnErrorAndOneLogLineThenComesBack) {
    auto store = Open();
    ASSERT_TRUE(store);
    const auto health = Server::MakeHealthHandler(*store);
    EXPECT_EQ(health({}).status, 200);
    ASSERT_TRUE(cluster_.Stop()) << cluster_.Failure();
    EXPECT_EQ(health({}).status, 503);

    for (int i = 0; i < 3; ++i) {
        auto outcome = store->Store(Batch("p", {Record(1, "a")}));
        ASSERT_FALSE(outcome);
        EXPECT_NE(outcome.error().message.find("host 127.0.0.1, database orvane"), std::string::npos)
            << outcome.error().message;
        EXPECT_FALSE(store->ReadStats());
        EXPECT_FALSE(store->Healthy());
    }
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u) << "an outage is logged once a minute, not per call";
    EXPECT_NE(lines[0].find("does not answer"), std::string::npos) << lines[0];

    ASSERT_TRUE(cluster_.Start()) << cluster_.Failure();
    EXPECT_EQ(health({}).status, 200);
    auto outcome = store->Store(Batch("p", {Record(1, "a")}));
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(outcome->added, 1u);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{lines[0],
                                                    "the PostgreSQL database (host 127.0.0.1, database orvane) "
                                                    "answers again"}));
}

TEST_F(PostgresStoreTest, RefusedConnectionNamesHostAndDatabaseOnOneLine) {
    auto uri = PostgresUri::Parse(cluster_.Uri("no_such_db"));
    ASSERT_TRUE(uri);
    auto store = PostgresSnapshotStore::Open(*uri, {});
    ASSERT_FALSE(store);
    const std::string& message = store.error().message;
    EXPECT_NE(message.find("host 127.0.0.1, database no_such_db"), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
}

TEST(PostgresUriTest, ParsedOrRefusedWithHostAndDatabaseButNeverThePassword) {
    struct Case {
        const char* uri;
        bool ok;
        const char* where;  // expected in Where() or in the error
    };
    const Case cases[] = {
        {"postgresql://orvane@db.example:5432/analytics", true, "host db.example, database analytics"},
        {"postgres://orvane@10.0.0.7/analytics?sslmode=require", true, "host 10.0.0.7, database analytics"},
        {"postgresql://orvane@[::1]:5433/analytics", true, "host ::1, database analytics"},
        {"postgresql://orvane@db.example", true, "host db.example, database orvane"},
        {"postgresql:///analytics", true, "host localhost, database analytics"},
        {"postgresql://orvane:secret@db.example/analytics", false, "host db.example, database analytics"},
        {"postgresql://orvane:s%65cret@db.example/analytics", false, "host db.example, database analytics"},
        {"postgresql://orvane@db.example/analytics?password=secret", false, "host db.example, database analytics"},
        {"postgresql://orvane@db.example/analytics?nonsense=secret", false, "host db.example, database analytics"},
        {"postgresql://orvane@db.example/analytics%zz", false, "host db.example"},
        {"mysql://orvane:secret@db.example/analytics", false, "host db.example, database analytics"},
        {"host=db.example password=secret", false, ""},
    };
    for (const Case& c : cases) {
        auto uri = PostgresUri::Parse(c.uri);
        EXPECT_EQ(uri.ok(), c.ok) << c.uri;
        const std::string text = uri ? uri->Where() : uri.error().message;
        EXPECT_NE(text.find(c.where), std::string::npos) << c.uri << " gave " << text;
        EXPECT_EQ(text.find("secret"), std::string::npos) << c.uri << " gave " << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << c.uri;
    }
}

}  // namespace
}  // namespace Orvane::Testing
