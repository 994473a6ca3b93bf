/*
 * Keeps one parsed copy of each hive file per process, keyed by the path string, with every access
 * serialized by one process-wide mutex. readHive compares the file's current stat identity with
 * the cached one and parses again only when they differ. changeHive always parses again under an
 * exclusive flock on a sibling lock file, lets the caller edit the tree, then writes the whole
 * hive through a temporary file and a rename. After a successful write the entry adopts the new
 * file's identity and descriptor, so the next read skips parsing. A failure after an edit drops
 * the entry; a parse error stays cached until the file changes.
 */
#include "hive_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "hive_format.h"

namespace vel::reg {

namespace {

// Owns one descriptor, -1 meaning none. It is move-only because the user-declared move constructor
// deletes copying, so a descriptor is closed exactly once, by reset or the destructor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the held descriptor, if any, before adopting fd. A close error is ignored.
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// The stat fields that decide whether the file on disk is still the one that was parsed.
// exists=false stands for a missing file.
struct Identity {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};

    static Identity of(const struct stat& st) {
        return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    }
    // Two missing-file identities are equal whatever their other fields hold. Otherwise device,
    // inode, size and both timestamps, down to nanoseconds, must all match.
    bool operator==(const Identity& o) const {
        if (exists != o.exists) return false;
        if (!exists) return true;
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

struct CachedHive {
    bool valid = false;  // false: nothing cached yet
    Identity id;
    Fd file;             // keeps the parsed inode alive
    LONG error = ERROR_SUCCESS;
    std::unique_ptr<Key> root;
};

// Counts only opens that succeeded, before fstat and read, so a missing file never counts.
std::atomic<size_t> loads{0};

std::mutex& cacheMutex() {
    static std::mutex m;
    return m;
}

std::map<std::string, CachedHive>& cache() {
    static auto* c = new std::map<std::string, CachedHive>;  // never destroyed: usable during exit
    return *c;
}

// For example, EPERM gives ERROR_ACCESS_DENIED, while EIO during a load gives the fallback
// ERROR_CANTREAD.
LONG errnoToError(int err, LONG fallback) {
    if (err == EACCES || err == EPERM || err == EROFS) return ERROR_ACCESS_DENIED;
    if (err == ENOMEM) return ERROR_NOT_ENOUGH_MEMORY;
    return fallback;
}

// Reads the whole file; false with errno set on failure.
bool readAll(int fd, std::string& out) {
    // A read error returns false with the bytes read so far left in out, and errno still from
    // read.
    out.clear();
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        out.append(buf, static_cast<size_t>(n));
    }
}

bool writeAll(int fd, std::string_view data) {
    // write may take fewer bytes than asked, so the loop advances past what was written and
    // retries on EINTR.
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Loads the hive file into entry (replaced whole, and only once the load is complete).
// Returns ERROR_SUCCESS or the error, which stays cached for this version of the file.
LONG load(const HiveFile& hive, const std::filesystem::path& path, CachedHive& entry) {
    // Clearing first means any early return leaves valid=false, so the next readHive loads again
    // instead of trusting a stale entry.
    entry = CachedHive{};
    CachedHive fresh;
    fresh.valid = true;
    fresh.root = std::make_unique<Key>();
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // ENOENT and ENOTDIR mean no hive yet: the entry becomes an empty tree with a non-existing
        // identity and success. Other open errors are not cached.
        if (errno != ENOENT && errno != ENOTDIR) return errnoToError(errno, ERROR_CANTREAD);  // retried next time
        entry = std::move(fresh);
        return ERROR_SUCCESS;
    }
    struct stat st;
    std::string text;
    ++loads;
    // A failed fstat or read returns with entry still cleared, so this error is not cached.
    if (::fstat(fd.get(), &st) != 0 || !readAll(fd.get(), text)) return errnoToError(errno, ERROR_CANTREAD);
    // The identity from before the read: a change while reading shows up at the next check.
    fresh.id = Identity::of(st);
    fresh.file = std::move(fd);
    ParseError err;
    // An empty file skips parsing and counts as an empty hive. A failed parse may have filled
    // fresh.root partway, so the tree is discarded and ERROR_BADDB is cached with this identity.
    if (!text.empty() && !parseHive(text, hive.rootName, *fresh.root, err)) {
        std::fprintf(stderr, "vel registry: %s:%zu: %s; the hive is left unchanged\n", path.c_str(), err.line,
                     err.message.c_str());
        fresh.error = ERROR_BADDB;
        fresh.root.reset();
    }
    entry = std::move(fresh);
    return entry.error;
}

bool unchanged(const std::filesystem::path& path, const CachedHive& entry) {
    if (!entry.valid) return false;
    struct stat st;
    // When stat fails, only a cached missing-file entry whose file is still missing (ENOENT)
    // counts as unchanged. Any other stat error forces a reload.
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT && !entry.id.exists && entry.error == ERROR_SUCCESS;
    return Identity::of(st) == entry.id;
}

// Holds an exclusive flock on the lock file for its lifetime. The unlock happens in the
// destructor, and closing the descriptor would release the lock as well.
class FileLock {
public:
    LONG acquire(const std::filesystem::path& lockPath, mode_t mode) {
        fd_.reset(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode));
        // When the file cannot be opened read-write or created, a read-only descriptor is tried,
        // since flock does not need write access.
        if (fd_.get() < 0) fd_.reset(::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd_.get() < 0) return errnoToError(errno, ERROR_CANTWRITE);
        while (::flock(fd_.get(), LOCK_EX) != 0)
            if (errno != EINTR) return errnoToError(errno, ERROR_CANTWRITE);
        return ERROR_SUCCESS;
    }
    ~FileLock() {
        if (fd_.get() >= 0) ::flock(fd_.get(), LOCK_UN);
    }

private:
    Fd fd_;
};

// Writes text atomically over path; on success returns the new file, still open, in out.
LONG replaceFile(const std::filesystem::path& path, mode_t mode, std::string_view text, Fd& out) {
    // mkostemp replaces the six X's with a unique suffix. The temporary file is kept in the same
    // folder so that rename stays within one filesystem.
    std::string tmp = path.string() + ".tmpXXXXXX";
    Fd fd(::mkostemp(tmp.data(), O_CLOEXEC));
    if (fd.get() < 0) return errnoToError(errno, ERROR_CANTWRITE);
    // mkostemp creates the file as 0600, so fchmod sets the hive's mode. The fsync happens before
    // the rename so the hive's name never points at unflushed data.
    bool ok = ::fchmod(fd.get(), mode) == 0 && writeAll(fd.get(), text) && ::fsync(fd.get()) == 0 &&
              ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        // errno is saved because unlink may overwrite it.
        int err = errno;
        ::unlink(tmp.c_str());
        return errnoToError(err, ERROR_CANTWRITE);
    }
    // Syncing the folder makes the rename itself durable. If the folder cannot be opened this step
    // is skipped and the write still counts as a success.
    Fd dir(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    out = std::move(fd);
    return ERROR_SUCCESS;
}

}  // namespace

