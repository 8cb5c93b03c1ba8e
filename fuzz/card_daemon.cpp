// The virtual card daemon's request handling, as a holder reaches it: the daemon's own server
// and model (quorlan-cardsim's) run on a thread of the fuzz process, and each input is a session
// of a client that connects, claims the card or not, sends requests well formed or not on the
// socket, writes requests and arbitrary contents into the shared page, and hangs up.
//
// Besides crashes, the target checks that the daemon answers every request that has an answer,
// that it lets the card go when its holder hangs up, and that it still serves a new client after
// each session.
#include "cardlib/kit/fast_channel.h"
#include "cardlib/kit/virtual_server.h"
#include "cardlib/kit/wire.h"
#include "core/clock.h"
#include "fuzz/scratch.h"
#include "fuzz/targets.h"
#include "sim/cardsim/cardsim_model.h"
#include "sim/sim_card.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace quorlan::fuzz {

namespace {

using namespace quorlan::kit;
using Steady = std::chrono::steady_clock;

// Far longer than any answer takes; an answer later than this is a daemon that stopped serving.
constexpr auto kAnswerDue = std::chrono::milliseconds(800);
constexpr int kMaxActions = 64;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "card daemon: %s\n", what);
    std::abort();
}

// quorlan-cardsim's model, noting the stop commands it takes: the server ends its serving after
// answering one.
class StopNoting final : public VirtualCardModel {
public:
    explicit StopNoting(cardsim::CardsimModel& inner) : inner_(inner) {}
    uint8_t readPort(uint32_t reg) override { return inner_.readPort(reg); }
    void writePort(uint32_t reg, uint8_t value) override { inner_.writePort(reg, value); }
    uint32_t pluginMessage(int message, void* record, uint32_t size) override
    {
        return inner_.pluginMessage(message, record, size);
    }
    std::string command(std::string_view text, bool& ok, bool& stop) override
    {
        std::string answer = inner_.command(text, ok, stop);
        stopAsked = stopAsked || stop;
        return answer;
    }
    std::atomic<bool> stopAsked{false};

private:
    cardsim::CardsimModel& inner_;
};

// The daemon: quorlan-cardsim's model on a simulated card in real time, served on a thread. After
// a stop command it is started again.
class Daemon {
public:
    Daemon() : folder_("quorlan-fuzz-cardsim"), card_(clock_), model_(card_), noting_(model_) { start(); }
    ~Daemon() { halt(); }

    const std::string& folder() const { return path_; }
    VirtualCardServer& server() { return *server_; }
    bool stopAsked() const { return noting_.stopAsked; }
    void restartIfStopped()
    {
        if (noting_.stopAsked) {
            halt();
            start();
        }
    }

private:
    void start()
    {
        path_ = folder_.path().string();
        noting_.stopAsked = false;
        server_ = std::make_unique<VirtualCardServer>(path_, noting_);
        model_.attach(*server_);
        std::string why;
        if (!server_->listen(why))
            fail(why.c_str());
        thread_ = std::thread([this] { server_->run(); });
    }
    void halt()
    {
        if (server_)
            server_->stop();
        if (thread_.joinable())
            thread_.join();
        server_.reset();
    }

    Scratch folder_;
    std::string path_;
    MonotonicClock clock_;
    sim::SimCard card_;
    cardsim::CardsimModel model_;
    StopNoting noting_;
    std::unique_ptr<VirtualCardServer> server_;
    std::thread thread_;
};

