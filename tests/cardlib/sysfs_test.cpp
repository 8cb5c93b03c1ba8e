// A real card in a fake PCI tree: what a first run on a machine meets (permissions, decoding off,
// small memory spaces, unassigned spaces, kernel lockdown, a second user of the card), through the
// kit and through the current build's texts.

#include "cardlib/kit/control_device.h"
#include "cardlib/kit/kit.h"
#include "tests/cardlib/library_test.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace quorlan::cardtest {

namespace {

using kit::Status;

// The suffix the current build adds to failures that the machine set-up can cure.
constexpr const char* kSetUp = "; see the README's machine set-up";
// These flags match the ones addDevice writes for its I/O lines (0x40101) and its memory line
// (0x40200).
constexpr uint64_t kIoFlags = 0x40101;
constexpr uint64_t kMemFlags = 0x40200;

// Members are initialised in declaration order, so places is set before tree is built and tree
// before dev is added; each test starts with one card at 0000:03:00.0.
struct RealCardTest : LibraryTest {
    FakePciTree tree{places.sysfsRoot};
    std::string dev = tree.addDevice("0000:03:00.0", kit::kVendorId, kit::kDeviceId);

    // Scans and opens the only card, expecting `expected` from openCard; if anything other than
    // exactly one card is found, the test fails and null comes back.
    std::unique_ptr<kit::Card> openKit(Status expected = Status::Ok)
    {
        std::vector<kit::Location> found;
        EXPECT_EQ(kit::scanCards(places, kit::kVendorId, kit::kDeviceId, found), Status::Ok);
        std::unique_ptr<kit::Card> card;
        if (found.size() == 1)
            EXPECT_EQ(kit::openCard(found[0], card), expected);
        else
            ADD_FAILURE() << found.size() << " cards found";
        return card;
    }

    // What an operator who is not root meets: setupPALLIX in a child process of another user.
    std::string openAsAnotherUser(const std::function<std::string()>& then = {})
    {
        // The folders of the tree are open to all, as in sysfs.
        chmod(dir.path().c_str(), 0755);
        // Directories become 0755 so the other user can reach the files; the files keep whatever
        // modes addDevice or the test gave them.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
            if (entry.is_directory())
                chmod(entry.path().c_str(), 0755);
        // setupPALLIX runs in the child, and `then` runs there after a successful open, so its
        // calls use that same open.
        return asAnotherUser([&] {
            if (setupPALLIX() != 0)
                return "failed: " + errorString();
            return then ? then() : std::string("opened");
        });
    }
};

// Returns n bytes from offset in a file; for example, at(f, 9, 1) is the single byte at 9.
std::string at(const std::string& file, size_t offset, size_t n) { return readFile(file).substr(offset, n); }

TEST_F(RealCardTest, SpacesSmallerThanAPageLieAtTheirOffsetInTheMapping)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // The kernel maps from the start of the page that holds the space.
    const uint64_t registers = 0xfebf1800, bridge = 0xfebf2080;
    FakePciTree::setSpace(dev, 3, registers, 16, kMemFlags, page);
    FakePciTree::setSpace(dev, 0, bridge, 0x80, kMemFlags, page);
    FakePciTree::setSpace(dev, 1, 0, 0, 0, 0); // no I/O mirror of the bridge: it must be mapped
    // With a 4096-byte page, 0xfebf1800 % 4096 = 0x800 and 0xfebf2080 % 4096 = 0x80, so register
    // 12 sits at file offset 0x80C.
    const size_t regsAt = registers % page, bridgeAt = bridge % page;

    std::string regs = readFile(dev + "/resource3");
    regs[regsAt + 12] = '\x3C';
    writeFile(dev + "/resource3", regs);
    std::string bridgeFile = readFile(dev + "/resource0");
    // Puts 0x400 in little-endian order at the interrupt-control offset, which readBridge must
    // return.
    bridgeFile.replace(bridgeAt + kit::kInterruptControl, 4, std::string("\x00\x04\x00\x00", 4));
    writeFile(dev + "/resource0", bridgeFile);

