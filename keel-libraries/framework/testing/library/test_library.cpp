// KeelTestLibrary: a product library for the framework's tests (ManID 110, LibraryID 201) with
// two synthetic products. TestProductA maps crossover, thresholds and gains of both channels, the
// first channel's ratio, an equaliser band and the volume; TestProductB runs one channel and maps
// the first channel's threshold, gain and ratio, the band and the volume. Both have flat
// transducer tables and compression modelling on a speech-weighted source.
#include <algorithm>
#include <array>
#include <iterator>

#include "keel/library/library.h"

namespace {

using keel::ParamDef;
using keel::ProductBase;
using keel::pal::SystemConfig;

// Value tables: an integer parameter value is an index into one of them. With the initial values
// in the rows below, Gain1 10 reads kGains[10] = 20 dB, Threshold1 2 reads 40 dB SPL, Ratio1 0
// reads 1, and Volume 10 reads 0 dB.
constexpr double kCrossovers[] = {500, 750, 1000, 1500, 2000, 3000};
constexpr double kThresholds[] = {30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80};
constexpr double kGains[] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40};
constexpr double kRatios[] = {1, 1.5, 2, 3, 4};
constexpr double kBandGains[] = {-12, -6, 0, 6, 12};
constexpr double kVolumes[] = {-30, -27, -24, -21, -18, -15, -12, -9, -6, -3, 0};

// valueRow takes the count from the array's length, so a row's count always matches its table.
template <size_t N>
constexpr keel::ValueListRow valueRow(std::int32_t key, const double (&values)[N]) {
    return {key, static_cast<std::int32_t>(N), values};
}

// Keys 0 to 5 are the ValueListKey column of the parameter rows. For example, key 2 is kGains,
// whose 21 entries give Gain1 and Gain2 their Max of 20.
constexpr keel::ValueListRow kProductValueLists[] = {
    valueRow(0, kCrossovers), valueRow(1, kThresholds), valueRow(2, kGains),
    valueRow(3, kRatios),     valueRow(4, kBandGains),  valueRow(5, kVolumes),
};

constexpr const OLECHAR* kSampling[] = {u"32 kHz", u"24 kHz"};
constexpr const OLECHAR* kPull[] = {u"pull down", u"pull up"};
// Two text lists, keys 0 and 1, of two entries each. No parameter row here uses a text list (every
// TextListKey is -1); these go into the library's controlLists.
constexpr keel::TextListRow kControlTextLists[] = {{0, 2, kSampling}, {1, 2, kPull}};

// Name, Min, Max, Initial, Type, ValueListKey, TextListKey, Units, Channel, Group, Subgroup, ParamID,
// TrimmerCompatible, AssignedToTrimmer.
constexpr ParamDef kProductA[] = {
    {u"Crossover", 0, 5, 4, fList, 0, -1, u"Hz", 0, 0, 0, 21, 0, -1},
    {u"Threshold1", 0, 10, 2, fList, 1, -1, u"dB SPL", 0, 0, 0, 22, 0, -1},
    {u"Threshold2", 0, 10, 2, fList, 1, -1, u"dB SPL", 1, 0, 0, 23, 0, -1},
    {u"Gain1", 0, 20, 10, fList, 2, -1, u"dB", 0, 0, 0, 24, 0, -1},
    {u"Gain2", 0, 20, 10, fList, 2, -1, u"dB", 1, 0, 0, 25, 0, -1},
    {u"Ratio1", 0, 4, 0, fList, 3, -1, u"", 0, 0, 0, 26, 0, -1},
    {u"EQ1Gain", 0, 4, 2, fList, 4, -1, u"dB", 2, 0, 0, 27, 0, -1},
    {u"Volume", 0, 10, 10, fList, 5, -1, u"dB", 2, 0, 0, 28, 0, -1},
};

