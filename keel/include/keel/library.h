// Interfaces that the product libraries implement.
#pragma once

#include "keel/core.h"
#include "keel/data.h"
#include "keel/programmer.h"

// Declared ahead so that ILibrary, IProduct and IProducts can name each other and IGraphs before
// their definitions.
struct IGraph;
struct IGraphs;
struct IProduct;
struct IProducts;

// ILibrary derives from ISupportsCatalog, so its own slots follow SetCoreConnection and its
// identifiers start at the 0x6003 high word. Name takes DISPID_VALUE, and Version starts at
// 0x60030001.
struct ILibrary : ISupportsCatalog {
    static constexpr IID iid = vel::guid("{1BC285B5-A10E-11D3-B796-00104B6EFA25}");
    struct Dispid {
        static constexpr DISPID Name = DISPID_VALUE;
        static constexpr DISPID Version = 0x60030001;
        static constexpr DISPID Title = 0x60030002;
        static constexpr DISPID Products = 0x60030003;
    };
    virtual HRESULT get_Name(BSTR* result) noexcept = 0;
    virtual HRESULT get_Version(BSTR* result) noexcept = 0;
    virtual HRESULT get_Title(BSTR* result) noexcept = 0;
    virtual HRESULT get_Products(IProducts** result) noexcept = 0;
};

// ILibrary2 moves on to 0x6004 and adds the SHORT ManID and LibraryID pair that ICatalogEntry2
// also offers.
struct ILibrary2 : ILibrary {
    static constexpr IID iid = vel::guid("{BF584D3D-D971-4C2F-9016-6444317E1C54}");
    struct Dispid {
        static constexpr DISPID ManID = 0x60040000;
        static constexpr DISPID LibraryID = 0x60040001;
    };
    virtual HRESULT get_ManID(SHORT* result) noexcept = 0;
    virtual HRESULT get_LibraryID(SHORT* result) noexcept = 0;
};

// IProducts follows the VARIANT-indexed collection shape of ICatalog, IControllers and
// IParameters.
struct IProducts : IDispatch {
    static constexpr IID iid = vel::guid("{E3A98CA5-C38C-11D3-B7A1-00104B6EFA25}");
    struct Dispid {
        static constexpr DISPID Count = 0x60020000;
        static constexpr DISPID Item = DISPID_VALUE;
        static constexpr DISPID NewEnum = DISPID_NEWENUM;
    };
    virtual HRESULT get_Count(LONG* result) noexcept = 0;
    virtual HRESULT get_Item(VARIANT* index, IProduct** result) noexcept = 0;
    virtual HRESULT get__NewEnum(IUnknown** result) noexcept = 0;
};

// Name is the default member. ControllerMemory's getter and setter share 0x60020004,
// ControllerInfo takes 0x60020006, and 0x60020005 has no member here.
struct IProduct : IDispatch {
    static constexpr IID iid = vel::guid("{E3A98CA2-C38C-11D3-B7A1-00104B6EFA25}");
    struct Dispid {
        static constexpr DISPID Name = DISPID_VALUE;
        static constexpr DISPID Title = 0x60020001;
        static constexpr DISPID IntParameters = 0x60020002;
        static constexpr DISPID ExtParameters = 0x60020003;
        static constexpr DISPID ControllerMemory = 0x60020004;
        static constexpr DISPID ControllerInfo = 0x60020006;
        static constexpr DISPID Graphs = 0x60020007;
        static constexpr DISPID Hybrid = 0x60020008;
        static constexpr DISPID IsAcoustic = 0x60020009;
        static constexpr DISPID HasWDRC = 0x6002000A;
        static constexpr DISPID MaxOutput = 0x6002000B;
    };
    virtual HRESULT get_Name(BSTR* result) noexcept = 0;
    virtual HRESULT get_Title(BSTR* result) noexcept = 0;
    virtual HRESULT get_IntParameters(IParameters** result) noexcept = 0;
    virtual HRESULT get_ExtParameters(IParameters** result) noexcept = 0;
    virtual HRESULT get_ControllerMemory(IMemory** result) noexcept = 0;
    // ControllerMemory is the only read-write property of IProduct. The IMemory is an
    // in-parameter, so a product that keeps it must AddRef it.
    virtual HRESULT put_ControllerMemory(IMemory* value) noexcept = 0;
    virtual HRESULT get_ControllerInfo(IControllerInfo** result) noexcept = 0;
    virtual HRESULT get_Graphs(IGraphs** result) noexcept = 0;
    virtual HRESULT get_Hybrid(BSTR* result) noexcept = 0;
    virtual HRESULT get_IsAcoustic(VARIANT_BOOL* result) noexcept = 0;
    virtual HRESULT get_HasWDRC(VARIANT_BOOL* result) noexcept = 0;
    virtual HRESULT get_MaxOutput(double* result) noexcept = 0;
};

