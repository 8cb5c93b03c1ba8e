#include "cardlib/kit/virtual_server.h"

#include "cardlib/kit/kit.h"
#include "cardlib/kit/wire.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/file.h>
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
    closeListener();
    if (lockFd_ >= 0)
        close(lockFd_);
    for (int fd : wakeFds_)
        if (fd >= 0)
            close(fd);
}

void VirtualCardServer::closeListener()
{
    if (listenFd_ < 0)
        return;
    close(listenFd_);
    listenFd_ = -1;
    struct stat s{};
    if (lstat(path_.c_str(), &s) == 0 && s.st_dev == socketDevice_ && s.st_ino == socketInode_)
        unlink(path_.c_str());
    close(lockFd_); // the lock goes with it, after the socket
    lockFd_ = -1;
}

bool VirtualCardServer::listen(std::string& why)
{
    if (!wire::prepareFolderForServer(folder_, why))
        return false;
    // The lock decides between servers started at once; the probe below finds one of another
    // user or of an older build, which takes no lock.
    const std::string lockPath = path_ + ".lock";
    lockFd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0 || flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        why = errno == EWOULDBLOCK ? "already running" : "cannot lock " + lockPath + ": " + std::strerror(errno);
        if (lockFd_ >= 0)
            close(lockFd_);
        lockFd_ = -1;
        return false;
    }
    Status status;
    int probe = wire::connectTo(path_, status);
    if (probe >= 0) {
        close(probe);
        why = "already running";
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
    struct stat s{};
    if (lstat(path_.c_str(), &s) == 0) {
        socketDevice_ = s.st_dev;
        socketInode_ = s.st_ino;
    }
    return true;
}

void VirtualCardServer::stop()
{
    char c = 1;
    if (wakeFds_[1] >= 0)
        (void)!write(wakeFds_[1], &c, 1);
}

namespace {

// How long the daemon keeps watching the fast channel after a request. An idle station reads the
// positions in short runs of accesses, some sixty a second: the daemon sleeps between the runs,
// and the first access of a run pays for one wake-up. While the station drives the axes it polls
// the card without a pause except for its own event handling and short rests; then the daemon
// stays awake through those gaps, because a wake-up can take milliseconds on a loaded machine and
// would cost an arc its tick.
constexpr auto kQuietWatch = std::chrono::microseconds(30);
constexpr auto kDrivingWatch = std::chrono::milliseconds(5);
// Driving: requests have come without a pause longer than kQuietWatch for this long. A run of
// position reads is over in a few hundred microseconds however fast the accesses are (most of it
// is the chips' busy time); an arc or a move polls for as long as it lasts. Measured in time, so
// that faster accesses (more polls in the same busy time) do not make an idle run look like
// driving. Driving ends with a pause longer than kDrivingWatch, when the daemon sleeps.
constexpr auto kDrivingRun = std::chrono::milliseconds(1);
// How often the sockets get a look while the fast channel is busy.
constexpr auto kSocketLook = std::chrono::microseconds(200);

} // namespace

void VirtualCardServer::pollSet(std::vector<pollfd>& fds) const
{
    fds.clear();
    fds.push_back({listenFd_, POLLIN, 0});
    fds.push_back({wakeFds_[0], POLLIN, 0});
    fds.push_back({fast_ ? fast_->bell() : -1, POLLIN, 0});
    fds.push_back({stopFd_, POLLIN, 0});
    for (const Client& c : clients_)
        fds.push_back({c.fd, POLLIN, 0});
}

bool VirtualCardServer::watchFastChannel(std::vector<pollfd>& fds)
{
    using Steady = std::chrono::steady_clock;
    auto lastLook = Steady::now();
    unsigned idlePolls = 0;
    while (fast_) {
        uint32_t op, message, reg, value;
        if (fast_->pending(op, message, reg, value)) {
            uint32_t result = 0, data = 0;
            Status s = access(op, message, reg, value, result, data);
            fast_->answer(static_cast<uint32_t>(s), result, data);
            const auto now = Steady::now();
            if (now - lastFast_ > kQuietWatch)
                runStart_ = now; // a pause: a new run
            lastFast_ = now;
            idlePolls = 0;
            if (!driving_ && now - runStart_ >= kDrivingRun)
                driving_ = true;
            continue;
        }
        if (++idlePolls < fast::kEagerPolls) {
            fast::relax();
            continue;
        }
        if (idlePolls == fast::kEagerPolls && !fast_->keepApart())
            return false; // sharing the holder's only processor: sleep, so that it can run
        const auto now = Steady::now();
        if (now - lastFast_ > (driving_ ? kDrivingWatch : kQuietWatch))
            return false;
        if (now - lastLook > kSocketLook) {
            lastLook = now;
            pollSet(fds);
            if (poll(fds.data(), fds.size(), 0) > 0)
                return true;
        }
        fast::patientPoll();
    }
    return false;
}

