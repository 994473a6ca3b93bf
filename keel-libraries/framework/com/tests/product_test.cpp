// The product object and its graphs through the COM interfaces of KeelTestLibrary's products.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "keel/library/graphs.h"
#include "keel/library/product_base.h"
#include "keel/testing/keel_library_fixture.h"
#include "vel/com/bstr.h"
#include "vel/com/variant.h"

namespace {

using keel::testing::takeErrorObject;

// Calls the IProduct string getter passed in as a member pointer and records a test failure unless
// it returns S_OK. It then gives the string as UTF-8.
std::string text(HRESULT (IProduct::*get)(BSTR*), IProduct* p) {
    vel::BStr s;
    EXPECT_EQ((p->*get)(s.put()), S_OK);
    return s.utf8();
}

// Fetches Count and then each item through a 32-bit integer variant, so a test comparing the
// result against an expected vector checks the order as well as the names.
std::vector<std::string> names(IParameters* params) {
    std::vector<std::string> out;
    LONG n = 0;
    params->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
        vel::ComPtr<IParameter> p;
        params->get_Item(vel::Variant(static_cast<int32_t>(i)).ptr(), p.put());
        vel::BStr name;
        p->get_Name(name.put());
        out.push_back(name.utf8());
    }
    return out;
}

// Looks the parameter up through a string variant. The returned pointer stays empty if get_Item
// writes no object.
vel::ComPtr<IParameter> parameter(IParameters* params, const char16_t* name) {
    vel::ComPtr<IParameter> p;
    params->get_Item(vel::Variant(name).ptr(), p.put());
    return p;
}

// Gives -1 when the lookup yields no parameter, so a check against a real value fails instead of
// reading through an empty pointer.
LONG value(IParameters* params, const char16_t* name) {
    LONG v = -1;
    if (auto p = parameter(params, name)) p->get_Value(&v);
    return v;
}

// The name must exist in params, because the looked-up pointer is used without a check.
void setValue(IParameters* params, const char16_t* name, LONG v) { parameter(params, name)->put_Value(v); }

// Reads every entry by position, in list order. An empty list gives an empty vector, which the
// crossover graph's key frequency check relies on.
std::vector<double> values(IValueList* list) {
    std::vector<double> out;
    LONG n = 0;
    list->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
        double v = 0;
        list->get_Item(i, &v);
        out.push_back(v);
    }
    return out;
}

// The memory must also answer IMemory2, because the as<IMemory2>() result is used without a check.
LONG requestCount(IMemory* memory) {
    vel::ComPtr<IRequests> requests;
    vel::ComPtr<IMemory>(memory).as<IMemory2>()->get_Requests(requests.put());
    LONG n = 0;
    requests->get_Count(&n);
    return n;
}

// Every test works on TestProductA from KeelTestLibrary, viewed as IProductWithUtilities5. Its two
// parameter collections are fetched once in SetUp.
class Product : public keel::testing::KeelLibraryFixture {
protected:
    void SetUp() override {
        library = rig.library(u"KeelTestLibrary");
        vel::ComPtr<IProducts> products;
        ASSERT_EQ(library->get_Products(products.put()), S_OK);
        vel::ComPtr<IProduct> first;
        ASSERT_EQ(products->get_Item(vel::Variant(u"TestProductA").ptr(), first.put()), S_OK);
        product = first.as<IProductWithUtilities5>();
        // Stops the test if the product does not answer IProductWithUtilities5, since every test
        // body dereferences product.
        ASSERT_TRUE(product);
        product->get_IntParameters(intParams.put());
        product->get_ExtParameters(extParams.put());
    }

    vel::ComPtr<ILibrary2> library;
    vel::ComPtr<IProductWithUtilities5> product;
    vel::ComPtr<IParameters> intParams;
    vel::ComPtr<IParameters> extParams;
};

