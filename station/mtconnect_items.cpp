#include "station/mtconnect_items.h"

#include "config/axis.h"
#include "core/station.h"
#include "servo/io.h"
#include "servo/motion.h"
#include "servo/registers.h"
#include "servo/spindle.h"
#include "station/phase_machine.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quorlan {

namespace {

constexpr double kMillimetresPerInch = 25.4;
// The actual spindle speed is counted over at least this long (s): shorter, and the encoder's
// counts between two readings are too few to tell a speed.
constexpr double kSpindleCountTime = 0.1;
// Two readings further apart than this (s) tell no speed: the feed was held by a wait that lets
// no event in, such as a spindle start, whose chip reset puts the encoder's count back to 0.
constexpr double kSpindleCountGap = 0.5;

// A text as one field of a line: the feed's separator and line ends would split it.
std::string fieldText(std::string text)
{
    for (char& c : text)
        if (c == '|' || c == '\n' || c == '\r')
            c = ' ';
    return text;
}

std::string condition(const std::string& fault)
{
    return fault.empty() ? "NORMAL||||" : "FAULT||||" + fieldText(fault);
}

std::string number(double value, int decimals)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

// What a pause the program asked for is: M01 an optional stop, M00 and a tool change a stop.
Execution programPause(const std::string& reason)
{
    const std::string_view prefix = "Paused by ";
    if (reason.rfind(prefix, 0) != 0)
        return Execution::ProgramStopped; // the tool change
    const std::string code = reason.substr(prefix.size());
    const auto digit = code.find_first_of("0123456789");
    const bool m01 = digit != std::string::npos && std::atoi(code.c_str() + digit) == 1;
    return m01 ? Execution::OptionalStop : Execution::ProgramStopped;
}

bool waiting(const Station& st)
{
    const std::string status = st.ui.statusText();
    return !st.servo.waitingFor.empty() || status.rfind("Waiting for", 0) == 0 ||
           status == "Synchronizing Lathe.  Wait.";
}

// Positions come from the card, except in demo mode, where the interpreter's are all there is.
bool cardReadable(const Station& st) { return !st.servo.demoMode && st.servo.cardOpen && !st.servo.cardLost; }

std::string machinePosition(Station& st, int axis)
{
    const auto a = static_cast<std::size_t>(axis);
    if (st.axes[a].scale == 0 || st.servo.cardLost)
        return kUnavailable;
    const double units = st.servo.demoMode ? st.pos.targetPosition[a] + st.pos.originOffset[a]
                         : st.servo.cardOpen ? actualPosition(st, axis)
                                             : NAN;
    if (std::isnan(units))
        return kUnavailable;
    return number(isInchMachine(st) ? units * kMillimetresPerInch : units, 4);
}

} // namespace

std::string_view executionText(Execution e)
{
    switch (e) {
    case Execution::Ready: return "READY";
    case Execution::Active: return "ACTIVE";
    case Execution::Interrupted: return "INTERRUPTED";
    case Execution::ProgramStopped: return "PROGRAM_STOPPED";
    case Execution::OptionalStop: return "OPTIONAL_STOP";
    case Execution::Wait: return "WAIT";
    case Execution::Stopped: return "STOPPED";
    case Execution::ProgramCompleted: return "PROGRAM_COMPLETED";
    }
    return "READY";
}

Execution executionOf(const Station& st)
{
    const RunState& run = st.run;
    // Halt or an abort, and the end of the program, stand until the next Start or load.
    if ((run.running && operationStop(st).requested()) || run.lastEnding == RunEnding::Stopped)
        return Execution::Stopped;
    if (run.lastEnding == RunEnding::Completed)
        return Execution::ProgramCompleted;
    if (!run.running)
        return Execution::Ready;
    if (runStandsPaused(st))
        return run.pauseReason.empty() ? Execution::Interrupted : programPause(run.pauseReason);
    return waiting(st) ? Execution::Wait : Execution::Active;
}

ItemValues ItemReader::read(Station& st)
{
    ItemValues v;
    auto set = [&v](std::string_view key, std::string value) { v[itemIndexOf(key)] = std::move(value); };
    const bool card = cardReadable(st);

    set("avail", "AVAILABLE");
    set("estop", !card ? kUnavailable : controlInputSet(st, kInPowerDisabled) ? "TRIGGERED" : "ARMED");
    set("mode", st.run.running ? "AUTOMATIC" : "MANUAL");
    set("execution", std::string(executionText(executionOf(st))));
    const bool loaded = !st.settings.programName.empty();
    set("program", loaded ? fieldText(st.settings.programName) : kUnavailable);
    set("line", loaded && st.run.lineNumber > 0 ? std::to_string(st.run.lineNumber) : kUnavailable);
    set("tool", st.modal.currentTool > 0 ? std::to_string(st.modal.currentTool) : kUnavailable);
    set("parts", std::to_string(st.run.runsCompleted));
    set("message", st.servo.waitingFor.empty() ? kUnavailable : fieldText(st.servo.waitingFor));

    set("Xact", machinePosition(st, AxisX));
    set("Zact", machinePosition(st, AxisZ));
    const bool spindle = card && st.axes[AxisSpindle].scale != 0;
    if (!spindle) {
        turns_.reset();
        rpm_ = kUnavailable;
    } else {
        const double now = st.clock.now();
        if (!turns_ || now - turnsAt_ >= kSpindleCountTime) {
            const double turns = actualPosition(st, AxisSpindle);
            if (turns_ && now - turnsAt_ <= kSpindleCountGap)
                rpm_ = number(std::fabs(turns - *turns_) / (now - turnsAt_) * 60, 0);
            turns_ = turns;
            turnsAt_ = now;
        }
    }
    set("Sact", rpm_);
    const bool on = st.servo.controlImage & kOutSpindle;
    set("Scmd", !spindle ? kUnavailable : on ? number(std::fabs(chipRpm(st)), 0) : "0");

    const StandingFaults& f = st.servo.faults;
    set("Xfault", condition(f.chip[AxisX]));
    set("Zfault", condition(f.chip[AxisZ]));
    set("Sfault", condition(f.chip[AxisSpindle]));
    set("cardfault", condition(f.card));
    set("shieldfault", condition(f.shield));
    return v;
}

} // namespace quorlan
