#include "station/startup.h"

#include "config/settings.h"
#include "core/station.h"
#include "servo/controller.h"
#include "servo/io.h"
#include "servo/motion.h"

namespace quorlan {

void startStation(Station& st)
{
    readStartupConfiguration(st);
    if (!st.settings.noServoCard && st.settings.pnp) {
        if (st.card.setupPALLIX() != 0) {
            const std::string reason = st.card.geterrstr();
            st.ui.message("Failed to initialize PCI PNP: " + reason + "\r\n" +
                              "Program will operate in demo mode until restarted.",
                          Buttons::Ok, Icon::Warning);
            st.card.closePALLIX();
            st.servo.cardOpenFailed = true;
        } else {
            st.servo.cardOpen = true;
        }
    }
    st.modal.absoluteMode = true;
    readStartupConfiguration(st);
    st.servo.rewarmRequested = false;
    st.servo.busyTimeoutEnabled = false;
    st.ui.runSplash([&st] { initializeController(st); });
}

void shutdownStation(Station& st)
{
    stopMachine(st);
    // An open card is closed whatever demo mode says: it may have come on after the open.
    if (!st.servo.cardOpen)
        return;
    st.servo.cardOpen = false;
    if (st.card.closePALLIX() != 0)
        st.ui.message("Failed to Close PCI PNP: " + st.card.geterrstr(), Buttons::Ok,
                      Icon::Warning);
}

void switchOffQuietly(Station& st)
{
    if (!st.servo.cardOpen)
        return;
    // Nothing may ask or tell: a chip that stays busy is given up on and a failing access is not
    // reported.
    st.servo.busyTimeoutEnabled = true;
    st.servo.cardLost = true;
    stopEveryOperation(st);
    for (int axis : {AxisZ, AxisY, AxisX, AxisSpindle})
        if (st.axes[static_cast<size_t>(axis)].scale != 0)
            stopAxis(st, axis, 1);
    engageBrake(st);
    allOutputsOff(st);
    st.servo.cardOpen = false;
    static_cast<void>(st.card.closePALLIX()); // nobody left to tell
}

} // namespace quorlan
