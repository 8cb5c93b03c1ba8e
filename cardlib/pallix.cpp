// The older build: the kit's device-control requests (kit/control_device.h), and interrupts with
// a thread that waits for them.

#include "cardlib/kit/control_device.h"
#include "cardlib/kit/plugin.h"
#include "cardlib/library.h"
#include "cardlib/test_hooks.h"

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace quorlan::cardlib {

namespace {

// Bits of the bridge's interrupt control register, used by changeInterruptControl:
// enableInterrupts sets kLineEdgeClear and then kLineEnable, disableInterrupts clears kLineEnable,
// and raiseSoftwareInterrupt sets kSoftwareInterrupt. kSpaces is the number of base-address
// registers scanned.
constexpr uint32_t kLineEnable = 0x01;
constexpr uint32_t kSoftwareInterrupt = 0x80;
constexpr uint32_t kLineEdgeClear = 0x400;
constexpr int kSpaces = 6;

// All of this build's state, one per process through pallix(). The card counts as open exactly
// while card.card is nonzero. Every request goes through device, apart from the waiter's own
// handle.
struct Pallix {
    std::unique_ptr<kit::ControlDevice> device;
    kit::CardRegisterRecord card = {}; // card.card != 0: the card is open
    uint32_t plugin = 0;
    // Both arrays are indexed by base-address register number. openCardAt only ever sets entries
    // to true, so openCard clears them first.
    bool spaceActive[kSpaces] = {};
    bool spaceMemory[kSpaces] = {};
    bool irqEnabled = false;
    // The waiter is joinable only between a successful enableInterrupts and the matching disable.
    // interrupts is atomic because the waiter adds to it while other threads read it.
    std::thread waiter;
    std::atomic<unsigned> interrupts{0};
    // openData is kept here rather than on the stack because its address goes into the open-plugin
    // request.
    kit::PluginOpenData openData = {};

    // A process that ends without closing the card still ends the waiting thread first.
    ~Pallix()
    {
        // When no thread was started, there is nothing to stop.
        if (!waiter.joinable())
            return;
        kit::InterruptRecord record = {};
        record.card = card.card;
        // The disable request comes before the join, because the waiter loops until a wait fails
        // or reports stopped.
        device->request(kit::kRequestDisableInterrupt, &record, sizeof record);
        waiter.join();
    }
};

// This is a function-local static: it is built on first use and destroyed at exit, and that
// destruction runs ~Pallix.
Pallix& pallix()
{
    static Pallix p;
    return p;
}

// A failed version request counts as a bad version, as does any version below kControlVersion.
bool versionGood(kit::ControlDevice& device)
{
    kit::VersionRecord version = {};
    return device.request(kit::kRequestVersion, &version, sizeof version) == kit::Status::Ok &&
           version.version >= kit::kControlVersion;
}

// Opens card `index` and learns its address spaces; the reason on failure, empty on success.
std::string openCardAt(Pallix& p, uint32_t index)
{
    // Each open gets a fresh handle. Both closeCard and a failed openCard drop it again.
    p.device = std::make_unique<kit::ControlDevice>(places());
    if (!versionGood(*p.device))
        return "Incorrect WinDriver version\n";

    kit::ScanRecord scan = {};
    scan.vendor = kit::kVendorId;
    scan.device = kit::kDeviceId;
    // The scan's status is not checked. A record that is still zeroed reads as count 0, which
    // means no card.
    p.device->request(kit::kRequestScan, &scan, sizeof scan);
    if (scan.count == 0)
        return "Could not find PCI card\n";
    // The index must be below both the count found and the slots array. For example, with a count
    // of 3, an index of 3 is out of range.
    if (index >= scan.count || index >= std::size(scan.slots))
        return "Card out of range of available cards\n";

    kit::CardRegisterRecord& card = p.card;
    card = {};
    card.info.bus = scan.slots[index].bus;
    card.info.slot = scan.slots[index].slot;
    card.info.function = scan.slots[index].function;
    card.options = 1; // keep the interrupt, shareable
    // Registration happens only after the info request succeeds. A card handle of 0 after a
    // reported success is still a failure, and zeroing it keeps cardIsOpen false.
    if (p.device->request(kit::kRequestCardInfo, &card.info, sizeof card.info) != kit::Status::Ok ||
        p.device->request(kit::kRequestRegisterCard, &card, sizeof card) != kit::Status::Ok || card.card == 0) {
        card.card = 0;
        // The kit's reason names the file and the cause, for whoever sets the machine up.
        return "Failed locking device.\n" + p.device->reason();
    }

    // Which base-address register each memory or I/O item of the card belongs to.
    uint32_t bars[kSpaces + 1] = {};
    // For i from 0 to 5 this reads config offset 0x10 + 4i (0x10, 0x14, up to 0x24), so i = 2
    // reads 0x18. For i = 6 it reads offset 0x30 into bars[6].
    for (int i = 0; i <= kSpaces; ++i) {
        kit::ConfigRecord config = {card.info.bus, card.info.slot, card.info.function,
                                    i < kSpaces ? 0x10u + 4u * i : 0x30u, &bars[i], 4, 0};
        p.device->request(kit::kRequestReadConfig, &config, sizeof config);
    }
    bool haveIrq = false, haveSpace = false;
    // Each memory or I/O item is matched to the register whose base equals the item's start
    // address. Bit 0 marks I/O; the low 2 bits (I/O) or 4 bits (memory) are masked off. So
    // 0xE0001008 is memory at 0xE0001000, and 0xD001 is I/O at 0xD000. A zero base matches
    // nothing.
    for (uint32_t n = 0; n < card.info.itemCount; ++n) {
        kit::CardItem& item = card.info.items[n];
        if (item.kind == kit::kItemInterrupt) {
            haveIrq = true;
            continue;
        }
        for (int i = 0; i < kSpaces; ++i) {
            bool io = bars[i] & 1;
            uint64_t base = bars[i] & (io ? ~uint32_t{3} : ~uint32_t{0xF});
            if (base != 0 && base == item.startAddress() && io == (item.kind == kit::kItemIo)) {
                item.space = static_cast<uint32_t>(i);
                p.spaceActive[i] = true;
                p.spaceMemory[i] = !io;
                haveSpace = true;
            }
        }
    }
    // The card needs at least one interrupt item and one matched space. Otherwise it is
    // unregistered again and left reading as closed.
    if (!haveIrq || !haveSpace) {
        p.device->request(kit::kRequestUnregisterCard, &card, sizeof card);
        card.card = 0;
        return "Card does not have all items expected for PALLIX\n";
    }
    return {};
}

// value carries data in for writes and out for reads. It is overwritten from the record whatever
// the status.
kit::Status transfer(uint32_t command, uint32_t space, uint32_t offset, uint32_t& value)
{
    Pallix& p = pallix();
    kit::TransferRecord t = {p.card.card, space, offset, command, value, 0};
    kit::Status s = p.device->request(kit::kRequestTransfer, &t, sizeof t);
    value = t.value;
    return s;
}

// Read-modify-write of the bridge's interrupt control register.
void changeInterruptControl(uint32_t set, uint32_t clear)
{
    uint32_t value = 0;
    // On a failed read nothing is written, so the register is never written from a zero that was
    // not read.
    if (transfer(kit::kReadDword, 0, kit::kInterruptControl, value) != kit::Status::Ok)
        return;
    // For example, with value 0x05, set 0x80 and clear 0x01, the result is 0x85 & ~0x01 = 0x84.
    value = (value | set) & ~clear;
    transfer(kit::kWriteDword, 0, kit::kInterruptControl, value);
}

// The record names the open card and plug-in, with the irq taken from the first interrupt item.
// openCardAt guarantees that such an item exists.
kit::InterruptRecord interruptRecord()
{
    Pallix& p = pallix();
    kit::InterruptRecord r = {};
    r.card = p.card.card;
    r.plugin = p.plugin;
    for (uint32_t n = 0; n < p.card.info.itemCount; ++n) {
        if (p.card.info.items[n].kind == kit::kItemInterrupt) {
            r.irq = p.card.info.items[n].irq;
            break;
        }
    }
    return r;
}

// The user-level routine run for each interrupt: nothing to do but count it.
void onInterrupt(unsigned count) { pallix().interrupts += count; }

// Waits on a handle of its own until the interrupt is stopped.
void waitForInterrupts(std::unique_ptr<kit::ControlDevice> device, kit::InterruptRecord record)
{
    // The loop ends at the first wait that fails or reports stopped. Each successful wait adds its
    // count.
    for (;;) {
        kit::Status s = device->request(kit::kRequestWaitInterrupt, &record, sizeof record);
        if (s != kit::Status::Ok || record.stopped)
            return;
        onInterrupt(record.count);
    }
}

} // namespace

bool cardIsOpen() { return pallix().card.card != 0; }

int openCard()
{
    Pallix& p = pallix();
    // Every failure returns 1 with an error text set. Success returns 0.
    if (cardIsOpen()) {
        setError("PALLIX Card already opened");
        return 1;
    }
    clearError();
    {
        // The probe handle checks the version before any state changes and is closed when this
        // block ends.
        kit::ControlDevice probe(places());
        if (!versionGood(probe)) {
            setError("Can't find WinDriver");
            return 1;
        }
    }
    std::memset(p.spaceActive, 0, sizeof p.spaceActive);
    std::memset(p.spaceMemory, 0, sizeof p.spaceMemory);
    // The interrupt count restarts at zero with each open.
    p.interrupts = 0;
    // On failure openCardAt has already zeroed the card handle, so dropping the device leaves
    // everything closed.
    if (std::string reason = openCardAt(p, 0); !reason.empty()) {
        setError("No Card Found:  %s", reason.c_str());
        p.device.reset();
        return 1;
    }
    // From here on the card stays open until closePALLIX.
    if (!p.spaceActive[kit::kRegisterSpace]) {
        setError("Memory Space 1 not active");
        return 1;
    }

    // The plug-in gets byte reads and writes in the register space from offset 0, plus the
    // interrupt control offset, with interrupts off.
    p.openData = {};
    p.openData.name = kit::kPluginName;
    p.openData.card = p.card.card;
    p.openData.readRegister = {p.card.card, kit::kRegisterSpace, 0, kit::kReadByte, 0, 0};
    p.openData.writeRegister = {p.card.card, kit::kRegisterSpace, 0, kit::kWriteByte, 0, 0};
    p.openData.interruptControl = kit::kInterruptControl;
    p.openData.interruptEnabled = 0;
    kit::PluginRecord open = {0, 0, 0, &p.openData};
    p.device->request(kit::kRequestOpenPlugin, &open, sizeof open);
    p.plugin = open.plugin;
    // The record starts with plug-in 0, so a request that left it untouched also reads as a failed
    // load.
    if (p.plugin == 0) {
        setError("Error loading KernelDriver");
        return 1;
    }
    return 0;
}

int closeCard()
{
    Pallix& p = pallix();
    if (!cardIsOpen()) {
        setError("PALLIX Card was never opened");
        return 1;
    }
    // Interrupts stop, and the waiter is joined, before the plug-in and card it names are closed.
    // After that come the plug-in close, the unregister, the handle drop, and finally the zeroed
    // card handle.
    disableInterrupts();
    if (p.plugin) {
        kit::PluginRecord close = {p.plugin, 0, 0, nullptr};
        p.device->request(kit::kRequestClosePlugin, &close, sizeof close);
        p.plugin = 0;
    }
    p.device->request(kit::kRequestUnregisterCard, &p.card, sizeof p.card);
    p.device.reset();
    p.card.card = 0;
    return 0;
}

// The call's result is ignored and no message writes the error text: the answer is in the record.
bool sendMessage(int message, void* record, uint32_t)
{
    // The size is not used, because the kit gets a pointer to the record.
    Pallix& p = pallix();
    kit::PluginRecord call = {p.plugin, static_cast<uint16_t>(message), 0, record};
    return p.device->request(kit::kRequestCallPlugin, &call, sizeof call) == kit::Status::Ok;
}

int enableInterrupts()
{
    Pallix& p = pallix();
    // When the card is closed or interrupts are already enabled, this returns 0 and does nothing,
    // so a second thread is never started.
    if (!cardIsOpen() || p.irqEnabled)
        return 0;
    kit::InterruptRecord record = interruptRecord();
    p.device->request(kit::kRequestEnableInterrupt, &record, sizeof record);
    // Success is judged from the record's enabled flag, not from the request status.
    if (!record.enabled) {
        setError("failed enabling interrupt");
        return 1;
    }
    // The thread gets its own handle from reopen and a copy of the record. The bridge bits are set
    // only after it exists, edge-clear first and then line-enable, as two read-modify-writes.
    p.waiter = std::thread(waitForInterrupts, p.device->reopen(), record);
    p.irqEnabled = true;
    changeInterruptControl(kLineEdgeClear, 0);
    changeInterruptControl(kLineEnable, 0);
    return 0;
}

void disableInterrupts()
{
    Pallix& p = pallix();
    if (!cardIsOpen() || !p.irqEnabled)
        return;
    // The line is disabled at the card first, then in the kit, then the waiter is joined.
    // irqEnabled clears only after that, so a later enable starts cleanly.
    changeInterruptControl(0, kLineEnable);
    kit::InterruptRecord record = interruptRecord();
    p.device->request(kit::kRequestDisableInterrupt, &record, sizeof record);
    if (p.waiter.joinable())
        p.waiter.join();
    p.irqEnabled = false;
}

void raiseSoftwareInterrupt()
{
    // When the card is closed this does nothing.
    if (cardIsOpen())
        changeInterruptControl(kSoftwareInterrupt, 0);
}

// This counts interrupts since the last openCard, which reset the count to zero.
unsigned interruptsTaken() { return pallix().interrupts; }

} // namespace quorlan::cardlib
