// Ownership of the box between transports and processes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

// This process holding the exclusive ownership lock; waitForWaiters sees the kernel's list of
// processes blocked on it.
class OwnershipLockHeld {
public:
    OwnershipLockHeld() {
        std::filesystem::create_directories(keel::usb::OwnershipLockFile().parent_path());
        fd_ = open(keel::usb::OwnershipLockFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) unlock();
        struct stat st {};
        if (fd_ >= 0 && fstat(fd_, &st) == 0) inode_ = st.st_ino;
    }
    ~OwnershipLockHeld() { unlock(); }
    bool locked() const { return fd_ >= 0; }
    void unlock() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    // Waits until n processes are blocked on the lock; false as soon as a probe prints (it got past
    // the lock) or after a generous limit.
    bool waitForWaiters(int n, std::vector<Probe*> probes) const {
        for (int round = 0; round < 20000; ++round) {
            if (waiters() >= n) return true;
            std::vector<pollfd> fds;
            for (Probe* p : probes) fds.push_back({fileno(p->out), POLLIN, 0});
            if (poll(fds.data(), fds.size(), 1) > 0) return false;
        }
        return false;
    }

private:
    int waiters() const {
        std::ifstream locks("/proc/locks");
        const std::string key = ":" + std::to_string(inode_) + " ";
        int count = 0;
        for (std::string line; std::getline(locks, line);) {
            if (line.find("->") != std::string::npos && line.find(key) != std::string::npos) ++count;
        }
        return count;
    }
    int fd_ = -1;
    ino_t inode_ = 0;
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

TEST_F(UsbOwnership, TheBoxStaysHeldUntilTheLastHolderOfTheProcessLetsGo) {
    ASSERT_EQ(transport.Open(100), S_OK) << lastError();

    // A second transport of this process with the same token fails to open (its box is absent).
    keel::UsbTransport absent(bus);
    absent.put_SelectedProgrammer(0x1234);
    EXPECT_TRUE(isRow(absent.Open(100), keel::kUsbBoxNotFound));
    EXPECT_EQ(storedPid(), static_cast<DWORD>(getpid()));
    keel::UsbTransport other(bus);
    EXPECT_TRUE(isRow(other.Open(200), keel::kUsbInUse));
    EXPECT_EQ(runProbe(200), 2);

    // A second holder; connecting the first again drops only the first one's hold.
    keel::UsbTransport second(bus);
    ASSERT_EQ(second.Open(100), S_OK) << lastError();
    ASSERT_EQ(transport.SetCoreConnection(nullptr), S_OK);
    EXPECT_FALSE(transport.opened());
    EXPECT_EQ(storedPid(), static_cast<DWORD>(getpid()));
    EXPECT_TRUE(isRow(other.Open(200), keel::kUsbInUse));
    EXPECT_EQ(runProbe(200), 2);
    EXPECT_EQ(second.SelectSide(fRight), S_OK);

    // The last holder frees the box.
    second.Close();
    EXPECT_EQ(storedPid(), 0xFFFFFFFFu);
    EXPECT_EQ(runProbe(200), 0);
    EXPECT_EQ(other.Open(200), S_OK) << lastError();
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
    // Both probes start while this process holds the ownership lock; each must wait for it.
    OwnershipLockHeld held;
    ASSERT_TRUE(held.locked());
    Probe a = Probe::start(1, {"--hold"});
    Probe b = Probe::start(1, {"--hold"});
    ASSERT_TRUE(held.waitForWaiters(2, {&a, &b})) << "a probe went past the ownership lock";
    held.unlock();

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
