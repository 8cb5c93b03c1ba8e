/*
 * Drives the control register's outputs from the shared controlImage byte, and reads the control
 * and home input registers. Each output change goes through switchOutputs, which edits the image,
 * writes the whole byte and waits for the relays. Because the image is kept current, each call
 * changes only its own bits and leaves the others as they were.
 */
#include "servo/io.h"

#include "core/station.h"
#include "servo/registers.h"

namespace quorlan {

namespace {

// Changes the image, writes it, and gives the relays their settling time.
void switchOutputs(Station& st, int clear, int set, double settle)
{
    // Bits are cleared first, then set, and the mask keeps the image to 8 bits. For example, image
    // 0x4C with clear 0x08 gives 0x44.
    st.servo.controlImage = (st.servo.controlImage & ~clear & 0xFF) | set;
    writeControlImage(st);
    waitSeconds(st, settle);
}

} // namespace

void writeControlImage(Station& st) { writeRegister(st, kControlRegister, st.servo.controlImage); }

bool switchOffReachesCard(const Station& st) { return !st.servo.demoMode || st.servo.cardOpen; }

void allOutputsOff(Station& st)
{
    if (switchOffReachesCard(st))
        switchOutputs(st, 0xFF, 0, 0.2);
}

void engageBrake(Station& st)
{
    if (switchOffReachesCard(st))
        switchOutputs(st, kOutBrakeRelease, 0, 0.1);
}

void releaseBrake(Station& st)
{
    if (!st.servo.demoMode)
        switchOutputs(st, 0, kOutBrakeRelease, 0.05);
}

void enableServoPower(Station& st)
{
    if (st.servo.demoMode)
        return;
    // From image 0x04 this writes 0x07 and, 0.07 s later, 0x06: the pulse ends while the held
    // enable stays on.
    switchOutputs(st, 0, kOutEnableMomentary | kOutEnableConstant, 0.07);
    switchOutputs(st, kOutEnableMomentary, 0, 0.1);
}

void spindleOn(Station& st)
{
    const bool wasOn = st.servo.controlImage & kOutSpindle;
    switchOutputs(st, 0, kOutSpindle | kOutLockSolenoid, 0);
    // When the spindle was already running, the relay wait is skipped.
    if (wasOn)
        return;
    for (int i = 0; i < 4; ++i) // four short waits keep the status line still
        sleepShowing(st, 0.2);
}

void spindleOff(Station& st)
{
    // The shield stays locked until the spindle has had time to stop driving.
    switchOutputs(st, kOutSpindle, 0, 0.1);
    switchOutputs(st, kOutLockSolenoid, 0, 0.1);
}

void orderCoolant(Station& st, bool on)
{
    // The order is stored apart from the output, which switchCoolant changes without touching the
    // stored order.
    st.servo.coolantOrdered = on;
    switchCoolant(st, on);
}

void switchCoolant(Station& st, bool on)
{
    switchOutputs(st, on ? 0 : kOutCoolant, on ? kOutCoolant : 0, 0);
}

bool controlInputSet(Station& st, int bit) { return readRegister(st, kControlRegister) & bit; }

// This reads bit `axis` of the home register, so axis 2 reads bit 2.
bool homeSwitchClosed(Station& st, int axis) { return (readRegister(st, kHomeInputs) >> axis) & 1; }

bool homeSwitchOpenConfirmed(Station& st, int axis)
{
    // Any single closed read ends the check at once with false.
    for (int i = 0; i < 1000; ++i) {
        if (homeSwitchClosed(st, axis))
            return false;
    }
    return true;
}

} // namespace quorlan
