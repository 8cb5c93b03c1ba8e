/*
 * Formats the window's cycle label and keeps the run's position timer. cycleLabelTick, called at
 * every tick, keeps st.cycle.run in step with st.run: it starts the timing on a run's first tick,
 * adds up pauses as runStandsPaused reports them, freezes the active time once the phase reaches
 * RunEnded, and notes the active time at which each new line began. clockText and remainingFrom
 * then turn those figures into "elapsed / left".
 */
#include "station/cycle_time.h"

#include "core/station.h"
#include "station/phase_machine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorlan {

std::string clockText(double seconds)
{
    // Negative times show as 0:00, and times round to the nearest second, so 59.6 s gives 60 and
    // prints "1:00".
    const long long s = std::llround(std::max(0.0, seconds));
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

std::string cycleText(const CycleState& cycle)
{
    if (cycle.working)
        return "Cycle ...";
    if (!cycle.estimate)
        return {};
    const CycleEstimate& e = *cycle.estimate;
    std::string text = "Cycle " + clockText(e.seconds);
    if (e.stops == 1)
        text += " + 1 stop";
    else if (e.stops > 1)
        text += " + " + std::to_string(e.stops) + " stops";
    return text;
}

double remainingFrom(const CycleEstimate& estimate, int line, double secondsInLine)
{
    const std::vector<LineTime>& lines = estimate.lines;
    double begin = 0;
    double end = lines.empty() ? estimate.seconds : lines.front().seconds;
    if (line > 0) {
        const auto at = std::find_if(lines.begin(), lines.end(),
                                     [line](const LineTime& l) { return l.line == line; });
        if (at != lines.end()) {
            begin = at->seconds;
            end = std::next(at) != lines.end() ? std::next(at)->seconds : estimate.seconds;
        }
    }
    // The clamp stops overtime in one line from eating into the time of the lines after it.
    const double done = begin + std::clamp(secondsInLine, 0.0, std::max(0.0, end - begin));
    return std::max(0.0, estimate.seconds - done);
}

double activeRunSeconds(Station& st)
{
    const RunTiming& r = st.cycle.run;
    if (!r.running)
        return 0;
    const double now = st.clock.now();
    // A pause still under way is counted too, so the elapsed time stands still while the run is
    // paused.
    const double pausedNow = r.pausedSince ? now - *r.pausedSince : 0.0;
    return now - r.startedAt - r.pausedTotal - pausedNow;
}

std::string cycleLabelTick(Station& st)
{
    RunTiming& r = st.cycle.run;
    // Between runs the timing is marked not running, so the next run's first tick starts it
    // afresh.
    if (!st.run.running) {
        r.running = false;
        r.pausedSince.reset();
        return cycleText(st.cycle);
    }
    const double now = st.clock.now();
    if (!r.running) {
        r.running = true;
        r.startedAt = now;
        r.pausedTotal = 0;
        r.pausedSince.reset();
        r.line = -1;
        r.lineStartActive = 0;
        r.endedActive.reset();
    }
    // Paused once the run stands in its pause, not at the request: the motion under way goes on
    // to its end first.
    const bool paused = runStandsPaused(st);
    if (paused && !r.pausedSince) {
        r.pausedSince = now;
    } else if (!paused && r.pausedSince) {
        r.pausedTotal += now - *r.pausedSince;
        r.pausedSince.reset();
    }
    // The active time is captured once at RunEnded, so the label stops advancing while the ended
    // run stays on screen.
    if (currentPhase(st) == Phase::RunEnded && !r.endedActive)
        r.endedActive = activeRunSeconds(st);
    const double active = r.endedActive ? *r.endedActive : activeRunSeconds(st);
    // Each new line number restarts the time spent in the line, which remainingFrom subtracts.
    if (st.run.lineNumber != r.line) {
        r.line = st.run.lineNumber;
        r.lineStartActive = active;
    }
    std::string text = clockText(active);
    if (st.cycle.estimate)
        text += " / " +
                clockText(remainingFrom(*st.cycle.estimate, r.line, active - r.lineStartActive)) +
                " left";
    return text;
}

} // namespace quorlan