TEST_F(Product, NamesLimitsAndObjects) {
    EXPECT_EQ(text(&IProduct::get_Name, product.get()), "TestProductA");
    EXPECT_EQ(text(&IProduct::get_Title, product.get()), "TestProductA");
    EXPECT_EQ(text(&IProduct::get_Hybrid, product.get()), "KQ5170_S01_PAL");
    vel::BStr map;
    ASSERT_EQ(product->get_ParameterMap(map.put()), S_OK);
    EXPECT_EQ(map.utf8(), "TestMapA");
    double limit = 0;
    product->get_MaxOutput(&limit);
    EXPECT_EQ(limit, 111.0);
    product->get_MaxGain(&limit);
    EXPECT_EQ(limit, 60.0);
    // Each flag or number starts at a value other than the expected one, so a getter that writes
    // nothing fails. flag is reset before the second read for the same reason, and the same holds
    // for compatibility starting at -5.
    VARIANT_BOOL flag = VARIANT_FALSE;
    product->get_IsAcoustic(&flag);
    EXPECT_EQ(flag, VARIANT_TRUE);
    flag = VARIANT_FALSE;
    product->get_HasWDRC(&flag);
    EXPECT_EQ(flag, VARIANT_TRUE);
    LONG channels = 0;
    product->get_NumChannels(&channels);
    EXPECT_EQ(channels, 2);
    INT compatibility = -5;
    ASSERT_EQ(product->get_MemoryMapCompatibility(&compatibility), S_OK);
    EXPECT_EQ(compatibility, 0);

    vel::ComPtr<IControllerInfo> info;
    ASSERT_EQ(product->get_ControllerInfo(info.put()), S_OK);
    vel::BStr controller;
    info->get_Name(controller.put());
    EXPECT_EQ(controller.utf8(), "KC7302");
    SHORT memories = 0;
    info->get_MemoryCount(&memories);
    EXPECT_EQ(memories, 5);

    // The external collection holds three parameters in this order and the internal one eight, so
    // adding or reordering a parameter fails here.
    EXPECT_EQ(names(extParams.get()), (std::vector<std::string>{"SamplingRate", "MS0PullUpDown", "MS1PullUpDown"}));
    // SamplingRate must answer IParameter2 to give its text list. Only entry 1 of that list is
    // checked.
    vel::ComPtr<IParameter2> sampling = parameter(extParams.get(), u"SamplingRate").as<IParameter2>();
    vel::ComPtr<ITextList> texts;
    sampling->get_TextList(texts.put());
    vel::BStr second;
    texts->get_Item(1, second.put());
    EXPECT_EQ(second.utf8(), "24 kHz");
    EXPECT_EQ(names(intParams.get()), (std::vector<std::string>{"Crossover", "Threshold1", "Threshold2", "Gain1", "Gain2",
                                                               "Ratio1", "EQ1Gain", "Volume"}));
    vel::ComPtr<ITextList> headings;
    ASSERT_EQ(product->get_ChannelHeadings(headings.put()), S_OK);
    // n starts at -1 so that a count which is never written cannot pass as 0. Both the headings
    // and the parameter groups are present but empty.
    LONG n = -1;
    headings->get_Count(&n);
    EXPECT_EQ(n, 0);
    vel::ComPtr<IParamGroups> groups;
    ASSERT_EQ(product->get_ParamGroups(groups.put()), S_OK);
    groups->get_Count(&n);
    EXPECT_EQ(n, 0);
}

TEST_F(Product, InterfacesOfTheLaterGeneration) {
    // Each IID listed must get S_OK, and the streamed GUID names any IID that does not.
    for (const IID& iid : {IUnknown::iid, IDispatch::iid, IProduct::iid, IProduct2::iid, IProductWithUtilities::iid,
                           IProductWithUtilities2::iid, IProductWithUtilities3::iid, IProductWithUtilities4::iid,
                           IProductWithUtilities5::iid, ISupportErrorInfo::iid}) {
        vel::ComPtr<IUnknown> p;
        EXPECT_EQ(product->QueryInterface(iid, p.putVoid()), S_OK) << vel::guidToString(iid);
    }
    vel::ComPtr<IUnknown> alder;
    // The earlier-family product interface is refused with E_NOINTERFACE, while every interface
    // above is answered.
    EXPECT_EQ(product->QueryInterface(IAlderProduct::iid, alder.putVoid()), E_NOINTERFACE);
}