// The input, read a byte at a time; zeros once it runs out.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool empty() const { return p_ >= end_; }
    uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
    uint32_t word() { return byte() | byte() << 8 | byte() << 16 | static_cast<uint32_t>(byte()) << 24; }
    std::vector<uint8_t> take(size_t n)
    {
        n = std::min(n, static_cast<size_t>(end_ - p_));
        std::vector<uint8_t> out(p_, p_ + n);
        p_ += n;
        return out;
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

// One client connection of the session.
class Connection {
public:
    explicit Connection(const std::string& folder)
    {
        // libFuzzer's timer signal can interrupt the connect, which the kit reports as an I/O
        // error: try again then.
        Status status = Status::IoError;
        for (int tries = 0; tries < 100 && fd_ < 0; ++tries) {
            fd_ = wire::connectTo(wire::socketPath(folder), status);
            if (fd_ < 0 && !(status == Status::IoError && errno == EINTR))
                break;
        }
        if (fd_ < 0) {
            std::fprintf(stderr, "connecting: %s (%s)\n", statusText(status), std::strerror(errno));
            fail("cannot connect to the daemon");
        }
    }
    ~Connection()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Sends one packet; false when the daemon has hung up on us. Answers still waiting (an
    // interrupt wait answered late) are read first, so that the next answer is this packet's.
    bool send(const void* data, size_t size)
    {
        if (gone_)
            return false;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0)
                break;
            uint32_t status;
            std::string text;
            if (!answer(status, text))
                return false;
        }
        ssize_t n;
        do
            n = ::send(fd_, data, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        gone_ = n < 0;
        return !gone_;
    }
    // The answer to the packet just sent: its status and text, and the descriptors that came
    // with it (the caller's to close). False when the daemon hung up instead (it does so after a
    // zero-length packet).
    bool answer(uint32_t& status, std::string& text, std::vector<int>* fds = nullptr)
    {
        if (gone_)
            return false;
        pollfd p{fd_, POLLIN, 0};
        const int ms = static_cast<int>(std::chrono::milliseconds(kAnswerDue).count());
        int ready;
        do
            ready = poll(&p, 1, ms);
        while (ready < 0 && errno == EINTR);
        if (ready == 0)
            fail("a request got no answer");
        std::vector<uint8_t> buffer(sizeof(wire::ReplyHeader) + wire::kMaxText);
        iovec in{buffer.data(), buffer.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
        msghdr msg{};
        msg.msg_iov = &in;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n;
        do
            n = recvmsg(fd_, &msg, MSG_CMSG_CLOEXEC);
        while (n < 0 && errno == EINTR);
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                continue;
            const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                if (fds)
                    fds->push_back(fd);
                else
                    close(fd);
            }
        }
        if (n <= 0) {
            gone_ = true;
            return false;
        }
        if (static_cast<size_t>(n) < sizeof(wire::ReplyHeader))
            fail("an answer shorter than its header");
        wire::ReplyHeader reply;
        std::memcpy(&reply, buffer.data(), sizeof reply);
        status = reply.status;
        text.assign(reinterpret_cast<const char*>(buffer.data()) + sizeof reply,
                    static_cast<size_t>(n) - sizeof reply);
        return true;
    }
    // Sends and, unless the request may have no answer of its own (an interrupt wait), waits for
    // the answer. The answer's text, empty when none came.
    std::string exchange(const std::vector<uint8_t>& packet, std::vector<int>* fds = nullptr,
                         uint32_t* status = nullptr)
    {
        if (!send(packet.data(), packet.size()))
            return {};
        // The daemon hangs up on a zero-length packet. An answer to an earlier interrupt wait may
        // still come first (send only drains what has arrived): read until the hang-up, or a late
        // answer would be taken for this packet's and the hang-up missed.
        if (packet.empty()) {
            uint32_t s = ~0u;
            std::string text;
            while (answer(s, text, fds)) {
            }
            return {};
        }
        // An interrupt wait on an interrupt channel is answered when an interrupt comes, perhaps
        // never: its answer, if any, is read before the next request. On any other connection it
        // is refused at once, and that answer is read now: left for later, it could be taken for
        // the next request's (a stop command's, say) and the session would run on past the stop.
        const auto op = static_cast<wire::Op>(packet[0]);
        if (op == wire::Op::WaitIrq && waiter_)
            return {};
        uint32_t s = ~0u;
        std::string text;
        answer(s, text, fds);
        // A claim makes a former interrupt channel the holder.
        const bool joined = s == static_cast<uint32_t>(Status::Ok);
        if (joined && (op == wire::Op::Attach || op == wire::Op::Claim))
            waiter_ = op == wire::Op::Attach;
        if (status)
            *status = s;
        return text;
    }

    bool gone() const { return gone_; }

private:
    int fd_ = -1;
    bool gone_ = false;
    bool waiter_ = false; // attached as an interrupt channel
};

// The holder's view of the shared page, once a claim brought it.
class Page {
public:
    ~Page() { reset(); }
    void reset()
    {
        if (page_)
            munmap(page_, fast::kPageSize);
        for (int fd : {daemonBell_, holderBell_})
            if (fd >= 0)
                close(fd);
        page_ = nullptr;
        scribbled_ = false;
        daemonBell_ = holderBell_ = -1;
    }
    void take(std::vector<int>& fds)
    {
        if (fds.size() == fast::kDescriptors) {
            reset();
            void* mapped = mmap(nullptr, fast::kPageSize, PROT_READ | PROT_WRITE, MAP_SHARED, fds[0], 0);
            if (mapped != MAP_FAILED) {
                page_ = static_cast<fast::FastPage*>(mapped);
                daemonBell_ = fds[1];
                holderBell_ = fds[2];
                close(fds[0]);
                fds.clear();
            }
        }
        for (int fd : fds)
            close(fd);
        fds.clear();
    }
    bool open() const { return page_ != nullptr; }

    // A request as the holder writes it; waits for its answer. After the holder scribbled on the
    // page its numbers may no longer make a request the daemon has not seen: then no answer is
    // owed.
    void request(uint32_t op, uint32_t message, uint32_t reg, uint32_t value)
    {
        const uint32_t number = page_->request.load() + 1;
        page_->op.store(op);
        page_->message.store(message);
        page_->reg.store(reg);
        page_->value.store(value);
        page_->request.store(number);
        ring();
        const auto due = Steady::now() + (scribbled_ ? std::chrono::milliseconds(1) : kAnswerDue);
        while (page_->reply.load() != number) {
            if (Steady::now() > due) {
                if (scribbled_)
                    return;
                fail("a request on the page got no answer");
            }
            std::this_thread::yield();
        }
    }
    // Anything written anywhere in the holder's and the daemon's lines.
    void scribble(size_t offset, const std::vector<uint8_t>& bytes)
    {
        auto* base = reinterpret_cast<uint8_t*>(page_);
        offset %= 128;
        const size_t n = std::min(bytes.size(), 128 - offset);
        if (n > 0)
            std::memcpy(base + offset, bytes.data(), n);
        scribbled_ = true;
        ring();
    }

private:
    void ring()
    {
        uint64_t one = 1;
        (void)!write(daemonBell_, &one, sizeof one);
    }