// Product B reuses A's rows for Threshold1, Gain1, Ratio1, EQ1Gain and Volume with the same
// ParamIDs. It drops Crossover and the second channel's rows.
constexpr ParamDef kProductB[] = {
    {u"Threshold1", 0, 10, 2, fList, 1, -1, u"dB SPL", 0, 0, 0, 22, 0, -1},
    {u"Gain1", 0, 20, 10, fList, 2, -1, u"dB", 0, 0, 0, 24, 0, -1},
    {u"Ratio1", 0, 4, 0, fList, 3, -1, u"", 0, 0, 0, 26, 0, -1},
    {u"EQ1Gain", 0, 4, 2, fList, 4, -1, u"dB", 2, 0, 0, 27, 0, -1},
    {u"Volume", 0, 10, 10, fList, 5, -1, u"dB", 2, 0, 0, 28, 0, -1},
};

// These arrays are handed to SetTransducersShort. Each repeats one level, which gives the flat
// microphone, receiver and output-limit tables.
constexpr double kMicrophone[] = {2, 100, -127.0, 8000, -127.0};
constexpr double kReceiver[] = {2, 100, 75.0, 8000, 75.0};
constexpr double kOutputLimit[] = {2, 100, 112.0, 8000, 112.0};

// The band's peaking filter (Type 2, first order) at table A index 45 with Q index 19; gain index
// 60 is 0 dB, in half-dB steps.
constexpr std::int32_t kBandFrequencyIndex = 45;
constexpr std::int32_t kBandQIndex = 19;

// Clamps the index into the table, so an out-of-range parameter value reads an end entry; for
// example, index 25 into kGains reads 40 and -1 reads 0.
template <size_t N>
double entry(const double (&table)[N], std::int32_t index) {
    return table[std::clamp<std::int32_t>(index, 0, static_cast<std::int32_t>(N) - 1)];
}

// Inverse of entry: NearestIndex over the whole table snaps a physical value to the closest index.
template <size_t N>
std::int32_t nearest(const double (&table)[N], double value) {
    return keel::NearestIndex(value, table, 0, static_cast<std::int32_t>(N) - 1);
}

// One class serves both products. twoChannels_ selects the channel mode and whether the crossover
// and second-channel parameters are mapped.
class TestProduct : public ProductBase {
public:
    // The stored table and map name are used later: SetNames publishes the map name and
    // CreateProductParams builds parameters from the table.
    TestProduct(bool twoChannels, const ParamDef* table, std::int32_t rows, const char16_t* map)
        : ProductBase(keel::FrameworkGeneration::Later, keel::prol::ProlVariant::Later),
          twoChannels_(twoChannels), table_(table), rows_(rows), map_(map) {}

protected:
    HRESULT SetNames() override {
        parameterMap_ = map_;
        return S_OK;
    }
    HRESULT CreateProductParams(keel::SharedLists& lists) override { return CreateProductParamsFrom(table_, rows_, lists); }
    HRESULT ConfigurePalTransducers() override {
        keel::pal::Pal* pal = nullptr;
        // A failure from RequirePal is returned unchanged, so pal is never used unless it was
        // obtained.
        if (HRESULT hr = RequirePal(pal); FAILED(hr)) return hr;
        return pal->SetTransducersShort(kMicrophone, kReceiver, kOutputLimit);
    }
    HRESULT ConfigurePalModel() override {
        keel::pal::Pal* pal = nullptr;
        if (HRESULT hr = RequirePal(pal); FAILED(hr)) return hr;
        return pal->put_SourceInputType(fINPUT_SPEECHWEIGHTED);
    }

    // Reads and writes integer parameters by name. Product B has no Crossover, Threshold2 or
    // Gain2, so those names are only touched under the twoChannels_ guard.
    std::int32_t value(const OLECHAR* name) { return keel::GetParamValueByName(intParameters_.get(), name); }
    void set(const OLECHAR* name, std::int32_t v) { keel::SetParamValueByName(intParameters_.get(), name, v); }

