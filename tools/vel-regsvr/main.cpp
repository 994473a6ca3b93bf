// vel-regsvr [-u] [-s] [--registry DIR] MODULE...
// Calls DllRegisterServer (or, with -u, DllUnregisterServer) of each module.
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "vel/com/activation.h"
#include "vel/com/errorinfo.h"

namespace {

// 0 means success or help was shown. 1 means COM failed to start or at least one module failed. 2
// means the command line was wrong.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: vel-regsvr [-u] [-s] [--registry DIR] MODULE...\n"
    "  Registers each COM server module (calls its DllRegisterServer).\n"
    "  -u              unregister instead (DllUnregisterServer)\n"
    "  -s              silent: print errors only\n"
    "  --registry DIR  use the registry hives in DIR (sets VEL_REGISTRY_DIR)\n";

struct Options {
    bool unregister = false;
    bool silent = false;
    std::vector<std::string> modules;
};

// Formats an HRESULT as "0x" followed by eight upper-case hex digits. That is 10 characters plus
// the terminator, which fits the 16-byte buffer.
std::string hex(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    return buf;
}

// The thread's error-info description, if any (and clears it).
std::string errorInfoDescription() {
    // GetErrorInfo returns something other than S_OK when the thread has no error info, and this
    // yields an empty description.
    vel::ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info) return {};
    vel::BStr description;
    if (FAILED(info->GetDescription(description.put()))) return {};
    return description.utf8();
}

// Writes one line to stderr of the form "vel-regsvr: MODULE: STEP failed: 0xHHHHHHHH TEXT", adding
// ": DETAIL" only when a detail exists.
void report(const std::string& module, std::string_view step, HRESULT hr, const std::string& detail) {
    std::string line = "vel-regsvr: " + module + ": " + std::string(step) + " failed: " + hex(hr) + " " +
                       vel::hresultText(hr);
    if (!detail.empty()) line += ": " + detail;
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Registers or unregisters one module; true on success.
bool process(const std::string& arg, const Options& options) {
    // The steps run in order: locate, check, load, find the entry, call. The first failure is
    // reported and stops this module.
    const char* entryName = options.unregister ? "DllUnregisterServer" : "DllRegisterServer";
    std::error_code ec;
    // A shared ec is used, so a failure in either absolute or canonical ends up set. canonical
    // requires the file to exist, so a missing module is reported as ERROR_MOD_NOT_FOUND.
    std::filesystem::path real = std::filesystem::canonical(std::filesystem::absolute(arg, ec), ec);
    if (ec) {
        report(arg, "locating the module", HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), ec.message());
        return false;
    }
    std::string reason;
    if (HRESULT hr = vel::checkModulePath(real, &reason); FAILED(hr)) {
        report(real.string(), "checking the module", hr, reason);
        return false;
    }
    void* handle = nullptr;
    if (HRESULT hr = vel::loadModule(real, &handle, &reason); FAILED(hr)) {
        report(real.string(), "loading the module", hr, reason);
        return false;
    }
    // The module stays loaded, as every module does.
    using Entry = HRESULT (*)();
    // Only the one entry point chosen by -u is looked up. If the module lacks it, this is reported
    // as ERROR_PROC_NOT_FOUND.
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, entryName));
    if (!entry) {
        report(real.string(), std::string("finding ") + entryName, HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND),
               "the module does not export it");
        return false;
    }
    // Error info is cleared first, so a description left by an earlier module is not reported as
    // this entry's failure.
    SetErrorInfo(0, nullptr);
    HRESULT hr = entry();
    if (FAILED(hr)) {
        report(real.string(), entryName, hr, errorInfoDescription());
        return false;
    }
    // Success goes to stdout unless -s was given. Errors always go to stderr.
    if (!options.silent)
        std::printf("vel-regsvr: %s %s\n", options.unregister ? "unregistered" : "registered", real.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    bool endOfOptions = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        // After "--", every argument is taken as a module, even one that starts with '-'.
        if (!endOfOptions && a == "--") {
            endOfOptions = true;
        } else if (!endOfOptions && (a == "-h" || a == "--help")) {
            std::fputs(kUsage, stdout);
            return kExitOk;
        } else if (!endOfOptions && a == "-u") {
            options.unregister = true;
        } else if (!endOfOptions && a == "-s") {
            options.silent = true;
        } else if (!endOfOptions && (a == "--registry" || a.starts_with("--registry="))) {
            std::string dir;
            if (a == "--registry") {
                if (i + 1 >= argc) {
                    std::fprintf(stderr, "vel-regsvr: --registry needs a folder\n%s", kUsage);
                    return kExitUsage;
                }
                dir = argv[++i];
            } else {
                dir = std::string(a.substr(std::strlen("--registry=")));
            }
            if (dir.empty()) {
                std::fprintf(stderr, "vel-regsvr: --registry needs a folder\n%s", kUsage);
                return kExitUsage;
            }
            // The folder is made absolute against the current directory when possible, and the raw
            // text is used if that fails. The variable is set during parsing, before COM starts or
            // any module loads.
            std::error_code ec;
            const std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
            ::setenv("VEL_REGISTRY_DIR", ec ? dir.c_str() : absolute.c_str(), 1);
        } else if (!endOfOptions && a.size() > 1 && a[0] == '-') {
            // A lone "-" is not treated as an option here and falls through to become a module
            // name.
            std::fprintf(stderr, "vel-regsvr: unknown option %s\n%s", argv[i], kUsage);
            return kExitUsage;
        } else {
            options.modules.emplace_back(a);
        }
    }
    if (options.modules.empty()) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }

    // COM is started once for all modules, and CoUninitialize below pairs with it.
    HRESULT init = CoInitialize(nullptr);
    if (FAILED(init)) {
        std::fprintf(stderr, "vel-regsvr: COM cannot be initialised: %s %s\n", hex(init).c_str(),
                     vel::hresultText(init).c_str());
        return kExitFailure;
    }
    bool allDone = true;
    // process comes first in the && expression, so every module is attempted even after a failure,
    // and any single failure makes the exit code 1.
    for (const std::string& m : options.modules) allDone = process(m, options) && allDone;
    CoUninitialize();
    return allDone ? kExitOk : kExitFailure;
}
