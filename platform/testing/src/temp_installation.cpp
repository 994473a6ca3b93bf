/*
 * Builds a throwaway installation for tests: a temporary root holding a program folder and a
 * registry folder, with VEL_PROGRAM_DIR and VEL_REGISTRY_DIR pointed at them and COM initialised.
 * Built modules are copied into it and registered by running the registrar tool as a child
 * process. runProcess spawns a program with stdout and stderr captured through one pipe and
 * reports its exit status. The constructor saves the prior environment values so that cleanUp can
 * restore them, uninitialise COM and delete the root. cleanUp runs both on constructor failure and
 * in the destructor, and clearing its fields makes a second run do nothing.
 */
#include "vel/testing/temp_installation.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "vel/com/activation.h"

extern char** environ;

namespace vel::testing {

namespace fs = std::filesystem;

namespace {

// errno is read when the exception is built, so this must be called straight after the failing
// call.
[[noreturn]] void throwErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

std::optional<std::string> getEnv(const char* name) {
    const char* v = ::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

// Makes each missing folder of path with mode 0755.
void makeFolders(const fs::path& path) {
    fs::path current;
    for (const fs::path& part : path) {
        current /= part;
        // mkdir's mode is masked by the umask, so a folder this call creates gets 0755 set
        // explicitly. A folder that already exists (EEXIST) keeps its mode. For "/a/b" the loop
        // tries "/", then "/a", then "/a/b".
        if (::mkdir(current.c_str(), 0755) == 0) {
            if (::chmod(current.c_str(), 0755) != 0) throwErrno("chmod " + current.string());
        } else if (errno != EEXIST) {
            throwErrno("mkdir " + current.string());
        }
    }
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives an empty string rather than an error.
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

fs::path regsvrPath() { return VEL_REGSVR_PATH; }

RunResult runProcess(const fs::path& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& extraEnvironment) {
    // "NAME=value" sets NAME, a bare "NAME" removes it.
    auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    // Each inherited variable is kept unless an extra entry names the same variable. For example,
    // extras {"VEL_X=1", "HOME"} drop the inherited VEL_X and HOME, and only VEL_X=1 is added
    // back.
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        bool replaced = false;
        for (const std::string& extra : extraEnvironment) replaced = replaced || nameOf(extra) == nameOf(entry);
        if (!replaced) env.emplace_back(entry);
    }
    for (const std::string& extra : extraEnvironment)
        if (extra.find('=') != std::string::npos) env.push_back(extra);

    // The argv pointers borrow from program and args, and the envp pointers borrow from env; all
    // of them outlive posix_spawn. const_cast only meets the C signature.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int fds[2];
    // O_CLOEXEC keeps the pipe's own descriptors out of the child. After the dup2 actions, the
    // child's stdout and stderr share the write end.
    if (::pipe2(fds, O_CLOEXEC) != 0) throwErrno("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    // The parent's write end is closed whatever spawn returned, so that read sees end of file once
    // the child side closes its copies.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        throw std::system_error(rc, std::generic_category(), "cannot start " + program.string());
    }
    RunResult result;
    char buf[4096];
    // Reads until end of file and retries on EINTR. Any other read error ends the loop, keeping
    // the output gathered so far.
    for (;;) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) {
            result.output.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fds[0]);
    int status = 0;
    // The output is drained before waiting, so a child that fills the pipe is never left blocked
    // while the parent waits on it.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throwErrno("waitpid");
    }
    // A death by signal maps to 128 plus the signal number; SIGKILL (9) gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

TempInstallation::TempInstallation(const std::vector<fs::path>& modules) {
    // mkdtemp rewrites the XXXXXX in place in the string's buffer, so base then holds the created
    // folder's name.
    std::string base = (fs::temp_directory_path() / "vel-install-XXXXXX").string();
    if (!::mkdtemp(base.data())) throwErrno("mkdtemp " + base);
    // The root is made canonical, so program_ and registry_ hold no symbolic links.
    fs::path root = fs::canonical(base);
    program_ = root / "program";
    registry_ = root / "registry";
    // From here on, any exception runs cleanUp to undo the steps already done, then rethrows.
    try {
        if (::chmod(root.c_str(), 0755) != 0) throwErrno("chmod " + root.string());
        makeFolders(program_);
        makeFolders(registry_);
        // Each old value, or its absence, is saved before being overwritten so that cleanUp can
        // restore it exactly.
        for (const char* name : {"VEL_PROGRAM_DIR", "VEL_REGISTRY_DIR"}) savedEnvironment_.emplace_back(name, getEnv(name));
        ::setenv("VEL_PROGRAM_DIR", program_.c_str(), 1);
        ::setenv("VEL_REGISTRY_DIR", registry_.c_str(), 1);
        HRESULT hr = CoInitialize(nullptr);
        if (FAILED(hr)) throw std::runtime_error("CoInitialize failed");
        // The flag is set only after success, so cleanUp balances only a CoInitialize that worked.
        comInitialized_ = true;
        for (const fs::path& m : modules) addModule(m);
    } catch (...) {
        cleanUp();
        throw;
    }
}

TempInstallation::~TempInstallation() { cleanUp(); }

void TempInstallation::cleanUp() noexcept {
    if (comInitialized_) {
        CoUninitialize();
        comInitialized_ = false;
    }
    for (const auto& [name, value] : savedEnvironment_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    savedEnvironment_.clear();
    // A non-empty program_ marks that the root exists. Its parent is the root, so program and
    // registry go together. Errors are swallowed because cleanUp is noexcept.
    if (!program_.empty()) {
        std::error_code ec;
        fs::remove_all(program_.parent_path(), ec);
        program_.clear();
        registry_.clear();
    }
}

fs::path TempInstallation::copyModule(const fs::path& buildPath, const fs::path& relativeFolder) {
    std::ifstream in(buildPath, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + buildPath.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Modules are always written with the executable mode, 0755.
    return writeFile(relativeFolder / buildPath.filename(), bytes.str(), true);
}

fs::path TempInstallation::addModule(const fs::path& buildPath, const fs::path& relativeFolder) {
    fs::path installed = copyModule(buildPath, relativeFolder);
    // If the registrar exits with a nonzero code this throws, and the copied file stays in place.
    registerModule(installed);
    return installed;
}

RunResult TempInstallation::runRegsvr(const std::vector<std::string>& args,
                                      const std::vector<std::string>& extraEnvironment) const {
    // Every run targets this installation's registry folder by placing the option ahead of the
    // caller's arguments.
    std::vector<std::string> all{"--registry", registry_.string()};
    all.insert(all.end(), args.begin(), args.end());
    return runProcess(regsvrPath(), all, extraEnvironment);
}

void TempInstallation::registerModule(const fs::path& installed, bool unregister) const {
    std::vector<std::string> args;
    if (unregister) args.push_back("-u");
    args.push_back(installed.string());
    RunResult r = runRegsvr(args);
    if (r.exitCode != 0)
        throw std::runtime_error("vel-regsvr exited with " + std::to_string(r.exitCode) + ": " + r.output);
}

fs::path TempInstallation::writeFile(const fs::path& relativePath, std::string_view bytes, bool executable) const {
    // Absolute paths, empty paths and any ".." component are refused. For example, "a/../b" is
    // rejected even though it would stay inside the program folder.
    bool escapes = relativePath.is_absolute() || relativePath.empty();
    for (const fs::path& part : relativePath) escapes = escapes || part == "..";
    if (escapes) throw std::invalid_argument("writeFile takes a path below the program folder");
    fs::path target = program_ / relativePath;
    makeFolders(target.parent_path());
    const mode_t mode = executable ? 0755 : 0644;
    // O_TRUNC overwrites an existing file. The mode given to open applies only when the file is
    // created, which is why fchmod follows.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) throwErrno("open " + target.string());
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A partial write loops to send the rest, and EINTR retries the same write.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            throw std::system_error(err, std::generic_category(), "write " + target.string());
        }
        done += static_cast<size_t>(n);
    }
    // The umask does not decide: loaders refuse modules writable by group or others.
    if (::fchmod(fd, mode) != 0 || ::close(fd) != 0) throwErrno("close " + target.string());
    return target;
}

// Gives an empty string while HKLM.reg does not exist yet.
std::string TempInstallation::hklmText() const { return readAll(registry_ / "HKLM.reg"); }

}  // namespace vel::testing
