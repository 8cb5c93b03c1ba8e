#pragma once

// What the card's plug-in understands: its numbered messages and their records. The sysfs backend
// plays the plug-in itself; the virtual card's daemon plays it over the socket. The libraries fill
// the same records. All multi-byte fields are little-endian, as the host's.

#include <bit>
#include <cstdint>

namespace quorlan::kit {

static_assert(std::endian::native == std::endian::little, "records are little-endian");

enum PluginMessage : int {
    kMsgOptions = 1,  // dopts
    kMsgWaitClock = 2,
    kMsgOscillator = 3,
    kMsgReadPort = 4,  // register read
    kMsgWritePort = 5, // register write
    kMsgInitCard = 6,
    kMsgVersion = 7,
};

// The only version of the plug-in's messages there is.
inline constexpr uint32_t kPluginVersion = 1;
inline constexpr const char* kPluginName = "PALLIX";

struct [[gnu::packed]] PortRecord {
    uint32_t reg;   // register number, as the caller passed it
    uint8_t data;   // written by the caller for a write, by the plug-in for a read
    uint8_t reserved[3];
};
static_assert(sizeof(PortRecord) == 8);

struct [[gnu::packed]] OptionRecord {
    uint32_t result; // a clock wait answers in its first byte only
    uint32_t args[4];
};
static_assert(sizeof(OptionRecord) == 20);

struct [[gnu::packed]] InitRecord {
    uint8_t result;
    uint8_t setup0;
    uint16_t arg1;
    uint16_t arg3; // the third argument comes before the second
    uint16_t arg2;
    uint16_t arg4;
    uint16_t arg5;
    uint8_t setup1to5[5];
};
static_assert(sizeof(InitRecord) == 17);

inline constexpr uint32_t kVersionRecordSize = 104;

// Bytes of the record that goes with a message; 0 for none, or for a number the plug-in does not know.
constexpr uint32_t pluginRecordSize(int message)
{
    switch (message) {
    case kMsgOptions:
    case kMsgWaitClock: return sizeof(OptionRecord);
    case kMsgReadPort:
    case kMsgWritePort: return sizeof(PortRecord);
    case kMsgInitCard: return sizeof(InitRecord);
    case kMsgVersion: return kVersionRecordSize;
    default: return 0;
    }
}

// The card's sixteen registers as the plug-in reaches them.
class RegisterPort {
public:
    virtual ~RegisterPort() = default;
    virtual uint8_t readPort(uint32_t reg) = 0;
    virtual void writePort(uint32_t reg, uint8_t value) = 0;
};

// The plug-in's answer to one message: register reads and writes go to the card, the version
// message answers kPluginVersion, every other message answers 0 and leaves its record alone.
uint32_t playPluginMessage(int message, void* record, uint32_t size, RegisterPort& port);

} // namespace quorlan::kit
