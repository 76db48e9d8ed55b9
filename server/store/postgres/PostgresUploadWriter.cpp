/*
 * Writes an upload into PostgreSQL so that its new records and the figures they raise land in one
 * statement, inside a transaction the caller opens and commits. Store locks the player, reads its
 * figure row and the key sets that overlap the upload, drops records already kept, lets Count work
 * out the contribution, and sends it all as numbered parameters. The SQL builders and the
 * functions that fill the parameters form pairs that must agree position by position. CountStored
 * counts rows that are in the table already, and MigrateSnapshotRows feeds an older
 * one-row-per-snapshot table through Store. Numbers made for a version and OS reach the shared
 * cache only through Committed().
 */
#include "server/store/postgres/PostgresUploadWriter.h"

#include <libpq-fe.h>

#include <algorithm>
#include <limits>

#include "server/store/KeyValuesJson.h"
#include "server/store/RecordPacking.h"
#include "server/store/StoredKeys.h"
#include "server/store/UploadRowBuilder.h"
#include "server/store/UploadRowFormat.h"
#include "server/store/postgres/PostgresConnectionPool.h"

namespace Orvane::Server {
namespace {

using Platform::MakeError;

// The class of the players' advisory locks (the second key is a hash of the player id); any fixed
// number of our own, apart from the migrations' single-key lock.
constexpr std::int64_t kPlayerLockClass = 1330660946;

// PlayerOf reads these eleven columns by position, so a change here needs the same change there.
// The NULLs in the second half of kFindStored must match them in number too, since both halves of
// a UNION need equally many columns.
constexpr const char* kPlayerColumns =
    "player_no, snapshots, sessions, first_time_ms, last_time_ms, first_dim, dim, tagged, furthest_level, "
    "ads_watched, ads_refused";

// The player's figure row (kind 0) and the key sets of its rows whose sequence range overlaps
// [$2, $3] (kind 1).
const std::string kFindStored = std::string("SELECT 0::bigint, NULL::bytea, ") + kPlayerColumns +
                                " FROM players WHERE player_id = $1::text "
                                "UNION ALL SELECT 1, record_keys, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
                                "NULL, NULL, NULL FROM uploads "
                                "WHERE player_id = $1::text AND last_seq >= $2::bigint AND first_seq <= $3::bigint";
// The same columns without the two leading ones of kFindStored, which is why CountStored gives
// PlayerOf the offset 0 and Store gives it 2.
const std::string kReadPlayer = std::string("SELECT ") + kPlayerColumns + " FROM players WHERE player_id = $1::text";
// A write that changes nothing, so that a re-send's commit waits for a synchronous standby.
constexpr const char* kTouchPlayer = "UPDATE players SET snapshots = snapshots WHERE player_id = $1::text";
// In upload order, so a recount goes through the snapshots in the order their rows came in. The
// bound leaves out the row being counted and those after it; Store has not inserted its own row
// yet and passes the largest number to get them all.
constexpr const char* kEarlierUploads =
    "SELECT keys_file, record_keys, records FROM uploads WHERE player_id = $1::text AND upload_id < $2::bigint "
    "ORDER BY upload_id";
// The number of a version and OS, made when missing; `made` says whether this transaction made it.
constexpr const char* kDimOf =
    "WITH found AS (SELECT dim FROM dims WHERE version = $1::text AND os = $2::text), "
    "made AS (INSERT INTO dims (version, os) SELECT $1::text, $2::text WHERE NOT EXISTS (SELECT 1 FROM found) "
    "  ON CONFLICT (version, os) DO NOTHING RETURNING dim) "
    "SELECT dim, false FROM found UNION ALL SELECT dim, true FROM made";
// Run after figures were taken out. It deletes rows at exactly zero and leaves negative ones,
// which are legitimate: a player counted through slot 5 and taken out through slot 9 leaves +1 and
// -1, and the sum over the slots is right only while both rows stay.
constexpr const char* kDropEmptyFigures =
    "DELETE FROM day_players WHERE active = 0; DELETE FROM day_events WHERE snapshots = 0;"
    "DELETE FROM day_sessions WHERE sessions = 0 AND seconds = 0; DELETE FROM day_lengths WHERE ends = 0;"
    "DELETE FROM day_levels WHERE started = 0 AND won = 0 AND lost = 0 AND restarted = 0;"
    "DELETE FROM day_ads WHERE watched = 0 AND refused = 0; DELETE FROM level_players WHERE players = 0;"
    "DELETE FROM cohorts WHERE installs = 0 AND d1 = 0 AND d7 = 0 AND d14 = 0 AND d30 = 0";

// Each connection raises the rows of the figure tables with a slot of its own, so the uploads
// in flight at once (one a connection) seldom wait for each other's row locks; a read sums the
// slots.
constexpr const char* kSlot = "(pg_backend_pid() % 64)";

// Writes the statements' parameters in the order the statements number them.
class Numbering {
public:
    explicit Numbering(int first) : next_(first) {}
    std::string operator()(const char* type) { return "$" + std::to_string(next_++) + "::" + type; }

private:
    int next_;
};

// The figure rows a contribution raises, as common table expressions after one named `p` that
// gives the player's number: raised (added, or with `takeOut` taken out: the player's distinct
// rows deleted, the counts given negative). Each table's rows go in key order, so two uploads
// lock shared rows in the same order.
std::string FigureCtes(Numbering& param, bool takeOut) {
    // The parts take 33 parameters: 2 for the days, 4 each for events, sessions and lengths, 8 for
    // levels, 5 for the player's levels and 6 for ads. AddFigures must append its arrays in this
    // same order. PostgreSQL runs each data-modifying expression to its end even if nothing reads
    // it, and all see the tables as they were before the statement, so one learns of another's
    // rows only through RETURNING.
    const std::string slot = kSlot;
    const std::string player = "(SELECT player_no FROM p)";
    std::string sql;
    {
        // Separate declarators are evaluated from left to right, so day gets the lower number. Two
        // calls of param inside one concatenation would have no such guaranteed order.
        const std::string day = param("bigint[]"), dim = param("bigint[]");
        const std::string rows = "unnest(" + day + ", " + dim + ") AS d(day, dim)";
        // RETURNING yields just the rows really inserted or deleted, which keeps a player from
        // counting twice on a day. If the player already has day 100 and the upload brings 100 and
        // 101 for the same dim, nd holds only 101.
        sql += takeOut ? ", nd AS (DELETE FROM player_days WHERE player_no = " + player +
                             " AND (day, dim) IN (SELECT d.day, d.dim FROM " + rows + ") RETURNING day, dim)"
                       : ", nd AS (INSERT INTO player_days (player_no, day, dim) SELECT " + player +
                             ", d.day, d.dim FROM " + rows + " ON CONFLICT DO NOTHING RETURNING day, dim)";
        // The rows of nd come in no promised order, so they are sorted here to keep the lock order
        // the same for all uploads. A take-out inserts or adds a negative count.
        sql += ", dp AS (INSERT INTO day_players (day, dim, slot, active) SELECT day, dim, " + slot + ", " +
               (takeOut ? "-count(*)" : "count(*)") +
               " FROM nd GROUP BY day, dim ORDER BY day, dim ON CONFLICT (day, dim, slot) DO UPDATE SET "
               "active = day_players.active + excluded.active)";
    }
    // Builds one insert-or-add for a table: the types list the keys first, then the sums, and the
    // keys plus slot are the conflict target. A key may occur once in the arrays at most, because
    // ON CONFLICT DO UPDATE refuses to touch a row twice in one statement. The arrays must be
    // equally long, as unnest fills shorter ones with NULL. There is no ORDER BY, so rows are
    // locked in the order of the arrays.
    const auto raise = [&](const char* name, const char* table, std::vector<const char*> keys,
                           std::vector<const char*> sums, const std::vector<const char*>& types) {
        std::vector<std::string> columns(keys.begin(), keys.end());
        columns.insert(columns.end(), sums.begin(), sums.end());
        std::string arrays, names, selected, conflict, update;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            arrays += (i ? ", " : "") + param(types[i]);
            names += (i ? ", " : "") + columns[i];
            selected += (i ? ", r." : "r.") + columns[i];
        }
        for (std::size_t i = 0; i < keys.size(); ++i) conflict += std::string(i ? ", " : "") + keys[i];
        for (std::size_t i = 0; i < sums.size(); ++i) {
            update += std::string(i ? ", " : "") + sums[i] + " = " + table + "." + sums[i] + " + excluded." + sums[i];
        }
        // For day_lengths this gives an insert of day, dim, seconds, ends and slot, with the
        // conflict on (day, dim, seconds, slot) and the update ends = day_lengths.ends +
        // excluded.ends. Empty arrays give no rows, and the expression then changes nothing.
        sql += std::string(", ") + name + " AS (INSERT INTO " + table + " (" + names + ", slot) SELECT " + selected +
               ", " + slot + " FROM unnest(" + arrays + ") AS r(" + names + ") ON CONFLICT (" + conflict +
               ", slot) DO UPDATE SET " + update + ")";
    };
    raise("ev", "day_events", {"day", "dim", "event_id"}, {"snapshots"},
          {"bigint[]", "bigint[]", "bigint[]", "bigint[]"});
    raise("se", "day_sessions", {"day", "dim"}, {"sessions", "seconds"},
          {"bigint[]", "bigint[]", "bigint[]", "bigint[]"});
    raise("le", "day_lengths", {"day", "dim", "seconds"}, {"ends"}, {"bigint[]", "bigint[]", "bigint[]", "bigint[]"});
    raise("lv", "day_levels", {"day", "dim", "has_level", "level"}, {"started", "won", "lost", "restarted"},
          {"bigint[]", "bigint[]", "bigint[]", "bigint[]", "bigint[]", "bigint[]", "bigint[]", "bigint[]"});
    {
        std::string arrays;
        for (int i = 0; i < 5; ++i) arrays += (i ? ", " : "") + param("bigint[]");
        // The column order is the one the take-out compares with SELECT *, and the one AddFigures
        // fills. The text is used twice in the statement, with the same parameter numbers both
        // times.
        const std::string rows = "unnest(" + arrays + ") AS l(has_level, level, outcome, day, dim)";
        sql += takeOut ? ", pl AS (DELETE FROM player_levels WHERE player_no = " + player +
                             " AND (has_level, level, outcome, day, dim) IN (SELECT * FROM " + rows + "))"
                       : ", pl AS (INSERT INTO player_levels (has_level, level, outcome, day, dim, player_no) "
                         "SELECT l.has_level, l.level, l.outcome, l.day, l.dim, " +
                             player + " FROM " + rows + " ON CONFLICT DO NOTHING)";
        // The levels the player started or won on any day, and the players each level has.
        const std::string ever = "SELECT DISTINCT l.has_level, l.level, l.outcome FROM " + rows +
                                 " WHERE l.outcome IN (" + std::to_string(kLevelStartedOutcome) + ", " +
                                 std::to_string(kLevelWon) + ")";
        // A level counts once for a player however many days it was played, so pe works on
        // distinct levels and pp counts only what pe changed. The take-out deletes by level
        // without asking whether another day still has it; that holds because Count takes out what
        // all of the player's earlier snapshots gave, never a part of it.
        sql += takeOut ? ", pe AS (DELETE FROM player_levels_ever WHERE player_no = " + player +
                             " AND (has_level, level, outcome) IN (" + ever + ") RETURNING has_level, level, outcome)"
                       : ", pe AS (INSERT INTO player_levels_ever (player_no, has_level, level, outcome) SELECT " +
                             player + ", e.has_level, e.level, e.outcome FROM (" + ever +
                             ") AS e ON CONFLICT DO NOTHING RETURNING has_level, level, outcome)";
        sql +=
            ", pp AS (INSERT INTO level_players (has_level, level, outcome, slot, players) SELECT has_level, "
            "level, outcome, " +
            slot + ", " + (takeOut ? "-count(*)" : "count(*)") +
            " FROM pe GROUP BY has_level, level, outcome ORDER BY has_level, level, outcome ON CONFLICT "
            "(has_level, level, outcome, slot) DO UPDATE SET players = level_players.players + excluded.players)";
    }
    raise("ad", "day_ads", {"day", "dim", "placement", "reason"}, {"watched", "refused"},
          {"bigint[]", "bigint[]", "text[]", "text[]", "bigint[]", "bigint[]"});
    return sql;
}

// The cohort's sums of the returns on its days kReturnDays later, the days being `r.day`.
std::string CohortReturns(const std::string& day, int sign) {
    // Gives one sum for each entry of kReturnDays, so these must stand in the order of the columns
    // d1, d7, d14, d30 that the inserts name. For an entry 7, sign -1 and the day $2::bigint, the
    // text is: , -count(*) FILTER (WHERE r.day = $2::bigint + 7).
    std::string sums;
    for (const std::int64_t later : kReturnDays) {
        sums += std::string(", ") + (sign < 0 ? "-" : "") + "count(*) FILTER (WHERE r.day = " + day + " + " +
                std::to_string(later) + ")";
    }
    return sums;
}

// Those days as an SQL list.
std::string ReturnDays(const std::string& day) {
    std::string days;
    for (const std::int64_t later : kReturnDays)
        days += (days.empty() ? "" : ", ") + day + " + " + std::to_string(later);
    return "(" + days + ")";
}

// Adds rather than sets, so the negative row of LeaveCohortSql and the positive one of CohortCte
// can share it. The text follows an INSERT whose columns include all five sums.
constexpr const char* kRaiseCohort =
    " ON CONFLICT (day, dim, slot) DO UPDATE SET installs = cohorts.installs + excluded.installs, d1 = cohorts.d1 + "
    "excluded.d1, d7 = cohorts.d7 + excluded.d7, d14 = cohorts.d14 + excluded.d14, d30 = cohorts.d30 + excluded.d30";

// The player's cohort raised (after FigureCtes, which names the days the statement made the
// player active on `nd`): its installs by the given number and its returns by the player's days
// the statement made, and with `existing` (not 0) also by the days stored before it, for a player
// that joins the cohort now. Parameters: the cohort's day and dim, the installs, `existing`.
std::string CohortCte(Numbering& param) {
    // Numbered in the order in which AddCohort appends the values.
    const std::string day = param("bigint"), dim = param("bigint"), installs = param("bigint"),
                      existing = param("bigint");
    // The days inserted by this statement are invisible in player_days, so they come from nd, and
    // UNION drops repeats. Only dim 0 is read, so a day the player has under several dims counts
    // once. An aggregate without GROUP BY yields a row even from no input; HAVING drops it when
    // there is nothing to add. With cohort day 100, installs 0 and a new active day 107, d7 rises
    // by 1; a second upload on day 107 finds nd without it and writes nothing.
    const std::string days = ReturnDays(day);
    return ", co AS (INSERT INTO cohorts (day, dim, slot, installs, d1, d7, d14, d30) SELECT " + day + ", " + dim +
           ", " + kSlot + ", " + installs + CohortReturns(day, 1) +
           " FROM (SELECT day FROM nd WHERE dim = 0 AND day IN " + days + " UNION SELECT day FROM player_days WHERE " +
           existing + " <> 0 AND player_no = (SELECT player_no FROM p) AND dim = 0 AND day IN " + days +
           ") AS r HAVING " + installs + " <> 0 OR count(*) > 0" + kRaiseCohort + ")";
}

// A player leaves the cohort it was counted in ($2 its day, $3 its dim), with the returns its
// stored days ($1 the player's number) gave it there.
std::string LeaveCohortSql() {
    // Without GROUP BY or HAVING this yields one row even for a player with no return days, so the
    // install is taken back in any case. It reads player_days as stored, and so must run before
    // those days are changed.
    return std::string(
               "INSERT INTO cohorts (day, dim, slot, installs, d1, d7, d14, d30) SELECT $2::bigint, "
               "$3::bigint, ") +
           kSlot + ", -1" + CohortReturns("$2::bigint", -1) +
           " FROM player_days AS r WHERE player_no = $1::bigint AND dim = 0 AND day IN " + ReturnDays("$2::bigint") +
           kRaiseCohort;
}

// The player's figure row as given; $1 the player id, $2 ... $11 its values.
std::string PlayerCte(Numbering& param) {
    // The values replace the stored ones instead of adding to them, so they must be worked out
    // from a row read under the player's lock, or a concurrent upload's counts would be lost. DO
    // UPDATE makes RETURNING give the number for an existing player as well as a new one; the
    // other expressions depend on it.
    std::string values = param("text");
    for (int i = 0; i < 10; ++i) values += ", " + param("bigint");
    return "WITH p AS (INSERT INTO players (player_id, snapshots, sessions, first_time_ms, last_time_ms, first_dim, "
           "dim, tagged, furthest_level, ads_watched, ads_refused) VALUES (" +
           values +
           ") ON CONFLICT (player_id) DO UPDATE SET snapshots = excluded.snapshots, sessions = excluded.sessions, "
           "first_time_ms = excluded.first_time_ms, last_time_ms = excluded.last_time_ms, first_dim = "
           "excluded.first_dim, dim = excluded.dim, tagged = excluded.tagged, furthest_level = "
           "excluded.furthest_level, ads_watched = excluded.ads_watched, ads_refused = excluded.ads_refused "
           "RETURNING player_no)";
}

// The upload row, the player's row and the figures its snapshots raise, in one statement; with
// `cohort`, the player's cohort too (most uploads leave it as it is, and skip its work).
std::string StoreUploadSql(bool cohort) {
    // The player takes $1 to $11, the upload row $12 to $16, the figures $17 to $49 and the
    // cohort, if present, $50 to $53. The upload row uses $1 again for the player id. Store
    // appends its parameters in just this order.
    Numbering param(1);
    std::string sql = PlayerCte(param);
    // One call a statement: the order of the numbers is the order of the calls.
    std::string values = "$1";
    for (const char* type : {"bigint", "bigint", "bigint", "bytea", "bytea"}) values += ", " + param(type);
    sql += ", u AS (INSERT INTO uploads (player_id, first_seq, last_seq, keys_file, record_keys, records) VALUES (" +
           values + "))";
    sql += FigureCtes(param, false);
    return sql + (cohort ? CohortCte(param) : "") + " SELECT player_no FROM p";
}

// As StoreUploadSql but without the upload row, for CountStored, whose row is in the table
// already. The figures therefore start at $12 and the cohort at $45.
std::string SaveFiguresSql(bool cohort) {
    Numbering param(1);
    std::string sql = PlayerCte(param);
    sql += FigureCtes(param, false);
    return sql + (cohort ? CohortCte(param) : "") + " SELECT player_no FROM p";
}

// Here p only passes on the given player number. The player's own row is left alone, since the
// statement that saves the new count overwrites it.
std::string TakeOutFiguresSql() {
    Numbering param(1);
    std::string sql = "WITH p AS (SELECT " + param("bigint") + " AS player_no)";
    return sql + FigureCtes(param, true) + " SELECT 1";
}

// Appends the eleven values PlayerCte numbers. The player's number is not among them, because the
// database assigns it and the statement finds the row by the player id.
void AddPlayer(PostgresParams& params, const std::string& playerId, const FigurePlayer& player) {
    params.Text(playerId)
        .Number(player.snapshots)
        .Number(player.sessions)
        .Number(player.firstTimeMs)
        .Number(player.lastTimeMs)
        .Number(player.firstDim)
        .Number(player.dim)
        .Number(player.tagged ? 1 : 0)
        .Maybe(player.furthestLevel)
        .Number(player.adsWatched)
        .Number(player.adsRefused);
}

// The contribution's rows as the arrays FigureCtes numbers, counts times `sign`.
void AddFigures(PostgresParams& params, const FigureContribution& c, std::int64_t sign) {
    // Turns rows into one array per column, as unnest wants them: the days (100, 0) and (100, 5)
    // become the arrays 100, 100 and 0, 5. Each section fills the columns, then flush appends and
    // clears them for the next.
    std::vector<std::vector<std::int64_t>> columns;
    const auto flush = [&] {
        for (const auto& column : columns) params.Text(NumberArray(column));
        columns.clear();
    };
    const auto row = [&](std::initializer_list<std::int64_t> values) {
        if (columns.empty()) columns.resize(values.size());
        std::size_t i = 0;
        for (std::int64_t value : values) columns[i++].push_back(value);
    };
    // A section without rows must still append its arrays, as empty ones, or all later parameters
    // would move to wrong numbers. The count has to equal the width of the section's rows.
    const auto arrays = [&](std::size_t count) {
        if (columns.empty()) columns.resize(count);
        flush();
    };
    // Days take no sign: they name rows to insert or delete, and the SQL counts those itself. The
    // same goes for the player's levels below.
    for (const auto& [day, dim] : c.days) row({day, dim});
    arrays(2);
    for (const auto& [key, count] : c.events) row({std::get<0>(key), std::get<1>(key), std::get<2>(key), sign * count});
    arrays(4);
    for (const auto& [key, sums] : c.sessions) row({key.first, key.second, sign * sums.sessions, sign * sums.seconds});
    arrays(4);
    for (const auto& [key, count] : c.lengths)
        row({std::get<0>(key), std::get<1>(key), std::get<2>(key), sign * count});
    arrays(4);
    for (const auto& [key, sums] : c.levels) {
        const auto& [day, dim, hasLevel, level] = key;
        row({day, dim, hasLevel ? 1 : 0, level, sign * sums.started, sign * sums.won, sign * sums.lost,
             sign * sums.restarted});
    }
    arrays(8);
    for (const auto& [hasLevel, level, outcome, day, dim] : c.playerLevels)
        row({hasLevel ? 1 : 0, level, outcome, day, dim});
    arrays(5);
    // Ads have text columns, which the integer helper cannot hold, so their arrays are built by
    // hand in the order the ad table's parameters are numbered.
    std::vector<std::int64_t> days, dims, watched, refused;
    std::vector<std::string> placements, reasons;
    for (const auto& [key, sums] : c.ads) {
        const auto& [day, dim, placement, reason] = key;
        days.push_back(day);
        dims.push_back(dim);
        placements.push_back(placement);
        reasons.push_back(reason);
        watched.push_back(sign * sums.watched);
        refused.push_back(sign * sums.refused);
    }
    params.Text(NumberArray(days)).Text(NumberArray(dims)).Text(TextArray(placements)).Text(TextArray(reasons));
    params.Text(NumberArray(watched)).Text(NumberArray(refused));
}

// Whether the counted rows may change the player's cohort: it joins one, or one of the days the
// upload makes it active on is a return day of its cohort (raised if the day is new to it).
bool RaisesCohort(const PostgresUploadWriter::Counted& counted) {
    // The answer may be true for a day the player already has, as the statement then finds nothing
    // new. It must not be false when CohortCte would have work, or a return would go uncounted.
    // With cohort day 100 and a return day of 7, an upload active on day 107 needs the cohort
    // statement.
    if (counted.joins) return true;
    for (const auto& [day, dim] : counted.rows.days) {
        if (dim != 0) continue;
        for (const std::int64_t later : kReturnDays) {
            if (day == counted.cohort.day + later) return true;
        }
    }
    return false;
}

// The parameters of CohortCte, when the statement has it; gives the statement's name.
const char* AddCohort(PostgresParams& params, const PostgresUploadWriter::Counted& counted, const char* without,
                      const char* with) {
    // The cohort's parameters are the last ones in the statement, so the figures must have been
    // appended before. The plain statement has no place for them, which is why nothing is appended
    // when it is chosen.
    if (!RaisesCohort(counted)) return without;
    params.Number(counted.cohort.day).Number(counted.cohort.dim).Number(counted.joins ? 1 : 0);
    params.Number(counted.withStoredDays ? 1 : 0);
    return with;
}

// Reads kPlayerColumns starting at column first. A NULL furthest level leaves the field unset, and
// AddPlayer hands it on that way.
FigurePlayer PlayerOf(const pg_result* rows, int row, int first) {
    FigurePlayer player;
    player.number = RowNumber(rows, row, first);
    player.snapshots = RowNumber(rows, row, first + 1);
    player.sessions = RowNumber(rows, row, first + 2);
    player.firstTimeMs = RowNumber(rows, row, first + 3);
    player.lastTimeMs = RowNumber(rows, row, first + 4);
    player.firstDim = RowNumber(rows, row, first + 5);
    player.dim = RowNumber(rows, row, first + 6);
    player.tagged = RowNumber(rows, row, first + 7) != 0;
    if (!RowIsNull(rows, row, first + 8)) player.furthestLevel = RowNumber(rows, row, first + 8);
    player.adsWatched = RowNumber(rows, row, first + 9);
    player.adsRefused = RowNumber(rows, row, first + 10);
    return player;
}

// Servers must agree on this hash, since it picks the lock that keeps them apart; one that
// computed it differently would take another lock for the same player. Two players with equal
// hashes merely wait for each other. The loop variable is unsigned so that bytes above 127 hash
// alike on all platforms.
std::uint32_t Fnv1a(const std::string& text) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

struct Prepared {
    const char* name;
    std::string sql;
};

// Built at the first call and then shared by all connections. The names are the ones passed to
// Run, and a statement and its cohort variant differ only in the cohort part and its parameters.
const std::vector<Prepared>& Statements() {
    static const std::vector<Prepared> statements{
        {"writer_find_stored", kFindStored},
        {"writer_read_player", kReadPlayer},
        {"writer_touch_player", kTouchPlayer},
        {"writer_earlier_uploads", kEarlierUploads},
        {"writer_dim_of", kDimOf},
        {"writer_store_upload", StoreUploadSql(false)},
        {"writer_store_upload_cohort", StoreUploadSql(true)},
        {"writer_save_figures", SaveFiguresSql(false)},
        {"writer_save_figures_cohort", SaveFiguresSql(true)},
        {"writer_take_out_figures", TakeOutFiguresSql()},
        {"writer_leave_cohort", LeaveCohortSql()},
    };
    return statements;
}

}  // namespace

