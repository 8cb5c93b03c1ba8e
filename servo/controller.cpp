#include "servo/controller.h"

#include "core/station.h"

namespace quorlan {

// The chip protocol arrives with the servo layer; until then start-up and shutdown touch no chip.
void initializeController(Station&) {}
void stopMachine(Station&) {}

} // namespace quorlan
