// Request: one access to a controller chip (address, sub-address, absolute flag) and its bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "keel/common/error_support.h"
#include "keel/data.h"
#include "vel/module/com_object.h"

namespace keel {

// Has no setters for the address parts, so only the constructor fixes them.
class Request final : public vel::ComObject<Request, vel::DispatchStub<IRequest>, SupportErrorInfo<IRequest>> {
public:
    // Starts with an empty buffer. Bytes come only through SetData or SetDataSafe.
    Request(LONG address, LONG subAddress, VARIANT_BOOL absolute) noexcept
        : address_(address), subAddress_(subAddress), absolute_(absolute) {}

    HRESULT get_Address(LONG* result) noexcept override;
    HRESULT get_SubAddress(LONG* result) noexcept override;
    HRESULT get_AbsoluteAddress(VARIANT_BOOL* result) noexcept override;
    HRESULT GetData(LONG Max, uint8_t* data, LONG* actual) noexcept override;
    HRESULT SetData(LONG n, const uint8_t* data) noexcept override;
    HRESULT GetDataSafe(LONG Max, SAFEARRAY** data) noexcept override;
    HRESULT SetDataSafe(SAFEARRAY** data, LONG n) noexcept override;
    HRESULT Copy(IRequest** result) noexcept override;

private:
    LONG address_;
    LONG subAddress_;
    VARIANT_BOOL absolute_;
    // Written only by SetData, and by Copy on the new object.
    std::vector<uint8_t> data_;
};

}  // namespace keel
