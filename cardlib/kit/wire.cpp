/*
 * Shared socket helpers for both ends of the virtual card: they build the socket's path in a
 * folder, check that a folder or a connected peer belongs to the current user or root, connect a
 * client, and carry one request and its reply as single packets. A client checks the folder,
 * connects with connectTo, which turns away peers of other users, and then calls exchange;
 * sendCommand chains these for a text command. The server calls prepareFolderForServer, which is
 * stricter, before it binds.
 */
#include "cardlib/kit/wire.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorlan::kit::wire {

std::string socketPath(const std::string& folder) { return folder + "/" + kSocketName; }

bool peerTrusted(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    // Root is trusted along with the same effective user.
    return cred.uid == geteuid() || cred.uid == 0;
}

Status checkFolderForClient(const std::string& folder)
{
    struct stat st{};
    if (lstat(folder.c_str(), &st) != 0)
        return errno == ENOENT ? Status::NotFound : Status::IoError;
    // lstat does not follow links, so a symbolic link in the folder's place fails the directory
    // test; group or other write bits (022) make the folder unusable.
    if (!S_ISDIR(st.st_mode) || (st.st_uid != geteuid() && st.st_uid != 0) || (st.st_mode & 022) != 0)
        return Status::InsecureFolder;
    return Status::Ok;
}

bool prepareFolderForServer(const std::string& folder, std::string& why)
{
    // EEXIST is accepted: an existing folder then goes through the same ownership and mode checks
    // as a new one.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "cannot create " + folder + ": " + std::strerror(errno);
        return false;
    }
    struct stat st{};
    if (lstat(folder.c_str(), &st) != 0) {
        why = "cannot examine " + folder + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = folder + " is not a folder (a symbolic link or a file is in its place)";
        return false;
    }
    if (st.st_uid != geteuid()) {
        why = folder + " belongs to another user";
        return false;
    }
    // Stricter than the client's check: no group or other bits at all, not only write bits.
    if ((st.st_mode & 077) != 0) {
        why = folder + " is open to other users (its mode must be 0700)";
        return false;
    }
    return true;
}

int connectTo(const std::string& path, Status& status)
{
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) {
        status = Status::InvalidArgument;
        return -1;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        status = Status::IoError;
        return -1;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // ECONNREFUSED, a socket file with no listener, maps to NotFound like a missing file, so
        // the server's listen treats a socket left by a dead server as removable.
        status = (errno == ENOENT || errno == ECONNREFUSED) ? Status::NotFound
                 : errno == EACCES                          ? Status::AccessDenied
                                                            : Status::IoError;
        close(fd);
        return -1;
    }
    // A listener owned by another user yields Refused, which the server's listen tells apart so
    // that it does not take that socket's place.
    if (!peerTrusted(fd)) {
        status = Status::Refused;
        close(fd);
        return -1;
    }
    status = Status::Ok;
    return fd;
}

Status exchange(int fd, const RequestHeader& request, const void* payload, size_t payloadSize,
                ReplyHeader& reply, void* answer, size_t answerSize, size_t* answerLength,
                std::vector<int>* descriptors)
{
    iovec out[2] = {{const_cast<RequestHeader*>(&request), sizeof request},
                    {const_cast<void*>(payload), payloadSize}};
    msghdr msg{};
    msg.msg_iov = out;
    // Without a payload only the header is sent; on a SOCK_SEQPACKET socket the request stays one
    // packet.
    msg.msg_iovlen = payloadSize ? 2 : 1;
    ssize_t n;
    do
        n = sendmsg(fd, &msg, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return (errno == EPIPE || errno == ECONNRESET) ? Status::Disconnected : Status::IoError;

    iovec in[2] = {{&reply, sizeof reply}, {answer, answerSize}};
    msghdr back{};
    back.msg_iov = in;
    back.msg_iovlen = answerSize ? 2 : 1;
    constexpr size_t kMaxDescriptors = 4;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxDescriptors)];
    if (descriptors) {
        back.msg_control = control;
        back.msg_controllen = sizeof control;
    }
    do
        n = recvmsg(fd, &back, descriptors ? MSG_CMSG_CLOEXEC : 0);
    while (n < 0 && errno == EINTR);
    // Descriptors are collected before the status checks, so the caller receives them even when
    // the call then reports an error.
    if (descriptors && n > 0) {
        for (cmsghdr* c = CMSG_FIRSTHDR(&back); c; c = CMSG_NXTHDR(&back, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                continue;
            // The count comes from the message length minus an empty header: two ints give
            // (CMSG_LEN(8) - CMSG_LEN(0)) / 4 = 2.
            const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int received;
                std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof received);
                descriptors->push_back(received);
            }
        }
    }
    if (n == 0 || (n < 0 && errno == ECONNRESET))
        return Status::Disconnected;
    if (n < 0)
        return Status::IoError;
    // A reply shorter than its header, or cut to fit the answer buffer (MSG_TRUNC), is a Protocol
    // error.
    if (static_cast<size_t>(n) < sizeof reply || (back.msg_flags & MSG_TRUNC))
        return Status::Protocol;
    if (answerLength)
        *answerLength = static_cast<size_t>(n) - sizeof reply;
    // Past the transport checks, the server's own status is returned, so a delivered reply can
    // still mean Busy or Refused.
    return static_cast<Status>(reply.status);
}

Status sendCommand(const std::string& folder, const std::string& text, std::string& answer)
{
    if (text.size() > kMaxText)
        return Status::InvalidArgument;
    Status status = checkFolderForClient(folder);
    if (status != Status::Ok)
        return status;
    int fd = connectTo(socketPath(folder), status);
    if (fd < 0)
        return status;
    RequestHeader request{static_cast<uint8_t>(Op::Command), 0, 0, 0, 0};
    ReplyHeader reply{};
    std::string buffer(kMaxText, '\0');
    size_t length = 0;
    status = exchange(fd, request, text.data(), text.size(), reply, buffer.data(), buffer.size(), &length);
    close(fd);
    // The server answers InvalidArgument when the model rejects a command, so that answer's text
    // is kept too.
    if (status == Status::Ok || status == Status::InvalidArgument)
        answer.assign(buffer.data(), length);
    return status;
}

} // namespace quorlan::kit::wire
