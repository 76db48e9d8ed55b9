// The figures each store (SQLite, PostgreSQL) keeps as uploads arrive are exactly the figures
// counted again from the stored uploads: on a store filled by many devices, with sessions on two app versions
// and OSes over several days, levels, ads, files sent twice, files grown before they were sent
// again, and devices that numbered their records again from 1.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <random>

#include "orvane/core/BuildConfig.h"
#include "orvane/formats/ControlFilesEncoder.h"
#include "orvane/formats/FormatsJson.h"
#include "orvane/formats/UploadFileEncoder.h"
#include "server/ingest/UploadIngest.h"
#include "server/read/FigureCounter.h"
#include "server/read/KeyCatalog.h"
#include "server/read/PostgresDashboardSource.h"
#include "server/read/SqliteDashboardSource.h"
#include "server/store/postgres/PostgresSnapshotStore.h"
#include "server/store/sqlite/SnapshotSchema.h"
#include "server/store/sqlite/SqliteSnapshotStore.h"
#include "support/PostgresCluster.h"
#include "support/ServicesTest.h"

namespace Orvane::Testing {
namespace {

using T = Formats::KeyValueTypes;
using Formats::DecodedKeyValue;
using Formats::DecodedSnapshot;

// Ids run from 1 in list order, and Play writes its values under these ids as plain numbers: 1 is
// LevelNumber of event 58, 3 is EndState, 8 is Version, 10 is Length. A new key therefore goes at
// the end; one put in the middle would shift the ids after it and leave Play's values under the
// wrong keys.
Formats::KeysIndices_File FigureKeys() {
    nlohmann::json keys = nlohmann::json::array();
    int id = 1;
    for (auto [event, name, type] : {std::tuple{58, "LevelNumber", 5},
                                     {59, "LevelNumber", 5},
                                     {59, "EndState", 1},
                                     {62, "Type", 9},
                                     {63, "Type", 9},
                                     {63, "Reason", 9},
                                     {67, "LevelNumber", 5},
                                     {69, "Version", 9},
                                     {69, "Os", 9},
                                     {70, "Length", 6}}) {
        keys.push_back({{"id", id++},
                        {"auto", false},
                        {"scene", ""},
                        {"object", ""},
                        {"component", ""},
                        {"property", ""},
                        {"type", type},
                        {"event_id", event},
                        {"name", name}});
    }
    auto parsed = Formats::KeysFromJson({{"timestamp_ticks", 639029088000000000}, {"keys", keys}});
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns
    // void.
    EXPECT_TRUE(parsed) << parsed.error().Describe();
    return std::move(parsed.value());
}

// One device's play, snapshot by snapshot: sessions of a few levels and ads, days apart.
std::vector<DecodedSnapshot> Play(std::mt19937& random, int sessions) {
    std::vector<DecodedSnapshot> play;
    // Gives 0 to n - 1, so n must be above 0.
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Starts on day 0 to 4 at any millisecond of that day: with draws of 2 and 3,600,000 the play
    // begins at 176,400,000, which is 01:00 on day 2.
    std::int64_t time = 86'400'000LL * pick(5) + pick(86'400'000);
    const auto add = [&](std::int32_t event, std::vector<DecodedKeyValue> keys) {
        // Each snapshot comes 1,000 to 600,999 ms after the one before, so times rise strictly
        // through a play. VariedPlay is what breaks that order on purpose.
        time += 1000 + pick(600'000);
        // The record number does not matter here, since Post overwrites seq for every snapshot it
        // sends.
        play.push_back(DecodedSnapshot{0, 1, event, 2, time, std::move(keys)});
    };
    // The tests name some of these texts: one searches the kept rows for 1.1.0, and the filters
    // ask for both versions and both systems. Change a text here and there together, or a filter
    // matches nothing and compares two empty answers.
    const char* versions[] = {"1.0.3", "1.1.0"};
    const char* systems[] = {"Android 13", "Android 14"};
    const char* placements[] = {"After_Level", "Free_Gems", "Banner_Map"};
    const char* reasons[] = {"NoInternet", "Interval", "Capped"};
    for (int s = 0; s < sessions; ++s) {
        // A session opens with event 69, which alone carries the version and the OS; the snapshots
        // after it have neither, so their version has to come from this one.
        add(69, {{8, std::string(versions[pick(2)]), T::String}, {9, std::string(systems[pick(2)]), T::String}});
        // Counts down to 0 inclusive, so a session has 1 to 4 levels: a draw of 2 plays three.
        for (int l = pick(4); l >= 0; --l) {
            const std::int32_t level = 1 + pick(6);
            add(58, {{1, level, T::Integer}});
            // About one level in three is restarted between its start and its end, so restarts
            // differ in number from starts.
            if (pick(3) == 0) add(67, {{7, level, T::Integer}});
            add(59, {{2, level, T::Integer}, {3, pick(2) == 0, T::Bool}});
            // Each level is followed by exactly one ad event, either watched (62, placement only)
            // or refused (63, placement and reason).
            if (pick(2) == 0) {
                add(62, {{4, std::string(placements[pick(3)]), T::String}});
            } else {
                add(63,
                    {{5, std::string(placements[pick(3)]), T::String}, {6, std::string(reasons[pick(3)]), T::String}});
            }
        }
        // The length is drawn by itself, 30 to 929 seconds, and is not the time between the
        // session's first and last snapshots.
        add(70, {{10, static_cast<float>(30 + pick(900)), T::Float}});
        // A pause of 0, 1 or 2 whole days: 0 puts two sessions close together, often on one day,
        // and the others leave days between for the returns that retention counts.
        time += 86'400'000LL * pick(3);
    }
    return play;
}

// Holds one store, filled only through Post, and reads it back in two ways: FigureRows takes the
// raw table rows, Source the dashboard's answers. OnPostgres picks the store; SetUp may call it
// because gtest runs SetUp after the constructors, when a derived class's override is in force.
class FigureRebuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto kept = Server::KeptKeysFile::FromBytes(Formats::EncodeKeysIndices(keys));
        ASSERT_TRUE(kept) << kept.error().Describe();
        // The same kept keys file goes to the store and, in Post, to the ingest, so uploads are
        // decoded with the keys they were encoded with.
        keysFiles = {*kept};
        if (OnPostgres()) {
            cluster = std::make_unique<PostgresCluster>();
            ASSERT_TRUE(cluster->Ok()) << cluster->Failure();
            auto uri = Server::PostgresUri::Parse(cluster->Uri());
            ASSERT_TRUE(uri) << uri.error().Describe();
            auto opened = Server::PostgresSnapshotStore::Open(*uri, {});
            ASSERT_TRUE(opened) << opened.error().Describe();
            // The PostgreSQL store is given the keys file by a call of its own after opening,
            // where the SQLite store takes it as an argument of Open. It has to happen before the
            // first Post.
            ASSERT_TRUE((*opened)->KeepKeysFile(*kept));
            store = std::move(*opened);
            return;
        }
        auto opened = Server::SqliteSnapshotStore::Open(folder.path(), {}, keysFiles);
        ASSERT_TRUE(opened) << opened.error().Describe();
        store = std::move(*opened);
    }

