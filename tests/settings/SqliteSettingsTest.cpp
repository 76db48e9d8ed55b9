#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "orvane/platform/settings/SqliteSettings.h"
#include "support/FileBytes.h"
#include "support/ServicesTest.h"

namespace Orvane::Platform {
namespace {

using Testing::ReadText;
using Testing::TempFolder;

void WriteSomeSettings(const std::string& path) {
    auto store = SqliteSettings::Open(path);
    ASSERT_TRUE(store.ok()) << store.error().Describe();
    for (int i = 0; i < 60; ++i)
        EXPECT_TRUE((*store)->SetString("key" + std::to_string(i), std::string(100, 'v')).ok());
    EXPECT_TRUE((*store)->Recovery().empty());
}

// A damaged store is moved aside, byte for byte, and a new empty one takes its place, so the
// game still starts; the next start finds a sound store.
TEST(SqliteSettingsTest, DamagedFileIsSetAsideAndANewStoreStarts) {
    struct Case {
        const char* name;
        void (*damage)(const std::filesystem::path&);
    };
    const Case cases[] = {
        {"not a database",
         [](const std::filesystem::path& p) { std::ofstream(p, std::ios::trunc) << std::string(5000, 'Z'); }},
        {"pages overwritten",
         [](const std::filesystem::path& p) {
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(4096);
             const std::string garbage(8192, '\x5A');
             f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto path = folder.path() / "settings.db";
        WriteSomeSettings(path.string());
        c.damage(path);
        const std::string damaged = ReadText(path);

        auto store = SqliteSettings::Open(path.string());
        ASSERT_TRUE(store.ok()) << store.error().Describe();
        EXPECT_NE((*store)->Recovery().find("was damaged"), std::string::npos) << (*store)->Recovery();
        EXPECT_EQ(ReadText(path.string() + ".damaged"), damaged);
        EXPECT_FALSE((*store)->HasKey("key1"));
        EXPECT_TRUE((*store)->SetInt("OpenLevel", 3).ok());
        store->reset();

        auto reopened = SqliteSettings::Open(path.string());
        ASSERT_TRUE(reopened.ok()) << reopened.error().Describe();
        EXPECT_TRUE((*reopened)->Recovery().empty());
        EXPECT_EQ((*reopened)->GetInt("OpenLevel"), 3);
    }
}

TEST(SqliteSettingsTest, UnwritablePlaceIsAnErrorNotAStoreThatDropsWrites) {
    TempFolder folder;
    auto missingFolder = SqliteSettings::Open((folder.path() / "no-such-folder" / "settings.db").string());
    ASSERT_FALSE(missingFolder.ok());
    EXPECT_NE(missingFolder.error().message.find("cannot open settings database"), std::string::npos);

    auto isAFolder = SqliteSettings::Open(folder.str());
    EXPECT_FALSE(isAFolder.ok());
}

TEST(SqliteSettingsTest, ReadOnlyFileIsAnError) {
    TempFolder folder;
    if (geteuid() == 0) GTEST_SKIP() << "file permissions do not bind root";
    const auto path = folder.path() / "settings.db";
    WriteSomeSettings(path.string());
    // Replaces the whole mode with read for the owner, after the store was closed. The failure has
    // to come from the open, not from the first write.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    auto readOnly = SqliteSettings::Open(path.string());
    ASSERT_FALSE(readOnly.ok());
    EXPECT_NE(readOnly.error().message.find("cannot be written"), std::string::npos) << readOnly.error().message;
}

std::uintmax_t LogSize(const std::filesystem::path& db) {
    std::error_code ec;
    // `-wal` is the ending SQLite gives the log beside the database. `file_size` answers with the
    // greatest number on an error, so a log that is not there is turned into 0.
    const auto size = std::filesystem::file_size(db.string() + "-wal", ec);
    return ec ? 0 : size;
}

// The promise of the store: outside a frame a write is durable when it returns; a frame's
// writes are durable together when the frame ends (or when Commit returns), and a process
// killed inside a frame loses that frame's later writes as a whole.
TEST(SqliteSettingsTest, AKilledProcessKeepsEveryCommittedWriteAndNoneOfAnUnfinishedFrame) {
    struct Case {
        const char* name;
        void (*writes)(SqliteSettings&);
        std::vector<const char*> kept;
        std::vector<const char*> lost;
    };
    const Case cases[] = {
        {"outside a frame",
         [](SqliteSettings& s) {
             EXPECT_TRUE(s.SetInt("a", 1).ok());
             EXPECT_TRUE(s.SetString("b", "x").ok());
         },
         {"a", "b"},
         {}},
        {"a frame that ended",
         [](SqliteSettings& s) {
             s.BeginFrame();
             EXPECT_TRUE(s.SetInt("a", 1).ok());
             EXPECT_TRUE(s.SetString("b", "x").ok());
             s.EndFrame();
         },
         {"a", "b"},
         {}},
        {"killed inside a frame",
         [](SqliteSettings& s) {
             EXPECT_TRUE(s.SetInt("a", 1).ok());
             s.BeginFrame();
             EXPECT_TRUE(s.SetString("b", "x").ok());
             EXPECT_TRUE(s.SetInt("c", 2).ok());
         },
         {"a"},
         {"b", "c"}},
        {"committed inside a frame",
         [](SqliteSettings& s) {
             s.BeginFrame();
             EXPECT_TRUE(s.SetInt("a", 1).ok());
             EXPECT_TRUE(s.Commit().ok());
             EXPECT_TRUE(s.SetString("b", "x").ok());
         },
         {"a"},
         {"b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto path = (folder.path() / "settings.db").string();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto store = SqliteSettings::Open(path);
            if (!store.ok()) _exit(3);
            c.writes(**store);
            ::kill(::getpid(), SIGKILL);
            _exit(4);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended with " << WEXITSTATUS(status);
        auto store = SqliteSettings::Open(path);
        ASSERT_TRUE(store.ok()) << store.error().Describe();
        for (const char* key : c.kept) EXPECT_TRUE((*store)->HasKey(key)) << key;
        for (const char* key : c.lost) EXPECT_FALSE((*store)->HasKey(key)) << key;
    }
}

// The log grows only by what changed: a value written again as it stands costs no write.
TEST(SqliteSettingsTest, WritingTheValueAKeyHoldsWritesNothing) {
    TempFolder folder;
    const auto path = folder.path() / "settings.db";
    auto store = SqliteSettings::Open(path.string());
    ASSERT_TRUE(store.ok()) << store.error().Describe();
    SqliteSettings& s = **store;
    EXPECT_TRUE(s.SetInt("Gems", 805).ok());
    EXPECT_TRUE(s.SetString("OneSignalPlayerId", "16f58290").ok());
    const auto before = LogSize(path);
    ASSERT_GT(before, 0u) << "the store is not in log mode";

    EXPECT_TRUE(s.SetInt("Gems", 805).ok());
    EXPECT_TRUE(s.SetString("OneSignalPlayerId", "16f58290").ok());
    EXPECT_TRUE(s.DeleteKey("never-written").ok());
    EXPECT_EQ(LogSize(path), before);

    struct Change {
        const char* name;
        void (*write)(SqliteSettings&);
    };
    const Change changes[] = {
        {"another number", [](SqliteSettings& s) { EXPECT_TRUE(s.SetInt("Gems", 806).ok()); }},
        {"same text as a number's digits", [](SqliteSettings& s) { EXPECT_TRUE(s.SetString("Gems", "806").ok()); }},
        {"another text", [](SqliteSettings& s) { EXPECT_TRUE(s.SetString("OneSignalPlayerId", "16f58291").ok()); }},
        {"a key deleted", [](SqliteSettings& s) { EXPECT_TRUE(s.DeleteKey("OneSignalPlayerId").ok()); }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        const auto size = LogSize(path);
        change.write(s);
        EXPECT_GT(LogSize(path), size);
    }
    EXPECT_EQ(s.GetString("Gems"), "806");
    EXPECT_FALSE(s.HasKey("OneSignalPlayerId"));
}

// Stores written before the switch to the log keep their values.
TEST(SqliteSettingsTest, AStoreInRollbackModeIsOpenedInLogModeWithItsValues) {
    TempFolder folder;
    const auto path = (folder.path() / "settings.db").string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode=DELETE;"
                           "CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL,"
                           " int_value INTEGER, text_value TEXT);"
                           "INSERT INTO settings VALUES('LastEventID', 0, 41, NULL), ('CPV', 0, 3, NULL);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    auto store = SqliteSettings::Open(path);
    ASSERT_TRUE(store.ok()) << store.error().Describe();
    EXPECT_EQ((*store)->GetInt("LastEventID"), 41);
    EXPECT_EQ((*store)->GetInt("CPV"), 3);
    EXPECT_TRUE((*store)->SetInt("LastEventID", 42).ok());
    EXPECT_GT(LogSize(path), 0u);
    store->reset();
    auto reopened = SqliteSettings::Open(path);
    ASSERT_TRUE(reopened.ok());
    EXPECT_EQ((*reopened)->GetInt("LastEventID"), 42);

    // Rebuilt with small pages, so a commit's append to the log stays small.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* pageSize = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &pageSize, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(pageSize), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(pageSize, 0), 2048);
    sqlite3_finalize(pageSize);
    sqlite3_close(db);
}

}  // namespace
}  // namespace Orvane::Platform

namespace Orvane::Platform {
namespace {

// Keeps what the store logs.
class LinesSink final : public LogSink {
public:
    void Write(LogLevel level, std::string message) override {
        if (level == LogLevel::Error) errors.push_back(std::move(message));
    }
    std::vector<std::string> errors;
};

// A disk with no room left (here a process that may not grow any file): a write and a frame's
// commit fail, each says so in its Status with SQLite's reason and puts the same line in the log
// given at opening, and what was stored before stays.
TEST(SqliteSettingsTest, WritesThatCannotReachTheDiskAreErrorsInTheLog) {
    TempFolder folder;
    const auto path = (folder.path() / "settings.db").string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        LinesSink log;
        auto store = SqliteSettings::Open(path, &log);
        if (!store.ok() || !(*store)->SetInt("kept", 7).ok()) _exit(3);
        // No file may grow past its size now.
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        limit.rlim_cur = std::max<std::uintmax_t>(std::filesystem::file_size(path), LogSize(path));
        limit.rlim_max = RLIM_INFINITY;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(4);
        const std::string big(200000, 'z');
        const Status outside = (*store)->SetString("big", big);
        if (outside.ok() || outside.error().message.find("settings write failed") == std::string::npos) _exit(5);
        (*store)->BeginFrame();
        const Status inFrame = (*store)->SetString("big", big);
        const Status commit = (*store)->Commit();
        if (inFrame.ok() && commit.ok()) _exit(6);
        if (log.errors.size() < 2 || log.errors.front() != outside.error().message) _exit(7);
        _exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3 open, 4 limit, 5 write reported, 6 frame reported, 7 logged";
    auto store = SqliteSettings::Open(path);
    ASSERT_TRUE(store.ok()) << store.error().Describe();
    EXPECT_EQ((*store)->GetInt("kept"), 7);
    EXPECT_FALSE((*store)->HasKey("big"));
}

}  // namespace
}  // namespace Orvane::Platform

namespace Orvane::Platform {
namespace {

// More frames than a three-hour session writes, each committing what a snapshot does (the
// counter and a redo record of about a kilobyte): the log is checkpointed and started again,
// so it never grows past 256 KB, and every value is still there after a reopening.
TEST(SqliteSettingsTest, TheLogStaysSmallThroughALongSession) {
    // In memory where there is a memory file system: a sync there costs nothing, and the log's
    // size, not its syncs, is under test.
    struct MemoryFolder {
        MemoryFolder() {
            char name[] = "/dev/shm/orvane-settings-XXXXXX";
            if (::mkdtemp(name)) path = name;
        }
        ~MemoryFolder() {
            std::error_code ec;
            if (!path.empty()) std::filesystem::remove_all(path, ec);
        }
        std::filesystem::path path;
    } memory;
    TempFolder disk;
    const auto path = (memory.path.empty() ? disk.path() : memory.path) / "settings.db";
    auto store = SqliteSettings::Open(path.string());
    ASSERT_TRUE(store.ok()) << store.error().Describe();
    std::uintmax_t largest = 0;
    for (int frame = 1; frame <= 1500; ++frame) {
        (*store)->BeginFrame();
        ASSERT_TRUE((*store)->SetInt("LastEventID", frame).ok());
        ASSERT_TRUE((*store)->SetString("AnalyticsFileRedo", std::string(900 + frame % 400, 'a' + frame % 26)).ok());
        (*store)->EndFrame();
        largest = std::max(largest, LogSize(path));
    }
    EXPECT_LE(largest, 256u * 1024u);
    store->reset();
    auto reopened = SqliteSettings::Open(path.string());
    ASSERT_TRUE(reopened.ok()) << reopened.error().Describe();
    EXPECT_EQ((*reopened)->GetInt("LastEventID"), 1500);
    EXPECT_EQ((*reopened)->GetString("AnalyticsFileRedo"), std::string(900 + 1500 % 400, 'a' + 1500 % 26));
}

}  // namespace
}  // namespace Orvane::Platform