// An empty answer means only that this process does not know the number yet; DimOf then asks the
// database.
std::optional<std::int64_t> DimNumbers::Find(const std::string& version, const std::string& os) const {
    std::lock_guard lock(mutex_);
    auto found = dims_.find({version, os});
    if (found == dims_.end()) return std::nullopt;
    return found->second;
}

// Give it only numbers whose row will stay: one from a transaction that rolled back would put
// figures under a dim that does not exist.
void DimNumbers::Add(const std::string& version, const std::string& os, std::int64_t dim) {
    std::lock_guard lock(mutex_);
    dims_[{version, os}] = dim;
}

void DimNumbers::Clear() {
    std::lock_guard lock(mutex_);
    dims_.clear();
}

// Recovers the facts of one stored row so that it can be counted again. Without a keys file number
// the decoder gets a null keys file. A number that is not found is an error rather than a skipped
// row, since a recount with rows left out would give wrong figures.
Platform::Result<std::vector<SnapshotFacts>> StoredUploadFacts(const StoredKeysFiles& keysFiles,
                                                               std::optional<std::int64_t> keysFile,
                                                               std::span<const std::uint8_t> recordKeys,
                                                               std::span<const std::uint8_t> records) {
    std::shared_ptr<const KeptKeysFile> kept;
    if (keysFile) {
        kept = keysFiles.byNumber(*keysFile);
        if (!kept) return MakeError("a stored upload names a keys file that is not kept");
    }
    ORVANE_ASSIGN_OR_RETURN(auto entries, UploadRowFormat::ReadEntries(recordKeys));
    return UploadRowFormat::Facts(kept.get(), keysFiles.names, entries, records);
}

