// OleCheck and the exception translation behind vel::safecall.
#include "vel/com/errorinfo.h"

namespace vel {

// Returns silently on success. Otherwise it reads the thread's error info; when none is set, the
// exception carries only the code and the text from hresultText.
void OleCheck(HRESULT hr) {
    if (SUCCEEDED(hr)) return;
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info) throw OleError(hr, {}, hresultText(hr));
    GUID guid = GUID_NULL;
    BStr source, description, helpFile;
    DWORD helpContext = 0;
    // A failing getter is ignored, which leaves that field empty or zero.
    info->GetGUID(&guid);
    info->GetSource(source.put());
    info->GetDescription(description.put());
    info->GetHelpFile(helpFile.put());
    info->GetHelpContext(&helpContext);
    throw OleError(hr, source.utf8(), description.utf8(), guid, helpFile.utf8(), helpContext);
}

namespace detail {

// Must be called from inside a catch handler, because the bare throw rethrows the exception being
// handled. The error info is set or cleared to match, so the returned code and the thread's error
// info agree.
HRESULT failFromCurrentException(HRESULT defaultFailure) noexcept {
    try {
        throw;
    } catch (const OleError& e) {
        setErrorInfo(e);
        // An OleError carrying a success code must still report a failure.
        return FAILED(e.hr) ? e.hr : defaultFailure;
    } catch (const std::bad_alloc&) {
        clearErrorInfo();
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        setErrorInfo(GUID_NULL, {}, e.what());
        return defaultFailure;
    } catch (...) {
        clearErrorInfo();
        return defaultFailure;
    }
}

}  // namespace detail
}  // namespace vel
