// Memory: one memory of one controller: its ControllerInfo and Parameters (held, not copied),
// its type and its own request queue.
#pragma once

#include "keel/common/error_support.h"
#include "keel/data.h"
#include "vel/module/com_object.h"

namespace keel {

class Memory final
    : public vel::ComObject<Memory, vel::DispatchStub<IMemory2>, SupportErrorInfo<IMemory, IMemory2>> {
public:
    // Makes an empty request queue.
    Memory(vel::ComPtr<IControllerInfo> info, vel::ComPtr<IParameters> parameters, MemoryConstants type);

    void* queryInterfaceMore(REFIID riid) noexcept;

    HRESULT get_Parameters(IParameters** result) noexcept override;
    HRESULT get_ControllerInfo(IControllerInfo** result) noexcept override;
    HRESULT get_Type(MemoryConstants* result) noexcept override;
    HRESULT get_Requests(IRequests** result) noexcept override;
    // Same ControllerInfo and Type, copies of the parameters (IParameter2::Copy, in order), and
    // copies of the requests when includerequests is true.
    HRESULT Copy(VARIANT_BOOL includerequests, IMemory** result) noexcept override;

private:
    vel::ComPtr<IControllerInfo> info_;
    vel::ComPtr<IParameters> parameters_;
    MemoryConstants type_;
    vel::ComPtr<IRequests> requests_;
};

}  // namespace keel