// Prepared statements belong to one connection, so this must run on each before a writer uses it,
// and again on a reopened one. It cannot run twice on the same connection unless the statements
// were deallocated, because their names would be taken.
Platform::Status PostgresUploadWriter::Prepare(pg_conn* connection) {
    // Their plans do not depend on the values: planned once, not again for each upload.
    {
        std::unique_ptr<PGresult, decltype(&PQclear)> set(PQexec(connection,
                                                                 "SET plan_cache_mode = force_generic_plan"),
                                                          PQclear);
        if (PQresultStatus(set.get()) != PGRES_COMMAND_OK) return MakeError(PostgresErrorLine(connection));
    }
    for (const Prepared& statement : Statements()) {
        // No parameter types are given; the server takes them from the casts in the SQL, so each
        // parameter needs a cast where its type would not be clear.
        std::unique_ptr<PGresult, decltype(&PQclear)> result(PQprepare(connection, statement.name,
                                                                       statement.sql.c_str(), 0, nullptr),
                                                             PQclear);
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) return MakeError(PostgresErrorLine(connection));
    }
    return Platform::Ok();
}

// Looks in the shared cache first, then among the numbers this writer made, and last in the
// database, which makes the row if it is missing.
Platform::Result<std::int64_t> PostgresUploadWriter::DimOf(const std::string& version, const std::string& os) {
    if (auto known = dims_.Find(version, os)) return *known;
    for (const auto& [key, dim] : madeDims_) {
        if (key.first == version && key.second == os) return dim;
    }
    // Made by another transaction meanwhile, the row is found by the next try.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ORVANE_ASSIGN_OR_RETURN(auto rows, session_.Run("writer_dim_of", PostgresParams().Text(version).Text(os)));
        // No row comes back when another transaction committed the same pair after this statement
        // took its view: the lookup misses it and the insert meets the conflict and does nothing.
        // At the READ COMMITTED level the next run takes a newer view and finds it.
        if (RowCount(rows.get()) == 0) continue;
        const std::int64_t dim = RowNumber(rows.get(), 0, 0);
        // A number made here waits in madeDims_, as a rollback would remove its row while other
        // writers went on using it from the cache. One that was found goes to the cache at once.
        if (RowNumber(rows.get(), 0, 1) != 0) {
            madeDims_.push_back({{version, os}, dim});
        } else {
            dims_.Add(version, os, dim);
        }
        return dim;
    }
    return MakeError("counting the figures failed: no number for a version and OS");
}

