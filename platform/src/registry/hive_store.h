// Hive files on disk: a per-process cache of the parsed hives, checked against the file at
// every access, and changes saved atomically under an exclusive lock.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string_view>

#include "key_tree.h"

namespace vel::reg {

struct HiveFile {
    std::filesystem::path folder;
    const char* fileName;   // "HKLM.reg"
    const char* rootName;   // "HKEY_LOCAL_MACHINE"
    mode_t mode;            // permission bits of the file (and its lock file)
};

// Runs fn on the hive as it is on disk now. A missing file is an empty hive. The cached parse
// is used while the file's device, inode, size, mtime and ctime are unchanged (the cache keeps
// the parsed file open, so its inode cannot be reused by a later file).
// Returns fn's result, or ERROR_BADDB / ERROR_CANTREAD / ERROR_ACCESS_DENIED.
LONG readHive(const HiveFile& hive, const std::function<LONG(const Key&)>& fn);

// Under an exclusive flock on "<file>.lock": rereads the file, runs fn, and when fn succeeds and
// set its flag, writes the hive to a temporary file in the same folder, fsyncs it and renames it
// over the hive (then fsyncs the folder). Creates the folder when missing. A hive that cannot be
// parsed gives ERROR_BADDB and is left as it is.
LONG changeHive(const HiveFile& hive, const std::function<LONG(Key&, bool& changed)>& fn);

// How many times this process has read and parsed a hive file (for tests of the cache).
size_t hiveLoadCount();

}  // namespace vel::reg
