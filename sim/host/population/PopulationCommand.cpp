/*
 * Turns the `population` command line into a plan and runs it. Options are first taken as text,
 * then checked as numbers, and then merged with the scenario file, whose values apply where an
 * option was not given. The order matters: everything that only reads comes first,
 * PrepareDestination creates the out folder as its last step, and only then is the plan made and
 * handed to RunPopulation. A value that cannot be used ends the command with kUsageExit, and
 * --show-scenario leaves before the destination is looked at.
 */
#include "sim/host/population/PopulationCommand.h"

#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "server/read/ReadAccess.h"
#include "sim/host/CommandLineValues.h"
#include "sim/host/ServerQueries.h"
#include "sim/host/population/PopulationRun.h"

namespace Orvane::Sim {

namespace fs = std::filesystem;

namespace {

// Both members start from their defaults, so a run without a scenario file, or with a file that
// has no population section, still has a full set of settings.
struct PopulationScenario {
    Scenario session = Scenario::Default();
    PopulationSettings population;
};

// The scenario file's session fields, and its "population" section.
Platform::Result<PopulationScenario> LoadScenario(const std::string& path) {
    PopulationScenario loaded;
    if (path.empty()) return loaded;
    std::ifstream in(path, std::ios::binary);
    if (!in) return Platform::MakeError("cannot read scenario file " + path);
    std::ostringstream text;
    text << in.rdbuf();
    auto session = Scenario::Parse(text.str());
    if (!session) return Platform::MakeError(path + ": " + session.error().message);
    loaded.session = std::move(session.value());
    // The same text is parsed a second time to reach the population section. Exceptions are turned
    // off here, so a syntax error would give a discarded value instead of a throw. The section is
    // dumped back to text because PopulationSettings::Parse takes a string, and its errors get the
    // file's path in front.
    const auto root = nlohmann::json::parse(text.str(), nullptr, false);
    if (auto section = root.find("population"); section != root.end()) {
        auto population = PopulationSettings::Parse(section->dump());
        if (!population) return Platform::MakeError(path + ": " + population.error().message);
        loaded.population = std::move(population.value());
    }
    return loaded;
}

// A folder a run may write into: none of an earlier run's installations or store in it.
std::string WhyNotAnOutFolder(const fs::path& out) {
    // The error_code overloads keep a file system error from throwing. A path that does not exist
    // yet passes, since PrepareDestination creates it later.
    std::error_code error;
    if (fs::exists(out, error) && !fs::is_directory(out, error)) return out.string() + " is not a folder";
    // Only these two names count as an earlier run. A folder with other files in it is accepted,
    // and a truth.json there is overwritten at the end of the run.
    for (const char* earlier : {"installs", "embedded-server"})
        if (fs::exists(out / earlier, error))
            return out.string() + " already holds a population run (" + earlier + "); choose another --out";
    return "";
}

// The command line as typed: numbers stay text until they are read.
struct PopulationLine {
    // Empty text stands for an option that was not given; `out` alone has a default, the current
    // folder.
    std::string installsText, daysText, jobsText, seedText, scenarioFile, serverUrl, readTokenFile, out = ".";
    bool showScenario = false;
};

// CLI11 keeps references to the members of `line` and fills them during parse, so `line` has to
// outlive the parse call.
void AddOptions(CLI::App& app, PopulationLine& line) {
    app.add_option("--installs", line.installsText,
                   "installations in all, 1 to 1000000, spread over the days as the scenario's installsPerDay "
                   "(default: the scenario's installsPerDay as it stands)")
        ->type_name("N");
    app.add_option("--days", line.daysText, "days the run covers, 1 to 3650 (default: the scenario's, 14)")
        ->type_name("D");
    app.add_option("--jobs", line.jobsText, "sessions played at once, 1 to 1024 (default: the cores)")->type_name("J");
    app.add_option("--seed", line.seedText, "seed of the population, 0 or more (default: the scenario's)")
        ->type_name("SEED");
    app.add_option("--scenario", line.scenarioFile,
                   "scenario JSON file: the sessions' fields and the \"population\" section (see scenarios/)")
        ->type_name("FILE");
    app.add_option("--server", line.serverUrl,
                   "analytics server base URL, http(s)://host[:port] (default: an embedded server for the run)")
        ->type_name("URL");
    app.add_option("--read-token-file", line.readTokenFile,
                   "the --server's read token, in the form orvane-server reads it, for the count it stored")
        ->type_name("FILE");
    app.add_option("--out", line.out, "folder for truth.json, the installations and the embedded server's store")
        ->capture_default_str();
    app.add_flag("--show-scenario", line.showScenario, "print the effective population section as JSON and exit");
}

// Where the run goes: an out folder it may write into (made here), a server that answers, and
// its read token when one was given. False, with the one line said, when any cannot be used.
bool PrepareDestination(const PopulationLine& line, std::optional<std::string>& readToken) {
    // The checks run before create_directories, so a refused folder, a silent server or a bad
    // token file leaves no new folder behind.
    if (std::string why = WhyNotAnOutFolder(line.out); !why.empty()) {
        std::cerr << "orvane-sim: --out " << why << '\n';
        return false;
    }
    if (!line.serverUrl.empty())
        if (std::string why = WhyServerDoesNotAnswer(line.serverUrl); !why.empty()) {
            std::cerr << fmt::format("orvane-sim: the analytics server {} does not answer: {}\n", line.serverUrl, why);
            return false;
        }
    if (!line.readTokenFile.empty()) {
        auto token = Server::ReadAccess::LoadTokenFile(line.readTokenFile);
        if (!token) {
            std::cerr << "orvane-sim: --read-token-file: " << token.error().message << '\n';
            return false;
        }
        readToken = std::move(*token);
    }
    // An existing folder is no error here, as create_directories reports one only when the folder
    // cannot be made.
    std::error_code error;
    fs::create_directories(line.out, error);
    if (error) {
        std::cerr << fmt::format("orvane-sim: cannot create --out {}: {}\n", line.out, error.message());
        return false;
    }
    return true;
}

}  // namespace

int PopulationCommand(int argc, char** argv, const char* program) {
    CLI::App app{
        "Plays a population of installations over days against one analytics server, each session a run of "
        "orvane-sim in a child process, and writes truth.json with what was played.",
        "orvane-sim population"};
    PopulationLine line;
    AddOptions(app, line);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports a request for help as an exception with exit code 0. app.exit prints the
        // help text and returns that 0, while real errors fall through to the usage exit.
        if (e.get_exit_code() == 0) return app.exit(e);  // --help
        std::cerr << "orvane-sim population: " << e.what() << '\n';
        return kUsageExit;
    }