    // The SQLite store unless a test of each store says otherwise.
    virtual bool OnPostgres() const { return false; }

    // The dashboard's source on the store.
    const Server::DashboardSource& Source() {
        if (!OnPostgres()) return sqliteSource;
        // Opened on first use and then kept: the cluster's address exists only once SetUp has
        // started it, so this source cannot be built as a member the way the SQLite one is.
        if (!postgresSource) {
            auto uri = Server::PostgresUri::Parse(cluster->Uri());
            EXPECT_TRUE(uri) << uri.error().Describe();
            auto opened = Server::PostgresDashboardSource::Open(*uri);
            EXPECT_TRUE(opened) << opened.error().Describe();
            postgresSource = std::move(*opened);
        }
        return *postgresSource;
    }

    // Posts the snapshots as one file whose records are numbered from `firstSeq`.
    void Post(const std::string& player, const std::vector<DecodedSnapshot>& snapshots, std::int32_t firstSeq) {
        // Takes the whole way of a real upload: numbered, encoded and encrypted, then decrypted by
        // the ingest and stored. A failed ASSERT returns only from Post, which is why callers wrap
        // it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
        Formats::DecodedUpload upload{2, player, snapshots};
        for (std::size_t i = 0; i < upload.snapshots.size(); ++i) {
            // Numbers follow the place in the file: three snapshots sent from firstSeq 6 become 6,
            // 7 and 8. Callers send a resent record under its old number.
            upload.snapshots[i].seq = firstSeq + static_cast<std::int32_t>(i);
        }
        Formats::UploadEncodeOptions options{folder.path() / "upload.dat", key, iv, firstSeq};
        auto encrypted = Formats::EncodeUploadFile(upload, keys, options);
        ASSERT_TRUE(encrypted) << encrypted.error().Describe();
        auto batch = Server::UploadIngest::FromEncrypted(*encrypted, keysFiles, key, iv);
        ASSERT_TRUE(batch) << batch.error().Describe();
        auto stored = store->Store(std::move(*batch));
        ASSERT_TRUE(stored) << stored.error().Describe();
    }

