#include "servo/controller.h"

#include "core/machine_constants.h"
#include "core/station.h"
#include "servo/chip.h"
#include "servo/io.h"
#include "servo/motion.h"
#include "servo/registers.h"

namespace quorlan {

void initializeController(Station& st)
{
    engageBrake(st);
    // Straight to the register: controlImage keeps its bits for the next output change.
    writeRegister(st, kControlRegister, 0);
    waitSeconds(st, 0.05);
    for (int n = 0; n < kAxisCount; ++n) {
        const AxisSettings& axis = st.axes[static_cast<size_t>(n)];
        if (axis.scale == 0)
            continue;
        // The spindle chip is always reset: it holds no position worth keeping.
        const bool ready = n < AxisSpindle && st.servo.rewarmRequested ? resumeChip(st, n)
                                                                       : resetChip(st, n);
        if (!ready)
            return; // no further chip, and no servo power
        if (n == AxisSpindle) {
            loadFilter(st, n, kSpindleStartGains, axis.gains);
            loadStopError(st, n, kStopErrorSpindle);
            runVelocityWithAccel(st, n, kSpindleStartAccel, 0);
        } else {
            loadFilter(st, n, parseGains(kFactoryAxisGains), axis.gains);
            loadStopError(st, n, kStopErrorAxis);
        }
    }
    enableServoPower(st);
    waitSeconds(st, 0.05);
    releaseBrake(st);
    waitSeconds(st, 0.05);
}

void stopMachine(Station& st)
{
    st.ui.closeSetupWindows();
    engageBrake(st);
    allOutputsOff(st);
}

} // namespace quorlan
