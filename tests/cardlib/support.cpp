/*
 * Builds the fixtures for the card-access tests: a fake sysfs PCI device folder with helpers that
 * edit its resource lines and configuration bytes, a virtual card model that records what it is
 * sent, a server thread for that model, and helpers that run code in child processes as another
 * user. FakePciTree writes the same files the kit reads (vendor, device, irq, resource, resourceN,
 * config, enable), so a test can change one of them after addDevice to reach a given failure path.
 * RecordingModel guards its registers, records and counts with one mutex because the server thread
 * calls it while the test reads it. ServedCard starts its thread only after listen has succeeded,
 * and joins it on destruction.
 */
#include "tests/cardlib/support.h"

#include "cardlib/kit/wire.h"

#include <cerrno>
#include <grp.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace quorlan::cardtest {

void writeFile(const std::string& path, const std::string& text)
{
    // Creates or truncates the file; a failure to open is silent, so a bad path shows up later as
    // an empty or wrong read.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string readFile(const std::string& path)
{
    // Reads the whole file as bytes; a missing file yields an empty string rather than an error.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string FakePciTree::addDevice(const std::string& address, unsigned vendor, unsigned device,
                                   bool withRegisterSpace, unsigned irq)
{
    std::string dir = root_ + "/" + address;
    std::filesystem::create_directories(dir);
    char text[64];
    // Written as four-digit lowercase hex followed by a newline; for example, 0x1234 becomes
    // "0x1234\n".
    std::snprintf(text, sizeof text, "0x%04x\n", vendor);
    writeFile(dir + "/vendor", text);
    std::snprintf(text, sizeof text, "0x%04x\n", device);
    writeFile(dir + "/device", text);
    writeFile(dir + "/irq", std::to_string(irq) + "\n");

    // Lines of the resource file: start end flags, one per base-address register.
    const char* none = "0x0000000000000000 0x0000000000000000 0x0000000000000000\n";
    std::string resource = "0x00000000febf0000 0x00000000febf007f 0x0000000000040200\n";
    resource += "0x000000000000e000 0x000000000000e07f 0x0000000000040101\n";
    resource += none;
    resource += withRegisterSpace ? "0x000000000000d000 0x000000000000d00f 0x0000000000040101\n" : none;
    resource += none;
    resource += none;
    writeFile(dir + "/resource", resource);
    // Each space's file is sized to the range its resource line gives, so a mapping finds as many
    // bytes as the line promises.
    writeFile(dir + "/resource0", std::string(0x80, '\0'));
    writeFile(dir + "/resource1", std::string(0x80, '\0'));
    if (withRegisterSpace)
        writeFile(dir + "/resource3", std::string(0x10, '\0'));

    std::string config(256, '\0');
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(config.data() + at, &v, 4); };
    // Vendor goes in the low 16 bits and device in the high 16 bits of the first dword, which
    // put32 copies in host byte order.
    put32(0x00, vendor | device << 16);
    put32(0x04, 0x0003); // I/O and memory decoding on
    put32(0x10, 0xfebf0000);
    // In the base-address registers at 0x10, 0x14 and 0x1C (spaces 0, 1 and 3), bit 0 set marks an
    // I/O space, matching the resource lines above.
    put32(0x14, 0xe001);
    if (withRegisterSpace)
        put32(0x1C, 0xd001);
    writeFile(dir + "/config", config);
    writeFile(dir + "/enable", "1\n");
    // As sysfs shows them to everyone; the resource files stay writable by their owner only.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        chmod(entry.path().c_str(), 0644);
    return dir;
}

// Passes `space` newlines to reach the line, then overwrites it up to its own newline. The end is
// start + size - 1, or 0 for size 0; for example, start 0xd000 and size 8 give 0xd007.
void FakePciTree::setSpace(const std::string& device, int space, uint64_t start, uint64_t size, uint64_t flags,
                           size_t fileSize)
{
    std::string resource = readFile(device + "/resource");
    size_t at = 0;
    for (int i = 0; i < space; ++i)
        at = resource.find('\n', at) + 1;
    size_t end = resource.find('\n', at);
    char line[80];
    std::snprintf(line, sizeof line, "0x%016llx 0x%016llx 0x%016llx", static_cast<unsigned long long>(start),
                  static_cast<unsigned long long>(size ? start + size - 1 : 0), static_cast<unsigned long long>(flags));
    resource.replace(at, end - at, line);
    writeFile(device + "/resource", resource);
    std::string file = device + "/resource" + std::to_string(space);
    // A fileSize of 0 removes the space's file, leaving nothing to map.
    if (fileSize)
        writeFile(file, std::string(fileSize, '\0'));
    else
        std::filesystem::remove(file);
}

void FakePciTree::setCommand(const std::string& device, uint16_t command)
{
    std::string config = readFile(device + "/config");
    // Only the two command bytes at offset 4 change, in host byte order; the rest of the
    // configuration image is kept.
    std::memcpy(config.data() + 4, &command, 2);
    writeFile(device + "/config", config);
}

void FakePciTree::setLockdown(const std::string& text) const
{
    // root_ is .../sys/bus/pci/devices
    std::filesystem::path security = std::filesystem::path(root_).parent_path().parent_path().parent_path() /
                                     "kernel" / "security";
    std::filesystem::create_directories(security);
    writeFile((security / "lockdown").string(), text + "\n");
}

uint8_t RecordingModel::readPort(uint32_t reg)
{
    std::lock_guard lock(mutex_);
    // at() throws for a register past the 16 the model holds instead of reading outside the array.
    return regs_.at(reg);
}

