// ControllerInfo: one controller model's name and number of memories.
#pragma once

#include <string>

#include "keel/common/error_support.h"
#include "keel/data.h"
#include "vel/module/com_object.h"

namespace keel {

// There are no setters, so the name and memory count stay as given to the constructor.
class ControllerInfo final : public vel::ComObject<ControllerInfo, vel::DispatchStub<IControllerInfo>,
                                                   SupportErrorInfo<IControllerInfo>> {
public:
    ControllerInfo(std::u16string name, SHORT memoryCount) : name_(std::move(name)), memoryCount_(memoryCount) {}

    HRESULT get_Name(BSTR* result) noexcept override;
    HRESULT get_MemoryCount(SHORT* result) noexcept override;

private:
    std::u16string name_;
    // CreateControllerInfo fills this with the low 16 bits of its requested count.
    SHORT memoryCount_;
};

}  // namespace keel