size_t hiveLoadCount() { return loads.load(); }

LONG readHive(const HiveFile& hive, const std::function<LONG(const Key&)>& fn) {
    std::lock_guard lock(cacheMutex());
    try {
        std::filesystem::path path = hive.folder / hive.fileName;
        // operator[] inserts an invalid entry on first use, which unchanged() treats as needing a
        // load.
        CachedHive& entry = cache()[path.string()];
        if (!unchanged(path, entry)) {
            if (LONG rc = load(hive, path, entry); rc != ERROR_SUCCESS) return rc;
        } else if (entry.error != ERROR_SUCCESS) {
            return entry.error;
        }
        // fn runs while cacheMutex is held, so fn must not call readHive or changeHive; std::mutex
        // is not recursive.
        return fn(*entry.root);
    } catch (const std::bad_alloc&) {
        cache().clear();  // an entry may be half-built or half-changed
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

LONG changeHive(const HiveFile& hive, const std::function<LONG(Key&, bool& changed)>& fn) {
    std::lock_guard lock(cacheMutex());
    try {
        std::filesystem::path path = hive.folder / hive.fileName;
        std::error_code ec;
        // A failure here returns ec's value through errnoToError, as for an errno.
        std::filesystem::create_directories(hive.folder, ec);
        if (ec) return errnoToError(ec.value(), ERROR_CANTWRITE);
        FileLock fileLock;
        // The process mutex is taken before the file lock, so threads of one process queue on the
        // mutex, not on flock.
        if (LONG rc = fileLock.acquire(path.string() + ".lock", hive.mode); rc != ERROR_SUCCESS) return rc;
        // Always reread under the lock: the cache may be older than another process's change.
        CachedHive& entry = cache()[path.string()];
        if (LONG rc = load(hive, path, entry); rc != ERROR_SUCCESS) return rc;
        bool changed = false;
        LONG rc = fn(*entry.root, changed);
        if (rc != ERROR_SUCCESS || !changed) {
            // A failure with changed set leaves the tree in memory different from disk, so the
            // entry is dropped. A failure with changed unset keeps the fresh load.
            if (changed) entry = CachedHive{};  // fn failed half-way: forget the edited tree
            return rc;
        }
        std::string text = writeHive(*entry.root, hive.rootName);
        Fd written;
        if (LONG wr = replaceFile(path, hive.mode, text, written); wr != ERROR_SUCCESS) {
            // The disk still holds the old hive, so the edited tree must not stay cached.
            entry = CachedHive{};
            return wr;
        }
        struct stat st;
        if (::fstat(written.get(), &st) != 0) {
            // The new file is already in place, so the call succeeds. The entry is dropped and the
            // next read parses the file again.
            entry = CachedHive{};
            return ERROR_SUCCESS;
        }
        // The entry's root is already the edited tree, so taking the identity and descriptor of
        // the written file makes the cache match the disk without parsing.
        entry.id = Identity::of(st);
        entry.file = std::move(written);
        return ERROR_SUCCESS;
    } catch (const std::bad_alloc&) {
        cache().clear();  // an entry may be half-built or half-changed
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

}  // namespace vel::reg
