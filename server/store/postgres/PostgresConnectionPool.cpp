#include "server/store/postgres/PostgresConnectionPool.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <string_view>

namespace Orvane::Server {
namespace {

// How long a cancelled statement's answer is waited for before its connection is given up.
constexpr auto kCancelGrace = std::chrono::seconds(2);

void Cancel(pg_conn* connection) {
    PGcancel* cancel = PQgetCancel(connection);
    if (!cancel) return;
    char why[256];
    static_cast<void>(PQcancel(cancel, why, sizeof why));
    PQfreeCancel(cancel);
}

bool Succeeded(const PGresult* result) {
    const ExecStatusType status = PQresultStatus(result);
    return status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
}

std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// An idle connection the database ended (a restart or a shutdown ends them all) has the
// database's last message and the end of the stream waiting on its socket: reading what is
// there, without waiting (libpq's sockets do not block), finds it closed before a statement is
// sent on it. The message comes in one read and the end in the next.
bool StillOpen(pg_conn* connection) {
    if (!connection || PQstatus(connection) != CONNECTION_OK) return false;
    for (int read = 0; read < 2; ++read) {
        if (PQconsumeInput(connection) == 0) return false;
    }
    return PQstatus(connection) == CONNECTION_OK;
}

}  // namespace

std::string PostgresErrorLine(const pg_conn* connection) {
    return connection ? OneLine(PQerrorMessage(connection)) : "out of memory";
}

Platform::Result<std::unique_ptr<PostgresConnectionPool>> PostgresConnectionPool::Open(std::string connectionText,
                                                                                       std::size_t size,
                                                                                       Prepare prepare, Hosts hosts) {
    std::unique_ptr<PostgresConnectionPool> pool(
        new PostgresConnectionPool(std::move(connectionText), size == 0 ? 1 : size, std::move(prepare), hosts));
    ORVANE_RETURN_IF_ERROR(pool->Acquire());
    return pool;
}

PostgresConnectionPool::PostgresConnectionPool(std::string connectionText, std::size_t size, Prepare prepare,
                                               Hosts hosts)
    : connectionText_(std::move(connectionText)),
      prepare_(std::move(prepare)),
      hosts_(hosts),
      connections_(size, nullptr),
      leased_(size, false) {}

PostgresConnectionPool::~PostgresConnectionPool() {
    for (pg_conn* connection : connections_) PQfinish(connection);
}

Platform::Result<pg_conn*> PostgresConnectionPool::Connect() const {
    // The URI comes last, so what it says wins over these defaults. A host that does not answer
    // at all is given up on after a few seconds (each host of a multi-host URI in turn) rather
    // than holding the request; a pool that writes skips hosts that take no writes.
    const char* keywords[] = {"connect_timeout", "application_name", "target_session_attrs", "dbname", nullptr};
    const char* values[] = {"5", "orvane-server", hosts_ == Hosts::Writable ? "read-write" : "any",
                            connectionText_.c_str(), nullptr};
    ++opened_;
    pg_conn* connection = PQconnectdbParams(keywords, values, 1);
    if (PQstatus(connection) != CONNECTION_OK) {
        std::string why = PostgresErrorLine(connection);
        PQfinish(connection);
        return Platform::UnavailableError(why);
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
    if (!StillOpen(connections_[slot])) {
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

BoundedAnswer ExecPreparedWithin(pg_conn* connection, const char* name, const std::vector<const char*>& values,
                                 std::optional<std::chrono::milliseconds> bound) {
    return ExecWithin(connection, PostgresCall{.text = name, .values = values}, bound);
}

BoundedAnswer ExecWithin(pg_conn* connection, const PostgresCall& call,
                         std::optional<std::chrono::milliseconds> bound) {
    const int count = static_cast<int>(call.values.size());
    const int* lengths = call.lengths.empty() ? nullptr : call.lengths.data();
    const int* formats = call.formats.empty() ? nullptr : call.formats.data();
    const int resultFormat = call.binaryResult ? 1 : 0;
    BoundedAnswer answer;
    const bool sent = call.prepared ? PQsendQueryPrepared(connection, call.text, count, call.values.data(), lengths,
                                                          formats, resultFormat)
                                    : PQsendQuery(connection, call.text);
    if (!sent) {
        answer.unusable = true;
        return answer;
    }
    if (!bound) {
        while (PGresult* next = PQgetResult(connection)) {
            if (!answer.result || Succeeded(answer.result.get())) {
                answer.result.reset(next, PQclear);
            } else {
                PQclear(next);
            }
        }
        answer.unusable = PQstatus(connection) != CONNECTION_OK;
        return answer;
    }
    // The statement's rows and CommandComplete come before its implicit COMMIT, which is only
    // done (and waits for the synchronous standby) at the Sync: the answer is whole when
    // PQgetResult returns null.
    auto deadline = std::chrono::steady_clock::now() + *bound;
    for (;;) {
        while (PQisBusy(connection)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                if (answer.late) {
                    answer.unusable = true;
                    return answer;
                }
                answer.late = true;
                Cancel(connection);
                deadline = std::chrono::steady_clock::now() + kCancelGrace;
                continue;
            }
            pollfd ready{PQsocket(connection), POLLIN, 0};
            const int polled = poll(&ready, 1, static_cast<int>(left.count()) + 1);
            if (polled < 0 && errno != EINTR) {
                answer.unusable = true;
                return answer;
            }
            if (polled > 0 && !PQconsumeInput(connection)) {
                answer.unusable = true;
                return answer;
            }
        }
        PGresult* next = PQgetResult(connection);
        if (!next) break;
        if (!answer.result || Succeeded(answer.result.get())) {
            answer.result.reset(next, PQclear);
        } else {
            PQclear(next);
        }
    }
    answer.unusable = PQstatus(connection) != CONNECTION_OK;
    return answer;
}

bool IsReadOnlyError(const char* sqlState) { return sqlState && std::string_view(sqlState) == "25006"; }

bool IsConnectionError(const char* sqlState) {
    const std::string_view state = sqlState ? sqlState : "";
    return state.substr(0, 2) == "08" || state.substr(0, 2) == "57";
}

}  // namespace Orvane::Server
