#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorlan {

class RunJournalWriter;

// When a program line began, in seconds of machine time from the start of the run.
struct LineTime {
    int line = 0; // counted from 1
    double seconds = 0;
};

// A program's cycle time as the simulated lathe runs it: from Start to the end of the run,
// homing before and after, spindle and index waits and dwells included; the program's stops
// (M00, M01 and tool changes that pause) are of unknown length, counted apart.
struct CycleEstimate {
    double seconds = 0;
    int stops = 0;
    bool completed = true;      // false: the run would stop early (a fault, the time limit)
    std::vector<LineTime> lines; // each line reached, in the order the run reached it
};

// How an operator's button asked the run to end.
enum class RunEndRequest { None, Halt, Reset, Quit };

// The run as it goes, as the window's position timer follows it: the time it has been active
// (the pauses left out) and where it stands.
struct RunTiming {
    bool running = false;
    double startedAt = 0;  // station clock
    double pausedTotal = 0;
    std::optional<double> pausedSince;
    int line = -1;           // the line last seen, -1 before the first look
    // Active seconds when the run ended: its message may stay open, and the time stands there.
    std::optional<double> endedActive;
    double lineStartActive = 0; // active seconds when that line was first seen
    // For the log.
    std::string startWall;   // ISO 8601
    std::string program;     // the file as loaded
    std::string checksum;
    std::optional<double> cycleSeconds;
    int firstLine = 0;
    int toolChanges = 0;
    std::string messages;    // every message box the run showed, " / " between them
    RunEndRequest endRequest = RunEndRequest::None;
    bool logged = true;      // the run's line is written (or there is no run)
    // The run journal's writer, kept from the first run on, and its phase listener while the run
    // lasts (station/run_journal).
    std::shared_ptr<RunJournalWriter> journal;
    std::size_t journalListener = 0;
};

// The cycle time of the loaded program and the time of the run that goes on.
struct CycleState {
    std::optional<CycleEstimate> estimate; // of the loaded program with its settings
    bool working = false;                  // being worked out
    RunTiming run;
    // The wall clock the run log writes (seconds since the epoch); empty: the system's.
    std::function<std::time_t()> wallClock;
    bool logFailureTold = false; // a log that cannot be written is told once
};

} // namespace quorlan
