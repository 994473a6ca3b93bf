// The per-thread error object and the standard error-info object.
#include "vel/com/errorinfo.h"

#include <string>

#include "vel/com/snapshot_enum.h"
#include "vel/text/utf.h"

namespace {

// Each thread has its own current error object. GetErrorInfo hands it over and leaves the slot
// empty.
thread_local vel::ComPtr<IErrorInfo> t_errorInfo;

// A null setter argument becomes an empty string.
std::u16string fromOle(LPCOLESTR s) { return s ? std::u16string(s) : std::u16string(); }

HRESULT toBstr(const std::u16string& s, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

class ErrorObject final : public vel::detail::SimpleObject<IErrorInfo, ICreateErrorInfo> {
public:
    HRESULT GetGUID(GUID* guid) noexcept override {
        if (!guid) return E_POINTER;
        *guid = guid_;
        return S_OK;
    }
    HRESULT GetSource(BSTR* source) noexcept override { return toBstr(source_, source); }
    HRESULT GetDescription(BSTR* description) noexcept override { return toBstr(description_, description); }
    HRESULT GetHelpFile(BSTR* helpFile) noexcept override { return toBstr(helpFile_, helpFile); }
    HRESULT GetHelpContext(DWORD* helpContext) noexcept override {
        if (!helpContext) return E_POINTER;
        *helpContext = helpContext_;
        return S_OK;
    }

    HRESULT SetGUID(REFGUID guid) noexcept override {
        guid_ = guid;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR source) noexcept override { return assign(source_, source); }
    HRESULT SetDescription(LPOLESTR description) noexcept override { return assign(description_, description); }
    HRESULT SetHelpFile(LPOLESTR helpFile) noexcept override { return assign(helpFile_, helpFile); }
    HRESULT SetHelpContext(DWORD helpContext) noexcept override {
        helpContext_ = helpContext;
        return S_OK;
    }

private:
    static HRESULT assign(std::u16string& field, LPCOLESTR text) noexcept {
        try {
            field = fromOle(text);
            return S_OK;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }

    GUID guid_ = GUID_NULL;
    std::u16string source_, description_, helpFile_;
    DWORD helpContext_ = 0;
};

}  // namespace

// Replaces the thread's current error object. A null info clears it.
HRESULT SetErrorInfo(DWORD /*reserved*/, IErrorInfo* info) {
    t_errorInfo = vel::ComPtr<IErrorInfo>(info);
    return S_OK;
}

HRESULT GetErrorInfo(DWORD /*reserved*/, IErrorInfo** info) {
    if (!info) return E_INVALIDARG;
    *info = t_errorInfo.detach();
    return *info ? S_OK : S_FALSE;
}

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
    if (!info) return E_INVALIDARG;
    ICreateErrorInfo* obj = new (std::nothrow) ErrorObject;
    *info = obj;
    return obj ? S_OK : E_OUTOFMEMORY;
}

namespace vel {

// When description is empty, what() carries the standard text for hr while the description member
// stays empty.
OleError::OleError(HRESULT hr_, std::string source_, std::string description_, GUID guid_, std::string helpFile_,
                   DWORD helpContext_)
    : std::runtime_error(description_.empty() ? hresultText(hr_) : description_),
      hr(hr_),
      source(std::move(source_)),
      description(std::move(description_)),
      guid(guid_),
      helpFile(std::move(helpFile_)),
      helpContext(helpContext_) {}

void setErrorInfo(const GUID& guid, std::string_view source, std::string_view description, std::string_view helpFile,
                  DWORD helpContext) noexcept {
    try {
        ComPtr<ICreateErrorInfo> create;
        // On failure the previous error info is cleared rather than left in place, so callers
        // never read an unrelated earlier error.
        if (FAILED(CreateErrorInfo(create.put()))) {
            SetErrorInfo(0, nullptr);
            return;
        }
        std::u16string s = toUtf16(source), d = toUtf16(description), h = toUtf16(helpFile);
        create->SetGUID(guid);
        // Setter results are ignored. An allocation failure inside assign leaves that field empty
        // while the other fields are still set.
        create->SetSource(s.data());
        create->SetDescription(d.data());
        create->SetHelpFile(h.data());
        create->SetHelpContext(helpContext);
        SetErrorInfo(0, create.as<IErrorInfo>().get());
    } catch (...) {
        SetErrorInfo(0, nullptr);
    }
}

void setErrorInfo(const OleError& e) noexcept {
    // An empty description falls back to what(), so OleError(E_POINTER) reports "Invalid pointer"
    // as the description.
    setErrorInfo(e.guid, e.source, e.description.empty() ? std::string_view(e.what()) : e.description, e.helpFile,
                 e.helpContext);
}

// Drops the current thread's error object without handing it to anyone.
void clearErrorInfo() noexcept { t_errorInfo.reset(); }

bool hasErrorInfo() noexcept { return static_cast<bool>(t_errorInfo); }

}  // namespace vel
