// Interfaces of the programmer components.
#pragma once

#include "keel/core.h"
#include "keel/data.h"

// Forward declaration, so that get_Controllers can name IControllers through a pointer without
// this header needing its full definition.
struct IControllers;

// Derives from ISupportsCatalog, whose one member SetCoreConnection takes slot 7 after IDispatch's
// seven, so get_Name here lands in slot 8 and get_Controllers in slot 20; the declaration order
// below fixes these slots, and reordering it changes the vtable layout that vocabulary_test
// checks.
struct IProgrammer : ISupportsCatalog {
    static constexpr IID iid = vel::guid("{1BC285B4-A10E-11D3-B796-00104B6EFA25}");
    // Name uses DISPID_VALUE, which makes it the default member; the rest count up from 0x60030001
    // in declaration order, ending with Controllers at 0x6003000C.
    struct Dispid {
        static constexpr DISPID Name = DISPID_VALUE;
        static constexpr DISPID Version = 0x60030001;
        static constexpr DISPID Title = 0x60030002;
        static constexpr DISPID Open = 0x60030003;
        static constexpr DISPID Close = 0x60030004;
        static constexpr DISPID WhichChip = 0x60030005;
        static constexpr DISPID GetEmpty = 0x60030006;
        static constexpr DISPID Init = 0x60030007;
        static constexpr DISPID Timing = 0x60030008;
        static constexpr DISPID Read = 0x60030009;
        static constexpr DISPID Write = 0x6003000A;
        static constexpr DISPID Burn = 0x6003000B;
        static constexpr DISPID Controllers = 0x6003000C;
    };
    virtual HRESULT get_Name(BSTR* result) noexcept = 0;
    virtual HRESULT get_Version(BSTR* result) noexcept = 0;
    virtual HRESULT get_Title(BSTR* result) noexcept = 0;
    virtual HRESULT Open(LONG hWnd) noexcept = 0;
    virtual HRESULT Close() noexcept = 0;
    // forcecontroller is optional, default empty.
    virtual HRESULT WhichChip(EarConstants ear, BSTR forcecontroller, IControllerInfo** result) noexcept = 0;
    // controllername is optional, default empty.
    virtual HRESULT GetEmpty(EarConstants ear, SHORT memoryno, BSTR controllername, IMemory** result) noexcept = 0;
    virtual HRESULT Init(EarConstants ear, IMemory** control, LONG* result) noexcept = 0;
    virtual HRESULT Timing(EarConstants ear, LONG* result) noexcept = 0;
    virtual HRESULT Read(EarConstants ear, SHORT memoryno, IMemory** result) noexcept = 0;
    virtual HRESULT Write(EarConstants ear, SHORT memoryno, IMemory* values) noexcept = 0;
    // verify is optional, default false.
    virtual HRESULT Burn(EarConstants ear, SHORT memoryno, IMemory* values, VARIANT_BOOL verify) noexcept = 0;
    // One dispatch id covers this accessor, listed under Dispid as Controllers without the get_
    // prefix.
    virtual HRESULT get_Controllers(IControllers** result) noexcept = 0;
};

// Appends its three members after get_Controllers, so InitEx sits in slot 21, ReadEx in 22 and
// SwitchToMemory in 23.
struct IProgrammer2 : IProgrammer {
    static constexpr IID iid = vel::guid("{CBE6DD81-06E6-4B9D-B7A2-B14FC86A45D6}");
    // These ids start a new 0x60040000 range, so they stay apart from the 0x6003xxxx ids inherited
    // from IProgrammer.
    struct Dispid {
        static constexpr DISPID InitEx = 0x60040000;
        static constexpr DISPID ReadEx = 0x60040001;
        static constexpr DISPID SwitchToMemory = 0x60040002;
    };
    virtual HRESULT InitEx(EarConstants ear, IMemory** control, LONG* result) noexcept = 0;
    virtual HRESULT ReadEx(EarConstants ear, SHORT memoryno, IMemory** mem) noexcept = 0;
    virtual HRESULT SwitchToMemory(EarConstants ear, SHORT memoryno) noexcept = 0;
};

// Not dispatchable.
struct IProgrammerOptions : IUnknown {
    // With IUnknown as the base, the first member below takes slot 3, and there is no Dispid
    // struct because these members are reached only through the vtable.
    static constexpr IID iid = vel::guid("{EC049F29-96C8-470F-9444-A27D9DCC13D2}");
    // Each of the three flags has a getter followed by its setter, which fills slots 3 through 8
    // in this order.
    virtual HRESULT get_CheckSerialID(VARIANT_BOOL* result) noexcept = 0;
    virtual HRESULT put_CheckSerialID(VARIANT_BOOL value) noexcept = 0;
    virtual HRESULT get_EnableQuietMode(VARIANT_BOOL* result) noexcept = 0;
    virtual HRESULT put_EnableQuietMode(VARIANT_BOOL value) noexcept = 0;
    virtual HRESULT get_EnableBypassDuringRead(VARIANT_BOOL* result) noexcept = 0;
    virtual HRESULT put_EnableBypassDuringRead(VARIANT_BOOL value) noexcept = 0;
};
