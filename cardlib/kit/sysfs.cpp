// Real cards in the Linux PCI tree: /sys/bus/pci/devices/DDDD:BB:SS.F with its vendor, device,
// resource, irq, config and enable files and one resourceN file per address space. I/O spaces are
// read and written with pread and pwrite at the register's offset; memory spaces are mapped.
//
// A card reached this way has no driver of its own, so the first run on a machine meets what a
// driver would have handled: files only root may open, decoding left off by the firmware, spaces
// the kernel could not assign, kernel lockdown. Each of these fails the open with the file and the
// cause, in words the machine builder can act on (the README's machine set-up says how).

#include "cardlib/kit/backends.h"
#include "cardlib/kit/plugin.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorlan::kit::sysfs {

namespace {

// Flags of the resource file's lines.
constexpr unsigned long long kResourceIo = 0x100;
constexpr unsigned long long kResourceMem = 0x200;
constexpr unsigned long long kResourceDisabled = 0x10000000;
constexpr unsigned long long kResourceUnset = 0x20000000;

// The command word in configuration space, and its decoding bits.
constexpr off_t kCommandOffset = 0x04;
constexpr uint16_t kIoDecoding = 0x1;
constexpr uint16_t kMemoryDecoding = 0x2;

// The registers in use: the first sixteen bytes of the register space; the even ones are the
// motion chips' status bytes, which can be read at any time.
constexpr uint64_t kRegistersUsed = 16;
constexpr uint32_t kStatusRegisters[] = {0, 2, 4, 6};

// The bridge's registers are in memory space 0 and, on cards that have it, again in I/O space 1.
constexpr int kBridgeMemorySpace = 0;
constexpr int kBridgeIoSpace = 1;
constexpr uint64_t kBridgeUsed = kInterruptControl + 4;
// Interrupt control bits that bring an interrupt onto the PCI line. Without a driver nobody
// acknowledges it, and the kernel shuts the (possibly shared) line down.
constexpr uint32_t kPciInterruptEnable = 0x40;
constexpr uint32_t kSoftwareInterrupt = 0x80;

constexpr const char* kSeeSetUp = "; see the README's machine set-up";

Status errnoStatus(int e)
{
    switch (e) {
    case ENOENT: return Status::NotFound;
    case EACCES:
    case EPERM: return Status::AccessDenied;
    case ENODEV: return Status::Gone;
    case EBUSY: return Status::Busy;
    default: return Status::IoError;
    }
}

// "FILE: cause", with a pointer to the machine set-up where that is where the cure is.
std::string failure(const std::string& path, int e)
{
    switch (e) {
    case EACCES: return path + ": permission denied" + kSeeSetUp;
    case EPERM: return path + ": not permitted" + kSeeSetUp;
    case ENOENT: return path + ": no such file";
    case ENODEV: return path + ": the card is gone";
    default: return path + ": " + std::strerror(e);
    }
}

bool readNumberFile(const std::string& path, unsigned long& value)
{
    FILE* f = std::fopen(path.c_str(), "re");
    if (!f)
        return false;
    char text[64] = {};
    bool ok = std::fgets(text, sizeof text, f) != nullptr;
    std::fclose(f);
    if (!ok)
        return false;
    char* end = nullptr;
    value = std::strtoul(text, &end, 0);
    return end != text;
}

// A transfer of `want` bytes that came back with `n`; a short one ran past the file's end.
Status transferred(ssize_t n, size_t want)
{
    if (n == static_cast<ssize_t>(want))
        return Status::Ok;
    return n < 0 ? errnoStatus(errno) : Status::BadResource;
}

// One address space, opened for register access.
class Space {
public:
    ~Space() { release(); }

    void release()
    {
        if (map_)
            munmap(map_, mapLength_);
        if (fd_ >= 0)
            close(fd_);
        map_ = nullptr;
        base_ = nullptr;
        fd_ = -1;
    }

    Status open(const std::string& path, const SpaceInfo& info, std::string& reason)
    {
        path_ = path;
        info_ = info;
        fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0) {
            reason = failure(path, errno);
            return errnoStatus(errno);
        }
        struct stat st{};
        fileSize_ = fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
        return Status::Ok;
    }

