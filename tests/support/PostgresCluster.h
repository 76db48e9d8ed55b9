// A throw-away PostgreSQL cluster for tests and benches: its own data folder under /tmp, a free
// loopback port, trust for loopback connections, gone (stopped and removed) with the object.
// PostgreSQL refuses to run as root, so as root every server program runs as the unprivileged
// "postgres" user (or "nobody") through runuser. The first cluster of a build is made by initdb
// and kept as a template under the build folder; later ones copy it, which takes a fraction
// of initdb's time. A cluster may also be made as a streaming standby of another, from a base
// backup of it, and killed outright like a machine that dies.
#pragma once

#include <filesystem>
#include <string>

namespace Orvane::Testing {

class PostgresCluster {
public:
    // Makes and starts the cluster with the database `database` in it (none when empty); Ok()
    // says whether that worked, Failure() why not.
    explicit PostgresCluster(const std::string& database = "orvane");
    // Makes and starts a hot standby of `primary` (pg_basebackup of it, streaming from it), known
    // to the primary by `name` (its application_name, as synchronous_standby_names lists it).
    PostgresCluster(const PostgresCluster& primary, const std::string& name);
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    bool Ok() const { return failure_.empty(); }
    const std::string& Failure() const { return failure_; }

    int port() const { return port_; }
    // postgresql://orvane@127.0.0.1:PORT/DATABASE
    std::string Uri(const std::string& database = "orvane") const;
    // Creates another database in the cluster; false (and Failure()) when that fails.
    bool CreateDatabase(const std::string& name);
    // Runs one SQL text through psql against `database`; its output, or nothing on failure.
    std::string Psql(const std::string& sql, const std::string& database = "orvane");

    // A fast shutdown (connections are cut), then a start on the same port: what a database
    // restart looks like to its clients. False when either step failed.
    bool Restart();
    bool Stop();
    bool Start();
    // SIGKILL to the server and every process of it at once, as when its machine dies; Start()
    // brings it up again on the same port, through crash recovery.
    bool Kill();
    // Ends a standby's recovery: from now on it takes writes. Waits until it does.
    bool Promote();
    // CPU seconds the server's processes have used so far: the postmaster's and its live
    // sessions', and those of the sessions that ended (which the postmaster reaped); -1 when
    // they cannot be read.
    double CpuSeconds() const;

private:
    bool MakeFolder();
    bool MakeDataFolder();
    bool MakeStandbyDataFolder(const PostgresCluster& primary, const std::string& name);
    bool RunAsOwner(const std::string& program, const std::string& args, const std::string& what);

    std::filesystem::path folder_;  // holds data/, the log and the socket
    int port_ = 0;
    bool running_ = false;
    std::string failure_;
};

}  // namespace Orvane::Testing
