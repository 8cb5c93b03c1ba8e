#pragma once

// Reached only by tests, which link the library's code statically; the shared libraries export
// none of this.

#include "cardlib/kit/kit.h"

namespace quorlan::cardlib {

// Points the library's scanner at other places (a fake PCI tree, a test's socket folder).
void setPlacesForTests(const kit::Places& places);

// Interrupts the older build's waiting thread has taken since its card was opened.
unsigned interruptsTaken();

} // namespace quorlan::cardlib