// IProduct2 only appends slots after those of IProduct and numbers them in the 0x6003 range.
struct IProduct2 : IProduct {
    static constexpr IID iid = vel::guid("{DD42659B-3ADC-4E35-A1C3-CBE04E85094A}");
    struct Dispid {
        static constexpr DISPID GetFull = 0x60030000;
        static constexpr DISPID GetControllerMemoryEx = 0x60030001;
        static constexpr DISPID SetControllerMemoryEx = 0x60030002;
        static constexpr DISPID MaxGain = 0x60030003;
        static constexpr DISPID ParamGroups = 0x60030004;
        static constexpr DISPID ChannelHeadings = 0x60030005;
        static constexpr DISPID NumChannels = 0x60030006;
        static constexpr DISPID ParameterMap = 0x60030007;
    };
    // Type is optional, default 0.
    virtual HRESULT GetFull(MemoryConstants Type, IMemory** result) noexcept = 0;
    // The location is one of fRAM, fROM, fRegisters or fROMandRegisters, and Type is a
    // MemoryConstants value. The since argument is passed as IMemory**, one level deeper than the
    // IMemory* of SetControllerMemoryEx.
    virtual HRESULT GetControllerMemoryEx(LocationConstants location, MemoryConstants Type, IMemory** since,
                                          IMemory** result) noexcept = 0;
    virtual HRESULT SetControllerMemoryEx(IMemory* mem) noexcept = 0;
    virtual HRESULT get_MaxGain(double* result) noexcept = 0;
    virtual HRESULT get_ParamGroups(IParamGroups** result) noexcept = 0;
    virtual HRESULT get_ChannelHeadings(ITextList** result) noexcept = 0;
    virtual HRESULT get_NumChannels(LONG* result) noexcept = 0;
    virtual HRESULT get_ParameterMap(BSTR* result) noexcept = 0;
};

// IProductWithUtilities and its four successors each take the next identifier high word, from
// 0x6004 through 0x6008, and each only appends slots, so an IProductWithUtilities5 pointer reaches
// every member of the chain.
struct IProductWithUtilities : IProduct2 {
    static constexpr IID iid = vel::guid("{CED60097-1CFB-4717-A39B-985D8B34FB02}");
    struct Dispid {
        static constexpr DISPID EnableToneGenerator = 0x60040000;
        static constexpr DISPID ReadLevelDetectors = 0x60040001;
        static constexpr DISPID ReadLevelDetectorsSafe = 0x60040002;
        static constexpr DISPID InitScratch = 0x60040003;
        static constexpr DISPID ScratchArrayToMemory = 0x60040004;
        static constexpr DISPID MemoryToScratchArray = 0x60040005;
        static constexpr DISPID ScratchArrayToMemorySafe = 0x60040006;
        static constexpr DISPID MemoryToScratchArraySafe = 0x60040007;
    };
    // Members that address a device take an IProgrammer2 and an EarConstants side, fLeft or
    // fRight. InitScratch and the scratch-array conversions take neither.
    virtual HRESULT EnableToneGenerator(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enabled) noexcept = 0;
    // Readers come in pairs. The raw form fills a caller buffer of Max elements and reports a
    // count through actual; the member ending in Safe returns a SAFEARRAY that the caller must
    // destroy.
    virtual HRESULT ReadLevelDetectors(IProgrammer2* prg, EarConstants ear, LONG Max, double* data,
                                       LONG* actual) noexcept = 0;
    virtual HRESULT ReadLevelDetectorsSafe(IProgrammer2* prg, EarConstants ear, LONG Max,
                                           SAFEARRAY** data) noexcept = 0;
    // ScratchArrayToMemory turns n bytes into a new IMemory, and MemoryToScratchArray writes an
    // IMemory's bytes into a caller buffer of Max bytes.
    virtual HRESULT InitScratch(LONG length) noexcept = 0;
    // Nothing in the signature bounds data, so it must hold at least n readable bytes.
    virtual HRESULT ScratchArrayToMemory(LONG n, const uint8_t* data, IMemory** result) noexcept = 0;
    virtual HRESULT MemoryToScratchArray(IMemory* mem, LONG Max, uint8_t* data, LONG* actual) noexcept = 0;
    // n is optional, default -1.
    virtual HRESULT ScratchArrayToMemorySafe(SAFEARRAY** data, LONG n, IMemory** result) noexcept = 0;
    virtual HRESULT MemoryToScratchArraySafe(IMemory* mem, LONG Max, SAFEARRAY** data) noexcept = 0;
};

