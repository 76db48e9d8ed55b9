// The CPU time and context switches of this process's live threads, summed by the name each
// thread gave itself (its role: http-io, store-writer, ...), from /proc/self/task: the scheduler's
// own count of each thread's running time, in nanoseconds, and its voluntary and involuntary
// switches. A thread that ended is no longer counted, so a difference of two readings holds the
// threads that lived through both.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>

namespace Orvane::Bench {

struct ThreadTimes {
    double cpuSeconds = 0;
    double switches = 0;
};

using ThreadTimesByName = std::map<std::string, ThreadTimes>;

inline ThreadTimesByName ReadThreadTimes() {
    ThreadTimesByName byName;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        double runNanoseconds = 0;
        if (!std::getline(comm, name) || !(std::ifstream(task.path() / "schedstat") >> runNanoseconds)) continue;
        double switches = 0;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:")) {
                switches += std::stod(line.substr(line.find(':') + 1));
            }
        }
        ThreadTimes& times = byName[name];
        times.cpuSeconds += runNanoseconds / 1e9;
        times.switches += switches;
    }
    return byName;
}

// What the threads of each name did between `before` and `after`.
inline ThreadTimesByName Since(const ThreadTimesByName& before, const ThreadTimesByName& after) {
    ThreadTimesByName spent = after;
    for (auto& [name, times] : spent) {
        if (auto found = before.find(name); found != before.end()) {
            times.cpuSeconds -= found->second.cpuSeconds;
            times.switches -= found->second.switches;
        }
    }
    return spent;
}

}  // namespace Orvane::Bench