// Publishes the numbers this writer made. A store that shares the cache between writers has to
// call it after the commit, and not at all after a rollback.
void PostgresUploadWriter::Committed() {
    for (const auto& [key, dim] : madeDims_) dims_.Add(key.first, key.second, dim);
    madeDims_.clear();
}

// Decodes all of the player's rows below the given upload into memory, so its cost grows with the
// player's history; Count calls it only for a recount.
Platform::Result<std::vector<SnapshotFacts>> PostgresUploadWriter::EarlierFacts(const std::string& playerId,
                                                                                std::int64_t beforeUpload) {
    ORVANE_ASSIGN_OR_RETURN(auto rows, session_.Run("writer_earlier_uploads",
                                                    PostgresParams().Text(playerId).Number(beforeUpload)));
    std::vector<SnapshotFacts> facts;
    for (int row = 0; row < RowCount(rows.get()); ++row) {
        const std::optional<std::int64_t> keysFile =
            RowIsNull(rows.get(), row, 0) ? std::nullopt : std::optional(RowNumber(rows.get(), row, 0));
        ORVANE_ASSIGN_OR_RETURN(auto more, StoredUploadFacts(keysFiles_, keysFile, RowBytes(rows.get(), row, 1),
                                                             RowBytes(rows.get(), row, 2)));
        facts.insert(facts.end(), more.begin(), more.end());
    }
    return facts;
}

