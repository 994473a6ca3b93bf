// Parameters: parameters in insertion order, also found by exact name.
#pragma once

#include "keel/common/collection.h"
#include "keel/common/error_support.h"
#include "keel/data.h"
#include "vel/module/com_object.h"

namespace keel {

class Parameters final
    : public vel::ComObject<Parameters, vel::DispatchStub<IParameters>, ICreateParameters,
                            SupportErrorInfo<IParameters, ICreateParameters>> {
public:
    HRESULT get_Count(LONG* result) noexcept override;
    HRESULT get_Item(VARIANT* index, IParameter** result) noexcept override;
    HRESULT get__NewEnum(IUnknown** result) noexcept override;
    // Reads the parameter's Name (its failure is returned, nothing added), then appends it.
    HRESULT Add(IParameter* pparam) noexcept override;

private:
    Collection<IParameter> items_;
};

}  // namespace keel
