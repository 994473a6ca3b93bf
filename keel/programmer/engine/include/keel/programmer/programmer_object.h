// ProgrammerObject: the COM shell of a programmer component, written once for all components and
// parametrised by identity, transport and the component's own interface (derived from
// IProgrammer2). It answers IUnknown, IDispatch (= IProgrammer), ISupportsCatalog, IProgrammer,
// IProgrammer2, the own interface, IProgrammerOptions and ISupportErrorInfo. Device operations
// and GetEmpty run under the object's recursive lock; texts, Controllers and options do not.
//
//   class Programmer final : public keel::ProgrammerObject<Programmer, IOrvUSB> {
//   public:
//       Programmer() : ProgrammerObject(kIdentity, std::make_unique<UsbTransport>()) {}
//       // the members of IOrvUSB
//   };
#pragma once

#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "keel/programmer.h"
#include "keel/programmer/engine.h"
#include "vel/com/bstr.h"
#include "vel/com/errorinfo.h"
#include "vel/module/com_object.h"

namespace keel {

struct ProgrammerIdentity {
    std::u16string_view name;
    std::u16string_view title;
    std::u16string_view version;
};

// T is the concrete component class handed to vel::ComObject, and Own is the component's own
// interface. Dispatch goes through Own, which the static_assert below requires to derive from
// IProgrammer2.
template <class T, class Own>
class ProgrammerObject : public vel::ComObject<T, vel::DispatchStub<Own>, IProgrammerOptions, ISupportErrorInfo> {
    static_assert(std::is_base_of_v<IProgrammer2, Own>, "the own interface derives from IProgrammer2");

public:
    // ISupportsCatalog, IProgrammer and IProgrammer2 share the own interface's table.
    void* queryInterfaceMore(REFIID riid) noexcept {
        // All three IIDs yield the same Own pointer. Any other IID gets null from here.
        if (riid == ISupportsCatalog::iid || riid == IProgrammer::iid || riid == IProgrammer2::iid)
            return static_cast<Own*>(this);
        return nullptr;
    }

    // ISupportsCatalog
    HRESULT SetCoreConnection(ICore* coreitf) noexcept override { return engine_.SetCoreConnection(coreitf); }

    // IProgrammer
    HRESULT get_Name(BSTR* result) noexcept override { return text(identity_.name, result); }
    HRESULT get_Version(BSTR* result) noexcept override { return text(identity_.version, result); }
    HRESULT get_Title(BSTR* result) noexcept override { return text(identity_.title, result); }
    // Every device operation and GetEmpty goes through locked, because the engine takes no lock of
    // its own. The mutex is recursive, so a re-entrant call on the same thread does not deadlock.
    HRESULT Open(LONG hWnd) noexcept override { return locked([&] { return engine_.Open(hWnd); }); }
    HRESULT Close() noexcept override { return locked([&] { return engine_.Close(); }); }
    HRESULT WhichChip(EarConstants ear, BSTR forcecontroller, IControllerInfo** result) noexcept override {
        return locked([&] { return engine_.WhichChip(ear, forcecontroller, result); });
    }
    HRESULT GetEmpty(EarConstants ear, SHORT memoryno, BSTR controllername, IMemory** result) noexcept override {
        return locked([&] { return engine_.GetEmpty(ear, memoryno, controllername, result); });
    }
    HRESULT Init(EarConstants ear, IMemory** control, LONG* result) noexcept override {
        return locked([&] { return engine_.Init(ear, control, result); });
    }
    HRESULT Timing(EarConstants ear, LONG* result) noexcept override {
        return locked([&] { return engine_.Timing(ear, result); });
    }
    HRESULT Read(EarConstants ear, SHORT memoryno, IMemory** result) noexcept override {
        return locked([&] { return engine_.Read(ear, memoryno, result); });
    }
    HRESULT Write(EarConstants ear, SHORT memoryno, IMemory* values) noexcept override {
        return locked([&] { return engine_.Write(ear, memoryno, values); });
    }
    HRESULT Burn(EarConstants ear, SHORT memoryno, IMemory* values, VARIANT_BOOL verify) noexcept override {
        return locked([&] { return engine_.Burn(ear, memoryno, values, verify); });
    }
    // No object lock is taken here: the engine guards the collection with its own connection
    // mutex, so it can be read while a device operation holds the lock.
    HRESULT get_Controllers(IControllers** result) noexcept override { return engine_.Controllers(result); }

