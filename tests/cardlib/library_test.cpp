// The exports of either build against a virtual card and a fake PCI tree.

#include "tests/cardlib/library_test.h"

namespace quorlan::cardtest {

namespace {

// The virtual card is served for this test only; while no card is open, close fails.
TEST_F(LibraryTest, OpensUsesAndClosesAVirtualCardOnce)
{
    ServedCard served(places.socketFolder, model);
    EXPECT_EQ(closePALLIX(), 1);
    EXPECT_EQ(errorString(), "PALLIX Card was never opened");

    ASSERT_EQ(setupPALLIX(), 0) << errorString();
    // A second open while the card is held fails and leaves the first one in place.
    EXPECT_EQ(setupPALLIX(), 1);
    EXPECT_EQ(errorString(), "PALLIX Card already opened");

    outportpci(14, 0x1A5); // the low byte is sent
    EXPECT_EQ(model.reg(14), 0xA5);
    model.setRegister(12, 0x81);
    EXPECT_EQ(inportpci(12), 0x81);

    EXPECT_EQ(closePALLIX(), 0);
    // After closing, a read answers -1, the value for no open card.
    EXPECT_EQ(inportpci(12), -1);
    EXPECT_EQ(closePALLIX(), 1);
    EXPECT_EQ(errorString(), "PALLIX Card was never opened");
}

TEST_F(LibraryTest, NoCardAnywhere)
{
    EXPECT_EQ(setupPALLIX(), 1);
    EXPECT_EQ(errorString(), kNotFoundText);
    // A failed open is still followed by a close, which finds nothing open.
    EXPECT_EQ(closePALLIX(), 1);
    EXPECT_EQ(errorString(), "PALLIX Card was never opened");
}

TEST_F(LibraryTest, GeterrstrCopiesExactly255Bytes)
{
    closePALLIX(); // "PALLIX Card was never opened"
    std::array<char, 256> buffer;
    buffer.fill('#');
    // The message is 28 characters long, so bytes from its NUL through byte 254 are overwritten
    // while byte 255 keeps its fill.
    geterrstr(buffer.data());
    EXPECT_STREQ(buffer.data(), "PALLIX Card was never opened");
    EXPECT_EQ(buffer[255], '#') << "the 256th byte is the caller's";
    EXPECT_NE(buffer[100], '#') << "bytes after the NUL are copied too";
}

TEST_F(LibraryTest, TheFirstOfTwoMatchingCardsIsUsed)
{
    // The card on bus 06 is added first, yet bus 04 comes first in scan order and is the one
    // opened.
    FakePciTree tree(places.sysfsRoot);
    std::string second = tree.addDevice("0000:06:00.0", kit::kVendorId, kit::kDeviceId);
    std::string first = tree.addDevice("0000:04:00.0", kit::kVendorId, kit::kDeviceId);
    ASSERT_EQ(setupPALLIX(), 0) << errorString();
    outportpci(2, 0x5A);
    EXPECT_EQ(readFile(first + "/resource3")[2], '\x5A');
    EXPECT_EQ(readFile(second + "/resource3")[2], '\0');
    EXPECT_EQ(closePALLIX(), 0);
}

TEST_F(LibraryTest, RecordsCarryTheArgumentsInTheirLayout)
{
    ServedCard served(places.socketFolder, model);
    ASSERT_EQ(setupPALLIX(), 0) << errorString();

    // The kept bytes show up in the initcard record checked below.
    setupchips(0x110, 0x11, 0x12, 0x13, 0x14, 0x15); // low bytes kept
    EXPECT_EQ(initcard(1, 2, 3, 4, 0x10005), 0x42);
    // The record holds the bytes 0 and 0x10, then initcard's arguments as 16-bit little-endian
    // values in the order 1, 3, 2, 4, 5 (0x10005 loses its top bits), then the other five
    // setupchips bytes.
    EXPECT_EQ(model.lastRecord(kit::kMsgInitCard),
              (std::vector<uint8_t>{0, 0x10, 1, 0, 3, 0, 2, 0, 4, 0, 5, 0, 0x11, 0x12, 0x13, 0x14, 0x15}));

    // 0x106 is 1 + 2 + 3 + 0x100; the record holds a zero field and then the four arguments as
    // 32-bit little-endian values.
    EXPECT_EQ(dopts(1, 2, 3, 0x100), 0x106);
    EXPECT_EQ(model.lastRecord(kit::kMsgOptions),
              (std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0}));
    // The clock wait sends the option record as it stands and answers its first byte.
    EXPECT_EQ(waitclk(), 0x34);
    // The first field now reads 6, 1, 0, 0, which is 0x106, the value dopts returned; the other
    // fields are unchanged.
    EXPECT_EQ(model.lastRecord(kit::kMsgWaitClock),
              (std::vector<uint8_t>{6, 1, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0}));
    osc();
    EXPECT_EQ(model.messages(kit::kMsgOscillator), 1);
    EXPECT_TRUE(model.lastRecord(kit::kMsgOscillator).empty());

    // The write-port record carries the register and the low byte of the value as 32-bit
    // little-endian fields.
    outportpci(13, 0x177);
    EXPECT_EQ(model.lastRecord(kit::kMsgWritePort), (std::vector<uint8_t>{13, 0, 0, 0, 0x77, 0, 0, 0}));
    EXPECT_EQ(inportpci(0x0203), 0xFF) << "beyond the card's registers the bus is empty";
    EXPECT_EQ(closePALLIX(), 0);
}

} // namespace
} // namespace quorlan::cardtest
