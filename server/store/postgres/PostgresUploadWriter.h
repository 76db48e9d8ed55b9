// Stores uploads in PostgreSQL as rows of `uploads` and raises the figure tables by what they
// newly stored, on one connection, inside a transaction its caller holds (so an upload, its
// figures and anything else the caller writes commit together or not at all). An upload first
// takes its player's advisory lock, so uploads of one player, on any server of a fleet, are
// stored one after another; then the player's rows whose sequence range overlaps the upload's
// are read through uploads_by_player and their key sets compared on the full digest, so a
// re-send stores nothing. The records that are new become one row, and the player's figure row
// and the rows its snapshots raise are written by the same statement. The per-day figures are
// spread over slots, one a database connection, so uploads in flight at once rarely wait for
// each other's row locks; a read sums the slots.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "orvane/platform/common/Result.h"
#include "server/store/FigureCount.h"
#include "server/store/KeptKeysFile.h"
#include "server/store/SnapshotRecord.h"
#include "server/store/postgres/PostgresSession.h"

struct pg_conn;

namespace Orvane::Server {

// The app versions and OSes the database has numbered, as far as this server has seen them;
// shared by the store's connections. Thread-safe.
class DimNumbers {
public:
    std::optional<std::int64_t> Find(const std::string& version, const std::string& os) const;
    void Add(const std::string& version, const std::string& os, std::int64_t dim);
    void Clear();

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::int64_t> dims_;
};

// Where a stored upload's keys file and the names of stored-form records come from.
struct StoredKeysFiles {
    // The kept keys file of that number; null when none is kept under it.
    std::function<std::shared_ptr<const KeptKeysFile>(std::int64_t)> byNumber;
    FactKeys names;  // the newest kept file's, for records in their stored form
};

// The facts of one stored upload's records: plain bytes decoded with its keys file, or records in
// their stored form read with the names.
Platform::Result<std::vector<SnapshotFacts>> StoredUploadFacts(const StoredKeysFiles& keysFiles,
                                                               std::optional<std::int64_t> keysFile,
                                                               std::span<const std::uint8_t> recordKeys,
                                                               std::span<const std::uint8_t> records);

class PostgresUploadWriter {
public:
    // Prepares the statements it runs on a connection (once the schema is in place).
    static Platform::Status Prepare(pg_conn* connection);

    PostgresUploadWriter(PostgresSession& session, DimNumbers& dims, const StoredKeysFiles& keysFiles)
        : session_(session), dims_(dims), keysFiles_(keysFiles) {}

    // Stores the records of the batch that are not stored yet as one row (`keysFile` numbering
    // the batch's keys file; none: the records in their stored form) and raises the figures by
    // them; gives how many were new. A batch with nothing new still writes (the player's row
    // unchanged), so that its commit waits for a synchronous standby as a storing one does.
    // `locked`: the transaction holds the player's lock already (LockPlayer).
    Platform::Result<std::size_t> Store(const UploadBatch& batch, std::optional<std::int64_t> keysFile,
                                        bool locked = false);
    // The statement that takes the player's lock until the transaction ends.
    static std::string LockPlayer(const std::string& playerId);
    // Counts the figures of upload `uploadId`, already stored, as if it had just been: for the
    // figure tables counted again from empty, upload by upload in their order.
    Platform::Status CountStored(const std::string& playerId, std::int64_t uploadId,
                                 std::span<const SnapshotFacts> facts);
    // Once the transaction has committed: the numbers of the versions and OSes it made are
    // known to every connection.
    void Committed();

    // What an upload raises: the figure rows, and the player's cohort, which it joins (its
    // installs raised) when it is new there, with the days already stored when it moved there.
    struct Counted {
        FigureContribution rows;
        FigureCohort cohort;
        bool joins = false;
        bool withStoredDays = false;
    };

private:
    Platform::Result<std::int64_t> DimOf(const std::string& version, const std::string& os);
    Platform::Result<std::vector<SnapshotFacts>> EarlierFacts(const std::string& playerId, std::int64_t beforeUpload);
    // Moves the player on by the facts (counting all of its uploads again when they bring its
    // first session start) and gives the rows to raise.
    Platform::Result<Counted> Count(const std::string& playerId, FigurePlayer& player,
                                    std::span<const SnapshotFacts> facts, std::int64_t beforeUpload);
    // Takes the player, with the returns its stored days gave it, out of the cohort.
    Platform::Status LeaveCohort(const FigurePlayer& player, const FigureCohort& cohort);

    PostgresSession& session_;
    DimNumbers& dims_;
    const StoredKeysFiles& keysFiles_;
    std::vector<std::pair<std::pair<std::string, std::string>, std::int64_t>> madeDims_;
};

// Takes over a database of one row per snapshot (`snapshots`, schema 2), in the transaction that
// migrates it: each player's rows become upload rows of up to 1000 records in sequence order (in
// their stored form), their figures are counted, and the old tables are dropped.
Platform::Status MigrateSnapshotRows(pg_conn* connection);

}  // namespace Orvane::Server
