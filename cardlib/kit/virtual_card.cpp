// Virtual cards: the client side of quorlan-cardsim's socket and of its shared page.

#include "cardlib/kit/backends.h"
#include "cardlib/kit/fast_channel.h"
#include "cardlib/kit/plugin.h"
#include "cardlib/kit/wire.h"

#include <algorithm>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorlan::kit::virt {

namespace {

using wire::Op;
using wire::ReplyHeader;
using wire::RequestHeader;

// The address spaces a virtual card reports, laid out as the real card's bridge has them: the
// bridge's registers in memory space 0 and I/O space 1, the card's registers in I/O space 3.
constexpr uint64_t kBridgeMemory = 0xFEBF0000, kBridgeIo = 0xE000, kRegistersIo = 0xD000;
// Reported as the card's interrupt line in readInfo and in byte 0x3C of the configuration space
// that readConfig builds.
constexpr unsigned kVirtualIrq = 11;

// Fixed layout every virtual card reports. The bridge spaces are 0x80 bytes, enough for the
// interrupt control register at 0x4C. The register space is 0x10 bytes, one per register. Spaces
// 2, 4 and 5 keep size 0, so spaceActive reports them inactive.
CardInfo virtualInfo()
{
    CardInfo info;
    info.spaces[0] = {kBridgeMemory, 0x80, true};
    info.spaces[1] = {kBridgeIo, 0x80, false};
    info.spaces[kRegisterSpace] = {kRegistersIo, 0x10, false};
    info.irq = kVirtualIrq;
    return info;
}

RequestHeader request(Op op, uint32_t reg = 0, uint32_t value = 0, int message = 0)
{
    // The message number is narrowed to 8 bits; the plug-in's messages 1 to 7 fit.
    return RequestHeader{static_cast<uint8_t>(op), static_cast<uint8_t>(message), 0, reg, value};
}

class Waiter final : public InterruptWaiter {
public:
    explicit Waiter(int fd) : fd_(fd) {}
    ~Waiter() override { close(fd_); }

    Status wait(uint32_t& count) override
    {
        ReplyHeader reply{};
        Status status = wire::exchange(fd_, request(Op::WaitIrq), nullptr, 0, reply, nullptr, 0);
        count = reply.value;
        // A closed connection, whether from cancel() or from the daemon going away, becomes
        // Stopped, as InterruptWaiter promises.
        return status == Status::Disconnected ? Status::Stopped : status;
    }
    // Ends a wait in progress whatever the daemon does.
    void cancel() override { shutdown(fd_, SHUT_RDWR); }

private:
    int fd_;
};

class VirtualCard final : public Card {
public:
    VirtualCard(Location where, int fd) : where_(std::move(where)), fd_(fd) {}
    ~VirtualCard() override { close(fd_); }

    const Location& location() const override { return where_; }
    bool spaceActive(int space) const override
    {
        // Answered from the fixed layout, without asking the daemon.
        return space >= 0 && space < static_cast<int>(info_.spaces.size()) && info_.spaces[space].size != 0;
    }

    Status readRegister(uint32_t reg, uint8_t& value) override
    {
        uint32_t v = 0;
        Status status = access(Op::Read, reg, 0, v);
        // Only the reply's low byte is the register's value.
        value = static_cast<uint8_t>(v);
        return status;
    }
    Status writeRegister(uint32_t reg, uint8_t value) override
    {
        uint32_t ignored = 0;
        return access(Op::Write, reg, value, ignored);
    }
    Status readBridge(uint32_t offset, uint32_t& value) override
    {
        return access(Op::ReadBridge, offset, 0, value);
    }
    Status writeBridge(uint32_t offset, uint32_t value) override
    {
        uint32_t ignored = 0;
        return access(Op::WriteBridge, offset, value, ignored);
    }

    Status callPlugin(int message, void* record, uint32_t size, uint32_t& result) override
    {
        // Checked before anything is sent. A size of 0 with a null record is allowed.
        if (size > wire::kMaxRecord || (size && !record))
            return Status::InvalidArgument;
        // Only register messages with exactly a PortRecord take the fast channel. The record is
        // copied in and out with memcpy because the caller's buffer may not be aligned. It is
        // written back only on Ok, so a failed call leaves it unchanged.
        if (fast_ && (message == kMsgReadPort || message == kMsgWritePort) && size == sizeof(PortRecord)) {
            PortRecord port;
            std::memcpy(&port, record, sizeof port);
            uint32_t data = 0;
            Status status = fast_->call(Op::Plugin, static_cast<uint32_t>(message), port.reg, port.data,
                                        result, data);
            if (status == Status::Ok) {
                port.data = static_cast<uint8_t>(data);
                std::memcpy(record, &port, sizeof port);
            }
            return status;
        }
        ReplyHeader reply{};
        // The same buffer is sent and receives the daemon's changed record.
        Status status = wire::exchange(fd_, request(Op::Plugin, 0, 0, message), record, size, reply,
                                       record, size);
        result = reply.value;
        return status;
    }

