/*
 * Carries out the older interface's numbered requests against a Registry of scanned locations,
 * registered cards and open plug-ins. request() hands each code to carryOut(), which checks the
 * record's size through onRecord() and calls the matching handler with the registry's mutex held,
 * except for the interrupt wait. A card must appear in the most recent scan before its info can be
 * read, it can be registered or its configuration space read; registering yields a handle that
 * transfers, plug-ins and interrupts then address. reopen() shares one Registry, so a wait can
 * block on one handle while another disables the interrupt.
 */
#include "cardlib/kit/control_device.h"

#include "cardlib/kit/plugin.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace quorlan::kit {

struct ControlDevice::Registry {
    struct Registered {
        // Destroying the entry destroys the open card with it.
        std::unique_ptr<Card> card;
        // The info read at registration; enableInterrupt() checks the requested irq against it.
        CardInfo info;
        // Shared so that a wait in progress keeps its waiter alive after disable or unregister
        // drops this reference.
        std::shared_ptr<InterruptWaiter> waiter;
    };

    Places places;
    mutable std::mutex mutex;
    // The cause of the last failed request, read through reason().
    std::string reason;
    // Replaced by every scan; a pointer from scanned() is valid only until the next one.
    std::vector<Location> lastScan;
    std::map<uint32_t, Registered> cards;
    std::map<uint32_t, uint32_t> plugins; // plug-in handle -> card handle
    // One counter for card and plug-in handles, starting at 1 so that 0 can mean failure.
    uint32_t nextHandle = 1;

    const Location* scanned(uint32_t bus, uint32_t slot, uint32_t function) const
    {
        // Matches the record's combined bus, so both domain and bus must agree.
        for (const Location& l : lastScan)
            if (recordBus(l) == bus && l.slot == slot && l.function == function)
                return &l;
        return nullptr;
    }
    // Domain 1, bus 0x3a gives 0x13a, the form the records carry.
    static uint32_t recordBus(const Location& l) { return l.domain << 8 | l.bus; }
    Registered* card(uint32_t handle)
    {
        auto it = cards.find(handle);
        return it == cards.end() ? nullptr : &it->second;
    }
    Registered* pluginCard(uint32_t plugin)
    {
        auto it = plugins.find(plugin);
        // Null when the plug-in is unknown or its card is no longer registered.
        return it == plugins.end() ? nullptr : card(it->second);
    }
};

ControlDevice::ControlDevice(const Places& places) : registry_(std::make_shared<Registry>())
{
    registry_->places = places;
}

ControlDevice::ControlDevice(std::shared_ptr<Registry> registry) : registry_(std::move(registry)) {}

ControlDevice::~ControlDevice() = default;

std::unique_ptr<ControlDevice> ControlDevice::reopen() const
{
    // The private constructor shares this registry rather than building a new one.
    return std::unique_ptr<ControlDevice>(new ControlDevice(registry_));
}

