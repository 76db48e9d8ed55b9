// The PostgreSQL store on a primary with a synchronous standby, through a multi-host URI: the
// primary lost and the standby promoted, the standby lost (a commit then waits for it, up to the
// commit timeout), a host that takes no writes left for one that does, and URIs whose hosts
// never answer or take no writes at all.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "server/store/postgres/PostgresSnapshotStore.h"
#include "server/store/postgres/PostgresUri.h"
#include "support/PostgresStandbyPair.h"
#include "support/SilentListener.h"

namespace Orvane::Testing {
namespace {

using Server::PostgresSnapshotStore;
using Server::PostgresStoreOptions;
using Server::PostgresUri;
using Server::SnapshotRecord;
using Server::UploadBatch;
using Clock = std::chrono::steady_clock;

constexpr auto kCommitTimeout = std::chrono::milliseconds(500);

UploadBatch Batch(const std::string& player, std::int64_t first, std::int64_t count) {
    UploadBatch batch{player, {}};
    for (std::int64_t seq = first; seq < first + count; ++seq) {
        batch.records.push_back(
            SnapshotRecord{seq, 2, 58, 1, 1'700'000'000'000 + seq, R"({"7":true})", "d" + std::to_string(seq)});
    }
    return batch;
}

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class PostgresFailoverStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pair_.Ok()) << pair_.Failure(); }

    Platform::Result<std::unique_ptr<PostgresSnapshotStore>> Open(const std::string& uri) {
        auto parsed = PostgresUri::Parse(uri);
        if (!parsed) return parsed.error();
        PostgresStoreOptions options;
        options.connections = 2;
        options.commitTimeout = kCommitTimeout;
        options.log = [this](const std::string& line) {
            std::lock_guard lock(logMutex_);
            log_.push_back(line);
        };
        return PostgresSnapshotStore::Open(*parsed, options);
    }

    std::vector<std::string> LogLines() {
        std::lock_guard lock(logMutex_);
        return log_;
    }

    // The player's rows as the store reads them, on the host it writes to.
    static std::size_t Rows(PostgresSnapshotStore& store, const std::string& player) {
        auto page = store.ReadPage(player, std::nullopt, 1000);
        EXPECT_TRUE(page) << page.error().message;
        return page ? page->records.size() : 0;
    }

    PostgresStandbyPair pair_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

TEST_F(PostgresFailoverStoreTest, PrimaryLostFailsFastThenThePromotedStandbyHasEveryCommit) {
    auto store = Open(pair_.Uri());
    ASSERT_TRUE(store) << store.error().message;
    ASSERT_TRUE((*store)->Store(Batch("p", 1, 5)));

    ASSERT_TRUE(pair_.primary().Kill()) << pair_.primary().Failure();
    // The primary is gone and the standby takes no writes yet: a failure, soon, never a hang.
    for (int call = 0; call < 3; ++call) {
        const auto start = Clock::now();
        auto outcome = (*store)->Store(Batch("p", 6, 5));
        ASSERT_FALSE(outcome);
        EXPECT_LT(SecondsSince(start), 5.0) << outcome.error().message;
        EXPECT_FALSE((*store)->Healthy());
    }
    const auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string hosts = "hosts 127.0.0.1:" + std::to_string(pair_.primary().port()) +
                              ",127.0.0.1:" + std::to_string(pair_.standby().port()) + ", database orvane";
    EXPECT_NE(lines[0].find(hosts), std::string::npos) << lines[0];

    ASSERT_TRUE(pair_.standby().Promote()) << pair_.standby().Failure();
    EXPECT_TRUE((*store)->Healthy());
    auto outcome = (*store)->Store(Batch("p", 6, 5));
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(outcome->added, 5u);
    // What the primary acknowledged before it died was on the standby already.
    EXPECT_EQ(Rows(**store, "p"), 10u);
    EXPECT_EQ(LogLines().back(), "the PostgreSQL database (" + hosts + ") answers again");
}

TEST_F(PostgresFailoverStoreTest, StandbyLostMakesCommitsLateUntilItIsBack) {
    auto store = Open(pair_.Uri());
    ASSERT_TRUE(store) << store.error().message;
    ASSERT_TRUE((*store)->Store(Batch("p", 1, 5)));
    EXPECT_TRUE((*store)->Healthy());

    ASSERT_TRUE(pair_.standby().Kill()) << pair_.standby().Failure();
    // The second call is the device's re-send: its rows are on the primary already, and still
    // it is no success until the standby has them.
    for (int call = 0; call < 2; ++call) {
        const auto start = Clock::now();
        auto outcome = (*store)->Store(Batch("p", 6, 5));
        ASSERT_FALSE(outcome);
        EXPECT_NE(outcome.error().message.find("no answer within 0.5 s"), std::string::npos) << outcome.error().message;
        EXPECT_GE(SecondsSince(start), 0.5);
        EXPECT_LT(SecondsSince(start), 5.0);
        EXPECT_FALSE((*store)->Healthy()) << "right after a late commit";
    }
    // The health check tries a write of its own, and it is late too.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_FALSE((*store)->Healthy());
    EXPECT_EQ(LogLines().size(), 1u);
    // The cancelled wait left the rows committed on the primary alone.
    EXPECT_EQ(Rows(**store, "p"), 10u);

    ASSERT_TRUE(pair_.standby().Start()) << pair_.standby().Failure();
    ASSERT_TRUE(pair_.AwaitSynchronous()) << pair_.Failure();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_TRUE((*store)->Healthy());
    auto resent = (*store)->Store(Batch("p", 6, 5));
    ASSERT_TRUE(resent) << resent.error().message;
    EXPECT_EQ(resent->added, 0u) << "the re-send finds its rows";
    ASSERT_EQ(LogLines().size(), 2u);
    EXPECT_NE(LogLines()[1].find("answers again"), std::string::npos);
    // Answered at last, so on the standby too: it has them once promoted.
    ASSERT_TRUE(pair_.primary().Kill()) << pair_.primary().Failure();
    ASSERT_TRUE(pair_.standby().Promote()) << pair_.standby().Failure();
    EXPECT_EQ(Rows(**store, "p"), 10u);
}

