// A fixed number of libpq connections to one database, shared by the request threads: a thread
// leases one for a statement and gives it back. A connection found broken is opened again on
// its next lease, so the store comes back by itself once the database does. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orvane/platform/common/Result.h"

struct pg_conn;

namespace Orvane::Server {

class PostgresConnectionPool {
public:
    // Runs on every connection just opened (statements to prepare); an error closes it again.
    using Prepare = std::function<Platform::Status(pg_conn*)>;

    // Connects the first connection now (an error when the database refuses it); the others
    // are opened as leases need them.
    static Platform::Result<std::unique_ptr<PostgresConnectionPool>> Open(std::string connectionText, std::size_t size,
                                                                          Prepare prepare);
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

private:
    PostgresConnectionPool(std::string connectionText, std::size_t size, Prepare prepare);
    Platform::Result<pg_conn*> Connect() const;
    void Release(std::size_t slot);

    std::string connectionText_;
    Prepare prepare_;
    std::vector<pg_conn*> connections_;  // nullptr: not open
    std::vector<bool> leased_;
    std::mutex mutex_;
    std::condition_variable released_;
};

// libpq's text of the connection's last error as one line.
std::string PostgresErrorLine(const pg_conn* connection);

}  // namespace Orvane::Server
