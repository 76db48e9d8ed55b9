// The side-by-side ratios every benchmark program prints after its runs. The reporter keeps each
// benchmark's figures as the console report goes by; the ratio lines all have one form, starting
// "ratio <program>", which bench/run.sh gathers at the end.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace Orvane::Bench {

// One benchmark's figures per iteration: of its single run, or the medians of its repetitions.
struct RunFigures {
    double realNanos = 0;
    double cpuNanos = 0;
    benchmark::UserCounters counters;
};

enum class Clock { Real, Cpu };

// A value to three significant figures, without an exponent.
inline std::string ThreeFigures(double value) {
    const double magnitude = std::fabs(value);
    const int decimals = magnitude > 0 ? static_cast<int>(2 - std::floor(std::log10(magnitude))) : 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals < 0 ? 0 : (decimals > 9 ? 9 : decimals), value);
    return text;
}

inline std::string FormatNanos(double nanos) {
    const double magnitude = std::fabs(nanos);
    if (magnitude < 1e3) return ThreeFigures(nanos) + " ns";
    if (magnitude < 1e6) return ThreeFigures(nanos / 1e3) + " us";
    if (magnitude < 1e9) return ThreeFigures(nanos / 1e6) + " ms";
    return ThreeFigures(nanos / 1e9) + " s";
}

// "ratio <program> <what>: <ratio> (<detail>)"
inline void PrintRatio(const std::string& program, const std::string& what, double ratio, const std::string& detail) {
    std::printf("ratio %s %s: %s (%s)\n", program.c_str(), what.c_str(), ThreeFigures(ratio).c_str(), detail.c_str());
}

// The ratio of two times, both shown in the detail; false, saying why on stderr, when the
// denominator is not a time.
inline bool PrintTimeRatio(const std::string& program, const std::string& what, double numeratorNanos,
                           double denominatorNanos, const std::string& per) {
    if (!(denominatorNanos > 0)) {
        std::fprintf(stderr, "%s: no ratio %s: the time to compare with is %g ns\n", program.c_str(), what.c_str(),
                     denominatorNanos);
        return false;
    }
    PrintRatio(program, what, numeratorNanos / denominatorNanos,
               FormatNanos(numeratorNanos) + " vs " + FormatNanos(denominatorNanos) + " per " + per);
    return true;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal: in a pipe the colour codes would stick to the start of the
    // first ratio line and hide it from bench/run.sh.
    explicit RatioReporter(std::string program)
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular), program_(std::move(program)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!single && !median) continue;
            const double toNanos = 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            figures_[NameOf(run)] = {run.GetAdjustedRealTime() * toNanos, run.GetAdjustedCPUTime() * toNanos,
                                     run.counters};
        }
        ConsoleReporter::ReportRuns(runs);
    }

    const std::string& program() const { return program_; }

    // A benchmark's figures by the name it was registered under (with its arguments, if any);
    // nullptr when it did not run or failed, saying on stderr which ratio goes missing.
    const RunFigures* Require(const std::string& name, const std::string& forRatio) const {
        auto found = figures_.find(name);
        if (found != figures_.end()) return &found->second;
        std::fprintf(stderr, "%s: no ratio %s: benchmark %s gave no figures\n", program_.c_str(), forRatio.c_str(),
                     name.c_str());
        return nullptr;
    }

    // Prints numerator/denominator of two benchmarks' times per iteration; false when either
    // gave no figures.
    bool PrintTimeRatio(const std::string& what, const std::string& numerator, const std::string& denominator,
                        const std::string& per, Clock clock = Clock::Real) const {
        const RunFigures* top = Require(numerator, what);
        const RunFigures* bottom = Require(denominator, what);
        if (!top || !bottom) return false;
        const auto time = [clock](const RunFigures& figures) {
            return clock == Clock::Cpu ? figures.cpuNanos : figures.realNanos;
        };
        return Bench::PrintTimeRatio(program_, what, time(*top), time(*bottom), per);
    }

private:
    static std::string NameOf(const Run& run) {
        return run.run_name.args.empty() ? run.run_name.function_name
                                         : run.run_name.function_name + "/" + run.run_name.args;
    }

    std::string program_;
    std::map<std::string, RunFigures> figures_;
};

// Runs the registered benchmarks with the command line's options, reporting to `reporter`;
// false when an argument is not an option (said on stderr).
inline bool RunBenchmarks(int& argc, char** argv, RatioReporter& reporter) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}

}  // namespace Orvane::Bench
