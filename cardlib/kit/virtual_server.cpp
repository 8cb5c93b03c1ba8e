#include "cardlib/kit/virtual_server.h"

#include "cardlib/kit/kit.h"
#include "cardlib/kit/wire.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorlan::kit {

using wire::Op;

namespace {

constexpr uint32_t kRegisterCount = 16;
constexpr uint32_t kSoftwareInterrupt = 0x80;

// Registers outside the card's sixteen read as an empty bus and take no writes.
class BoundedPort final : public RegisterPort {
public:
    explicit BoundedPort(RegisterPort& inner) : inner_(inner) {}
    uint8_t readPort(uint32_t reg) override { return reg < kRegisterCount ? inner_.readPort(reg) : 0xFF; }
    void writePort(uint32_t reg, uint8_t value) override
    {
        if (reg < kRegisterCount)
            inner_.writePort(reg, value);
    }

private:
    RegisterPort& inner_;
};

} // namespace

std::string VirtualCardModel::command(std::string_view text, bool& ok, bool&)
{
    ok = false;
    return "unknown command: " + std::string(text) + "\n";
}

VirtualCardServer::VirtualCardServer(std::string folder, VirtualCardModel& model)
    : folder_(std::move(folder)), path_(wire::socketPath(folder_)), model_(model),
      buffer_(sizeof(wire::RequestHeader) + wire::kMaxText)
{
}

VirtualCardServer::~VirtualCardServer()
{
    for (Client& c : clients_)
        close(c.fd);
    if (listenFd_ >= 0) {
        close(listenFd_);
        unlink(path_.c_str());
    }
    for (int fd : wakeFds_)
        if (fd >= 0)
            close(fd);
}

bool VirtualCardServer::listen(std::string& why)
{
    if (!wire::prepareFolderForServer(folder_, why))
        return false;
    Status status;
    int probe = wire::connectTo(path_, status);
    if (probe >= 0) {
        close(probe);
        why = "a virtual card is already running at " + path_;
        return false;
    }
    if (status == Status::Refused) {
        why = "another user's daemon answers at " + path_;
        return false;
    }
    unlink(path_.c_str()); // a socket left behind by a daemon that did not end cleanly

    sockaddr_un addr{};
    if (path_.size() >= sizeof addr.sun_path) {
        why = "socket path too long: " + path_;
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    listenFd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 8) != 0 || pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        why = "cannot listen at " + path_ + ": " + std::strerror(errno);
        if (listenFd_ >= 0)
            close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    return true;
}

void VirtualCardServer::stop()
{
    char c = 1;
    if (wakeFds_[1] >= 0)
        (void)!write(wakeFds_[1], &c, 1);
}