void RecordingModel::writePort(uint32_t reg, uint8_t value)
{
    std::lock_guard lock(mutex_);
    regs_.at(reg) = value;
}

uint32_t RecordingModel::pluginMessage(int message, void* record, uint32_t size)
{
    {
        std::lock_guard lock(mutex_);
        auto* bytes = static_cast<uint8_t*>(record);
        // The record is stored before any answer is written into it, so lastRecord shows it as it
        // arrived.
        records_[message].assign(bytes, bytes + size);
        ++counts_[message];
        // Answers a test can tell apart: the options' sum, a clock byte, an init result.
        if (message == kit::kMsgOptions) {
            kit::OptionRecord r;
            std::memcpy(&r, record, sizeof r);
            // The options answer is the sum of the four arguments; for example, 1, 2, 3 and 4 give
            // 10.
            r.result = r.args[0] + r.args[1] + r.args[2] + r.args[3];
            std::memcpy(record, &r, sizeof r);
        } else if (message == kit::kMsgWaitClock) {
            const uint32_t clock = 0x1234;
            std::memcpy(record, &clock, sizeof clock);
        } else if (message == kit::kMsgInitCard) {
            bytes[0] = 0x42;
        } else if (message == kit::kMsgVersion) {
            // The version answer returns at once, skipping the base model; any value but 1 fails
            // the current build's open.
            return version_;
        }
    }
    // The base model handles every other message once the lock is released, so its own work runs
    // without this mutex held.
    return VirtualCardModel::pluginMessage(message, record, size);
}

void RecordingModel::setVersionAnswer(uint32_t v)
{
    std::lock_guard lock(mutex_);
    version_ = v;
}

void RecordingModel::setRegister(uint32_t reg, uint8_t value) { writePort(reg, value); }

uint8_t RecordingModel::reg(uint32_t reg) { return readPort(reg); }

std::vector<uint8_t> RecordingModel::lastRecord(int message)
{
    std::lock_guard lock(mutex_);
    // operator[] inserts an empty entry for a message never sent, so such a message reads as an
    // empty record here and as a count of 0 in messages().
    return records_[message];
}

int RecordingModel::messages(int message)
{
    std::lock_guard lock(mutex_);
    return counts_[message];
}

ServedCard::ServedCard(const std::string& folder, kit::VirtualCardModel& model) : server_(folder, model)
{
    std::string why;
    // listen runs on the constructing thread, so a failure throws before any thread exists and the
    // destructor is not run.
    if (!server_.listen(why))
        throw std::runtime_error(why);
    // The thread captures this, so the server must stay alive until the destructor has stopped it
    // and joined.
    thread_ = std::thread([this] { server_.run(); });
}

ServedCard::~ServedCard()
{
    // stop comes before join; otherwise run would not return and the join would wait forever.
    server_.stop();
    thread_.join();
}

int Daemon::run(const std::string& args, std::string& output) const
{
    output.clear();
    // The folder is single-quoted while args are passed as given, and stderr is merged into stdout
    // so that output holds both.
    std::string command = binary_ + " --socket-folder '" + folder() + "' " + args + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        output.append(buffer, n);
    int status = pclose(p);
    // -1 covers both a command popen could not start and one ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int claimAsNobody(const std::string& path)
{
    pid_t pid = fork();
    if (pid == 0) {
        // The group is dropped before the user, because after setuid the child may no longer
        // change its group; codes from 100 up mark the helper's own failures.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(100);
        int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            _exit(errno == EACCES ? 2 : 101);
        kit::wire::RequestHeader claim{static_cast<uint8_t>(kit::wire::Op::Claim), 0, 0, 0,
                                       kit::wire::kProtocolVersion};
        kit::wire::ReplyHeader reply{};
        // The daemon may refuse and hang up before the claim is even sent; its answer waits.
        (void)send(fd, &claim, sizeof claim, MSG_NOSIGNAL);
        if (recv(fd, &reply, sizeof reply, 0) != static_cast<ssize_t>(sizeof reply))
            _exit(103);
        // The child's exit code carries the low byte of the reply status.
        _exit(static_cast<int>(reply.status & 0xFF));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // 200 stands for a child ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

std::string asAnotherUser(const std::function<std::string()>& body)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return "child failed: no pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        std::string answer;
        // Only root switches users; anyone else runs body as itself. setgroups clears the
        // supplementary groups first so that none of root's groups remain.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            answer = "child failed: cannot become nobody";
        else
            answer = body();
        (void)!write(pipeFds[1], answer.data(), answer.size());
        _exit(0);
    }
    // The parent closes its write end, or the read loop would never see end of file after the
    // child exits.
    close(pipeFds[1]);
    std::string answer;
    char buffer[512];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        answer.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that did not exit with 0 yields a "child failed" text instead of whatever it wrote.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed: status " + std::to_string(status);
    return answer;
}

void keepFromOthers(const std::string& path)
{
    // As root, the file becomes root's with mode 0600. Otherwise mode 0 shuts out even the owner,
    // because the other user's child is then the same user.
    if (geteuid() == 0) {
        (void)!chown(path.c_str(), 0, 0);
        chmod(path.c_str(), 0600);
    } else {
        chmod(path.c_str(), 0);
    }
}

kit::Places placesIn(const std::string& folder)
{
    kit::Places places;
    // Both places lie under the given folder, so nothing from the machine's own sysfs or socket
    // folder is seen.
    places.sysfsRoot = folder + "/sys/bus/pci/devices";
    places.socketFolder = folder + "/sock";
    return places;
}

} // namespace quorlan::cardtest