    // IProgrammer2
    HRESULT InitEx(EarConstants ear, IMemory** control, LONG* result) noexcept override {
        return locked([&] { return engine_.InitEx(ear, control, result); });
    }
    HRESULT ReadEx(EarConstants ear, SHORT memoryno, IMemory** mem) noexcept override {
        return locked([&] { return engine_.ReadEx(ear, memoryno, mem); });
    }
    HRESULT SwitchToMemory(EarConstants ear, SHORT memoryno) noexcept override {
        return locked([&] { return engine_.SwitchToMemory(ear, memoryno); });
    }

    // IProgrammerOptions
    HRESULT get_CheckSerialID(VARIANT_BOOL* result) noexcept override { return engine_.get_CheckSerialID(result); }
    HRESULT put_CheckSerialID(VARIANT_BOOL value) noexcept override { return engine_.put_CheckSerialID(value); }
    HRESULT get_EnableQuietMode(VARIANT_BOOL* result) noexcept override { return engine_.get_EnableQuietMode(result); }
    HRESULT put_EnableQuietMode(VARIANT_BOOL value) noexcept override { return engine_.put_EnableQuietMode(value); }
    HRESULT get_EnableBypassDuringRead(VARIANT_BOOL* result) noexcept override {
        return engine_.get_EnableBypassDuringRead(result);
    }
    HRESULT put_EnableBypassDuringRead(VARIANT_BOOL value) noexcept override {
        return engine_.put_EnableBypassDuringRead(value);
    }

    // ISupportErrorInfo
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) noexcept override {
        // ISupportsCatalog is absent from this list and answers S_FALSE.
        return (riid == IProgrammer::iid || riid == IProgrammer2::iid || riid == IProgrammerOptions::iid ||
                riid == Own::iid)
                   ? S_OK
                   : S_FALSE;
    }

protected:
    // Members are built in declaration order, so transport_ exists before engine_ binds a
    // reference to *transport_. A null transport would be dereferenced here.
    ProgrammerObject(const ProgrammerIdentity& identity, std::unique_ptr<ProgrammerTransport> transport,
                     ModelMaker makeModel = {})
        : identity_(identity), transport_(std::move(transport)), engine_(*transport_, std::move(makeModel)) {}

    // These accessors let the derived class reach the shared transport and engine. lock_ and
    // locked stay private to this class.
    ProgrammerTransport& transport() noexcept { return *transport_; }
    ProgrammerEngine& engine() noexcept { return engine_; }

private:
    template <class F>
    HRESULT locked(F&& f) noexcept {
        std::lock_guard lock(lock_);
        return f();
    }

    // The length comes from the view, so the text needs no terminator. A null out pointer gives
    // E_POINTER, and a failed allocation gives E_OUTOFMEMORY.
    static HRESULT text(std::u16string_view value, BSTR* result) noexcept {
        if (!result) return E_POINTER;
        *result = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
        return *result ? S_OK : E_OUTOFMEMORY;
    }

    // Holds views only, so the identity's texts must outlive the object.
    ProgrammerIdentity identity_;
    std::recursive_mutex lock_;
    std::unique_ptr<ProgrammerTransport> transport_;  // destroyed after the engine
    // The engine holds a reference to *transport_ and closes the transport in its destructor when
    // open. Being declared last, it is destroyed first.
    ProgrammerEngine engine_;
};

}  // namespace keel
