/*
 * Front end over the two backends: each call on a Location goes to the sysfs or the virtual
 * backend by its backend field, and failures are turned into text. scanCards() merges both
 * backends' results, and playPluginMessage() replays the plug-in's port messages onto a
 * RegisterPort.
 */
#include "cardlib/kit/kit.h"

#include "cardlib/kit/backends.h"
#include "cardlib/kit/plugin.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace quorlan::kit {

const char* statusText(Status status)
{
    switch (status) {
    case Status::Ok: return "Success";
    case Status::NotFound: return "Not found";
    case Status::AccessDenied: return "Access denied";
    case Status::IoError: return "Input/output error";
    case Status::BadResource: return "No such address space or offset";
    case Status::Busy: return "The card is in use by another program";
    case Status::Refused: return "Refused: the peer runs as another user";
    case Status::InsecureFolder: return "The virtual card's folder is open to other users";
    case Status::Protocol: return "Unexpected answer from the virtual card";
    case Status::Disconnected: return "The virtual card has gone away";
    case Status::NotSupported: return "Not supported by this card";
    case Status::Stopped: return "Interrupt stopped";
    case Status::InvalidArgument: return "Invalid argument";
    case Status::Gone: return "The card is gone";
    case Status::NotEnabled: return "The card's decoding is off";
    case Status::NoAnswer: return "The card does not answer";
    }
    // Reached for any value outside the listed statuses.
    return "Unknown status";
}

// Per user, so that each user's station finds that user's virtual card; nothing to configure.
std::string Places::defaultSocketFolder()
{
    // The user's runtime folder is theirs alone from login on; /tmp is a fallback whose name
    // another user could take first (the daemon then refuses it).
    const char* runtime = ::secure_getenv("XDG_RUNTIME_DIR");
    // Only an absolute path is used; otherwise the folder falls back to /tmp with the effective
    // user id, for instance /tmp/quorlan-cardsim-1000.
    if (runtime && runtime[0] == '/')
        return std::string(runtime) + "/quorlan-cardsim";
    return "/tmp/quorlan-cardsim-" + std::to_string(geteuid());
}

Status scanCards(const Places& places, uint16_t vendor, uint16_t device, std::vector<Location>& found)
{
    // Real cards are listed first, then the virtual one.
    found.clear();
    Status real = sysfs::scan(places.sysfsRoot, vendor, device, found);
    Status virtualCard = Status::Ok;
    // The virtual card is looked for only when the request names the kit's own vendor and device
    // IDs.
    if (vendor == kVendorId && device == kDeviceId)
        virtualCard = virt::scan(places.socketFolder, found);
    // Any card found makes the scan succeed even if one backend failed; with none, the real
    // backend's failure comes first, then the virtual one's.
    if (!found.empty())
        return Status::Ok;
    return real != Status::Ok ? real : virtualCard;
}

namespace {

Status explained(Status status, std::string& why, std::string* reason)
{
    // Empty on success; otherwise the backend's cause, or the status's text when it gave none.
    if (reason)
        *reason = status == Status::Ok ? std::string() : why.empty() ? std::string(statusText(status)) : why;
    return status;
}

} // namespace

Status readCardInfo(const Location& where, CardInfo& info, std::string* reason)
{
    // Reset first so that a failed read leaves default info.
    info = CardInfo{};
    std::string why;
    // The virtual backend gives no cause, so its failures are described by the status text.
    Status status = where.backend == Backend::Sysfs ? sysfs::readInfo(where, info, why) : virt::readInfo(where, info);
    return explained(status, why, reason);
}

Status readConfig(const Location& where, uint32_t offset, void* buffer, uint32_t size)
{
    return where.backend == Backend::Sysfs ? sysfs::readConfig(where, offset, buffer, size)
                                           : virt::readConfig(where, offset, buffer, size);
}

Status openCard(const Location& where, std::unique_ptr<Card>& card, std::string* reason)
{
    // Cleared first, so a failed open leaves the card null.
    card.reset();
    std::string why;
    Status status = where.backend == Backend::Sysfs ? sysfs::open(where, card, why) : virt::open(where, card);
    return explained(status, why, reason);
}

uint32_t playPluginMessage(int message, void* record, uint32_t size, RegisterPort& port)
{
    switch (message) {
    case kMsgReadPort:
    case kMsgWritePort: {
        // A missing or short record is ignored and answered with 0.
        if (!record || size < sizeof(PortRecord))
            return 0;
        PortRecord r;
        // Copied in and out, so the caller's record need not be aligned for PortRecord.
        std::memcpy(&r, record, sizeof r);
        if (message == kMsgReadPort)
            r.data = port.readPort(r.reg);
        else
            port.writePort(r.reg, r.data);
        std::memcpy(record, &r, sizeof r);
        return 0;
    }
    // Only the version message returns a value; the port messages answer in the record and return
    // 0.
    case kMsgVersion: return kPluginVersion;
    default: return 0;
    }
}

} // namespace quorlan::kit
