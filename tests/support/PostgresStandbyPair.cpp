#include "support/PostgresStandbyPair.h"

#include <thread>

namespace Orvane::Testing {

// The database is made once the standby streams: the base backup before it has less to copy
// and no fresh database's pages to checkpoint first.
PostgresStandbyPair::PostgresStandbyPair() : primary_(""), standby_(primary_, kStandbyName) {
    if (!primary_.Ok() || !standby_.Ok()) return;
    // Set after the base backup, so the standby, once promoted, does not wait for a standby of
    // its own.
    primary_.Psql(std::string("ALTER SYSTEM SET synchronous_standby_names = '") + kStandbyName + "'", "postgres");
    primary_.Psql("SELECT pg_reload_conf()", "postgres");
    if (primary_.Ok() && AwaitSynchronous() && primary_.CreateDatabase("orvane")) AwaitReplayed();
}

std::string PostgresStandbyPair::Failure() const {
    if (!primary_.Ok()) return "primary: " + primary_.Failure();
    if (!standby_.Ok()) return "standby: " + standby_.Failure();
    return failure_;
}

std::string PostgresStandbyPair::Uri(const std::string& database) const {
    return "postgresql://orvane@127.0.0.1:" + std::to_string(primary_.port()) +
           ",127.0.0.1:" + std::to_string(standby_.port()) + "/" + database + "?target_session_attrs=read-write";
}

bool PostgresStandbyPair::AwaitSynchronous(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (primary_.Psql("SELECT count(*) FROM pg_stat_replication WHERE sync_state = 'sync'", "postgres") == "1\n") {
            failure_.clear();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    failure_ = "the standby did not become synchronous within " + std::to_string(limit.count()) + " s";
    return false;
}

bool PostgresStandbyPair::AwaitReplayed(std::chrono::seconds limit) {
    const std::string written = primary_.Psql("SELECT pg_current_wal_lsn()", "postgres");
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!written.empty() && std::chrono::steady_clock::now() < deadline) {
        if (standby_.Psql("SELECT pg_last_wal_replay_lsn() >= '" + written.substr(0, written.find('\n')) + "'",
                          "postgres") == "t\n") {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    failure_ = "the standby did not replay the primary's writes within " + std::to_string(limit.count()) + " s";
    return false;
}

}  // namespace Orvane::Testing
