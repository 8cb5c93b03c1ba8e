// The kit: the sysfs scanner on a fake PCI tree, and the virtual card's socket, folder and peers.

#include "cardlib/kit/fast_channel.h"
#include "cardlib/kit/kit.h"
#include "cardlib/kit/plugin.h"
#include "cardlib/kit/wire.h"
#include "tests/cardlib/support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorlan::cardtest {
namespace {

using kit::Status;

// Devices are added out of bus order and mixed with non-matching ones, so the scanner must both
// filter on the two ids and sort.
TEST(SysfsScanner, FindsMatchingCardsInBusOrderAndSkipsOthers)
{
    TempDir dir;
    FakePciTree tree(placesIn(dir.path()).sysfsRoot);
    tree.addDevice("0000:00:1f.0", 0x8086, 0x2296);
    tree.addDevice("0000:05:00.0", kit::kVendorId, kit::kDeviceId);
    tree.addDevice("0000:03:02.1", kit::kVendorId, kit::kDeviceId);
    tree.addDevice("0000:04:00.0", kit::kVendorId, 0x9050);

    std::vector<kit::Location> found;
    ASSERT_EQ(kit::scanCards(placesIn(dir.path()), kit::kVendorId, kit::kDeviceId, found), Status::Ok);
    ASSERT_EQ(found.size(), 2u);
    // 0000:03:02.1 comes before 0000:05:00.0 although it was added later, and its name parses as
    // bus 3, slot 2, function 1.
    EXPECT_EQ(found[0].path, tree.root() + "/0000:03:02.1");
    EXPECT_EQ(found[0].bus, 3u);
    EXPECT_EQ(found[0].slot, 2u);
    EXPECT_EQ(found[0].function, 1u);
    EXPECT_EQ(found[1].bus, 5u);

    // No PCI tree at all is no card, not an error.
    TempDir empty;
    // found still held two entries, so its being empty afterwards also shows that scanCards
    // replaces the vector's contents rather than appending to them.
    EXPECT_EQ(kit::scanCards(placesIn(empty.path()), kit::kVendorId, kit::kDeviceId, found), Status::Ok);
    EXPECT_TRUE(found.empty());
}

TEST(SysfsScanner, ReadsAndWritesRegistersThroughTheResourceFiles)
{
    TempDir dir;
    FakePciTree tree(placesIn(dir.path()).sysfsRoot);
    std::string dev = tree.addDevice("0000:02:00.0", kit::kVendorId, kit::kDeviceId);
    std::vector<kit::Location> found;
    ASSERT_EQ(kit::scanCards(placesIn(dir.path()), kit::kVendorId, kit::kDeviceId, found), Status::Ok);
    ASSERT_EQ(found.size(), 1u);

    kit::CardInfo info;
    ASSERT_EQ(kit::readCardInfo(found[0], info), Status::Ok);
    EXPECT_EQ(info.spaces[3].size, 16u);
    EXPECT_FALSE(info.spaces[3].memory);
    EXPECT_TRUE(info.spaces[0].memory);
    EXPECT_EQ(info.irq, 10u);

    std::unique_ptr<kit::Card> card;
    ASSERT_EQ(kit::openCard(found[0], card), Status::Ok);
    EXPECT_TRUE(card->spaceActive(3));
    EXPECT_FALSE(card->spaceActive(2));

    // A register write lands at the same offset in resource3: register 5 is byte 5 of the file.
    ASSERT_EQ(card->writeRegister(5, 0xA5), Status::Ok);
    EXPECT_EQ(readFile(dev + "/resource3")[5], '\xA5');

    // The file is rewritten behind the card's back, so the read below shows each register access
    // goes to the file.
    std::string regs(16, '\0');
    regs[12] = '\x3C';
    writeFile(dev + "/resource3", regs);
    uint8_t value = 0;
    ASSERT_EQ(card->readRegister(12, value), Status::Ok);
    EXPECT_EQ(value, 0x3C);
    // The space is 16 bytes long, so register 16 is the first one outside it.
    EXPECT_EQ(card->readRegister(16, value), Status::BadResource);

    // The plug-in's register messages are played as the same accesses.
    kit::PortRecord port{7, 0x77, {}};
    uint32_t result = 99;
    // The plug-in's write-port message changes register 7 in resource3, just as writeRegister
    // would.
    ASSERT_EQ(card->callPlugin(kit::kMsgWritePort, &port, sizeof port, result), Status::Ok);
    EXPECT_EQ(readFile(dev + "/resource3")[7], '\x77');
    uint8_t version[kit::kVersionRecordSize] = {};
    ASSERT_EQ(card->callPlugin(kit::kMsgVersion, version, sizeof version, result), Status::Ok);
    EXPECT_EQ(result, 1u);

    // The bridge's interrupt control register, through the bridge's I/O space 1.
    ASSERT_EQ(card->writeBridge(kit::kInterruptControl, 0x00000403), Status::Ok);
    uint32_t intcsr = 0;
    ASSERT_EQ(card->readBridge(kit::kInterruptControl, intcsr), Status::Ok);
    EXPECT_EQ(intcsr, 0x403u);
    card.reset();
    // The 0x403 written above is kept little-endian: resource1 holds the bytes 03 04 at offset
    // 0x4C.
    std::string bridge = readFile(dev + "/resource1");
    EXPECT_EQ(bridge.substr(0x4C, 2), std::string("\x03\x04", 2));

    ASSERT_EQ(kit::openCard(found[0], card), Status::Ok);
    // A card reached through sysfs refuses to enable interrupts.
    EXPECT_EQ(card->enableInterrupt(), Status::NotSupported);
}

// Each test gets its own temporary folder, places derived from it, and a RecordingModel whose
// registers and messages the tests inspect.
struct VirtualCardTest : ::testing::Test {
    TempDir dir;
    kit::Places places = placesIn(dir.path());
    RecordingModel model;