namespace {

template <class R> R* as(void* record, uint32_t size)
{
    // A null record, or one whose size differs from sizeof(R), gives null, which onRecord() turns
    // into InvalidArgument.
    return record && size == sizeof(R) ? static_cast<R*>(record) : nullptr;
}

void describe(const CardInfo& info, const Location& where, CardInfoRecord& out)
{
    // Zeroing first leaves unused items as kItemNone and the reserved bytes as zero.
    std::memset(&out, 0, sizeof out);
    out.bus = ControlDevice::Registry::recordBus(where);
    out.slot = where.slot;
    out.function = where.function;
    for (const SpaceInfo& s : info.spaces) {
        // Spaces of size zero are left out, so items are packed and an item's index need not match
        // its space.
        if (s.size == 0)
            continue;
        CardItem& item = out.items[out.itemCount++];
        item.kind = s.memory ? kItemMemory : kItemIo;
        // Low half first: a start of 0x120000000 gives start[0] = 0x20000000 and start[1] = 1.
        item.start[0] = static_cast<uint32_t>(s.start);
        item.start[1] = static_cast<uint32_t>(s.start >> 32);
        item.size[0] = static_cast<uint32_t>(s.size);
        item.size[1] = static_cast<uint32_t>(s.size >> 32);
    }
    // The interrupt, when the card has one, comes after all address spaces.
    if (info.irq) {
        CardItem& item = out.items[out.itemCount++];
        item.kind = kItemInterrupt;
        item.irq = info.irq;
    }
}

Status transfer(Card& card, TransferRecord& t)
{
    uint8_t byte = 0;
    // A command that no case matches keeps this InvalidArgument.
    Status s = Status::InvalidArgument;
    switch (t.command) {
    case kReadByte:
        // Byte commands reach only the register space; dword commands only space 0 through the
        // bridge.
        if (t.space != static_cast<uint32_t>(kRegisterSpace))
            return Status::BadResource;
        s = card.readRegister(t.offset, byte);
        t.value = byte;
        break;
    case kWriteByte:
        if (t.space != static_cast<uint32_t>(kRegisterSpace))
            return Status::BadResource;
        s = card.writeRegister(t.offset, static_cast<uint8_t>(t.value));
        break;
    case kReadDword: s = t.space == 0 ? card.readBridge(t.offset, t.value) : Status::BadResource; break;
    case kWriteDword: s = t.space == 0 ? card.writeBridge(t.offset, t.value) : Status::BadResource; break;
    default: break;
    }
    return s;
}

// Each request on its record. All but the interrupt wait run under the registry's lock; `why`
// takes the cause of a failure where the kit knows it.
using Registry = ControlDevice::Registry;

// The handler is bound at compile time, so each request's record type and handler are fixed
// together in carryOut().
template <class R, Status (*handle)(Registry&, R&, std::string&)>
Status onRecord(Registry& r, void* record, uint32_t size, std::string& why)
{
    R* rec = as<R>(record, size);
    return rec ? handle(r, *rec, why) : Status::InvalidArgument;
}

Status version(Registry&, VersionRecord& rec, std::string&)
{
    // After the memset, strncpy with one byte less always leaves the text terminated.
    std::memset(&rec, 0, sizeof rec);
    rec.version = kControlVersion;
    std::strncpy(rec.text, "Quorlan PCI kit 5.00", sizeof rec.text - 1);
    return Status::Ok;
}

Status scan(Registry& r, ScanRecord& rec, std::string&)
{
    // lastScan is refilled even when the scan fails, so locations from earlier scans are no longer
    // accepted.
    Status s = scanCards(r.places, static_cast<uint16_t>(rec.vendor), static_cast<uint16_t>(rec.device),
                         r.lastScan);
    // count is the full number found; only the first 30 fit in slots.
    rec.count = static_cast<uint32_t>(r.lastScan.size());
    for (size_t i = 0; i < r.lastScan.size() && i < std::size(rec.slots); ++i) {
        const Location& l = r.lastScan[i];
        // Vendor and device are echoed from the request, not read from the card.
        rec.slots[i] = {Registry::recordBus(l), l.slot, l.function, rec.vendor, rec.device};
    }
    return s;
}

Status cardInfo(Registry& r, CardInfoRecord& rec, std::string& why)
{
    const Location* where = r.scanned(rec.bus, rec.slot, rec.function);
    if (!where)
        return Status::NotFound;
    CardInfo info;
    Status s = readCardInfo(*where, info, &why);
    // On failure the caller's record is left as it came.
    if (s == Status::Ok)
        describe(info, *where, rec);
    return s;
}

Status registerCard(Registry& r, CardRegisterRecord& rec, std::string& why)
{
    // Cleared first so that every failure path returns handle 0.
    rec.card = 0;
    const Location* where = r.scanned(rec.info.bus, rec.info.slot, rec.info.function);
    if (!where)
        return Status::NotFound;
    Registry::Registered entry;
    // Info is read before the open, and the entry is stored only when both succeed, so a
    // registered card always has its info.
    Status s = readCardInfo(*where, entry.info, &why);
    if (s == Status::Ok)
        s = openCard(*where, entry.card, &why);
    if (s != Status::Ok)
        return s;
    rec.card = r.nextHandle++;
    r.cards.emplace(rec.card, std::move(entry));
    return Status::Ok;
}

Status unregisterCard(Registry& r, CardRegisterRecord& rec, std::string&)
{
    // Plug-ins bound to this card are dropped first, so no plug-in handle outlives its card.
    for (auto it = r.plugins.begin(); it != r.plugins.end();)
        it = it->second == rec.card ? r.plugins.erase(it) : std::next(it);
    return r.cards.erase(rec.card) ? Status::Ok : Status::NotFound;
}

Status configSpace(Registry& r, ConfigRecord& rec, std::string&)
{
    if (!rec.buffer)
        return Status::InvalidArgument;
    const Location* where = r.scanned(rec.bus, rec.slot, rec.function);
    Status s = where ? readConfig(*where, rec.offset, rec.buffer, rec.size) : Status::NotFound;
    // The status is written both into the record and as the return value.
    rec.status = static_cast<uint32_t>(s);
    return s;
}

Status transferOnCard(Registry& r, TransferRecord& rec, std::string&)
{
    Registry::Registered* c = r.card(rec.card);
    Status s = c ? transfer(*c->card, rec) : Status::NotFound;
    rec.status = static_cast<uint32_t>(s);
    return s;
}

Status openPlugin(Registry& r, PluginRecord& rec, std::string&)
{
    rec.plugin = 0;
    auto* open = static_cast<const PluginOpenData*>(rec.data);
    // data must point to a PluginOpenData whose name equals kPluginName and whose card is
    // registered.
    if (!open || !open->name || std::strcmp(open->name, kPluginName) != 0)
        return Status::NotFound;
    if (!r.card(open->card))
        return Status::NotFound;
    // Shares the card counter: after registering card 1, the first plug-in gets 2.
    rec.plugin = r.nextHandle++;
    r.plugins[rec.plugin] = open->card;
    return Status::Ok;
}

Status closePlugin(Registry& r, PluginRecord& rec, std::string&)
{
    return r.plugins.erase(rec.plugin) ? Status::Ok : Status::NotFound;
}

Status callPlugin(Registry& r, PluginRecord& rec, std::string&)
{
    Registry::Registered* c = r.pluginCard(rec.plugin);
    if (!c)
        return Status::NotFound;
    uint32_t result = 0;
    // The record size comes from the message, not from the caller.
    Status s = c->card->callPlugin(rec.message, rec.data, pluginRecordSize(rec.message), result);
    // Only the low 16 bits of the plug-in's result fit the record.
    rec.result = static_cast<uint16_t>(result);
    return s;
}

Status enableInterrupt(Registry& r, InterruptRecord& rec, std::string&)
{
    rec.enabled = 0;
    Registry::Registered* c = r.card(rec.card);
    if (!c)
        return Status::NotFound;
    // Zero is refused even when it matches, as a card without an interrupt has irq 0.
    if (rec.irq == 0 || rec.irq != c->info.irq)
        return Status::BadResource;
    std::unique_ptr<InterruptWaiter> waiter;
    Status s = c->card->enableInterrupt();
    if (s == Status::Ok)
        s = c->card->openInterruptWaiter(waiter);
    // Failure of either step disables the interrupt again, so it is never left on without a
    // waiter.
    if (s != Status::Ok) {
        c->card->disableInterrupt();
        return s;
    }
    c->waiter = std::move(waiter);
    rec.enabled = 1;
    return Status::Ok;
}

Status disableInterrupt(Registry& r, InterruptRecord& rec, std::string&)
{
    Registry::Registered* c = r.card(rec.card);
    if (!c)
        return Status::NotFound;
    // Cancelling wakes a wait blocked on another handle; resetting then drops the registry's
    // reference.
    if (c->waiter)
        c->waiter->cancel();
    c->waiter.reset();
    return c->card->disableInterrupt();
}

// Takes the waiter under the lock and waits without it.
Status waitInterrupt(Registry& r, InterruptRecord& rec, std::string&)
{
    std::shared_ptr<InterruptWaiter> waiter;
    {
        std::lock_guard lock(r.mutex);
        if (Registry::Registered* c = r.card(rec.card))
            waiter = c->waiter;
    }
    // Without a waiter the record reports no interrupts, stopped, and Status::Stopped.
    rec.count = 0;
    rec.stopped = 1;
    if (!waiter)
        return Status::Stopped;
    uint32_t count = 0;
    Status s = waiter->wait(count); // without the lock: this blocks
    rec.count = count;
    // Any status other than Ok counts as stopped.
    rec.stopped = s == Status::Ok ? 0 : 1;
    return s;
}

} // namespace

