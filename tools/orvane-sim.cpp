// orvane-sim: one simulated session of the game on the services layer, on a virtual clock
// (or live), printing the timeline of the moments that matter and a summary. With
// --keep-server the embedded analytics server stays up afterwards for its dashboard.
// `orvane-sim population ...` plays many installations over days, each session a run of this
// program's single-session form.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <string>

#include <pthread.h>
#include <unistd.h>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "NearestName.h"

#include "orvane/core/DataManager.h"
#include "orvane/platform/engine/Engine.h"
#include "server/read/ReadAccess.h"
#include "sim/host/CommandLineValues.h"
#include "sim/host/Scenario.h"
#include "sim/host/SimHost.h"
#include "sim/host/UtcTime.h"
#include "sim/host/population/PopulationCommand.h"

using namespace Orvane;
using Sim::kUsageExit;
using Sim::ReadOptionalNumber;

namespace {

void PrintDataStore() {
    using Services::DataManager;
    // Called ahead of the getters below, so the line is printed after the update. main prints it
    // once Run has returned, while the host still exists.
    DataManager::UpdateData();
    std::cout << fmt::format(
        "data store: {} {} ({}), level {}, {} {}, {} {}, XP {}, character {}, first run {}, player id \"{}\"\n",
        DataManager::GameName(), DataManager::version, DataManager::AndroidBundleVersionCode,
        DataManager::GetLevelNumber(), DataManager::GetPlayerVC1(), DataManager::NameVirtualCurrency1,
        DataManager::GetPlayerVC2(), DataManager::NameVirtualCurrency2, DataManager::GetLevelXp(),
        DataManager::CurrentCharacterName(), DataManager::IsFirstRun() ? "yes" : "no",
        DataManager::OneSignalPlayerId());
}

// Signals that end the wait of --keep-server; blocked in every thread from the start, so the
// server's threads never take them, and waited for once the session is over.
sigset_t StopSignals() {
    // sigemptyset has to come first, since adding to an uninitialized set is undefined. main uses
    // the same set for blocking and for the wait, so the two cannot drift apart.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

// This program's own file, which a population run starts again for each session.
const char* SelfPath() {
    // Static because the returned pointer has to stay valid after the call. One byte is held back,
    // since readlink does not write a terminating zero and the code adds it at path[n]. If the
    // link cannot be read, the link's own name is returned, which can still be started as a
    // program.
    static char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "/proc/self/exe";
    path[n] = '\0';
    return path;
}

// The command line as typed: numbers and times stay text until CheckValues reads them.
struct CommandLine {
    // An empty string means that the option was not given. Keeping numbers as text lets
    // CheckValues tell that apart from a zero and word its own message with the allowed range.
    std::string scenarioFile;
    std::string dataDir = "orvane-data";
    std::string minutesText;
    std::string levelsText;
    std::string seedText;
    std::string installText;
    std::string startText;
    std::string serverUrl;
    std::string eventsOut;
    std::string recordOut;
    std::string readTokenFile;
    bool live = false;
    bool quiet = false;
    bool showScenario = false;
    bool keepServer = false;
};

// Binds each option to a field of line, which has to outlive the parse. Ranges stated in the help
// texts are enforced in CheckValues, so the two have to be changed together.
void AddOptions(CLI::App& app, CommandLine& line) {
    app.add_option("--scenario", line.scenarioFile, "scenario JSON file (default: the built-in session)");
    app.add_option("--data", line.dataDir, "persistent data folder of the installation; a second run is a second start")
        ->capture_default_str();
    app.add_option("--minutes", line.minutesText, "session length, 1 to 1440 minutes (overrides the scenario)")
        ->type_name("MINUTES");
    app.add_option("--levels", line.levelsText,
                   "stop after this many finished levels, 0 to 100000, 0 for no limit (overrides the scenario)")
        ->type_name("LEVELS");
    app.add_option("--seed", line.seedText,
                   "seed of the player's and the SDKs' choices, 0 or more (overrides the scenario)")
        ->type_name("SEED");
    app.add_option("--install", line.installText,
                   "number of the installation, 1 or more; with the seed it makes the push player id (default 1)")
        ->type_name("N");
    app.add_option("--start", line.startText,
                   "wall-clock start of the session in UTC, YYYY-MM-DDTHH:MM:SSZ (default: now); snapshot times "
                   "follow it")
        ->type_name("TIME");
    app.add_option("--server", line.serverUrl,
                   "analytics server base URL, http(s)://host[:port] (default: an embedded server on a free port)")
        ->type_name("URL");
    app.add_option("--read-token-file", line.readTokenFile,
                   "with --server: the file of the server's read token, for the summary's count of stored snapshots")
        ->type_name("FILE");
    app.add_option("--events-out", line.eventsOut, "write every analytics back-end call to FILE as JSON lines")
        ->type_name("FILE");
    app.add_option("--record", line.recordOut,
                   "write what the session played (levels, ads, snapshots written, its timeline) to FILE as JSON")
        ->type_name("FILE");
    app.add_flag("--live", line.live, "pace frames on the wall clock instead of the virtual clock");
    app.add_flag("--quiet", line.quiet, "print the summary only");
    app.add_flag("--show-scenario", line.showScenario, "print the effective scenario as JSON and exit");
    app.add_flag("--keep-server", line.keepServer,
                 "after the session keep the embedded server running for its dashboard, until Ctrl-C; "
                 "prints the dashboard's address with a one-time sign-in code and the file in the data folder "
                 "holding the read token for the sign-in form");
}

// The exit code when the command line ends the program (--help, or one that cannot be used).
std::optional<int> Parse(CLI::App& app, int argc, char** argv) {
    // An empty return means that the program goes on. ExtrasError is caught before its base
    // ParseError, so unknown words get a hint instead of CLI11's general text.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ExtrasError& e) {
        const std::vector<std::string> known = Tools::LongFlags(app);
        std::string why;
        for (const std::string& extra : app.remaining()) {
            // Cut at '=' so that a flag with a glued value is matched by name. Words starting with
            // '-' are compared with the flags, and --url also leads to --server; other words are
            // compared with "population", the one command there is, which main recognizes only as
            // the first argument.
            const std::string word = extra.substr(0, extra.find('='));
            why += (why.empty() ? "" : ", ") + word +
                   (word.rfind('-', 0) == 0 ? Tools::DidYouMean(word, known, {{"--url", "--server"}})
                                            : Tools::DidYouMean(word, {"population"}));
        }
        std::cerr << "orvane-sim: unexpected " << why << " (see --help)\n";
        return kUsageExit;
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help
        std::cerr << "orvane-sim: " << e.what() << '\n';
        return kUsageExit;
    }
    return std::nullopt;
}

// The command line's values, read and checked.
struct Values {
    // An empty optional means not given, and main then leaves the scenario's own value in place.
    // Zero is a real value for levels and seed, so it cannot stand for "absent".
    std::optional<std::int64_t> minutes, levels, seed, installation;
    std::optional<Sim::UtcSeconds> start;
    std::optional<std::string> serverReadToken;
};

// False, with the one line said, when a value cannot be used.
bool CheckValues(const CommandLine& line, Values& values) {
    // The conditions are joined with ||, so checking stops at the first value that cannot be used
    // and one line is printed. The two numbers in each list are the lowest and highest value
    // accepted; 24 * 60 is the 1440 of the help text.
    if (!ReadOptionalNumber({"--minutes", line.minutesText, 1, 24 * 60, "a whole number of minutes from 1 to 1440"},
                            values.minutes) ||
        !ReadOptionalNumber({"--levels", line.levelsText, 0, 100000,
                             "a whole number of levels from 0 to 100000 (0: no limit)"},
                            values.levels) ||
        !Sim::ReadSeed(line.seedText, values.seed) ||
        !ReadOptionalNumber({"--install", line.installText, 1, std::numeric_limits<std::int64_t>::max(),
                             "a whole number from 1 to 9223372036854775807"},
                            values.installation))
        return false;
    // The single = is meant: it stores the parsed time and then tests whether there is one. An
    // empty text skips the parse and leaves the start unset.
    if (!line.startText.empty() && !(values.start = Sim::ParseUtc(line.startText))) {
        std::cerr << fmt::format("orvane-sim: --start expects a UTC time YYYY-MM-DDTHH:MM:SSZ, not \"{}\"\n",
                                 line.startText);
        return false;
    }
    if (!Sim::CheckServerUrl(line.serverUrl)) return false;
    if (!line.readTokenFile.empty()) {
        // Tested before the file is read, so the token option without --server gets this
        // explanation even if the file does not exist.
        if (line.serverUrl.empty()) {
            std::cerr << "orvane-sim: --read-token-file is the token of a --server; the embedded server needs none\n";
            return false;
        }
        auto token = Server::ReadAccess::LoadTokenFile(line.readTokenFile);
        if (!token) {
            std::cerr << "orvane-sim: --read-token-file: " << token.error().Describe() << '\n';
            return false;
        }
        values.serverReadToken = std::move(*token);
    }
    // Refused because with --server no embedded server is started that could be kept running.
    if (line.keepServer && !line.serverUrl.empty()) {
        std::cerr << "orvane-sim: --keep-server keeps the embedded server; it cannot go with --server\n";
        return false;
    }
    return true;
}

// Opened before the session, so a path that cannot be written is refused at once; nothing is
// opened when no path was given.
bool OpenOutput(const std::string& path, const char* flag, std::ofstream& out) {
    // An unused output leaves its stream closed, and WriteOutputs later takes is_open as the sign
    // that a file was asked for.
    if (path.empty()) return true;
    // Truncation empties an existing file right away, before the session runs, so its old contents
    // are gone even if the session then fails to start.
    out.open(path, std::ios::binary | std::ios::trunc);
    if (out) return true;
    std::cerr << fmt::format("orvane-sim: cannot write {} {}: {}\n", flag, path, std::strerror(errno));
    return false;
}

// Values that were not given are left out of the assignment, so SimOptions keeps its own defaults
// for them. The scenario is taken by value and moved in.
Sim::SimOptions SessionOptions(const CommandLine& line, const Values& values, Sim::Scenario scenario) {
    Sim::SimOptions options;
    options.scenario = std::move(scenario);
    options.dataDir = line.dataDir;
    options.serverUrl = line.serverUrl;
    options.serverReadToken = values.serverReadToken;
    // The cast cannot change the number, as CheckValues accepts 1 or more.
    if (values.installation) options.installation = static_cast<std::uint64_t>(*values.installation);
    if (values.start) options.start = *values.start;
    options.live = line.live;
    options.tokenForDashboard = line.keepServer;
    if (!line.quiet) options.timelineOut = &std::cout;
    // Progress is shown only when stderr is a terminal, so a log file or pipe is not filled with
    // it. --quiet does not affect this; it drops the timeline above.
    if (isatty(STDERR_FILENO)) options.progressOut = &std::cerr;
    return options;
}

// The files the session writes after it ends; the exit code.
int WriteOutputs(Sim::SimHost& host, const CommandLine& line, std::ofstream& events, std::ofstream& record) {
    // Events are written first, and a failure there returns before the record is written.
    if (events.is_open()) {
        if (auto written = host.WriteEvents(events, line.eventsOut); !written) {
            std::cerr << "orvane-sim: " << written.error().Describe() << '\n';
            return 1;
        }
    }
    if (record.is_open()) {
        record << host.Record().ToJson() << '\n';
        // The flush forces buffered text out, so a full disk shows up here and changes the exit
        // code. Left to the destructor, the error would go unnoticed.
        if (!record.flush()) {
            std::cerr << fmt::format("orvane-sim: cannot write --record {}: {}\n", line.recordOut,
                                     std::strerror(errno));
            return 1;
        }
    }
    return 0;
}

// --keep-server: the dashboard's address and token file, then the wait for Ctrl-C.
void ServeUntilStopped(Sim::SimHost& host, const sigset_t& stopSignals) {
    // Reads the link without a test, so it must be called only for a session started with
    // --keep-server, which sets tokenForDashboard in SessionOptions. std::endl flushes, so the
    // address is visible before the wait begins.
    std::cout << "orvane-sim: dashboard at " << *host.DashboardLink()
              << " (the link signs in once); Ctrl-C stops the server" << std::endl;
    if (const auto& file = host.TokenFile()) {
        std::cout << "orvane-sim: read token in " << file->string() << " (type it into the sign-in form)" << std::endl;
    }
    int signal = 0;
    // Needs the signals blocked beforehand, which main does. A Ctrl-C pressed during the session
    // stays pending until this call, which then returns at once.
    sigwait(&stopSignals, &signal);
    std::cout << "orvane-sim: server stopped" << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    // Decided before CLI11 sees the line, so the word counts only as the first argument. The shift
    // by one makes "population" the argv[0] of the command, followed by its own options.
    if (argc > 1 && std::string(argv[1]) == "population") return Sim::PopulationCommand(argc - 1, argv + 1, SelfPath());
    CLI::App app{
        "Runs one simulated session of Plumdrop Patisserie on the services layer and prints what happened. "
        "`orvane-sim population --help`: many installations over days."};
    CommandLine line;
    AddOptions(app, line);
    if (auto exit = Parse(app, argc, argv)) return *exit;
    Values values;
    if (!CheckValues(line, values)) return kUsageExit;

    // Both arms need the same type, so the built-in scenario is wrapped in a Result and one error
    // check serves the two cases.
    auto scenario = line.scenarioFile.empty() ? Platform::Result<Sim::Scenario>(Sim::Scenario::Default())
                                              : Sim::Scenario::Load(line.scenarioFile);
    if (!scenario) {
        std::cerr << "orvane-sim: " << scenario.error().Describe() << '\n';
        return 1;
    }
    // The command line overrides the scenario only where a value was given. The cast of levels to
    // int fits, as CheckValues allows 100000 at most.
    if (values.minutes) scenario->minutes = static_cast<double>(*values.minutes);
    if (values.levels) scenario->levels = static_cast<int>(*values.levels);
    if (values.seed) scenario->seed = static_cast<std::uint64_t>(*values.seed);
    // Placed after the overrides, so the printed scenario is the one a run would use, and before
    // OpenOutput, so showing it does not empty an output file.
    if (line.showScenario) {
        std::cout << scenario->ToJson() << '\n';
        return 0;
    }
    std::ofstream events;
    std::ofstream record;
    if (!OpenOutput(line.eventsOut, "--events-out", events) || !OpenOutput(line.recordOut, "--record", record))
        return kUsageExit;

    const sigset_t stopSignals = StopSignals();
    // Blocked only for --keep-server; otherwise Ctrl-C keeps its default effect and ends a running
    // session. Threads inherit the mask, so this has to precede SimHost::Create.
    if (line.keepServer) pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // before any thread starts

    // The scenario is moved into the host, so from here on it is read through options() and no
    // longer through the local variable.
    auto host = Sim::SimHost::Create(SessionOptions(line, values, std::move(scenario.value())));
    if (!host) {
        std::cerr << "orvane-sim: " << host.error().Describe() << '\n';
        return 1;
    }
    std::cout << fmt::format("orvane-sim: scenario \"{}\", seed {}, {} min{}, analytics server {}\n",
                             (*host)->options().scenario.name, (*host)->options().scenario.seed,
                             (*host)->options().scenario.minutes, line.live ? ", live" : ", virtual clock",
                             (*host)->ServerUrl());
    (*host)->Run();
    PrintDataStore();
    std::cout << (*host)->Summary().Format();
    // Written before the wait, so the files are complete while the dashboard is still up. If
    // writing fails the program returns here and does not keep the server running.
    if (const int written = WriteOutputs(**host, line, events, record); written != 0) return written;
    if (line.keepServer) ServeUntilStopped(**host, stopSignals);
    return 0;
}
