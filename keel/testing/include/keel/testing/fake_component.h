// KeelFakeComponent: a test module with one fake programmer class and one fake library class
// (ManID 110, LibraryID 200, which no product library uses), registered through
// RegisterCatalogComponent. Each records the core that SetCoreConnection hands it; while KEEL_FAKE_CONNECT_HRESULT is set (hex, "0x8004...") SetCoreConnection fails
// with that HRESULT and the text of KEEL_FAKE_CONNECT_TEXT instead.
#pragma once

#include "keel/common/catalog_registration.h"
#include "keel/core.h"
#include "keel/ids.h"

// What a test reads back from a fake component.
struct IKeelFakeComponent : IUnknown {
    static constexpr IID iid = vel::guid("{42AB69E6-3255-4BFA-BE5B-40B7EBEE637F}");
    // The core of the last successful SetCoreConnection (null before).
    virtual HRESULT get_Core(ICore** result) noexcept = 0;
    virtual HRESULT get_ConnectionCount(LONG* result) noexcept = 0;
};

namespace keel::testing {

inline constexpr const char* kFakeFailureHresultVariable = "KEEL_FAKE_CONNECT_HRESULT";
inline constexpr const char* kFakeFailureTextVariable = "KEEL_FAKE_CONNECT_TEXT";
// The source of a fake's error object.
inline constexpr const char* kFakeErrorSource = "KeelFakeComponent";

inline const CatalogComponent& fakeProgrammer() {
    static const CatalogComponent c{.kind = CatalogKind::Programmer,
                                    .clsid = vel::guid("{963D78F5-2E8A-4BBF-93E6-634EF8A54115}"),
                                    .typeLib = vel::guid("{C8FA5F5D-D422-4357-B937-4675B446EA64}"),
                                    .appId = vel::guid("{25196D01-45B3-48C1-BE94-03D2F7AD4369}"),
                                    .name = "KeelFakeProgrammer",
                                    .title = "Fake Programmer Component"};
    return c;
}

inline const CatalogComponent& fakeLibrary() {
    static const CatalogComponent c{.kind = CatalogKind::Library,
                                    .clsid = vel::guid("{072DDBC6-5C3E-40D0-8297-FF9809D779B3}"),
                                    .typeLib = vel::guid("{A1E6B2F0-214C-4A80-B4BB-167744ABC5CB}"),
                                    .appId = vel::guid("{B069D174-E7DA-4558-A6DE-5EC5395C757A}"),
                                    .name = "KeelFakeLibrary",
                                    .title = "Fake Product Library",
                                    .manId = kMakerManId,
                                    .libraryId = 200};
    return c;
}

}  // namespace keel::testing
