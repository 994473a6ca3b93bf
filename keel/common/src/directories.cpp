/*
 * Each installation folder comes straight from the matching vel path helper, with nothing added
 * here.
 */
#include "keel/common/directories.h"

#include "vel/paths.h"

namespace keel {

std::filesystem::path WindowsDirectory() { return vel::windowsFolder(); }
std::filesystem::path SystemDirectory() { return vel::systemFolder(); }
std::filesystem::path KeelComponentDirectory() { return vel::keelFolder(); }

}  // namespace keel
