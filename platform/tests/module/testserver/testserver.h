// Interfaces, classes and category of the test COM server vel_testserver.
#pragma once

#include "vel/com/dispatch.h"
#include "vel/com/unknown.h"

// Implemented by both classes; the default (dual) interface.
struct ITestCalc : IDispatch {
    static constexpr IID iid = vel::guid("{1A9436F1-F6A4-4F32-968F-B6EADDDE3DE5}");
    virtual HRESULT Add(LONG a, LONG b, LONG* sum) noexcept = 0;
    // Raises an OLE error with this HRESULT, source "VelTestServer" and the description.
    virtual HRESULT Fail(HRESULT hr, BSTR description) noexcept = 0;
    // Throws a plain C++ exception with this text.
    virtual HRESULT FailPlain(BSTR text) noexcept = 0;
    // A number unique to the object within its module.
    virtual HRESULT get_InstanceId(LONG* id) noexcept = 0;
    // "Apartment" or "Both": the class of the object.
    virtual HRESULT get_ClassName(BSTR* name) noexcept = 0;
    // Keeps this object alive inside its module after the caller's last Release ...
    virtual HRESULT KeepAlive() noexcept = 0;
    // ... until any object of the module lets every kept object go.
    virtual HRESULT ReleaseKept() noexcept = 0;
};

// Implemented by the "Both" class only.
struct ITestExtra : IUnknown {
    static constexpr IID iid = vel::guid("{D811A0F8-7CAC-4F68-9840-D84700688BA9}");
    virtual HRESULT Twice(LONG value, LONG* result) noexcept = 0;
};

namespace veltest {

inline constexpr CLSID CLSID_TestApartment = vel::guid("{D1EE9A35-D67C-4908-86BB-38B6B2B6B712}");
inline constexpr CLSID CLSID_TestBoth = vel::guid("{3B24465E-377C-4593-B9E7-87D3FD9E68CD}");
inline constexpr CATID CATID_TestServers = vel::guid("{E81A5175-95CF-48A9-835F-6FE1EB32521D}");

inline constexpr const char* kCategoryDescription = "Vel test servers";
inline constexpr const char* kApartmentProgId = "VelTest.Apartment.1";
inline constexpr const char* kApartmentVersionIndependentProgId = "VelTest.Apartment";
inline constexpr const char* kBothProgId = "VelTest.Both.1";
inline constexpr const char* kBothVersionIndependentProgId = "VelTest.Both";

// Set to 1, registration fails with SELFREG_E_CLASS and error info.
inline constexpr const char* kFailRegistrationVariable = "VEL_TESTSERVER_FAIL_REGISTRATION";

}  // namespace veltest