    // Every row of every figure table of every file (or of the database), in key order.
    std::string FigureRows() const {
        std::string rows;
        if (OnPostgres()) {
            // The per-day tables summed over their slots (one a connection: which one is chance).
            for (const char* table : {"dims", "players", "player_days", "player_levels", "player_levels_ever"}) {
                rows += std::string("\n") + table + ":\n" +
                        cluster->Psql(std::string("SELECT * FROM ") + table + " AS t ORDER BY t");
            }
            // Each entry is a table, the columns that identify a figure and the sums over its
            // slots. Two slot rows of 2 and 5 for one day and dim read as 7, the same as a single
            // row of 7, so how the counts are spread over slots cannot make two readings differ.
            for (const auto& [table, keys, sums] : std::vector<std::tuple<std::string, std::string, std::string>>{
                     {"day_players", "day, dim", "sum(active)"},
                     {"day_events", "day, dim, event_id", "sum(snapshots)"},
                     {"day_sessions", "day, dim", "sum(sessions), sum(seconds)"},
                     {"day_lengths", "day, dim, seconds", "sum(ends)"},
                     {"day_levels", "day, dim, has_level, level", "sum(started), sum(won), sum(lost), sum(restarted)"},
                     {"day_ads", "day, dim, placement, reason", "sum(watched), sum(refused)"}}) {
                rows += "\n" + table + ":\n" +
                        cluster->Psql("SELECT " + keys + ", " + sums + " FROM " + table + " GROUP BY " + keys +
                                      " ORDER BY " + keys);
            }
            // A cohort or a level whose slots sum to no player has none.
            rows += "\ncohorts:\n" +
                    cluster->Psql(
                        "SELECT day, dim, sum(installs), sum(d1), sum(d7), sum(d14), sum(d30) FROM cohorts "
                        "GROUP BY day, dim HAVING sum(installs) <> 0 ORDER BY day, dim");
            rows += "\nlevel_players:\n" +
                    cluster->Psql(
                        "SELECT has_level, level, outcome, sum(players) FROM level_players GROUP BY 1, 2, 3 "
                        "HAVING sum(players) <> 0 ORDER BY 1, 2, 3");
            return rows;
        }
        // Each shard is a database file of its own, and its rows are appended in shard order, so a
        // row that moved to another shard would show as a difference.
        for (int i = 0; i < Server::kSnapshotShardCount; ++i) {
            sqlite3* db = nullptr;
            // Opened read-only beside the store's own connection, so that reading the rows can
            // neither change a shard nor create one that does not exist.
            sqlite3_open_v2((folder.path() / Server::SnapshotShardFileName(i)).c_str(), &db, SQLITE_OPEN_READONLY,
                            nullptr);
            for (const char* table :
                 {"dims", "players", "player_days", "day_players", "day_events", "day_sessions", "day_levels",
                  "player_levels", "day_ads", "player_levels_ever", "level_players", "cohorts"}) {
                rows += std::string("\n") + table + ":";
                // The order is by column position, so a table listed above needs at least three
                // columns or the prepare fails. The name is joined into the text because SQLite
                // cannot bind a table name.
                const std::string sql = std::string("SELECT * FROM ") + table + " ORDER BY 1, 2, 3";
                sqlite3_stmt* statement = nullptr;
                EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << table;
                // If the prepare failed, the statement is null: the step then returns an error
                // instead of a row, the loop is skipped and finalizing null does nothing, so the
                // test reports the table and goes on.
                while (sqlite3_step(statement) == SQLITE_ROW) {
                    rows += " (";
                    for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                        // A null value gets a word of its own, to tell it from empty text; a row
                        // of 1, 3 and null becomes (1,3,null,). The text is copied at once because
                        // SQLite's pointer lasts only until the next step.
                        rows += (text ? text : "null") + std::string(",");
                    }
                    rows += ")";
                }
                sqlite3_finalize(statement);
            }
            // Every statement was finalized above; sqlite3_close refuses to close a connection
            // that still has one open.
            sqlite3_close(db);
        }
        return rows;
    }

