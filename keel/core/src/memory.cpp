/*
 * Memory holds a controller's info, its parameters and its own request queue, and Copy builds a
 * new memory from them. The getters hand out extra references to the held objects. Copy walks the
 * parameters by position and copies each through IParameter2::Copy into a new Parameters object.
 * It then makes the new memory around the shared controller info and, if asked, copies each
 * request into that memory's fresh queue.
 */
#include "memory.h"

#include "out_params.h"
#include "parameters.h"
#include "requests.h"
#include "vel/com/errorinfo.h"
#include "vel/com/variant.h"

namespace keel {

Memory::Memory(vel::ComPtr<IControllerInfo> info, vel::ComPtr<IParameters> parameters, MemoryConstants type)
    : info_(std::move(info)), parameters_(std::move(parameters)), type_(type), requests_(upcast<IRequests>(vel::make<Requests>())) {}

void* Memory::queryInterfaceMore(REFIID riid) noexcept {
    // IMemory is answered with the IMemory2 pointer; other IIDs yield null.
    if (riid == IMemory::iid) return static_cast<IMemory2*>(this);
    return nullptr;
}

HRESULT Memory::get_Parameters(IParameters** result) noexcept { return copyRef(parameters_, result); }
HRESULT Memory::get_ControllerInfo(IControllerInfo** result) noexcept { return copyRef(info_, result); }
HRESULT Memory::get_Type(MemoryConstants* result) noexcept { return copyValue(type_, result); }
HRESULT Memory::get_Requests(IRequests** result) noexcept { return copyRef(requests_, result); }

HRESULT Memory::Copy(VARIANT_BOOL includerequests, IMemory** result) noexcept {
    if (!result) return E_POINTER;
    *result = nullptr;
    // Any failed step throws through OleCheck and leaves the lambda, so *result stays null, and
    // the partial copies are released by their ComPtrs.
    return vel::safecall(E_OUTOFMEMORY, [&] {
        vel::ComPtr<IParameters> parameters;
        // A memory without parameters gives a copy without parameters too.
        if (parameters_) {
            auto copies = vel::make<Parameters>();
            LONG count = 0;
            vel::OleCheck(parameters_->get_Count(&count));
            for (LONG i = 0; i < count; ++i) {
                // Items are fetched by a numeric VARIANT index from 0 to count - 1.
                vel::Variant index(i);
                vel::ComPtr<IParameter> source;
                vel::OleCheck(parameters_->get_Item(index.ptr(), source.put()));
                vel::ComPtr<IParameter2> source2;
                // Each parameter must also support IParameter2, since only that interface has
                // Copy; one that does not ends the whole copy.
                vel::OleCheck(source.As(&source2));
                vel::ComPtr<IParameter2> copy;
                vel::OleCheck(source2->Copy(copy.put()));
                vel::OleCheck(copies->Add(copy.get()));
            }
            parameters = vel::ComPtr<IParameters>(copies.get());
        }
        // info_ is passed as the same reference, so the original and the copy share one
        // ControllerInfo.
        auto memory = vel::make<Memory>(info_, std::move(parameters), type_);
        // Any nonzero VARIANT_BOOL asks for the requests.
        if (includerequests) {
            LONG count = 0;
            vel::OleCheck(requests_->get_Count(&count));
            for (LONG i = 0; i < count; ++i) {
                vel::ComPtr<IRequest> source;
                vel::OleCheck(requests_->get_Item(i, source.put()));
                vel::ComPtr<IRequest> copy;
                vel::OleCheck(source->Copy(copy.put()));
                vel::OleCheck(memory->requests_->Add(copy.get()));
            }
        }
        *result = static_cast<IMemory2*>(memory.detach());
    });
}

}  // namespace keel
