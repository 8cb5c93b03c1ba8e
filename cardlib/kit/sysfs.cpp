// Real cards in the Linux PCI tree: /sys/bus/pci/devices/DDDD:BB:SS.F with its vendor, device,
// resource, irq and config files and one resourceN file per address space. I/O spaces are read and
// written with pread and pwrite at the register's offset; memory spaces are mapped.

#include "cardlib/kit/backends.h"
#include "cardlib/kit/plugin.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace quorlan::kit::sysfs {

namespace {

constexpr unsigned long kResourceIo = 0x100;
constexpr unsigned long kResourceMem = 0x200;

Status errnoStatus(int e)
{
    switch (e) {
    case ENOENT: return Status::NotFound;
    case EACCES:
    case EPERM: return Status::AccessDenied;
    default: return Status::IoError;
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

// One address space, opened for register access.
class Space {
public:
    ~Space()
    {
        if (map_)
            munmap(const_cast<uint8_t*>(map_), mapLength_);
        if (fd_ >= 0)
            close(fd_);
    }

    Status open(const std::string& path, const SpaceInfo& info)
    {
        size_ = info.size;
        fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0)
            return errnoStatus(errno);
        if (info.memory) {
            mapLength_ = static_cast<size_t>(size_);
            void* p = mmap(nullptr, mapLength_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
            if (p == MAP_FAILED)
                return errnoStatus(errno);
            map_ = static_cast<volatile uint8_t*>(p);
        }
        return Status::Ok;
    }

    bool active() const { return fd_ >= 0; }

    template <class T> Status read(uint64_t offset, T& value)
    {
        if (!active() || offset + sizeof(T) > size_)
            return Status::BadResource;
        if (map_) {
            value = *reinterpret_cast<volatile T*>(map_ + offset);
            return Status::Ok;
        }
        return pread(fd_, &value, sizeof value, static_cast<off_t>(offset)) == sizeof value
                   ? Status::Ok
                   : Status::IoError;
    }

    template <class T> Status write(uint64_t offset, T value)
    {
        if (!active() || offset + sizeof(T) > size_)
            return Status::BadResource;
        if (map_) {
            *reinterpret_cast<volatile T*>(map_ + offset) = value;
            return Status::Ok;
        }
        return pwrite(fd_, &value, sizeof value, static_cast<off_t>(offset)) == sizeof value
                   ? Status::Ok
                   : Status::IoError;
    }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    volatile uint8_t* map_ = nullptr;
    size_t mapLength_ = 0;
};

class SysfsCard final : public Card, private RegisterPort {
public:
    explicit SysfsCard(Location where) : where_(std::move(where)) {}

    Status open()
    {
        CardInfo info;
        Status status = readInfo(where_, info);
        if (status != Status::Ok)
            return status;
        for (int i = 0; i < static_cast<int>(spaces_.size()); ++i) {
            if (info.spaces[i].size == 0)
                continue;
            status = spaces_[i].open(where_.path + "/resource" + std::to_string(i), info.spaces[i]);
            if (status != Status::Ok)
                return status;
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
    Status readBridge(uint32_t offset, uint32_t& value) override { return spaces_[0].read(offset, value); }
    Status writeBridge(uint32_t offset, uint32_t value) override { return spaces_[0].write(offset, value); }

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
    uint8_t readPort(uint32_t reg) override
    {
        uint8_t value = 0xFF;
        portStatus_ = readRegister(reg, value);
        return value;
    }
    void writePort(uint32_t reg, uint8_t value) override { portStatus_ = writeRegister(reg, value); }

    Location where_;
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

Status readInfo(const Location& where, CardInfo& info)
{
    FILE* f = std::fopen((where.path + "/resource").c_str(), "re");
    if (!f)
        return errnoStatus(errno);
    for (SpaceInfo& space : info.spaces) {
        unsigned long long start = 0, end = 0, flags = 0;
        if (std::fscanf(f, "%llx %llx %llx", &start, &end, &flags) != 3)
            break;
        if (end > start && (flags & (kResourceIo | kResourceMem))) {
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
    close(fd);
    return n == static_cast<ssize_t>(size) ? Status::Ok : Status::IoError;
}

Status open(const Location& where, std::unique_ptr<Card>& card)
{
    auto opened = std::make_unique<SysfsCard>(where);
    Status status = opened->open();
    if (status == Status::Ok)
        card = std::move(opened);
    return status;
}

} // namespace quorlan::kit::sysfs
