// Controller-model base: descriptors through the real core, identity, header packing, CRCs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keel/chips/controller_model.h"
#include "keel/chips/crc.h"
#include "keel/programmer.h"
#include "keel/programmer/errors.h"
#include "keel/testing/keel_test_env.h"
#include "vel/com/bstr.h"
#include "vel/com/variant.h"

namespace {

using namespace keel::chips;
using keel::testing::KeelTestEnv;

// The data operations of the base; the device operations are not used here.
class DataOnlyModel final : public ControllerModel {
public:
    // Every device operation returns E_NOTIMPL, so only the base's descriptor tables and per-model
    // constants are exercised here.
    explicit DataOnlyModel(ChipModel m) : ControllerModel(m, fLeft, nullptr, nullptr) {}
    HRESULT Init(IParameters*, IRequests*, int32_t, int32_t*) noexcept override { return E_NOTIMPL; }
    HRESULT Timing(int32_t*) noexcept override { return E_NOTIMPL; }
    HRESULT Read(int16_t, IParameters*, IRequests*, int32_t) noexcept override { return E_NOTIMPL; }
    HRESULT Write(int16_t, IParameters*, IRequests*, int32_t, uint8_t, uint8_t) noexcept override {
        return E_NOTIMPL;
    }
    HRESULT SwitchToMemory(int16_t, uint8_t) noexcept override { return E_NOTIMPL; }
};

// Works for either kind of index the VARIANT holds: a position (VT_I4, as namesOf uses) or a name
// (VT_BSTR, as byName uses).
vel::ComPtr<IParameter> item(IParameters* params, VARIANT& index) {
    vel::ComPtr<IParameter> p;
    params->get_Item(&index, p.put());
    return p;
}

// Joins the names in index order with bare commas, e.g. "R1,R2", matching the strings in kInUse; a
// count of zero gives an empty string.
std::string namesOf(IParameters* params) {
    LONG n = 0;
    params->get_Count(&n);
    std::string out;
    for (LONG i = 0; i < n; ++i) {
        VARIANT index;
        VariantInit(&index);
        index.vt = VT_I4;
        index.lVal = i;
        vel::BStr name;
        item(params, index)->get_Name(name.put());
        out += (i ? "," : "") + name.utf8();
    }
    return out;
}

// The VARIANT owns the BSTR allocated here, and VariantClear frees it once the lookup is done.
vel::ComPtr<IParameter> byName(IParameters* params, const char16_t* name) {
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_BSTR;
    index.bstrVal = SysAllocString(name);
    auto p = item(params, index);
    VariantClear(&index);
    return p;
}

// One expectation: a model's memory, the kind its descriptor must report and its parameter names
// in order, comma-joined.
struct Expected {
    ChipModel model;
    int16_t memory;
    MemoryConstants kind;
    const char* names;
};

constexpr const char* kKC7304Control = "SerialID,HybridID,ManID,LibraryID,ProductID,ControllerVersion";
constexpr const char* kKC7301Control =
    "MSS,BaudRate,CurrentTrim,OscTrim,BatteryTrim,Invalid,SerialID,HybridID,ManID,LibraryID,LibraryVer,ProductID,"
    "ADCurrentTrim,MemChangeTone,MemChangeMultiBeep,PORTone,P3Switch,MemDOnly,ControllerVersion,IsKC7306";
constexpr const char* kTrimmers = "R1,R2,R3,R4,R5,R6,R7,R8";

// Each row is built with the model's own DescriptorVersion; the KC7302 and KaspFPGA control rows
// reuse KC7304's names, and Kasp1 reuses KC7301's.
const Expected kInUse[] = {
    {ChipModel::KC7304, 0, fResistor, "Valid"},
    {ChipModel::KC7304, 4, fControl, kKC7304Control},
    {ChipModel::KC7303, 3, fResistor, "Valid"},
    {ChipModel::KC7303, 4, fControl,
     "SerialID,HybridID,ManID,LibraryID,LibraryVer,ProductID,BirchAlgorithmVersion"},
    {ChipModel::KC7302, 0, fResistor, kTrimmers},
    {ChipModel::KC7302, 4, fControl, kKC7304Control},
    {ChipModel::KaspFPGA, 2, fResistor, kTrimmers},
    {ChipModel::KaspFPGA, 4, fControl, kKC7304Control},
    {ChipModel::KC7301, 1, fResistor, "Valid"},
    {ChipModel::KC7301, 4, fControl, kKC7301Control},
    {ChipModel::Kasp1, 4, fControl, kKC7301Control},
    {ChipModel::KP812, 0, fResistor, "R1,R2,R3,R4,R5,R6,R7,R8,S,Valid"},
    {ChipModel::KP812, 4, fControl, "MS,SO,ManID,HybridCode,DeviceID,Valid"},
    {ChipModel::KP812, 5, fStorage, "XB,SerialID"},
    {ChipModel::KP811, 0, fControl, "ManID"},
    {ChipModel::KP811, 1, fResistor, "R1,R2,R3,R4,R5,R6,R7,R8,S"},
    {ChipModel::KR930, 3, fResistor, "S1,S2,R1,R2,R3,R4,R5,R6,Valid"},
    {ChipModel::KR930, 4, fControl, "Baud,MSS,ManID,DeviceID"},
};

class Descriptors : public ::testing::Test {
protected:
    // Feeds the descriptor's definitions and count straight into CreateParamsFromTable, so the
    // collection reflects exactly the model's table for that memory and version.
    vel::ComPtr<IParameters> build(ChipModel m, int16_t memory, int32_t version, MemoryDescriptor* d) {
        DataOnlyModel model(m);
        EXPECT_EQ(model.GetMemoryDescriptor(memory, version, d), S_OK);
        vel::ComPtr<IParameters> params;
        EXPECT_EQ(keel::CreateParamsFromTable(core.get(), d->definitions, d->count, params.put()), S_OK);
        return params;
    }
    // env is declared before core, so it is built first and core's initializer can call
    // env.core().
    KeelTestEnv env;
    vel::ComPtr<ICore3> core = env.core();
};

TEST_F(Descriptors, TablesInUseGiveTheKindsAndNames) {
    for (const Expected& e : kInUse) {
        DataOnlyModel model(e.model);
        // Labels any failure with the model's name and memory, e.g. "KC7301 memory 4", since one
        // test walks every row.
        SCOPED_TRACE(vel::bstrToUtf8(vel::BStr(std::u16string_view(model.Name())).get()) + " memory " +
                     std::to_string(e.memory));
        MemoryDescriptor d;
        auto params = build(e.model, e.memory, model.DescriptorVersion(), &d);
        EXPECT_EQ(d.kind, e.kind);
        EXPECT_EQ(namesOf(params.get()), e.names);
    }
}

// Walks memories 0 to MemoryCount()-1 of every model at the model's version and at 0; for a model
// whose version is already 0 both passes build the same table.
TEST_F(Descriptors, EveryMemoryOfEveryModelBuildsAndVersionZeroExists) {
    for (ChipModel m : kAllModels) {
        DataOnlyModel model(m);
        for (int16_t memory = 0; memory < model.MemoryCount(); ++memory) {
            for (int32_t version : {int32_t(model.DescriptorVersion()), 0}) {
                MemoryDescriptor d;
                auto params = build(m, memory, version, &d);
                LONG n = -1;
                params->get_Count(&n);
                // The collection must hold exactly the descriptor's count of parameters, and that
                // count must be positive.
                EXPECT_EQ(n, d.count);
                EXPECT_GT(n, 0);
            }
        }
    }
}

// KR930 memory 0: R5's value list has 32 entries, so its Max is the last index, 31, and entry 31
// reads 1000000.
TEST_F(Descriptors, ParameterDetails) {
    MemoryDescriptor d;
    auto kr930 = build(ChipModel::KR930, 0, 0, &d);
    auto r5 = byName(kr930.get(), u"R5");
    vel::ComPtr<IValueList> values;
    r5->get_List(values.put());
    LONG n = 0, max = 0, valid = 0;
    values->get_Count(&n);
    r5->get_Max(&max);
    EXPECT_EQ(n, 32);
    EXPECT_EQ(max, 31);
    double last = 0;
    values->get_Item(31, &last);
    EXPECT_EQ(last, 1000000.0);
    vel::BStr units;
    r5->get_Units(units.put());
    EXPECT_EQ(units.utf8(), "kOhms");
    byName(kr930.get(), u"Valid")->get_Value(&valid);
    EXPECT_EQ(valid, 1);

    // KC7301 control memory at version 2: CurrentTrim starts at 5 and IsKC7306 is a single-bit
    // parameter.
    auto kc7301 = build(ChipModel::KC7301, 4, 2, &d);
    LONG trim = 0;
    byName(kc7301.get(), u"CurrentTrim")->get_Value(&trim);
    EXPECT_EQ(trim, 5);
    ParameterConstants type{};
    byName(kc7301.get(), u"IsKC7306")->get_Type(&type);
    EXPECT_EQ(type, fSingleBit);

    // Version 0 of KC7301 is version 2 without groups 1 and 2; KC7302 version 0 equals version 1.
    auto v0 = build(ChipModel::KC7301, 4, 0, &d);
    EXPECT_EQ(namesOf(v0.get()),
              "MSS,BaudRate,CurrentTrim,OscTrim,BatteryTrim,Invalid,SerialID,HybridID,ManID,LibraryID,LibraryVer,"
              "ProductID");
    EXPECT_EQ(namesOf(build(ChipModel::KC7302, 1, 0, &d).get()), kTrimmers);
}

// -1 and MemoryCount() sit just outside each end of the valid range; every model must refuse both
// with kErrRefused and the out-of-range row tagged with IProgrammer's IID.
TEST(ControllerModelBase, RefusedMemoriesAndVersions) {
    for (ChipModel m : kAllModels) {
        DataOnlyModel model(m);
        for (int16_t memory : {int16_t(-1), model.MemoryCount()}) {
            MemoryDescriptor d;
            EXPECT_EQ(model.GetMemoryDescriptor(memory, model.DescriptorVersion(), &d), keel::programmer::kErrRefused);
            auto e = keel::testing::takeErrorObject();
            EXPECT_EQ(e.description, "The memory that you chose is out of range.");
            EXPECT_EQ(e.guid, IProgrammer::iid);
        }
    }
    MemoryDescriptor d;
    // Each requested version here is neither the model's own (2, 0 and 1 per PublishedConstants)
    // nor 0, so the request is rejected.
    EXPECT_EQ(DataOnlyModel(ChipModel::KC7301).GetMemoryDescriptor(0, 1, &d), E_INVALIDARG);
    EXPECT_EQ(DataOnlyModel(ChipModel::KC7304).GetMemoryDescriptor(0, 1, &d), E_INVALIDARG);
    EXPECT_EQ(DataOnlyModel(ChipModel::KC7302).GetMemoryDescriptor(0, 2, &d), E_INVALIDARG);
    // One table: the version is ignored.
    EXPECT_EQ(DataOnlyModel(ChipModel::KC7303).GetMemoryDescriptor(0, 7, &d), S_OK);
    EXPECT_EQ(DataOnlyModel(ChipModel::KP811).GetMemoryDescriptor(1, 3, &d), S_OK);
}

// Per-model constants as a table; the loop also checks that ModelByName maps each published name
// back to its model.
TEST(ControllerModelBase, PublishedConstants) {
    struct Row {
        ChipModel m;
        const char16_t* name;
        int32_t type;
        int16_t memories, version;
        uint32_t interval, sideSwitch;
    };
    const Row rows[] = {
        {ChipModel::KC7304, u"KC7304", 7, 5, 0, 50, 100},  {ChipModel::KC7303, u"KC7303", 5, 5, 0, 50, 100},
        {ChipModel::KaspFPGA, u"KaspFPGA", 6, 5, 1, 50, 100}, {ChipModel::KC7302, u"KC7302", 6, 5, 1, 50, 100},
        {ChipModel::Kasp1, u"Kasp1", 4, 5, 2, 50, 100},    {ChipModel::KC7301, u"KC7301", 4, 5, 2, 50, 100},
        {ChipModel::KP812, u"KP812", 3, 6, 0, 20, 120},    {ChipModel::KP811, u"KP811", 2, 2, 0, 20, 25},
        {ChipModel::KR930, u"KR930", 1, 5, 0, 100, 200},
    };
    for (const Row& r : rows) {
        DataOnlyModel model(r.m);
        EXPECT_EQ(std::u16string_view(model.Name()), r.name);
        EXPECT_EQ(model.TypeCode(), r.type);
        EXPECT_EQ(model.MemoryCount(), r.memories);
        EXPECT_EQ(model.DescriptorVersion(), r.version);
        EXPECT_EQ(model.AccessInterval(), r.interval);
        EXPECT_EQ(model.SideSwitchDelay(), r.sideSwitch);
        EXPECT_EQ(ModelByName(r.name), r.m);
    }
    // Name lookup is case-sensitive: a lower-case name finds no model.
    EXPECT_FALSE(ModelByName(u"kc7301"));
}

// An analog first byte decides the model alone; for a digital first byte only the second byte of
// the 24-bit read decides, and an empty read or an unclaimed byte gives no model.
TEST(Identity, FirstByteThenSecondByteOfTheDigitalRead) {
    struct Case {
        uint8_t first;
        std::vector<uint8_t> digital;  // the 24-bit read after a digital first byte
        std::optional<ChipModel> model;
    };
    const Case cases[] = {
        {0x09, {}, ChipModel::KP811},
        {0x35, {}, ChipModel::KP812},
        {0x70, {}, ChipModel::KR930},
        {0x7F, {}, ChipModel::KR930},
        {0x60, {}, std::nullopt},
        {0x00, {}, std::nullopt},
        {0xD2, {0xD2, 0x22, 0x00}, ChipModel::KC7301},
        {0xD2, {0xD2, 0x02, 0x00}, ChipModel::KC7303},
        {0xD2, {0xD2, 0x42, 0x00}, ChipModel::KC7304},
        {0xFA, {0xD2, 0x82, 0x00}, ChipModel::KC7302},
        // Only the second byte of the digital read counts.
        {0xD2, {0x09, 0x82, 0x00}, ChipModel::KC7302},
        {0xD2, {0x00, 0x82, 0x00}, ChipModel::KC7302},
        {0xD2, {0x35, 0x22, 0x00}, ChipModel::KC7301},
        {0xD2, {0xD2, 0x12, 0x00}, std::nullopt},
        {0xD2, {0xD2, 0x99, 0x00}, std::nullopt},
        {0xD2, {}, std::nullopt},
        {0xD3, {0xD2, 0x22, 0x00}, std::nullopt},
        // An analog first byte decides alone.
        {0x09, {0xD2, 0x82, 0x00}, ChipModel::KP811},
    };
    for (const Case& c : cases) {
        // The message shows the first byte and the read's length, which together tell which case
        // failed.
        EXPECT_EQ(DecodeIdentity(c.first, c.digital), c.model) << int(c.first) << " " << c.digital.size();
    }
    // 0xD2 classifies as digital, 0x09 as KP811, agreeing with the DecodeIdentity rows above.
    EXPECT_EQ(ClassifyIdentityByte(0xD2), IdentityClass::Digital);
    EXPECT_EQ(ClassifyIdentityByte(0x09), IdentityClass::KP811);
}

// The expected three bytes of each case were worked out by hand per family, so any change in bit
// order breaks a row.
TEST(CommandHeader, PackedPerFamily) {
    struct Case {
        ChipFamily family;
        uint8_t c;
        uint32_t a;
        std::array<uint8_t, 3> bytes;
    };
    // Worked out bit by bit: code, address in the family's order, tail.
    const Case cases[] = {
        {ChipFamily::KC7301, 0x2A, 0x0001, {0xAA, 0x00, 0x0D}},
        {ChipFamily::KC7301, 0x00, 0x2000, {0x00, 0x00, 0x1D}},
        {ChipFamily::KC7304, 0x05, 0x0123, {0x17, 0x12, 0x0B}},
        {ChipFamily::KC7302, 0x3F, 0x0201, {0xFE, 0x01, 0x7D}},
        {ChipFamily::KC7302, 0x28, 0x0000, {0xA0, 0x00, 0x7D}},
        {ChipFamily::KC7303, 0x01, 0x7FFF, {0x07, 0xFF, 0xF8}},
        {ChipFamily::KC7303, 0x01, 0x4001, {0x06, 0x00, 0x08}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PackCommandHeader(c.family, c.c, c.a), c.bytes) << int(c.family) << " " << c.a;
    }
}

// "123456789" is the usual CRC check input; Entry(1) equals the generator polynomial, 0x07 and
// 0x8005, as in any MSB-first table.
TEST(Crc, CheckValuesAndResidue) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    const Crc8Table crc8;
    const Crc16Table crc16;
    EXPECT_EQ(crc8.Compute(digits, 9), 0xF4);
    EXPECT_EQ(crc16.Compute(digits, 9), 0xFEE8);
    EXPECT_EQ(crc8.Entry(1), 0x07);
    EXPECT_EQ(crc16.Entry(1), 0x8005);

    uint8_t framed8[10];
    std::copy(digits, digits + 9, framed8);
    // Appending the data's own CRC makes Check pass; flipping bit 0x10 of the fourth byte must
    // make it fail.
    framed8[9] = 0xF4;
    EXPECT_TRUE(crc8.Check(framed8, 10));
    framed8[3] ^= 0x10;
    EXPECT_FALSE(crc8.Check(framed8, 10));

    uint8_t framed16[11];
    std::copy(digits, digits + 9, framed16);
    // The 16-bit CRC is appended high byte first, 0xFE then 0xE8; flipping its lowest bit must
    // make Check fail.
    framed16[9] = 0xFE;
    framed16[10] = 0xE8;
    EXPECT_TRUE(crc16.Check(framed16, 11));
    framed16[10] ^= 1;
    EXPECT_FALSE(crc16.Check(framed16, 11));
}

}  // namespace