TEST_F(Product, UnchangedSinceGivesNoRequestsAndOneChangeItsBlock) {
    vel::ComPtr<IMemory> memory;
    vel::ComPtr<IMemory> empty;
    // With fRAM and no previous memory, the call gives zero requests.
    ASSERT_EQ(product->GetControllerMemoryEx(fRAM, fResistor, nullptr, empty.put()), S_OK);
    EXPECT_EQ(requestCount(empty.get()), 0);

    // detach hands empty's reference to raw, so the test owns it and releases it at the end. Each
    // later call gets raw's address.
    IMemory* raw = empty.detach();
    ASSERT_EQ(product->GetControllerMemoryEx(fRegisters, fResistor, &raw, memory.put()), S_OK);
    // Against raw, the register memory first gives 9 requests, and the identical repeat call gives
    // 0.
    EXPECT_EQ(requestCount(memory.get()), 9);
    ASSERT_EQ(product->GetControllerMemoryEx(fRegisters, fResistor, &raw, memory.put()), S_OK);
    EXPECT_EQ(requestCount(memory.get()), 0);

    // Changing the one internal parameter then gives exactly one request, whose sub-address must
    // be 10.
    setValue(intParams.get(), u"Gain1", 12);
    ASSERT_EQ(product->GetControllerMemoryEx(fRegisters, fResistor, &raw, memory.put()), S_OK);
    vel::ComPtr<IRequests> requests;
    memory.as<IMemory2>()->get_Requests(requests.put());
    LONG n = 0;
    requests->get_Count(&n);
    ASSERT_EQ(n, 1);
    vel::ComPtr<IRequest> only;
    requests->get_Item(0, only.put());
    LONG sub = 0;
    only->get_SubAddress(&sub);
    EXPECT_EQ(sub, 10);  // block 5, channel 1
    // Releases the reference taken over by detach.
    raw->Release();
}

TEST_F(Product, StorageMemoryAndControlMemoryRoundTrip) {
    vel::ComPtr<IMemory> storage;
    // The storage memory read from ROM holds a single request.
    ASSERT_EQ(product->GetControllerMemoryEx(fROM, fStorage, nullptr, storage.put()), S_OK);
    EXPECT_EQ(requestCount(storage.get()), 1);

    // The external values are 1, 0, 1 when the control memory is read. They are then changed to 0,
    // 1, 0, and Gain1 to 3, so the decode must restore all three external values and leave Gain1
    // alone.
    setValue(extParams.get(), u"SamplingRate", 1);
    setValue(extParams.get(), u"MS0PullUpDown", 0);
    setValue(extParams.get(), u"MS1PullUpDown", 1);
    vel::ComPtr<IMemory> control;
    ASSERT_EQ(product->GetControllerMemoryEx(fROM, fControl, nullptr, control.put()), S_OK);
    EXPECT_EQ(requestCount(control.get()), 4);
    setValue(extParams.get(), u"SamplingRate", 0);
    setValue(extParams.get(), u"MS0PullUpDown", 1);
    setValue(extParams.get(), u"MS1PullUpDown", 0);
    setValue(intParams.get(), u"Gain1", 3);
    ASSERT_EQ(product->SetControllerMemoryEx(control.get()), S_OK);
    EXPECT_EQ(value(extParams.get(), u"SamplingRate"), 1);
    EXPECT_EQ(value(extParams.get(), u"MS0PullUpDown"), 0);
    EXPECT_EQ(value(extParams.get(), u"MS1PullUpDown"), 1);
    EXPECT_EQ(value(intParams.get(), u"Gain1"), 3);  // product parameters untouched
}

