#pragma once

namespace quorlan {

// The one time line every wait and elapsed-time test reads, in seconds. Monotonic: it never jumps
// back, so no wait ends early at midnight or when the wall clock is set.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() = 0;
    // Lets up to `seconds` pass inside a wait loop without burning the processor (the station's
    // clock sleeps; simulated time simply moves on).
    virtual void rest(double seconds) = 0;
};

// The station's clock: the system's steady clock.
class MonotonicClock final : public Clock {
public:
    MonotonicClock();
    double now() override;
    void rest(double seconds) override;

private:
    long long originNs_;
};

// Simulated time for tests and tools. Every reading moves time on by `readStep`, so a busy loop
// that only reads the clock still makes progress; the simulated card advances it per register
// access. The same program therefore runs the same way every time, and fast.
class SimClock final : public Clock {
public:
    explicit SimClock(double readStep = 1e-6) : step_(readStep) {}
    double now() override
    {
        t_ += step_;
        return t_;
    }
    void rest(double seconds) override { advance(seconds > 0 ? seconds : 0); }
    void advance(double seconds) { t_ += seconds; }
    double peek() const { return t_; }

private:
    double t_ = 0.0;
    double step_;
};

} // namespace quorlan
