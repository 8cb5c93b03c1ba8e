#pragma once

// The serving side of a virtual card: listens on the socket in its folder, takes one client at a
// time as the card's holder, plays the bridge's registers and interrupt, and hands registers and
// plug-in messages to a card model. Single-threaded: run() serves until stop().

#include "cardlib/kit/fast_channel.h"
#include "cardlib/kit/plugin.h"
#include "cardlib/kit/wire.h"

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <span>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <poll.h>
#include <sys/types.h>

namespace quorlan::kit {

// What a virtual card is made of. Register numbers passed on are always 0 to 15.
class VirtualCardModel : public RegisterPort {
public:
    // Plug-in messages; by default the plug-in's standard answers.
    virtual uint32_t pluginMessage(int message, void* record, uint32_t size)
    {
        return playPluginMessage(message, record, size, *this);
    }
    // A person's command; the answer is printed as it is. Set `ok` false for an error, `stop` to
    // end the server after answering.
    virtual std::string command(std::string_view text, bool& ok, bool& stop);
};

class VirtualCardServer {
public:
    VirtualCardServer(std::string folder, VirtualCardModel& model);
    ~VirtualCardServer();
    VirtualCardServer(const VirtualCardServer&) = delete;
    VirtualCardServer& operator=(const VirtualCardServer&) = delete;

    // Prepares the folder, takes its lock (held for the server's life: one server a folder) and
    // listens. False with `why` when the folder cannot be trusted, or "already running" when
    // another server holds the folder.
    bool listen(std::string& why);
    // Serves until stop(), a stop command or `fd` (stopWhenReadable) becoming readable.
    void run();
    // From any thread, or a signal handler.
    void stop();
    // Ends run() once `fd` is readable: a signalfd, so that no signal handler is needed.
    void stopWhenReadable(int fd) { stopFd_ = fd; }

    // For status reports, from any thread.
    uint32_t interruptControl() const { return interruptControl_; }
    bool held() const { return held_; }
    uint32_t interruptsRaised() const { return raised_; }
    // The holder's register traffic goes through shared memory.
    bool fastChannelOpen() const { return fastOpen_; }

private:
    enum class Role { None, Holder, Waiter, Refused };
    struct Client {
        int fd = -1;
        int pid = 0;
        Role role = Role::None;
        bool waiting = false;
    };
    static constexpr size_t kInterruptRegister = 0x4C / 4;
    static constexpr size_t kMaxClients = 16;

    void pollSet(std::vector<pollfd>& fds) const;
    // Serves the fast channel while it is busy. Returns when it has been quiet for a while
    // (false) or when a socket or the stop wants attention (true).
    bool watchFastChannel(std::vector<pollfd>& fds);
    void accept();
    enum class Served { Request, Nothing, Gone };
    // Reads and answers one request waiting on a client's socket.
    Served serve(Client& client);
    // Reads one request into buffer_ (Request, with its size), or finds none or a hang-up.
    Served receive(const Client& client, size_t& size);
    // The requests of serve(), each answered on the client's socket.
    void serveCommand(const Client& client, std::span<const uint8_t> text);
    // A Claim or an Attach is a client's first request, in the protocol's version.
    bool mayJoin(const Client& client, uint32_t version);
    void claim(Client& client, uint32_t version);
    // The holder's second connection, on which it waits for the interrupt.
    void attach(Client& client, uint32_t version);
    void waitForInterrupt(Client& client);
    // Registers, the bridge, plug-in messages and the interrupt's switch: the holder's alone.
    void serveHolder(const Client& client, const wire::RequestHeader& request,
                     std::span<const uint8_t> payload);
    void servePlugin(const Client& client, uint8_t message, std::span<const uint8_t> record);
    // A register, bridge or port-message request, from the socket or the fast channel.
    uint32_t pluginMessage(int message, void* record, uint32_t size);
    Status access(uint32_t op, uint32_t message, uint32_t reg, uint32_t value, uint32_t& result, uint32_t& data);
    void reply(const Client& client, uint32_t status, uint32_t value, const void* data = nullptr,
               size_t size = 0, const int* fds = nullptr, size_t fdCount = 0);
    void answer(const Client& client, Status status, uint32_t value = 0);
    void writeBridge(uint32_t offset, uint32_t value);
    void deliverInterrupts();
    void drop(size_t index);
    // Stops listening, removes the socket if it is still ours and gives up the folder's lock: a
    // new server may start at once.
    void closeListener();

    std::string folder_;
    std::string path_;
    VirtualCardModel& model_;
    int listenFd_ = -1;
    int lockFd_ = -1;
    int stopFd_ = -1;
    // The socket this server bound, told apart from one bound later at the same path.
    dev_t socketDevice_ = 0;
    ino_t socketInode_ = 0;
    int wakeFds_[2] = {-1, -1};
    bool stopping_ = false;
    std::vector<Client> clients_;
    int holder_ = -1; // the holder's fd
    int holderPid_ = 0;
    bool irqEnabled_ = false;
    uint32_t pending_ = 0;
    std::atomic<uint32_t> raised_{0};
    std::atomic<uint32_t> interruptControl_{0};
    std::atomic<bool> held_{false};
    std::atomic<bool> fastOpen_{false};
    std::array<uint32_t, 32> bridge_{};
    std::unique_ptr<fast::Server> fast_; // the holder's fast channel
    std::chrono::steady_clock::time_point lastFast_{};
    std::chrono::steady_clock::time_point runStart_{}; // of the requests since the last pause
    bool driving_ = false; // the holder is moving the axes: watch the fast channel longer
    std::vector<uint8_t> buffer_;
};

} // namespace quorlan::kit
