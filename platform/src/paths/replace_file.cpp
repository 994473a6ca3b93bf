/*
 * Replaces a file's contents in one step by writing a hidden temporary file in the same folder and
 * renaming it over the target, so readers see either the old or the new contents. The temporary
 * name is made unique by process id and a counter.
 */
#include "vel/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace vel {

namespace {

std::atomic<unsigned> tempCounter{0};

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

bool replaceFile(const std::filesystem::path& target, std::string_view bytes, std::optional<mode_t> mode) {
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    std::filesystem::path temp;
    int fd = -1;
    // O_EXCL refuses names that already exist; up to 100 names are tried on EEXIST, while any
    // other open error fails at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                      std::to_string(tempCounter.fetch_add(1)) + ".tmp");
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes);
    // Only permission bits are applied; without a mode the file keeps 0666 less the umask from
    // open.
    if (ok && mode) ok = ::fchmod(fd, *mode & 07777) == 0;
    // fsync runs before the rename so the new name never points at data that is not yet on disk.
    if (ok) ok = ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
    // A failed attempt removes its temporary file.
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace vel