void VirtualCardServer::run()
{
    std::vector<pollfd> fds;
    bool sockets = false;
    while (!stopping_) {
        if (fast_)
            sockets = watchFastChannel(fds);
        pollSet(fds);
        // Sleep only when the fast channel is quiet; the holder rings its bell when it is not.
        bool asleep = false;
        int timeout = 0;
        if (!sockets) {
            asleep = !fast_ || fast_->goToSleep();
            timeout = asleep ? -1 : 0;
        }
        int ready = poll(fds.data(), fds.size(), timeout);
        if (fast_ && asleep) {
            fast_->wokeUp();
            // A wake-up may have brought us onto the holder's processor.
            fast_->keepApart();
            // After a sleep the station is no longer driving; a new run starts here.
            lastFast_ = runStart_ = std::chrono::steady_clock::now();
            driving_ = false;
        }
        sockets = false;
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents || fds[3].revents)
            break;
        // Clients first, from the back so that dropping one leaves the others' indexes intact.
        constexpr size_t kFirstClient = 4;
        for (size_t i = clients_.size(); i-- > 0;) {
            if (fds[i + kFirstClient].revents && serve(clients_[i]) == Served::Gone)
                drop(i);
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
                              size_t size, const int* fds, size_t fdCount)
{
    wire::ReplyHeader header{status, value};
    iovec out[2] = {{&header, sizeof header}, {const_cast<void*>(data), size}};
    msghdr msg{};
    msg.msg_iov = out;
    msg.msg_iovlen = size ? 2 : 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * fast::kDescriptors)] = {};
    if (fdCount > 0 && fdCount <= fast::kDescriptors) {
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * fdCount);
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * fdCount);
        std::memcpy(CMSG_DATA(c), fds, sizeof(int) * fdCount);
    }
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
        fast_.reset();
        fastOpen_ = false;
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

VirtualCardServer::Served VirtualCardServer::serve(Client& client)
{
    size_t size = 0;
    if (const Served s = receive(client, size); s != Served::Request)
        return s;
    wire::RequestHeader request;
    if (size < sizeof request) {
        answer(client, Status::Protocol);
        return Served::Request;
    }
    std::memcpy(&request, buffer_.data(), sizeof request);
    const std::span<const uint8_t> payload(buffer_.data() + sizeof request, size - sizeof request);
    if (client.role == Role::Refused) {
        answer(client, Status::Refused);
        return Served::Gone;
    }
    switch (static_cast<Op>(request.op)) {
    case Op::Command: serveCommand(client, payload); break;
    case Op::Claim: claim(client, request.value); break;
    case Op::Attach: attach(client, request.value); break;
    case Op::WaitIrq: waitForInterrupt(client); break;
    default: serveHolder(client, request, payload); break;
    }
    return Served::Request;
}

VirtualCardServer::Served VirtualCardServer::receive(const Client& client, size_t& size)
{
    ssize_t n;
    do
        n = recv(client.fd, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return Served::Nothing;
    if (n <= 0)
        return Served::Gone;
    size = static_cast<size_t>(n);
    return Served::Request;
}

void VirtualCardServer::answer(const Client& client, Status status, uint32_t value)
{
    reply(client, static_cast<uint32_t>(status), value);
}

void VirtualCardServer::serveCommand(const Client& client, std::span<const uint8_t> payload)
{
    bool ok = true, stop = false;
    std::string text = model_.command(
        std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()), ok, stop);
    if (text.size() > wire::kMaxText)
        text.resize(wire::kMaxText);
    // Whoever asked for the stop may start a new server as soon as the answer comes.
    if (stop)
        closeListener();
    reply(client, static_cast<uint32_t>(ok ? Status::Ok : Status::InvalidArgument), 0, text.data(),
          text.size());
    stopping_ = stopping_ || stop;
}

bool VirtualCardServer::mayJoin(const Client& client, uint32_t version)
{
    if (version == wire::kProtocolVersion && client.role == Role::None)
        return true;
    answer(client, Status::Protocol);
    return false;
}

