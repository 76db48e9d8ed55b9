// The truth file of a population run, byte for byte: the per-day figures, the distinct players
// behind attempts, and the install days' later activity, null past the run's end; the same bytes
// whatever order the sessions came in. And the session record a run learns them from.
#include <gtest/gtest.h>

#include "sim/host/SessionRecord.h"
#include "sim/host/population/PopulationTruth.h"

namespace Orvane::Sim {
namespace {

// Builds small session records and checks two things with them: that PopulationTruth sums them
// into one exact JSON text, and that a SessionRecord survives being written and parsed. The helper
// keeps each record's figures tied together: losses are starts minus wins, ads watched equal wins,
// and one ad is refused per session. The first test adds the same sessions forwards and backwards
// to two objects and compares their texts before the literal one. The second writes one such
// record, parses the text and compares the records. Changing the helper shifts the expected texts
// of both tests.
SessionRecord Session(int level, int starts, int wins, int registered, std::int64_t lengthMs) {
    SessionRecord r;
    r.playerId = "p";
    r.lengthMilliseconds = lengthMs;
    r.levels[level] = {starts, wins, starts - wins};
    r.adsWatched["afterlevel"] = wins;
    r.adsRefused["afterlevel"]["NotAvailable"] = 1;
    r.snapshotsRegistered = registered;
    return r;
}

TEST(PopulationTruthTest, WrittenTheSameInAnyOrder) {
    struct Played {
        int installation, installDay, day;
        SessionRecord record;
    };
    // The records share the player id "p", so only the installation number can tell players apart.
    // On day 0, level 1 has 2 + 1 + 1 = 4 starts by 2 players, while both wins belong to
    // installation 1. Its lengths, 60.5 + 30 + 90.25, give the 180.75 session seconds.
    const std::vector<Played> played = {
        {1, 0, 0, Session(1, 2, 1, 10, 60'500)}, {1, 0, 0, Session(1, 1, 1, 4, 30'000)},
        {2, 0, 0, Session(1, 1, 0, 7, 90'250)},  {1, 0, 1, Session(2, 1, 1, 5, 45'000)},
        {3, 1, 1, Session(1, 1, 1, 6, 10'001)},
    };
    // The run has two days, 0 and 1. For install day 0, one day later is still inside it, and 1 of
    // 2 installations played then; for install day 1 it would be day 2, so the figure is null and
    // not 0.
    PopulationTruth forward(2, *ParseUtcDate("2026-03-02"));
    PopulationTruth backward(2, *ParseUtcDate("2026-03-02"));
    for (const auto& p : played) forward.Add(p.installation, p.installDay, p.day, p.record);
    for (auto p = played.rbegin(); p != played.rend(); ++p)
        backward.Add(p->installation, p->installDay, p->day, p->record);
    EXPECT_EQ(forward.ToJson(), backward.ToJson());
    // Day 0 registers 10 + 4 + 7 = 21 and day 1 registers 5 + 6 = 11.
    EXPECT_EQ(forward.SnapshotsRegistered(), 32);
    // Keys are ordered as text, which puts "14" and "30" before "7". A level without losses still
    // gets its zero counts, and a newline follows the last brace.
    EXPECT_EQ(forward.ToJson(), R"({
  "days": [
    {
      "activeInstallations": 2,
      "adsRefused": {
        "afterlevel": {
          "NotAvailable": 3
        }
      },
      "adsWatched": {
        "afterlevel": 2
      },
      "date": "2026-03-02",
      "day": 0,
      "levels": {
        "1": {
          "losses": {
            "attempts": 2,
            "players": 2
          },
          "starts": {
            "attempts": 4,
            "players": 2
          },
          "wins": {
            "attempts": 2,
            "players": 1
          }
        }
      },
      "newInstallations": 2,
      "sessionSeconds": 180.75,
      "sessions": 3,
      "snapshotsRegistered": 21
    },
    {
      "activeInstallations": 2,
      "adsRefused": {
        "afterlevel": {
          "NotAvailable": 2
        }
      },
      "adsWatched": {
        "afterlevel": 2
      },
      "date": "2026-03-03",
      "day": 1,
      "levels": {
        "1": {
          "losses": {
            "attempts": 0,
            "players": 0
          },
          "starts": {
            "attempts": 1,
            "players": 1
          },
          "wins": {
            "attempts": 1,
            "players": 1
          }
        },
        "2": {
          "losses": {
            "attempts": 0,
            "players": 0
          },
          "starts": {
            "attempts": 1,
            "players": 1
          },
          "wins": {
            "attempts": 1,
            "players": 1
          }
        }
      },
      "newInstallations": 1,
      "sessionSeconds": 55.001,
      "sessions": 2,
      "snapshotsRegistered": 11
    }
  ],
  "installDays": [
    {
      "activeOnDay": {
        "1": 1,
        "14": null,
        "30": null,
        "7": null
      },
      "date": "2026-03-02",
      "installDay": 0,
      "installations": 2
    },
    {
      "activeOnDay": {
        "1": null,
        "14": null,
        "30": null,
        "7": null
      },
      "date": "2026-03-03",
      "installDay": 1,
      "installations": 1
    }
  ]
}
)");
}

TEST(SessionRecordTest, GoldenJsonReadsBackTheSame) {
    SessionRecord record = Session(3, 2, 1, 12, 61'234);
    record.playerId = "0fe75d18-8a17-37a1-c461-1dfe240d2c58";
    record.snapshotsWaiting = 2;
    record.timeline = {"  00:00.0  start   first start of the installation in data"};
    const std::string golden =
        R"({"adsRefused":{"afterlevel":{"NotAvailable":1}},"adsWatched":{"afterlevel":1},"lengthMilliseconds":61234,)"
        R"("levels":{"3":{"losses":1,"starts":2,"wins":1}},"playerId":"0fe75d18-8a17-37a1-c461-1dfe240d2c58",)"
        R"("snapshotsRegistered":12,"snapshotsWaiting":2,)"
        R"("timeline":["  00:00.0  start   first start of the installation in data"]})";
    EXPECT_EQ(record.ToJson(), golden);
    auto parsed = SessionRecord::Parse(golden);
    ASSERT_TRUE(parsed.ok()) << parsed.error().Describe();
    EXPECT_EQ(*parsed, record);
    // Refused in turn: empty text, an array instead of an object, an id of the wrong type, and an
    // object that has an id but none of the other members.
    for (const char* bad : {"", "[]", R"({"playerId": 5})", R"({"playerId": "p"})"})
        EXPECT_FALSE(SessionRecord::Parse(bad).ok()) << bad;
}

}  // namespace
}  // namespace Orvane::Sim
