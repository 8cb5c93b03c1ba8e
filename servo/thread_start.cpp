#include "servo/thread_start.h"

#include "core/station.h"
#include "servo/chip.h"
#include "servo/motion.h"
#include "servo/spindle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace quorlan {

namespace {

constexpr long long kOne = 65536;      // 1 count in the chip's 16-bit fractions
constexpr long kWatchedSamples = 24;   // samples followed before the fraction is trusted
constexpr long kStartAfterSamples = 48; // where a pass starts: the angle turned in this many samples
constexpr long kLoadSamples = 6;       // samples kept free for the loads before a start
constexpr long kSkippedSamples = 2;    // samples a reading may skip while the host follows them
constexpr int kTries = 5;              // starts tried before the pass falls back to the index
constexpr long long kSamplesEarlier = 48; // samples before the pass's angle looked at for the best fit
constexpr double kGentlest = 0.9;      // of the acceleration asked for, the least a start takes
constexpr double kGoodFit = 0.05;      // spindle counts: a fit good enough to look no further
constexpr double kSampleTimeout = 0.05; // s without a new spindle sample: the spindle is not turning

long long floorDiv(long long a, long long b)
{
    const long long q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

long long ceilDiv(long long a, long long b) { return -floorDiv(-a, b); }

// The spindle chip's desired position sample by sample, in velocity mode: the position grows by
// the velocity word every sample, exactly, so that once the fraction the position reads without
// is known, every coming sample's position is. The host sees a sample by the change of the
// position it reads; every reading narrows the fraction down.
class SpindleSamples {
public:
    SpindleSamples(Station& st, std::int32_t velocity) : st_(st), vel_(velocity) {}

    // Follows the spindle for a while; false when it did not turn or a stop came.
    bool lock()
    {
        last_ = read();
        if (!waitChange())
            return false;
        first_ = last_;
        while (sample_ < kWatchedSamples) {
            const long long before = sample_;
            // A host that reads the card too slowly to see every sample cannot start on one.
            if (!waitChange() || !place(last_) || sample_ - before > kSkippedSamples)
                return false;
        }
        return true;
    }

    // x 65536, the middle of what the readings leave possible.
    long long positionAt(long long sample) const
    {
        return first_ * kOne + (low_ + high_) / 2 + sample * vel_;
    }
    long long sample() const { return sample_; }
    std::int32_t velocity() const { return vel_; }

    // Reads the position once and follows the sample number; false when the reading fits no
    // coming sample (the lock is lost).
    bool follow() { return place(read()); }

private:
    long long read() { return readDataLong(st_, AxisSpindle, kCmdReadDesiredPosition); }

    // The first sample from the current one on that the reading `counts` fits, taken as the
    // current one; false when there is none.
    bool place(long long counts)
    {
        for (long long s = sample_;; ++s) {
            // The reading at s means a fraction within [moved, moved + 1).
            const long long moved = (counts - first_) * kOne - s * vel_;
            const long long low = std::max(low_, moved), high = std::min(high_, moved + kOne);
            if (low < high) {
                low_ = low;
                high_ = high;
                sample_ = s;
                return true;
            }
            // Past the reading: no later sample can fit it.
            if (vel_ > 0 ? moved < low_ : moved + kOne > high_)
                return false;
        }
    }

    bool waitChange()
    {
        const double since = st_.clock.now();
        for (;;) {
            if (operationStop(st_).requested())
                return false;
            const long long now = read();
            if (now != last_) {
                last_ = now;
                return true;
            }
            if (st_.clock.now() - since > kSampleTimeout)
                return false;
        }
    }

    Station& st_;
    std::int32_t vel_;
    long long last_ = 0;
    long long first_ = 0; // the reading of sample 0
    long long low_ = 0, high_ = kOne; // sample 0's fraction lies in [low_, high_)
    long long sample_ = 0;
};

// The sample a pass starts on, and how far (x 65536 counts, 0 or less) the spindle stands short
// of the pass's angle then.
struct StartSample {
    long long sample = 0;
    long long short_ = 0;
};

// The first sample from `earliest` on at which the spindle stands at the pass's angle or less
// than one sample's turn short of it. Angles count in the spindle's sense of turning.
StartSample chooseSample(const SpindleSamples& s, long long earliest, long long index, long long turn)
{
    const long long sense = s.velocity() < 0 ? -1 : 1;
    const long long step = std::llabs(s.velocity());
    const long long angle = (kStartAfterSamples * step) % turn;
    const long long past = sense * (s.positionAt(earliest) - index * kOne) - angle;
    const long long turns = ceilDiv(past, turn);
    StartSample c;
    c.sample = earliest + floorDiv(turns * turn - past, step);
    c.short_ = past + (c.sample - earliest) * step - turns * turn;
    return c;
}

// The acceleration that makes the axes reach their feed as much later as the spindle stands
// short of the pass's angle when they start: an axis's lag behind a start at full speed, v^2/2a,
// grows by its speed times that time. Worked out on Z's chip words (`zShare` of the move is
// Z's) and rounded to the nearest word; `miss` is what the rounding leaves, in spindle counts.
struct Gentler {
    double acceleration = 0;
    double miss = 0;
};

Gentler gentlerAcceleration(Station& st, double acceleration, double speed, double zShare,
                            const StartSample& c, std::int32_t spindleVelocity)
{
    const AxisSettings& z = st.axes[AxisZ];
    const double accelPerWord = std::fabs(z.accelFactor) * zShare;
    if (acceleration <= 0 || speed <= 0 || accelPerWord == 0)
        return {acceleration, 0};
    const double velocity = chipCeil(std::fabs(z.velocityFactor) * speed * zShare);
    // The chip's acceleration never exceeds its speed.
    const double accel = std::min<double>(chipCeil(accelPerWord * acceleration), velocity);
    const double spindle = std::fabs(double(spindleVelocity));
    const double late = double(-c.short_) / spindle; // samples
    const double exact = accel / (1 + 2 * accel / velocity * late);
    if (exact < kGentlest * accel) // so long a run-up is not worth the fit
        return {acceleration, std::numeric_limits<double>::infinity()};
    const double word = std::max(std::round(exact), 1.0);
    const double lagMiss = velocity * velocity / 2 * (1 / word - 1 / exact) / double(kOne); // Z counts
    // Loaded rounded up: half a word below the word gives the word.
    return {(word - 0.5) / accelPerWord, std::fabs(lagMiss) * spindle / velocity};
}

enum class Start { Made, Missed, Unlocked, Stopped };

// One try: lock to the spindle, load the move, start it in the sample before the chosen one.
Start tryStart(Station& st, double acceleration, double speed, const std::array<double, 3>& to,
               double zShare, long long turn)
{
    const std::int32_t velocity = readDesiredVelocity(st, AxisSpindle);
    const long long index = readDataLong(st, AxisSpindle, kCmdReadIndexPosition);
    if (std::llabs(velocity) < kOne)
        return Start::Unlocked;
    SpindleSamples s(st, velocity);
    if (!s.lock())
        return operationStop(st).requested() ? Start::Stopped : Start::Unlocked;
    int lates = 0;
    for (;;) {
        // The loads take their time: a start whose sample went by meanwhile waits a turn more.
        // The words of the acceleration come in steps: of the samples a little before the
        // pass's angle in this turn, the one whose start they fit best.
        const long long earliest = s.sample() + kLoadSamples;
        StartSample c = chooseSample(s, earliest, index, turn);
        Gentler gentler = gentlerAcceleration(st, acceleration, speed, zShare, c, velocity);
        const StartSample atAngle = c;
        const bool fitsBadly = gentler.miss > kGoodFit;
        for (long long m = 1; fitsBadly && m < kSamplesEarlier && atAngle.sample - m >= earliest;
             ++m) {
            const StartSample e{atAngle.sample - m, atAngle.short_ - m * std::llabs(velocity)};
            const Gentler g = gentlerAcceleration(st, acceleration, speed, zShare, e, velocity);
            if (g.miss < gentler.miss) {
                c = e;
                gentler = g;
            }
        }
        if (loadLinearMove(st, gentler.acceleration, speed, to[0], to[1], to[2]) < 0)
            return Start::Made; // nowhere to go
        for (;;) {
            if (operationStop(st).requested()) {
                // The stop also clears the loads, which a later start of an axis that is not
                // loaded again would otherwise run.
                stopTravelAxes(st);
                return Start::Stopped;
            }
            if (!s.follow())
                return Start::Unlocked;
            if (s.sample() >= c.sample - 1)
                break;
        }
        if (s.sample() != c.sample - 1) {
            // Late: the next turn, unless the host keeps reading too slowly to see the sample.
            if (++lates == kTries)
                return Start::Unlocked;
            continue;
        }
        startLinearMove(st);
        // Still the sample before: the chips took the start before the chosen sample came.
        const bool inTime = s.follow() && s.sample() == c.sample - 1;
        return inTime ? Start::Made : Start::Missed;
    }
}

} // namespace

void threadMoveAndWait(Station& st, double acceleration, double speed, double x, double y, double z)
{
    const AxisSettings& spindle = st.axes[AxisSpindle];
    const long long turn = std::llround(std::fabs(spindle.scale)) * kOne;
    if (st.servo.demoMode || turn == 0) {
        linearMoveAndWait(st, acceleration, speed, x, y, z);
        return;
    }
    const std::array<double, 3> from{commandedPosition(st, AxisX), commandedPosition(st, AxisY),
                                     commandedPosition(st, AxisZ)};
    const std::array<double, 3> to{x, y, z};
    double length = 0;
    for (size_t i = 0; i < 3; ++i)
        if (st.axes[i].scale != 0)
            length += (to[i] - from[i]) * (to[i] - from[i]);
    const double zShare = length > 0 ? std::fabs(to[AxisZ] - from[AxisZ]) / std::sqrt(length) : 0;
    for (int tries = 0;;) {
        const Start made = tryStart(st, acceleration, speed, to, zShare, turn);
        if (made == Start::Stopped)
            return;
        if (made == Start::Made)
            break;
        if (made == Start::Missed) {
            // Off the helix by a sample: stopped within a count of its start and brought back.
            stopTravelAxes(st);
            linearMoveAndWait(st, acceleration, speed, from[0], from[1], from[2]);
            if (operationStop(st).requested())
                return;
        }
        if (made == Start::Unlocked || ++tries == kTries) {
            // Nothing to lock to, or a host too slow for it: the start follows the next index
            // pulse at once, as close to the helix as the host's reading of the pulse allows.
            waitSpindleIndex(st, AxisSpindle);
            if (!operationStop(st).requested())
                linearMoveAndWait(st, acceleration, speed, x, y, z);
            return;
        }
    }
    waitCoordinated(st);
}

} // namespace quorlan
