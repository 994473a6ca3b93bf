// The KEEL vocabulary held against its tables written out by hand: every interface's identifier,
// the vtable slot and dispatch identifier of every member, the class identifiers, the component
// categories, the library identifier and the enumeration values.
#include <gtest/gtest.h>

#include <cstddef>

#include "keel/keel.h"
#include "vel/com/guid.h"
#include "vel/testing/vtable_slot.h"

namespace {

using vel::testing::vtableSlot;

// One expectation about vtable layout: the slot that vtableSlot reports for a member pointer, next
// to the slot written out by hand, with the member's name attached to label any failure.
struct SlotRow {
    const char* member;
    // Signed distance, so that it compares directly against the small literal slot numbers in the
    // table.
    std::ptrdiff_t actual;
    std::ptrdiff_t expected;
};
// Stringizes both arguments, so SLOT(ICore, get_Version, 9) expands to {"ICore::get_Version",
// vtableSlot(&ICore::get_Version), 9}; taking &I::M only compiles when M names a single function,
// which is why the overloaded ICore3::CreateParameter3 row is written out by hand with a cast.
#define SLOT(I, M, N) {#I "::" #M, vtableSlot(&I::M), N}

// The full form of the overloaded member (the other overload fills in the optional arguments).
using CreateParameter3Full = HRESULT (ICore3::*)(BSTR, LONG, LONG, LONG, ParameterConstants, BSTR, LONG, LONG, LONG,
                                                 LONG, VARIANT_BOOL, LONG, IParameter3**) noexcept;

// One expectation about a dispatch identifier: the value declared in the interface's nested Dispid
// struct, next to the hand-written value.
struct DispidRow {
    const char* member;
    DISPID actual;
    DISPID expected;
};
// Reads I::Dispid::M, so M is the property or method name without get_ or put_, and it resolves
// through inheritance when a derived interface declares no Dispid entry of that name; the cast
// turns each literal, including the negative -4 and hex values such as 0x6003000A, into DISPID so
// that both sides of EXPECT_EQ have the same type.
#define DISPID_ROW(I, M, N) {#I "::" #M, I::Dispid::M, static_cast<DISPID>(N)}

// A reference is held rather than a copy, so the row reads the identifier the library declares,
// whether a static iid member or a standalone constant; expected is the text that
// vel::guidToString must produce.
struct IdentityRow {
    const char* name;
    const GUID& actual;
    // Must match guidToString output character for character, here uppercase hex inside braces,
    // because the check compares text, not GUID values.
    const char* expected;
};

// Enumerator values are widened to int32_t, so each enumerator must convert implicitly to that
// type for its row to compile.
struct EnumRow {
    const char* name;
    int32_t actual;
    int32_t expected;
};

// Every member of every interface: vtable slot and dispatch identifier, as the library gives them.
const SlotRow kSlots[] = {
    // ISupportsCatalog : IDispatch
    SLOT(ISupportsCatalog, SetCoreConnection, 7),
    // ICore : IDispatch
    SLOT(ICore, get_Programmers, 7),
    SLOT(ICore, get_Libraries, 8),
    SLOT(ICore, get_Version, 9),
    SLOT(ICore, CreateMemory, 10),
    SLOT(ICore, CreateControllerInfo, 11),
    SLOT(ICore, CreateParameter, 12),
    SLOT(ICore, CreateParameterList, 13),
    SLOT(ICore, CreateValueList, 14),
    // ICore2 : ICore
    SLOT(ICore2, CreateParameter2, 15),
    SLOT(ICore2, CreateParamGroupList, 16),
    SLOT(ICore2, CreateTextList, 17),
    SLOT(ICore2, CreateFastValueList, 18),
    SLOT(ICore2, CreateFastTextList, 19),
    // ICore3 : ICore2
    {"ICore3::CreateParameter3", vtableSlot(static_cast<CreateParameter3Full>(&ICore3::CreateParameter3)), 20},
    // ICatalog : IDispatch
    SLOT(ICatalog, get_Count, 7),
    SLOT(ICatalog, get_Item, 8),
    SLOT(ICatalog, get__NewEnum, 9),
    // ICatalogEntry : IDispatch
    SLOT(ICatalogEntry, get_Name, 7),
    SLOT(ICatalogEntry, get_Title, 8),
    SLOT(ICatalogEntry, CreateObject, 9),
    // ICatalogEntry2 : ICatalogEntry
    SLOT(ICatalogEntry2, get_ManID, 10),
    SLOT(ICatalogEntry2, get_LibraryID, 11),
    // IControllerInfo : IDispatch
    SLOT(IControllerInfo, get_Name, 7),
    SLOT(IControllerInfo, get_MemoryCount, 8),
    // IControllers : IDispatch
    SLOT(IControllers, get_Count, 7),
    SLOT(IControllers, get_Item, 8),
    SLOT(IControllers, get__NewEnum, 9),
    // IParameters : IDispatch
    SLOT(IParameters, get_Count, 7),
    SLOT(IParameters, get_Item, 8),
    SLOT(IParameters, get__NewEnum, 9),
    // ICreateParameters : IUnknown
    SLOT(ICreateParameters, Add, 3),
    // IParameter : IDispatch
    SLOT(IParameter, get_Name, 7),
    SLOT(IParameter, get_Type, 8),
    SLOT(IParameter, get_Value, 9),
    SLOT(IParameter, put_Value, 10),
    SLOT(IParameter, get_Min, 11),
    SLOT(IParameter, get_Max, 12),
    SLOT(IParameter, get_List, 13),
    SLOT(IParameter, get_Units, 14),
    // IParameter2 : IParameter
    SLOT(IParameter2, get_DefaultValue, 15),
    SLOT(IParameter2, get_Channel, 16),
    SLOT(IParameter2, get_Group, 17),
    SLOT(IParameter2, get_Subgroup, 18),
    SLOT(IParameter2, get_TextList, 19),
    SLOT(IParameter2, Copy, 20),
    SLOT(IParameter2, SetList, 21),
    SLOT(IParameter2, SetTextList, 22),
    // IParameter3 : IParameter2
    SLOT(IParameter3, get_ParamID, 23),
    SLOT(IParameter3, get_TrimmerCompatible, 24),
    SLOT(IParameter3, get_AssignedToTrimmer, 25),
    SLOT(IParameter3, put_AssignedToTrimmer, 26),
    // ICreateParameter : IUnknown
    SLOT(ICreateParameter, AddValue, 3),
    // IValueList : IDispatch
    SLOT(IValueList, Add, 7),
    SLOT(IValueList, Clear, 8),
    SLOT(IValueList, get_Count, 9),
    SLOT(IValueList, get_Item, 10),
    SLOT(IValueList, get__NewEnum, 11),
    // ITextList : IDispatch
    SLOT(ITextList, Add, 7),
    SLOT(ITextList, Clear, 8),
    SLOT(ITextList, get_Count, 9),
    SLOT(ITextList, get_Item, 10),
    SLOT(ITextList, get__NewEnum, 11),
    // IParamGroups : IDispatch
    SLOT(IParamGroups, Add, 7),
    SLOT(IParamGroups, get_Count, 8),
    SLOT(IParamGroups, get_Item, 9),
    SLOT(IParamGroups, get__NewEnum, 10),
    // IParamGroup : IDispatch
    SLOT(IParamGroup, get_Name, 7),
    SLOT(IParamGroup, get_Key, 8),
    SLOT(IParamGroup, get_Subgroups, 9),
    // IMemory : IDispatch
    SLOT(IMemory, get_Parameters, 7),
    SLOT(IMemory, get_ControllerInfo, 8),
    SLOT(IMemory, get_Type, 9),
    // IMemory2 : IMemory
    SLOT(IMemory2, get_Requests, 10),
    SLOT(IMemory2, Copy, 11),
    // IRequests : IDispatch
    SLOT(IRequests, Add, 7),
    SLOT(IRequests, AddRequest, 8),
    SLOT(IRequests, AddRequestSafe, 9),
    SLOT(IRequests, Clear, 10),
    SLOT(IRequests, get_Count, 11),
    SLOT(IRequests, get_Item, 12),
    SLOT(IRequests, get__NewEnum, 13),
    // IRequest : IDispatch
    SLOT(IRequest, get_Address, 7),
    SLOT(IRequest, get_SubAddress, 8),
    SLOT(IRequest, get_AbsoluteAddress, 9),
    SLOT(IRequest, GetData, 10),
    SLOT(IRequest, SetData, 11),
    SLOT(IRequest, GetDataSafe, 12),
    SLOT(IRequest, SetDataSafe, 13),
    SLOT(IRequest, Copy, 14),
    // IDataLog : IDispatch
    SLOT(IDataLog, Add, 7),
    SLOT(IDataLog, Clear, 8),
    SLOT(IDataLog, get_Count, 9),
    SLOT(IDataLog, get_Item, 10),
    SLOT(IDataLog, get__NewEnum, 11),
    // IDataLogEntry : IDispatch
    SLOT(IDataLogEntry, get_TimeStamp, 7),
    SLOT(IDataLogEntry, put_TimeStamp, 8),
    SLOT(IDataLogEntry, get_LogBattLevel, 9),
    SLOT(IDataLogEntry, put_LogBattLevel, 10),
    SLOT(IDataLogEntry, get_LogMemory, 11),
    SLOT(IDataLogEntry, put_LogMemory, 12),
    SLOT(IDataLogEntry, get_LogVC, 13),
    SLOT(IDataLogEntry, put_LogVC, 14),
    SLOT(IDataLogEntry, get_LogLEQ, 15),
    SLOT(IDataLogEntry, put_LogLEQ, 16),
    // IProgrammer : ISupportsCatalog
    SLOT(IProgrammer, get_Name, 8),
    SLOT(IProgrammer, get_Version, 9),
    SLOT(IProgrammer, get_Title, 10),
    SLOT(IProgrammer, Open, 11),
    SLOT(IProgrammer, Close, 12),
    SLOT(IProgrammer, WhichChip, 13),
    SLOT(IProgrammer, GetEmpty, 14),
    SLOT(IProgrammer, Init, 15),
    SLOT(IProgrammer, Timing, 16),
    SLOT(IProgrammer, Read, 17),
    SLOT(IProgrammer, Write, 18),
    SLOT(IProgrammer, Burn, 19),
    SLOT(IProgrammer, get_Controllers, 20),
    // IProgrammer2 : IProgrammer
    SLOT(IProgrammer2, InitEx, 21),
    SLOT(IProgrammer2, ReadEx, 22),
    SLOT(IProgrammer2, SwitchToMemory, 23),
    // IProgrammerOptions : IUnknown
    SLOT(IProgrammerOptions, get_CheckSerialID, 3),
    SLOT(IProgrammerOptions, put_CheckSerialID, 4),
    SLOT(IProgrammerOptions, get_EnableQuietMode, 5),
    SLOT(IProgrammerOptions, put_EnableQuietMode, 6),
    SLOT(IProgrammerOptions, get_EnableBypassDuringRead, 7),
    SLOT(IProgrammerOptions, put_EnableBypassDuringRead, 8),
    // ILibrary : ISupportsCatalog
    SLOT(ILibrary, get_Name, 8),
    SLOT(ILibrary, get_Version, 9),
    SLOT(ILibrary, get_Title, 10),
    SLOT(ILibrary, get_Products, 11),
    // ILibrary2 : ILibrary
    SLOT(ILibrary2, get_ManID, 12),
    SLOT(ILibrary2, get_LibraryID, 13),
    // IProducts : IDispatch
    SLOT(IProducts, get_Count, 7),
    SLOT(IProducts, get_Item, 8),
    SLOT(IProducts, get__NewEnum, 9),
    // IProduct : IDispatch
    SLOT(IProduct, get_Name, 7),
    SLOT(IProduct, get_Title, 8),
    SLOT(IProduct, get_IntParameters, 9),
    SLOT(IProduct, get_ExtParameters, 10),
    SLOT(IProduct, get_ControllerMemory, 11),
    SLOT(IProduct, put_ControllerMemory, 12),
    SLOT(IProduct, get_ControllerInfo, 13),
    SLOT(IProduct, get_Graphs, 14),
    SLOT(IProduct, get_Hybrid, 15),
    SLOT(IProduct, get_IsAcoustic, 16),
    SLOT(IProduct, get_HasWDRC, 17),
    SLOT(IProduct, get_MaxOutput, 18),
    // IProduct2 : IProduct
    SLOT(IProduct2, GetFull, 19),
    SLOT(IProduct2, GetControllerMemoryEx, 20),
    SLOT(IProduct2, SetControllerMemoryEx, 21),
    SLOT(IProduct2, get_MaxGain, 22),
    SLOT(IProduct2, get_ParamGroups, 23),
    SLOT(IProduct2, get_ChannelHeadings, 24),
    SLOT(IProduct2, get_NumChannels, 25),
    SLOT(IProduct2, get_ParameterMap, 26),
    // IProductWithUtilities : IProduct2
    SLOT(IProductWithUtilities, EnableToneGenerator, 27),
    SLOT(IProductWithUtilities, ReadLevelDetectors, 28),
    SLOT(IProductWithUtilities, ReadLevelDetectorsSafe, 29),
    SLOT(IProductWithUtilities, InitScratch, 30),
    SLOT(IProductWithUtilities, ScratchArrayToMemory, 31),
    SLOT(IProductWithUtilities, MemoryToScratchArray, 32),
    SLOT(IProductWithUtilities, ScratchArrayToMemorySafe, 33),
    SLOT(IProductWithUtilities, MemoryToScratchArraySafe, 34),
    // IProductWithUtilities2 : IProductWithUtilities
    SLOT(IProductWithUtilities2, ReadVCLevel, 35),
    // IProductWithUtilities3 : IProductWithUtilities2
    SLOT(IProductWithUtilities3, SetGraphFrequencies, 36),
    SLOT(IProductWithUtilities3, SetGraphFrequenciesSafe, 37),
    // IProductWithUtilities4 : IProductWithUtilities3
    SLOT(IProductWithUtilities4, get_MemoryMapCompatibility, 38),
    SLOT(IProductWithUtilities4, put_MemoryMapCompatibility, 39),
    // IProductWithUtilities5 : IProductWithUtilities4
    SLOT(IProductWithUtilities5, get_SourceInputType, 40),
    SLOT(IProductWithUtilities5, put_SourceInputType, 41),
    // IGraphs : IDispatch
    SLOT(IGraphs, get_Count, 7),
    SLOT(IGraphs, get_Item, 8),
    SLOT(IGraphs, get__NewEnum, 9),
    // IGraph : IDispatch
    SLOT(IGraph, get_Name, 7),
    SLOT(IGraph, get_Title, 8),
    SLOT(IGraph, get_ChannelCount, 9),
    SLOT(IGraph, get_KeyFrequencies, 10),
    SLOT(IGraph, get_KeyInputLevels, 11),
    SLOT(IGraph, Prepare, 12),
    SLOT(IGraph, CalcPoint, 13),
    // IGraph2 : IGraph
    SLOT(IGraph2, CalcPointByFreqIndex, 14),
    // IAlderProduct : IUnknown
    SLOT(IAlderProduct, InTrimmerMode, 3),
    SLOT(IAlderProduct, GetLUTValues, 4),
    SLOT(IAlderProduct, GetLUTValuesSafe, 5),
    SLOT(IAlderProduct, GetLUTDims, 6),
    SLOT(IAlderProduct, GetLUTDimsSafe, 7),
    SLOT(IAlderProduct, ProgramBaseConfig, 8),
    SLOT(IAlderProduct, ProgramTrimmerAssignments, 9),
    SLOT(IAlderProduct, IsFieldProduct, 10),
    SLOT(IAlderProduct, OtherLibraryID, 11),
    SLOT(IAlderProduct, OtherProductID, 12),
    // IAlderProduct2 : IAlderProduct
    SLOT(IAlderProduct2, ReadTrimmerLevels, 13),
    SLOT(IAlderProduct2, ReadTrimmerLevelsSafe, 14),
    // IAlderProduct3 : IAlderProduct2
    SLOT(IAlderProduct3, ReadTrimmerAssignments, 15),
    SLOT(IAlderProduct3, NumberOfMemories, 16),
    // IAlderProduct4 : IAlderProduct3
    SLOT(IAlderProduct4, Mute, 17),
    // IAlderProduct5 : IAlderProduct4
    SLOT(IAlderProduct5, BurnMemSpecificLUT, 18),
    // IAlderProduct6 : IAlderProduct5
    SLOT(IAlderProduct6, VBatEnable, 19),
    SLOT(IAlderProduct6, IsVBatEnabled, 20),
    SLOT(IAlderProduct6, VBatIDExists, 21),
    SLOT(IAlderProduct6, ConfiguredWithLibID, 22),
    SLOT(IAlderProduct6, ConfiguredWithProdID, 23),
    SLOT(IAlderProduct6, ConfiguredWithManID, 24),
    SLOT(IAlderProduct6, SetConfiguredWithParams, 25),
    // IAlderProduct7 : IAlderProduct6
    SLOT(IAlderProduct7, get_HybridVal, 26),
    // IAlderProduct8 : IAlderProduct7
    SLOT(IAlderProduct8, GetMaxNumMemories, 27),
    SLOT(IAlderProduct8, SetMaxNumMemories, 28),
};

// Holds one row per dispatch identifier, not per accessor: a getter/setter pair shares one id, so
// IDataLogEntry's five properties appear once each. Item rows expect 0 and NewEnum rows expect -4,
// the standard COM DISPID_VALUE and DISPID_NEWENUM. Ids are checked only against their expected
// values, never for uniqueness. ISupportsCatalog::SetCoreConnection and ICore::Programmers, for
// example, both carry 0x60020000 on unrelated interfaces. Within one chain the leading range rises
// with each derived level, for example IProduct at 0x6002xxxx, IProduct2 at 0x6003xxxx and
// IProductWithUtilities5 at 0x60080000, which keeps a derived interface's ids apart from those it
// inherits.
const DispidRow kDispids[] = {
    DISPID_ROW(ISupportsCatalog, SetCoreConnection, 0x60020000),
    DISPID_ROW(ICore, Programmers, 0x60020000),
    DISPID_ROW(ICore, Libraries, 0x60020001),
    DISPID_ROW(ICore, Version, 0x60020002),
    DISPID_ROW(ICore, CreateMemory, 0x60020003),
    DISPID_ROW(ICore, CreateControllerInfo, 0x60020004),
    DISPID_ROW(ICore, CreateParameter, 0x60020005),
    DISPID_ROW(ICore, CreateParameterList, 0x60020006),
    DISPID_ROW(ICore, CreateValueList, 0x60020007),
    DISPID_ROW(ICore2, CreateParameter2, 0x60030000),
    DISPID_ROW(ICore2, CreateParamGroupList, 0x60030001),
    DISPID_ROW(ICore2, CreateTextList, 0x60030002),
    DISPID_ROW(ICore2, CreateFastValueList, 0x60030003),
    DISPID_ROW(ICore2, CreateFastTextList, 0x60030004),
    DISPID_ROW(ICore3, CreateParameter3, 0x60040000),
    DISPID_ROW(ICatalog, Count, 0x60020000),
    DISPID_ROW(ICatalog, Item, 0),
    DISPID_ROW(ICatalog, NewEnum, -4),
    DISPID_ROW(ICatalogEntry, Name, 0),
    DISPID_ROW(ICatalogEntry, Title, 0x60020001),
    DISPID_ROW(ICatalogEntry, CreateObject, 0x60020002),
    DISPID_ROW(ICatalogEntry2, ManID, 0x60030000),
    DISPID_ROW(ICatalogEntry2, LibraryID, 0x60030001),
    DISPID_ROW(IControllerInfo, Name, 0),
    DISPID_ROW(IControllerInfo, MemoryCount, 0x60020001),
    DISPID_ROW(IControllers, Count, 0x60020000),
    DISPID_ROW(IControllers, Item, 0),
    DISPID_ROW(IControllers, NewEnum, -4),
    DISPID_ROW(IParameters, Count, 0x60020000),
    DISPID_ROW(IParameters, Item, 0),
    DISPID_ROW(IParameters, NewEnum, -4),
    DISPID_ROW(IParameter, Name, 0x60020000),
    DISPID_ROW(IParameter, Type, 0x60020001),
    DISPID_ROW(IParameter, Value, 0),
    DISPID_ROW(IParameter, Min, 0x60020004),
    DISPID_ROW(IParameter, Max, 0x60020005),
    DISPID_ROW(IParameter, List, 0x60020006),
    DISPID_ROW(IParameter, Units, 0x60020007),
    DISPID_ROW(IParameter2, DefaultValue, 0x60030000),
    DISPID_ROW(IParameter2, Channel, 0x60030001),
    DISPID_ROW(IParameter2, Group, 0x60030002),
    DISPID_ROW(IParameter2, Subgroup, 0x60030003),
    DISPID_ROW(IParameter2, TextList, 0x60030004),
    DISPID_ROW(IParameter2, Copy, 0x60030005),
    DISPID_ROW(IParameter2, SetList, 0x60030006),
    DISPID_ROW(IParameter2, SetTextList, 0x60030007),
    DISPID_ROW(IParameter3, ParamID, 0x60040000),
    DISPID_ROW(IParameter3, TrimmerCompatible, 0x60040001),
    DISPID_ROW(IParameter3, AssignedToTrimmer, 0x60040002),
    DISPID_ROW(IValueList, Add, 0x60020000),
    DISPID_ROW(IValueList, Clear, 0x60020001),
    DISPID_ROW(IValueList, Count, 0x60020002),
    DISPID_ROW(IValueList, Item, 0),
    DISPID_ROW(IValueList, NewEnum, -4),
    DISPID_ROW(ITextList, Add, 0x60020000),
    DISPID_ROW(ITextList, Clear, 0x60020001),
    DISPID_ROW(ITextList, Count, 0x60020002),
    DISPID_ROW(ITextList, Item, 0),
    DISPID_ROW(ITextList, NewEnum, -4),
    DISPID_ROW(IParamGroups, Add, 0x60020000),
    DISPID_ROW(IParamGroups, Count, 0x60020001),
    DISPID_ROW(IParamGroups, Item, 0),
    DISPID_ROW(IParamGroups, NewEnum, -4),
    DISPID_ROW(IParamGroup, Name, 0),
    DISPID_ROW(IParamGroup, Key, 0x60020001),
    DISPID_ROW(IParamGroup, Subgroups, 0x60020002),
    DISPID_ROW(IMemory, Parameters, 0),
    DISPID_ROW(IMemory, ControllerInfo, 0x60020001),
    DISPID_ROW(IMemory, Type, 0x60020002),
    DISPID_ROW(IMemory2, Requests, 0x60030000),
    DISPID_ROW(IMemory2, Copy, 0x60030001),
    DISPID_ROW(IRequests, Add, 0x60020000),
    DISPID_ROW(IRequests, AddRequest, 0x60020001),
    DISPID_ROW(IRequests, AddRequestSafe, 0x60020002),
    DISPID_ROW(IRequests, Clear, 0x60020003),
    DISPID_ROW(IRequests, Count, 0x60020004),
    DISPID_ROW(IRequests, Item, 0),
    DISPID_ROW(IRequests, NewEnum, -4),
    DISPID_ROW(IRequest, Address, 0x60020000),
    DISPID_ROW(IRequest, SubAddress, 0x60020001),
    DISPID_ROW(IRequest, AbsoluteAddress, 0x60020002),
    DISPID_ROW(IRequest, GetData, 0x60020003),
    DISPID_ROW(IRequest, SetData, 0x60020004),
    DISPID_ROW(IRequest, GetDataSafe, 0x60020005),
    DISPID_ROW(IRequest, SetDataSafe, 0x60020006),
    DISPID_ROW(IRequest, Copy, 0x60020007),
    DISPID_ROW(IDataLog, Add, 0x60020000),
    DISPID_ROW(IDataLog, Clear, 0x60020001),
    DISPID_ROW(IDataLog, Count, 0x60020002),
    DISPID_ROW(IDataLog, Item, 0),
    DISPID_ROW(IDataLog, NewEnum, -4),
    DISPID_ROW(IDataLogEntry, TimeStamp, 0x60020000),
    DISPID_ROW(IDataLogEntry, LogBattLevel, 0x60020002),
    DISPID_ROW(IDataLogEntry, LogMemory, 0x60020004),
    DISPID_ROW(IDataLogEntry, LogVC, 0x60020006),
    DISPID_ROW(IDataLogEntry, LogLEQ, 0x60020008),
    DISPID_ROW(IProgrammer, Name, 0),
    DISPID_ROW(IProgrammer, Version, 0x60030001),
    DISPID_ROW(IProgrammer, Title, 0x60030002),
    DISPID_ROW(IProgrammer, Open, 0x60030003),
    DISPID_ROW(IProgrammer, Close, 0x60030004),
    DISPID_ROW(IProgrammer, WhichChip, 0x60030005),
    DISPID_ROW(IProgrammer, GetEmpty, 0x60030006),
    DISPID_ROW(IProgrammer, Init, 0x60030007),
    DISPID_ROW(IProgrammer, Timing, 0x60030008),
    DISPID_ROW(IProgrammer, Read, 0x60030009),
    DISPID_ROW(IProgrammer, Write, 0x6003000A),
    DISPID_ROW(IProgrammer, Burn, 0x6003000B),
    DISPID_ROW(IProgrammer, Controllers, 0x6003000C),
    DISPID_ROW(IProgrammer2, InitEx, 0x60040000),
    DISPID_ROW(IProgrammer2, ReadEx, 0x60040001),
    DISPID_ROW(IProgrammer2, SwitchToMemory, 0x60040002),
    DISPID_ROW(ILibrary, Name, 0),
    DISPID_ROW(ILibrary, Version, 0x60030001),
    DISPID_ROW(ILibrary, Title, 0x60030002),
    DISPID_ROW(ILibrary, Products, 0x60030003),
    DISPID_ROW(ILibrary2, ManID, 0x60040000),
    DISPID_ROW(ILibrary2, LibraryID, 0x60040001),
    DISPID_ROW(IProducts, Count, 0x60020000),
    DISPID_ROW(IProducts, Item, 0),
    DISPID_ROW(IProducts, NewEnum, -4),
    DISPID_ROW(IProduct, Name, 0),
    DISPID_ROW(IProduct, Title, 0x60020001),
    DISPID_ROW(IProduct, IntParameters, 0x60020002),
    DISPID_ROW(IProduct, ExtParameters, 0x60020003),
    DISPID_ROW(IProduct, ControllerMemory, 0x60020004),
    DISPID_ROW(IProduct, ControllerInfo, 0x60020006),
    DISPID_ROW(IProduct, Graphs, 0x60020007),
    DISPID_ROW(IProduct, Hybrid, 0x60020008),
    DISPID_ROW(IProduct, IsAcoustic, 0x60020009),
    DISPID_ROW(IProduct, HasWDRC, 0x6002000A),
    DISPID_ROW(IProduct, MaxOutput, 0x6002000B),
    DISPID_ROW(IProduct2, GetFull, 0x60030000),
    DISPID_ROW(IProduct2, GetControllerMemoryEx, 0x60030001),
    DISPID_ROW(IProduct2, SetControllerMemoryEx, 0x60030002),
    DISPID_ROW(IProduct2, MaxGain, 0x60030003),
    DISPID_ROW(IProduct2, ParamGroups, 0x60030004),
    DISPID_ROW(IProduct2, ChannelHeadings, 0x60030005),
    DISPID_ROW(IProduct2, NumChannels, 0x60030006),
    DISPID_ROW(IProduct2, ParameterMap, 0x60030007),
    DISPID_ROW(IProductWithUtilities, EnableToneGenerator, 0x60040000),
    DISPID_ROW(IProductWithUtilities, ReadLevelDetectors, 0x60040001),
    DISPID_ROW(IProductWithUtilities, ReadLevelDetectorsSafe, 0x60040002),
    DISPID_ROW(IProductWithUtilities, InitScratch, 0x60040003),
    DISPID_ROW(IProductWithUtilities, ScratchArrayToMemory, 0x60040004),
    DISPID_ROW(IProductWithUtilities, MemoryToScratchArray, 0x60040005),
    DISPID_ROW(IProductWithUtilities, ScratchArrayToMemorySafe, 0x60040006),
    DISPID_ROW(IProductWithUtilities, MemoryToScratchArraySafe, 0x60040007),
    DISPID_ROW(IProductWithUtilities2, ReadVCLevel, 0x60050000),
    DISPID_ROW(IProductWithUtilities3, SetGraphFrequencies, 0x60060000),
    DISPID_ROW(IProductWithUtilities3, SetGraphFrequenciesSafe, 0x60060001),
    DISPID_ROW(IProductWithUtilities4, MemoryMapCompatibility, 0x60070000),
    DISPID_ROW(IProductWithUtilities5, SourceInputType, 0x60080000),
    DISPID_ROW(IGraphs, Count, 0x60020000),
    DISPID_ROW(IGraphs, Item, 0),
    DISPID_ROW(IGraphs, NewEnum, -4),
    DISPID_ROW(IGraph, Name, 0),
    DISPID_ROW(IGraph, Title, 0x60020001),
    DISPID_ROW(IGraph, ChannelCount, 0x60020002),
    DISPID_ROW(IGraph, KeyFrequencies, 0x60020003),
    DISPID_ROW(IGraph, KeyInputLevels, 0x60020004),
    DISPID_ROW(IGraph, Prepare, 0x60020005),
    DISPID_ROW(IGraph, CalcPoint, 0x60020006),
    DISPID_ROW(IGraph2, CalcPointByFreqIndex, 0x60030000),
};

// Most interfaces are reached through their static iid member. The last six rows go through
// IID_-prefixed constants instead, because those product interfaces are checked only by identifier
// and have no slot or dispatch rows here. Adding an interface to the library calls for a row here
// as well as slot and dispatch rows above, since nothing enumerates the interfaces automatically.
const IdentityRow kInterfaceIds[] = {
    {"ISupportsCatalog", ISupportsCatalog::iid, "{E89CDBF8-E350-11D3-B7A8-00104B6EFA25}"},
    {"ICore", ICore::iid, "{0E75C81C-9E96-11D3-B796-00104B6EFA25}"},
    {"ICore2", ICore2::iid, "{2F8AC901-C3F2-4B10-A829-260799DAB8ED}"},
    {"ICore3", ICore3::iid, "{95CCA285-C5BB-46BC-A3F5-9B65DDABD059}"},
    {"ICatalog", ICatalog::iid, "{E89CDBF7-E350-11D3-B7A8-00104B6EFA25}"},
    {"ICatalogEntry", ICatalogEntry::iid, "{E89CDBF6-E350-11D3-B7A8-00104B6EFA25}"},
    {"ICatalogEntry2", ICatalogEntry2::iid, "{E8933F22-E704-4B32-859A-F56B41747BFE}"},
    {"IControllerInfo", IControllerInfo::iid, "{64409625-A36A-11D3-B796-00104B6EFA25}"},
    {"IControllers", IControllers::iid, "{64409627-A36A-11D3-B796-00104B6EFA25}"},
    {"IParameters", IParameters::iid, "{6440962F-A36A-11D3-B796-00104B6EFA25}"},
    {"ICreateParameters", ICreateParameters::iid, "{699406F5-A34A-11D3-B796-00104B6EFA25}"},
    {"IParameter", IParameter::iid, "{6440962D-A36A-11D3-B796-00104B6EFA25}"},
    {"IParameter2", IParameter2::iid, "{2C355FFA-B9BE-4167-82DC-D970A0FDAFF2}"},
    {"IParameter3", IParameter3::iid, "{1777717E-C82B-4338-BC8C-8E5666ED6512}"},
    {"ICreateParameter", ICreateParameter::iid, "{699406F3-A34A-11D3-B796-00104B6EFA25}"},
    {"IValueList", IValueList::iid, "{197F8739-2329-4004-B80E-55435CED9095}"},
    {"ITextList", ITextList::iid, "{64409629-A36A-11D3-B796-00104B6EFA25}"},
    {"IParamGroups", IParamGroups::iid, "{81CBCDB5-36EA-43C8-B432-67CBD103995D}"},
    {"IParamGroup", IParamGroup::iid, "{9BD17B2A-2DFA-45BD-8AA1-F851078476AA}"},
    {"IMemory", IMemory::iid, "{050EF674-A348-11D3-B796-00104B6EFA25}"},
    {"IMemory2", IMemory2::iid, "{399D7C4A-70A6-4135-975A-CD70BD3A2BD2}"},
    {"IRequests", IRequests::iid, "{D6740C16-3902-4ACA-AF9F-FA6E4D1B8272}"},
    {"IRequest", IRequest::iid, "{8D9C60B4-5847-4AC2-AB52-F03D6E7F7DEC}"},
    {"IDataLog", IDataLog::iid, "{BA018252-E032-482B-A478-2034E081B1A3}"},
    {"IDataLogEntry", IDataLogEntry::iid, "{D62FDD31-220D-4241-B589-676A0159FF5B}"},
    {"IProgrammer", IProgrammer::iid, "{1BC285B4-A10E-11D3-B796-00104B6EFA25}"},
    {"IProgrammer2", IProgrammer2::iid, "{CBE6DD81-06E6-4B9D-B7A2-B14FC86A45D6}"},
    {"IProgrammerOptions", IProgrammerOptions::iid, "{EC049F29-96C8-470F-9444-A27D9DCC13D2}"},
    {"ILibrary", ILibrary::iid, "{1BC285B5-A10E-11D3-B796-00104B6EFA25}"},
    {"ILibrary2", ILibrary2::iid, "{BF584D3D-D971-4C2F-9016-6444317E1C54}"},
    {"IProducts", IProducts::iid, "{E3A98CA5-C38C-11D3-B7A1-00104B6EFA25}"},
    {"IProduct", IProduct::iid, "{E3A98CA2-C38C-11D3-B7A1-00104B6EFA25}"},
    {"IProduct2", IProduct2::iid, "{DD42659B-3ADC-4E35-A1C3-CBE04E85094A}"},
    {"IProductWithUtilities", IProductWithUtilities::iid, "{CED60097-1CFB-4717-A39B-985D8B34FB02}"},
    {"IProductWithUtilities2", IProductWithUtilities2::iid, "{522F7252-B375-488A-8FA3-172BAE65CBFE}"},
    {"IProductWithUtilities3", IProductWithUtilities3::iid, "{E0050FDB-F032-4A44-8EDB-D94486483A43}"},
    {"IProductWithUtilities4", IProductWithUtilities4::iid, "{42F4AF95-F505-493B-9B35-7656C2556E88}"},
    {"IProductWithUtilities5", IProductWithUtilities5::iid, "{FB594767-95B1-4A53-9889-CF4C6B1FFAE1}"},
    {"IGraphs", IGraphs::iid, "{E3A98CA4-C38C-11D3-B7A1-00104B6EFA25}"},
    {"IGraph", IGraph::iid, "{E3A98CA3-C38C-11D3-B7A1-00104B6EFA25}"},
    {"IGraph2", IGraph2::iid, "{40070146-99DB-49CB-BD33-F243F3743016}"},
    {"IAlderProduct", IAlderProduct::iid, "{22A12EF0-E7E7-4E7A-8259-9058DF7F3D61}"},
    {"IAlderProduct2", IAlderProduct2::iid, "{1D2333D0-DAFB-421F-A2A2-918D1C6A6958}"},
    {"IAlderProduct3", IAlderProduct3::iid, "{A1FA48B3-47F7-4C7E-874B-540FF2740D94}"},
    {"IAlderProduct4", IAlderProduct4::iid, "{A2DA1E40-47CF-498F-9494-4612E1D0E4A4}"},
    {"IAlderProduct5", IAlderProduct5::iid, "{403CCEB9-58C0-429F-971E-42EDC49723DA}"},
    {"IAlderProduct6", IAlderProduct6::iid, "{B04A0098-6EA6-4510-BD1F-46E3801C30E4}"},
    {"IAlderProduct7", IAlderProduct7::iid, "{ED451B14-FFD1-4479-9DCF-8A15A87CA5A3}"},
    {"IAlderProduct8", IAlderProduct8::iid, "{47AE7523-6AE4-4B68-9A76-466798993BB8}"},
    {"IBirchProduct", IID_IBirchProduct, "{1BEDB5D1-803C-418D-9524-F8ACCC159220}"},
    {"ICedarProduct", IID_ICedarProduct, "{5F7BC410-7747-43DA-BA23-A15950870795}"},
    {"ICedarProduct2", IID_ICedarProduct2, "{1F41359F-96E3-4F7E-92A0-AEB1BA4A137D}"},
    {"ICedarProduct4", IID_ICedarProduct4, "{D98DD1A9-FC7E-4E63-88AC-617C3B1C80BC}"},
    {"ICedarProduct5", IID_ICedarProduct5, "{D2E1BC0E-2117-40E6-A89F-142BBAC93BE9}"},
    {"ICedarProduct6", IID_ICedarProduct6, "{FCC025B2-3936-49D2-81CE-2AC8B798F3F0}"},
};

// Class identifiers come from the keel namespace, while the interface names are global. The first
// field only labels failure messages and is never looked up, so its spelling has no effect on the
// check.
const IdentityRow kClassIds[] = {
    {"Core", keel::CLSID_Core, "{0E75C81D-9E96-11D3-B796-00104B6EFA25}"},
    {"Core2", keel::CLSID_Core2, "{4689781D-6EFD-41BC-950B-E6983890FA5C}"},
    {"Catalog", keel::CLSID_Catalog, "{E89CDBF5-E350-11D3-B7A8-00104B6EFA25}"},
    {"Catalog2", keel::CLSID_Catalog2, "{A1082635-8A4E-4E9E-997C-7ABE6CF2A5E5}"},
    {"CatalogEntry", keel::CLSID_CatalogEntry, "{E89CDBF4-E350-11D3-B7A8-00104B6EFA25}"},
    {"ControllerInfo", keel::CLSID_ControllerInfo, "{64409626-A36A-11D3-B796-00104B6EFA25}"},
    {"Memory", keel::CLSID_Memory, "{050EF675-A348-11D3-B796-00104B6EFA25}"},
    {"Requests", keel::CLSID_Requests, "{425AB208-90F2-4E94-8DDA-1E5237F049DB}"},
    {"Request", keel::CLSID_Request, "{B83FF029-D22A-4EA2-8153-22435DE90F65}"},
    {"Parameter", keel::CLSID_Parameter, "{6440962E-A36A-11D3-B796-00104B6EFA25}"},
    {"Parameters", keel::CLSID_Parameters, "{64409630-A36A-11D3-B796-00104B6EFA25}"},
    {"valuelist", keel::CLSID_valuelist, "{6440962A-A36A-11D3-B796-00104B6EFA25}"},
    {"FastValueList", keel::CLSID_FastValueList, "{1E73E1AF-9DBA-40E9-BE4F-93D772846E46}"},
    {"TextList", keel::CLSID_TextList, "{79E76260-2D3A-4520-A64C-F7EE2BAE9619}"},
    {"FastTextList", keel::CLSID_FastTextList, "{88609218-C9F9-43FC-BCDF-495A27CB64AB}"},
    {"ParamGroup", keel::CLSID_ParamGroup, "{5AFC1C61-5BB9-4DDD-8FD8-E4D66EE03C25}"},
    {"ParamGroups", keel::CLSID_ParamGroups, "{1B8CE7E7-A73F-4572-8DA1-ADB5087A39FE}"},
    {"DataLog", keel::CLSID_DataLog, "{A01972BD-5543-42D4-889E-D137771E2E7D}"},
    {"DataLogEntry", keel::CLSID_DataLogEntry, "{250F729C-B002-4F60-82D6-79CF6A52DF25}"},
};

// Within each enumeration the values start at 0 and count up by one, so a new enumerator inserted
// in the middle shifts every later value and fails the rows after it. The ear constants put left
// at 0 and right at 1, the values that an EarConstants argument such as the one to
// IProgrammer::Read carries.
const EnumRow kEnumValues[] = {
    {"ParameterConstants::fSingleBit", ParameterConstants::fSingleBit, 0},
    {"ParameterConstants::fList", ParameterConstants::fList, 1},
    {"ParameterConstants::fData", ParameterConstants::fData, 2},
    {"ParameterConstants::fTextList", ParameterConstants::fTextList, 3},
    {"ParameterConstants::fDiscrete", ParameterConstants::fDiscrete, 4},
    {"MemoryConstants::fResistor", MemoryConstants::fResistor, 0},
    {"MemoryConstants::fControl", MemoryConstants::fControl, 1},
    {"MemoryConstants::fStorage", MemoryConstants::fStorage, 2},
    {"MemoryConstants::fScratch", MemoryConstants::fScratch, 3},
    {"EarConstants::fLeft", EarConstants::fLeft, 0},
    {"EarConstants::fRight", EarConstants::fRight, 1},
    {"LocationConstants::fRAM", LocationConstants::fRAM, 0},
    {"LocationConstants::fROM", LocationConstants::fROM, 1},
    {"LocationConstants::fRegisters", LocationConstants::fRegisters, 2},
    {"LocationConstants::fROMandRegisters", LocationConstants::fROMandRegisters, 3},
    {"InputTypeConstants::fINPUT_SINE", InputTypeConstants::fINPUT_SINE, 0},
    {"InputTypeConstants::fINPUT_FLAT", InputTypeConstants::fINPUT_FLAT, 1},
    {"InputTypeConstants::fINPUT_SPEECHWEIGHTED", InputTypeConstants::fINPUT_SPEECHWEIGHTED, 2},
};

#undef SLOT
#undef DISPID_ROW

// The expected slots follow standard COM layout: IUnknown takes slots 0 to 2 and IDispatch slots 3
// to 6. Members of an IDispatch-derived interface therefore start at 7, and those of an
// IUnknown-derived one at 3. Each derived level then continues where its base stopped. IProduct
// ends at 18 and IProduct2 begins at 19, and IAlderProduct8 reaches 28 after eight levels built on
// IAlderProduct's slot 3.
TEST(KeelVocabulary, EveryMemberSitsInItsSlot) {
    // EXPECT_EQ keeps going after a mismatch, so one run reports every wrong row, each labelled
    // with its member text. If two members of IProgrammer were swapped in the header, for example,
    // both of their rows would fail.
    for (const SlotRow& row : kSlots) EXPECT_EQ(row.actual, row.expected) << row.member;
}

// The values checked here are the ones that IDispatch-based callers pass to Invoke. A change to a
// Dispid constant would compile cleanly, and this test is what catches it.
TEST(KeelVocabulary, DispatchIdentifiers) {
    // Each failure names the row's member, such as "IProgrammer::Burn", which tells the maintainer
    // which Dispid entry or which table value to correct.
    for (const DispidRow& row : kDispids) EXPECT_EQ(row.actual, row.expected) << row.member;
}

// Checks four kinds of identifier: interfaces and classes from their tables, then the two
// component categories, the type library and the application identifier as fixed single checks.
TEST(KeelVocabulary, InterfaceClassCategoryAndLibraryIdentifiers) {
    // The GUID is converted to text before comparing, so a failure prints both identifiers as
    // readable strings next to the interface name.
    for (const IdentityRow& row : kInterfaceIds) EXPECT_EQ(vel::guidToString(row.actual), row.expected) << row.name;
    // Same text comparison for the class identifiers that back the interfaces above.
    for (const IdentityRow& row : kClassIds) EXPECT_EQ(vel::guidToString(row.actual), row.expected) << row.name;
    // The two category identifiers and the application identifier are all fixed strings; the test
    // compares them one by one and derives no relation among them.
    EXPECT_EQ(vel::guidToString(keel::CATID_KeelControllerComponents), "{1BC285B1-A10E-11D3-B796-00104B6EFA25}");
    EXPECT_EQ(vel::guidToString(keel::CATID_KeelProductLibraries), "{1BC285B2-A10E-11D3-B796-00104B6EFA25}");
    // The type library identifier is compared the same way, as its own expectation outside the
    // tables.
    EXPECT_EQ(vel::guidToString(keel::LIBID_KEEL), "{0E75C810-9E96-11D3-B796-00104B6EFA25}");
    EXPECT_EQ(vel::guidToString(keel::APPID_Keel), "{1BC285B0-A10E-11D3-B796-00104B6EFA25}");
}

// Catches any change to an enumerator's value, which would change the numbers that callers send
// across the interfaces.
TEST(KeelVocabulary, EnumerationValues) {
    // The row name written as Type::enumerator is the only label a failure prints, so it should
    // match the enumerator being tested.
    for (const EnumRow& row : kEnumValues) EXPECT_EQ(row.actual, row.expected) << row.name;
}

}  // namespace
