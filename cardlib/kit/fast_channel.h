#pragma once

// The virtual card's fast channel: one shared page between the card's holder and the daemon that
// carries the register traffic, so that an access costs two cache-line transfers instead of four
// system calls and two wake-ups.
//
// The holder writes one request into the page and raises `request` to a new number; the daemon,
// which watches the page for a short while after every request, answers and raises `reply` to the
// same number. A side that stops watching says so (`daemonAsleep`, `holderAsleep`) and is woken
// through its eventfd. The socket stays the channel for everything else and tells each side when
// the other has gone.

#include "cardlib/kit/kit.h"
#include "cardlib/kit/wire.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace quorlan::kit::fast {

struct FastPage {
    // The holder's line.
    alignas(64) std::atomic<uint32_t> request;
    std::atomic<uint32_t> op;
    std::atomic<uint32_t> message;
    std::atomic<uint32_t> reg;
    std::atomic<uint32_t> value;
    std::atomic<uint32_t> daemonAsleep;
    std::atomic<uint32_t> holderCpu; // the processor each side last ran on
    // The daemon's line.
    alignas(64) std::atomic<uint32_t> reply;
    std::atomic<uint32_t> status;
    std::atomic<uint32_t> result;
    std::atomic<uint32_t> data;
    std::atomic<uint32_t> holderAsleep;
    std::atomic<uint32_t> daemonCpu;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the page is shared between processes");

inline constexpr size_t kPageSize = 4096;
static_assert(sizeof(FastPage) <= kPageSize);

// The descriptors that travel with the reply to a claim: the page's memfd, the daemon's bell, the
// holder's bell.
inline constexpr size_t kDescriptors = 3;

// The holder's side.
class Client {
public:
    // Takes the three descriptors (closes them all on failure, keeps the bells on success).
    // `socket`: the holder's connection, watched while waiting so that a daemon that goes away
    // ends the wait.
    static Status open(const int (&fds)[kDescriptors], int socket, std::unique_ptr<Client>& client);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // A request in the socket's terms: Read, Write, ReadBridge, WriteBridge, or Plugin for the
    // port messages 4 and 5 (`message`) on a register record.
    Status call(wire::Op op, uint32_t message, uint32_t reg, uint32_t value, uint32_t& result, uint32_t& data);

private:
    Client(FastPage* page, int daemonBell, int holderBell, int socket)
        : page_(page), daemonBell_(daemonBell), holderBell_(holderBell), socket_(socket)
    {
    }
    Status sleepUntilReply(uint32_t number);

    FastPage* page_;
    int daemonBell_;
    int holderBell_;
    int socket_;
    uint32_t number_ = 0;
};

// The daemon's side.
class Server {
public:
    // A fresh page (sealed against resizing, so the holder cannot pull it from under us) and two
    // bells; `fds` are what to send to the holder, closed by sent().
    static std::unique_ptr<Server> create();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    const int (&descriptors() const)[kDescriptors] { return fds_; }
    // After the descriptors went to the holder: the page's memfd is no longer needed here.
    void sent();
    // The bell the daemon polls while it sleeps.
    int bell() const { return fds_[1]; }

    // The request waiting, if any: true with its fields copied out. Each is answered once.
    bool pending(uint32_t& op, uint32_t& message, uint32_t& reg, uint32_t& value);
    void answer(uint32_t status, uint32_t result, uint32_t data);

    // Before and after a sleep in poll(): while asleep, the holder rings the bell. goToSleep()
    // answers false when a request came in meanwhile (then do not sleep).
    bool goToSleep();
    void wokeUp();

    // Keeps the daemon off the holder's processor: two sides that spin on one processor only
    // keep each other from running. Moves the daemon to another processor when it shares the
    // holder's; false when it cannot (a single processor), and then it must not spin.
    bool keepApart();

private:
    Server(FastPage* page, int memfd, int daemonBell, int holderBell)
        : page_(page), fds_{memfd, daemonBell, holderBell}
    {
    }

    FastPage* page_;
    int fds_[kDescriptors];
    uint32_t taken_ = 0; // the number of the request being served, or of the last one answered
};

// A spin-wait hint to the processor.
inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Polls of the other side made back to back while an answer or a request is due at once (a few
// microseconds); after them each poll first offers the processor to others.
inline constexpr unsigned kEagerPolls = 200;
void patientPoll();

// The processor this thread runs on, or ~0u when the system does not say.
uint32_t currentCpu();

} // namespace quorlan::kit::fast
