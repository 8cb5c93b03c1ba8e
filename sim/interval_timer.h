#pragma once

#include <array>
#include <cstdint>

namespace quorlan::sim {

// The card's 8254-style interval timer: three counters, counter 0 clocked by the card's crystal,
// counter 1 clocked by counter 0's output (the cascade the station uses for its arc tick),
// counter 2 clocked by the crystal and otherwise unused. Everything is worked out from the time of
// each access, so the timer costs nothing between accesses.
//
// Modes 2 (rate generator) and 3 (square wave) count as on the part; the other modes are accepted
// and keep their output high, which is all a counter the station never uses in them needs.
class IntervalTimer {
public:
    // plainReadIsStatus: a read with nothing latched answers the counter's status byte (output in
    // bit 7) instead of the count's low byte; see SimConfig::timerPlainReadIsStatus.
    IntervalTimer(double clockHz, bool plainReadIsStatus);

    // port 0..2: counter data; port 3: control word (counter select, read-back, latch).
    void write(double t, int port, int value);
    // port 0..2: latched status, latched count, or the plain read; port 3 reads 0xFF.
    int read(double t, int port);

    bool output(double t, int counter) const;
    int count(double t, int counter) const;   // the counting element now (0 means 65536)
    int statusByte(double t, int counter) const;

    // A stopped crystal: every counter freezes where it is; starting again resumes from there.
    void setStopped(double t, bool stopped);
    bool stopped() const { return stopped_; }

private:
    struct Counter {
        int rw = 1;              // 1 low byte, 2 high byte, 3 low then high
        int mode = 3;
        bool bcd = false;
        bool running = false;    // a count was written since the last control word
        int n = 0;               // programmed count (65536 for 0)
        int pendingLow = -1;     // low byte waiting for its high byte (rw 3)
        double start = 0.0;      // effective time of the count write
        long long bank = 0;      // input edges counted under earlier configurations (counter 1)
        double ref = 0.0;        // effective time from which the current source's edges count
        int latchedStatus = -1;
        int latchedCount = -1;
        int latchedBytesLeft = 0;
        bool readHigh = false;   // rw 3: the next read of a live count gives the high byte
    };

    double effective(double t) const;         // time on the timer's own time line
    long long crystalEdges(double a, double b) const; // crystal edges in (a, b]
    long long inputEdges(double te, int c) const;     // input edges since counter c was started
    long long risingEdges0(double te) const;          // rising edges of counter 0 since its start
    void rebankCounter1(double te);
    void loadCount(double te, int c, int n);

    double hz_;
    bool plainStatus_;
    std::array<Counter, 3> ctr_{};
    bool stopped_ = false;
    double stoppedAt_ = 0.0;   // effective time at which the crystal stopped
    double pausedTotal_ = 0.0; // real time spent stopped
};

} // namespace quorlan::sim
