// Pal: the platform abstraction layer of a product (controller "KC7302", chip
// "KQ5170_S01_PAL"). It translates between the product's SystemConfig and the chip's ChipConfig
// (BuildChipConfig, ChipConfigToSystem and the other functions of chip_image.h) and forwards
// everything else to the product layer (keel::prol::Prol) it owns. The product creates it empty and
// calls Init before any other operation; until then every operation that needs the product
// layer reports PROL text 0.
//
// The header and filter images of a configuration travel in scratch pages 12 and 13, which Init
// reserves. The product's own scratch data goes to the four pages kProductScratchPages.
#pragma once

#include <cstdint>
#include <memory>

#include "keel/keel.h"
#include "keel/pal/chip_config.h"
#include "keel/pal/system_config.h"
#include "keel/prol/prol.h"

namespace keel::pal {

inline constexpr std::int32_t kHeaderPage = 12;
inline constexpr std::int32_t kFilterPage = 13;
// Pages 56..59: below the chip's control and platform pages 60..63, outside the products' base
// configurations.
inline constexpr std::int32_t kProductScratchPages[4] = {56, 57, 58, 59};

class Pal;

// A graph evaluator bound to its PAL: Prepare builds the evaluator's configuration from a
// SystemConfig and lets the evaluator prepare it.
class GraphAdapter {
public:
    GraphAdapter(Pal& pal, std::unique_ptr<keel::prol::GraphEvaluator> evaluator)
        : pal_(pal), evaluator_(std::move(evaluator)) {}

    HRESULT Prepare(SystemConfig& s);
    HRESULT CalcPoint(double inputLevel, double freq, std::int32_t chan, double* result);
    HRESULT CalcPointByFreqIndex(double inputLevel, std::int32_t index, std::int32_t chan, double* result);
    keel::prol::GraphEvaluator& Evaluator() { return *evaluator_; }

private:
    Pal& pal_;
    std::unique_ptr<keel::prol::GraphEvaluator> evaluator_;
};

class Pal {
public:
    explicit Pal(keel::prol::ProlVariant variant = keel::prol::ProlVariant::Later) : variant_(variant) {}
    ~Pal();
    Pal(const Pal&) = delete;
    Pal& operator=(const Pal&) = delete;

    // The product layer, or null before Init.
    keel::prol::Prol* GetProl() { return prol_.get(); }

