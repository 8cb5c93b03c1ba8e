#pragma once

// Inside the card-access library: the state both builds share and what each build provides.
// The sixteen exports (exports.cpp) are the same in both builds.

#include "cardlib/kit/kit.h"

#include <cstdint>

namespace quorlan::cardlib {

// The last error of the export interface: NUL-terminated, formatted with a 256-byte bound.
inline constexpr int kErrorTextSize = 256;
char* errorText();
void setError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void clearError();

// Where the kit looks for cards; the shipped places unless a test changed them.
kit::Places& places();

// Provided by each build.
int openCard();           // setupPALLIX
int closeCard();          // closePALLIX
bool cardIsOpen();
// Sends one plug-in message; the answer comes back in the record. False when it did not reach
// the card (the record then holds what it held before).
bool sendMessage(int message, void* record, uint32_t size);
int enableInterrupts();
void disableInterrupts();
void raiseSoftwareInterrupt();

} // namespace quorlan::cardlib
