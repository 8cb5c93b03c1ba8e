#pragma once

// Our user-space PCI access layer. It finds the servo card in the Linux PCI tree (a real card) or as
// a virtual card served by quorlan-cardsim, and carries register accesses, bridge register accesses,
// plug-in messages and interrupts to whichever backend found it.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorlan::kit {

inline constexpr uint16_t kVendorId = 0x10B5;
inline constexpr uint16_t kDeviceId = 0x2296;

// The bridge's interrupt control register, in address space 0.
inline constexpr uint32_t kInterruptControl = 0x4C;
// The card's sixteen registers are the first bytes of address space 3.
inline constexpr int kRegisterSpace = 3;

enum class Status : uint32_t {
    Ok = 0,
    NotFound = 0x20000001,   // no such file, card or peer
    AccessDenied = 0x20000002,
    IoError = 0x20000003,
    BadResource = 0x20000004, // an address space the card does not have, or an offset outside it
    Busy = 0x20000005,        // the virtual card serves another client
    Refused = 0x20000006,     // the peer runs as another user
    InsecureFolder = 0x20000007,
    Protocol = 0x20000008,
    Disconnected = 0x20000009,
    NotSupported = 0x2000000A,
    Stopped = 0x2000000B,     // the interrupt was disabled while waiting
    InvalidArgument = 0x2000000C,
    Gone = 0x2000000D,        // the card was removed, or the kernel took it away
    NotEnabled = 0x2000000E,  // the card's decoding of its register space is off
    NoAnswer = 0x2000000F,    // every register reads 0xFF
};

// A short text for a status, for messages shown after "0x%lx - ".
const char* statusText(Status status);

// Where the scanner looks. The defaults are the shipped places; tests point them at temporary folders.
// The kernel's other sysfs files (the lockdown file) are found from sysfsRoot as from
// <sysfs>/bus/pci/devices.
struct Places {
    std::string sysfsRoot = "/sys/bus/pci/devices";
    std::string socketFolder = defaultSocketFolder();

    static std::string defaultSocketFolder();
};

// The socket's file name inside the socket folder.
inline constexpr const char* kSocketName = "card.sock";

enum class Backend { Sysfs, Virtual };

struct Location {
    Backend backend = Backend::Sysfs;
    std::string path; // the device's sysfs folder, or the virtual card's socket
    unsigned domain = 0, bus = 0, slot = 0, function = 0;
};

struct SpaceInfo {
    uint64_t start = 0;
    uint64_t size = 0; // 0: the card does not have this address space
    bool memory = false;
};

struct CardInfo {
    std::array<SpaceInfo, 6> spaces{};
    unsigned irq = 0; // 0: no interrupt line
};

// Every card with these ids, real cards first in bus order, then the virtual card. A folder that
// cannot be trusted is an error only when no card was found at all.
Status scanCards(const Places& places, uint16_t vendor, uint16_t device, std::vector<Location>& found);
// On failure `reason`, where given, gets a text for a person: the file and the cause, and where
// to read what to do, or else the status's own text. An address space the kernel could not assign
// is left out of `info`.
Status readCardInfo(const Location& where, CardInfo& info, std::string* reason = nullptr);
// Reads the card's PCI configuration space.
Status readConfig(const Location& where, uint32_t offset, void* buffer, uint32_t size);

// Blocks for the next interrupt of a card; cancel() from another thread ends a wait in progress.
class InterruptWaiter {
public:
    virtual ~InterruptWaiter() = default;
    // Ok with the number of interrupts since the last wait, or Stopped when the interrupt was
    // disabled or the card went away.
    virtual Status wait(uint32_t& count) = 0;
    virtual void cancel() = 0;
};

// An open card. Not thread-safe, except that an InterruptWaiter has its own channel.
class Card {
public:
    virtual ~Card() = default;
    virtual const Location& location() const = 0;
    virtual bool spaceActive(int space) const = 0;
    virtual Status readRegister(uint32_t reg, uint8_t& value) = 0;
    virtual Status writeRegister(uint32_t reg, uint8_t value) = 0;
    // 32-bit registers of the bridge (address space 0).
    virtual Status readBridge(uint32_t offset, uint32_t& value) = 0;
    virtual Status writeBridge(uint32_t offset, uint32_t value) = 0;
    // One plug-in message; the record goes there and comes back changed.
    virtual Status callPlugin(int message, void* record, uint32_t size, uint32_t& result) = 0;
    virtual Status enableInterrupt() = 0;
    virtual Status disableInterrupt() = 0;
    virtual bool interruptEnabled() const = 0;
    virtual Status openInterruptWaiter(std::unique_ptr<InterruptWaiter>& waiter) = 0;
};

// One process holds a card at a time: another open of it is Busy until that card is closed.
Status openCard(const Location& where, std::unique_ptr<Card>& card, std::string* reason = nullptr);

} // namespace quorlan::kit