// Must come before the player's stored days change, since the returns to take back are counted
// from them.
Platform::Status PostgresUploadWriter::LeaveCohort(const FigurePlayer& player, const FigureCohort& cohort) {
    ORVANE_RETURN_IF_ERROR(session_.Run("writer_leave_cohort",
                                        PostgresParams().Number(player.number).Number(cohort.day).Number(cohort.dim)));
    return Platform::Ok();
}

// Works out what the facts add and updates player to the state to be saved; the caller writes
// both. The facts must not be empty, because the cohort is read without a check once they are
// counted. Both callers return early when there is nothing to count.
Platform::Result<PostgresUploadWriter::Counted> PostgresUploadWriter::Count(const std::string& playerId,
                                                                            FigurePlayer& player,
                                                                            std::span<const SnapshotFacts> facts,
                                                                            std::int64_t beforeUpload) {
    const Server::DimOf dimOf = [this](const std::string& version, const std::string& os) {
        return DimOf(version, os);
    };
    // Taken before counting, because CountFigures changes player and the old cohort would be lost.
    const std::optional<FigureCohort> was = CohortOf(player);
    Counted counted;
    FigureContribution& added = counted.rows;
    if (!NeedsRecount(player, facts)) {
        ORVANE_RETURN_IF_ERROR(CountFigures(player, facts, dimOf, added));
        counted.cohort = *CohortOf(player);
        // Same cohort as before: joins stays false, so no install is added, and only a new return
        // day can still raise it.
        if (was && *was == counted.cohort) return counted;
        // A new player, or one whose first snapshot is now an earlier one: counted in its cohort
        // with the days it was active on so far.
        if (was) ORVANE_RETURN_IF_ERROR(LeaveCohort(player, *was));
        // Say the player was counted from day 100 and a snapshot of day 99 arrives. It leaves
        // cohort 100 with install -1 and joins cohort 99 with +1. Day 100 is stored already and so
        // missing from nd; withStoredDays brings it in as the return one day later.
        counted.joins = true;
        counted.withStoredDays = was.has_value();
        return counted;
    }
    // The player's earlier snapshots now belong to this session start: counted again, in the
    // cohort they give it (its stored days are all taken out first).
    ORVANE_RETURN_IF_ERROR(LeaveCohort(player, *was));
    ORVANE_ASSIGN_OR_RETURN(auto all, EarlierFacts(playerId, beforeUpload));
    // Counting the earlier facts from a blank player reproduces what they gave at the time, and
    // that is what must be taken out. Only the number is kept, so that the rows still belong to
    // the same player.
    FigurePlayer old{.number = player.number};
    FigureContribution taken;
    ORVANE_RETURN_IF_ERROR(CountFigures(old, all, dimOf, taken));
    PostgresParams takeOut;
    takeOut.Number(player.number);
    AddFigures(takeOut, taken, -1);
    // Runs as a statement of its own before the new count is saved. Within a single statement the
    // inserts would not see the deletes and would meet the old rows as conflicts.
    ORVANE_RETURN_IF_ERROR(session_.Run("writer_take_out_figures", takeOut));
    ORVANE_RETURN_IF_ERROR(session_.Exec(kDropEmptyFigures));
    // Old facts first, then the new ones, counted from blank as a single history.
    all.insert(all.end(), facts.begin(), facts.end());
    FigurePlayer again{.number = player.number};
    ORVANE_RETURN_IF_ERROR(CountFigures(again, all, dimOf, added));
    player = again;
    counted.cohort = *CohortOf(player);
    // withStoredDays stays false: the old days were deleted, so the saving statement inserts them
    // all again and nd has them.
    counted.joins = true;
    return counted;
}

