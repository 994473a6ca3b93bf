// Requests: the queue of a Memory, in insertion order; a Request may stand in several queues.
#pragma once

#include "keel/common/collection.h"
#include "keel/common/error_support.h"
#include "keel/data.h"
#include "vel/module/com_object.h"

namespace keel {

class Requests final
    : public vel::ComObject<Requests, vel::DispatchStub<IRequests>, SupportErrorInfo<IRequests>> {
public:
    HRESULT Add(IRequest* req) noexcept override;
    // A request whose bytes cannot be taken is not appended; the data step's failure is returned.
    HRESULT AddRequest(LONG Address, LONG SubAddress, VARIANT_BOOL absolute, LONG n,
                       const uint8_t* data) noexcept override;
    HRESULT AddRequestSafe(LONG Address, LONG SubAddress, VARIANT_BOOL absolute, SAFEARRAY** data,
                           LONG n) noexcept override;
    HRESULT Clear() noexcept override;
    HRESULT get_Count(LONG* result) noexcept override;
    HRESULT get_Item(LONG index, IRequest** result) noexcept override;
    HRESULT get__NewEnum(IUnknown** result) noexcept override;

private:
    template <class Fill>
    HRESULT append(LONG address, LONG subAddress, VARIANT_BOOL absolute, Fill&& fill) noexcept;

    Collection<IRequest> requests_;
};

}  // namespace keel
