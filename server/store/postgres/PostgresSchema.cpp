#include "server/store/postgres/PostgresSchema.h"

#include <libpq-fe.h>

#include <memory>
#include <string>
#include <vector>

#include "server/store/postgres/PostgresConnectionPool.h"

namespace Orvane::Server {
namespace {

// Any fixed number of our own: the lock is only ever taken by this server's migrations.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(7234500116)";

using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;

Platform::Status Exec(pg_conn* connection, const std::string& sql) {
    ResultPtr result(PQexec(connection, sql.c_str()), PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return Platform::Ok();
    return Platform::MakeError(PostgresErrorLine(connection));
}

// The partitions of a table partitioned by hash of player_id.
std::string Partitions(const std::string& table) {
    std::string sql;
    for (int i = 0; i < PostgresSchema::kPartitions; ++i) {
        sql += "CREATE TABLE " + table + "_p" + std::to_string(i) + " PARTITION OF " + table +
               " FOR VALUES WITH (MODULUS " + std::to_string(PostgresSchema::kPartitions) + ", REMAINDER " +
               std::to_string(i) + ");";
    }
    return sql;
}

// Step N brings a database of version N-1 to version N. Steps are only ever appended.
std::vector<std::string> Steps() {
    return {
        // 1: the snapshots and their kept counts. Digests compare and sort bytewise ("C").
        "CREATE TABLE snapshots ("
        "  player_id text NOT NULL,"
        "  seq bigint NOT NULL,"
        "  digest text COLLATE \"C\" NOT NULL,"
        "  version integer NOT NULL,"
        "  event_id integer NOT NULL,"
        "  platform integer NOT NULL,"
        "  time_ms bigint NOT NULL,"
        "  keys text NOT NULL,"
        "  PRIMARY KEY (player_id, seq, digest)"
        ") PARTITION BY HASH (player_id);" +
            Partitions("snapshots") +
            "CREATE TABLE snapshot_counts ("
            "  player_id text NOT NULL,"
            "  event_id integer NOT NULL,"
            "  stored bigint NOT NULL,"
            "  PRIMARY KEY (player_id, event_id)"
            ") PARTITION BY HASH (player_id);" +
            Partitions("snapshot_counts"),
        // 2: every keys file the servers have served, so uploads written under an older one are
        // still decoded with it.
        "CREATE TABLE keys_files ("
        "  version bigint NOT NULL,"
        "  checksum bigint NOT NULL,"
        "  bytes bytea NOT NULL,"
        "  PRIMARY KEY (version, checksum)"
        ")",
        // 3: the answers to uploads per hour of the servers' clocks, by kind (UploadAnswer's
        // numbers). Each connection raises a row of its own (by its backend's process id), so
        // the commits of a fleet never queue for one hot row; a read sums the slots.
        "CREATE TABLE upload_answers ("
        "  hour bigint NOT NULL,"
        "  answer smallint NOT NULL,"
        "  slot integer NOT NULL,"
        "  answers bigint NOT NULL,"
        "  PRIMARY KEY (hour, answer, slot)"
        ")",
    };
}

Platform::Result<int> StoredVersion(pg_conn* connection) {
    ResultPtr result(PQexec(connection, "SELECT version FROM orvane_schema"), PQclear);
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) return Platform::MakeError(PostgresErrorLine(connection));
    if (PQntuples(result.get()) == 0) return 0;
    return std::atoi(PQgetvalue(result.get(), 0, 0));
}

Platform::Status MigrateLocked(pg_conn* connection) {
    ORVANE_RETURN_IF_ERROR(Exec(connection, kMigrationLock));
    ORVANE_RETURN_IF_ERROR(Exec(connection, "CREATE TABLE IF NOT EXISTS orvane_schema (version integer NOT NULL)"));
    ORVANE_ASSIGN_OR_RETURN(auto version, StoredVersion(connection));
    if (version > PostgresSchema::kVersion) {
        return Platform::MakeError("the database was written by a newer server (schema " + std::to_string(version) +
                                   ", this server knows up to " + std::to_string(PostgresSchema::kVersion) + ")");
    }
    const std::vector<std::string> steps = Steps();
    for (int next = version + 1; next <= PostgresSchema::kVersion; ++next) {
        ORVANE_RETURN_IF_ERROR(Exec(connection, steps[static_cast<std::size_t>(next - 1)]));
    }
    if (version == 0)
        return Exec(connection,
                    "INSERT INTO orvane_schema (version) VALUES (" + std::to_string(PostgresSchema::kVersion) + ")");
    if (version < PostgresSchema::kVersion) {
        return Exec(connection, "UPDATE orvane_schema SET version = " + std::to_string(PostgresSchema::kVersion));
    }
    return Platform::Ok();
}

}  // namespace

Platform::Status PostgresSchema::Migrate(pg_conn* connection) {
    ORVANE_RETURN_IF_ERROR(Exec(connection, "BEGIN"));
    Platform::Status migrated = MigrateLocked(connection);
    if (!migrated) {
        static_cast<void>(Exec(connection, "ROLLBACK"));
        return migrated.error().Within("cannot prepare the snapshot tables");
    }
    return Exec(connection, "COMMIT");
}

}  // namespace Orvane::Server