    auto card = openKit();
    ASSERT_TRUE(card);
    uint8_t value = 0;
    ASSERT_EQ(card->readRegister(12, value), Status::Ok);
    EXPECT_EQ(value, 0x3C);
    ASSERT_EQ(card->writeRegister(5, 0xA5), Status::Ok);
    uint32_t intcsr = 0;
    ASSERT_EQ(card->readBridge(kit::kInterruptControl, intcsr), Status::Ok);
    EXPECT_EQ(intcsr, 0x400u);
    // The 0x402 written through the mapping shows in the file as bytes 02 04 00 00 once the card
    // is released.
    ASSERT_EQ(card->writeBridge(kit::kInterruptControl, 0x402), Status::Ok);
    EXPECT_EQ(card->readRegister(16, value), Status::BadResource) << "the space ends where its size says";
    card.reset();
    EXPECT_EQ(at(dev + "/resource3", regsAt + 5, 1), "\xA5");
    EXPECT_EQ(at(dev + "/resource0", bridgeAt + kit::kInterruptControl, 4), std::string("\x02\x04\x00\x00", 4));
}

TEST_F(RealCardTest, TheBridgeIsReachedThroughItsIoPortsWhereItHasThem)
{
    auto card = openKit();
    ASSERT_TRUE(card);
    // With I/O space 1 present, the bridge write lands in resource1 at the control offset.
    ASSERT_EQ(card->writeBridge(kit::kInterruptControl, 0x402), Status::Ok);
    card.reset();
    EXPECT_EQ(at(dev + "/resource1", kit::kInterruptControl, 4), std::string("\x02\x04\x00\x00", 4));
    EXPECT_EQ(readFile(dev + "/resource0"), std::string(0x80, '\0')) << "the memory space is left alone";
}

