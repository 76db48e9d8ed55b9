// Raises the kept figures (SnapshotSchema's figure tables) for the snapshots an upload newly
// stored, on the writer's connection and inside its transaction, and counts upload answers per
// hour. The snapshots of one upload are first summed in memory, so an upload costs a few
// statements whatever its length. A player's figures are a function of the player's uploads in
// the order they were stored: when a first session start arrives for a player whose earlier
// snapshots belonged to none, the player's figures are taken out and counted again from all of
// its uploads. Used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "orvane/platform/common/Result.h"
#include "server/store/FigureCount.h"
#include "server/store/SnapshotFacts.h"
#include "server/store/UploadAnswers.h"

struct sqlite3;
struct sqlite3_stmt;

namespace Orvane::Server {

class FigureTables {
public:
    explicit FigureTables(sqlite3* db) : db_(db) {}
    ~FigureTables();
    FigureTables(const FigureTables&) = delete;
    FigureTables& operator=(const FigureTables&) = delete;

    // The facts of the player's uploads stored before the one being counted, in their order.
    using EarlierFacts = std::function<Platform::Result<std::vector<SnapshotFacts>>()>;

    // Counts the player's newly stored snapshots, in the order they were stored.
    Platform::Status Count(const std::string& playerId, std::span<const SnapshotFacts> facts,
                           const EarlierFacts& earlier);
    // Adds answers to uploads to the counts per hour.
    Platform::Status CountAnswers(const HourTally& answers);
    // After a rollback or a clearing of the tables: what was cached of them is forgotten.
    void Forget() { dims_.clear(); }

    using Bound = std::variant<std::int64_t, std::string_view>;
    using Row = std::function<void(sqlite3_stmt*)>;

    using PlayerState = FigurePlayer;
    using Contribution = FigureContribution;
    struct Cohort;

private:
    Platform::Result<std::int64_t> DimOf(const std::string& version, const std::string& os);
    // Adds (sign 1) or takes out (sign -1, only ever the whole of a player's) a contribution.
    Platform::Status Apply(std::int64_t playerNumber, const Contribution& contribution, int sign);
    Platform::Status SavePlayer(const PlayerState& state);
    // Which of the days kReturnDays after `firstDay` the player was active on, as bits.
    Platform::Result<int> ReturnsAfter(std::int64_t playerNumber, std::int64_t firstDay);
    // Adds (sign 1) or takes out (sign -1) installs and the returns' bits in the cohort's row.
    Platform::Status RaiseCohort(const Cohort& cohort, std::int64_t installs, int returns, int sign);
    // A player counted in `from` (none: not yet) is counted in `to` instead.
    Platform::Status MoveCohort(const std::optional<Cohort>& from, const Cohort& to);
    // Runs a statement prepared once, calling `row` for each result row. The values are bound
    // where they are, with nothing copied: an upload runs a statement or more for each of its days,
    // events and levels.
    Platform::Status Run(const char* sql, std::initializer_list<Bound> values, const Row& row = {});

    sqlite3* db_;
    std::map<std::pair<std::string, std::string>, std::int64_t> dims_;
    std::map<const char*, sqlite3_stmt*> statements_;  // by their SQL text's address
    std::vector<std::int64_t> addedDays_;              // the days Apply made a player active on
};

}  // namespace Orvane::Server
