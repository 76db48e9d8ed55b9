// The SQLite wrapper: values bound as they are (never spliced into the SQL) and read back, a
// statement run again with new values, and failures as errors of their kind naming the file.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "orvane/platform/sqlite/SqliteDatabase.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {
namespace {

using Platform::ErrorKind;
using Platform::SqliteDatabase;
using Platform::SqlRow;
using Platform::SqlValue;

// Exercises SqliteDatabase on real files in a temporary folder. The first test writes three rows
// through one prepared statement and reads them back by a query with a row callback; the second
// provokes failures and checks the error's kind and that its message has the file name. Results
// are tested before use, since both opening and running can fail.
TEST(SqliteDatabaseTest, BoundValuesComeBackAsTheyWentIn) {
    TempFolder folder;
    auto db = SqliteDatabase::Open(folder.path() / "values.sqlite", SqliteDatabase::Access::ReadWriteCreate);
    ASSERT_TRUE(db) << db.error().Describe();
    ASSERT_TRUE(db->Execute("CREATE TABLE t (n INTEGER, s TEXT)"));
    auto insert = db->Prepare("INSERT INTO t (n, s) VALUES (?1, ?2)");
    ASSERT_TRUE(insert) << insert.error().Describe();
    // The part after the nul is lost if the text is anywhere treated as a C string, so its length
    // must travel with it.
    const std::string tricky = std::string("it's \"quoted\"; DROP TABLE t; --") + '\0' + "after the nul";
    // -9007199254740993 is -(2^53 + 1), which a double cannot hold, so a detour through floating
    // point would change it. The other rows set NULL beside an empty string and beside a number.
    for (const std::vector<SqlValue>& row : std::vector<std::vector<SqlValue>>{
             {std::int64_t{-9007199254740993}, tricky}, {SqlValue{}, std::string{}}, {std::int64_t{7}, SqlValue{}}}) {
        insert->Bind(row);
        ASSERT_TRUE(insert->Run());
    }
    // Optionals keep NULL apart from 0 and from the empty string.
    struct Read {
        std::optional<std::int64_t> n;
        std::optional<std::string> s;
    };
    std::vector<Read> read;
    ASSERT_TRUE(db->Query("SELECT n, s FROM t ORDER BY rowid", {}, [&](const SqlRow& row) {
        read.push_back({row.IsInteger(0) ? std::optional(row.Int(0)) : std::nullopt,
                        row.IsNull(1) ? std::nullopt : std::optional(row.Text(1))});
    }));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].n, -9007199254740993);
    EXPECT_EQ(read[0].s, tricky);
    EXPECT_EQ(read[1].n, std::nullopt);
    EXPECT_EQ(read[1].s, "");
    EXPECT_EQ(read[2].n, 7);
    EXPECT_EQ(read[2].s, std::nullopt);
    // COUNT(*) gives a row even without a match, so a remaining -1 would mean the callback never
    // ran.
    std::int64_t matched = -1;
    ASSERT_TRUE(
        db->Query("SELECT COUNT(*) FROM t WHERE s = ?1", {tricky}, [&](const SqlRow& row) { matched = row.Int(0); }));
    EXPECT_EQ(matched, 1);
}

TEST(SqliteDatabaseTest, FailuresAreErrorsOfTheirKindNamingTheFile) {
    TempFolder folder;
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before it is opened as a database.
    std::ofstream(folder.path() / "junk.sqlite") << std::string(4096, 'x');
    {
        // The block closes this connection before the cases open the file again for reading.
        auto db = SqliteDatabase::Open(folder.path() / "good.sqlite", SqliteDatabase::Access::ReadWriteCreate);
        ASSERT_TRUE(db && db->Execute("CREATE TABLE t (n INTEGER)"));
    }
    struct Case {
        const char* what;
        const char* file;
        SqliteDatabase::Access access;
        const char* sql;
        ErrorKind kind;
    };
    const Case cases[] = {
        {"a file that is not a database", "junk.sqlite", SqliteDatabase::Access::ReadOnly, "SELECT 1 FROM t",
         ErrorKind::Corrupt},
        {"a missing file opened to read", "missing.sqlite", SqliteDatabase::Access::ReadOnly, nullptr, ErrorKind::Io},
        {"SQL that does not parse", "good.sqlite", SqliteDatabase::Access::ReadOnly, "SELEKT n FROM t",
         ErrorKind::Internal},
        {"a write on a read-only connection", "good.sqlite", SqliteDatabase::Access::ReadOnly,
         "INSERT INTO t VALUES (1)", ErrorKind::Internal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto db = SqliteDatabase::Open(folder.path() / c.file, c.access);
        std::optional<Platform::Error> error;
        // SQLite may notice a bad file only when it first reads it, so an error from opening or
        // from the query counts alike. The missing file has no SQL because opening it must already
        // fail.
        if (!db) {
            error = db.error();
        } else if (auto ran = db->Query(c.sql, {}); !ran) {
            error = ran.error();
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, c.kind) << error->message;
        EXPECT_NE(error->message.find(c.file), std::string::npos) << error->message;
    }
}

}  // namespace
}  // namespace Orvane::Testing
