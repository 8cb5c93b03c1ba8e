#include "nc/program_display.h"

#include "core/station.h"

namespace quorlan {

void resetProgress(Station& st) { st.ui.showProgress(0.0); }

} // namespace quorlan
