#include "cardlib/kit/fast_channel.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorlan::kit::fast {

namespace {

// How long the holder watches for its answer before it sleeps. A daemon that was asleep needs a
// wake-up, which on a busy machine takes a few tens of microseconds; sleeping sooner would add
// the holder's own wake-up to that.
constexpr auto kHolderWatch = std::chrono::microseconds(200);

constexpr unsigned kSealed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

void ring(int bell)
{
    uint64_t one = 1;
    ssize_t n;
    do
        n = write(bell, &one, sizeof one);
    while (n < 0 && errno == EINTR);
    // A full counter (EAGAIN) still wakes the sleeper; nothing else can fail on an eventfd.
}

void drain(int bell)
{
    uint64_t count;
    while (read(bell, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

void closeAll(const int (&fds)[kDescriptors])
{
    for (int fd : fds)
        if (fd >= 0)
            close(fd);
}

} // namespace

void patientPoll() { sched_yield(); }

uint32_t currentCpu()
{
    int cpu = sched_getcpu();
    return cpu < 0 ? ~0u : static_cast<uint32_t>(cpu);
}

// ---- the holder's side

Status Client::open(const int (&fds)[kDescriptors], int socket, std::unique_ptr<Client>& client)
{
    struct stat st{};
    if (fstat(fds[0], &st) != 0 || st.st_size < static_cast<off_t>(kPageSize) ||
        (fcntl(fds[0], F_GET_SEALS) & F_SEAL_SHRINK) == 0) {
        closeAll(fds);
        return Status::Protocol;
    }
    void* mapped = mmap(nullptr, kPageSize, PROT_READ | PROT_WRITE, MAP_SHARED, fds[0], 0);
    close(fds[0]);
    if (mapped == MAP_FAILED) {
        close(fds[1]);
        close(fds[2]);
        return Status::IoError;
    }
    auto* page = static_cast<FastPage*>(mapped);
    client.reset(new Client(page, fds[1], fds[2], socket));
    // Numbers go on from the page's.
    client->number_ = page->request.load();
    return Status::Ok;
}

Client::~Client()
{
    munmap(page_, kPageSize);
    close(daemonBell_);
    close(holderBell_);
}

Status Client::call(wire::Op op, uint32_t message, uint32_t reg, uint32_t value, uint32_t& result, uint32_t& data)
{
    const uint32_t number = ++number_;
    page_->op.store(static_cast<uint32_t>(op), std::memory_order_relaxed);
    page_->message.store(message, std::memory_order_relaxed);
    page_->reg.store(reg, std::memory_order_relaxed);
    page_->value.store(value, std::memory_order_relaxed);
    const uint32_t cpu = currentCpu();
    page_->holderCpu.store(cpu, std::memory_order_relaxed);
    // Sequentially consistent with the daemon's own flag and check: either it sees the request
    // before it sleeps, or we see that it sleeps and ring.
    page_->request.store(number);
    if (page_->daemonAsleep.load())
        ring(daemonBell_);

    using Steady = std::chrono::steady_clock;
    Steady::time_point start{};
    for (unsigned i = 0; page_->reply.load(std::memory_order_acquire) != number; ++i) {
        if (i < kEagerPolls) {
            relax();
            continue;
        }
        const auto now = Steady::now();
        if (start == Steady::time_point{}) {
            start = now;
        } else if (now - start > kHolderWatch || page_->daemonCpu.load(std::memory_order_relaxed) == cpu) {
            // Waited long, or the daemon shares our processor: only our sleep lets it run.
            Status s = sleepUntilReply(number);
            if (s != Status::Ok)
                return s;
            break;
        }
        patientPoll();
    }
    result = page_->result.load(std::memory_order_relaxed);
    data = page_->data.load(std::memory_order_relaxed);
    return static_cast<Status>(page_->status.load(std::memory_order_relaxed));
}

Status Client::sleepUntilReply(uint32_t number)
{
    page_->holderAsleep.store(1);
    Status status = Status::Ok;
    while (page_->reply.load() != number) {
        pollfd fds[2] = {{holderBell_, POLLIN, 0}, {socket_, POLLIN, 0}};
        int n = poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            status = Status::IoError;
            break;
        }
        // The daemon answers on the socket only when asked there, so anything on it now means
        // it hung up.
        if (fds[1].revents) {
            status = page_->reply.load() == number ? Status::Ok : Status::Disconnected;
            break;
        }
        drain(holderBell_);
    }
    page_->holderAsleep.store(0);
    if (status == Status::Ok)
        std::atomic_thread_fence(std::memory_order_acquire);
    return status;
}

// ---- the daemon's side

std::unique_ptr<Server> Server::create()
{
    int memfd = memfd_create("quorlan-card", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (memfd < 0)
        return nullptr;
    if (ftruncate(memfd, kPageSize) != 0 || fcntl(memfd, F_ADD_SEALS, kSealed) != 0) {
        close(memfd);
        return nullptr;
    }
    void* mapped = mmap(nullptr, kPageSize, PROT_READ | PROT_WRITE, MAP_SHARED, memfd, 0);
    int daemonBell = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int holderBell = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (mapped == MAP_FAILED || daemonBell < 0 || holderBell < 0) {
        if (mapped != MAP_FAILED)
            munmap(mapped, kPageSize);
        closeAll({memfd, daemonBell, holderBell});
        return nullptr;
    }
    auto* page = new (mapped) FastPage();
    return std::unique_ptr<Server>(new Server(page, memfd, daemonBell, holderBell));
}

Server::~Server()
{
    munmap(page_, kPageSize);
    closeAll(fds_);
}

void Server::sent()
{
    if (fds_[0] >= 0)
        close(fds_[0]);
    fds_[0] = -1;
}

bool Server::pending(uint32_t& op, uint32_t& message, uint32_t& reg, uint32_t& value)
{
    const uint32_t number = page_->request.load(std::memory_order_acquire);
    if (number == taken_)
        return false;
    taken_ = number;
    // Copied once: the holder may write anything here at any time, and each field is checked
    // after the copy.
    op = page_->op.load(std::memory_order_relaxed);
    message = page_->message.load(std::memory_order_relaxed);
    reg = page_->reg.load(std::memory_order_relaxed);
    value = page_->value.load(std::memory_order_relaxed);
    return true;
}

void Server::answer(uint32_t status, uint32_t result, uint32_t data)
{
    page_->status.store(status, std::memory_order_relaxed);
    page_->result.store(result, std::memory_order_relaxed);
    page_->data.store(data, std::memory_order_relaxed);
    page_->reply.store(taken_);
    if (page_->holderAsleep.load())
        ring(fds_[2]);
}

bool Server::keepApart()
{
    const uint32_t holder = page_->holderCpu.load(std::memory_order_relaxed);
    uint32_t mine = currentCpu();
    if (holder != mine || mine == ~0u) {
        page_->daemonCpu.store(mine, std::memory_order_relaxed);
        return true;
    }
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2)
        return false;
    // Off this processor, then back to everything allowed: the scheduler leaves us where we landed.
    cpu_set_t others = allowed;
    CPU_CLR(mine, &others);
    if (sched_setaffinity(0, sizeof others, &others) != 0)
        return false;
    sched_setaffinity(0, sizeof allowed, &allowed);
    mine = currentCpu();
    page_->daemonCpu.store(mine, std::memory_order_relaxed);
    return mine != holder;
}

bool Server::goToSleep()
{
    page_->daemonAsleep.store(1);
    if (page_->request.load() != taken_) {
        page_->daemonAsleep.store(0);
        return false;
    }
    return true;
}

void Server::wokeUp()
{
    page_->daemonAsleep.store(0);
    drain(fds_[1]);
}

} // namespace quorlan::kit::fast