struct IProductWithUtilities2 : IProductWithUtilities {
    static constexpr IID iid = vel::guid("{522F7252-B375-488A-8FA3-172BAE65CBFE}");
    struct Dispid {
        static constexpr DISPID ReadVCLevel = 0x60050000;
    };
    // ReadVCLevel returns one double for the chosen ear, not an array.
    virtual HRESULT ReadVCLevel(IProgrammer2* prg, EarConstants ear, double* result) noexcept = 0;
};

struct IProductWithUtilities3 : IProductWithUtilities2 {
    static constexpr IID iid = vel::guid("{E0050FDB-F032-4A44-8EDB-D94486483A43}");
    struct Dispid {
        static constexpr DISPID SetGraphFrequencies = 0x60060000;
        static constexpr DISPID SetGraphFrequenciesSafe = 0x60060001;
    };
    // data must hold at least n doubles.
    virtual HRESULT SetGraphFrequencies(LONG n, const double* data) noexcept = 0;
    // n is optional, default -1.
    virtual HRESULT SetGraphFrequenciesSafe(SAFEARRAY** data, LONG n) noexcept = 0;
};

struct IProductWithUtilities4 : IProductWithUtilities3 {
    static constexpr IID iid = vel::guid("{42F4AF95-F505-493B-9B35-7656C2556E88}");
    struct Dispid {
        static constexpr DISPID MemoryMapCompatibility = 0x60070000;
    };
    // MemoryMapCompatibility is a read-write INT property; its getter and setter share 0x60070000.
    virtual HRESULT get_MemoryMapCompatibility(INT* result) noexcept = 0;
    virtual HRESULT put_MemoryMapCompatibility(INT value) noexcept = 0;
};

struct IProductWithUtilities5 : IProductWithUtilities4 {
    static constexpr IID iid = vel::guid("{FB594767-95B1-4A53-9889-CF4C6B1FFAE1}");
    struct Dispid {
        static constexpr DISPID SourceInputType = 0x60080000;
    };
    // The value is one of fINPUT_SINE, fINPUT_FLAT or fINPUT_SPEECHWEIGHTED.
    virtual HRESULT get_SourceInputType(InputTypeConstants* result) noexcept = 0;
    virtual HRESULT put_SourceInputType(InputTypeConstants value) noexcept = 0;
};

// IGraphs has the same VARIANT-indexed collection shape as IProducts.
struct IGraphs : IDispatch {
    static constexpr IID iid = vel::guid("{E3A98CA4-C38C-11D3-B7A1-00104B6EFA25}");
    struct Dispid {
        static constexpr DISPID Count = 0x60020000;
        static constexpr DISPID Item = DISPID_VALUE;
        static constexpr DISPID NewEnum = DISPID_NEWENUM;
    };
    virtual HRESULT get_Count(LONG* result) noexcept = 0;
    virtual HRESULT get_Item(VARIANT* index, IGraph** result) noexcept = 0;
    virtual HRESULT get__NewEnum(IUnknown** result) noexcept = 0;
};