// Gives the SQL instead of running it, so a caller can send it along with its BEGIN and tell Store
// the player is locked. The lock lasts until the transaction ends. The two-key form takes 32-bit
// signed integers, hence the cast: a hash of 2166136261 becomes -2128831035.
std::string PostgresUploadWriter::LockPlayer(const std::string& playerId) {
    // The lock's key is a number of ours, never text from the upload.
    return "SELECT pg_advisory_xact_lock(" + std::to_string(kPlayerLockClass) + ", " +
           std::to_string(static_cast<std::int32_t>(Fnv1a(playerId))) + ")";
}

// Returns how many records were new, which is 0 for a full re-send. An empty batch returns before
// it takes a lock or writes anything.
Platform::Result<std::size_t> PostgresUploadWriter::Store(const UploadBatch& batch,
                                                          std::optional<std::int64_t> keysFile, bool locked) {
    if (batch.records.empty()) return std::size_t{0};
    // The range limits which key sets are read; the records need not be sorted. For a batch of 10
    // to 20, a row of 15 to 30 is read and one of 21 to 40 is not.
    std::int64_t firstSeq = batch.records.front().seq;
    std::int64_t lastSeq = firstSeq;
    for (const SnapshotRecord& record : batch.records) {
        firstSeq = std::min(firstSeq, record.seq);
        lastSeq = std::max(lastSeq, record.seq);
    }
    // The lock must come before the lookup. Otherwise two sends of the same upload could both find
    // nothing stored, and both would keep and count the records.
    if (!locked) ORVANE_RETURN_IF_ERROR(session_.Exec(LockPlayer(batch.playerId)));
    ORVANE_ASSIGN_OR_RETURN(auto found,
                            session_.Run("writer_find_stored",
                                         PostgresParams().Text(batch.playerId).Number(firstSeq).Number(lastSeq)));
    std::optional<FigurePlayer> player;
    StoredKeys stored;
    for (int row = 0; row < RowCount(found.get()); ++row) {
        if (RowNumber(found.get(), row, 0) == 0) {
            player = PlayerOf(found.get(), row, 2);
            continue;
        }
        ORVANE_RETURN_IF_ERROR(UploadRowFormat::VisitEntries(RowBytes(found.get(), row, 1),
                                                             [&](std::int64_t seq, std::uint32_t, char digest,
                                                                 std::span<const std::uint8_t> bytes) {
                                                                 stored.Add(seq, digest, bytes);
                                                             }));
    }

    const bool plain = keysFile.has_value();
    RowBuilder row;
    std::vector<SnapshotFacts> facts;
    for (std::size_t i = 0; i < batch.records.size(); ++i) {
        const SnapshotRecord& record = batch.records[i];
        // A record is known by its seq together with its digest, so another digest under the same
        // seq is a new record. AddIfNew also remembers what it accepts, which drops repeats within
        // the batch itself.
        UploadRowFormat::Sha256 sha256;
        const bool isSha256 = UploadRowFormat::Sha256Of(record.digest, sha256);
        std::string digestKey = isSha256 ? std::string{} : UploadRowFormat::DigestKey(record.digest);
        if (!(isSha256 ? stored.AddIfNew(record.seq, sha256) : stored.AddIfNew(record.seq, digestKey))) continue;
        ORVANE_RETURN_IF_ERROR(row.AddRecord(batch, record, plain, isSha256 ? &sha256 : nullptr, std::move(digestKey)));
        // The batch's facts go by the index of the record, so i must count skipped records too.
        // Where the batch brings none, as in the migration, they are worked out from the stored
        // key values.
        facts.push_back(i < batch.facts.size() ? batch.facts[i]
                                               : keysFiles_.names.Of(record.eventId, record.timeMs,
                                                                     KeyValuesJson::FromStored(record.keysJson)));
    }
    if (row.count == 0) {
        ORVANE_RETURN_IF_ERROR(session_.Run("writer_touch_player", PostgresParams().Text(batch.playerId)));
        return std::size_t{0};
    }
    FigurePlayer state = player.value_or(FigurePlayer{});
    // Count has to run before the parameters are filled, as it changes state, which AddPlayer then
    // writes.
    ORVANE_ASSIGN_OR_RETURN(auto added, Count(batch.playerId, state, facts, std::numeric_limits<std::int64_t>::max()));
    PostgresParams params;
    AddPlayer(params, batch.playerId, state);
    std::vector<std::uint8_t> packed;
    // These fill $12 to $16. The range is that of the records added to the row, not of the whole
    // batch.
    params.Number(row.firstSeq)
        .Number(row.lastSeq)
        .Maybe(keysFile)
        .Bytes(row.keySet)
        .Bytes(RecordPacking::Pack(row.records, row.lengths, packed));
    AddFigures(params, added.rows, 1);
    ORVANE_RETURN_IF_ERROR(
        session_.Run(AddCohort(params, added, "writer_store_upload", "writer_store_upload_cohort"), params));
    return row.count;
}