    // The kernel maps a resource file from the start of the page that holds the space, so a space
    // smaller than a page lies at its start's offset in that page.
    Status map(std::string& reason)
    {
        const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
        const uint64_t inPage = info_.start % page;
        mapLength_ = static_cast<size_t>((inPage + info_.size + page - 1) / page * page);
        void* p = mmap(nullptr, mapLength_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (p == MAP_FAILED) {
            int e = errno;
            reason = e == EPERM ? path_ + ": mapping not permitted (kernel lockdown?)" + kSeeSetUp : failure(path_, e);
            return errnoStatus(e);
        }
        map_ = p;
        base_ = static_cast<volatile uint8_t*>(p) + inPage;
        return Status::Ok;
    }

    bool active() const { return fd_ >= 0; }
    bool memory() const { return info_.memory; }
    uint64_t size() const { return info_.size; }
    uint64_t fileSize() const { return fileSize_; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    template <class T> Status read(uint64_t offset, T& value)
    {
        Status s = reach<T>(offset);
        if (s != Status::Ok)
            return s;
        if (base_) {
            value = *reinterpret_cast<volatile T*>(base_ + offset);
            return Status::Ok;
        }
        return transferred(pread(fd_, &value, sizeof value, static_cast<off_t>(offset)), sizeof value);
    }

    template <class T> Status write(uint64_t offset, T value)
    {
        Status s = reach<T>(offset);
        if (s != Status::Ok)
            return s;
        if (base_) {
            *reinterpret_cast<volatile T*>(base_ + offset) = value;
            return Status::Ok;
        }
        return transferred(pwrite(fd_, &value, sizeof value, static_cast<off_t>(offset)), sizeof value);
    }

private:
    // Within the space, aligned, and a memory space mapped on its first use.
    template <class T> Status reach(uint64_t offset)
    {
        if (!active() || offset + sizeof(T) > info_.size || offset % sizeof(T) != 0)
            return Status::BadResource;
        if (info_.memory && !base_) {
            std::string unused;
            return map(unused);
        }
        return Status::Ok;
    }

    std::string path_;
    SpaceInfo info_;
    int fd_ = -1;
    uint64_t fileSize_ = 0;
    void* map_ = nullptr;
    volatile uint8_t* base_ = nullptr;
    size_t mapLength_ = 0;
};

class SysfsCard final : public Card, private RegisterPort {
public:
    explicit SysfsCard(Location where) : where_(std::move(where)) {}

    Status open(std::string& reason)
    {
        Status status = readInfo(where_, info_, reason);
        if (status == Status::Ok)
            status = checkNoDriver(reason);
        if (status == Status::Ok)
            status = checkLockdown(reason);
        if (status == Status::Ok)
            status = openRegisterSpace(reason);
        if (status != Status::Ok)
            return status;
        // The bridge is needed only for interrupts, which this backend does not have: a bridge
        // space that cannot be opened is inactive, never a reason to refuse the card.
        for (int space : {kBridgeMemorySpace, kBridgeIoSpace}) {
            std::string ignored;
            Space& bridge = spaces_[space];
            if (info_.spaces[space].size >= kBridgeUsed &&
                bridge.open(file(space), info_.spaces[space], ignored) == Status::Ok && bridge.fileSize() < kBridgeUsed)
                bridge.release();
        }
        return Status::Ok;
    }

    const Location& location() const override { return where_; }
    bool spaceActive(int space) const override
    {
        return space >= 0 && space < static_cast<int>(spaces_.size()) && spaces_[space].active();
    }
    Status readRegister(uint32_t reg, uint8_t& value) override
    {
        return spaces_[kRegisterSpace].read(reg, value);
    }
    Status writeRegister(uint32_t reg, uint8_t value) override
    {
        return spaces_[kRegisterSpace].write(reg, value);
    }
    Status readBridge(uint32_t offset, uint32_t& value) override
    {
        Space* space = bridge();
        return space ? space->read(offset, value) : Status::BadResource;
    }
    Status writeBridge(uint32_t offset, uint32_t value) override
    {
        Space* space = bridge();
        if (!space)
            return Status::BadResource;
        if (offset == kInterruptControl) {
            uint32_t now = 0;
            Status s = space->read(offset, now);
            if (s != Status::Ok)
                return s;
            if ((value & kSoftwareInterrupt) || (value & ~now & kPciInterruptEnable))
                return Status::NotSupported;
        }
        return space->write(offset, value);
    }

    // The plug-in's part is played here: register messages become accesses of address space 3.
    Status callPlugin(int message, void* record, uint32_t size, uint32_t& result) override
    {
        portStatus_ = Status::Ok;
        result = playPluginMessage(message, record, size, *this);
        return portStatus_;
    }

    // Interrupts need a kernel component, which a real card reached through sysfs does not have.
    Status enableInterrupt() override { return Status::NotSupported; }
    Status disableInterrupt() override { return Status::Ok; }
    bool interruptEnabled() const override { return false; }
    Status openInterruptWaiter(std::unique_ptr<InterruptWaiter>&) override { return Status::NotSupported; }

private:
    std::string file(int space) const { return where_.path + "/resource" + std::to_string(space); }

    // A driver owns its card: its regions may be gone under a mapping at any time.
    Status checkNoDriver(std::string& reason) const
    {
        std::error_code ec;
        std::filesystem::path driver = where_.path + "/driver";
        if (!std::filesystem::is_symlink(driver, ec))
            return Status::Ok;
        std::filesystem::path target = std::filesystem::read_symlink(driver, ec);
        reason = where_.path + ": claimed by the kernel driver " + target.filename().string() + kSeeSetUp;
        return Status::Busy;
    }

    // Under lockdown (Secure Boot) the kernel refuses to map resource files and to write them.
    // The lockdown file lies in the same sysfs as the devices: <sysfs>/kernel/security/lockdown.
    Status checkLockdown(std::string& reason) const
    {
        std::string path = (std::filesystem::path(where_.path).parent_path() / "../../../kernel/security/lockdown")
                               .lexically_normal()
                               .string();
        FILE* f = std::fopen(path.c_str(), "re");
        if (!f)
            return Status::Ok; // no lockdown support in this kernel, or securityfs not mounted
        char text[128] = {};
        bool ok = std::fgets(text, sizeof text, f) != nullptr;
        std::fclose(f);
        const char* open = ok ? std::strchr(text, '[') : nullptr;
        const char* close = open ? std::strchr(open, ']') : nullptr;
        if (!close)
            return Status::Ok;
        std::string mode(open + 1, close);
        if (mode == "none")
            return Status::Ok;
        reason = path + ": " + mode + ": the kernel forbids user-space card access (Secure Boot)" + kSeeSetUp;
        return Status::AccessDenied;
    }

    Status openRegisterSpace(std::string& reason)
    {
        const SpaceInfo& info = info_.spaces[kRegisterSpace];
        if (info.size == 0)
            return Status::Ok; // the card lacks it, or the kernel could not assign it: inactive
        Space& space = spaces_[kRegisterSpace];
        const std::string path = file(kRegisterSpace);
        auto tooSmall = [&](uint64_t bytes) {
            reason = path + ": " + std::to_string(bytes) + " bytes, too small for the card's " +
                     std::to_string(kRegistersUsed) + " registers";
            return Status::BadResource;
        };
        if (info.size < kRegistersUsed)
            return tooSmall(info.size);
        Status status = space.open(path, info, reason);
        if (status != Status::Ok)
            return status;
        // The kernel gives a resource file the size of its space.
        if (space.fileSize() < kRegistersUsed)
            return tooSmall(space.fileSize());
        if (flock(space.fd(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                reason = path + ": in use by another program";
                return Status::Busy;
            }
            reason = failure(path, errno);
            return errnoStatus(errno);
        }
        status = checkDecoding(info.memory, reason);
        if (status == Status::Ok && info.memory)
            status = space.map(reason);
        if (status == Status::Ok)
            status = checkAnswers(space, reason);
        return status;
    }

    // With no driver bound, the firmware may leave the card's decoding off, and every read of
    // its registers answers 0xFF. Enabling the device turns it on; only root may.
    Status checkDecoding(bool memory, std::string& reason) const
    {
        const std::string config = where_.path + "/config";
        int fd = ::open(config.c_str(), O_RDONLY | O_CLOEXEC);
        uint16_t command = 0;
        Status status = Status::Ok;
        if (fd < 0) {
            status = errnoStatus(errno);
            reason = failure(config, errno);
        } else {
            status = transferred(pread(fd, &command, sizeof command, kCommandOffset), sizeof command);
            if (status != Status::Ok)
                reason = config + ": cannot read the command word";
            close(fd);
        }
        if (status != Status::Ok)
            return status;
        if (command == 0xFFFF) {
            reason = config + ": reads 0xFFFF: the card is gone";
            return Status::Gone;
        }
        if (command & (memory ? kMemoryDecoding : kIoDecoding))
            return Status::Ok;

        const std::string enable = where_.path + "/enable";
        fd = ::open(enable.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        int e = 0;
        if (fd < 0) {
            e = errno;
        } else {
            if (::write(fd, "1", 1) != 1)
                e = errno;
            close(fd);
        }
        if (e == 0)
            return Status::Ok;
        const char* cause = e == EACCES ? "permission denied" : e == EPERM ? "not permitted" : std::strerror(e);
        reason = enable + ": " + cause + ": the card's " + (memory ? "memory" : "I/O") + " decoding is off" + kSeeSetUp;
        return Status::NotEnabled;
    }

    // A card that does not decode, is not powered or is not seated reads 0xFF everywhere; its
    // chips would look busy for ever.
    Status checkAnswers(Space& space, std::string& reason) const
    {
        bool answers = false;
        for (uint32_t reg : kStatusRegisters) {
            uint8_t value = 0xFF;
            Status status = space.read(reg, value);
            if (status != Status::Ok) {
                reason = space.path() + ": " + statusText(status);
                return status;
            }
            answers = answers || value != 0xFF;
        }
        if (answers)
            return Status::Ok;
        reason = space.path() + ": reads 0xFF everywhere: the card does not answer" + kSeeSetUp;
        return Status::NoAnswer;
    }

    // The bridge's I/O ports where the card has them: port accesses need no mapping that could
    // fault when the card goes away.
    Space* bridge()
    {
        Space& io = spaces_[kBridgeIoSpace];
        if (io.active() && !io.memory())
            return &io;
        Space& memory = spaces_[kBridgeMemorySpace];
        return memory.active() ? &memory : nullptr;
    }

    uint8_t readPort(uint32_t reg) override
    {
        uint8_t value = 0xFF;
        portStatus_ = readRegister(reg, value);
        return value;
    }
    void writePort(uint32_t reg, uint8_t value) override { portStatus_ = writeRegister(reg, value); }

    Location where_;
    CardInfo info_;
    std::array<Space, 6> spaces_;
    Status portStatus_ = Status::Ok;
};

// "DDDD:BB:SS.F"
bool parseAddress(const std::string& name, Location& where)
{
    unsigned domain = 0, bus = 0, slot = 0, function = 0;
    char tail = 0;
    if (std::sscanf(name.c_str(), "%x:%x:%x.%x%c", &domain, &bus, &slot, &function, &tail) != 4)
        return false;
    where.domain = domain;
    where.bus = bus;
    where.slot = slot;
    where.function = function;
    return true;
}

} // namespace

Status scan(const std::string& root, uint16_t vendor, uint16_t device, std::vector<Location>& found)
{
    DIR* dir = opendir(root.c_str());
    if (!dir)
        return errno == ENOENT ? Status::Ok : errnoStatus(errno);
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        Location where;
        where.backend = Backend::Sysfs;
        where.path = root + "/" + name;
        unsigned long v = 0, d = 0;
        if (!parseAddress(name, where) || !readNumberFile(where.path + "/vendor", v) ||
            !readNumberFile(where.path + "/device", d))
            continue;
        if (v == vendor && d == device)
            found.push_back(std::move(where));
    }
    return Status::Ok;
}

Status readInfo(const Location& where, CardInfo& info, std::string& reason)
{
    const std::string path = where.path + "/resource";
    FILE* f = std::fopen(path.c_str(), "re");
    if (!f) {
        reason = failure(path, errno);
        return errnoStatus(errno);
    }
    for (SpaceInfo& space : info.spaces) {
        unsigned long long start = 0, end = 0, flags = 0;
        if (std::fscanf(f, "%llx %llx %llx", &start, &end, &flags) != 3)
            break;
        // A space the kernel could not assign shows start 0 or the unset flag; it is no space
        // at all (and never the ports from 0).
        bool assigned = start != 0 && !(flags & (kResourceUnset | kResourceDisabled));
        if (assigned && end > start && (flags & (kResourceIo | kResourceMem))) {
            space.start = start;
            space.size = end - start + 1;
            space.memory = (flags & kResourceMem) != 0;
        }
    }
    std::fclose(f);
    unsigned long irq = 0;
    if (readNumberFile(where.path + "/irq", irq))
        info.irq = static_cast<unsigned>(irq);
    return Status::Ok;
}

Status readConfig(const Location& where, uint32_t offset, void* buffer, uint32_t size)
{
    int fd = ::open((where.path + "/config").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errnoStatus(errno);
    ssize_t n = pread(fd, buffer, size, offset);
    int e = errno;
    close(fd);
    if (n < 0)
        return errnoStatus(e);
    return n == static_cast<ssize_t>(size) ? Status::Ok : Status::IoError;
}

Status open(const Location& where, std::unique_ptr<Card>& card, std::string& reason)
{
    auto opened = std::make_unique<SysfsCard>(where);
    Status status = opened->open(reason);
    if (status == Status::Ok)
        card = std::move(opened);
    return status;
}

} // namespace quorlan::kit::sysfs