void VirtualCardServer::run()
{
    std::vector<pollfd> fds;
    // A station's register accesses come in bursts. After serving the holder the loop waits on
    // the holder's socket alone, so that its next request costs one system call and no poll;
    // after a run of requests, or once the holder falls quiet, everyone else gets a turn.
    bool holderActive = false;
    int streak = 0;
    while (!stopping_) {
        if (holderActive && holder_ >= 0 && streak < kStreak) {
            size_t h = 0;
            while (clients_[h].fd != holder_)
                ++h;
            Served s = serve(clients_[h], true);
            if (s == Served::Request) {
                ++streak;
                continue;
            }
            if (s == Served::Gone)
                drop(h);
        }
        holderActive = false;
        streak = 0;
        fds.clear();
        fds.push_back({listenFd_, POLLIN, 0});
        fds.push_back({wakeFds_[0], POLLIN, 0});
        for (const Client& c : clients_)
            fds.push_back({c.fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents)
            break;
        // Clients first, from the back so that dropping one leaves the others' indexes intact.
        for (size_t i = clients_.size(); i-- > 0;) {
            if (!fds[i + 2].revents)
                continue;
            const bool isHolder = clients_[i].fd == holder_;
            Served s = serve(clients_[i], false);
            if (s == Served::Gone)
                drop(i);
            else if (s == Served::Request && isHolder)
                holderActive = true;
        }
        if (fds[0].revents & POLLIN)
            accept();
    }
}

void VirtualCardServer::accept()
{
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    if (clients_.size() >= kMaxClients) {
        Client busy{fd};
        reply(busy, static_cast<uint32_t>(Status::Busy), 0);
        close(fd);
        return;
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len);
    // Another user's peer is answered Refused at its first request and then dropped; answering
    // after reading it means our hang-up does not discard the answer.
    clients_.push_back(Client{fd, cred.pid, wire::peerTrusted(fd) ? Role::None : Role::Refused, false});
}

void VirtualCardServer::reply(const Client& client, uint32_t status, uint32_t value, const void* data,
                              size_t size)
{
    wire::ReplyHeader header{status, value};
    iovec out[2] = {{&header, sizeof header}, {const_cast<void*>(data), size}};
    msghdr msg{};
    msg.msg_iov = out;
    msg.msg_iovlen = size ? 2 : 1;
    // A client that does not read its replies is dropped at its next request or hang-up.
    (void)sendmsg(client.fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void VirtualCardServer::drop(size_t index)
{
    Client& c = clients_[index];
    if (c.fd == holder_) {
        // The process went away: the card stays as it is, as a real card would, but the
        // interrupt it had enabled goes with it.
        holder_ = -1;
        held_ = false;
        holderPid_ = 0;
        irqEnabled_ = false;
        pending_ = 0;
    }
    close(c.fd);
    clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(index));
    deliverInterrupts();
}

void VirtualCardServer::writeBridge(uint32_t offset, uint32_t value)
{
    size_t index = offset / 4;
    if (offset % 4 != 0 || index >= bridge_.size())
        return;
    if (index == kInterruptRegister && (value & kSoftwareInterrupt)) {
        // The software interrupt is acknowledged by the plug-in's handler as it is taken, so the
        // bit does not stay set.
        value &= ~kSoftwareInterrupt;
        ++raised_;
        if (irqEnabled_)
            ++pending_;
    }
    bridge_[index] = value;
    if (index == kInterruptRegister)
        interruptControl_ = value;
    deliverInterrupts();
}

void VirtualCardServer::deliverInterrupts()
{
    for (Client& c : clients_) {
        if (c.role != Role::Waiter || !c.waiting)
            continue;
        if (!irqEnabled_) {
            c.waiting = false;
            reply(c, static_cast<uint32_t>(Status::Stopped), 0);
        } else if (pending_ > 0) {
            c.waiting = false;
            reply(c, static_cast<uint32_t>(Status::Ok), pending_);
            pending_ = 0;
        }
    }
}

VirtualCardServer::Served VirtualCardServer::serve(Client& client, bool wait)
{
    ssize_t n;
    do
        n = recv(client.fd, buffer_.data(), buffer_.size(), wait ? 0 : MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return Served::Nothing;
    if (n <= 0)
        return Served::Gone;
    wire::RequestHeader request;
    if (static_cast<size_t>(n) < sizeof request) {
        reply(client, static_cast<uint32_t>(Status::Protocol), 0);
        return Served::Request;
    }
    std::memcpy(&request, buffer_.data(), sizeof request);
    uint8_t* payload = buffer_.data() + sizeof request;
    size_t payloadSize = static_cast<size_t>(n) - sizeof request;
    auto answer = [&](Status s, uint32_t value = 0) { reply(client, static_cast<uint32_t>(s), value); };

    if (client.role == Role::Refused) {
        answer(Status::Refused);
        return Served::Gone;
    }
    const Op op = static_cast<Op>(request.op);
    if (op == Op::Command) {
        bool ok = true, stop = false;
        std::string text = model_.command(
            std::string_view(reinterpret_cast<const char*>(payload), payloadSize), ok, stop);
        if (text.size() > wire::kMaxText)
            text.resize(wire::kMaxText);
        reply(client, static_cast<uint32_t>(ok ? Status::Ok : Status::InvalidArgument), 0, text.data(),
              text.size());
        stopping_ = stopping_ || stop;
        return Served::Request;
    }
    if (op == Op::Claim || op == Op::Attach) {
        if (request.value != wire::kProtocolVersion || client.role != Role::None) {
            answer(Status::Protocol);
        } else if (op == Op::Claim && holder_ >= 0) {
            answer(Status::Busy);
        } else if (op == Op::Attach && (holder_ < 0 || client.pid != holderPid_)) {
            answer(Status::Busy);
        } else {
            client.role = op == Op::Claim ? Role::Holder : Role::Waiter;
            if (op == Op::Claim) {
                // The wait on the holder's socket alone ends after this long without a request
                // (the kernel rounds it up to its clock tick).
                timeval quiet{0, 1000};
                setsockopt(client.fd, SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof quiet);
                holder_ = client.fd;
                held_ = true;
                holderPid_ = client.pid;
            }
            answer(Status::Ok);
        }
        return Served::Request;
    }
    if (client.role == Role::Waiter && op == Op::WaitIrq) {
        client.waiting = true;
        deliverInterrupts();
        return Served::Request;
    }
    if (client.role != Role::Holder) {
        answer(Status::Protocol);
        return Served::Request;
    }

    BoundedPort port(model_);
    switch (op) {
    case Op::Read: answer(Status::Ok, port.readPort(request.reg)); break;
    case Op::Write:
        port.writePort(request.reg, static_cast<uint8_t>(request.value));
        answer(Status::Ok);
        break;
    case Op::ReadBridge:
        if (request.reg % 4 != 0 || request.reg / 4 >= bridge_.size())
            answer(Status::BadResource);
        else
            answer(Status::Ok, bridge_[request.reg / 4]);
        break;
    case Op::WriteBridge:
        if (request.reg % 4 != 0 || request.reg / 4 >= bridge_.size()) {
            answer(Status::BadResource);
        } else {
            writeBridge(request.reg, request.value);
            answer(Status::Ok);
        }
        break;
    case Op::Plugin: {
        if (payloadSize > wire::kMaxRecord) {
            answer(Status::InvalidArgument);
            break;
        }
        uint8_t record[wire::kMaxRecord] = {};
        std::memcpy(record, payload, payloadSize);
        const auto size = static_cast<uint32_t>(payloadSize);
        uint32_t result = 0;
        PortRecord target{};
        std::memcpy(&target, record, std::min(sizeof target, payloadSize));
        if ((request.message == kMsgReadPort || request.message == kMsgWritePort) && target.reg >= kRegisterCount)
            result = playPluginMessage(request.message, record, size, port); // the empty bus answers
        else
            result = model_.pluginMessage(request.message, record, size);
        reply(client, static_cast<uint32_t>(Status::Ok), result, record, payloadSize);
        break;
    }
    case Op::EnableIrq:
        irqEnabled_ = true;
        pending_ = 0;
        answer(Status::Ok);
        break;
    case Op::DisableIrq:
        irqEnabled_ = false;
        pending_ = 0;
        answer(Status::Ok);
        deliverInterrupts();
        break;
    default: answer(Status::Protocol); break;
    }
    return Served::Request;
}

} // namespace quorlan::kit
