#pragma once

// Fixtures for the card-access tests: a temporary folder, a fake PCI tree, and a virtual card
// served on a thread of the test by a model whose messages the test can inspect.

#include "cardlib/kit/kit.h"
#include "cardlib/kit/virtual_server.h"
#include "sim/cardsim/cardsim_process.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include "tests/support/temp_dir.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorlan::cardtest {

// The tests' temporary folder, its path as the kit's string paths want it.
class TempDir {
public:
    const std::string& path() const { return path_; }

private:
    test::TempDir dir_;
    std::string path_ = dir_.path().string();
};

void writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);

// /sys/bus/pci/devices as the kit reads it, in a folder of our own (a ".../sys/bus/pci/devices",
// so that the kernel's other sysfs files have their place beside it).
class FakePciTree {
public:
    explicit FakePciTree(std::string root) : root_(std::move(root)) {}
    // A device with I/O space 3 of 16 bytes (the card's registers), memory space 0 and I/O space 1
    // of 128 bytes each (the bridge's registers, twice), decoding on and no driver, unless told
    // otherwise.
    std::string addDevice(const std::string& address, unsigned vendor, unsigned device,
                          bool withRegisterSpace = true, unsigned irq = 10);
    const std::string& root() const { return root_; }

    // Replaces line `space` of a device's resource file; a file of `fileSize` bytes goes with it
    // (none for 0).
    static void setSpace(const std::string& device, int space, uint64_t start, uint64_t size, uint64_t flags,
                         size_t fileSize);
    // The command word at configuration offset 0x04 (bit 0: I/O decoding, bit 1: memory decoding).
    static void setCommand(const std::string& device, uint16_t command);
    // The kernel's lockdown file, e.g. "none [integrity] confidentiality".
    void setLockdown(const std::string& text) const;

private:
    std::string root_;
};

// A virtual card's insides, as the tests want to see them.
class RecordingModel final : public kit::VirtualCardModel {
public:
    uint8_t readPort(uint32_t reg) override;
    void writePort(uint32_t reg, uint8_t value) override;
    uint32_t pluginMessage(int message, void* record, uint32_t size) override;

    void setVersionAnswer(uint32_t v);
    void setRegister(uint32_t reg, uint8_t value);
    uint8_t reg(uint32_t reg);
    // The record of the last message with this number, as it arrived.
    std::vector<uint8_t> lastRecord(int message);
    int messages(int message);

private:
    std::mutex mutex_;
    std::array<uint8_t, 16> regs_{};
    uint32_t version_ = 1;
    std::map<int, std::vector<uint8_t>> records_;
    std::map<int, int> counts_;
};

// Serves a model on a thread until destroyed.
class ServedCard {
public:
    ServedCard(const std::string& folder, kit::VirtualCardModel& model);
    ~ServedCard();
    kit::VirtualCardServer& server() { return server_; }

private:
    kit::VirtualCardServer server_;
    std::thread thread_;
};

// quorlan-cardsim started on a folder of the test's own, stopped when destroyed.
class Daemon : public cardsim::CardsimProcess {
public:
    Daemon(const std::string& binary, const std::string& folder) : CardsimProcess(binary, folder), binary_(binary) {}
    // Runs `quorlan-cardsim ARGS` against this daemon; its output and exit code.
    int run(const std::string& args, std::string& output) const;

private:
    std::string binary_;
};

// Connects to a socket as user `nobody` in a child process and claims the card; what came back:
// 2 when the connection itself was refused (EACCES), else the low byte of the kit status, 100 and
// up when the test itself failed. Needs root.
int claimAsNobody(const std::string& socketPath);

// Runs `body` in a child process as a user other than the owner of the test's files: as nobody
// when the test runs as root, else as ourselves (then keepFromOthers makes a file unreadable to us
// too). Returns what `body` returned, or a text starting with "child failed" when the child did
// not get that far.
std::string asAnotherUser(const std::function<std::string()>& body);
// A resource file as the kernel leaves it (root's, mode 0600) or, when the test does not run as
// root, a file the test's own user cannot open either.
void keepFromOthers(const std::string& path);

// Places that find nothing but what a test puts there.
kit::Places placesIn(const std::string& folder);

} // namespace quorlan::cardtest
