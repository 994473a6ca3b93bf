/*
 * Finds device driver plugins registered as COM classes in one component category and tries each
 * in turn to detect a connected device. EnumeratePluginClasses lists the category's classes into a
 * table. AutodetectDevice walks only the table returned by globalPluginClasses, so it finds
 * nothing until that table has been filled. The remaining functions forward the programmer type
 * and write mode to the settings.
 */
#include "vel/host/discovery.h"

#include <algorithm>

#include "DSPPluginIntf.h"
#include "vel/com/activation.h"
#include "vel/contract/plugin_category.h"
#include "vel/contract/records.h"
#include "vel/settings/vel_registry.h"

namespace vel::host {

const CATEGORYINFO& pluginCategory() { return contract::dspDriverPluginsCategory(); }

int EnumeratePluginClasses(PluginClassTable& table) {
    table.count = 0;
    ComPtr<ICatInformation> info;
    OleCheck(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, ICatInformation::iid,
                              info.putVoid()));
    ComPtr<IEnumGUID> classes;
    CATID catid = pluginCategory().catid;
    OleCheck(info->EnumClassesOfCategories(1, &catid, 0, nullptr, classes.put()));
    if (!classes) return 0;
    classes->Reset();
    ULONG fetched = 0;
    // At most kMaxPluginClasses ids are fetched; further classes in the category are ignored, and
    // the count is clamped to the array size.
    classes->Next(kMaxPluginClasses, table.ids.data(), &fetched);
    table.count = static_cast<int>(std::min<ULONG>(fetched, kMaxPluginClasses));
    return table.count;
}

PluginClassTable& globalPluginClasses() {
    static PluginClassTable table;
    return table;
}

void checkPlugin(HRESULT hr) {
    // Only a failed HRESULT reaches OleCheck, so success codes other than S_OK pass unchanged.
    if (FAILED(hr)) OleCheck(hr);
}

bool AutodetectDevice(IClientHost* host, std::u16string& driverName, ComPtr<IDriverPlugin>& plugin) {
    plugin = nullptr;
    // Uses the programmer type stored in the settings.
    return AutodetectDevice(host, static_cast<TOleEnum>(GetProgrammerType()), driverName, plugin);
}

bool AutodetectDevice(IClientHost* host, TOleEnum programmerType, std::u16string& driverName,
                      ComPtr<IDriverPlugin>& plugin) {
    plugin = nullptr;
    driverName.clear();
    const PluginClassTable& table = globalPluginClasses();
    for (int i = 0; i < table.count; ++i) {
        try {
            // A class that cannot be created leaves the previous object held.
            ComPtr<IDriverPlugin> created;
            OleCheck(CoCreateInstance(table.ids[static_cast<size_t>(i)], nullptr, CLSCTX_INPROC_SERVER,
                                      IDriverPlugin::iid, created.putVoid()));
            if (!created) continue;
            // Once assigned, this object stays in plugin even when a later check in this pass
            // fails or the name test skips it, so a false result can still leave the last plugin
            // tried in plugin.
            plugin = std::move(created);
            checkPlugin(plugin->InitPlugin(host, programmerType));
            BStr name;
            checkPlugin(plugin->Get_Drivername(name.put()));
            // Only drivers whose name begins with "Vel" are asked to detect devices.
            if (!name.view().starts_with(u"Vel")) continue;
            contract::OwnedRecord<TDetectionInfo> info;
            checkPlugin(plugin->DetectDevices(0, info.put()));
            if (!contract::fromWordBool(info->Successful)) continue;
            BStr winner;
            // The name is read again after detection, and an empty name counts as no detection.
            checkPlugin(plugin->Get_Drivername(winner.put()));
            driverName.assign(winner.view());
            return !driverName.empty();
        } catch (const std::exception&) {
            // The class is skipped.
        }
    }
    return false;
}

int32_t GetProgrammerType() { return settings::GetProgrammerType(); }
void SetProgrammerType(int32_t type) { settings::SetProgrammerType(type); }
bool GetWriteMode() { return settings::GetWriteMode(); }
void SetWriteMode(bool on) { settings::SetWriteMode(on); }

}  // namespace vel::host