TEST_F(RealCardTest, ASpaceTheKernelCouldNotAssignIsInactive)
{
    // Each case breaks space 3 in a different way, either with start 0 or with the extra flag bit
    // the case's name gives; the card is still found, but its space 3 reads as size 0.
    struct Case {
        const char* name;
        uint64_t start, flags;
    } cases[] = {
        {"start 0", 0, kIoFlags},
        {"unset flag", 0x1000, kIoFlags | 0x20000000},
        {"disabled flag", 0xd000, kIoFlags | 0x10000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case rewrites space 3 of the same device, so earlier cases leave nothing behind.
        FakePciTree::setSpace(dev, 3, c.start, 16, c.flags, 16);
        std::vector<kit::Location> found;
        ASSERT_EQ(kit::scanCards(places, kit::kVendorId, kit::kDeviceId, found), Status::Ok);
        ASSERT_EQ(found.size(), 1u);
        kit::CardInfo info;
        ASSERT_EQ(kit::readCardInfo(found[0], info), Status::Ok);
        EXPECT_EQ(info.spaces[3].size, 0u);
        EXPECT_EQ(info.spaces[1].size, 0x80u) << "the other spaces are still there";

        // Never ports 0x00-0x0F: the current build refuses a card without its register space.
        EXPECT_EQ(setupPALLIX(), 1);
        EXPECT_EQ(errorString(), "Failed to get a handle to the device. "
                                 "Device does not have an active register space (address space 3)\n");
        // The failed open leaves no card open, so close returns 1.
        EXPECT_EQ(closePALLIX(), 1);
    }
}

TEST_F(RealCardTest, DecodingOffIsTurnedOnByWhoMayAndExplainedToWhoMayNot)
{
    FakePciTree::setCommand(dev, 0x0002); // memory decoding on, but the registers are I/O ports
    writeFile(dev + "/enable", "0\n");
    keepFromOthers(dev + "/enable"); // only root may enable a card
    // The register file is open to everyone, so the enable file is the only obstacle left.
    chmod((dev + "/resource3").c_str(), 0666);

    std::string text = openAsAnotherUser();
    // A child that could not run as another user skips the test instead of failing it.
    if (text.rfind("child failed", 0) == 0)
        GTEST_SKIP() << text;
    EXPECT_EQ(text, "failed: Failed to get a handle to the device. Failed opening a WDC device handle. Error 0x" +
                        std::string("2000000e - ") + dev + "/enable: permission denied: the card's I/O decoding " +
                        "is off" + kSetUp + "\n");
    // Once the child has finished, the file is made readable again; it still holds 0, so the
    // refused user changed nothing.
    chmod((dev + "/enable").c_str(), 0644);
    EXPECT_EQ(readFile(dev + "/enable"), "0\n");

    // Run as the test's own user, who may write enable, the open turns decoding on, and the file
    // then holds "1" without a newline.
    ASSERT_EQ(setupPALLIX(), 0) << errorString();
    EXPECT_EQ(readFile(dev + "/enable"), "1");
}

TEST_F(RealCardTest, ARegisterFileOfRootsNamesTheFileAndTheWayOut)
{
    keepFromOthers(dev + "/resource3");
    std::string text = openAsAnotherUser();
    if (text.rfind("child failed", 0) == 0)
        GTEST_SKIP() << text;
    EXPECT_EQ(text, "failed: Failed to get a handle to the device. Failed opening a WDC device handle. Error 0x" +
                        std::string("20000002 - ") + dev + "/resource3: permission denied" + kSetUp + "\n");
}

TEST_F(RealCardTest, ABridgeSpaceOutOfReachDoesNotBlockTheOpen)
{
    // Both bridge files are shut out while the register file stays open to all; the open still
    // succeeds, and the register write reaches resource3.
    keepFromOthers(dev + "/resource0");
    keepFromOthers(dev + "/resource1");
    chmod((dev + "/resource3").c_str(), 0666); // as the machine set-up leaves it for the operators
    std::string text = openAsAnotherUser([] {
        outportpci(9, 0x5A);
        return "opened, register 9 written";
    });
    if (text.rfind("child failed", 0) == 0)
        GTEST_SKIP() << text;
    EXPECT_EQ(text, "opened, register 9 written");
    EXPECT_EQ(at(dev + "/resource3", 9, 1), "\x5A");
}

TEST_F(RealCardTest, FailuresAtOpenNameTheFileAndTheCause)
{
    struct Case {
        const char* name;
        // prepare breaks the fresh device in one way per case. A null reason marks the lockdown
        // case, whose text names the lockdown file under the test folder rather than a file of the
        // device.
        void (*prepare)(const std::string& dev, const FakePciTree& tree);
        const char* code;   // the kit status
        const char* reason; // after the device's folder
    } cases[] = {
        {"kernel lockdown",
         [](const std::string&, const FakePciTree& tree) { tree.setLockdown("none [integrity] confidentiality"); },
         "20000002", nullptr},
        {"bound to a driver",
         [](const std::string& dev, const FakePciTree&) {
             // From the device folder, ../../drivers resolves to sys/bus/pci/drivers, where the
             // fake driver folder is made; the symlink is relative to that same folder.
             std::filesystem::create_directories(dev + "/../../drivers/plx_pci");
             std::filesystem::create_directory_symlink("../../drivers/plx_pci", dev + "/driver");
         },
         "20000005", ": claimed by the kernel driver plx_pci; see the README's machine set-up"},
        {"no register file",
         [](const std::string& dev, const FakePciTree&) { std::filesystem::remove(dev + "/resource3"); },
         "20000001", "/resource3: no such file"},
        {"a register space smaller than the registers",
         [](const std::string& dev, const FakePciTree&) { FakePciTree::setSpace(dev, 3, 0xd000, 8, kIoFlags, 8); },
         "20000004", "/resource3: 8 bytes, too small for the card's 16 registers"},
        {"a register file shorter than its space",
         [](const std::string& dev, const FakePciTree&) { writeFile(dev + "/resource3", std::string(8, '\0')); },
         "20000004", "/resource3: 8 bytes, too small for the card's 16 registers"},
        {"a card that reads 0xFF everywhere",
         [](const std::string& dev, const FakePciTree&) { writeFile(dev + "/resource3", std::string(16, '\xFF')); },
         "2000000f", "/resource3: reads 0xFF everywhere: the card does not answer; see the README's machine set-up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own folder, places and device, so a broken file never carries over
        // to the next case.
        TempDir d;
        kit::Places p = placesIn(d.path());
        cardlib::setPlacesForTests(p);
        FakePciTree fake(p.sysfsRoot);
        std::string device = fake.addDevice("0000:03:00.0", kit::kVendorId, kit::kDeviceId);
        c.prepare(device, fake);
        std::string reason = c.reason ? device + c.reason
                                      : d.path() + "/sys/kernel/security/lockdown: integrity: the kernel forbids "
                                                   "user-space card access (Secure Boot); see the README's machine "
                                                   "set-up";
        EXPECT_EQ(setupPALLIX(), 1);
        EXPECT_EQ(errorString(), "Failed to get a handle to the device. Failed opening a WDC device handle. "
                                 "Error 0x" + std::string(c.code) + " - " + reason + "\n");
        EXPECT_EQ(closePALLIX(), 1);
    }
}

TEST_F(RealCardTest, WithoutLockdownTheCardOpensAsUsual)
{
    // Here the bracketed, active mode is none, so unlike the "[integrity]" case the open goes
    // ahead.
    tree.setLockdown("[none] integrity confidentiality");
    ASSERT_EQ(setupPALLIX(), 0) << errorString();
    EXPECT_EQ(closePALLIX(), 0);
}

TEST_F(RealCardTest, ASecondOpenOfTheSameCardIsBusyUntilTheFirstCloses)
{
    auto first = openKit();
    ASSERT_TRUE(first);
    // While the first kit open is held, a second kit open answers Busy and the library's open
    // reports the register file as in use.
    openKit(Status::Busy);
    EXPECT_EQ(setupPALLIX(), 1);
    EXPECT_EQ(errorString(), "Failed to get a handle to the device. Failed opening a WDC device handle. Error "
                             "0x20000005 - " + dev + "/resource3: in use by another program\n");
    first.reset();
    // Once the first is released the library opens the card, and the kit is then the one that is
    // refused.
    ASSERT_EQ(setupPALLIX(), 0) << errorString();
    openKit(Status::Busy);
}

TEST_F(RealCardTest, TheDomainTellsApartCardsOnBussesOfTheSameNumber)
{
    // A second card on bus 03 in domain 0001 is added; the test expects the scan's second slot to
    // be this card.
    std::string other = tree.addDevice("0001:03:00.0", kit::kVendorId, kit::kDeviceId);
    kit::ControlDevice device(places);
    kit::ScanRecord scan = {};
    scan.vendor = kit::kVendorId;
    scan.device = kit::kDeviceId;
    ASSERT_EQ(device.request(kit::kRequestScan, &scan, sizeof scan), Status::Ok);
    ASSERT_EQ(scan.count, 2u);

    kit::CardRegisterRecord card = {};
    card.info.bus = scan.slots[1].bus;
    card.info.slot = scan.slots[1].slot;
    card.info.function = scan.slots[1].function;
    ASSERT_EQ(device.request(kit::kRequestRegisterCard, &card, sizeof card), Status::Ok);
    kit::TransferRecord write = {card.card, kit::kRegisterSpace, 4, kit::kWriteByte, 0x66, 0};
    ASSERT_EQ(device.request(kit::kRequestTransfer, &write, sizeof write), Status::Ok);
    // The byte 0x66 written to register 4 appears only in the 0001 card's file, while the same
    // register of the 0000 card stays 0.
    EXPECT_EQ(at(other + "/resource3", 4, 1), "\x66");
    EXPECT_EQ(at(dev + "/resource3", 4, 1), std::string(1, '\0'));
}

TEST_F(RealCardTest, NoSoftwareInterruptWithoutAHandlerForIt)
{
    auto card = openKit();
    ASSERT_TRUE(card);
    // Both interrupt-control values are refused, and resource1 is still all zeros after the card
    // is released.
    EXPECT_EQ(card->writeBridge(kit::kInterruptControl, 0x80), Status::NotSupported);
    EXPECT_EQ(card->writeBridge(kit::kInterruptControl, 0x40), Status::NotSupported)
        << "nor an interrupt on the PCI line that nobody takes";
    card.reset();
    EXPECT_EQ(readFile(dev + "/resource1"), std::string(0x80, '\0'));
}

} // namespace
} // namespace quorlan::cardtest