    // Play with the turns that move a player's figures: a first file without its session start
    // (its snapshots are counted again when one arrives), a clock set back (the player's first
    // day, and its cohort, move earlier), a return a month later.
    static std::vector<DecodedSnapshot> VariedPlay(std::mt19937& random, int device) {
        constexpr std::int64_t kDay = 86'400'000;
        std::vector<DecodedSnapshot> snapshots = Play(random, 2 + device % 5);
        // The first snapshot of a play is the session start, so erasing it leaves the levels and
        // ads of the first session with no start before them.
        if (device % 4 == 1) snapshots.erase(snapshots.begin());
        if (device % 3 == 2) {
            // Only the times of the second half move, by 4 days: a snapshot of day 6 lands on day
            // 2. Its place in the list, and so its record number, stays the same, which makes time
            // and sequence disagree.
            for (std::size_t i = snapshots.size() / 2; i < snapshots.size(); ++i) snapshots[i].timeMs -= 4 * kDay;
        }
        if (device % 5 == 3) {
            // Whatever the days between, one of the three falls on the first day + 30.
            const std::int64_t gap = 30 * kDay - (snapshots.back().timeMs - snapshots.front().timeMs) / kDay * kDay;
            // The end is fixed before the loop, so the three copies appended are not copied in
            // turn.
            for (std::size_t i = snapshots.size() - 3, end = snapshots.size(); i < end; ++i) {
                DecodedSnapshot again = snapshots[i];
                // The lower bound of one day would matter only for a play of 30 days or more.
                // Devices that come here play 5 sessions with pauses of at most 2 days, so the gap
                // stays well above it.
                again.timeMs += std::max<std::int64_t>(gap, kDay);
                snapshots.push_back(again);
            }
        }
        return snapshots;
    }

