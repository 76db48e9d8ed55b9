/*
 * Lays out a finished session's counts as a block of text, one labelled line per subject. Format
 * only reads the summary's fields; the helpers before it turn maps into lists and sums, and choose
 * wording for counts that are unknown or singular. The server line comes last and has two forms,
 * depending on whether the total in store is known.
 */
#include "sim/host/SessionSummary.h"

#include <fmt/format.h>

#include "sim/host/Timeline.h"

namespace Orvane::Sim {

namespace {

// Joins entries in the map's key order: counts of 2 for "a" and 1 for "b" give "a 2, b 1". A
// template, because some maps count in int and others in size_t.
template <typename Map>
std::string Listing(const Map& counts) {
    if (counts.empty()) return "none";
    std::string text;
    for (const auto& [name, count] : counts) {
        if (!text.empty()) text += ", ";
        text += fmt::format("{} {}", name, count);
    }
    return text;
}

template <typename Map>
long long Total(const Map& counts) {
    long long total = 0;
    for (const auto& [name, count] : counts) total += static_cast<long long>(count);
    return total;
}

std::string Stored(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : "an unknown number of";
}

// "1 time", "2 times": the count and its noun in the number the count needs.
std::string Counted(long long count, const char* one, const char* many) {
    return fmt::format("{} {}", count, count == 1 ? one : many);
}

}  // namespace

std::string SessionSummary::Format() const {
    std::string out = "summary\n";
    out += fmt::format("  session        {} of play, {}; {}, active scene \"{}\"\n", Timeline::Clock(seconds),
                       laterStart ? "a later start of the installation" : "first start of the installation",
                       Counted(sceneLoads, "scene load", "scene loads"), activeScene);
    out += fmt::format("  levels         {} finished; no-connection dialog shown {}\n", levelsFinished,
                       Counted(dialogShows, "time", "times"));
    out += fmt::format("  ads shown      {}: {}\n", Total(adsShown), Listing(adsShown));
    // These refusals are keyed by reason alone, without the placement.
    out += fmt::format("  ads refused    {}: {}\n", Total(adsRefused), Listing(adsRefused));
    out += fmt::format("  mediation      {}\n", Listing(mediationCalls));
    out += fmt::format("  events         {}\n", Listing(eventsPerBackEnd));
    out += fmt::format("  control files  downloaded: {}\n", Listing(controlFilesDownloaded));
    // The unreachable requests are a part of the failed ones, not an addition to them.
    out +=
        fmt::format("  uploads        {} tried, {} accepted; {} without answer ({} while unreachable)\n", uploadsTried,
                    uploadsAccepted, Counted(requestsFailed, "request", "requests"), requestsUnreachable);
    // Written is the sum of the other two: 5 uploaded and 2 waiting print as 7 written.
    out += fmt::format("  snapshots      {} written, {} uploaded, {} waiting in the upload file\n", SnapshotsWritten(),
                       snapshotsUploaded, snapshotsWaiting);
    // The total decides the form, yet this run's count can still be unknown. An empty optional
    // never equals 1, so that case reads "an unknown number of snapshots".
    if (storedInAll)
        out += fmt::format("  server         {} {} stored this run, {} in all\n", Stored(storedThisRun),
                           storedThisRun == 1 ? "snapshot" : "snapshots", *storedInAll);
    else
        out += fmt::format("  server         {}: the snapshots it stored are unknown\n",
                           storedUnknownWhy.empty() ? "not reachable" : storedUnknownWhy);
    return out;
}

}  // namespace Orvane::Sim
