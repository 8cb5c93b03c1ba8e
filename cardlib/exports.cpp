// The sixteen exports, the same in both builds; each build provides the card's opening, closing,
// messages and interrupts (library.h).

#include "cardlib/exports.h"

#include "cardlib/kit/plugin.h"
#include "cardlib/library.h"
#include "cardlib/test_hooks.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define QUORLAN_HAVE_PORT_IO 1
#endif

namespace quorlan::cardlib {

namespace {

// The library is one card per process: its state is process-wide by nature.
struct Shared {
    char errorText[kErrorTextSize] = {};
    kit::Places places;
    uint8_t chipSetup[6] = {};
    // The message records keep their contents between calls.
    kit::PortRecord port = {};
    kit::OptionRecord option = {};
    kit::InitRecord init = {};
};

Shared& shared()
{
    static Shared s;
    return s;
}

// Ports below 0x100 are the PC's own controllers (DMA, interrupt, timer, keyboard), never a
// card's: the legacy path's register numbers 0-15 would otherwise land in the DMA controller.
constexpr int kFirstCardPort = 0x100;

#ifdef QUORLAN_HAVE_PORT_IO
bool portAccess(int port)
{
    static uint8_t granted[0x10000 / 8] = {};
    static bool fullAccess = false;
    if (fullAccess || (granted[port / 8] & (1u << (port % 8))))
        return true;
    if (port < 0x400 ? ioperm(static_cast<unsigned long>(port), 1, 1) == 0 : (fullAccess = iopl(3) == 0)) {
        granted[port / 8] |= static_cast<uint8_t>(1u << (port % 8));
        return true;
    }
    return false;
}
#endif

} // namespace

char* errorText() { return shared().errorText; }

void setError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(shared().errorText, kErrorTextSize, format, args);
    va_end(args);
}

void clearError() { shared().errorText[0] = '\0'; }

kit::Places& places() { return shared().places; }

void setPlacesForTests(const kit::Places& where) { shared().places = where; }

} // namespace quorlan::cardlib

using namespace quorlan;
using namespace quorlan::cardlib;

extern "C" {

int setupPALLIX(void) { return openCard(); }

int closePALLIX(void) { return closeCard(); }

void geterrstr(char* buffer)
{
    if (buffer)
        std::memcpy(buffer, errorText(), kErrorTextSize - 1);
}

int inportpci(int reg)
{
    if (!cardIsOpen())
        return -1;
    kit::PortRecord& port = shared().port;
    port.reg = static_cast<uint32_t>(reg);
    // A read that did not reach the card answers as an empty bus, as a vanished card's registers
    // do: never the byte of an earlier access, which could pass for a live chip's status.
    if (!sendMessage(kit::kMsgReadPort, &port, sizeof port))
        return 0xFF;
    return port.data;
}

void outportpci(int reg, int value)
{
    if (!cardIsOpen())
        return;
    kit::PortRecord& port = shared().port;
    port.reg = static_cast<uint32_t>(reg);
    port.data = static_cast<uint8_t>(value);
    static_cast<void>(sendMessage(kit::kMsgWritePort, &port, sizeof port)); // told in the error text
}

int inportisa(int port)
{
    port &= 0xFFFF;
#ifdef QUORLAN_HAVE_PORT_IO
    if (port >= kFirstCardPort && portAccess(port))
        return inb(static_cast<unsigned short>(port));
#endif
    return 0xFF; // what an empty bus answers
}

void outportisa(int port, int value)
{
    port &= 0xFFFF;
#ifdef QUORLAN_HAVE_PORT_IO
    if (port >= kFirstCardPort && portAccess(port))
        outb(static_cast<unsigned char>(value), static_cast<unsigned short>(port));
#else
    (void)value;
#endif
}

int dopts(int a, int b, int c, int d)
{
    if (!cardIsOpen())
        return 0;
    kit::OptionRecord& option = shared().option; // the result field is not cleared first
    option.args[0] = static_cast<uint32_t>(a);
    option.args[1] = static_cast<uint32_t>(b);
    option.args[2] = static_cast<uint32_t>(c);
    option.args[3] = static_cast<uint32_t>(d);
    sendMessage(kit::kMsgOptions, &option, sizeof option);
    return static_cast<int>(option.result);
}

int waitclk(void)
{
    if (!cardIsOpen())
        return 255;
    kit::OptionRecord& option = shared().option;
    sendMessage(kit::kMsgWaitClock, &option, sizeof option);
    return static_cast<int>(option.result & 0xFF);
}

void osc(void)
{
    if (cardIsOpen())
        sendMessage(kit::kMsgOscillator, nullptr, 0);
}

void setupchips(int a, int b, int c, int d, int e, int f)
{
    const int values[6] = {a, b, c, d, e, f};
    for (int i = 0; i < 6; ++i)
        shared().chipSetup[i] = static_cast<uint8_t>(values[i]);
}

int initcard(int a1, int a2, int a3, int a4, int a5)
{
    if (!cardIsOpen())
        return 255;
    kit::InitRecord& init = shared().init;
    const uint8_t* setup = shared().chipSetup;
    init.setup0 = setup[0];
    init.arg1 = static_cast<uint16_t>(a1);
    init.arg3 = static_cast<uint16_t>(a3);
    init.arg2 = static_cast<uint16_t>(a2);
    init.arg4 = static_cast<uint16_t>(a4);
    init.arg5 = static_cast<uint16_t>(a5);
    std::memcpy(init.setup1to5, setup + 1, 5);
    sendMessage(kit::kMsgInitCard, &init, sizeof init);
    return init.result;
}

// The process clock counts milliseconds of elapsed time.
void delay(int ticks)
{
    if (ticks <= 0)
        return;
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(ticks);
    while (Clock::now() < end) {
    }
}

int enableirq(void) { return enableInterrupts(); }

void disableirq(void) { disableInterrupts(); }

void generateirq(void) { raiseSoftwareInterrupt(); }

} // extern "C"