// An old primary that takes no more writes (as one come back as a standby), beside a promoted
// standby: pooled connections to it fail with "read-only transaction" and are opened again on
// the host that takes writes, within the same call.
TEST_F(PostgresFailoverStoreTest, HostTakingNoWritesIsLeftForTheOneThatDoes) {
    auto store = Open(pair_.Uri());
    ASSERT_TRUE(store) << store.error().message;
    ASSERT_TRUE((*store)->Store(Batch("p", 1, 5)));

    pair_.primary().Psql("ALTER SYSTEM SET default_transaction_read_only = on", "postgres");
    pair_.primary().Psql("SELECT pg_reload_conf()", "postgres");
    ASSERT_TRUE(pair_.primary().Ok()) << pair_.primary().Failure();
    ASSERT_TRUE(pair_.standby().Promote()) << pair_.standby().Failure();
    for (std::int64_t first : {6, 11, 16}) {  // more calls than pooled connections
        auto outcome = (*store)->Store(Batch("p", first, 5));
        ASSERT_TRUE(outcome) << outcome.error().message;
        EXPECT_EQ(outcome->added, 5u);
    }
    EXPECT_EQ(Rows(**store, "p"), 20u);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(PostgresFailoverStoreTest, HostsThatNeverAnswerOrTakeNoWritesAreOneLineAtOpen) {
    SilentListener silent;
    ASSERT_NE(silent.port(), 0);
    const std::string primary = "127.0.0.1:" + std::to_string(pair_.primary().port());
    const std::string standby = "127.0.0.1:" + std::to_string(pair_.standby().port());
    const std::string mute = "127.0.0.1:" + std::to_string(silent.port());
    struct Case {
        std::string what;
        std::string uri;
        bool opens;
        std::string said;  // in the error
    };
    const std::vector<Case> cases = {
        {"the standby alone", "postgresql://orvane@" + standby + "/orvane", false, "read-only"},
        {"the standby alone, any host allowed", "postgresql://orvane@" + standby + "/orvane?target_session_attrs=any",
         false, "read-only"},
        {"a mute host alone", "postgresql://orvane@" + mute + "/orvane?connect_timeout=1", false, "timeout"},
        {"a mute host, then the primary", "postgresql://orvane@" + mute + "," + primary + "/orvane?connect_timeout=1",
         true, ""},
    };
    for (const Case& c : cases) {
        const auto start = Clock::now();
        auto store = Open(c.uri);
        EXPECT_LT(SecondsSince(start), 10.0) << c.what;
        ASSERT_EQ(store.ok(), c.opens) << c.what << ": " << (store ? "" : store.error().message);
        if (!store) {
            const std::string& message = store.error().message;
            EXPECT_NE(message.find(c.said), std::string::npos) << c.what << ": " << message;
            EXPECT_NE(message.find("database orvane"), std::string::npos) << c.what << ": " << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << c.what << ": " << message;
            continue;
        }
        auto outcome = (*store)->Store(Batch("p", 1, 2));
        EXPECT_TRUE(outcome) << c.what << ": " << outcome.error().message;
    }
}

TEST(PostgresUriHostsTest, SeveralHostsAreNamedWithTheirPorts) {
    struct Case {
        const char* uri;
        const char* where;
    };
    const Case cases[] = {
        {"postgresql://orvane@db1:5432,db2:5433/analytics?target_session_attrs=read-write",
         "hosts db1:5432,db2:5433, database analytics"},
        {"postgresql://orvane@db1,db2:6000/analytics", "hosts db1,db2:6000, database analytics"},
        {"postgresql://orvane@db1,db2/analytics", "hosts db1,db2, database analytics"},
        {"postgresql://orvane@[::1]:5432,db2:5433/analytics", "hosts ::1:5432,db2:5433, database analytics"},
        {"postgresql://orvane@db1:5432/analytics", "host db1, database analytics"},
    };
    for (const Case& c : cases) {
        auto uri = PostgresUri::Parse(c.uri);
        ASSERT_TRUE(uri) << c.uri << ": " << uri.error().message;
        EXPECT_EQ(uri->Where(), c.where) << c.uri;
    }
    auto withPassword = PostgresUri::Parse("postgresql://orvane:secret@db1:5432,db2:5433/analytics");
    ASSERT_FALSE(withPassword);
    EXPECT_EQ(withPassword.error().message.find("secret"), std::string::npos) << withPassword.error().message;
}

}  // namespace
}  // namespace Orvane::Testing
