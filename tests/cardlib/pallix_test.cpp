// The older build: its opening steps and its interrupt thread.

#include "tests/cardlib/library_test.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace quorlan::cardtest {

// The older build's text for a missing card, defining the constant the shared fixture header
// declares for whichever build is linked.
const char* const kNotFoundText = "No Card Found:  Could not find PCI card\n";

namespace {

// Waits, within a bound, for the interrupt thread to have taken `count` interrupts.
bool interruptsReach(unsigned count)
{
    // A five-second bound keeps a lost interrupt from hanging the test, while polling every
    // millisecond lets the usual case return almost at once.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (cardlib::interruptsTaken() < count && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Compared for equality, not at least: an extra interrupt taken also fails, so waiting for 2
    // also catches a doubled delivery.
    return cardlib::interruptsTaken() == count;
}

TEST_F(LibraryTest, ASoftwareInterruptReachesTheWaitingThread)
{
    // The fake sysfs tree stays empty here, so the only card setupPALLIX can find is the one
    // served in the socket folder.
    ServedCard served(places.socketFolder, model);
    ASSERT_EQ(setupPALLIX(), 0) << errorString();
    generateirq(); // not enabled yet: raised, but nobody takes it
    EXPECT_EQ(served.server().interruptsRaised(), 1u);

    ASSERT_EQ(enableirq(), 0) << errorString();
    // The served bridge's interrupt-control word is read after enabling and again after disabling;
    // the two values differ only in bit 0 (0x401 against 0x400).
    EXPECT_EQ(served.server().interruptControl(), 0x401u);
    // Enabling a second time also returns 0, so repeated enables are accepted.
    EXPECT_EQ(enableirq(), 0) << "already enabled";
    generateirq();
    EXPECT_TRUE(interruptsReach(1));
    generateirq();
    EXPECT_TRUE(interruptsReach(2));

    disableirq();
    EXPECT_EQ(served.server().interruptControl(), 0x400u);
    generateirq();
    // A raise after disabling must not reach the thread: the count stays at the 2 taken above.
    EXPECT_EQ(cardlib::interruptsTaken(), 2u);

    // Enabled again, and closed while the thread waits: the close ends it.
    ASSERT_EQ(enableirq(), 0);
    // Close has to return while the interrupt thread is still waiting, and no interrupt is counted
    // on the way out.
    EXPECT_EQ(closePALLIX(), 0);
    EXPECT_EQ(cardlib::interruptsTaken(), 2u);
}

TEST_F(LibraryTest, ARealCardWithoutAKernelComponentHasNoInterrupt)
{
    FakePciTree tree(places.sysfsRoot);
    std::string dev = tree.addDevice("0000:04:00.0", kit::kVendorId, kit::kDeviceId);
    ASSERT_EQ(setupPALLIX(), 0) << errorString();
    // A card found only in the fake sysfs tree opens, but enabling interrupts returns 1 with its
    // own error text.
    EXPECT_EQ(enableirq(), 1);
    EXPECT_EQ(errorString(), "failed enabling interrupt");
    // Nobody would take a software interrupt on a shared line: it is not raised.
    generateirq();
    // Both bridge spaces, memory space 0 and I/O space 1, are still all zeros after generateirq,
    // so nothing was written to raise an interrupt.
    EXPECT_EQ(readFile(dev + "/resource1"), std::string(0x80, '\0'));
    EXPECT_EQ(readFile(dev + "/resource0"), std::string(0x80, '\0'));
    EXPECT_EQ(closePALLIX(), 0);
}

TEST_F(LibraryTest, ACardTheKitCannotOpenNamesTheReason)
{
    FakePciTree tree(places.sysfsRoot);
    std::string dev = tree.addDevice("0000:04:00.0", kit::kVendorId, kit::kDeviceId);
    // With the register space's file gone, the open fails while locking the device, and the text
    // ends with the missing file's path.
    std::remove((dev + "/resource3").c_str());
    EXPECT_EQ(setupPALLIX(), 1);
    EXPECT_EQ(errorString(), "No Card Found:  Failed locking device.\n" + dev + "/resource3: no such file");
    // The failed open left nothing open, so close reports 1 as well.
    EXPECT_EQ(closePALLIX(), 1);
}

TEST_F(LibraryTest, FailedOpeningSteps)
{
    // leftOpen marks the failures that come after the card was opened: a second setup then reports
    // it already opened, and close returns 0.
    struct Case {
        const char* name;
        bool registerSpace;
        unsigned irq;
        const char* error;
        bool leftOpen;
        uint64_t flags = 0x40101; // of the register space
    };
    const Case cases[] = {
        {"no interrupt line", true, 0, "No Card Found:  Card does not have all items expected for PALLIX\n", false},
        {"no register space", false, 10, "Memory Space 1 not active", true},
        {"register space the kernel could not assign", true, 10, "Memory Space 1 not active", true, 0x20040101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder and places, so a device written by an earlier case is
        // never found.
        TempDir d;
        kit::Places p = placesIn(d.path());
        cardlib::setPlacesForTests(p);
        std::string dev = FakePciTree(p.sysfsRoot)
                              .addDevice("0000:04:00.0", kit::kVendorId, kit::kDeviceId, c.registerSpace, c.irq);
        // Space 3 is rewritten with the case's flags and a 16-byte file; only the flags differ
        // between the first and third cases.
        if (c.registerSpace)
            FakePciTree::setSpace(dev, 3, 0xd000, 16, c.flags, 16);
        EXPECT_EQ(setupPALLIX(), 1);
        EXPECT_EQ(errorString(), c.error);
        if (c.leftOpen) {
            EXPECT_EQ(setupPALLIX(), 1);
            EXPECT_EQ(errorString(), "PALLIX Card already opened");
        }
        // Close returns 0 only when the failed open still left the card open.
        EXPECT_EQ(closePALLIX(), c.leftOpen ? 0 : 1);
    }
}

TEST_F(LibraryTest, AnOpenClearsTheErrorTextAndMessagesNeverWriteIt)
{
    auto served = std::make_unique<ServedCard>(places.socketFolder, model);
    closePALLIX(); // leaves "PALLIX Card was never opened"
    ASSERT_EQ(setupPALLIX(), 0);
    // A successful open empties the text left by the close above.
    EXPECT_EQ(errorString(), "");
    model.setRegister(1, 0x33);
    EXPECT_EQ(inportpci(1), 0x33);
    served.reset();
    EXPECT_EQ(inportpci(1), 0xFF) << "a read that fails answers as an empty bus";
    // Here the failed read leaves the error text empty, unlike the current build, which writes the
    // reason.
    EXPECT_EQ(errorString(), "");
    EXPECT_EQ(closePALLIX(), 0);
}

} // namespace
} // namespace quorlan::cardtest
