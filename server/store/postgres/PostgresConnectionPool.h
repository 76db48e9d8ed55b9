// A fixed number of libpq connections to one database, shared by the request threads: a thread
// leases one for a statement and gives it back. A connection found broken is opened again on
// its next lease, so the store comes back by itself once the database does; with a multi-host
// URI libpq then tries the hosts in turn, so a promoted standby is found. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "orvane/platform/common/Result.h"

struct pg_conn;
struct pg_result;

namespace Orvane::Server {

class PostgresConnectionPool {
public:
    // Runs on every connection just opened (statements to prepare); an error closes it again.
    using Prepare = std::function<Platform::Status(pg_conn*)>;

    // Which host of a multi-host URI a connection may land on, unless the URI says
    // (target_session_attrs): a pool that writes needs the primary, one that reads takes the
    // first that answers.
    enum class Hosts { Any, Writable };

    // Connects the first connection now (an error when the database refuses it); the others
    // are opened as leases need them.
    static Platform::Result<std::unique_ptr<PostgresConnectionPool>> Open(std::string connectionText, std::size_t size,
                                                                          Prepare prepare, Hosts hosts = Hosts::Any);
    ~PostgresConnectionPool();
    PostgresConnectionPool(const PostgresConnectionPool&) = delete;
    PostgresConnectionPool& operator=(const PostgresConnectionPool&) = delete;

    class Lease {
    public:
        Lease(PostgresConnectionPool& pool, std::size_t slot) : pool_(&pool), slot_(slot) {}
        Lease(Lease&& other) noexcept : pool_(other.pool_), slot_(other.slot_) { other.pool_ = nullptr; }
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        pg_conn* get() const;
        // Closes a connection that failed, so the next lease opens a fresh one.
        void Discard();

    private:
        PostgresConnectionPool* pool_;
        std::size_t slot_;
    };

    // Waits for a free connection and makes sure it is open; an error (the database's reason,
    // one line) when it cannot be opened.
    Platform::Result<Lease> Acquire();

    // Connections opened since the pool was made, the first ones included.
    std::uint64_t Opened() const { return opened_.load(); }

private:
    PostgresConnectionPool(std::string connectionText, std::size_t size, Prepare prepare, Hosts hosts);
    Platform::Result<pg_conn*> Connect() const;
    void Release(std::size_t slot);

    std::string connectionText_;
    Prepare prepare_;
    Hosts hosts_;
    std::vector<pg_conn*> connections_;  // nullptr: not open
    std::vector<bool> leased_;
    std::mutex mutex_;
    std::condition_variable released_;
    mutable std::atomic<std::uint64_t> opened_{0};
};

// libpq's text of the connection's last error as one line.
std::string PostgresErrorLine(const pg_conn* connection);

// What came of a prepared statement run with a bound on its time.
struct BoundedAnswer {
    std::shared_ptr<pg_result> result;  // the first error, else the last result; null: none came
    // The bound passed first, so the statement was cancelled. Cancelled while its COMMIT waited
    // for a synchronous standby, it stays committed on this host alone, and `result` says success.
    bool late = false;
    // The connection is in no state for another statement (broken, or still busy after the
    // cancel): the lease must discard it.
    bool unusable = false;
};

// One statement to send: a prepared one by its name with its parameters (text, or bytes where
// `lengths` and `formats` say so), or, with `prepared` false, an SQL text without any (which may
// hold several statements). Rows come as text, or in binary with `binaryResult`.
struct PostgresCall {
    const char* text = nullptr;
    bool prepared = true;
    std::vector<const char*> values;  // nullptr: NULL
    std::vector<int> lengths;         // per value, for the binary ones; empty: all text
    std::vector<int> formats;         // per value, 1 for binary; empty: all text
    bool binaryResult = false;
};

// Runs the call and waits for all of its answer, its COMMIT included, for at most `bound` (no
// bound: as long as it takes); past it the statement is cancelled, and the answer to the cancel
// waited for a little longer.
BoundedAnswer ExecWithin(pg_conn* connection, const PostgresCall& call, std::optional<std::chrono::milliseconds> bound);

// A prepared statement with text parameters, as ExecWithin runs it.
BoundedAnswer ExecPreparedWithin(pg_conn* connection, const char* name, const std::vector<const char*>& values,
                                 std::optional<std::chrono::milliseconds> bound);

// The error's SQLSTATE means the host takes no writes (25006, read-only transaction; an old
// primary come back as a standby, or a standby reached through a URI that lets one in).
bool IsReadOnlyError(const char* sqlState);

// The error's SQLSTATE means the connection or the server is going away: class 08 (connection
// exception) or 57 (operator intervention: a shutdown, a restart, crash recovery).
bool IsConnectionError(const char* sqlState);

}  // namespace Orvane::Server
