/*
 * Plays a plan by running its sessions as child processes, up to `jobs` at once. Runner keeps one
 * waiting session per idle installation in a queue ordered by start time. Launch writes the
 * session's scenario and starts the child, and Finish reads its record, adds it to the truth and
 * queues that installation's next session. The first failure or stop signal ends the launching,
 * and the loop then waits until no child is left. truth.json and the summary are written after
 * that, covering the sessions taken in so far.
 */
#include "sim/host/population/PopulationRun.h"

#include <pthread.h>

#include <csignal>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <queue>
#include <sstream>

#include <fmt/format.h>

#include "sim/host/EmbeddedServer.h"
#include "sim/host/ServerQueries.h"
#include "sim/host/SessionRecord.h"
#include "sim/host/Timeline.h"
#include "sim/host/population/ChildProcesses.h"
#include "sim/host/population/PopulationProgress.h"
#include "sim/host/population/PopulationTruth.h"

namespace Orvane::Sim {

namespace fs = std::filesystem;

namespace {

constexpr const char* kScenarioFile = "session.json";
constexpr const char* kRecordFile = "record.json";
constexpr const char* kErrorFile = "session.err";

// Pads with zeros so that names sort by number: 7 becomes 000007. Larger numbers are not cut, so
// 1000000 keeps its seven digits.
std::string InstallFolderName(int number) { return fmt::format("{:06d}", number); }

std::optional<std::string> ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The last line a failed child wrote on its standard error.
std::string LastLine(const fs::path& path) {
    // A file that cannot be read counts as empty and ends as "no message".
    std::istringstream text(ReadText(path).value_or(""));
    std::string line, last;
    while (std::getline(text, line))
        if (!line.empty()) last = line;
    return last.empty() ? "no message" : last;
}

// `index` counts from 0 and is printed from 1, while the day is printed as the plan has it, from
// 0.
std::string SessionHeading(const PlannedInstallation& installation, std::size_t index) {
    const PlannedSession& s = installation.sessions[index];
    std::string offline;
    if (s.offlineToSeconds > s.offlineFromSeconds)
        offline = fmt::format(", no network from {} to {}", Timeline::Clock(s.offlineFromSeconds),
                              Timeline::Clock(s.offlineToSeconds));
    return fmt::format("session {} of installation {}: day {}, {}, {:.1f} min, app {} on {}{}", index + 1,
                       installation.number, s.day, FormatUtc(s.start), s.minutes, installation.appVersion,
                       installation.osVersion, offline);
}

// The next session of each installation that is not playing, earliest first.
struct Due {
    UtcSeconds start;
    std::size_t installation;  // index in the plan
    std::size_t session;
    // With std::greater this puts the earliest start on top of the queue. Equal starts go to the
    // lower installation index, so the order does not hang on how the heap was built.
    bool operator>(const Due& other) const {
        return start != other.start ? start > other.start : installation > other.installation;
    }
};

// Holds the state of one run. An installation is in due_ or in playing_, never in both, so its
// sessions run one after another and its folder has one user at a time.
class Runner {
public:
    Runner(const PopulationRunOptions& options, const PopulationPlan& plan)
        : options_(options),
          plan_(plan),
          truth_(plan.days, plan.startDate),
          progress_(options.progress, options.progressOnTerminal, plan.SessionCount(), plan.days),
          remainingOnDay_(static_cast<std::size_t>(plan.days), 0),
          waitingOnDevice_(plan.installations.size(), 0) {}

    int Run(sigset_t stopSignals);

private:
    Platform::Status Launch(const Due& due);
    // Takes in a session that ended; false when it failed (the run then stops).
    bool Finish(const EndedChild& ended);
    void Queue(std::size_t installation, std::size_t session);
    void Summarize(std::optional<std::int64_t> storedBefore, bool interrupted) const;
    fs::path FolderOf(std::size_t installation) const {
        return options_.out / "installs" / InstallFolderName(plan_.installations[installation].number);
    }

