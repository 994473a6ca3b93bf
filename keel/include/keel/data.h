// Interfaces of the data objects: controller infos, parameters, lists, groups, memories,
// requests and the data log. Rows stand in vtable order; `Dispid` names dispatch identifiers.
#pragma once

#include "keel/enums.h"
#include "vel/com/dispatch.h"

// Declared ahead because several interfaces below refer to each other by pointer before their
// definitions.
struct IControllerInfo;
struct IParameter;
struct IParameter2;
struct IParamGroup;
struct IRequest;
struct IRequests;
struct IDataLogEntry;
struct ITextList;
struct IValueList;

// Name is the default member, so reading the object without a member name through IDispatch yields
// the name.
struct IControllerInfo : IDispatch {
    static constexpr IID iid = vel::guid("{64409625-A36A-11D3-B796-00104B6EFA25}");
    struct Dispid {
        static constexpr DISPID Name = DISPID_VALUE;
        static constexpr DISPID MemoryCount = 0x60020001;
    };
    virtual HRESULT get_Name(BSTR* result) noexcept = 0;
    virtual HRESULT get_MemoryCount(SHORT* result) noexcept = 0;
};

// IControllers, IParameters, ICatalog, IProducts and IGraphs share one shape: Count at 0x60020000,
// Item as the default member taking a VARIANT index, and get__NewEnum at DISPID_NEWENUM.
struct IControllers : IDispatch {
    static constexpr IID iid = vel::guid("{64409627-A36A-11D3-B796-00104B6EFA25}");
    struct Dispid {
        static constexpr DISPID Count = 0x60020000;
        static constexpr DISPID Item = DISPID_VALUE;
        static constexpr DISPID NewEnum = DISPID_NEWENUM;
    };
    virtual HRESULT get_Count(LONG* result) noexcept = 0;
    virtual HRESULT get_Item(VARIANT* index, IControllerInfo** result) noexcept = 0;
    virtual HRESULT get__NewEnum(IUnknown** result) noexcept = 0;
};

struct IParameters : IDispatch {
    static constexpr IID iid = vel::guid("{6440962F-A36A-11D3-B796-00104B6EFA25}");
    struct Dispid {
        static constexpr DISPID Count = 0x60020000;
        static constexpr DISPID Item = DISPID_VALUE;
        static constexpr DISPID NewEnum = DISPID_NEWENUM;
    };
    virtual HRESULT get_Count(LONG* result) noexcept = 0;
    virtual HRESULT get_Item(VARIANT* index, IParameter** result) noexcept = 0;
    virtual HRESULT get__NewEnum(IUnknown** result) noexcept = 0;
};

// Not dispatchable.
struct ICreateParameters : IUnknown {
    static constexpr IID iid = vel::guid("{699406F5-A34A-11D3-B796-00104B6EFA25}");
    // The parameter is an interface in-parameter, so under COM rules the list must AddRef it to
    // keep it.
    virtual HRESULT Add(IParameter* pparam) noexcept = 0;
};

// Value is the default member. Min starts at 0x60020004, so the numbering between Type and Min is
// not contiguous and cannot be computed from position.
struct IParameter : IDispatch {
    static constexpr IID iid = vel::guid("{6440962D-A36A-11D3-B796-00104B6EFA25}");
    struct Dispid {
        static constexpr DISPID Name = 0x60020000;
        static constexpr DISPID Type = 0x60020001;
        static constexpr DISPID Value = DISPID_VALUE;
        static constexpr DISPID Min = 0x60020004;
        static constexpr DISPID Max = 0x60020005;
        static constexpr DISPID List = 0x60020006;
        static constexpr DISPID Units = 0x60020007;
    };
    virtual HRESULT get_Name(BSTR* result) noexcept = 0;
    // The result is one of fSingleBit, fList, fData, fTextList or fDiscrete.
    virtual HRESULT get_Type(ParameterConstants* result) noexcept = 0;
    virtual HRESULT get_Value(LONG* result) noexcept = 0;
    // put_Value shares the identifier of get_Value. Through IDispatch the two are told apart by
    // the invoke flags (property get or put), not by a separate DISPID.
    virtual HRESULT put_Value(LONG value) noexcept = 0;
    virtual HRESULT get_Min(LONG* result) noexcept = 0;
    virtual HRESULT get_Max(LONG* result) noexcept = 0;
    virtual HRESULT get_List(IValueList** result) noexcept = 0;
    virtual HRESULT get_Units(BSTR* result) noexcept = 0;
};