// KeyFrequencies and KeyInputLevels come back as IValueList, read by LONG position. CalcPoint
// returns one double for the given input level, frequency and channel.
struct IGraph : IDispatch {
    static constexpr IID iid = vel::guid("{E3A98CA3-C38C-11D3-B7A1-00104B6EFA25}");
    struct Dispid {
        static constexpr DISPID Name = DISPID_VALUE;
        static constexpr DISPID Title = 0x60020001;
        static constexpr DISPID ChannelCount = 0x60020002;
        static constexpr DISPID KeyFrequencies = 0x60020003;
        static constexpr DISPID KeyInputLevels = 0x60020004;
        static constexpr DISPID Prepare = 0x60020005;
        static constexpr DISPID CalcPoint = 0x60020006;
    };
    virtual HRESULT get_Name(BSTR* result) noexcept = 0;
    virtual HRESULT get_Title(BSTR* result) noexcept = 0;
    virtual HRESULT get_ChannelCount(SHORT* result) noexcept = 0;
    virtual HRESULT get_KeyFrequencies(IValueList** result) noexcept = 0;
    virtual HRESULT get_KeyInputLevels(IValueList** result) noexcept = 0;
    virtual HRESULT Prepare() noexcept = 0;
    // chan is optional, default 0.
    virtual HRESULT CalcPoint(double inputlevel, double freq, INT chan, double* result) noexcept = 0;
};

// CalcPointByFreqIndex takes a LONG freqindex in the place where CalcPoint takes a frequency in
// double, and its identifier uses the 0x6003 high word.
struct IGraph2 : IGraph {
    static constexpr IID iid = vel::guid("{40070146-99DB-49CB-BD33-F243F3743016}");
    struct Dispid {
        static constexpr DISPID CalcPointByFreqIndex = 0x60030000;
    };
    // chan is optional, default 0.
    virtual HRESULT CalcPointByFreqIndex(double inputlevel, LONG freqindex, INT chan, double* result) noexcept = 0;
};

// The Alder-platform members (not dispatchable).
struct IAlderProduct : IUnknown {
    // Neither IAlderProduct nor its successors has a Dispid block, so they are reached only
    // through vtable calls after QueryInterface. Each level up to IAlderProduct8 only appends
    // slots.
    static constexpr IID iid = vel::guid("{22A12EF0-E7E7-4E7A-8259-9058DF7F3D61}");
    virtual HRESULT InTrimmerMode(VARIANT_BOOL* result) noexcept = 0;
    // GetLUTValues and GetLUTDims share the pid, Max, data, actual pattern with LONG elements, and
    // each has a counterpart ending in Safe that returns a SAFEARRAY instead.
    virtual HRESULT GetLUTValues(LONG pid, LONG Max, LONG* data, LONG* actual) noexcept = 0;
    virtual HRESULT GetLUTValuesSafe(LONG pid, LONG Max, SAFEARRAY** data) noexcept = 0;
    virtual HRESULT GetLUTDims(LONG pid, LONG Max, LONG* data, LONG* actual) noexcept = 0;
    virtual HRESULT GetLUTDimsSafe(LONG pid, LONG Max, SAFEARRAY** data) noexcept = 0;
    // verify is optional, default false (also below).
    virtual HRESULT ProgramBaseConfig(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL verify) noexcept = 0;
    virtual HRESULT ProgramTrimmerAssignments(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL verify) noexcept = 0;
    virtual HRESULT IsFieldProduct(VARIANT_BOOL* result) noexcept = 0;
    // OtherLibraryID and OtherProductID return SHORT, like ILibrary2's LibraryID, while the
    // ConfiguredWith getters of IAlderProduct6 return LONG.
    virtual HRESULT OtherLibraryID(SHORT* result) noexcept = 0;
    virtual HRESULT OtherProductID(SHORT* result) noexcept = 0;
};

struct IAlderProduct2 : IAlderProduct {
    static constexpr IID iid = vel::guid("{1D2333D0-DAFB-421F-A2A2-918D1C6A6958}");
    // ReadTrimmerLevels fills INT elements rather than the LONG elements of GetLUTValues, so size
    // the buffer for INT.
    virtual HRESULT ReadTrimmerLevels(IProgrammer2* prg, EarConstants ear, LONG Max, INT* data,
                                      LONG* actual) noexcept = 0;
    virtual HRESULT ReadTrimmerLevelsSafe(IProgrammer2* prg, EarConstants ear, LONG Max, SAFEARRAY** data) noexcept = 0;
};

