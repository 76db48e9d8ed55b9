// A population run's progress on standard error: sessions done of planned, the days simulated
// (every session of them done) and the rate. On a terminal one line that updates in place, at
// most a few times a second; otherwise a plain line each time another day is complete.
#pragma once

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>

namespace Orvane::Sim {

class PopulationProgress {
public:
    PopulationProgress(std::ostream* out, bool terminal, std::size_t sessions, int days);

    void Update(std::size_t sessionsDone, int daysDone);
    // Ends the updating line on a terminal.
    void Finish();
    double Seconds() const;

private:
    std::string Line(std::size_t sessionsDone, int daysDone) const;

    std::ostream* out_;
    bool terminal_;
    std::size_t sessions_;
    int days_;
    int daysShown_ = 0;
    bool lineOpen_ = false;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDrawn_{};
};

}  // namespace Orvane::Sim
