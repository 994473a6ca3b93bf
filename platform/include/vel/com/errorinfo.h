// Per-thread error info, vel::OleError and the safecall boundary helper.
#pragma once

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "vel/com/bstr.h"
#include "vel/com/unknown.h"

struct IErrorInfo : IUnknown {
    static constexpr IID iid = vel::guid("{1CF2B120-547D-101B-8E65-08002B2BD119}");
    virtual HRESULT GetGUID(GUID* guid) noexcept = 0;
    virtual HRESULT GetSource(BSTR* source) noexcept = 0;
    virtual HRESULT GetDescription(BSTR* description) noexcept = 0;
    virtual HRESULT GetHelpFile(BSTR* helpFile) noexcept = 0;
    virtual HRESULT GetHelpContext(DWORD* helpContext) noexcept = 0;
};

struct ICreateErrorInfo : IUnknown {
    static constexpr IID iid = vel::guid("{22F03340-547D-101B-8E65-08002B2BD119}");
    virtual HRESULT SetGUID(REFGUID guid) noexcept = 0;
    virtual HRESULT SetSource(LPOLESTR source) noexcept = 0;
    virtual HRESULT SetDescription(LPOLESTR description) noexcept = 0;
    virtual HRESULT SetHelpFile(LPOLESTR helpFile) noexcept = 0;
    virtual HRESULT SetHelpContext(DWORD helpContext) noexcept = 0;
};

struct ISupportErrorInfo : IUnknown {
    static constexpr IID iid = vel::guid("{DF0B3D60-548F-101B-8E65-08002B2BD119}");
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) noexcept = 0;
};

// The calling thread's error object; GetErrorInfo hands it over and clears it (S_FALSE: none).
HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info);
HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info);
HRESULT CreateErrorInfo(ICreateErrorInfo** info);

namespace vel {

// An OLE error raised inside a module or turned into an exception by a caller. Texts in UTF-8.
class OleError : public std::runtime_error {
public:
    explicit OleError(HRESULT hr, std::string source = {}, std::string description = {}, GUID guid = GUID_NULL,
                      std::string helpFile = {}, DWORD helpContext = 0);

    HRESULT hr;
    std::string source;
    std::string description;
    GUID guid;
    std::string helpFile;
    DWORD helpContext;
};

// The standard text of an HRESULT ("Unspecified error" for E_FAIL), or "Error 0x%08X".
std::string hresultText(HRESULT hr);

// Sets the thread's error info from the fields (an OleError without description gives its
// HRESULT's text). Never throws: when memory runs out the thread is left without error info.
void setErrorInfo(const GUID& guid, std::string_view source, std::string_view description,
                  std::string_view helpFile = {}, DWORD helpContext = 0) noexcept;
void setErrorInfo(const OleError& e) noexcept;
void clearErrorInfo() noexcept;
// Whether the thread holds an error object (without taking it).
bool hasErrorInfo() noexcept;

// Throws OleError for a failure HRESULT, taking the thread's error info (and clearing it) or the
// HRESULT's standard text.
void OleCheck(HRESULT hr);

namespace detail {
// Inside a catch block: sets the thread's error info for the exception being handled and returns
// the failure HRESULT that safecall gives for it.
HRESULT failFromCurrentException(HRESULT defaultFailure) noexcept;
}

// Runs body at a COM method boundary: OleError -> its HRESULT and error info; bad_alloc ->
// E_OUTOFMEMORY; any other exception -> defaultFailure with its text as error info.
// body returns void (S_OK) or an HRESULT.
template <class F>
HRESULT safecall(HRESULT defaultFailure, F&& body) noexcept {
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            return S_OK;
        } else {
            return static_cast<HRESULT>(body());
        }
    } catch (...) {
        return detail::failFromCurrentException(defaultFailure);
    }
}

template <class F>
HRESULT safecall(F&& body) noexcept {
    return safecall(E_FAIL, std::forward<F>(body));
}

}  // namespace vel
