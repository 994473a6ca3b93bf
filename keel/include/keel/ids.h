// Identifiers of the KEEL vocabulary: the library, the classes and the component categories.
// Interface identifiers live with their interfaces (`IFoo::iid`).
#pragma once

#include "vel/com/guid.h"

namespace keel {

inline constexpr GUID LIBID_KEEL = vel::guid("{0E75C810-9E96-11D3-B796-00104B6EFA25}");
inline constexpr unsigned short kLibraryMajor = 1;
inline constexpr unsigned short kLibraryMinor = 0;
inline constexpr const char* kLibraryHelpString = "KEEL 1.0 Type Library";

// The maker's manufacturer number: every product library registers it as its ManID, and device
// identifiers carry it ("ORV001.110.Vel_Standard_LibraryCfg.KX3").
inline constexpr unsigned long kMakerManId = 110;

// The AppID of the Keel module.
inline constexpr GUID APPID_Keel = vel::guid("{1BC285B0-A10E-11D3-B796-00104B6EFA25}");

// Component categories of the catalogs.
inline constexpr CATID CATID_KeelControllerComponents = vel::guid("{1BC285B1-A10E-11D3-B796-00104B6EFA25}");
inline constexpr CATID CATID_KeelProductLibraries = vel::guid("{1BC285B2-A10E-11D3-B796-00104B6EFA25}");

// Classes. Only Core, Core2, DataLog and DataLogEntry have class objects.
inline constexpr CLSID CLSID_Core = vel::guid("{0E75C81D-9E96-11D3-B796-00104B6EFA25}");
inline constexpr CLSID CLSID_Core2 = vel::guid("{4689781D-6EFD-41BC-950B-E6983890FA5C}");
inline constexpr CLSID CLSID_Catalog = vel::guid("{E89CDBF5-E350-11D3-B7A8-00104B6EFA25}");
inline constexpr CLSID CLSID_Catalog2 = vel::guid("{A1082635-8A4E-4E9E-997C-7ABE6CF2A5E5}");
inline constexpr CLSID CLSID_CatalogEntry = vel::guid("{E89CDBF4-E350-11D3-B7A8-00104B6EFA25}");
inline constexpr CLSID CLSID_ControllerInfo = vel::guid("{64409626-A36A-11D3-B796-00104B6EFA25}");
inline constexpr CLSID CLSID_Memory = vel::guid("{050EF675-A348-11D3-B796-00104B6EFA25}");
inline constexpr CLSID CLSID_Requests = vel::guid("{425AB208-90F2-4E94-8DDA-1E5237F049DB}");
inline constexpr CLSID CLSID_Request = vel::guid("{B83FF029-D22A-4EA2-8153-22435DE90F65}");
inline constexpr CLSID CLSID_Parameter = vel::guid("{6440962E-A36A-11D3-B796-00104B6EFA25}");
inline constexpr CLSID CLSID_Parameters = vel::guid("{64409630-A36A-11D3-B796-00104B6EFA25}");
inline constexpr CLSID CLSID_valuelist = vel::guid("{6440962A-A36A-11D3-B796-00104B6EFA25}");
inline constexpr CLSID CLSID_FastValueList = vel::guid("{1E73E1AF-9DBA-40E9-BE4F-93D772846E46}");
inline constexpr CLSID CLSID_TextList = vel::guid("{79E76260-2D3A-4520-A64C-F7EE2BAE9619}");
inline constexpr CLSID CLSID_FastTextList = vel::guid("{88609218-C9F9-43FC-BCDF-495A27CB64AB}");
inline constexpr CLSID CLSID_ParamGroup = vel::guid("{5AFC1C61-5BB9-4DDD-8FD8-E4D66EE03C25}");
inline constexpr CLSID CLSID_ParamGroups = vel::guid("{1B8CE7E7-A73F-4572-8DA1-ADB5087A39FE}");
inline constexpr CLSID CLSID_DataLog = vel::guid("{A01972BD-5543-42D4-889E-D137771E2E7D}");
inline constexpr CLSID CLSID_DataLogEntry = vel::guid("{250F729C-B002-4F60-82D6-79CF6A52DF25}");

}  // namespace keel
