#include "preview/toolpath_view.h"

#include "core/station.h"

namespace quorlan {

// The toolpath view arrives with the preview.
void rescaleSmallToolpathView(Station&) {}

} // namespace quorlan
