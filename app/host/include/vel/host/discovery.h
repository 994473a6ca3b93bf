// Finding the driver plug-ins of the category and autodetection over them.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "DSPDriverFramework_TLB.h"
#include "vel/com/comcat.h"
#include "vel/com/errorinfo.h"

namespace vel::host {

// The host's copy of the category record (only the identifier is used).
const CATEGORYINFO& pluginCategory();

// At most this many plug-in classes are ever seen.
inline constexpr int kMaxPluginClasses = 50;

struct PluginClassTable {
    std::array<CLSID, kMaxPluginClasses> ids{};
    int count = 0;
};

// Fills the table with the classes of the category (at most 50, in the manager's order) and
// returns how many. A failing manager call raises vel::OleError.
int EnumeratePluginClasses(PluginClassTable& table);

// The process-wide table that autodetection uses; the host component fills it when created.
PluginClassTable& globalPluginClasses();

// A plain-style plug-in call failed: its negative HRESULT raised as the error it stands for.
// Positive statuses pass.
void checkPlugin(HRESULT hr);

// Autodetection over the global table: releases plugin, then for each class creates it into
// plugin, InitPlugin(host, the user's programmer type), and, when its driver name begins with
// "Vel", DetectDevices. The first successful detection wins: driverName is its driver name and
// the result is whether that is non-empty. A class that fails anywhere is skipped; with no
// success the result is false and plugin keeps the last class tried.
bool AutodetectDevice(IClientHost* host, std::u16string& driverName, ComPtr<IDriverPlugin>& plugin);
// The same with a given programmer type instead of the user's.
bool AutodetectDevice(IClientHost* host, TOleEnum programmerType, std::u16string& driverName,
                      ComPtr<IDriverPlugin>& plugin);

// The per-user programmer type (0 HI-PRO, 1 Microcard, 2 USB) and write mode.
int32_t GetProgrammerType();
void SetProgrammerType(int32_t type);
bool GetWriteMode();
void SetWriteMode(bool on);

// An error the host raises itself ("Error on initialisation", ...).
class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace vel::host
