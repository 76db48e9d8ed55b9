// Settings in an SQLite database file (the installation's own store), in write-ahead-log mode
// with full sync: a commit costs one append to the log and one sync. Writes follow the
// durability rule of Settings: committed at once outside a frame, together at a frame's end.
// A write that fails is reported as an error to the caller and, with its reason, to the log
// given at opening.
#pragma once

#include <memory>
#include <string>

#include "orvane/platform/common/LogSink.h"
#include "orvane/platform/common/Result.h"
#include "orvane/platform/settings/Settings.h"
#include "orvane/platform/sqlite/SqliteDatabase.h"

namespace Orvane::Platform {

class SqliteSettings final : public Settings {
public:
    // Opens (creating when needed) the database at path. A file that is not a database or is
    // damaged is moved aside (path + ".damaged") and a new, empty store takes its place; a file
    // that cannot be written is an error. Write failures and the recovery of a damaged file go
    // to `log` (the engine's log on the device) when one is given.
    static Result<std::unique_ptr<SqliteSettings>> Open(const std::string& path, LogSink* log = nullptr);
    ~SqliteSettings() override;

    // What Open did about a damaged file, in one line; empty when the file was sound.
    const std::string& Recovery() const { return recovery_; }

    bool HasKey(std::string_view key) const override;
    Status DeleteKey(std::string_view key) override;
    std::int32_t GetInt(std::string_view key, std::int32_t defaultValue = 0) const override;
    Status SetInt(std::string_view key, std::int32_t value) override;
    std::string GetString(std::string_view key, std::string_view defaultValue = {}) const override;
    Status SetString(std::string_view key, std::string_view value) override;

    void BeginFrame() override;
    void EndFrame() override;
    Status Commit() override;

private:
    SqliteSettings(SqliteDatabase db, LogSink* log) : db_(std::move(db)), log_(log) {}
    // Whether a row answers `sql` with these parameters.
    bool Found(const char* sql, const std::vector<SqlValue>& parameters) const;
    // Runs a write statement (key, value), inside the frame's transaction when a frame is running.
    Status RunWrite(const char* sql, std::vector<SqlValue> parameters);
    // `error` as the failure of `what`, logged.
    Error WriteFailure(const char* what, const Error& error);

    SqliteDatabase db_;
    LogSink* log_;
    std::string recovery_;
    bool inFrame_ = false;
    bool inTransaction_ = false;
};

}  // namespace Orvane::Platform
