// A throw-away PostgreSQL cluster for tests and benches: its own data folder under /tmp, a free
// loopback port, trust for loopback connections, gone (stopped and removed) with the object.
// PostgreSQL refuses to run as root, so as root every server program runs as the unprivileged
// "postgres" user (or "nobody") through runuser. The first cluster of a build is made by initdb
// and kept as a template under the build folder; later ones copy it, which takes a fraction
// of initdb's time.
#pragma once

#include <filesystem>
#include <string>

namespace Orvane::Testing {

class PostgresCluster {
public:
    // Makes and starts the cluster; Ok() says whether that worked, Failure() why not.
    PostgresCluster();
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

private:
    bool MakeDataFolder();
    bool RunAsOwner(const std::string& program, const std::string& args, const std::string& what);

    std::filesystem::path folder_;  // holds data/, the log and the socket
    int port_ = 0;
    bool running_ = false;
    std::string failure_;
};

}  // namespace Orvane::Testing