    // Options and plan are references, so both must outlive the runner.
    const PopulationRunOptions& options_;
    const PopulationPlan& plan_;
    PopulationTruth truth_;
    PopulationProgress progress_;
    ChildProcesses children_;
    std::priority_queue<Due, std::vector<Due>, std::greater<>> due_;
    std::map<int, std::size_t> playing_;  // installation index -> its session under way
    // Sessions not yet finished, by day of the run.
    std::vector<int> remainingOnDay_;
    // By installation index, the snapshots waiting after its latest finished session; a newer
    // record replaces the count.
    std::vector<int> waitingOnDevice_;
    std::string serverUrl_;
    std::size_t sessionsDone_ = 0;
    // Days complete without a gap from day 0. If days 0 and 2 are finished but day 1 is not, this
    // is 1.
    int daysDone_ = 0;
    // The first failure's message. Once it is set, nothing more is launched or taken in.
    std::string failure_;
};

void Runner::Queue(std::size_t installation, std::size_t session) {
    const auto& sessions = plan_.installations[installation].sessions;
    // Past the last session nothing is pushed, which is how an installation leaves the run.
    if (session < sessions.size()) due_.push({sessions[session].start, installation, session});
}

Platform::Status Runner::Launch(const Due& due) {
    const PlannedInstallation& installation = plan_.installations[due.installation];
    const PlannedSession& session = installation.sessions[due.session];
    const fs::path folder = FolderOf(due.installation);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return Platform::MakeError("cannot create " + folder.string() + ": " + error.message());
    {
        // The inner block closes the file before the child starts, and the flush makes a failed
        // write show up here instead of as a broken scenario in the child.
        std::ofstream scenario(folder / kScenarioFile, std::ios::binary | std::ios::trunc);
        scenario << SessionScenario(options_.session, installation, session).ToJson() << '\n';
        if (!scenario.flush()) return Platform::MakeError("cannot write " + (folder / kScenarioFile).string());
    }
    ChildProgram child;
    child.program = options_.program;
    // The file names are relative because the child runs in the installation's folder. Each
    // session of an installation gets the same "data" folder, so a later one finds what the
    // earlier ones left there.
    child.arguments = {"--scenario", kScenarioFile, "--data",  "data",     "--start",  FormatUtc(session.start),
                       "--server",   serverUrl_,    "--quiet", "--record", kRecordFile};
    child.workingFolder = folder;
    child.errorFile = folder / kErrorFile;
    ORVANE_RETURN_IF_ERROR(children_.Start(static_cast<int>(due.installation), child));
    // Reached only after a successful start. Finish looks the session up under this key, so it
    // must be set before the next Reap.
    playing_[static_cast<int>(due.installation)] = due.session;
    return Platform::Ok();
}

bool Runner::Finish(const EndedChild& ended) {
    const auto installation = static_cast<std::size_t>(ended.key);
    const std::size_t session = playing_.at(ended.key);
    playing_.erase(ended.key);
    const PlannedInstallation& planned = plan_.installations[installation];
    const fs::path folder = FolderOf(installation);
    // The code is negative when a signal ended the child, so a crash by signal 11 is reported as
    // exit -11.
    if (ended.exitCode != 0) {
        failure_ = fmt::format("session {} of installation {} failed (exit {}): {}", session + 1, planned.number,
                               ended.exitCode, LastLine(folder / kErrorFile));
        return false;
    }
    auto text = ReadText(folder / kRecordFile);
    // A missing record is turned into an error result, so it takes the same path as one that
    // cannot be parsed.
    auto record = text ? SessionRecord::Parse(*text) : Platform::Result<SessionRecord>(Platform::MakeError("none"));
    if (!record) {
        failure_ = fmt::format("session {} of installation {} left no readable record: {}", session + 1, planned.number,
                               record.error().Describe());
        return false;
    }
    const PlannedSession& s = planned.sessions[session];
    truth_.Add(planned.number, planned.installDay, s.day, *record);
    waitingOnDevice_[installation] = record->snapshotsWaiting;
    {
        // Opened for appending, as the sessions of one installation share this file, each under
        // its own heading.
        std::ofstream timeline(folder / "timeline.txt", std::ios::binary | std::ios::app);
        timeline << SessionHeading(planned, session) << '\n';
        for (const auto& line : record->timeline) timeline << line << '\n';
    }
    // Cleared only after success, so a failed session leaves its scenario and error output in the
    // folder.
    for (const char* name : {kScenarioFile, kRecordFile, kErrorFile}) {
        std::error_code ignored;
        fs::remove(folder / name, ignored);
    }
    ++sessionsDone_;
    --remainingOnDay_[static_cast<std::size_t>(s.day)];
    while (daysDone_ < plan_.days && remainingOnDay_[static_cast<std::size_t>(daysDone_)] == 0) ++daysDone_;
    // Queued only now, which keeps an installation's sessions in order even when a later one is
    // already due by its start time.
    Queue(installation, session + 1);
    return true;
}

int Runner::Run(sigset_t stopSignals) {
    // Lives until Run returns, so the server is still there when Summarize asks it for its count.
    std::unique_ptr<EmbeddedServer> embedded;
    if (options_.serverUrl.empty()) {
        auto started = EmbeddedServer::Start(options_.out, options_.session.pipeline.controlParametersVersion);
        if (!started) {
            std::cerr << "orvane-sim: " << started.error().Describe() << '\n';
            return kPopulationFailed;
        }
        embedded = std::move(started.value());
        serverUrl_ = embedded->BaseUrl();
    } else {
        serverUrl_ = options_.serverUrl;
    }
    // Has to be read before the first launch, since the summary reports the difference between
    // this count and the one at the end.
    const auto storedBefore = StoredOnServer(serverUrl_, options_.readToken);
    if (options_.summary)
        *options_.summary << fmt::format(
            "orvane-sim population: {} installations over {} days from {}, seed {}, {} jobs, analytics server {}{}\n",
            plan_.installations.size(), plan_.days, FormatUtcDate(plan_.startDate), plan_.seed, options_.jobs,
            serverUrl_, embedded ? " (embedded)" : "");

    for (std::size_t i = 0; i < plan_.installations.size(); ++i) {
        // The counts must be complete before the first session finishes, or a day could look done
        // too early. Days without sessions are passed over at once by the loop below.
        for (const auto& s : plan_.installations[i].sessions) ++remainingOnDay_[static_cast<std::size_t>(s.day)];
        Queue(i, 0);
    }
    while (daysDone_ < plan_.days && remainingOnDay_[static_cast<std::size_t>(daysDone_)] == 0) ++daysDone_;

    bool interrupted = false;
    while (true) {
        // Fills the free job slots. The order of starts follows the planned times, but nothing
        // waits for those times to come round.
        while (!interrupted && failure_.empty() && !due_.empty() &&
               children_.Running() < static_cast<std::size_t>(options_.jobs)) {
            const Due due = due_.top();
            due_.pop();
            if (auto launched = Launch(due); !launched) {
                failure_ = launched.error().Describe();
                break;
            }
        }
        // The loop's only way out: nothing is running, and the step above had nothing to launch or
        // was stopped.
        if (children_.Running() == 0) break;
        const timespec wait{0, 200'000'000};
        // Waits at most 200 ms. A SIGCHLD only wakes the loop early: several children ending
        // together may leave a single pending signal, so Reap polls them all whatever was
        // returned.
        const int signal = sigtimedwait(&stopSignals, nullptr, &wait);
        // Only the first stop signal is passed on to the children; later ones change nothing while
        // they end.
        if ((signal == SIGINT || signal == SIGTERM) && !interrupted) {
            interrupted = true;
            children_.SignalAll(SIGTERM);
        }
        for (const EndedChild& ended : children_.Reap()) {
            // Once the run stops, the sessions that end were stopped: none of them counts.
            if (interrupted || !failure_.empty()) {
                playing_.erase(ended.key);
                continue;
            }
            // Finish has set failure_ by now, so the rest of this batch and the children stopped
            // here are dropped by the test above.
            if (!Finish(ended)) children_.SignalAll(SIGTERM);
        }
        progress_.Update(sessionsDone_, daysDone_);
    }
    progress_.Finish();

    {
        // Also written after a failure or an interruption, with the sessions that finished before
        // it.
        std::ofstream truth(options_.out / "truth.json", std::ios::binary | std::ios::trunc);
        truth << truth_.ToJson();
        if (!truth.flush()) {
            std::cerr << "orvane-sim: cannot write " << (options_.out / "truth.json").string() << '\n';
            return kPopulationFailed;
        }
    }
    Summarize(storedBefore, interrupted);
    // A failure decides the exit code even when a stop signal came after it.
    if (!failure_.empty()) {
        std::cerr << "orvane-sim: " << failure_ << '\n';
        return kPopulationFailed;
    }
    return interrupted ? kPopulationInterrupted : 0;
}

void Runner::Summarize(std::optional<std::int64_t> storedBefore, bool interrupted) const {
    if (!options_.summary) return;
    const auto storedAfter = StoredOnServer(serverUrl_, options_.readToken);
    std::int64_t waiting = 0;
    for (int w : waitingOnDevice_) waiting += w;
    // Needs both counts: 120 before and 150 after give 30, while one missing count makes the
    // number unknown.
    const std::string stored = storedAfter && storedBefore ? std::to_string(*storedAfter - *storedBefore)
                                                           : std::string("an unknown number of");
    const double seconds = progress_.Seconds();
    // Each installation counts for every day of the run, whatever its install day: 500
    // installations over 14 days are 7000, and in 35 s that is 200.0 a second.
    const double installationDays = static_cast<double>(plan_.installations.size()) * plan_.days;
    auto& out = *options_.summary;
    out << fmt::format("summary{}\n", interrupted ? " (stopped before the end)" : "");
    out << fmt::format("  installations  {}\n", plan_.installations.size());
    out << fmt::format("  sessions       {} of {} planned\n", sessionsDone_, plan_.SessionCount());
    out << fmt::format("  snapshots      {} registered, {} stored on the server this run, {} waiting on the devices\n",
                       truth_.SnapshotsRegistered(), stored, waiting);
    out << fmt::format("  time           {:.1f} s, {:.1f} installation-days a second\n", seconds,
                       seconds > 0 ? installationDays / seconds : 0.0);
    out << fmt::format("  truth          {}\n", (options_.out / "truth.json").string());
}

}  // namespace

// Starts from the scenario shared by the run and replaces what the plan decides for this session.
// Other fields, such as the pipeline settings, stay as the base has them.
Scenario SessionScenario(const Scenario& base, const PlannedInstallation& installation, const PlannedSession& session) {
    Scenario s = base;
    s.seed = session.seed;
    s.minutes = session.minutes;
    // Replaces the base's network changes. A planned stretch from 120 to 165.5 gives three
    // entries: reachable at 0, not reachable at 120, and reachable again at 165.5.
    s.network = {{0, Platform::NetworkReachability::ReachableViaLocalAreaNetwork}};
    if (session.offlineToSeconds > session.offlineFromSeconds) {
        s.network.push_back({session.offlineFromSeconds, Platform::NetworkReachability::NotReachable});
        s.network.push_back({session.offlineToSeconds, Platform::NetworkReachability::ReachableViaLocalAreaNetwork});
    }
    // Outages listed in the base scenario are not carried into the sessions of a population.
    s.serverOutages.clear();
    s.push.playerId = installation.playerId;
    s.device = {installation.appVersion, installation.osVersion};
    return s;
}

int RunPopulation(const PopulationRunOptions& options, const PopulationPlan& plan) {
    // Blocked in every thread from here on (the embedded server's too), and waited for by the
    // run itself.
    sigset_t stopSignals;
    // The blocking comes before the runner exists because new threads inherit the mask of the
    // thread that creates them, and sigtimedwait needs these signals blocked to collect them.
    sigemptyset(&stopSignals);
    for (int signal : {SIGINT, SIGTERM, SIGCHLD}) sigaddset(&stopSignals, signal);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    Runner runner(options, plan);
    return runner.Run(stopSignals);
}

}  // namespace Orvane::Sim
