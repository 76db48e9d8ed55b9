// A PostgreSQL connection URI as given to --store (postgresql://USER@HOST:PORT/DB, or with
// several HOST:PORT, comma-separated, which libpq tries in turn), checked
// before any connection: it must parse, and it must hold no password, which comes from libpq's
// own means instead (the password file or PGPASSWORD). Where() names the host and database for
// errors and logs; nothing built from it ever carries a password.
#pragma once

#include <string>

#include "orvane/platform/common/Result.h"

namespace Orvane::Server {

class PostgresUri {
public:
    // A URI that does not parse or that holds a password is an error naming host and database.
    static Platform::Result<PostgresUri> Parse(const std::string& uri);

    // What libpq connects with (the URI as given).
    const std::string& ConnectionText() const { return uri_; }
    // "host H, database D" (libpq's defaults when the URI names none); with several hosts,
    // "hosts H1:P1,H2:P2, database D".
    std::string Where() const {
        return (host_.find(',') == std::string::npos ? "host " : "hosts ") + host_ + ", database " + database_;
    }

private:
    PostgresUri(std::string uri, std::string host, std::string database)
        : uri_(std::move(uri)), host_(std::move(host)), database_(std::move(database)) {}

    std::string uri_;
    std::string host_;
    std::string database_;
};

}  // namespace Orvane::Server
