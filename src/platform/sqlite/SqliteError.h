// SQLite's result codes as errors of a kind: a full disk (SQLITE_FULL) is Io with ENOSPC, a
// failed read or write (SQLITE_IOERR, SQLITE_CANTOPEN) is Io with the errno SQLite saw, a file
// that is not a database or is damaged (SQLITE_NOTADB, SQLITE_CORRUPT) is Corrupt, and any other
// code (a database held by another program past the wait among them) is Internal.
#pragma once

#include <string>

#include "orvane/platform/common/Result.h"

struct sqlite3;

namespace Orvane::Platform {

// The kind and errno of result code `rc` on `db` (which may be null), with the message
// "context: SQLite's message".
Error SqliteError(sqlite3* db, int rc, const std::string& context);
// The same for the connection's last failed call (its extended error code).
Error SqliteError(sqlite3* db, const std::string& context);

}  // namespace Orvane::Platform
