#include "server/store/UploadTally.h"

#include <sqlite3.h>

namespace Orvane::Server {
namespace {

constexpr const char* kSchema =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=NORMAL;"
    "CREATE TABLE IF NOT EXISTS upload_answers ("
    "  hour INTEGER NOT NULL,"
    "  accepted INTEGER NOT NULL,"
    "  answers INTEGER NOT NULL,"
    "  PRIMARY KEY (hour, accepted)"
    ") WITHOUT ROWID;";
constexpr const char* kCount =
    "INSERT INTO upload_answers (hour, accepted, answers) VALUES (?1, ?2, 1) "
    "ON CONFLICT (hour, accepted) DO UPDATE SET answers = answers + 1";
constexpr const char* kPerHour = "SELECT hour, accepted, answers FROM upload_answers ORDER BY hour";

std::string ErrorOf(sqlite3* db) { return std::string(UploadTally::kFileName) + ": " + sqlite3_errmsg(db); }

}  // namespace

Platform::Result<std::unique_ptr<UploadTally>> UploadTally::Open(const std::filesystem::path& dataFolder) {
    sqlite3* db = nullptr;
    const auto file = dataFolder / kFileName;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        std::string why = db ? ErrorOf(db) : "cannot open " + file.string();
        sqlite3_close_v2(db);
        return Platform::MakeError(why);
    }
    std::unique_ptr<UploadTally> tally(new UploadTally(db));
    sqlite3_busy_timeout(db, 10000);
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) return Platform::MakeError(ErrorOf(db));
    return tally;
}

UploadTally::~UploadTally() { sqlite3_close_v2(db_); }

Platform::Status UploadTally::Record(int status, std::chrono::system_clock::time_point when) {
    const auto hour = std::chrono::floor<std::chrono::hours>(when.time_since_epoch()).count();
    std::lock_guard lock(mutex_);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, kCount, -1, &statement, nullptr) != SQLITE_OK) return Platform::MakeError(ErrorOf(db_));
    sqlite3_bind_int64(statement, 1, hour);
    sqlite3_bind_int(statement, 2, status == 200 ? 1 : 0);
    const int rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) return Platform::MakeError(ErrorOf(db_));
    return Platform::Ok();
}

Platform::Result<std::map<std::int64_t, HourFigures>> UploadTally::PerHour() const {
    std::lock_guard lock(mutex_);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, kPerHour, -1, &statement, nullptr) != SQLITE_OK) {
        return Platform::MakeError(ErrorOf(db_));
    }
    std::map<std::int64_t, HourFigures> hours;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        HourFigures& figures = hours[sqlite3_column_int64(statement, 0)];
        (sqlite3_column_int(statement, 1) != 0 ? figures.accepted : figures.refused) =
            sqlite3_column_int64(statement, 2);
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) return Platform::MakeError(ErrorOf(db_));
    return hours;
}

}  // namespace Orvane::Server