TEST_F(Product, ConfigurationRoundTripAndAFailedDecodeChangesNothing) {
    // Every internal parameter gets a nonzero value, the full ROM memory is read, and then all the
    // values are zeroed. Any value that comes back must therefore come from decoding.
    const struct {
        const char16_t* name;
        LONG value;
    } settings[] = {{u"Crossover", 2}, {u"Threshold1", 6}, {u"Threshold2", 1}, {u"Gain1", 15},
                    {u"Gain2", 4},     {u"Ratio1", 3},     {u"EQ1Gain", 4},    {u"Volume", 7}};
    for (const auto& s : settings) setValue(intParams.get(), s.name, s.value);
    vel::ComPtr<IMemory> full;
    ASSERT_EQ(product->GetControllerMemoryEx(fROM, fResistor, nullptr, full.put()), S_OK);
    for (const auto& s : settings) setValue(intParams.get(), s.name, 0);

    // Without block 4 nothing changes.
    vel::ComPtr<IMemory> partial;
    // partial supplies the requests to walk. kept is the request list of the second copy,
    // filtered, which receives every request whose sub-address is not 8.
    full.as<IMemory2>()->Copy(VARIANT_TRUE, partial.put());
    vel::ComPtr<IRequests> requests;
    partial.as<IMemory2>()->get_Requests(requests.put());
    vel::ComPtr<IRequests> kept;
    vel::ComPtr<IMemory> filtered;
    full.as<IMemory2>()->Copy(VARIANT_FALSE, filtered.put());
    filtered.as<IMemory2>()->get_Requests(kept.put());
    LONG n = 0;
    requests->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
        vel::ComPtr<IRequest> r;
        requests->get_Item(i, r.put());
        LONG sub = 0;
        r->get_SubAddress(&sub);
        if (sub != 8) kept->Add(r.get());
    }
    // Decoding filtered must fail with this HRESULT and text. Every parameter is still 0
    // afterwards, so a failed decode writes none of them even though the other blocks were
    // present.
    EXPECT_EQ(product->SetControllerMemoryEx(filtered.get()), static_cast<HRESULT>(0x800405E9));
    EXPECT_EQ(takeErrorObject().description, "Not enough data was supplied. [PROL]");
    for (const auto& s : settings) EXPECT_EQ(value(intParams.get(), s.name), 0);

    // The full memory then restores every value set above. The streamed name identifies any
    // parameter that does not come back.
    ASSERT_EQ(product->SetControllerMemoryEx(full.get()), S_OK);
    for (const auto& s : settings) EXPECT_EQ(value(intParams.get(), s.name), s.value) << vel::BStr(s.name).utf8();
}