    // Expects the scan to find exactly one virtual card and the open to give the expected status;
    // returns null when no single card is found or the open is refused.
    std::unique_ptr<kit::Card> openVirtual(Status expected = Status::Ok)
    {
        std::vector<kit::Location> found;
        EXPECT_EQ(kit::scanCards(places, kit::kVendorId, kit::kDeviceId, found), Status::Ok);
        EXPECT_EQ(found.size(), 1u);
        std::unique_ptr<kit::Card> card;
        if (found.size() == 1) {
            EXPECT_EQ(found[0].backend, kit::Backend::Virtual);
            EXPECT_EQ(kit::openCard(found[0], card), expected);
        }
        return card;
    }

    // A connection that speaks the wire protocol itself, as a client that is not the kit would.
    int rawConnection()
    {
        // status is read only when connectTo fails and returns a negative descriptor.
        Status status;
        int fd = kit::wire::connectTo(kit::wire::socketPath(places.socketFolder), status);
        EXPECT_GE(fd, 0) << kit::statusText(status);
        return fd;
    }
    static kit::wire::RequestHeader handshake(kit::wire::Op op)
    {
        // A request with only the operation and the protocol version set, the form used here to
        // claim and to attach.
        return {static_cast<uint8_t>(op), 0, 0, 0, kit::wire::kProtocolVersion};
    }
};

TEST_F(VirtualCardTest, OneClientAtATimeAndTheCardOutlivesItsClient)
{
    ServedCard served(places.socketFolder, model);
    struct stat st{};
    // The daemon's socket folder is open to its owner alone: mode 0700.
    ASSERT_EQ(lstat(places.socketFolder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    auto first = openVirtual();
    ASSERT_TRUE(first);
    EXPECT_TRUE(served.server().held());
    ASSERT_EQ(first->writeRegister(14, 0x5A), Status::Ok);
    model.setRegister(12, 0xC3);
    uint8_t value = 0;
    ASSERT_EQ(first->readRegister(12, value), Status::Ok);
    EXPECT_EQ(value, 0xC3);
    // Outside the card's sixteen registers the bus is empty.
    ASSERT_EQ(first->readRegister(40, value), Status::Ok);
    EXPECT_EQ(value, 0xFF);

    // While the first client holds the card, a second open is refused with Busy and yields no
    // card.
    openVirtual(Status::Busy);

    // Dropping the card without releasing it must still free the daemon for the next client.
    first.reset(); // the holder vanishes without a word
    auto second = openVirtual();
    ASSERT_TRUE(second);
    // The value the first holder wrote is still in the model, so the card's state outlives its
    // client.
    EXPECT_EQ(model.reg(14), 0x5A);
}

TEST_F(VirtualCardTest, SoftwareInterruptReachesTheWaiterUntilDisabled)
{
    ServedCard served(places.socketFolder, model);
    auto card = openVirtual();
    ASSERT_TRUE(card);
    std::unique_ptr<kit::InterruptWaiter> waiter;
    ASSERT_EQ(card->enableInterrupt(), Status::Ok);
    ASSERT_EQ(card->openInterruptWaiter(waiter), Status::Ok);

    // 0x481 is 0x401 with bit 0x80 set; writing it raises one software interrupt, and the
    // read-back below finds 0x80 cleared once the waiter has been woken.
    ASSERT_EQ(card->writeBridge(kit::kInterruptControl, 0x401 | 0x80), Status::Ok);
    uint32_t count = 0;
    ASSERT_EQ(waiter->wait(count), Status::Ok);
    EXPECT_EQ(count, 1u);
    uint32_t intcsr = 0;
    ASSERT_EQ(card->readBridge(kit::kInterruptControl, intcsr), Status::Ok);
    EXPECT_EQ(intcsr, 0x401u) << "the software interrupt is taken and acknowledged";

    // With nothing pending the waiter blocks until the interrupt is disabled.
    std::thread disabler([&] { card->disableInterrupt(); });
    // The wait blocks this thread until the other thread's disableInterrupt wakes it with Stopped.
    EXPECT_EQ(waiter->wait(count), Status::Stopped);
    disabler.join();
}

TEST_F(VirtualCardTest, AttachingToInterruptsNeedsTheHoldersProcess)
{
    ServedCard served(places.socketFolder, model);
    int fd = rawConnection();
    ASSERT_GE(fd, 0);
    kit::wire::ReplyHeader reply{};
    // Attach is refused while nobody holds the card.
    EXPECT_EQ(kit::wire::exchange(fd, handshake(kit::wire::Op::Attach), nullptr, 0, reply, nullptr, 0), Status::Busy)
        << "no holder yet";
    // A register access without a claim is refused too.
    kit::wire::RequestHeader read{static_cast<uint8_t>(kit::wire::Op::Read), 0, 0, 1, 0};
    // A register read needs a claim first, and so does attach; the connection is still closed
    // normally afterwards.
    EXPECT_EQ(kit::wire::exchange(fd, read, nullptr, 0, reply, nullptr, 0), Status::Protocol);
    close(fd);
}

struct FolderCase {
    const char* name;
    void (*prepare)(const std::string& folder);
};

TEST_F(VirtualCardTest, UntrustworthyFoldersAreRefusedByDaemonAndKit)
{
    // Each case puts something other than a private directory of our own at the socket folder's
    // path.
    const FolderCase cases[] = {
        {"symlink to our own folder",
         [](const std::string& f) {
             // The real folder is ours and private, yet reaching it through a symlink is enough to
             // be refused.
             std::filesystem::create_directory(f + ".real");
             chmod((f + ".real").c_str(), 0700);
             std::filesystem::create_directory_symlink(f + ".real", f);
         }},
        {"open to others",
         [](const std::string& f) {
             std::filesystem::create_directory(f);
             chmod(f.c_str(), 0777);
         }},
        {"a file in its place", [](const std::string& f) { writeFile(f, "x"); }},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        std::string folder = d.path() + "/sock";
        c.prepare(folder);
        // Both sides check the folder: the daemon will not listen, and the scan reports
        // InsecureFolder and finds no card.
        kit::VirtualCardServer server(folder, model);
        std::string why;
        EXPECT_FALSE(server.listen(why));
        EXPECT_FALSE(why.empty());
        std::vector<kit::Location> found;
        kit::Places p = placesIn(d.path());
        EXPECT_EQ(kit::scanCards(p, kit::kVendorId, kit::kDeviceId, found), Status::InsecureFolder);
        EXPECT_TRUE(found.empty());
    }
}

TEST_F(VirtualCardTest, ASecondDaemonInTheSameFolderIsRefused)
{
    ServedCard served(places.socketFolder, model);
    // The first daemon is still listening in this folder, so the second's listen fails and says
    // why.
    kit::VirtualCardServer second(places.socketFolder, model);
    std::string why;
    EXPECT_FALSE(second.listen(why));
    EXPECT_NE(why.find("already running"), std::string::npos) << why;
}

TEST_F(VirtualCardTest, ASocketLeftBehindIsNoCard)
{
    { ServedCard served(places.socketFolder, model); }
    // The daemon in the braces above has already ended, so a dead socket can be left at its path.
    std::string path = kit::wire::socketPath(places.socketFolder);
    // Leave a dead socket where a daemon was.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    // bind leaves a socket file at the daemon's path; once the descriptor is closed nothing
    // listens on it.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
    std::vector<kit::Location> found;
    // A socket no daemon answers counts as no card, and the scan still succeeds.
    EXPECT_EQ(kit::scanCards(places, kit::kVendorId, kit::kDeviceId, found), Status::Ok);
    EXPECT_TRUE(found.empty());
    // A new daemon takes the place over.
    ServedCard again(places.socketFolder, model);
    // A new daemon has bound over the leftover socket, and the card opens again.
    EXPECT_TRUE(openVirtual());
}

TEST_F(VirtualCardTest, AnotherUsersConnectionIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as a second user";
    ServedCard served(places.socketFolder, model);
    std::string path = kit::wire::socketPath(places.socketFolder);

    // The folder alone keeps others out.
    chmod(dir.path().c_str(), 0711);
    // Other users may pass through the test folder but not into the private socket folder, so
    // their connect fails before the daemon ever sees them.
    EXPECT_EQ(claimAsNobody(path), 2) << "connect must fail with EACCES";

    // With the folder opened on purpose, the daemon's own check of the peer's user refuses.
    chmod(places.socketFolder.c_str(), 0711);
    // With the folder and the socket both opened to everyone, only the daemon's peer check stands
    // in the way.
    chmod(path.c_str(), 0777);
    EXPECT_EQ(claimAsNobody(path), static_cast<int>(Status::Refused) & 0xFF);
    // The refused peer never becomes the holder.
    EXPECT_FALSE(served.server().held());
}

TEST_F(VirtualCardTest, CommandsTheModelDoesNotKnowAreErrors)
{
    ServedCard served(places.socketFolder, model);
    std::string answer;
    // The model's refusal comes back as InvalidArgument together with its answer text.
    EXPECT_EQ(kit::wire::sendCommand(places.socketFolder, "dance", answer), Status::InvalidArgument);
    EXPECT_EQ(answer, "unknown command: dance\n");
}

// ---- the fast channel: the holder's register traffic through a page shared with the daemon

// A plain register read and write, and the same through the plug-in's port messages.
void expectRegisterTraffic(kit::Card& card, RecordingModel& model, uint8_t value)
{
    // The model's register 12 is set first, so the read must return this value.
    model.setRegister(12, value);
    uint8_t read = 0;
    ASSERT_EQ(card.readRegister(12, read), Status::Ok);
    EXPECT_EQ(read, value);
    // The complement is written, so a write cannot pass merely by echoing the value just read.
    ASSERT_EQ(card.writeRegister(13, static_cast<uint8_t>(~value)), Status::Ok);
    EXPECT_EQ(model.reg(13), static_cast<uint8_t>(~value));

    kit::PortRecord port{12, 0, {}};
    // result starts at 7, so the check below shows that the call sets it to 0.
    uint32_t result = 7;
    ASSERT_EQ(card.callPlugin(kit::kMsgReadPort, &port, sizeof port, result), Status::Ok);
    EXPECT_EQ(port.data, value);
    EXPECT_EQ(result, 0u);
    // Register 40 is off the card, so the read gives 0xFF, as an empty bus would.
    port = {40, 0, {}}; // off the card: the empty bus
    ASSERT_EQ(card.callPlugin(kit::kMsgReadPort, &port, sizeof port, result), Status::Ok);
    EXPECT_EQ(port.data, 0xFF);
    port = {14, value, {}};
    ASSERT_EQ(card.callPlugin(kit::kMsgWritePort, &port, sizeof port, result), Status::Ok);
    EXPECT_EQ(model.reg(14), value);
}

TEST_F(VirtualCardTest, RegisterTrafficGoesThroughSharedMemoryAcrossQuietSpells)
{
    ServedCard served(places.socketFolder, model);
    auto card = openVirtual();
    ASSERT_TRUE(card);
    // Claiming the card opens the fast channel.
    EXPECT_TRUE(served.server().fastChannelOpen());
    // Back to back, and after pauses in which the daemon goes to sleep and must be woken.
    uint8_t value = 0x11;
    // The pauses, in milliseconds, let the daemon fall idle between rounds; value runs 0x11, 0x33,
    // 0x55, 0x77.
    for (int pauseMs : {0, 0, 2, 30}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        expectRegisterTraffic(*card, model, value);
        value = static_cast<uint8_t>(value + 0x22);
    }
    // The socket still carries the other messages.
    uint32_t version = 0;
    uint8_t record[kit::kVersionRecordSize] = {};
    // The version message still goes over the socket and returns kPluginVersion.
    ASSERT_EQ(card->callPlugin(kit::kMsgVersion, record, sizeof record, version), Status::Ok);
    EXPECT_EQ(version, kit::kPluginVersion);

    card.reset();
    // Waits up to 200 rounds of 5 ms, about a second, for the daemon to notice that the holder is
    // gone.
    for (int i = 0; i < 200 && served.server().fastChannelOpen(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(served.server().fastChannelOpen()) << "the channel goes with its holder";
    auto next = openVirtual();
    ASSERT_TRUE(next);
    // The next holder gets a channel that carries traffic as before.
    expectRegisterTraffic(*next, model, 0x5C);
}

TEST_F(VirtualCardTest, TheDaemonChecksWhatTheHolderWritesIntoThePage)
{
    ServedCard served(places.socketFolder, model);
    int fd = rawConnection();
    ASSERT_GE(fd, 0);
    kit::wire::ReplyHeader reply{};
    std::vector<int> received;
    ASSERT_EQ(kit::wire::exchange(fd, handshake(kit::wire::Op::Claim), nullptr, 0, reply, nullptr, 0, nullptr,
                                  &received),
              Status::Ok);
    // The claim's reply carries the fast channel's descriptors, kDescriptors of them.
    ASSERT_EQ(received.size(), kit::fast::kDescriptors);

    // The page cannot be shrunk under the daemon's feet.
    EXPECT_NE(ftruncate(received[0], 0), 0);
    // ftruncate fails with EPERM, so the page keeps its size while the daemon uses it.
    EXPECT_EQ(errno, EPERM);

    int fds[kit::fast::kDescriptors];
    std::copy(received.begin(), received.end(), fds);
    std::unique_ptr<kit::fast::Client> client;
    // Client::open takes the page's descriptors together with the connection that claimed the
    // card.
    ASSERT_EQ(kit::fast::Client::open(fds, fd, client), Status::Ok);
    using kit::wire::Op;
    // Each request is put into the page by hand, with the status the daemon must answer. 0x4E is
    // not on a four-byte boundary and 0x400 lies past the bridge. A read far off the card succeeds
    // with the empty bus.
    struct Case {
        Op op;
        uint32_t message, reg;
        Status expected;
    } cases[] = {
        {static_cast<Op>(99), 0, 0, Status::Protocol},
        {Op::Plugin, kit::kMsgInitCard, 12, Status::Protocol}, // only port messages here
        {Op::ReadBridge, 0, 0x4E, Status::BadResource},              // not a 32-bit register
        {Op::ReadBridge, 0, 0x400, Status::BadResource},             // outside the bridge
        {Op::Read, 0, 0xFFFFFFFF, Status::Ok},                        // the empty bus
    };
    for (const Case& c : cases) {
        uint32_t result = 0, data = 0;
        EXPECT_EQ(client->call(c.op, c.message, c.reg, 0, result, data), c.expected)
            << static_cast<uint32_t>(c.op) << " " << c.reg;
    }
    // And goes on serving.
    model.setRegister(3, 0x42);
    uint32_t result = 0, data = 0;
    // After the refused requests the same client still gets real answers: register 3 reads 0x42.
    ASSERT_EQ(client->call(Op::Read, 0, 3, 0, result, data), Status::Ok);
    EXPECT_EQ(result, 0x42u);
    // The client is dropped before the connection it was opened with is closed.
    client.reset();
    close(fd);
}

TEST_F(VirtualCardTest, AnAccessToADaemonThatWentAwayFailsInsteadOfWaitingForEver)
{
    auto served = std::make_unique<ServedCard>(places.socketFolder, model);
    auto card = openVirtual();
    ASSERT_TRUE(card);
    uint8_t value = 0;
    ASSERT_EQ(card->readRegister(12, value), Status::Ok);
    // The daemon goes away while the card is still open.
    served.reset();

    // The read runs on its own thread, so a hang shows up as a timeout instead of stalling the
    // test.
    auto access = std::async(std::launch::async, [&] { return card->readRegister(12, value); });
    if (access.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the access still waits for a daemon that has gone";
        // A future from std::async blocks in its destructor until its task ends, so leaving the
        // test normally would hang as well; the process exits at once instead.
        std::_Exit(1);
    }
    // The lost daemon must be reported as Disconnected.
    EXPECT_EQ(access.get(), Status::Disconnected);
}

} // namespace
} // namespace quorlan::cardtest

namespace quorlan::cardtest {
namespace {

// The virtual card's standard folder: the user's runtime folder when the session has one, else a
// name of the user's own in /tmp.
TEST(SocketFolder, IsInTheRuntimeFolderWhenTheSessionHasOne)
{
    // The old value is copied into a string so that it can be put back after the setenv calls
    // below.
    const char* was = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = was ? was : "";
    TempDir runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    // A usable runtime folder gives its quorlan-cardsim subfolder, and a default-built Places uses
    // the same folder.
    EXPECT_EQ(kit::Places::defaultSocketFolder(), runtime.path() + "/quorlan-cardsim");
    EXPECT_EQ(kit::Places().socketFolder, runtime.path() + "/quorlan-cardsim");
    // The fallback folder in /tmp is named after the effective user id, so each user gets one of
    // their own.
    const std::string tmp = "/tmp/quorlan-cardsim-" + std::to_string(::geteuid());
    // An empty or relative value counts as no runtime folder.
    for (const char* notUsable : {"", "relative/run"}) {
        ::setenv("XDG_RUNTIME_DIR", notUsable, 1);
        EXPECT_EQ(kit::Places::defaultSocketFolder(), tmp) << notUsable;
    }
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(kit::Places::defaultSocketFolder(), tmp);
    // If the variable was unset before the test, it stays unset.
    if (was)
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

} // namespace
} // namespace quorlan::cardtest
