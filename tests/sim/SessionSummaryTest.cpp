// The summary orvane-sim prints at the end of a session, byte for byte, with counts that take
// the singular and counts that take the plural.
#include <gtest/gtest.h>

#include "sim/host/SessionSummary.h"

namespace Orvane::Sim {
namespace {

// Fills SessionSummary objects by hand and compares what Format returns, with no session run. The
// first object has counts of one, the second is a copy with a few counts changed, so the two full
// texts differ just where wording or numbers must. Two nearly empty objects then cover the server
// line when the stored counts are unknown.
TEST(SessionSummaryTest, FormatsEachLineWithItsCountsInWords) {
    SessionSummary one;
    one.seconds = 61;
    one.sceneLoads = 1;
    one.activeScene = "GameLoader";
    one.levelsFinished = 1;
    one.dialogShows = 1;
    one.adsShown = {{"afterlevel", 1}};
    one.eventsPerBackEnd = {{"Firebase", 1}};
    one.uploadsTried = 1;
    one.requestsFailed = 1;
    one.requestsUnreachable = 1;
    // The test sets no written figure, yet the text says 1 written, 0 uploaded, 1 waiting. It says
    // the same below, where the server's counts are 0 and 3, so the written figure does not follow
    // them.
    one.snapshotsWaiting = 1;
    one.storedThisRun = 1;
    one.storedInAll = 1;
    EXPECT_EQ(
        one.Format(),
        "summary\n"
        "  session        01:01.0 of play, first start of the installation; 1 scene load, active scene \"GameLoader\"\n"
        "  levels         1 finished; no-connection dialog shown 1 time\n"
        "  ads shown      1: afterlevel 1\n"
        "  ads refused    0: none\n"
        "  mediation      none\n"
        "  events         Firebase 1\n"
        "  control files  downloaded: none\n"
        "  uploads        1 tried, 0 accepted; 1 request without answer (1 while unreachable)\n"
        "  snapshots      1 written, 0 uploaded, 1 waiting in the upload file\n"
        "  server         1 snapshot stored this run, 1 in all\n");

    // Fields not assigned again keep their values from the first summary, such as the one request
    // made while unreachable. Zero takes the plural too: "0 times", "0 snapshots".
    SessionSummary many = one;
    many.laterStart = true;
    many.sceneLoads = 2;
    many.dialogShows = 0;
    many.requestsFailed = 2;
    many.storedThisRun = 0;
    many.storedInAll = 3;
    EXPECT_EQ(many.Format(),
              "summary\n"
              "  session        01:01.0 of play, a later start of the installation; 2 scene loads, active scene "
              "\"GameLoader\"\n"
              "  levels         1 finished; no-connection dialog shown 0 times\n"
              "  ads shown      1: afterlevel 1\n"
              "  ads refused    0: none\n"
              "  mediation      none\n"
              "  events         Firebase 1\n"
              "  control files  downloaded: none\n"
              "  uploads        1 tried, 0 accepted; 2 requests without answer (1 while unreachable)\n"
              "  snapshots      1 written, 0 uploaded, 1 waiting in the upload file\n"
              "  server         0 snapshots stored this run, 3 in all\n");

    // With the stored counts left unset, the server line must say they are unknown instead of
    // printing zeros.
    SessionSummary unreachable;
    EXPECT_NE(unreachable.Format().find("  server         not reachable: the snapshots it stored are unknown\n"),
              std::string::npos);
    // A given reason replaces "not reachable" in the same line; the ending stays.
    SessionSummary tokenAsked;
    tokenAsked.storedUnknownWhy = "asks for a read token (give orvane-sim --read-token-file)";
    EXPECT_NE(tokenAsked.Format().find(
                  "  server         asks for a read token (give orvane-sim --read-token-file): the "
                  "snapshots it stored are unknown\n"),
              std::string::npos);
}

}  // namespace
}  // namespace Orvane::Sim
