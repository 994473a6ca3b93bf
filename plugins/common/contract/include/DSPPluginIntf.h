// The component category that every driver plug-in class implements.
#pragma once

#include "vel/com/guid.h"

inline constexpr CATID CATID_DSPDriverPlugins = vel::guid("{FF6C4216-3CB7-4B0C-8CA5-B0998BACB6E0}");
inline constexpr const char16_t* DSPDriverPluginsDescription = u"DSPDriver Plugins";
inline constexpr LCID DSPDriverPluginsLocale = 0x800;