    // Posts the snapshots cut into files of a few, some twice; `shuffled` sends them in any order.
    void SendInFiles(std::mt19937& random, std::string player, const std::vector<DecodedSnapshot>& snapshots,
                     bool shuffled) {
        // Pads the id with x to 36 characters. Ids stay distinct, since device-1 has an x where
        // device-10 has its 0.
        player.resize(36, 'x');
        std::vector<std::pair<std::size_t, std::size_t>> files;
        for (std::size_t at = 0; at < snapshots.size();) {
            // A file takes 2 to 9 snapshots, fewer only where the play ends: a draw of 11 at
            // position 0 gives 2 + 3, so the file covers positions 0 to 4 and the next begins at
            // 5.
            const std::size_t end = std::min(snapshots.size(), at + 2 + random() % 8);
            files.emplace_back(at, end);
            // One file in four is listed twice with the same range, hence the same record numbers.
            // As this comes before the shuffle, the two copies may be sent far apart.
            if (random() % 4 == 0) files.emplace_back(at, end);
            at = end;
        }
        if (shuffled) std::shuffle(files.begin(), files.end(), random);
        for (const auto& [at, end] : files) {
            const std::vector<DecodedSnapshot> file(snapshots.begin() + static_cast<std::ptrdiff_t>(at),
                                                    snapshots.begin() + static_cast<std::ptrdiff_t>(end));
            // The number is the position plus 1 whatever the sending order, so the piece from 5 up
            // to 9 is always records 6 to 9.
            ASSERT_NO_FATAL_FAILURE(Post(player, file, static_cast<std::int32_t>(1 + at)));
        }
    }

    // The ids of the keys the figures read, as the read side finds them in the keys file.
    Server::DashboardKeyIds KeyIds() const {
        // Looked up by event and name together, because LevelNumber belongs to events 58, 59 and
        // 67 and Type to 62 and 63; the name alone would not tell them apart.
        const Server::KeyCatalog catalog(keys);
        Server::DashboardKeyIds ids;
        ids.startedLevel = catalog.IdOf(58, "LevelNumber");
        ids.finishedLevel = catalog.IdOf(59, "LevelNumber");
        ids.endState = catalog.IdOf(59, "EndState");
        ids.restartedLevel = catalog.IdOf(67, "LevelNumber");
        ids.watchedPlacement = catalog.IdOf(62, "Type");
        ids.refusedPlacement = catalog.IdOf(63, "Type");
        ids.refusedReason = catalog.IdOf(63, "Reason");
        ids.sessionVersion = catalog.IdOf(69, "Version");
        ids.sessionOs = catalog.IdOf(69, "Os");
        ids.sessionLength = catalog.IdOf(70, "Length");
        return ids;
    }

    // The order of the members matters. The folder comes first because sqliteSource is built from
    // its path, and members are destroyed in reverse, so the sources and the store go before the
    // cluster and the folder they use.
    TempFolder folder;
    Formats::KeysIndices_File keys = FigureKeys();
    Server::KeptKeysFiles keysFiles;
    std::unique_ptr<PostgresCluster> cluster;
    std::unique_ptr<Server::SnapshotStorage> store;
    const Server::SqliteDashboardSource sqliteSource{folder.path()};
    std::unique_ptr<Server::PostgresDashboardSource> postgresSource;
    // One key and iv serve both ends of Post, the encoding of the file and its decryption by the
    // ingest.
    const Platform::DesBlock key = Services::Config().analyticsKey;
    const Platform::DesBlock iv = Services::Config().analyticsIv;
};

// Runs each TEST_P of this class once for each store named below; a TEST_F on the base class runs
// once, on SQLite.
class FigureRebuildOnEachStoreTest : public FigureRebuildTest, public ::testing::WithParamInterface<const char*> {
protected:
    // Compares as std::string because the parameter is a char pointer, and comparing pointers
    // would test addresses, not text.
    bool OnPostgres() const override { return std::string(GetParam()) == "postgres"; }
};

INSTANTIATE_TEST_SUITE_P(Stores, FigureRebuildOnEachStoreTest, ::testing::Values("sqlite", "postgres"));

