/*
 * Works out an 8254-style timer's state from the effective time of each access, with no state
 * advanced between accesses. The effective time line stops while the crystal is stopped. Each
 * counter's output and count come from how many input edges it has seen since its count was
 * written. Counter 1's input is counter 0's rising edges, so before counter 0 is reprogrammed the
 * edges counter 1 has seen so far are stored in its bank. Reads give a latched status, then a
 * latched count, then the plain read.
 */
#include "sim/interval_timer.h"

#include <cmath>

namespace quorlan::sim {

IntervalTimer::IntervalTimer(double clockHz, bool plainReadIsStatus)
    : hz_(clockHz), plainStatus_(plainReadIsStatus)
{
}

// Stopped time is frozen at stoppedAt_. Otherwise the time spent stopped is subtracted, so
// effective time continues from where it froze.
double IntervalTimer::effective(double t) const { return stopped_ ? stoppedAt_ : t - pausedTotal_; }

void IntervalTimer::setStopped(double t, bool stopped)
{
    if (stopped && !stopped_) {
        stoppedAt_ = t - pausedTotal_;
        stopped_ = true;
    } else if (!stopped && stopped_) {
        // This also keeps earlier pauses, since stoppedAt_ already had them subtracted. Example:
        // stop at 10 with nothing paused gives stoppedAt_ 10; resuming at 15 gives pausedTotal_ 5,
        // so effective(20) is 15.
        pausedTotal_ = t - stoppedAt_;
        stopped_ = false;
    }
}

long long IntervalTimer::crystalEdges(double a, double b) const
{
    if (b <= a)
        return 0;
    // The floors count crystal edges in (a, b]. Example at 1 MHz, a = 1.5 µs and b = 4 µs: 4 - 1 =
    // 3 edges.
    return static_cast<long long>(std::floor(b * hz_)) - static_cast<long long>(std::floor(a * hz_));
}

long long IntervalTimer::risingEdges0(double te) const
{
    const Counter& c0 = ctr_[0];
    if (!c0.running || te <= c0.start)
        return 0;
    // Example with n = 4 and 9 edges since the start: 8 edges after the loading one, so 2 rising
    // edges.
    long long n = crystalEdges(c0.start, te) - 1; // the first edge loads the count
    return n < 0 ? 0 : n / c0.n;                  // the output rises as each period starts again
}

long long IntervalTimer::inputEdges(double te, int c) const
{
    const Counter& k = ctr_[c];
    if (!k.running)
        return 0;
    // Counter 1 sees the edges banked under counter 0's earlier counts, plus counter 0's rising
    // edges since ref.
    if (c == 1)
        return k.bank + risingEdges0(te) - risingEdges0(k.ref);
    return crystalEdges(k.start, te);
}

// Counter 1 counts counter 0's output: before counter 0 changes, bank what it counted so far.
void IntervalTimer::rebankCounter1(double te)
{
    Counter& c1 = ctr_[1];
    if (!c1.running)
        return;
    c1.bank += risingEdges0(te) - risingEdges0(c1.ref);
    c1.ref = te;
}

void IntervalTimer::loadCount(double te, int c, int n)
{
    if (c == 0)
        rebankCounter1(te);
    Counter& k = ctr_[c];
    // A new count restarts the counter at once; the part would wait for the end of the half
    // cycle in mode 3, a difference of one period at most that nothing here depends on.
    k.n = n == 0 ? 65536 : n;
    k.running = true;
    k.start = te;
    k.bank = 0;
    k.ref = te;
}

bool IntervalTimer::output(double t, int c) const
{
    const Counter& k = ctr_[c];
    long long e = inputEdges(effective(t), c);
    if (!k.running || e < 1)
        return true;
    long long phase = (e - 1) % k.n;
    // In mode 3 the output is high for the first half of each period, rounded up. With n = 5 it is
    // high for 3 edges and low for 2.
    if (k.mode == 3)
        return phase < (k.n + 1) / 2;
    if (k.mode == 2)
        return phase != k.n - 1;
    return true;
}

int IntervalTimer::count(double t, int c) const
{
    const Counter& k = ctr_[c];
    long long e = inputEdges(effective(t), c);
    if (!k.running || e < 1)
        return k.n & 0xFFFF;
    long long phase = (e - 1) % k.n;
    long long v = k.n;
    if (k.mode == 3) {
        long long half = (k.n + 1) / 2;
        // Example with n = 6: half is 3, and phases 0 to 5 give 6, 4, 2, 6, 4, 2.
        v = k.n - 2 * (phase % half); // counts down by two through each half of the square wave
    } else if (k.mode == 2) {
        v = k.n - phase;
    }
    return static_cast<int>(v & 0xFFFF);
}

int IntervalTimer::statusByte(double t, int c) const
{
    const Counter& k = ctr_[c];
    // The count is null until the first input edge loads it.
    bool nullCount = !k.running || inputEdges(effective(t), c) < 1;
    return (output(t, c) ? 0x80 : 0) | (nullCount ? 0x40 : 0) | (k.rw << 4) | (k.mode << 1) | (k.bcd ? 1 : 0);
}

void IntervalTimer::write(double t, int port, int value)
{
    double te = effective(t);
    value &= 0xFF;
    if (port >= 0 && port <= 2) {
        Counter& k = ctr_[port];
        int n = 0;
        if (k.rw == 1) {
            n = value;
        } else if (k.rw == 2) {
            n = value << 8;
        } else {
            // With rw 3 the low byte is held until its high byte arrives, and only then is the
            // count loaded.
            if (k.pendingLow < 0) {
                k.pendingLow = value;
                return;
            }
            n = k.pendingLow | (value << 8);
            k.pendingLow = -1;
        }
        loadCount(te, port, n);
        return;
    }
    if (port != 3)
        return;
    int sc = value >> 6;
    if (sc == 3) { // read-back: 11 /COUNT /STATUS CNT2 CNT1 CNT0 0
        for (int c = 0; c < 3; ++c) {
            // In read-back a set select bit picks the counter, but a clear /STATUS or /COUNT bit
            // asks for that latch. A latch not yet read is never overwritten.
            if (!(value & (2 << c)))
                continue;
            Counter& k = ctr_[c];
            if (!(value & 0x10) && k.latchedStatus < 0)
                k.latchedStatus = statusByte(t, c);
            if (!(value & 0x20) && k.latchedBytesLeft == 0) {
                k.latchedCount = count(t, c);
                k.latchedBytesLeft = k.rw == 3 ? 2 : 1;
            }
        }
        return;
    }
    Counter& k = ctr_[sc];
    int rw = (value >> 4) & 3;
    if (rw == 0) { // counter latch command
        if (k.latchedBytesLeft == 0) {
            k.latchedCount = count(t, sc);
            k.latchedBytesLeft = k.rw == 3 ? 2 : 1;
        }
        return;
    }
    if (sc == 0)
        rebankCounter1(te);
    int mode = (value >> 1) & 7;
    k.rw = rw;
    k.mode = mode > 5 ? mode - 4 : mode; // 6 and 7 are modes 2 and 3
    k.bcd = value & 1;
    k.running = false; // a control word stops the counter until its count is written
    k.pendingLow = -1;
    k.latchedStatus = -1;
    k.latchedBytesLeft = 0;
    k.readHigh = false;
}

int IntervalTimer::read(double t, int port)
{
    if (port < 0 || port > 2)
        return 0xFF;
    Counter& k = ctr_[port];
    // A latched status is answered before a latched count, and both come before a plain read.
    if (k.latchedStatus >= 0) {
        int s = k.latchedStatus;
        k.latchedStatus = -1;
        return s;
    }
    if (k.latchedBytesLeft > 0) {
        // With rw 3 the first of the two latched bytes is the low byte, and the second is the high
        // one.
        bool high = k.rw == 2 || (k.rw == 3 && k.latchedBytesLeft == 1);
        --k.latchedBytesLeft;
        return high ? (k.latchedCount >> 8) & 0xFF : k.latchedCount & 0xFF;
    }
    if (plainStatus_)
        return statusByte(t, port);
    int v = count(t, port);
    // With rw 3, plain reads alternate between the low byte and the high byte, starting with the
    // low byte.
    bool high = k.rw == 2 || (k.rw == 3 && k.readHigh);
    if (k.rw == 3)
        k.readHigh = !k.readHigh;
    return high ? (v >> 8) & 0xFF : v & 0xFF;
}

} // namespace quorlan::sim