// IParameter2 keeps every IParameter slot first, so code holding an IParameter can QueryInterface
// for IParameter2 and use the extra members.
struct IParameter2 : IParameter {
    static constexpr IID iid = vel::guid("{2C355FFA-B9BE-4167-82DC-D970A0FDAFF2}");
    struct Dispid {
        static constexpr DISPID DefaultValue = 0x60030000;
        static constexpr DISPID Channel = 0x60030001;
        static constexpr DISPID Group = 0x60030002;
        static constexpr DISPID Subgroup = 0x60030003;
        static constexpr DISPID TextList = 0x60030004;
        static constexpr DISPID Copy = 0x60030005;
        static constexpr DISPID SetList = 0x60030006;
        static constexpr DISPID SetTextList = 0x60030007;
    };
    virtual HRESULT get_DefaultValue(LONG* result) noexcept = 0;
    virtual HRESULT get_Channel(LONG* result) noexcept = 0;
    virtual HRESULT get_Group(LONG* result) noexcept = 0;
    virtual HRESULT get_Subgroup(LONG* result) noexcept = 0;
    virtual HRESULT get_TextList(ITextList** result) noexcept = 0;
    // Copy returns a new IParameter2 through an out-parameter that the caller owns and must
    // Release.
    virtual HRESULT Copy(IParameter2** result) noexcept = 0;
    virtual HRESULT SetList(IValueList* valuelist) noexcept = 0;
    virtual HRESULT SetTextList(ITextList* TextList) noexcept = 0;
};

// Of the three IParameter3 properties, only AssignedToTrimmer has a setter. ParamID and
// TrimmerCompatible are read-only through this interface.
struct IParameter3 : IParameter2 {
    static constexpr IID iid = vel::guid("{1777717E-C82B-4338-BC8C-8E5666ED6512}");
    struct Dispid {
        static constexpr DISPID ParamID = 0x60040000;
        static constexpr DISPID TrimmerCompatible = 0x60040001;
        static constexpr DISPID AssignedToTrimmer = 0x60040002;
    };
    virtual HRESULT get_ParamID(LONG* result) noexcept = 0;
    // VARIANT_BOOL uses VARIANT_TRUE, which is -1, and VARIANT_FALSE, which is 0, so test against
    // VARIANT_FALSE rather than comparing with 1.
    virtual HRESULT get_TrimmerCompatible(VARIANT_BOOL* result) noexcept = 0;
    virtual HRESULT get_AssignedToTrimmer(LONG* result) noexcept = 0;
    virtual HRESULT put_AssignedToTrimmer(LONG value) noexcept = 0;
};

// Not dispatchable.
struct ICreateParameter : IUnknown {
    static constexpr IID iid = vel::guid("{699406F3-A34A-11D3-B796-00104B6EFA25}");
    // AddValue is the only member. Being IUnknown-based, the interface has no Dispid block.
    virtual HRESULT AddValue(double Value) noexcept = 0;
};

struct IValueList : IDispatch {
    static constexpr IID iid = vel::guid("{197F8739-2329-4004-B80E-55435CED9095}");
    struct Dispid {
        static constexpr DISPID Add = 0x60020000;
        static constexpr DISPID Clear = 0x60020001;
        static constexpr DISPID Count = 0x60020002;
        static constexpr DISPID Item = DISPID_VALUE;
        static constexpr DISPID NewEnum = DISPID_NEWENUM;
    };
    // Add, Clear and Count take 0x60020000 to 0x60020002 and Item is the default member. ITextList
    // and IDataLog use the same numbering for these five members.
    virtual HRESULT Add(double Value) noexcept = 0;
    virtual HRESULT Clear() noexcept = 0;
    virtual HRESULT get_Count(LONG* result) noexcept = 0;
    // Unlike the VARIANT-indexed collections, Item here takes a LONG, so values are looked up by
    // position only.
    virtual HRESULT get_Item(LONG index, double* result) noexcept = 0;
    virtual HRESULT get__NewEnum(IUnknown** result) noexcept = 0;
};

struct ITextList : IDispatch {
    static constexpr IID iid = vel::guid("{64409629-A36A-11D3-B796-00104B6EFA25}");
    struct Dispid {
        static constexpr DISPID Add = 0x60020000;
        static constexpr DISPID Clear = 0x60020001;
        static constexpr DISPID Count = 0x60020002;
        static constexpr DISPID Item = DISPID_VALUE;
        static constexpr DISPID NewEnum = DISPID_NEWENUM;
    };
    // The BSTR is an in-parameter, so it stays owned by the caller; an implementation that keeps
    // the text must copy it.
    virtual HRESULT Add(BSTR Value) noexcept = 0;
    virtual HRESULT Clear() noexcept = 0;
    virtual HRESULT get_Count(LONG* result) noexcept = 0;
    // The returned BSTR belongs to the caller, who frees it with SysFreeString.
    virtual HRESULT get_Item(LONG index, BSTR* result) noexcept = 0;
    virtual HRESULT get__NewEnum(IUnknown** result) noexcept = 0;
};