    std::optional<std::int64_t> installs, days, jobs, seed;
    // The checks are joined with ||, so the first value that fails ends the reading and the later
    // ones add no message of their own.
    if (!ReadOptionalNumber({"--installs", line.installsText, 1, 1000000,
                             "a whole number of installations from 1 to 1000000"},
                            installs) ||
        !ReadOptionalNumber({"--days", line.daysText, 1, 3650, "a whole number of days from 1 to 3650"}, days) ||
        !ReadOptionalNumber({"--jobs", line.jobsText, 1, 1024, "a whole number of jobs from 1 to 1024"}, jobs) ||
        !ReadSeed(line.seedText, seed) || !CheckServerUrl(line.serverUrl))
        return kUsageExit;
    auto scenario = LoadScenario(line.scenarioFile);
    if (!scenario) {
        std::cerr << "orvane-sim: " << scenario.error().Describe() << '\n';
        return kUsageExit;
    }
    PopulationSettings& settings = scenario->population;
    // Has to come before both ToJson and InstallsByDay: the printed section then shows the --days
    // value, and the installations are spread over the days that will be played.
    if (days) settings.days = static_cast<int>(*days);
    if (line.showScenario) {
        std::cout << settings.ToJson() << '\n';
        return 0;
    }
    // Takes the --installs total, or an empty optional when none was given, and returns one count
    // for each day of the run.
    auto installsByDay = settings.InstallsByDay(installs);
    if (!installsByDay) {
        std::cerr << "orvane-sim: " << installsByDay.error().Describe() << '\n';
        return kUsageExit;
    }
    std::optional<std::string> readToken;
    if (!PrepareDestination(line, readToken)) return kUsageExit;

    // An explicit --seed wins, 0 included, because the optional is tested and not the number.
    // Otherwise the scenario's session seed becomes the seed of the population.
    const auto plan = PopulationPlan::Make(seed ? static_cast<std::uint64_t>(*seed) : scenario->session.seed, settings,
                                           *installsByDay);
    PopulationRunOptions options;
    options.program = program;
    options.session = scenario->session;
    // hardware_concurrency may return 0 when the number of cores is unknown; the floor of 1 keeps
    // the run able to start a session at all.
    options.jobs = jobs ? static_cast<int>(*jobs) : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    options.serverUrl = line.serverUrl;
    options.readToken = readToken;
    options.out = line.out;
    // Progress goes to standard error and the summary to standard output, so redirecting the
    // output to a file captures the summary without the progress lines.
    options.progress = &std::cerr;
    options.progressOnTerminal = isatty(STDERR_FILENO) != 0;
    options.summary = &std::cout;
    return RunPopulation(options, plan);
}

}  // namespace Orvane::Sim
