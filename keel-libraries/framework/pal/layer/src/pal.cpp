/*
 * Connects the product's SystemConfig to the chip through the product layer that Init creates.
 * Most methods check that the layer exists and then pass their arguments straight to it. The
 * translating methods do more. BuildChipConfig pairs a SystemConfig with the layer's
 * PlatformConfig. GetControllerMemoryEx builds a ChipConfig, copies its header and filter images
 * into scratch pages 12 and 13, clears the one-shot bits and asks the layer for the memory.
 * SetControllerMemoryEx runs the same path in reverse. GraphAdapter reaches the chip view only
 * through its Pal, so it needs Init as well.
 */
#include "keel/pal/pal.h"

#include <cstring>
#include <vector>

#include "keel/pal/chip_image.h"
#include "keel/pal/pal_errors.h"
#include "vel/com/errorinfo.h"

namespace keel::pal {
namespace {

// The single failure that every guarded entry point returns before Init has created the product
// layer.
HRESULT notInitialized() { return ReportProlError(0); }

}  // namespace

// Expands to an early return, so it may only stand as a statement in a function that returns
// HRESULT; the semicolon comes from the place where it is used.
#define VEL_NEEDS_PROL \
    if (!prol_) return notInitialized()

// Builds through the Pal rather than calling pal::BuildChipConfig directly, so an adapter whose
// Pal has lost or never had its layer fails here with the not-initialised error.
HRESULT GraphAdapter::Prepare(SystemConfig& s) {
    ChipConfig c;
    if (HRESULT hr = pal_.BuildChipConfig(s, c); FAILED(hr)) return hr;
    return evaluator_->Prepare(c);
}

HRESULT GraphAdapter::CalcPoint(double inputLevel, double freq, std::int32_t chan, double* result) {
    if (!result) return E_POINTER;
    // The evaluator takes the channel before the frequency, so the order of the arguments is
    // changed here on purpose and must stay changed.
    return evaluator_->CalcPoint(inputLevel, chan, freq, *result);
}

HRESULT GraphAdapter::CalcPointByFreqIndex(double inputLevel, std::int32_t index, std::int32_t chan, double* result) {
    if (!result) return E_POINTER;
    // As in CalcPoint, the channel goes before the frequency index.
    return evaluator_->CalcPointByFreqIndex(inputLevel, chan, index, *result);
}

Pal::~Pal() = default;

HRESULT Pal::SetSourceInputType(std::int32_t type) {
    VEL_NEEDS_PROL;
    return prol_->SetSourceInputType(type);
}

HRESULT Pal::SetCompressionModelling(VARIANT_BOOL flag) {
    VEL_NEEDS_PROL;
    return prol_->SetCompressionModelling(flag);
}

HRESULT Pal::SetTransducers(keel::prol::TransducerTable microphone, keel::prol::TransducerTable altInput,
                            keel::prol::TransducerTable receiver, keel::prol::TransducerTable outputLimit) {
    VEL_NEEDS_PROL;
    return prol_->SetTransducers(microphone, altInput, receiver, outputLimit);
}

HRESULT Pal::SetTransducersShort(keel::prol::TransducerTable microphone, keel::prol::TransducerTable receiver,
                                 keel::prol::TransducerTable outputLimit) {
    // Goes through SetTransducers with a null alternate-input table, so the initialisation check
    // happens there.
    return SetTransducers(microphone, nullptr, receiver, outputLimit);
}

HRESULT Pal::SetGraphFrequencies(LONG n, const double* data) {
    VEL_NEEDS_PROL;
    return prol_->SetGraphFrequencies(n, data);
}

HRESULT Pal::SetGraphFrequenciesSafe(SAFEARRAY** data, LONG n) {
    VEL_NEEDS_PROL;
    return prol_->SetGraphFrequenciesSafe(data, n);
}

HRESULT Pal::GetFull(MemoryConstants type, IMemory** result) {
    VEL_NEEDS_PROL;
    return prol_->GetFull(type, result);
}

HRESULT Pal::InitScratch(LONG length) {
    VEL_NEEDS_PROL;
    // The product scratch data always goes to the four pages 56..59, below the chip's control and
    // platform pages.
    return prol_->InitScratch(length, 4, kProductScratchPages);
}

HRESULT Pal::ScratchArrayToMemory(LONG n, const std::uint8_t* data, IMemory** result) {
    VEL_NEEDS_PROL;
    return prol_->ScratchArrayToMemory(n, data, result);
}

HRESULT Pal::MemoryToScratchArray(IMemory* mem, LONG max, std::uint8_t* data, LONG* actual) {
    VEL_NEEDS_PROL;
    return prol_->MemoryToScratchArray(mem, max, data, actual);
}

HRESULT Pal::ScratchArrayToMemorySafe(SAFEARRAY** data, LONG n, IMemory** result) {
    VEL_NEEDS_PROL;
    return prol_->ScratchArrayToMemorySafe(data, n, result);
}

HRESULT Pal::MemoryToScratchArraySafe(IMemory* mem, LONG max, SAFEARRAY** data) {
    VEL_NEEDS_PROL;
    return prol_->MemoryToScratchArraySafe(mem, max, data);
}

HRESULT Pal::EnableToneGenerator(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enabled) {
    VEL_NEEDS_PROL;
    return prol_->EnableToneGenerator(prg, ear, enabled);
}

HRESULT Pal::ReadVCLevel(IProgrammer2* prg, EarConstants ear, double* result) {
    VEL_NEEDS_PROL;
    return prol_->ReadVCLevel(prg, ear, result);
}

HRESULT Pal::ReadLevelDetectors(IProgrammer2* prg, EarConstants ear, LONG max, double* data, LONG* actual) {
    VEL_NEEDS_PROL;
    return prol_->ReadLevelDetectors(prg, ear, max, data, actual);
}

HRESULT Pal::ReadLevelDetectorsSafe(IProgrammer2* prg, EarConstants ear, LONG max, SAFEARRAY** data) {
    VEL_NEEDS_PROL;
    return prol_->ReadLevelDetectorsSafe(prg, ear, max, data);
}

HRESULT Pal::get_MemoryMapCompatibility(INT* result) {
    if (!result) return E_POINTER;
    *result = 0;
    return S_OK;
}

// The value is ignored because the layer has only one memory map; get_MemoryMapCompatibility
// always reports 0.
HRESULT Pal::put_MemoryMapCompatibility(INT) { return S_OK; }

HRESULT Pal::get_SourceInputType(InputTypeConstants* result) {
    VEL_NEEDS_PROL;
    return prol_->get_SourceInputType(result);
}

HRESULT Pal::put_SourceInputType(InputTypeConstants type) {
    // If the type cannot be set, compression modelling is left unchanged.
    if (HRESULT hr = SetSourceInputType(type); FAILED(hr)) return hr;
    return SetCompressionModelling(VARIANT_TRUE);
}

// On a repeated call the existing layer is kept, but its Init and both page reservations run
// again.
HRESULT Pal::Init(ICore* core) {
    if (!prol_) {
        // The allocation is wrapped in vel::safecall with E_OUTOFMEMORY as its failure code, so
        // prol_ stays null when creation fails.
        HRESULT hr = vel::safecall(E_OUTOFMEMORY, [&] { prol_ = std::make_unique<keel::prol::Prol>(variant_); });
        if (FAILED(hr)) return hr;
    }
    if (HRESULT hr = prol_->Init(core); FAILED(hr)) return hr;
    // The header page is reserved before the filter page; if the first reservation fails, the
    // second is never tried.
    if (HRESULT hr = prol_->ReservePage(kHeaderPage); FAILED(hr)) return hr;
    return prol_->ReservePage(kFilterPage);
}

HRESULT Pal::GetControllerMemoryEx(LocationConstants location, MemoryConstants type, IMemory** since,
                                   SystemConfig& s, IMemory** result) {
    VEL_NEEDS_PROL;
    ChipConfig c;
    // For a configuration memory, the header and filter images have to be placed in their scratch
    // pages before BuildMemory so that they travel with the memory. For a control memory, the
    // platform overrides go into the layer's own PlatformConfig instead. Any other type builds
    // from a default ChipConfig.
    if (type == fResistor) {
        if (HRESULT hr = BuildChipConfig(s, c); FAILED(hr)) return hr;
        std::memcpy(c.Scratch[kHeaderPage], c.HeaderImage, sizeof c.HeaderImage);
        std::memcpy(c.Scratch[kFilterPage], c.FilterImage, sizeof c.FilterImage);
    } else if (type == fControl) {
        pal::ApplyPlatformOverrides(s, prol_->GetPlatformConfig());
    }
    // This runs for every memory type, after any overrides have been applied, so a one-shot value
    // set in s never reaches a second build.
    PlatformConfig& p = prol_->GetPlatformConfig();
    p.OneShotA = 0;
    p.OneShotB = 0;
    return prol_->BuildMemory(location, type, since, c, result);
}

HRESULT Pal::SetControllerMemoryEx(IMemory* mem, SystemConfig& s) {
    VEL_NEEDS_PROL;
    if (!mem) return E_POINTER;
    ChipConfig c;
    MemoryConstants type = fResistor;
    // Decoding is chosen by the type the memory reports; the fResistor default is used only if
    // get_Type succeeds without writing it.
    if (HRESULT hr = mem->get_Type(&type); FAILED(hr)) return hr;
    if (HRESULT hr = prol_->DecodeMemory(mem, type, c); FAILED(hr)) return hr;
    if (type == fResistor) {
        // Both scratch pages are needed because the header and filter images exist only there in a
        // configuration memory.
        if (!c.BlockReceived[kHeaderPage] || !c.BlockReceived[kFilterPage])
            return ReportPalError(PalError::ScratchBlockMissing);
        // The images are copied out of the scratch pages before RecoverDerived and
        // ChipConfigToSystem run on c. For any other type of memory, s is left as it was and the
        // call still succeeds.
        std::memcpy(c.HeaderImage, c.Scratch[kHeaderPage], sizeof c.HeaderImage);
        std::memcpy(c.FilterImage, c.Scratch[kFilterPage], sizeof c.FilterImage);
        if (HRESULT hr = prol_->RecoverDerived(c); FAILED(hr)) return hr;
        ChipConfigToSystem(c, s);
    } else if (type == fControl) {
        pal::PlatformToSystem(prol_->GetPlatformConfig(), s);
    }
    return S_OK;
}

HRESULT Pal::CreateGraph(std::int32_t kind, std::unique_ptr<GraphAdapter>& result) {
    // The result is cleared first so the caller gets null on every failure path, including the
    // not-initialised one.
    result.reset();
    VEL_NEEDS_PROL;
    std::unique_ptr<keel::prol::GraphEvaluator> evaluator;
    if (HRESULT hr = prol_->CreateGraph(kind, evaluator); FAILED(hr)) return hr;
    return vel::safecall(E_OUTOFMEMORY, [&] { result = std::make_unique<GraphAdapter>(*this, std::move(evaluator)); });
}

HRESULT Pal::GetLUTValues(SystemConfig& s, LONG pid, LONG max, LONG* data, LONG* actual) {
    // There is no explicit guard here: BuildChipConfig returns the not-initialised failure first,
    // so prol_ is never dereferenced while it is null.
    ChipConfig c;
    if (HRESULT hr = BuildChipConfig(s, c); FAILED(hr)) return hr;
    return prol_->GetLUTValues(c, pid, max, data, actual);
}

HRESULT Pal::GetLUTValuesSafe(SystemConfig& s, LONG pid, LONG max, SAFEARRAY** data) {
    ChipConfig c;
    if (HRESULT hr = BuildChipConfig(s, c); FAILED(hr)) return hr;
    return prol_->GetLUTValuesSafe(c, pid, max, data);
}

HRESULT Pal::GetLUTDims(LONG pid, LONG max, LONG* data, LONG* actual) {
    VEL_NEEDS_PROL;
    return prol_->GetLUTDims(pid, max, data, actual);
}

HRESULT Pal::GetLUTDimsSafe(LONG pid, LONG max, SAFEARRAY** data) {
    VEL_NEEDS_PROL;
    return prol_->GetLUTDimsSafe(pid, max, data);
}

HRESULT Pal::PackConfigSet(std::int32_t id, SystemConfig* configs, std::int32_t count, bool scaled, double scale,
                           const keel::prol::ConfigDescriptor& d, std::uint8_t out[32]) {
    VEL_NEEDS_PROL;
    if (count > 0 && !configs) return E_POINTER;
    return vel::safecall(E_OUTOFMEMORY, [&]() -> HRESULT {
        // Only counts from 1 to 16 get built ChipConfigs. For example, a count of 3 builds
        // configs[0..2]. The first failing build ends the call with its error.
        std::vector<ChipConfig> chips(count > 0 && count <= 16 ? static_cast<size_t>(count) : 0);
        for (size_t i = 0; i < chips.size(); ++i)
            if (HRESULT hr = BuildChipConfig(configs[i], chips[i]); FAILED(hr)) return hr;
        return prol_->PackConfigSet(id, chips.data(), count, scaled, scale, d, out);
    });
}

HRESULT Pal::PackConfigPair(IRequests* requests, const keel::prol::ConfigDescriptor& d, SystemConfig* configs,
                            bool mustExist) {
    VEL_NEEDS_PROL;
    // A null configs goes to the layer as null. Otherwise exactly two configurations are read and
    // built.
    if (!configs) return prol_->PackConfigPair(requests, d, nullptr, mustExist);
    return vel::safecall(E_OUTOFMEMORY, [&]() -> HRESULT {
        // Both configurations are built before anything is packed, so a failing build leaves the
        // requests untouched by this call.
        std::vector<ChipConfig> chips(2);
        for (int i = 0; i < 2; ++i)
            if (HRESULT hr = BuildChipConfig(configs[i], chips[i]); FAILED(hr)) return hr;
        return prol_->PackConfigPair(requests, d, chips.data(), mustExist);
    });
}

HRESULT Pal::ProgramTrimmerAssignments(IRequests* requests, const keel::prol::ConfigDescriptor& d, std::int32_t count,
                                       const keel::prol::TrimmerAssignment* entries) {
    VEL_NEEDS_PROL;
    return prol_->ProgramTrimmerAssignments(requests, d, count, entries);
}

HRESULT Pal::ApplyHybrid(const keel::prol::ConfigDescriptor& d, VARIANT_BOOL flag) {
    VEL_NEEDS_PROL;
    return prol_->ApplyHybrid(d, flag);
}

HRESULT Pal::ReadTrimmerLevels(IProgrammer2* prg, EarConstants ear, LONG max, INT* data, LONG* actual) {
    VEL_NEEDS_PROL;
    return prol_->ReadTrimmerLevels(prg, ear, max, data, actual);
}

HRESULT Pal::ReadTrimmerLevelsSafe(IProgrammer2* prg, EarConstants ear, LONG max, SAFEARRAY** data) {
    VEL_NEEDS_PROL;
    return prol_->ReadTrimmerLevelsSafe(prg, ear, max, data);
}

HRESULT Pal::ReadTrimmerAssignments(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL readValues,
                                    const keel::prol::ConfigDescriptor& d, std::int32_t count,
                                    keel::prol::TrimmerAssignment* entries) {
    VEL_NEEDS_PROL;
    return prol_->ReadTrimmerAssignments(prg, ear, readValues, d, count, entries);
}

HRESULT Pal::SetProductInfo(const SystemConfig& s) {
    VEL_NEEDS_PROL;
    prol_->SetProductInfo(s.ConfiguredWith[0], s.ConfiguredWith[1]);
    return S_OK;
}

HRESULT Pal::VBatEnable(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enable, const keel::prol::ConfigDescriptor& d) {
    VEL_NEEDS_PROL;
    return prol_->VBatEnable(prg, ear, enable, d);
}

HRESULT Pal::IsVBatEnabled(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL* result) {
    VEL_NEEDS_PROL;
    return prol_->IsVBatEnabled(prg, ear, result);
}

HRESULT Pal::VBatIDExists(const keel::prol::ConfigDescriptor& d, VARIANT_BOOL* result) {
    VEL_NEEDS_PROL;
    return prol_->VBatIDExists(d, result);
}

HRESULT Pal::GetMaxNumMemories(IProgrammer2* prg, EarConstants ear, const keel::prol::ConfigDescriptor& d, LONG* result) {
    VEL_NEEDS_PROL;
    return prol_->GetMaxNumMemories(prg, ear, d, result);
}

HRESULT Pal::SetMaxNumMemories(IProgrammer2* prg, EarConstants ear, const keel::prol::ConfigDescriptor& d, LONG n) {
    VEL_NEEDS_PROL;
    return prol_->SetMaxNumMemories(prg, ear, d, n);
}

HRESULT Pal::ConfiguredWithLibID(LONG* result) {
    VEL_NEEDS_PROL;
    return prol_->ConfiguredWithLibID(result);
}

HRESULT Pal::ConfiguredWithProdID(LONG* result) {
    VEL_NEEDS_PROL;
    return prol_->ConfiguredWithProdID(result);
}

HRESULT Pal::ConfiguredWithManID(LONG* result) {
    VEL_NEEDS_PROL;
    return prol_->ConfiguredWithManID(result);
}

HRESULT Pal::SetConfiguredWithParams(LONG libid, LONG prodid, LONG mid) {
    VEL_NEEDS_PROL;
    return prol_->SetConfiguredWithParams(libid, prodid, mid);
}

// Succeeds on every call once the layer exists, because the layer reports no status for SetHybrid.
HRESULT Pal::SetHybrid(std::int32_t value) {
    VEL_NEEDS_PROL;
    prol_->SetHybrid(value);
    return S_OK;
}

HRESULT Pal::SetProductTables(const keel::prol::ProductTables& tables) {
    VEL_NEEDS_PROL;
    prol_->SetProductTables(tables);
    return S_OK;
}

// The PlatformConfig used is the one the layer holds, so ApplyPlatformOverrides and
// SetControllerMemoryEx calls made earlier change what this builds.
HRESULT Pal::BuildChipConfig(SystemConfig& s, ChipConfig& c) {
    VEL_NEEDS_PROL;
    return pal::BuildChipConfig(s, c, prol_->GetPlatformConfig());
}

HRESULT Pal::ApplyPlatformOverrides(const SystemConfig& s) {
    VEL_NEEDS_PROL;
    // Writes into the same PlatformConfig that GetControllerMemoryEx uses for fControl memories.
    pal::ApplyPlatformOverrides(s, prol_->GetPlatformConfig());
    return S_OK;
}

HRESULT Pal::PlatformToSystem(SystemConfig& s) {
    VEL_NEEDS_PROL;
    // Reads the layer's current platform values into s, the same way decoding a control memory
    // does.
    pal::PlatformToSystem(prol_->GetPlatformConfig(), s);
    return S_OK;
}

#undef VEL_NEEDS_PROL

}  // namespace keel::pal
