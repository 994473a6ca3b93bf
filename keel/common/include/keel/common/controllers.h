// The Controllers collection of a programmer component: the controller models it supports, in
// a fixed order, found by position or by exact name. The programmer engine fills it with add().
#pragma once

#include "keel/common/collection.h"
#include "keel/common/error_support.h"
#include "keel/data.h"
#include "vel/module/com_object.h"

namespace keel {

class Controllers final
    : public vel::ComObject<Controllers, vel::DispatchStub<IControllers>, SupportErrorInfo<IControllers>> {
public:
    // Reads the model's Name (its failure is returned and nothing is added), enters the model in
    // the name index (replacing an earlier model of that name there) and appends it.
    HRESULT add(IControllerInfo* info) noexcept;

    HRESULT get_Count(LONG* result) noexcept override;
    HRESULT get_Item(VARIANT* index, IControllerInfo** result) noexcept override;
    HRESULT get__NewEnum(IUnknown** result) noexcept override;

private:
    Collection<IControllerInfo> models_;
};

}  // namespace keel