    HRESULT SetSourceInputType(std::int32_t type);
    HRESULT SetCompressionModelling(VARIANT_BOOL flag);
    HRESULT SetTransducers(keel::prol::TransducerTable microphone, keel::prol::TransducerTable altInput,
                           keel::prol::TransducerTable receiver, keel::prol::TransducerTable outputLimit);
    HRESULT SetTransducersShort(keel::prol::TransducerTable microphone, keel::prol::TransducerTable receiver,
                                keel::prol::TransducerTable outputLimit);
    HRESULT SetGraphFrequencies(LONG n, const double* data);
    HRESULT SetGraphFrequenciesSafe(SAFEARRAY** data, LONG n);
    HRESULT GetFull(MemoryConstants type, IMemory** result);
    HRESULT InitScratch(LONG length);
    HRESULT ScratchArrayToMemory(LONG n, const std::uint8_t* data, IMemory** result);
    HRESULT MemoryToScratchArray(IMemory* mem, LONG max, std::uint8_t* data, LONG* actual);
    HRESULT ScratchArrayToMemorySafe(SAFEARRAY** data, LONG n, IMemory** result);
    HRESULT MemoryToScratchArraySafe(IMemory* mem, LONG max, SAFEARRAY** data);
    HRESULT EnableToneGenerator(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enabled);
    HRESULT ReadVCLevel(IProgrammer2* prg, EarConstants ear, double* result);
    HRESULT ReadLevelDetectors(IProgrammer2* prg, EarConstants ear, LONG max, double* data, LONG* actual);
    HRESULT ReadLevelDetectorsSafe(IProgrammer2* prg, EarConstants ear, LONG max, SAFEARRAY** data);
    // Succeeds with 0: the layer has one memory map.
    HRESULT get_MemoryMapCompatibility(INT* result);
    HRESULT put_MemoryMapCompatibility(INT value);
    HRESULT get_SourceInputType(InputTypeConstants* result);
    // The type, then compression modelling on.
    HRESULT put_SourceInputType(InputTypeConstants type);
    // Creates the product layer (once), initialises it with the core, reserves pages 12 and 13.
    HRESULT Init(ICore* core);
    // Type 0 builds the configuration from s, Type 1 applies the platform overrides of s; then
    // the memory of the location (see keel::prol::Prol::BuildMemory for since).
    HRESULT GetControllerMemoryEx(LocationConstants location, MemoryConstants type, IMemory** since,
                                  SystemConfig& s, IMemory** result);
    // Decodes mem into s: Type 0 the configuration (the header and filter pages must be
    // present), Type 1 the platform values.
    HRESULT SetControllerMemoryEx(IMemory* mem, SystemConfig& s);
    HRESULT CreateGraph(std::int32_t kind, std::unique_ptr<GraphAdapter>& result);
    HRESULT GetLUTValues(SystemConfig& s, LONG pid, LONG max, LONG* data, LONG* actual);
    HRESULT GetLUTValuesSafe(SystemConfig& s, LONG pid, LONG max, SAFEARRAY** data);
    HRESULT GetLUTDims(LONG pid, LONG max, LONG* data, LONG* actual);
    HRESULT GetLUTDimsSafe(LONG pid, LONG max, SAFEARRAY** data);
    // One look-up-table block from up to 16 configurations.
    HRESULT PackConfigSet(std::int32_t id, SystemConfig* configs, std::int32_t count, bool scaled, double scale,
                          const keel::prol::ConfigDescriptor& d, std::uint8_t out[32]);
    // configs: null or two configurations.
    HRESULT PackConfigPair(IRequests* requests, const keel::prol::ConfigDescriptor& d, SystemConfig* configs,
                           bool mustExist);
    HRESULT ProgramTrimmerAssignments(IRequests* requests, const keel::prol::ConfigDescriptor& d, std::int32_t count,
                                      const keel::prol::TrimmerAssignment* entries);
    HRESULT ApplyHybrid(const keel::prol::ConfigDescriptor& d, VARIANT_BOOL flag);
    HRESULT ReadTrimmerLevels(IProgrammer2* prg, EarConstants ear, LONG max, INT* data, LONG* actual);
    HRESULT ReadTrimmerLevelsSafe(IProgrammer2* prg, EarConstants ear, LONG max, SAFEARRAY** data);
    HRESULT ReadTrimmerAssignments(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL readValues,
                                   const keel::prol::ConfigDescriptor& d, std::int32_t count,
                                   keel::prol::TrimmerAssignment* entries);
    // The two ConfiguredWith doubles become the layer's ProductValueA and ProductValueB.
    HRESULT SetProductInfo(const SystemConfig& s);
    HRESULT VBatEnable(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enable, const keel::prol::ConfigDescriptor& d);
    HRESULT IsVBatEnabled(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL* result);
    HRESULT VBatIDExists(const keel::prol::ConfigDescriptor& d, VARIANT_BOOL* result);
    HRESULT GetMaxNumMemories(IProgrammer2* prg, EarConstants ear, const keel::prol::ConfigDescriptor& d, LONG* result);
    HRESULT SetMaxNumMemories(IProgrammer2* prg, EarConstants ear, const keel::prol::ConfigDescriptor& d, LONG n);
    HRESULT ConfiguredWithLibID(LONG* result);
    HRESULT ConfiguredWithProdID(LONG* result);
    HRESULT ConfiguredWithManID(LONG* result);
    HRESULT SetConfiguredWithParams(LONG libid, LONG prodid, LONG mid);
    HRESULT SetHybrid(std::int32_t value);
    // The product's packing and LUT tables (PackConfigSet, GetLUTDims, GetLUTValues).
    HRESULT SetProductTables(const keel::prol::ProductTables& tables);
    // BuildChipConfig of chip_image.h with the layer's platform configuration.
    HRESULT BuildChipConfig(SystemConfig& s, ChipConfig& c);
    HRESULT ApplyPlatformOverrides(const SystemConfig& s);
    HRESULT PlatformToSystem(SystemConfig& s);

private:
    keel::prol::ProlVariant variant_;
    std::unique_ptr<keel::prol::Prol> prol_;
};

}  // namespace keel::pal
