#pragma once

// The virtual card's wire protocol: one request, one reply, each a single packet on a
// SOCK_SEQPACKET Unix socket. A request is a RequestHeader and for a plug-in message its record,
// or for a command its text; a reply is a ReplyHeader and the record or text that comes back.

#include "cardlib/kit/kit.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorlan::kit::wire {

inline constexpr uint32_t kProtocolVersion = 1;

enum class Op : uint8_t {
    Claim = 1,      // value: protocol version. Makes this connection the card's one client.
    Attach = 2,     // the interrupt channel of the process that holds the card
    Read = 3,       // reg -> value
    Write = 4,      // reg, value
    ReadBridge = 5, // reg: offset -> value
    WriteBridge = 6,
    Plugin = 7,     // message number in `message`, record follows -> result in value, record back
    EnableIrq = 8,
    DisableIrq = 9,
    WaitIrq = 10,   // on the interrupt channel: -> value = interrupts since the last wait
    Command = 11,   // a person's command as text -> text; needs no claim
};

struct RequestHeader {
    uint8_t op;
    uint8_t message;
    uint16_t reserved;
    uint32_t reg;
    uint32_t value;
};
static_assert(sizeof(RequestHeader) == 12);

struct ReplyHeader {
    uint32_t status; // a kit Status
    uint32_t value;
};
static_assert(sizeof(ReplyHeader) == 8);

inline constexpr size_t kMaxRecord = 104;
inline constexpr size_t kMaxText = 32768;

// The socket's path in a socket folder.
std::string socketPath(const std::string& folder);

// True when the peer on a connected Unix socket runs as our user or as root.
bool peerTrusted(int fd);

// Checks the folder a client is about to trust: a real folder (not a symbolic link) owned by us or
// by root, that no one else may write.
Status checkFolderForClient(const std::string& folder);

// Creates the daemon's folder (mode 0700) when missing and checks that it is ours, a real folder,
// and closed to others. On failure `why` says what is wrong.
bool prepareFolderForServer(const std::string& folder, std::string& why);

// Connects to the socket as a client and checks the daemon's user. -1 with `status` on failure.
int connectTo(const std::string& path, Status& status);

// One request and its reply. `payload` goes after the header; the reply's payload is copied into
// `answer` (at most answerSize bytes) and its length stored in `answerLength`. Descriptors that
// come with the reply go into `descriptors` (the caller owns them), or are refused when it is null.
Status exchange(int fd, const RequestHeader& request, const void* payload, size_t payloadSize,
                ReplyHeader& reply, void* answer, size_t answerSize, size_t* answerLength = nullptr,
                std::vector<int>* descriptors = nullptr);

// A person's command to the daemon behind `folder`: the daemon's text answer, or an error.
Status sendCommand(const std::string& folder, const std::string& text, std::string& answer);

} // namespace quorlan::kit::wire