// IParamGroups has no Clear, and Count sits at 0x60020001 rather than 0x60020002 as in the value
// and text lists, so list identifiers cannot be reused here.
struct IParamGroups : IDispatch {
    static constexpr IID iid = vel::guid("{81CBCDB5-36EA-43C8-B432-67CBD103995D}");
    struct Dispid {
        static constexpr DISPID Add = 0x60020000;
        static constexpr DISPID Count = 0x60020001;
        static constexpr DISPID Item = DISPID_VALUE;
        static constexpr DISPID NewEnum = DISPID_NEWENUM;
    };
    // Each group is added with a name and a LONG key, which IParamGroup exposes as Name and Key.
    virtual HRESULT Add(BSTR groupname, LONG groupkey) noexcept = 0;
    virtual HRESULT get_Count(LONG* result) noexcept = 0;
    virtual HRESULT get_Item(LONG index, IParamGroup** result) noexcept = 0;
    virtual HRESULT get__NewEnum(IUnknown** result) noexcept = 0;
};

struct IParamGroup : IDispatch {
    static constexpr IID iid = vel::guid("{9BD17B2A-2DFA-45BD-8AA1-F851078476AA}");
    struct Dispid {
        static constexpr DISPID Name = DISPID_VALUE;
        static constexpr DISPID Key = 0x60020001;
        static constexpr DISPID Subgroups = 0x60020002;
    };
    virtual HRESULT get_Name(BSTR* result) noexcept = 0;
    virtual HRESULT get_Key(LONG* result) noexcept = 0;
    // Subgroups come back as an ITextList, so they are read by position with a LONG index.
    virtual HRESULT get_Subgroups(ITextList** result) noexcept = 0;
};

// Parameters is the default member of a memory.
struct IMemory : IDispatch {
    static constexpr IID iid = vel::guid("{050EF674-A348-11D3-B796-00104B6EFA25}");
    struct Dispid {
        static constexpr DISPID Parameters = DISPID_VALUE;
        static constexpr DISPID ControllerInfo = 0x60020001;
        static constexpr DISPID Type = 0x60020002;
    };
    virtual HRESULT get_Parameters(IParameters** result) noexcept = 0;
    virtual HRESULT get_ControllerInfo(IControllerInfo** result) noexcept = 0;
    virtual HRESULT get_Type(MemoryConstants* result) noexcept = 0;
};

// Requests and Copy use the 0x6003 high word after the IMemory range. The includerequests flag is
// a VARIANT_BOOL, so pass VARIANT_TRUE or VARIANT_FALSE.
struct IMemory2 : IMemory {
    static constexpr IID iid = vel::guid("{399D7C4A-70A6-4135-975A-CD70BD3A2BD2}");
    struct Dispid {
        static constexpr DISPID Requests = 0x60030000;
        static constexpr DISPID Copy = 0x60030001;
    };
    virtual HRESULT get_Requests(IRequests** result) noexcept = 0;
    // includerequests is optional in the vocabulary, default true.
    virtual HRESULT Copy(VARIANT_BOOL includerequests, IMemory** result) noexcept = 0;
};

// AddRequest and AddRequestSafe take the same leading fields. The first reads n bytes from a raw
// pointer; the second takes a SAFEARRAY by pointer-to-pointer, with n after the array.
struct IRequests : IDispatch {
    static constexpr IID iid = vel::guid("{D6740C16-3902-4ACA-AF9F-FA6E4D1B8272}");
    struct Dispid {
        static constexpr DISPID Add = 0x60020000;
        static constexpr DISPID AddRequest = 0x60020001;
        static constexpr DISPID AddRequestSafe = 0x60020002;
        static constexpr DISPID Clear = 0x60020003;
        static constexpr DISPID Count = 0x60020004;
        static constexpr DISPID Item = DISPID_VALUE;
        static constexpr DISPID NewEnum = DISPID_NEWENUM;
    };
    virtual HRESULT Add(IRequest* req) noexcept = 0;
    // Nothing in the signature bounds data, so the caller must supply at least n readable bytes.
    virtual HRESULT AddRequest(LONG Address, LONG SubAddress, VARIANT_BOOL absolute, LONG n,
                               const uint8_t* data) noexcept = 0;
    // n is optional, default -1 (the whole array).
    virtual HRESULT AddRequestSafe(LONG Address, LONG SubAddress, VARIANT_BOOL absolute, SAFEARRAY** data,
                                   LONG n) noexcept = 0;
    virtual HRESULT Clear() noexcept = 0;
    virtual HRESULT get_Count(LONG* result) noexcept = 0;
    virtual HRESULT get_Item(LONG index, IRequest** result) noexcept = 0;
    virtual HRESULT get__NewEnum(IUnknown** result) noexcept = 0;
};

