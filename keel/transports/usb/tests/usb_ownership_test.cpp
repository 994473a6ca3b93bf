// Ownership of the box between transports and processes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "keel/transports/usb/testing/usb_transport_fixture.h"
#include "vel/registry.h"

namespace {

using keel::testing::UsbTransportFixture;

DWORD storedPid() {
    vel::RegKey key;
    DWORD pid = 0;
    if (vel::RegKey::open(vel::RegRoot::HKLM, keel::kOrvUsbKey, key) != ERROR_SUCCESS) return 0;
    key.getDword("PID", pid);
    return pid;
}

// A probe child with a pipe on its standard input (closed to let a --hold probe finish).
struct Probe {
    pid_t pid = -1;
    int stdinFd = -1;
    FILE* out = nullptr;

    static Probe start(int32_t token, std::vector<std::string> flags) {
        int in[2], outPipe[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0) return {};
        Probe p;
        p.pid = fork();
        if (p.pid == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(outPipe[1], STDOUT_FILENO);
            close(in[1]);
            close(outPipe[0]);
            std::vector<std::string> args = {VEL_USB_OPEN_PROBE, std::to_string(token)};
            args.insert(args.end(), flags.begin(), flags.end());
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(outPipe[1]);
        p.stdinFd = in[1];
        p.out = fdopen(outPipe[0], "r");
        return p;
    }
    std::string line() {
        char buf[512] = {};
        if (!out || !fgets(buf, sizeof buf, out)) return {};
        return buf;
    }
    int finish() {
        if (stdinFd >= 0) close(stdinFd);
        stdinFd = -1;
        int status = 0;
        waitpid(pid, &status, 0);
        if (out) fclose(out);
        out = nullptr;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

int runProbe(int32_t token, std::vector<std::string> flags = {}) {
    Probe p = Probe::start(token, std::move(flags));
    p.line();
    return p.finish();
}

class UsbOwnership : public UsbTransportFixture {
protected:
    void SetUp() override { box = addBox(2, 0x77, 1); }
    int box = 0;
};

TEST_F(UsbOwnership, TwoTransportsInOneProcess) {
    keel::UsbTransport second(bus);
    ASSERT_EQ(transport.Open(100), S_OK) << lastError();
    EXPECT_EQ(storedPid(), static_cast<DWORD>(getpid()));
    EXPECT_TRUE(isRow(second.Open(200), keel::kUsbInUse));
    EXPECT_FALSE(second.opened());
    ASSERT_EQ(second.Open(100), S_OK) << lastError();
    EXPECT_EQ(transport.SelectSide(fRight), S_OK);
    EXPECT_EQ(second.SelectSide(fLeft), S_OK);
    second.Close();
    transport.Close();
    EXPECT_EQ(storedPid(), 0xFFFFFFFFu);
    EXPECT_EQ(second.Open(200), S_OK) << lastError();
}

TEST_F(UsbOwnership, FailedOpenGivesTheBoxBack) {
    transport.put_SelectedProgrammer(0x1234);
    EXPECT_TRUE(isRow(transport.Open(5), keel::kUsbBoxNotFound));
    EXPECT_EQ(storedPid(), 0xFFFFFFFFu);
}

TEST_F(UsbOwnership, AnotherProcessWhileHeldAndAfterClose) {
    ASSERT_EQ(transport.Open(1), S_OK) << lastError();
    EXPECT_EQ(runProbe(1), 2);  // same token, other process
    transport.Close();
    EXPECT_EQ(runProbe(1), 0);
}

TEST_F(UsbOwnership, ProbeExitingWithoutCloseDoesNotBlock) {
    EXPECT_EQ(runProbe(3, {"--no-close"}), 0);
    EXPECT_NE(storedPid(), 0xFFFFFFFFu);  // still names the dead probe
    EXPECT_EQ(transport.Open(1), S_OK) << lastError();
}

TEST_F(UsbOwnership, OfTwoProbesStartedTogetherExactlyOneWins) {
    Probe a = Probe::start(1, {"--hold"});
    Probe b = Probe::start(1, {"--hold"});
    const std::string la = a.line(), lb = b.line();
    const bool aWon = la.rfind("open 0x00000000", 0) == 0;
    const bool bWon = lb.rfind("open 0x00000000", 0) == 0;
    EXPECT_NE(aWon, bWon) << la << lb;
    const int ra = a.finish(), rb = b.finish();
    EXPECT_EQ(ra + rb, 2) << ra << " " << rb;  // one 0, one 2
    EXPECT_EQ(storedPid(), 0xFFFFFFFFu);
}

TEST(UsbOwnershipRule, ProcessAlive) {
    EXPECT_TRUE(keel::usb::ProcessAlive(getpid()));
    EXPECT_TRUE(keel::usb::ProcessAlive(1));  // EPERM counts as alive
    EXPECT_FALSE(keel::usb::ProcessAlive(-1));
    EXPECT_FALSE(keel::usb::ProcessAlive(0));
}

}  // namespace