    fast::FastPage* page_ = nullptr;
    bool scribbled_ = false;
    int daemonBell_ = -1;
    int holderBell_ = -1;
};

std::vector<uint8_t> header(uint8_t op, uint8_t message, uint32_t reg, uint32_t value)
{
    wire::RequestHeader h{op, message, 0, reg, value};
    std::vector<uint8_t> out(sizeof h);
    std::memcpy(out.data(), &h, sizeof h);
    return out;
}

// The card free again once its holder has hung up.
void waitUntilFree(Daemon& daemon)
{
    const auto due = Steady::now() + kAnswerDue;
    while (daemon.server().held()) {
        if (Steady::now() > due)
            fail("the card stayed held after its holder hung up");
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

// The session's end: the daemon lets the card go and serves a new client. The hang-ups of the
// session's last connections may still be on their way to it (a full table of clients answers
// Busy): a claim is tried until the answer is due.
void checkStillServing(Daemon& daemon)
{
    waitUntilFree(daemon);
    const auto due = Steady::now() + kAnswerDue;
    for (;;) {
        Connection probe(daemon.folder());
        std::vector<int> fds;
        uint32_t status = ~0u;
        probe.exchange(header(static_cast<uint8_t>(wire::Op::Claim), 0, 0, wire::kProtocolVersion),
                       &fds, &status);
        for (int fd : fds)
            close(fd);
        if (status == static_cast<uint32_t>(Status::Ok)) {
            probe.exchange(header(static_cast<uint8_t>(wire::Op::Read), 0, 12, 0), nullptr, &status);
            if (status != static_cast<uint32_t>(Status::Ok))
                fail("the card does not answer a read");
            return;
        }
        if (status != static_cast<uint32_t>(Status::Busy) || Steady::now() > due) {
            std::fprintf(stderr, "claim answered 0x%x\n", status);
            fail("a new client cannot claim the card");
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

} // namespace

int cardDaemon(const uint8_t* data, size_t size)
{
    static Daemon daemon;
    waitUntilFree(daemon); // the last session's probe
    Bytes in(data, size);
    {
        auto main = std::make_unique<Connection>(daemon.folder());
        std::unique_ptr<Connection> irq;
        Page page;
        for (int i = 0; i < kMaxActions && !in.empty() && !daemon.stopAsked(); ++i) {
            std::vector<int> fds;
            switch (in.byte() % 8) {
            case 0: { // a claim
                const uint32_t version = in.byte() < 240 ? wire::kProtocolVersion : in.word();
                main->exchange(header(static_cast<uint8_t>(wire::Op::Claim), 0, 0, version), &fds);
                break;
            }
            case 1: { // a request on the interrupt channel
                if (!irq)
                    irq = std::make_unique<Connection>(daemon.folder());
                const uint8_t op = in.byte() % 12;
                const uint8_t message = in.byte();
                const uint8_t reg = in.byte();
                irq->exchange(header(op, message, reg, in.word()));
                break;
            }
            case 2: { // a request with a header, fields as they come
                const uint8_t op = in.byte() % 13;
                const uint8_t message = in.byte();
                const uint32_t reg = in.byte() | in.byte() << 8;
                auto packet = header(op, message, reg, in.word());
                const auto payload = in.take(in.byte() % 128);
                packet.insert(packet.end(), payload.begin(), payload.end());
                main->exchange(packet, &fds);
                break;
            }
            case 3: // any packet
                main->exchange(in.take(in.byte()), &fds);
                break;
            case 4: { // a person's command
                auto packet = header(static_cast<uint8_t>(wire::Op::Command), 0, 0, 0);
                const auto text = in.take(in.byte());
                packet.insert(packet.end(), text.begin(), text.end());
                main->exchange(packet);
                break;
            }
            case 5: { // a request on the page
                const uint8_t op = in.byte() % 9;
                const uint8_t message = in.byte();
                const uint8_t reg = in.byte();
                const uint8_t value = in.byte();
                if (page.open())
                    page.request(op, message, reg, value);
                break;
            }
            case 6: { // anything on the page
                const size_t at = in.byte();
                const auto bytes = in.take(in.byte() % 24);
                if (page.open())
                    page.scribble(at, bytes);
                break;
            }
            case 7: // hang up and come back
                page.reset();
                irq.reset();
                main = std::make_unique<Connection>(daemon.folder());
                break;
            }
            page.take(fds);
            // The daemon hung up on its holder (a zero-length packet): the page is no longer
            // watched.
            if (main->gone())
                page.reset();
        }
    }
    // A stop command ends the daemon's serving, as it should; it starts again for what follows.
    daemon.restartIfStopped();
    checkStillServing(daemon);
    return 0;
}

} // namespace quorlan::fuzz