// Address, SubAddress and AbsoluteAddress have only getters, so after creation only the data bytes
// can be changed, through SetData or SetDataSafe.
struct IRequest : IDispatch {
    static constexpr IID iid = vel::guid("{8D9C60B4-5847-4AC2-AB52-F03D6E7F7DEC}");
    struct Dispid {
        static constexpr DISPID Address = 0x60020000;
        static constexpr DISPID SubAddress = 0x60020001;
        static constexpr DISPID AbsoluteAddress = 0x60020002;
        static constexpr DISPID GetData = 0x60020003;
        static constexpr DISPID SetData = 0x60020004;
        static constexpr DISPID GetDataSafe = 0x60020005;
        static constexpr DISPID SetDataSafe = 0x60020006;
        static constexpr DISPID Copy = 0x60020007;
    };
    virtual HRESULT get_Address(LONG* result) noexcept = 0;
    virtual HRESULT get_SubAddress(LONG* result) noexcept = 0;
    virtual HRESULT get_AbsoluteAddress(VARIANT_BOOL* result) noexcept = 0;
    // The caller supplies the data buffer, sized by Max, and receives a count through actual; the
    // buffer stays the caller's.
    virtual HRESULT GetData(LONG Max, uint8_t* data, LONG* actual) noexcept = 0;
    virtual HRESULT SetData(LONG n, const uint8_t* data) noexcept = 0;
    // Under COM out-parameter rules, the SAFEARRAY returned here belongs to the caller, who must
    // destroy it.
    virtual HRESULT GetDataSafe(LONG Max, SAFEARRAY** data) noexcept = 0;
    // n is optional, default -1 (the whole array).
    virtual HRESULT SetDataSafe(SAFEARRAY** data, LONG n) noexcept = 0;
    // Copy returns a new IRequest that the caller owns and must Release.
    virtual HRESULT Copy(IRequest** result) noexcept = 0;
};

// IDataLog uses the same five members and identifiers as IValueList and ITextList, but it holds
// IDataLogEntry objects.
struct IDataLog : IDispatch {
    static constexpr IID iid = vel::guid("{BA018252-E032-482B-A478-2034E081B1A3}");
    struct Dispid {
        static constexpr DISPID Add = 0x60020000;
        static constexpr DISPID Clear = 0x60020001;
        static constexpr DISPID Count = 0x60020002;
        static constexpr DISPID Item = DISPID_VALUE;
        static constexpr DISPID NewEnum = DISPID_NEWENUM;
    };
    virtual HRESULT Add(IDataLogEntry* req) noexcept = 0;
    virtual HRESULT Clear() noexcept = 0;
    virtual HRESULT get_Count(LONG* result) noexcept = 0;
    virtual HRESULT get_Item(LONG index, IDataLogEntry** result) noexcept = 0;
    virtual HRESULT get__NewEnum(IUnknown** result) noexcept = 0;
};

// Every property has a getter and a setter sharing one identifier, and the identifiers advance by
// two: 0x60020000, 0x60020002, up to 0x60020008.
struct IDataLogEntry : IDispatch {
    static constexpr IID iid = vel::guid("{D62FDD31-220D-4241-B589-676A0159FF5B}");
    struct Dispid {
        static constexpr DISPID TimeStamp = 0x60020000;
        static constexpr DISPID LogBattLevel = 0x60020002;
        static constexpr DISPID LogMemory = 0x60020004;
        static constexpr DISPID LogVC = 0x60020006;
        static constexpr DISPID LogLEQ = 0x60020008;
    };
    virtual HRESULT get_TimeStamp(LONG* result) noexcept = 0;
    virtual HRESULT put_TimeStamp(LONG value) noexcept = 0;
    virtual HRESULT get_LogBattLevel(LONG* result) noexcept = 0;
    virtual HRESULT put_LogBattLevel(LONG value) noexcept = 0;
    // LogMemory is INT and LogVC is double, while the other fields are LONG. An implementation
    // must match each slot's type exactly or the vtable call passes the wrong width.
    virtual HRESULT get_LogMemory(INT* result) noexcept = 0;
    virtual HRESULT put_LogMemory(INT value) noexcept = 0;
    virtual HRESULT get_LogVC(double* result) noexcept = 0;
    virtual HRESULT put_LogVC(double value) noexcept = 0;
    virtual HRESULT get_LogLEQ(LONG* result) noexcept = 0;
    virtual HRESULT put_LogLEQ(LONG value) noexcept = 0;
};
