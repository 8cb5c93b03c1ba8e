// The current build: its opening and message failures.

#include "tests/cardlib/library_test.h"

#include <sys/stat.h>

namespace quorlan::cardtest {

// The current build's text for a missing card, defining the constant the shared fixture header
// declares.
const char* const kNotFoundText = "Quorlan PALLIX Card 0 not found.";

namespace {

TEST_F(LibraryTest, AVersionOtherThanOneFailsTheOpenButLeavesTheCardOpen)
{
    // Any answer other than the model's default of 1 fails the open after the card is already
    // open, so a second setup finds it opened and close returns 0.
    model.setVersionAnswer(2);
    ServedCard served(places.socketFolder, model);
    EXPECT_EQ(setupPALLIX(), 1);
    EXPECT_EQ(errorString(), "Kernel plugin 'getVersion message failed. Kernel PlugIn status: 0x2\n");
    // The version message's record arrives as 104 zero bytes.
    EXPECT_EQ(model.lastRecord(kit::kMsgVersion), std::vector<uint8_t>(104, 0));
    EXPECT_EQ(setupPALLIX(), 1);
    EXPECT_EQ(errorString(), "PALLIX Card already opened");
    EXPECT_EQ(closePALLIX(), 0);
}

TEST_F(LibraryTest, ACardInUseCannotBeOpened)
{
    ServedCard served(places.socketFolder, model);
    std::vector<kit::Location> found;
    ASSERT_EQ(kit::scanCards(places, kit::kVendorId, kit::kDeviceId, found), kit::Status::Ok);
    std::unique_ptr<kit::Card> other;
    // Holding the card directly through the kit makes the library's own open find it in use.
    ASSERT_EQ(kit::openCard(found.at(0), other), kit::Status::Ok);

    EXPECT_EQ(setupPALLIX(), 1);
    EXPECT_EQ(errorString(), "Failed to get a handle to the device. Failed opening a WDC device handle. "
                             "Error 0x20000005 - The card is in use by another program\n");
    EXPECT_EQ(closePALLIX(), 1);
}

TEST_F(LibraryTest, AnUntrustworthyFolderIsAScanFailure)
{
    // chmod follows mkdir so the umask cannot narrow the mode; a folder writable by all makes the
    // scan itself fail.
    mkdir(places.socketFolder.c_str(), 0777);
    chmod(places.socketFolder.c_str(), 0777);
    EXPECT_EQ(setupPALLIX(), 1);
    EXPECT_EQ(errorString(), " Failed scanning the PCI Bus: Error: 0x20000007 - "
                             "The virtual card's folder is open to other users");
}

TEST_F(LibraryTest, ReadsAfterTheCardWentAwayReportAndAnswerAsAnEmptyBus)
{
    auto served = std::make_unique<ServedCard>(places.socketFolder, model);
    ASSERT_EQ(setupPALLIX(), 0) << errorString();
    model.setRegister(3, 0x84);
    EXPECT_EQ(inportpci(3), 0x84);
    served.reset();
    EXPECT_EQ(inportpci(3), 0xFF) << "not the last byte read, which a chip's status could be";
    // Unlike the older build, the failed read writes its reason to the error text.
    EXPECT_EQ(errorString(), " Failed sending a message to the kernel plugin module (PALLIX). "
                             "Error 0x20000009 - The virtual card has gone away");
    EXPECT_EQ(closePALLIX(), 0);
}

TEST_F(LibraryTest, InterruptExportsAreStubs)
{
    ServedCard served(places.socketFolder, model);
    ASSERT_EQ(setupPALLIX(), 0) << errorString();
    EXPECT_EQ(enableirq(), 0);
    generateirq();
    disableirq();
    // Enable, generate and disable return without touching the served card: no control word is
    // written and nothing is raised.
    EXPECT_EQ(served.server().interruptControl(), 0u);
    EXPECT_EQ(served.server().interruptsRaised(), 0u);
}

} // namespace
} // namespace quorlan::cardtest