// Sends each play in pieces with repeats mixed in, reads the rows the store kept along the way,
// then has the store rebuild them and reads them again. The fixed seed repeats the same draws on
// each run, so a failure can be reproduced.
TEST_P(FigureRebuildOnEachStoreTest, KeptFiguresEqualTheFiguresCountedAgainFromTheUploads) {
    std::mt19937 random(20270104);
    std::int64_t distinct = 0;
    for (int device = 0; device < 20; ++device) {
        std::string player = "figure-device-" + std::to_string(device);
        player.resize(36, 'x');
        const std::vector<DecodedSnapshot> play = Play(random, 2 + device % 4);
        std::size_t at = 0;
        // Where the previous file began, for the case where that file grows; 0 until a second file
        // is cut.
        std::size_t lastStart = 0;
        while (at < play.size()) {
            const std::size_t end = std::min(play.size(), at + 3 + random() % 12);
            const std::vector<DecodedSnapshot> file(play.begin() + static_cast<std::ptrdiff_t>(at),
                                                    play.begin() + static_cast<std::ptrdiff_t>(end));
            switch (random() % 4) {
                case 0:  // the answer was lost: the same file again
                    ASSERT_NO_FATAL_FAILURE(Post(player, file, static_cast<std::int32_t>(1 + at)));
                    break;
                case 1: {  // the file grew before it was sent again
                    // Runs from the previous file's start to this one's end. If the last file was
                    // positions 0 to 4 and this one is 5 to 11, records 1 to 12 are sent, of which
                    // 1 to 5 are already stored. For a device's first file it is just that file.
                    const std::vector<DecodedSnapshot> grown(play.begin() + static_cast<std::ptrdiff_t>(lastStart),
                                                             play.begin() + static_cast<std::ptrdiff_t>(end));
                    ASSERT_NO_FATAL_FAILURE(Post(player, grown, static_cast<std::int32_t>(1 + lastStart)));
                    break;
                }
                default:
                    break;
            }
            // The file itself is sent in every case, so after cases 0 and 1 all of its records
            // arrive a second time and must not be counted twice.
            ASSERT_NO_FATAL_FAILURE(Post(player, file, static_cast<std::int32_t>(1 + at)));
            lastStart = at;
            at = end;
        }
        // Counts each snapshot once however often it was sent; this is the total the store must
        // report.
        distinct += static_cast<std::int64_t>(play.size());
        if (device % 5 == 0) {
            // A device that lost its counter numbers a new play from 1 again: other bytes, kept too.
            const std::vector<DecodedSnapshot> again = Play(random, 1);
            ASSERT_NO_FATAL_FAILURE(Post(player, again, 1));
            distinct += static_cast<std::int64_t>(again.size());
        }
    }
    // Checked before the figures: if repeats had been stored twice, the kept and the rebuilt
    // figures could agree with each other and both be wrong.
    ASSERT_EQ(store->ReadStats()->total, distinct);

    const std::string kept = FigureRows();
    // Makes sure the rows hold real content, as two empty readings would also be equal.
    ASSERT_NE(kept.find("1.1.0"), std::string::npos);
    ASSERT_TRUE(store->RebuildFigures());
    EXPECT_EQ(FigureRows(), kept);
    // The rebuild may rewrite the figures but must leave the stored snapshots as they were.
    EXPECT_EQ(store->ReadStats()->total, distinct);
}