void VirtualCardServer::claim(Client& client, uint32_t version)
{
    if (!mayJoin(client, version))
        return;
    if (holder_ >= 0) {
        answer(client, Status::Busy);
        return;
    }
    client.role = Role::Holder;
    holder_ = client.fd;
    held_ = true;
    holderPid_ = client.pid;
    // The holder's register traffic goes through the fast channel; without one (no shared memory
    // here) everything stays on the socket, only slower.
    fast_ = fast::Server::create();
    fastOpen_ = fast_ != nullptr;
    if (!fast_) {
        answer(client, Status::Ok);
        return;
    }
    reply(client, static_cast<uint32_t>(Status::Ok), 0, nullptr, 0, fast_->descriptors(),
          fast::kDescriptors);
    fast_->sent();
}

void VirtualCardServer::attach(Client& client, uint32_t version)
{
    if (!mayJoin(client, version))
        return;
    if (holder_ < 0 || client.pid != holderPid_) {
        answer(client, Status::Busy);
        return;
    }
    client.role = Role::Waiter;
    answer(client, Status::Ok);
}

void VirtualCardServer::waitForInterrupt(Client& client)
{
    if (client.role != Role::Waiter) {
        answer(client, Status::Protocol);
        return;
    }
    client.waiting = true;
    deliverInterrupts();
}

void VirtualCardServer::serveHolder(const Client& client, const wire::RequestHeader& request,
                                    std::span<const uint8_t> payload)
{
    if (client.role != Role::Holder) {
        answer(client, Status::Protocol);
        return;
    }
    switch (static_cast<Op>(request.op)) {
    case Op::Read:
    case Op::Write:
    case Op::ReadBridge:
    case Op::WriteBridge: {
        uint32_t result = 0, data = 0;
        Status s = access(request.op, 0, request.reg, request.value, result, data);
        answer(client, s, result);
        break;
    }
    case Op::Plugin: servePlugin(client, request.message, payload); break;
    case Op::EnableIrq:
        irqEnabled_ = true;
        pending_ = 0;
        answer(client, Status::Ok);
        break;
    case Op::DisableIrq:
        irqEnabled_ = false;
        pending_ = 0;
        answer(client, Status::Ok);
        deliverInterrupts();
        break;
    default: answer(client, Status::Protocol); break;
    }
}

void VirtualCardServer::servePlugin(const Client& client, uint8_t message, std::span<const uint8_t> payload)
{
    if (payload.size() > wire::kMaxRecord) {
        answer(client, Status::InvalidArgument);
        return;
    }
    uint8_t record[wire::kMaxRecord] = {};
    std::memcpy(record, payload.data(), payload.size());
    uint32_t result = pluginMessage(message, record, static_cast<uint32_t>(payload.size()));
    reply(client, static_cast<uint32_t>(Status::Ok), result, record, payload.size());
}

uint32_t VirtualCardServer::pluginMessage(int message, void* record, uint32_t size)
{
    PortRecord target{};
    std::memcpy(&target, record, std::min<size_t>(sizeof target, size));
    if ((message == kMsgReadPort || message == kMsgWritePort) && target.reg >= kRegisterCount) {
        BoundedPort port(model_);
        return playPluginMessage(message, record, size, port); // the empty bus answers
    }
    return model_.pluginMessage(message, record, size);
}

Status VirtualCardServer::access(uint32_t op, uint32_t message, uint32_t reg, uint32_t value, uint32_t& result,
                                 uint32_t& data)
{
    BoundedPort port(model_);
    switch (static_cast<Op>(op)) {
    case Op::Read: result = port.readPort(reg); return Status::Ok;
    case Op::Write: port.writePort(reg, static_cast<uint8_t>(value)); return Status::Ok;
    case Op::ReadBridge:
        if (reg % 4 != 0 || reg / 4 >= bridge_.size())
            return Status::BadResource;
        result = bridge_[reg / 4];
        return Status::Ok;
    case Op::WriteBridge:
        if (reg % 4 != 0 || reg / 4 >= bridge_.size())
            return Status::BadResource;
        writeBridge(reg, value);
        return Status::Ok;
    case Op::Plugin: { // a port message from the fast channel
        if (message != kMsgReadPort && message != kMsgWritePort)
            return Status::Protocol;
        PortRecord record{reg, static_cast<uint8_t>(value), {}};
        result = pluginMessage(static_cast<int>(message), &record, sizeof record);
        data = record.data;
        return Status::Ok;
    }
    default: return Status::Protocol;
    }
}

} // namespace quorlan::kit
