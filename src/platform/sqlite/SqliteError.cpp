/*
 * Sorts a SQLite result code into the program's error kinds; the shorter overload takes the code
 * from the connection and passes it to the longer one.
 */
#include "orvane/platform/sqlite/SqliteError.h"

#include <sqlite3.h>

#include <cerrno>

namespace Orvane::Platform {

Error SqliteError(sqlite3* db, int rc, const std::string& context) {
    // The connection's message says more than the code's (which table, which constraint).
    const std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const std::string message = context.empty() ? why : context + ": " + why;
    // Extended codes keep the primary code in their low byte: SQLITE_IOERR_READ is 266, and 266 &
    // 0xff gives 10, SQLITE_IOERR.
    switch (rc & 0xff) {
        case SQLITE_FULL:
            return IoError(message, ENOSPC);
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
            return IoError(message, db ? sqlite3_system_errno(db) : 0);
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return CorruptError(message);
        default:
            return InternalError(message);
    }
}

Error SqliteError(sqlite3* db, const std::string& context) {
    // sqlite3_open leaves a null connection when it cannot allocate one, hence SQLITE_NOMEM.
    return SqliteError(db, db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM, context);
}

}  // namespace Orvane::Platform