TEST_F(Product, GraphsKeyListsAndPoints) {
    vel::ComPtr<IGraphs> graphs;
    ASSERT_EQ(product->get_Graphs(graphs.put()), S_OK);
    LONG count = 0;
    graphs->get_Count(&count);
    // There are two graphs, reached here by name and by position.
    EXPECT_EQ(count, 2);

    vel::ComPtr<IGraph> system;
    ASSERT_EQ(graphs->get_Item(vel::Variant(u"System").ptr(), system.put()), S_OK);
    vel::ComPtr<IGraph> none;
    // Lookup by name is case-sensitive: "system" misses with E_FAIL and leaves the error text
    // checked next.
    EXPECT_EQ(graphs->get_Item(vel::Variant(u"system").ptr(), none.put()), E_FAIL);
    EXPECT_EQ(takeErrorObject().description, "Element not found.");
    vel::BStr title;
    system->get_Title(title.put());
    EXPECT_EQ(title.utf8(), "System Graph");
    vel::ComPtr<IValueList> list;
    system->get_KeyFrequencies(list.put());
    EXPECT_EQ(values(list.get()), (std::vector<double>{500, 4000}));
    system->get_KeyInputLevels(list.put());
    EXPECT_EQ(values(list.get()), (std::vector<double>{40, 60, 80, 100}));
    SHORT channels = 0;
    system->get_ChannelCount(&channels);
    EXPECT_EQ(channels, 1);

    vel::ComPtr<IGraph> crossover;
    // Position 1 is the crossover graph, which has one key input level, no key frequencies and two
    // channels.
    ASSERT_EQ(graphs->get_Item(vel::Variant(int32_t{1}).ptr(), crossover.put()), S_OK);
    vel::BStr name;
    crossover->get_Name(name.put());
    EXPECT_EQ(name.utf8(), "CrossoverFreq");
    crossover->get_Title(title.put());
    EXPECT_EQ(title.utf8(), "Crossover Frequency");
    crossover->get_KeyInputLevels(list.put());
    EXPECT_EQ(values(list.get()), (std::vector<double>{50}));
    crossover->get_KeyFrequencies(list.put());
    EXPECT_TRUE(values(list.get()).empty());
    crossover->get_ChannelCount(&channels);
    EXPECT_EQ(channels, 2);

    // The crossover of the product's parameters (1000 Hz, first order) halves both bands there.
    setValue(intParams.get(), u"Crossover", 2);
    // Prepare is called after the Crossover change and before CalcPoint. The expected level is 50
    // + 20·log10(√0.5), about 50 − 3.0103 = 46.9897, for both 0 and 1 as the third argument.
    ASSERT_EQ(crossover->Prepare(), S_OK);
    double level = 0;
    ASSERT_EQ(crossover->CalcPoint(50, 1000, 0, &level), S_OK);
    EXPECT_NEAR(level, 50 + 20 * std::log10(std::sqrt(0.5)), 1e-6);
    ASSERT_EQ(crossover->CalcPoint(50, 1000, 1, &level), S_OK);
    EXPECT_NEAR(level, 50 + 20 * std::log10(std::sqrt(0.5)), 1e-6);

    const double frequencies[] = {250, 1000};
    // With the frequencies {250, 1000}, index 1 matches the direct 1000 Hz result. Index 2 lies
    // past the two frequencies set and returns the HRESULT checked below.
    ASSERT_EQ(product->SetGraphFrequencies(2, frequencies), S_OK);
    vel::ComPtr<IGraph2> indexed = crossover.as<IGraph2>();
    double byIndex = 0;
    ASSERT_EQ(indexed->CalcPointByFreqIndex(50, 1, 0, &byIndex), S_OK);
    EXPECT_NEAR(byIndex, 50 + 20 * std::log10(std::sqrt(0.5)), 1e-6);
    EXPECT_EQ(indexed->CalcPointByFreqIndex(50, 2, 0, &byIndex), static_cast<HRESULT>(0x800405EC));

    // For the system graph, only a finite level at 60 and 1000 Hz is required.
    ASSERT_EQ(system->Prepare(), S_OK);
    double output = 0;
    ASSERT_EQ(system->CalcPoint(60, 1000, 0, &output), S_OK);
    EXPECT_TRUE(std::isfinite(output));
}

// A product of the later generation whose PAL cannot start: it answers the members that need
// the PAL with PROL text 0 instead of touching a missing layer.
class Palless final : public keel::ProductBase {
public:
    // Uses the later generation and the Later PROL variant. The three overrides succeed without
    // doing anything, so ProductInit succeeds and the members tested below report the error
    // themselves.
    Palless() : ProductBase(keel::FrameworkGeneration::Later, keel::prol::ProlVariant::Later) {}
    HRESULT CreateProductParams(keel::SharedLists&) override { return S_OK; }
    HRESULT ConfigFromParams(keel::pal::SystemConfig&) override { return S_OK; }
    HRESULT ParamsFromConfig(const keel::pal::SystemConfig&) override { return S_OK; }
};

