// Port selection and settings of the RS-232 back-end through the Br functions.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <vel/serial/modem_lines.h>

#include "br_fixture.h"

namespace {

using Ports = LinkTest;

// True when nobody holds the device: our own exclusive lock succeeds.
bool deviceFree(const std::string& path) {
    // Drives the RS-232 back-end through the fixture's br object, using a pseudo-terminal peer and
    // the settings file ini. The tests check three things: the errors that bad settings or a held
    // device give, that a failed open leaves the device unlocked, and that an open lowers DTR and
    // RTS. They also check how speed and port changes act on the open port and what saving the
    // preferences writes. deviceFree and descriptorsOn look at the device from outside: the first
    // takes an exclusive non-blocking flock, the second counts this process's descriptors whose
    // /proc link names the device. Tests that call BrInitCom(1) without writing ini rely on the
    // fixture's settings selecting the peer.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // A device that cannot be opened counts as not free.
    if (fd < 0) return false;
    // A lock on a fresh descriptor conflicts with a lock held through any other open of the
    // device, including the link's own in this process. LOCK_NB makes a held lock fail at once
    // instead of waiting.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// Descriptors of this process open on the device (the peer holds one of its own).
int descriptorsOn(const std::string& path) {
    int n = 0;
    std::error_code ec;
    // With the error_code overload, an unreadable /proc gives an empty loop and a count of zero
    // instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        // Entries that fail to resolve give an empty path, which never equals the device path.
        if (std::filesystem::read_symlink(entry.path(), linkError) == path) ++n;
    }
    return n;
}

TEST_F(Ports, MissingOrBadSettingsLeaveTheDeviceFree) {
    // Each case pairs settings with the lastError that BrInitCom(1) should leave: no COM_Port
    // line, a Comm_Speed of 3, and a port mapped to a plain file.
    const struct { std::string text; int error; } cases[] = {
        {"[Communication]\nComm_Speed=0\n[Ports]\nCOM1=" + peer.slavePath() + "\n", 0x101},
        {"[Communication]\nComm_Speed=3\nCOM_Port=1\n[Ports]\nCOM1=" + peer.slavePath() + "\n", 11},
        {"[Communication]\nComm_Speed=0\nCOM_Port=1\n[Ports]\nCOM1=" + ini.folder().string() + "/plain\n", 0x101},
    };
    // A regular file opens but is not a terminal, which gives the ENOTTY checked after the loop.
    std::ofstream(ini.folder() / "plain") << "not a terminal";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ini.write(c.text);
        // BrInitCom returns 0 on failure and leaves the reason in lastError.
        EXPECT_EQ(br.BrInitCom(1), 0);
        EXPECT_EQ(br.lastError(), c.error);
        // Every failing case must leave the peer's device unlocked.
        EXPECT_TRUE(deviceFree(peer.slavePath()));
    }
    int code = 0;
    // The stored interface error is the one left by the last case, the plain file's ENOTTY.
    EXPECT_EQ(br.BrLastComInterfaceError(&code), 1);
    EXPECT_EQ(code, ENOTTY);
}

