// A PostgreSQL primary with a synchronous standby on loopback, for tests of a fleet that loses its
// database machine: the primary acknowledges a commit only once the standby has it on disk
// (synchronous_commit = on, the default, with the standby named in synchronous_standby_names).
// Either one can be killed outright, the standby promoted, either started again.
#pragma once

#include <chrono>
#include <string>

#include "support/PostgresCluster.h"

namespace Orvane::Testing {

class PostgresStandbyPair {
public:
    static constexpr const char* kStandbyName = "s1";

    // Makes both, and waits until the standby streams as the synchronous one.
    PostgresStandbyPair();

    bool Ok() const { return failure_.empty() && primary_.Ok() && standby_.Ok(); }
    std::string Failure() const;

    PostgresCluster& primary() { return primary_; }
    PostgresCluster& standby() { return standby_; }

    // postgresql://orvane@127.0.0.1:P1,127.0.0.1:P2/DATABASE?target_session_attrs=read-write: the
    // multi-host form a fleet is given, primary first.
    std::string Uri(const std::string& database = "orvane") const;

    // Waits until the primary has its synchronous standby streaming (after a start again); false
    // (and Failure()) when that does not happen within `limit`.
    bool AwaitSynchronous(std::chrono::seconds limit = std::chrono::seconds(30));

    // Waits until the standby has replayed everything the primary wrote so far (a commit is
    // acknowledged once the standby has it on disk, a little before it can be read there).
    bool AwaitReplayed(std::chrono::seconds limit = std::chrono::seconds(30));

private:
    PostgresCluster primary_;
    PostgresCluster standby_;
    std::string failure_;
};

}  // namespace Orvane::Testing