std::string ControlDevice::reason() const
{
    // Locked because any handle sharing the registry may write the reason.
    std::lock_guard lock(registry_->mutex);
    return registry_->reason;
}

Status ControlDevice::request(uint32_t code, void* record, uint32_t size)
{
    std::string why;
    Status s = carryOut(code, record, size, why);
    // A failed wait leaves the stored reason alone, so the cause of the last other failed request
    // survives a wait that ends with Stopped.
    if (s != Status::Ok && code != kRequestWaitInterrupt) {
        std::lock_guard lock(registry_->mutex);
        // With no cause from the handler, the status's own text is stored.
        registry_->reason = why.empty() ? statusText(s) : why;
    }
    return s;
}

Status ControlDevice::carryOut(uint32_t code, void* record, uint32_t size, std::string& why)
{
    Registry& r = *registry_;
    // The wait blocks: it alone runs without the lock.
    if (code == kRequestWaitInterrupt)
        return onRecord<InterruptRecord, waitInterrupt>(r, record, size, why);

    // Held for the whole handler, including backend reads and opens, so requests from all handles
    // run one at a time.
    std::lock_guard lock(r.mutex);
    switch (code) {
    case kRequestVersion: return onRecord<VersionRecord, version>(r, record, size, why);
    case kRequestScan: return onRecord<ScanRecord, scan>(r, record, size, why);
    case kRequestCardInfo: return onRecord<CardInfoRecord, cardInfo>(r, record, size, why);
    case kRequestRegisterCard:
        return onRecord<CardRegisterRecord, registerCard>(r, record, size, why);
    case kRequestUnregisterCard:
        return onRecord<CardRegisterRecord, unregisterCard>(r, record, size, why);
    case kRequestReadConfig: return onRecord<ConfigRecord, configSpace>(r, record, size, why);
    case kRequestTransfer: return onRecord<TransferRecord, transferOnCard>(r, record, size, why);
    case kRequestOpenPlugin: return onRecord<PluginRecord, openPlugin>(r, record, size, why);
    case kRequestClosePlugin: return onRecord<PluginRecord, closePlugin>(r, record, size, why);
    case kRequestCallPlugin: return onRecord<PluginRecord, callPlugin>(r, record, size, why);
    case kRequestEnableInterrupt:
        return onRecord<InterruptRecord, enableInterrupt>(r, record, size, why);
    case kRequestDisableInterrupt:
        return onRecord<InterruptRecord, disableInterrupt>(r, record, size, why);
    // An unknown code is InvalidArgument, like a record of the wrong size.
    default: return Status::InvalidArgument;
    }
}

} // namespace quorlan::kit
