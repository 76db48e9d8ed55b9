// The snapshot store in PostgreSQL, for any number of servers writing to one database. Each
// upload is one transaction (PostgresUploadWriter): the records it newly stores as one row, and
// the figures they raise, answered only once it committed; a transaction that meets a deadlock
// or a serialization failure is run again. Reads decode the upload rows with the keys file each
// names; the counts and figures come from the figure tables. A lost database makes calls fail with errors of kind
// Unavailable (and Healthy(), which asks the database, turns false) and is reconnected on the next call, on whichever
// host of a multi-host URI takes writes; an upload whose commit does not come within the commit timeout (a synchronous
// standby gone) fails so too, and Healthy() stays false until a write commits in time. The outage is logged at most
// once a minute, and its end once. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "orvane/platform/common/Result.h"
#include "server/store/SnapshotStorage.h"
#include "server/store/StoredPage.h"
#include "server/store/postgres/PostgresConnectionPool.h"
#include "server/store/postgres/PostgresSession.h"
#include "server/store/postgres/PostgresUploadWriter.h"
#include "server/store/postgres/PostgresUri.h"

struct pg_result;

namespace Orvane::Server {

class PagePicker;

struct PostgresStoreOptions {
    std::size_t connections = 8;  // per server; the fleet's total must stay under max_connections
    // How long an upload's statement may take, its COMMIT's wait for a synchronous standby
    // included; past it the upload fails as unavailable (and may stay committed on the primary).
    std::chrono::milliseconds commitTimeout = std::chrono::seconds(5);
    // Receives the outage lines; never a password. May be empty.
    std::function<void(const std::string&)> log;
};

class PostgresSnapshotStore : public SnapshotStorage {
public:
    // Connects and creates or migrates the schema; an error (one line naming host and database)
    // when the database refuses or the schema cannot be prepared.
    static Platform::Result<std::unique_ptr<PostgresSnapshotStore>> Open(const PostgresUri& uri,
                                                                         PostgresStoreOptions options);

    Platform::Result<StoreOutcome> Store(UploadBatch batch) override;
    Platform::Result<StoreStats> ReadStats() const override;
    Platform::Result<StoreStats> ReadTotals() const override;
    Platform::Result<PlayersPage> ReadPlayers(const std::optional<std::string>& after,
                                              std::size_t limit) const override;
    Platform::Result<StoredPage> ReadStoredPage(const std::string& playerId, const std::optional<SnapshotCursor>& after,
                                                std::size_t limit) const override;
    bool Healthy() const override;
    std::uint64_t ConnectionsOpened() const override { return pool_->Opened(); }
    Platform::Status KeepKeysFile(std::shared_ptr<const KeptKeysFile> keysFile) override;
    Platform::Result<KeptKeysFiles> KeysFiles() const override;
    bool DecodesOnRead() const override { return true; }
    // In one transaction that holds off uploads meanwhile.
    Platform::Status RebuildFigures() override;
    Platform::Status CountAnswers(const HourTally& answers) override;
    Platform::Result<HourTally> ReadAnswers() const override;

private:
    PostgresSnapshotStore(PostgresUri uri, PostgresStoreOptions options)
        : uri_(std::move(uri)), options_(std::move(options)) {}

    struct Statement;
    // Runs a prepared statement on a leased connection; a broken connection is reopened and the
    // statement tried once more, a deadlock between uploads tried again.
    Platform::Result<std::shared_ptr<pg_result>> Run(const Statement& statement) const;
    // Runs `body` on a leased connection, in a transaction unless `transaction` is false, within
    // the commit timeout when `bounded`; as Run, a broken connection is reopened and the body run
    // once more, a deadlock or serialization failure run again.
    // `begin` opens the transaction (and may take locks in the same round trip).
    Platform::Status InSession(const std::function<Platform::Status(PostgresSession&)>& body, bool transaction,
                               bool bounded, const std::string& begin = "BEGIN") const;
    Platform::Error Unavailable(const std::string& why) const;
    // The number of a kept keys file in the database, keeping it first when it is not yet.
    Platform::Result<std::int64_t> NumberOf(const std::shared_ptr<const KeptKeysFile>& keysFile);
    // Reads the kept keys files again (another server may have kept more), on `on` when given.
    Platform::Status LoadKeysFiles(PostgresSession* on = nullptr) const;
    std::shared_ptr<const KeptKeysFile> KeysFileOf(std::int64_t number, PostgresSession& session) const;
    // Where the uploads' keys files are found, reading them again on `session` when needed.
    StoredKeysFiles Catalog(PostgresSession& session) const;
    // Where a scan of a player's upload rows for a page goes on: after (last seq, upload id);
    // `exhausted` once a read found no rows beyond it.
    struct PageScan {
        std::int64_t lastSeq;
        std::int64_t uploadId;
        bool exhausted = false;
    };
    // The first read of a page: the player's first rows after `scan` to the picker, and, when
    // they hold the page, those beyond them that can still add to it; whether more rows may
    // matter (read on with ScanPageRows).
    Platform::Result<bool> ReadPageHead(PostgresSession& session, const std::string& playerId, PageScan& scan,
                                        PagePicker& picker) const;
    // Hands the player's rows after `scan` whose first seq is at most `maxFirstSeq` to the picker,
    // in the order of their last seq, a few at a time; with `untilFull` only until it holds more
    // than a page.
    Platform::Status ScanPageRows(PostgresSession& session, const std::string& playerId, std::int64_t maxFirstSeq,
                                  bool untilFull, PageScan& scan, PagePicker& picker) const;

    PostgresUri uri_;
    PostgresStoreOptions options_;
    std::unique_ptr<PostgresConnectionPool> pool_;
    DimNumbers dims_;
    mutable std::mutex keysMutex_;
    mutable std::map<std::int64_t, std::shared_ptr<const KeptKeysFile>> keysFiles_;  // by their number
    mutable std::map<KeysFileId, std::int64_t> keysFileNumbers_;
    mutable std::atomic<bool> outage_{false};  // the database did not answer the last call
    // The last write did not commit within the timeout, at this steady-clock reading: Healthy()
    // answers false until a write commits in time again.
    mutable std::atomic<bool> writeLate_{false};
    mutable std::atomic<std::int64_t> writeLateAt_{0};
    mutable std::atomic<bool> probing_{false};
    mutable std::mutex logMutex_;
    mutable std::chrono::steady_clock::time_point lastLogged_{};
    mutable bool loggedOnce_ = false;
};

}  // namespace Orvane::Server
