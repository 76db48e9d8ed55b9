/*
 * Prints the run's progress either as one redrawn terminal line or as plain lines for a log, with
 * the rate measured from construction.
 */
#include "sim/host/population/PopulationProgress.h"

#include <fmt/format.h>

namespace Orvane::Sim {

PopulationProgress::PopulationProgress(std::ostream* out, bool terminal, std::size_t sessions, int days)
    : out_(out), terminal_(terminal), sessions_(sessions), days_(days) {}

double PopulationProgress::Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

std::string PopulationProgress::Line(std::size_t sessionsDone, int daysDone) const {
    const double seconds = Seconds();
    return fmt::format("population: {} of {} sessions, {} of {} days simulated, {:.1f} sessions/s", sessionsDone,
                       sessions_, daysDone, days_, seconds > 0 ? static_cast<double>(sessionsDone) / seconds : 0.0);
}

void PopulationProgress::Update(std::size_t sessionsDone, int daysDone) {
    if (!out_) return;
    if (!terminal_) {
        // Several days completed since the last call give one line, showing the newest count.
        if (daysDone <= daysShown_) return;
        daysShown_ = daysDone;
        *out_ << Line(sessionsDone, daysDone) << std::endl;
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // The final update skips the 200 ms limit, so the finished count is always drawn.
    if (sessionsDone < sessions_ && now - lastDrawn_ < std::chrono::milliseconds(200)) return;
    lastDrawn_ = now;
    *out_ << '\r' << Line(sessionsDone, daysDone) << "\x1b[K" << std::flush;
    lineOpen_ = true;
}

void PopulationProgress::Finish() {
    // Ends the line only if one was drawn, so a second call prints nothing.
    if (out_ && lineOpen_) *out_ << std::endl;
    lineOpen_ = false;
}

}  // namespace Orvane::Sim