TEST_F(Ports, LockedDeviceAndSecondInit) {
    const int fd = ::open(peer.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    // Holding an exclusive lock from the test makes the link's non-blocking lock fail with
    // EWOULDBLOCK, reported as 0x101.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_EQ(br.BrInitCom(1), 0);
    EXPECT_EQ(br.lastError(), 0x101);
    int code = 0;
    EXPECT_EQ(br.BrLastComInterfaceError(&code), 1);
    EXPECT_EQ(code, EWOULDBLOCK);
    code = 0;
    EXPECT_EQ(br.BrLastComInterfaceError(&code), 1);
    EXPECT_EQ(code, EWOULDBLOCK);  // kept when read
    ::close(fd);

    // Closing the test's descriptor drops its lock, so the same open now succeeds.
    ASSERT_EQ(br.BrInitCom(1), 1);
    code = -1;
    EXPECT_EQ(br.BrLastComInterfaceError(&code), 1);
    EXPECT_EQ(code, 0);  // reset by the successful open
    const int held = descriptorsOn(peer.slavePath());
    EXPECT_EQ(held, 2);  // the peer's and the link's
    ASSERT_EQ(br.BrInitCom(1), 1);  // reopens without BrCloseCom
    // An unchanged count shows that the second BrInitCom released its earlier descriptor instead
    // of adding one.
    EXPECT_EQ(descriptorsOn(peer.slavePath()), held);
    ASSERT_EQ(br.BrLogin(), 1);
    ASSERT_EQ(br.BrCloseCom(), 1);
    // After BrCloseCom the link no longer holds the lock.
    EXPECT_TRUE(deviceFree(peer.slavePath()));
}

TEST_F(Ports, AdapterTypesFailOnADeviceWithoutModemLines) {
    // type 1 passes over ENOTTY when it clears DTR and RTS; the adapters need the lines
    for (int type : {6, 7}) {
        SCOPED_TRACE(type);
        // Both adapter types fail with 0x101 and leave ENOTTY as the interface error.
        EXPECT_EQ(br.BrInitCom(type), 0);
        EXPECT_EQ(br.lastError(), 0x101);
        int code = 0;
        EXPECT_EQ(br.BrLastComInterfaceError(&code), 1);
        EXPECT_EQ(code, ENOTTY);
        EXPECT_TRUE(deviceFree(peer.slavePath()));
    }
    // The same device still opens as type 1, so the failed adapter opens left it usable.
    ASSERT_EQ(br.BrInitCom(1), 1);
}

TEST_F(Ports, OpenClearsDtrAndRts) {
    // Lines keeps the modem-line bits in state and starts with DTR and RTS set, so a state of 0
    // after BrInitCom shows that the open lowered both.
    struct Lines : vel::ModemLines {
        int raise(int, int bits) override { state |= bits; return 0; }
        int lower(int, int bits) override { state &= ~bits; return 0; }
        int get(int, int* bits) override { *bits = state; return 0; }
        int state = TIOCM_DTR | TIOCM_RTS;
    };
    auto lines = std::make_shared<Lines>();
    vel::attachModemLines(peer.slavePath(), lines);
    EXPECT_EQ(br.BrInitCom(1), 1);
    vel::detachModemLines(peer.slavePath());
    EXPECT_EQ(lines->state, 0);
}

TEST_F(Ports, SpeedChangeKeepsTheFileAndSameSpeedReopensNothing) {
    ASSERT_EQ(br.BrInitCom(1), 1);
    // The file is read after the open, so the comparison shows that BrSetComSpeed changes the port
    // speed without writing the settings.
    const std::string before = ini.read();
    ASSERT_EQ(br.BrSetComSpeed(2), 1);
    // Speed code 2 puts the peer at B9600, and code 1 at B57600, as checked at the end.
    EXPECT_EQ(peer.speed(), B9600);
    EXPECT_EQ(ini.read(), before);
    // Clearing the peer first leaves only the connect exchange at the new speed in the log.
    peer.clearReceived();
    ASSERT_EQ(br.BrConnect(), 1);
    EXPECT_EQ(log(), bytesOf({0x1B, 'S'}));

    // a reopen would flush the byte waiting in the port
    const uint8_t b = 'B';
    peer.send({&b, 1});
    ASSERT_EQ(br.BrSetComSpeed(2), 1);
    int brk = 0;
    // The 'B' sent before is still there to be read as a break, so repeating the current speed did
    // not reopen the port.
    ASSERT_EQ(br.BrWaitForBreak(500, &brk), 1);
    EXPECT_EQ(brk, 1);
    ASSERT_EQ(br.BrSetComSpeed(1), 1);
    EXPECT_EQ(peer.speed(), B57600);
}

TEST_F(Ports, PortChangeMovesTheLinkAndSaveKeepsThePorts) {
    // A second simulated chip of generation 1, behind its own pty, gives COM2 something to answer.
    lumora::Chip second(1);
    lumora::PtyPeer secondPeer(second);
    ini.write("; brlink settings\n[Communication]\nComm_Speed=0\nCOM_Port=1\n[Ports]\nCOM1=" + peer.slavePath() +
              "\nCOM2=" + secondPeer.slavePath() + "\n");
    ASSERT_EQ(br.BrInitCom(1), 1);
    ASSERT_EQ(br.BrSetComPort(2), 1);
    // Moving to port 2 released the first device.
    EXPECT_TRUE(deviceFree(peer.slavePath()));
    ASSERT_EQ(br.BrLogin(), 1);
    int gen = 0;
    ASSERT_EQ(br.BrGetChipsetInfo(&gen, nullptr, nullptr), 1);
    // Generation 1 comes from the second chip, and the empty log shows that none of this traffic
    // went to the first peer.
    EXPECT_EQ(gen, 1);
    EXPECT_TRUE(log().empty());
    ASSERT_EQ(br.BrSetComSpeed(1), 1);
    ASSERT_EQ(br.BrSavePreferences(), 1);
    // Saving changes only the two communication values and keeps the comment line and the [Ports]
    // entries as they were.
    EXPECT_EQ(ini.read(), "; brlink settings\n[Communication]\nComm_Speed=1\nCOM_Port=2\n[Ports]\nCOM1=" +
                              peer.slavePath() + "\nCOM2=" + secondPeer.slavePath() + "\n");
    ASSERT_EQ(br.BrCloseCom(), 1);
    auto l = secondPeer.lock();
    EXPECT_TRUE(second.violations.empty());
}

TEST_F(Ports, SaveCreatesFolderAndFile) {
    ASSERT_EQ(br.BrInitCom(1), 1);
    // The relocated path has folders that do not exist yet, so the save must create them before
    // writing.
    ini.relocate("new/folder/brlink.ini");
    ASSERT_EQ(br.BrSavePreferences(), 1);
    const std::string text = ini.read();
    // Only the two values are searched for, so the check does not depend on the layout of a
    // freshly created file.
    EXPECT_NE(text.find("Comm_Speed=0"), std::string::npos);
    EXPECT_NE(text.find("COM_Port=1"), std::string::npos);
}

}  // namespace
