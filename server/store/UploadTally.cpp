#include "server/store/UploadTally.h"

#include "orvane/platform/sqlite/SqliteDatabase.h"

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

}  // namespace

Platform::Result<std::unique_ptr<UploadTally>> UploadTally::Open(const std::filesystem::path& dataFolder) {
    ORVANE_ASSIGN_OR_RETURN(auto db, Platform::SqliteDatabase::Open(dataFolder / kFileName,
                                                                    Platform::SqliteDatabase::Access::ReadWriteCreate));
    ORVANE_RETURN_IF_ERROR(db.Execute(kSchema));
    return std::unique_ptr<UploadTally>(new UploadTally(std::move(db)));
}

UploadTally::~UploadTally() = default;

Platform::Status UploadTally::Record(int status, std::chrono::system_clock::time_point when) {
    const std::int64_t hour = std::chrono::floor<std::chrono::hours>(when.time_since_epoch()).count();
    std::lock_guard lock(mutex_);
    return db_.Query(kCount, {hour, std::int64_t{status == 200 ? 1 : 0}});
}

Platform::Result<std::map<std::int64_t, HourFigures>> UploadTally::PerHour() const {
    std::lock_guard lock(mutex_);
    std::map<std::int64_t, HourFigures> hours;
    ORVANE_RETURN_IF_ERROR(db_.Query(kPerHour, {}, [&](const Platform::SqlRow& row) {
        HourFigures& figures = hours[row.Int(0)];
        (row.Int(1) != 0 ? figures.accepted : figures.refused) = row.Int(2);
    }));
    return hours;
}

}  // namespace Orvane::Server
