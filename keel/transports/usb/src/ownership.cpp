/*
 * Decides which process may use the box through a registry record under kOrvUsbKey that holds the
 * owner's PID and a Handle token. Each read-modify-write of that record runs under holdersMutex
 * inside this process and under an exclusive flock on OrvUSB.lock in the registry folder. TakeBox
 * records the caller and counts a holder. ReleaseBox drops the count and writes kFree once no
 * holder is left, so each successful TakeBox needs one ReleaseBox.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "keel/transports/usb/usb_transport.h"
#include "vel/registry.h"

namespace keel::usb {
namespace {

// PID value meaning no owner; it is also assumed when the record has no PID yet.
constexpr DWORD kFree = 0xFFFFFFFFu;

// Transports of this process that hold the box; the record is freed when the last one lets go.
std::mutex holdersMutex;
int holders = 0;

// An exclusive lock on OrvUSB.lock in the registry folder while it lives.
class OwnershipLock {
public:
    OwnershipLock() {
        std::error_code ec;
        const std::filesystem::path folder = vel::registryFolder();
        std::filesystem::create_directories(folder, ec);
        fd_ = ::open(OwnershipLockFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            int rc;
            do {
                // Blocks until no other process holds the lock; an interrupted wait is retried,
                // and any other failure leaves held() false.
                rc = ::flock(fd_, LOCK_EX);
            } while (rc != 0 && errno == EINTR);
            if (rc != 0) {
                ::close(fd_);
                fd_ = -1;
            }
        }
    }
    ~OwnershipLock() {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_UN);
            ::close(fd_);
        }
    }
    OwnershipLock(const OwnershipLock&) = delete;
    OwnershipLock& operator=(const OwnershipLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace

std::filesystem::path OwnershipLockFile() { return vel::registryFolder() / "OrvUSB.lock"; }

bool ProcessAlive(int32_t pid) noexcept {
    if (pid <= 0) return false;
    // EPERM means the process exists but this one may not signal it, so it still counts as alive.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

TakeResult TakeBox(int32_t token) noexcept {
    std::lock_guard guard(holdersMutex);
    OwnershipLock lock;
    if (!lock.held()) return TakeResult::Failed;
    vel::RegKey key;
    bool created = false;
    if (vel::RegKey::create(vel::RegRoot::HKLM, kOrvUsbKey, key, &created) != ERROR_SUCCESS) {
        return TakeResult::Failed;
    }
    const auto self = static_cast<int32_t>(::getpid());
    DWORD pid = kFree, handle = 0;
    const bool hasRecord = !created && key.getDword("PID", pid) == ERROR_SUCCESS;
    if (hasRecord && pid != kFree) {
        const auto owner = static_cast<int32_t>(pid);
        key.getDword("Handle", handle);
        // The same process with the same token may take the box again, and each take adds a
        // holder.
        const bool mine = owner == self && static_cast<int32_t>(handle) == token;
        // A record left by a process that has died is simply overwritten.
        if (ProcessAlive(owner) && !mine) return TakeResult::InUse;
    }
    if (key.setDword("PID", static_cast<DWORD>(self)) != ERROR_SUCCESS ||
        key.setDword("Handle", static_cast<DWORD>(token)) != ERROR_SUCCESS) {
        return TakeResult::Failed;
    }
    ++holders;
    return TakeResult::Taken;
}

void ReleaseBox() noexcept {
    std::lock_guard guard(holdersMutex);
    // Only the release that brings the count to zero, or one that arrives with no holder counted,
    // frees the record.
    if (holders > 0 && --holders > 0) return;
    OwnershipLock lock;
    vel::RegKey key;
    if (vel::RegKey::create(vel::RegRoot::HKLM, kOrvUsbKey, key) == ERROR_SUCCESS) key.setDword("PID", kFree);
}

}  // namespace keel::usb