    // Only Ratio1 feeds a ratio, and only into channel 0; the second channel's ratio is not
    // written here.
    HRESULT ConfigFromParams(SystemConfig& s) override {
        s.ChannelMode = twoChannels_ ? 1 : 0;
        s.Channels[0].LowerThreshold = entry(kThresholds, value(u"Threshold1"));
        s.Channels[0].LowGain = entry(kGains, value(u"Gain1"));
        s.Channels[0].Ratio = entry(kRatios, value(u"Ratio1"));
        if (twoChannels_) {
            s.CrossoverHz = entry(kCrossovers, value(u"Crossover"));
            s.Channels[1].LowerThreshold = entry(kThresholds, value(u"Threshold2"));
            s.Channels[1].LowGain = entry(kGains, value(u"Gain2"));
        }
        const double bandDb = entry(kBandGains, value(u"EQ1Gain"));
        // The gain index is 60 + 2 × dB: EQ1Gain 4 reads 12 dB and gives 84, and EQ1Gain 0 reads
        // -12 dB and gives 36.
        s.FilterDescriptors[3] = {2, 1, kBandFrequencyIndex, static_cast<std::int32_t>(60 + 2 * bandDb), kBandQIndex};
        s.ExternalVolumeControl = 0;
        s.VolumeControlDb = entry(kVolumes, value(u"Volume"));
        return S_OK;
    }

    // Mirrors ConfigFromParams. The band gain is recovered as (GainIndex - 60) / 2.0, so 84 gives
    // 12 dB and index 4; values between table entries snap to the nearest one.
    HRESULT ParamsFromConfig(const SystemConfig& s) override {
        set(u"Threshold1", nearest(kThresholds, s.Channels[0].LowerThreshold));
        set(u"Gain1", nearest(kGains, s.Channels[0].LowGain));
        set(u"Ratio1", nearest(kRatios, s.Channels[0].Ratio));
        if (twoChannels_) {
            set(u"Crossover", nearest(kCrossovers, s.CrossoverHz));
            set(u"Threshold2", nearest(kThresholds, s.Channels[1].LowerThreshold));
            set(u"Gain2", nearest(kGains, s.Channels[1].LowGain));
        }
        set(u"EQ1Gain", nearest(kBandGains, (s.FilterDescriptors[3].GainIndex - 60) / 2.0));
        set(u"Volume", nearest(kVolumes, s.VolumeControlDb));
        return S_OK;
    }

private:
    bool twoChannels_;
    const ParamDef* table_;
    std::int32_t rows_;
    const char16_t* map_;
};

// Each entry holds the product name, two numbers and a factory that creates a new TestProduct; A
// runs two channels with TestMapA and B one channel with TestMapB.
constexpr keel::ProductEntry kProducts[] = {
    {u"TestProductA", 111.0, 60.0,
     []() -> ProductBase* { return new TestProduct(true, kProductA, std::size(kProductA), u"TestMapA"); }},
    {u"TestProductB", 105.5, 50.5,
     []() -> ProductBase* { return new TestProduct(false, kProductB, std::size(kProductB), u"TestMapB"); }},
};

// Registers the module as a library with ManID 110 and LibraryID 201. The value lists go in
// productLists and the text lists in controlLists.
const keel::LibraryDefinition kDefinition{
    .component = {.kind = keel::CatalogKind::Library,
                  .clsid = vel::guid("{6A0E2C41-93B7-4D58-A1F6-2C7E9B3D5A10}"),
                  .typeLib = vel::guid("{6A0E2C42-93B7-4D58-A1F6-2C7E9B3D5A10}"),
                  .appId = vel::guid("{6A0E2C43-93B7-4D58-A1F6-2C7E9B3D5A10}"),
                  .name = "KeelTestLibrary",
                  .title = "KeelTestLibrary [Test]",
                  .manId = 110,
                  .libraryId = 201},
    .version = u"1.0.0.1 [2024-05-01 12:00:00]",
    .productLists = {kProductValueLists, {}},
    .controlLists = {{}, kControlTextLists},
    .products = kProducts,
    .generation = keel::FrameworkGeneration::Later,
};

}  // namespace

KEEL_LIBRARY_MODULE(kDefinition)
