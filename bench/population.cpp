// Installation-days simulated per wall second by orvane-sim population with one job and with a
// job per core, side by side on the same seed and population, and the scaling between them.
// With ORVANE_BENCH_POPULATION_FULL=1 it also plays a 1,000-installation, 30-day population once
// and prints its time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/RatioReporter.h"
#include "support/ScratchFolder.h"

// Measures a separate orvane-sim process from the outside, so the work timed is a whole child run,
// from spawn to exit. Population starts the child through PlayPopulation, takes the wall time,
// then reads the child's truth.json with SessionsIn to get the session count. main registers the
// runs first, since RunBenchmarks can only play what is registered, and then asks the reporter for
// the finished figures by run name to print the ratio and the rates.
extern char** environ;

namespace {

using namespace Orvane;

constexpr const char* kProgram = "population";
constexpr int kInstalls = 60;
constexpr int kDays = 10;

// hardware_concurrency may return 0 when the core count is unknown; the floor of 1 keeps the job
// count valid.
int Cores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// Runs orvane-sim population to its end, its output dropped; false when it failed.
bool PlayPopulation(int installs, int days, int jobs, const std::filesystem::path& out) {
    const std::string sim = ORVANE_BINARY_DIR "/orvane-sim";
    std::vector<std::string> arguments = {sim,          "population",
                                          "--installs", std::to_string(installs),
                                          "--days",     std::to_string(days),
                                          "--jobs",     std::to_string(jobs),
                                          "--seed",     "11",
                                          "--out",      out.string()};
    // These pointers lead into the strings of `arguments`, so that vector must stay unchanged and
    // alive until the spawn. posix_spawn also needs the closing null.
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn returns its error number directly, and `pid` is only meaningful when that is 0.
    const int error = posix_spawn(&pid, sim.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal counts as failed too, because WIFEXITED is false for it.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

long long SessionsIn(const std::filesystem::path& truthFile) {
    std::ifstream in(truthFile);
    // With exceptions turned off, a missing or malformed file gives a discarded value, which is
    // not an object, so the count stays 0.
    const auto truth = nlohmann::json::parse(in, nullptr, false);
    long long sessions = 0;
    if (truth.is_object())
        for (const auto& day : truth["days"]) sessions += day["sessions"].get<long long>();
    return sessions;
}

void Population(benchmark::State& state, int installs, int days) {
    const int jobs = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // On the working folder's disk, as a run's --out would be.
        Bench::ScratchFolder scratch("bench-population", std::filesystem::current_path());
        // The clock starts after the scratch folder is made and stops before truth.json is read,
        // so neither is timed.
        const auto started = std::chrono::steady_clock::now();
        if (!PlayPopulation(installs, days, jobs, scratch.path / "out")) {
            state.SkipWithError("orvane-sim population failed");
            return;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // The runs are registered with UseManualTime, so this value is the time reported for the
        // iteration.
        state.SetIterationTime(seconds);
        // With 60 installations over 10 days, a run of 20 seconds gives 600 / 20 = 30.
        state.counters["installation-days/s"] = installs * days / seconds;
        state.counters["sessions/s"] = static_cast<double>(SessionsIn(scratch.path / "out" / "truth.json")) / seconds;
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("Population", Population, kInstalls, kDays)
        ->Arg(1)
        ->Arg(Cores())
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    const char* full = std::getenv("ORVANE_BENCH_POPULATION_FULL");
    // The null test must come first, as a std::string cannot be built from a null pointer. Any
    // value but exactly "1" leaves the large run out.
    if (full && std::string(full) == "1")
        benchmark::RegisterBenchmark("Population1000x30", Population, 1000, 30)
            ->Arg(Cores())
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    Bench::RatioReporter reporter(kProgram);
    if (!Bench::RunBenchmarks(argc, argv, reporter)) return 1;
    const std::string cores = std::to_string(Cores());
    if (!reporter.PrintTimeRatio("wall time with 1 job/with " + cores + " jobs", "Population/1", "Population/" + cores,
                                 std::to_string(kInstalls) + "x" + std::to_string(kDays) + " population"))
        return 1;
    if (const auto* one = reporter.Require("Population/1", "installation-days per second")) {
        const double rate = one->counters.at("installation-days/s");
        Bench::PrintRatio(kProgram, "installation-days per wall second with 1 job", rate, "seed 11");
    }
    if (const auto* many = reporter.Require("Population/" + cores, "installation-days per second")) {
        const double rate = many->counters.at("installation-days/s");
        Bench::PrintRatio(kProgram, "installation-days per wall second with " + cores + " jobs", rate, "seed 11");
    }
    return 0;
}
