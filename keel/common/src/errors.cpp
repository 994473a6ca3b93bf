/*
 * Records a description-only error object on the thread and passes the HRESULT through.
 */
#include "keel/common/errors.h"

#include "vel/com/errorinfo.h"

namespace keel {

HRESULT coreError(std::string_view description, HRESULT hr) noexcept {
    vel::setErrorInfo(GUID_NULL, {}, description);
    return hr;
}

}  // namespace keel