    Status enableInterrupt() override
    {
        uint32_t ignored = 0;
        Status status = call(request(Op::EnableIrq), ignored);
        // Follows the daemon's answer, so a failed enable also clears an earlier enabled state.
        enabled_ = status == Status::Ok;
        return status;
    }
    Status disableInterrupt() override
    {
        uint32_t ignored = 0;
        // Cleared before the request, so the card reads as disabled even when the daemon's answer
        // fails.
        enabled_ = false;
        return call(request(Op::DisableIrq), ignored);
    }
    bool interruptEnabled() const override { return enabled_; }

    // A second connection, which the daemon accepts only from the process that holds the card.
    Status openInterruptWaiter(std::unique_ptr<InterruptWaiter>& waiter) override
    {
        Status status;
        int fd = wire::connectTo(where_.path, status);
        if (fd < 0)
            return status;
        ReplyHeader reply{};
        status = wire::exchange(fd, request(Op::Attach, 0, wire::kProtocolVersion), nullptr, 0, reply,
                                nullptr, 0);
        if (status != Status::Ok) {
            close(fd);
            return status;
        }
        waiter = std::make_unique<Waiter>(fd);
        return Status::Ok;
    }

    Status claim()
    {
        ReplyHeader reply{};
        std::vector<int> received;
        Status status = wire::exchange(fd_, request(Op::Claim, 0, wire::kProtocolVersion), nullptr, 0, reply,
                                       nullptr, 0, nullptr, &received);
        // Descriptors are handed on only when exactly kDescriptors came. Any other count is closed
        // below, so none leak.
        if (status == Status::Ok && received.size() == fast::kDescriptors) {
            int fds[fast::kDescriptors];
            std::copy(received.begin(), received.end(), fds);
            // Without the fast channel the card still works over the socket.
            (void)fast::Client::open(fds, fd_, fast_);
            // The claim's own status decides the open, whatever the fast channel did.
            return status;
        }
        for (int fd : received)
            close(fd);
        return status;
    }

private:
    // A register or bridge access: through the fast channel when there is one.
    Status access(Op op, uint32_t reg, uint32_t value, uint32_t& result)
    {
        if (!fast_)
            return call(request(op, reg, value), result);
        uint32_t data = 0;
        // Register and bridge ops carry message 0 on the fast channel.
        return fast_->call(op, 0, reg, value, result, data);
    }
    Status call(const RequestHeader& r, uint32_t& value)
    {
        ReplyHeader reply{};
        Status status = wire::exchange(fd_, r, nullptr, 0, reply, nullptr, 0);
        value = reply.value;
        return status;
    }

    Location where_;
    int fd_;
    std::unique_ptr<fast::Client> fast_;
    CardInfo info_ = virtualInfo();
    bool enabled_ = false;
};

} // namespace

Status scan(const std::string& folder, std::vector<Location>& found)
{
    Status status = wire::checkFolderForClient(folder);
    if (status != Status::Ok)
        return status == Status::NotFound ? Status::Ok : status;
    std::string path = wire::socketPath(folder);
    struct stat st{};
    // lstat, so a symlink in place of the socket is not followed and is not a card.
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return Status::Ok;
    // Only a daemon that answers, as a trusted user, is a card; a socket left behind is not.
    int fd = wire::connectTo(path, status);
    if (fd < 0)
        return status == Status::NotFound ? Status::Ok : status;
    // This connection only tests that a daemon answers; openCard connects anew.
    close(fd);
    Location where;
    where.backend = Backend::Virtual;
    where.path = path;
    found.push_back(std::move(where));
    return Status::Ok;
}

Status readInfo(const Location&, CardInfo& info)
{
    // The location is not consulted: every virtual card looks the same.
    info = virtualInfo();
    return Status::Ok;
}

// The configuration space a virtual card shows: its ids, and base-address registers that match
// the spaces it reports.
Status readConfig(const Location&, uint32_t offset, void* buffer, uint32_t size)
{
    uint8_t config[256] = {};
    auto put32 = [&](uint32_t at, uint32_t v) { std::memcpy(config + at, &v, 4); };
    // Vendor in the low half, device in the high half of the first word.
    put32(0x00, kVendorId | (uint32_t{kDeviceId} << 16));
    CardInfo info = virtualInfo();
    for (int i = 0; i < 6; ++i) {
        const SpaceInfo& s = info.spaces[i];
        if (s.size)
            put32(0x10 + 4 * i, static_cast<uint32_t>(s.start) | (s.memory ? 0u : 1u));
    }
    config[0x3C] = static_cast<uint8_t>(info.irq);
    // Interrupt pin 1, so the line in 0x3C is in use.
    config[0x3D] = 1;
    // Written so that offset plus size cannot overflow. Offset 256 with size 0 passes. Offset 250
    // with size 8 fails, since 8 > 256 − 250 = 6.
    if (offset > sizeof config || size > sizeof config - offset)
        return Status::BadResource;
    std::memcpy(buffer, config + offset, size);
    return Status::Ok;
}

Status open(const Location& where, std::unique_ptr<Card>& card)
{
    Status status;
    int fd = wire::connectTo(where.path, status);
    if (fd < 0)
        return status;
    // From here the VirtualCard owns fd, so a failed claim closes it when opened is destroyed.
    // `card` is changed only on success.
    auto opened = std::make_unique<VirtualCard>(where, fd);
    status = opened->claim();
    if (status == Status::Ok)
        card = std::move(opened);
    return status;
}

} // namespace quorlan::kit::virt
