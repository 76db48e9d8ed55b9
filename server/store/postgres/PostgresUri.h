// A PostgreSQL connection URI as given to --store (postgresql://USER@HOST:PORT/DB), checked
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
    // "host H, database D" (libpq's defaults when the URI names none).
    std::string Where() const { return "host " + host_ + ", database " + database_; }

private:
    PostgresUri(std::string uri, std::string host, std::string database)
        : uri_(std::move(uri)), host_(std::move(host)), database_(std::move(database)) {}

    std::string uri_;
    std::string host_;
    std::string database_;
};

}  // namespace Orvane::Server