// Every figure as text, to compare two countings of it whole.
std::string Described(const Server::DashboardFigures& f) {
    std::string text = "snapshots " + std::to_string(f.snapshots) + ", players " + std::to_string(f.players);
    const auto add = [&](const std::string& line) { text += "\n" + line; };
    for (const auto& [day, d] : f.perDay) {
        add("day " + std::to_string(day) + ": active " + std::to_string(d.players) + ", new " +
            std::to_string(d.newPlayers) + ", snapshots " + std::to_string(d.snapshots) + ", sessions " +
            std::to_string(d.sessions) + ", seconds " + std::to_string(d.sessionSeconds));
    }
    for (const auto& [day, c] : f.retention) {
        add("cohort " + std::to_string(day) + ": " + std::to_string(c.installs) + " " + std::to_string(c.d1) + " " +
            std::to_string(c.d7) + " " + std::to_string(c.d14) + " " + std::to_string(c.d30));
    }
    for (const auto& [event, count] : f.perEvent) add("event " + std::to_string(event) + ": " + std::to_string(count));
    for (const auto& [level, l] : f.funnel) {
        // A level event may have no level; it is written as none, so it stays apart from every
        // numbered level.
        add("level " + (level ? std::to_string(*level) : "none") + ": " + std::to_string(l.started) + " " +
            std::to_string(l.won) + " " + std::to_string(l.lost) + " " + std::to_string(l.restarted) + ", players " +
            std::to_string(l.playersStarted) + " " + std::to_string(l.playersWon));
    }
    for (const auto& [placement, p] : f.placements) {
        add("placement " + placement + ": watched " + std::to_string(p.watched));
        for (const auto& [reason, count] : p.refusedByReason) add("  refused " + reason + ": " + std::to_string(count));
    }
    for (const auto& [seconds, ends] : f.sessionLengths) {
        add("length " + std::to_string(seconds) + ": " + std::to_string(ends));
    }
    // A span with no days is written as -1..-1, so an empty answer still has text to compare.
    add("span " + std::to_string(f.span.firstDay.value_or(-1)) + ".." + std::to_string(f.span.lastDay.value_or(-1)));
    for (const auto& version : f.span.versions) add("version " + version);
    for (const auto& os : f.span.oses) add("os " + os);
    return text;
}

// The figures under `filter` as FigureCounter counts them from every stored snapshot.
Server::DashboardFigures CountedFromTheSnapshots(const Server::DashboardSource& source,
                                                 const Server::DashboardKeyIds& ids,
                                                 const Server::DashboardFilter& filter) {
    // The filter is given to the counter and not to the read below, so this count does not rely on
    // the filtering that ReadFigures does.
    Server::FigureCounter counter(ids, filter);
    std::string player;
    std::vector<Server::SnapshotRecord> records;
    const auto status = source.ReadSnapshots(ids, {}, [&](const std::string& id, const Server::SnapshotRecord& record) {
        // Gathers one player's records until the id changes, which works only if the source hands
        // over each player's snapshots together. On the first snapshot the list is still empty, so
        // AddPlayer is also called with no records.
        if (id != player) {
            counter.AddPlayer(records);
            records.clear();
            player = id;
        }
        records.push_back(record);
        return true;
    });
    EXPECT_TRUE(status) << status.error().Describe();
    // No change of id follows the last player, so its records are added here; without this the
    // last player would be left out.
    counter.AddPlayer(records);
    return counter.Take();
}

// The figures read from the kept tables answer, under every filter, what the figures' own
// definitions count from the snapshots, for devices of VariedPlay that send files again. Files are
// sent in the order they were written; then more devices send theirs in any order, after which
// the figures that do not depend on a version still agree (a version is the one of the session
// start stored before a snapshot, which is the one before it in sequence only when sent in order).
TEST_P(FigureRebuildOnEachStoreTest, KeptFiguresAnswerWhatTheSnapshotsCountUnderEveryFilter) {
    std::mt19937 random(20270105);
    for (int device = 0; device < 30; ++device) {
        ASSERT_NO_FATAL_FAILURE(
            SendInFiles(random, "ordered-device-" + std::to_string(device), VariedPlay(random, device), false));
    }
    const Server::DashboardSource& source = Source();
    const Server::DashboardKeyIds ids = KeyIds();
    // The byVersion mark covers filters on the OS as well, since both values come from the same
    // session start and depend on the order of arrival in the same way.
    struct Case {
        const char* what;
        Server::DashboardFilter filter;
        bool byVersion;
    };
    // The range from day 400 lies past anything VariedPlay can reach, so it checks that both
    // countings also agree on an empty period.
    const std::vector<Case> cases = {
        {"the whole store", {}, false},
        {"days 1 to 6", {.fromDay = 1, .toDay = 6}, false},
        {"day 3 alone", {.fromDay = 3, .toDay = 3}, false},
        {"days after the last", {.fromDay = 400, .toDay = 500}, false},
        {"one version", {.version = "1.1.0"}, true},
        {"one OS over days 0 to 4", {.fromDay = 0, .toDay = 4, .os = "Android 13"}, true},
        {"a version and an OS", {.version = "1.0.3", .os = "Android 14"}, true},
    };
    // A failed ASSERT leaves only this lambda, so the cases after it are not checked in that call,
    // though the test still fails.
    const auto check = [&](bool withVersions) {
        for (const Case& c : cases) {
            if (c.byVersion && !withVersions) continue;
            SCOPED_TRACE(c.what);
            const auto kept = source.ReadFigures(ids, c.filter);
            ASSERT_TRUE(kept) << kept.error().Describe();
            EXPECT_EQ(Described(*kept), Described(CountedFromTheSnapshots(source, ids, c.filter)));
        }
    };
    const auto retained = source.ReadFigures(ids);
    ASSERT_TRUE(retained);
    // Without a single cohort the comparisons of retention would pass by matching nothing with
    // nothing.
    ASSERT_FALSE(retained->retention.empty());
    // Has to run before the shuffled devices below are sent, because from then on the filters by
    // version no longer hold.
    check(true);

    for (int device = 0; device < 20; ++device) {
        ASSERT_NO_FATAL_FAILURE(
            SendInFiles(random, "shuffled-device-" + std::to_string(device), VariedPlay(random, device), true));
    }
    check(false);
}

