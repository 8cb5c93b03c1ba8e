// The current build: the kit's interface of kit.h. Kit failures also leave a detail text, which
// some error texts embed.

#include "cardlib/kit/plugin.h"
#include "cardlib/library.h"
#include "cardlib/test_hooks.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace quorlan::cardlib {

namespace {

constexpr int kDetailSize = 256; // at most 255 characters

struct Pnp {
    std::unique_ptr<kit::Card> card;
    char detail[kDetailSize] = {};
};

Pnp& pnp()
{
    static Pnp p;
    return p;
}

__attribute__((format(printf, 1, 2))) void setDetail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(pnp().detail, kDetailSize, format, args);
    va_end(args);
}

unsigned long code(kit::Status s) { return static_cast<unsigned long>(s); }

} // namespace

bool cardIsOpen() { return pnp().card != nullptr; }

int openCard()
{
    Pnp& p = pnp();
    if (p.card) {
        setError("PALLIX Card already opened");
        return 1;
    }

    std::vector<kit::Location> found;
    kit::Status s = kit::scanCards(places(), kit::kVendorId, kit::kDeviceId, found);
    if (s != kit::Status::Ok) {
        setError(" Failed scanning the PCI Bus: Error: 0x%lx - %s", code(s), kit::statusText(s));
        return 1;
    }
    if (found.empty()) {
        setError("Quorlan PALLIX Card %d not found.", 0);
        return 1;
    }

    const kit::Location& first = found.front();
    // The kit's reasons name the file and the cause where it knows them.
    kit::CardInfo info;
    std::string reason;
    s = kit::readCardInfo(first, info, &reason);
    if (s != kit::Status::Ok) {
        setError(" DeviceOpen: Failed retreving the device's resource struture. Error 0x%lx - %s", code(s),
                 reason.c_str());
        return 1;
    }

    std::unique_ptr<kit::Card> card;
    s = kit::openCard(first, card, &reason);
    if (s != kit::Status::Ok) {
        setDetail("Failed opening a WDC device handle. Error 0x%lx - %s\n", code(s), reason.c_str());
    } else {
        bool active = false;
        for (int space = 0; space < 6 && !active; ++space)
            active = card->spaceActive(space);
        if (!active) {
            card.reset();
            setDetail("Device does not have any active memory or I/O address spaces\n");
        } else if (!card->spaceActive(kit::kRegisterSpace)) {
            // Every register access would fail while the station took the card for working.
            card.reset();
            setDetail("Device does not have an active register space (address space %d)\n", kit::kRegisterSpace);
        }
    }
    if (!card) {
        setError("Failed to get a handle to the device. %s", p.detail);
        return 1;
    }
    p.card = std::move(card);

    // From here on the card stays open whatever happens: only closePALLIX closes it.
    uint8_t version[kit::kVersionRecordSize] = {};
    uint32_t result = 0;
    s = p.card->callPlugin(kit::kMsgVersion, version, sizeof version, result);
    if (s != kit::Status::Ok) {
        setError(" Failed sending a get Version message to the kernel plugin module (%s). Error 0x%lx - %s",
                 kit::kPluginName, code(s), kit::statusText(s));
        return 1;
    }
    if (result != kit::kPluginVersion) {
        setError("Kernel plugin 'getVersion message failed. Kernel PlugIn status: 0x%lx\n",
                 static_cast<unsigned long>(result));
        return 1;
    }
    return 0;
}

int closeCard()
{
    Pnp& p = pnp();
    if (!p.card) {
        setError("PALLIX Card was never opened");
        return 1;
    }
    if (p.card->interruptEnabled()) {
        kit::Status s = p.card->disableInterrupt();
        if (s != kit::Status::Ok)
            setDetail("Failed disabling interrupts. Error 0x%lx - %s\n", code(s), kit::statusText(s));
    }
    // Closing our handle cannot fail: the descriptors are simply released.
    p.card.reset();
    return 0;
}

bool sendMessage(int message, void* record, uint32_t size)
{
    uint32_t result = 0;
    kit::Status s = pnp().card->callPlugin(message, record, size, result);
    if (s != kit::Status::Ok)
        setError(" Failed sending a message to the kernel plugin module (%s). Error 0x%lx - %s", kit::kPluginName,
                 code(s), kit::statusText(s));
    return s == kit::Status::Ok;
}

// This build has no interrupt support.
int enableInterrupts() { return 0; }
void disableInterrupts() {}
void raiseSoftwareInterrupt() {}

unsigned interruptsTaken() { return 0; }

} // namespace quorlan::cardlib
