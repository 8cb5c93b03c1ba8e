#pragma once

// The kit's older interface, as the older library build speaks it: one device, driven by numbered
// requests, each on a record of a fixed size. Behind it are the same backends as behind kit.h.

#include "cardlib/kit/kit.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quorlan::kit {

enum ControlRequest : uint32_t {
    kRequestVersion = 0x95382443,
    kRequestScan = 0x9538243b,
    kRequestCardInfo = 0x9538243f,
    kRequestRegisterCard = 0x9538255b,
    kRequestUnregisterCard = 0x953824af,
    kRequestReadConfig = 0x9538246b,
    kRequestTransfer = 0x9538240f,
    kRequestOpenPlugin = 0x9538246f,
    kRequestClosePlugin = 0x95382473,
    kRequestCallPlugin = 0x95382477,
    kRequestEnableInterrupt = 0x9538247b,
    kRequestDisableInterrupt = 0x9538247f,
    kRequestWaitInterrupt = 0x9538252f,
};

// The version this interface reports.
inline constexpr uint32_t kControlVersion = 500;

struct VersionRecord {
    uint32_t version;
    char text[100];
};
static_assert(sizeof(VersionRecord) == 104);

// A record's bus carries the PCI domain above the bus number: domain << 8 | bus.
struct ScanSlot {
    uint32_t bus, slot, function, vendor, device;
};
struct ScanRecord {
    uint32_t vendor, device; // what to look for
    uint32_t count;          // how many were found (at most 30 are listed)
    ScanSlot slots[30];
};
static_assert(sizeof(ScanRecord) == 612);

enum ItemKind : uint32_t { kItemNone = 0, kItemInterrupt = 1, kItemMemory = 2, kItemIo = 3 };
// 64-bit values in two 32-bit halves keep the records' sizes free of padding.
struct CardItem {
    uint32_t kind;
    uint32_t shareable;
    uint32_t start[2]; // memory or I/O address, low half first
    uint32_t size[2];
    uint32_t space; // the address space (base-address register) it belongs to, once matched
    uint32_t irq;

    uint64_t startAddress() const { return start[0] | uint64_t{start[1]} << 32; }
};
static_assert(sizeof(CardItem) == 32);

struct CardInfoRecord {
    uint32_t bus, slot, function;
    uint32_t itemCount;
    CardItem items[17];
    uint8_t reserved[16];
};
static_assert(sizeof(CardInfoRecord) == 576);

struct CardRegisterRecord {
    uint32_t card;    // the handle, filled in by the kit; 0 on failure
    uint32_t options;
    CardInfoRecord info;
    char name[124];
};
static_assert(sizeof(CardRegisterRecord) == 708);

struct ConfigRecord {
    uint32_t bus, slot, function, offset;
    void* buffer;
    uint32_t size;
    uint32_t status;
};
static_assert(sizeof(ConfigRecord) == 32);

enum TransferCommand : uint32_t { kReadByte = 1, kWriteByte = 2, kReadDword = 3, kWriteDword = 4 };
struct TransferRecord {
    uint32_t card;
    uint32_t space;
    uint32_t offset;
    uint32_t command;
    uint32_t value;
    uint32_t status;
};
static_assert(sizeof(TransferRecord) == 24);

// What the plug-in is handed when it is opened.
struct PluginOpenData {
    const char* name;
    const char* driverPath; // none
    uint32_t card;
    uint32_t interruptEnabled;
    TransferRecord readRegister;
    TransferRecord writeRegister;
    uint64_t interruptControl; // offset of the interrupt control register in address space 0
};

// Opening, closing and calling the plug-in. For an open, `data` is a PluginOpenData and `plugin`
// comes back (0 on failure); for a call, `data` is the message's record. The 16-bit result is
// informative only: the plug-in's answers come back in the records.
struct PluginRecord {
    uint32_t plugin;
    uint16_t message;
    uint16_t result;
    void* data;
};
static_assert(sizeof(PluginRecord) == 16);

struct InterruptRecord {
    uint32_t card;
    uint32_t plugin;
    uint32_t irq;
    uint32_t options;
    uint32_t count;   // interrupts since the last wait
    uint32_t lost;
    uint32_t stopped; // 1 when the wait ended because the interrupt was disabled
    uint32_t enabled; // 1 when an enable succeeded
    uint8_t reserved[16];
};
static_assert(sizeof(InterruptRecord) == 48);

class ControlDevice {
public:
    explicit ControlDevice(const Places& places);
    ~ControlDevice();

    // Another handle on the same kit, which sees the same registered cards (the interrupt wait
    // runs on its own handle).
    std::unique_ptr<ControlDevice> reopen() const;

    // Carries out one request. A record of the wrong size is InvalidArgument.
    Status request(uint32_t code, void* record, uint32_t size);
    // Why the last request that failed did: the file and the cause where the kit knows them,
    // else the status's text.
    std::string reason() const;

    struct Registry;

private:
    explicit ControlDevice(std::shared_ptr<Registry> registry);
    Status carryOut(uint32_t code, void* record, uint32_t size, std::string& why);
    std::shared_ptr<Registry> registry_;
};

} // namespace quorlan::kit