TEST(ProductWithoutPal, MembersReportTheUninitialisedLayer) {
    // ProductInit gets nullptr as its first argument and the same SharedLists for both list
    // arguments.
    vel::ComPtr<Palless> p(new Palless());
    keel::SharedLists lists;
    EXPECT_EQ(p->ProductInit(nullptr, lists, lists), S_OK);
    vel::ComPtr<IMemory> memory;
    // This is the same HRESULT as the failed decode in the configuration test, so only the error
    // text tells the two cases apart. Only the first failure's text is checked here.
    const HRESULT kNotInitialized = static_cast<HRESULT>(0x800405E9);
    EXPECT_EQ(p->GetControllerMemoryEx(fROM, fResistor, nullptr, memory.put()), kNotInitialized);
    EXPECT_EQ(takeErrorObject().description, "The PROL must be initialized before that method may be used. [PROL]");
    EXPECT_EQ(p->GetFull(fResistor, memory.put()), kNotInitialized);
    EXPECT_EQ(p->SetControllerMemoryEx(nullptr), kNotInitialized);
    EXPECT_EQ(p->InitScratch(32), kNotInitialized);
    EXPECT_EQ(p->EnableToneGenerator(nullptr, fLeft, VARIANT_TRUE), kNotInitialized);
    vel::ComPtr<IGraphs> graphs;
    // The graphs collection and graph 0 are still returned. Only Prepare and CalcPoint fail, and
    // they fail with E_FAIL rather than this HRESULT.
    ASSERT_EQ(p->get_Graphs(graphs.put()), S_OK);
    vel::ComPtr<IGraph> graph;
    ASSERT_EQ(graphs->get_Item(vel::Variant(int32_t{0}).ptr(), graph.put()), S_OK);
    EXPECT_EQ(graph->Prepare(), E_FAIL);
    double out = 0;
    EXPECT_EQ(graph->CalcPoint(60, 1000, 0, &out), E_FAIL);
}

// A product of the earlier generation: IProductWithUtilities4 at most, and the PAL is
// initialised with the core alone, so a failing Init stops the product objects.
class Earlier final : public keel::ProductBase {
public:
    // Uses the earlier generation and the TwoProductConfig PROL variant, with overrides that
    // succeed trivially as in Palless.
    Earlier() : ProductBase(keel::FrameworkGeneration::Earlier, keel::prol::ProlVariant::TwoProductConfig) {}
    HRESULT CreateProductParams(keel::SharedLists&) override { return S_OK; }
    HRESULT ConfigFromParams(keel::pal::SystemConfig&) override { return S_OK; }
    HRESULT ParamsFromConfig(const keel::pal::SystemConfig&) override { return S_OK; }
};

TEST(EarlierGeneration, InterfacesAndAFailedStart) {
    vel::ComPtr<Earlier> p(new Earlier());
    keel::SharedLists lists;
    // ProductInit still succeeds. The object answers IProductWithUtilities4 but not 5, and
    // get_ExtParameters succeeds while giving an empty pointer.
    EXPECT_EQ(p->ProductInit(nullptr, lists, lists), S_OK);
    vel::ComPtr<IUnknown> q;
    EXPECT_EQ(p->QueryInterface(IProductWithUtilities4::iid, q.putVoid()), S_OK);
    EXPECT_EQ(p->QueryInterface(IProductWithUtilities5::iid, q.putVoid()), E_NOINTERFACE);
    vel::ComPtr<IParameters> ext;
    ASSERT_EQ(p->get_ExtParameters(ext.put()), S_OK);
    EXPECT_FALSE(ext);  // CreatePal failed: no control parameters were made
    vel::ComPtr<IMemory> memory;
    // GetFull returns the same HRESULT as in the uninitialised-layer test.
    EXPECT_EQ(p->GetFull(fResistor, memory.put()), static_cast<HRESULT>(0x800405E9));
    // Takes the pending error object without checking its text.
    takeErrorObject();
}

}  // namespace