struct IAlderProduct3 : IAlderProduct2 {
    static constexpr IID iid = vel::guid("{A1FA48B3-47F7-4C7E-874B-540FF2740D94}");
    virtual HRESULT ReadTrimmerAssignments(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL readvalues) noexcept = 0;
    virtual HRESULT NumberOfMemories(SHORT* result) noexcept = 0;
};

struct IAlderProduct4 : IAlderProduct3 {
    static constexpr IID iid = vel::guid("{A2DA1E40-47CF-498F-9494-4612E1D0E4A4}");
    virtual HRESULT Mute(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enablemute) noexcept = 0;
};

struct IAlderProduct5 : IAlderProduct4 {
    static constexpr IID iid = vel::guid("{403CCEB9-58C0-429F-971E-42EDC49723DA}");
    virtual HRESULT BurnMemSpecificLUT(IProgrammer2* prg, EarConstants ear, SHORT memno,
                                       VARIANT_BOOL verify) noexcept = 0;
};

struct IAlderProduct6 : IAlderProduct5 {
    static constexpr IID iid = vel::guid("{B04A0098-6EA6-4510-BD1F-46E3801C30E4}");
    virtual HRESULT VBatEnable(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enablevbat) noexcept = 0;
    virtual HRESULT IsVBatEnabled(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL* result) noexcept = 0;
    virtual HRESULT VBatIDExists(VARIANT_BOOL* result) noexcept = 0;
    virtual HRESULT ConfiguredWithLibID(LONG* result) noexcept = 0;
    virtual HRESULT ConfiguredWithProdID(LONG* result) noexcept = 0;
    virtual HRESULT ConfiguredWithManID(LONG* result) noexcept = 0;
    // The argument order libid, prodid, mid follows the order of the three ConfiguredWith getters
    // above.
    virtual HRESULT SetConfiguredWithParams(LONG libid, LONG prodid, LONG mid) noexcept = 0;
};

struct IAlderProduct7 : IAlderProduct6 {
    static constexpr IID iid = vel::guid("{ED451B14-FFD1-4479-9DCF-8A15A87CA5A3}");
    // get_HybridVal returns an INT, while IProduct::get_Hybrid returns a BSTR.
    virtual HRESULT get_HybridVal(INT* result) noexcept = 0;
};

struct IAlderProduct8 : IAlderProduct7 {
    static constexpr IID iid = vel::guid("{47AE7523-6AE4-4B68-9A76-466798993BB8}");
    // GetMaxNumMemories returns a LONG, whereas NumberOfMemories on IAlderProduct3 returns a
    // SHORT.
    virtual HRESULT GetMaxNumMemories(IProgrammer2* prg, EarConstants ear, LONG* result) noexcept = 0;
    virtual HRESULT SetMaxNumMemories(IProgrammer2* prg, EarConstants ear, LONG nmems) noexcept = 0;
};

// Platform families that are declared in the vocabulary and implemented by no component.
inline constexpr IID IID_IBirchProduct = vel::guid("{1BEDB5D1-803C-418D-9524-F8ACCC159220}");
// These families come only as identifiers, with no struct declarations, so code can ask
// QueryInterface for them but has no slot layout to call through.
inline constexpr IID IID_ICedarProduct = vel::guid("{5F7BC410-7747-43DA-BA23-A15950870795}");
inline constexpr IID IID_ICedarProduct2 = vel::guid("{1F41359F-96E3-4F7E-92A0-AEB1BA4A137D}");
inline constexpr IID IID_ICedarProduct4 = vel::guid("{D98DD1A9-FC7E-4E63-88AC-617C3B1C80BC}");
inline constexpr IID IID_ICedarProduct5 = vel::guid("{D2E1BC0E-2117-40E6-A89F-142BBAC93BE9}");
inline constexpr IID IID_ICedarProduct6 = vel::guid("{FCC025B2-3936-49D2-81CE-2AC8B798F3F0}");
