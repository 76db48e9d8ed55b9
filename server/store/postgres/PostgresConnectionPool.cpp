#include "server/store/postgres/PostgresConnectionPool.h"

#include <libpq-fe.h>

namespace Orvane::Server {
namespace {

std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

std::string PostgresErrorLine(const pg_conn* connection) {
    return connection ? OneLine(PQerrorMessage(connection)) : "out of memory";
}

Platform::Result<std::unique_ptr<PostgresConnectionPool>> PostgresConnectionPool::Open(std::string connectionText,
                                                                                       std::size_t size,
                                                                                       Prepare prepare) {
    std::unique_ptr<PostgresConnectionPool> pool(
        new PostgresConnectionPool(std::move(connectionText), size == 0 ? 1 : size, std::move(prepare)));
    ORVANE_RETURN_IF_ERROR(pool->Acquire());
    return pool;
}

PostgresConnectionPool::PostgresConnectionPool(std::string connectionText, std::size_t size, Prepare prepare)
    : connectionText_(std::move(connectionText)),
      prepare_(std::move(prepare)),
      connections_(size, nullptr),
      leased_(size, false) {}

PostgresConnectionPool::~PostgresConnectionPool() {
    for (pg_conn* connection : connections_) PQfinish(connection);
}

Platform::Result<pg_conn*> PostgresConnectionPool::Connect() const {
    // The URI comes last, so what it says wins over these defaults. A database that does not
    // answer at all is given up on after a few seconds rather than holding the request.
    const char* keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"5", "orvane-server", connectionText_.c_str(), nullptr};
    pg_conn* connection = PQconnectdbParams(keywords, values, 1);
    if (PQstatus(connection) != CONNECTION_OK) {
        std::string why = PostgresErrorLine(connection);
        PQfinish(connection);
        return Platform::MakeError(why);
    }
    // Notices ("already exists, skipping") are the database talking to itself; libpq would
    // print them on standard error, outside the server's log.
    PQsetNoticeProcessor(
        connection, [](void*, const char*) {}, nullptr);
    if (prepare_) {
        if (auto prepared = prepare_(connection); !prepared) {
            PQfinish(connection);
            return prepared.error();
        }
    }
    return connection;
}

Platform::Result<PostgresConnectionPool::Lease> PostgresConnectionPool::Acquire() {
    std::size_t slot = 0;
    {
        std::unique_lock lock(mutex_);
        auto free = [&] {
            for (slot = 0; slot < leased_.size(); ++slot) {
                if (!leased_[slot]) return true;
            }
            return false;
        };
        released_.wait(lock, free);
        leased_[slot] = true;
    }
    Lease lease(*this, slot);
    // Connecting happens outside the lock: the slot is ours, and others need not wait for it.
    if (!connections_[slot] || PQstatus(connections_[slot]) != CONNECTION_OK) {
        lease.Discard();
        ORVANE_ASSIGN_OR_RETURN(connections_[slot], Connect());
    }
    return lease;
}

void PostgresConnectionPool::Release(std::size_t slot) {
    {
        std::lock_guard lock(mutex_);
        leased_[slot] = false;
    }
    released_.notify_one();
}

PostgresConnectionPool::Lease::~Lease() {
    if (pool_) pool_->Release(slot_);
}

pg_conn* PostgresConnectionPool::Lease::get() const { return pool_->connections_[slot_]; }

void PostgresConnectionPool::Lease::Discard() {
    PQfinish(pool_->connections_[slot_]);
    pool_->connections_[slot_] = nullptr;
}

}  // namespace Orvane::Server
