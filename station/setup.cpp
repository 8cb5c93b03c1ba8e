#include "station/setup.h"

#include "config/password.h"
#include "core/station.h"
#include "nc/program_display.h"

namespace quorlan {

void openSetup(Station& st)
{
    if (!checkPassword(st))
        return;
    if (st.settings.programBasePath.empty()) {
        st.ui.showSetupDialog("Configure Defaults");
        return;
    }
    if (st.settings.lockOutConfigOnExecute)
        return;
    st.ui.showSetupDialog("Setup - [" + st.settings.programName + "]");
    const bool paused = st.ui.programButtonCaption(3) == "&Resume";
    applyProgramSettings(st, paused ? LoadMode::Paused : LoadMode::Full);
}

} // namespace quorlan