// A store of the schema before the kept cohorts and levels' players (its levels played keyed by
// level first) counts them in its opening transaction, to the figures the store would have kept.
TEST_F(FigureRebuildTest, AStoreWithoutTheKeptCohortsAndLevelPlayersCountsThemWhenOpened) {
    std::mt19937 random(20270106);
    for (int device = 0; device < 20; ++device) {
        ASSERT_NO_FATAL_FAILURE(
            SendInFiles(random, "device-" + std::to_string(device), VariedPlay(random, device), device % 2 == 0));
    }
    const Server::SqliteDashboardSource source(folder.path());
    const auto kept = source.ReadFigures(KeyIds());
    ASSERT_TRUE(kept);
    ASSERT_FALSE(kept->retention.empty());
    // Closes the store before other connections alter its files, and leaves the Open below to
    // start from what is on disk.
    store.reset();
    for (int i = 0; i < Server::kSnapshotShardCount; ++i) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((folder.path() / Server::SnapshotShardFileName(i)).c_str(), &db), SQLITE_OK);
        // Schema 3 kept its levels played by level first.
        const char* toSchema3 =
            "DROP TABLE cohorts; DROP TABLE level_players; DROP TABLE player_levels_ever;"
            "CREATE TABLE levels_of_schema_3 (has_level INTEGER NOT NULL, level INTEGER NOT NULL, outcome INTEGER "
            "NOT NULL, day INTEGER NOT NULL, dim INTEGER NOT NULL, player_no INTEGER NOT NULL, "
            "PRIMARY KEY (has_level, level, outcome, day, dim, player_no)) WITHOUT ROWID;"
            "INSERT INTO levels_of_schema_3 SELECT * FROM player_levels; DROP TABLE player_levels;"
            "ALTER TABLE levels_of_schema_3 RENAME TO player_levels; PRAGMA user_version=3;";
        // EXPECT lets the loop go on to close the connection, where ASSERT would return before
        // sqlite3_close.
        EXPECT_EQ(sqlite3_exec(db, toSchema3, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    auto opened = Server::SqliteSnapshotStore::Open(folder.path(), {}, keysFiles);
    ASSERT_TRUE(opened) << opened.error().Describe();
    // The same source reads again with the same key ids, so any difference comes from what opening
    // the store wrote.
    const auto migrated = source.ReadFigures(KeyIds());
    ASSERT_TRUE(migrated) << migrated.error().Describe();
    EXPECT_EQ(Described(*migrated), Described(*kept));
}

}  // namespace
}  // namespace Orvane::Testing