// Counts a row that is already in the table. The player's rows must be given in order of upload
// id, each once, because a recount takes those below uploadId as counted. It takes no lock itself,
// so the caller has to keep uploads away.
Platform::Status PostgresUploadWriter::CountStored(const std::string& playerId, std::int64_t uploadId,
                                                   std::span<const SnapshotFacts> facts) {
    if (facts.empty()) return Platform::Ok();
    ORVANE_ASSIGN_OR_RETURN(auto found, session_.Run("writer_read_player", PostgresParams().Text(playerId)));
    FigurePlayer state = RowCount(found.get()) > 0 ? PlayerOf(found.get(), 0, 0) : FigurePlayer{};
    ORVANE_ASSIGN_OR_RETURN(auto added, Count(playerId, state, facts, uploadId));
    PostgresParams params;
    AddPlayer(params, playerId, state);
    AddFigures(params, added.rows, 1);
    ORVANE_RETURN_IF_ERROR(
        session_.Run(AddCohort(params, added, "writer_save_figures", "writer_save_figures_cohort"), params));
    return Platform::Ok();
}

}  // namespace Orvane::Server

namespace Orvane::Server {
namespace {

// Rows of a store that kept one row per snapshot become upload rows of up to this many records.
constexpr std::size_t kMigratedRecordsPerRow = 1000;

// Only the names come from the table. The query reads no numbers and files is not filled here, so
// byNumber finds just what the caller put in the map.
Platform::Result<StoredKeysFiles> ReadKeptNames(PostgresSession& session,
                                                std::map<std::int64_t, std::shared_ptr<const KeptKeysFile>>& files) {
    ORVANE_ASSIGN_OR_RETURN(auto rows, session.Exec("SELECT version, checksum, bytes FROM keys_files"));
    KeptKeysFiles sorted;
    for (int row = 0; row < RowCount(rows.get()); ++row) {
        // Text rows: the bytes in bytea's hex form.
        const std::string hex = RowText(rows.get(), row, 2);
        std::vector<std::uint8_t> bytes;
        // The hex form begins with two characters, a backslash and an x, so reading starts at 2.
        // The text \x0aff gives the bytes 10 and 255.
        for (std::size_t i = 2; i + 1 < hex.size(); i += 2) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
        auto kept = KeptKeysFile::FromBytes(std::move(bytes));
        if (!kept) return MakeError("a kept keys file does not parse: " + kept.error().Describe());
        sorted.push_back(*kept);
    }
    SortNewestFirst(sorted);
    StoredKeysFiles keysFiles;
    // Holds a reference to the caller's map, which must outlive the returned value.
    keysFiles.byNumber = [&files](std::int64_t number) {
        auto found = files.find(number);
        return found == files.end() ? nullptr : found->second;
    };
    // The names of the newest file are used; with no kept file they stay as default-constructed.
    if (!sorted.empty()) keysFiles.names = sorted.front()->factKeys;
    return keysFiles;
}

}  // namespace

// Must run inside a transaction: PostgreSQL allows a plain cursor only there, and a failure
// halfway then leaves the old tables in place.
Platform::Status MigrateSnapshotRows(pg_conn* connection) {
    ORVANE_RETURN_IF_ERROR(PostgresUploadWriter::Prepare(connection));
    PostgresSession session(connection, std::nullopt);
    std::map<std::int64_t, std::shared_ptr<const KeptKeysFile>> files;  // none: rows in stored form only
    ORVANE_ASSIGN_OR_RETURN(const StoredKeysFiles keysFiles, ReadKeptNames(session, files));
    DimNumbers dims;
    PostgresUploadWriter writer(session, dims, keysFiles);
    // The order puts a player's rows next to each other, so one batch at a time is enough. The
    // casts to bigint give the three narrower columns the width RowNumber reads from binary rows.
    ORVANE_RETURN_IF_ERROR(session.Exec(
        "DECLARE old_snapshots BINARY CURSOR FOR SELECT player_id, seq, version::bigint, event_id::bigint, "
        "platform::bigint, time_ms, keys, digest FROM snapshots ORDER BY player_id, seq, digest"));
    UploadBatch batch;
    const auto flush = [&]() -> Platform::Status {
        if (batch.records.empty()) return Platform::Ok();
        ORVANE_RETURN_IF_ERROR(writer.Store(batch, std::nullopt));
        batch.records.clear();
        return Platform::Ok();
    };
    for (;;) {
        // Fetching in portions keeps memory bounded however large the old table is.
        ORVANE_ASSIGN_OR_RETURN(auto rows, session.Exec("FETCH 1000 FROM old_snapshots"));
        const int count = RowCount(rows.get());
        if (count == 0) break;
        for (int row = 0; row < count; ++row) {
            std::string player = RowText(rows.get(), row, 0);
            // The batch must be flushed before the player id changes, or its records would be
            // stored under the next player. A player with 2500 rows gets batches of 1000, 1000 and
            // 500.
            if (player != batch.playerId || batch.records.size() == kMigratedRecordsPerRow) {
                ORVANE_RETURN_IF_ERROR(flush());
                batch.playerId = std::move(player);
            }
            batch.records.push_back(
                SnapshotRecord{RowNumber(rows.get(), row, 1), static_cast<std::int32_t>(RowNumber(rows.get(), row, 2)),
                               static_cast<std::int32_t>(RowNumber(rows.get(), row, 3)),
                               static_cast<std::int32_t>(RowNumber(rows.get(), row, 4)), RowNumber(rows.get(), row, 5),
                               RowText(rows.get(), row, 6), RowText(rows.get(), row, 7)});
        }
    }
    // The loop flushes only when another row arrives, so the last batch is still waiting here.
    ORVANE_RETURN_IF_ERROR(flush());
    writer.Committed();
    // The cursor is closed first because PostgreSQL refuses to drop a table that an open cursor of
    // the same session is reading.
    ORVANE_RETURN_IF_ERROR(session.Exec("CLOSE old_snapshots; DROP TABLE snapshot_counts; DROP TABLE snapshots"));
    // Frees the statement names, so that Prepare can run again on this connection.
    ORVANE_RETURN_IF_ERROR(session.Exec("DEALLOCATE ALL"));
    return Platform::Ok();
}

}  // namespace Orvane::Server
