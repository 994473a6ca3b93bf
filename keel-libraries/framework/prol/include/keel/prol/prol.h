// Prol: the product layer of the Alder platform. It knows the register map of the KC7302
// controller, turns a ChipConfig into register blocks and Keel memories and back, keeps the
// platform state, the scratch pages, the transducer and response tables and the graph
// frequencies, hosts the graph evaluators and the device utilities, and is the
// CompressorContext of the compressor model. Owned by the PAL; every call comes through it.
//
// Failures are reported with the PROL texts (keel/pal/pal_errors.h) through the error object.
// Device utilities take the caller's programmer and ear and always use controller "KC7302".
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "keel/keel.h"
#include "keel/pal/band_response.h"
#include "keel/pal/chip_config.h"
#include "keel/pal/compressor_context.h"
#include "keel/prol/config_descriptor.h"
#include "keel/prol/graph_evaluator.h"
#include "keel/prol/prol_variant.h"
#include "keel/prol/register_blocks.h"
#include "vel/com/unknown.h"

namespace keel::prol {

// A transducer look-up table: {count n, then n pairs (frequency in Hz, value in dB)},
// frequencies ascending. Tables are constant data of the product and are not copied.
using TransducerTable = const double*;

// Looks f up: the first value below the first frequency, the last above the last, else the
// logarithmic-frequency interpolation between the enclosing points. A null table reports text 18.
HRESULT LookupTransducer(double f, TransducerTable table, double& db);

// An empty memory of the KC7302 from the caller's programmer (GetEmpty(ear, 0, "KC7302")) and
// its request queue, for utilities that add requests and then read, write or burn.
HRESULT EmptyControllerMemory(IProgrammer2* prg, EarConstants ear, vel::ComPtr<IMemory>& memory,
                              vel::ComPtr<IRequests>& requests);

inline constexpr int kMaxReservedPages = 64;

class Prol final : public pal::CompressorContext {
public:
    explicit Prol(ProlVariant variant = ProlVariant::Later);
    ~Prol() override;
    Prol(const Prol&) = delete;
    Prol& operator=(const Prol&) = delete;

    ProlVariant Variant() const { return variant_; }

    // --- Start-up and state -------------------------------------------------------------
    // Keeps the core and creates the controller info ("KC7302", 5 memories); the layer is
    // initialised when that succeeded.
    HRESULT Init(ICore* core);
    bool Initialized() const { return initialized_; }
    // Pages 12..59 may be reserved (appended in call order).
    HRESULT ReservePage(std::int32_t page);
    const std::vector<std::int32_t>& ReservedPages() const { return reservedPages_; }
    void SetHybrid(std::int32_t value) { state_.hybrid = value; }
    std::int32_t Hybrid() const { return state_.hybrid; }
    // The two doubles of the product's configured-with record.
    void SetProductInfo(double valueA, double valueB);
    double ProductValueA() const { return productValueA_; }
    double ProductValueB() const { return productValueB_; }
    void SetProductTables(const ProductTables& tables) { tables_ = tables; }

    pal::PlatformConfig& GetPlatformConfig() { return state_.platform; }
    PlatformState& State() { return state_; }

    // --- Transducers, source, modelling, graph frequencies --------------------------------
    HRESULT SetTransducers(TransducerTable microphone, TransducerTable altInput, TransducerTable receiver,
                           TransducerTable outputLimit);
    // Stores the type and rebuilds both response tables and their frequency entries.
    HRESULT SetSourceInputType(std::int32_t type);
    HRESULT SetCompressionModelling(VARIANT_BOOL flag);
    HRESULT get_SourceInputType(InputTypeConstants* result) const;
    HRESULT SetGraphFrequencies(LONG n, const double* data);
    HRESULT SetGraphFrequenciesSafe(SAFEARRAY** data, LONG n);
    const std::vector<pal::FrequencyEntry>& GraphFrequencies() const { return graphFrequencies_; }
    TransducerTable MicrophoneTable() const { return microphone_; }
    TransducerTable AltInputTable() const { return altInput_; }
    TransducerTable ReceiverTable() const { return receiver_; }
    TransducerTable OutputLimitTable() const { return outputLimit_; }

    // --- Register blocks and memories -----------------------------------------------------
    bool EncodeBlock(int block, const pal::ChipConfig& c, std::uint8_t out[kBlockBytes]);
    void DecodeBlock(int block, pal::ChipConfig& c, const std::uint8_t data[kBlockBytes]);
    HRESULT RecomputeDerived(bool flag, pal::ChipConfig& c) const;
    HRESULT RecoverDerived(pal::ChipConfig& c) const;
    HRESULT ValidateChipConfig(const pal::ChipConfig& c) const;

    // The memory of a location and type from c (the core of GetControllerMemoryEx). With a
    // memory in *since, only the blocks that differ from it are requested and *since is
    // replaced by a memory recording every block's current contents.
    HRESULT BuildMemory(LocationConstants location, MemoryConstants type, IMemory** since, pal::ChipConfig& c,
                        IMemory** result);
    // Whether a block of n bytes must be requested at position index of the type's range.
    // With old requests (a `since` memory) the block is also appended to newRequests.
    HRESULT BlockNeeded(int block, int index, const std::uint8_t* data, int n, IRequests* newRequests,
                        IRequests* oldRequests, bool& needed);
    // A memory that requests every block of the type (reads).
    HRESULT GetFull(MemoryConstants type, IMemory** result);
    // Decodes the memory's requests into c and the platform state. A request of fewer than 32
    // bytes counts as not received. A missing block that needs data fails with text 38 and
    // leaves the platform state as it was.
    HRESULT DecodeMemory(IMemory* mem, MemoryConstants type, pal::ChipConfig& c);

    // --- Validation helpers ---------------------------------------------------------------
    // --- Graphs ---------------------------------------------------------------------------
    HRESULT CreateGraph(std::int32_t kind, std::unique_ptr<GraphEvaluator>& result);

    // --- Scratch --------------------------------------------------------------------------
    HRESULT InitScratch(LONG length, int count, const std::int32_t* pages);
    HRESULT ScratchArrayToMemory(LONG n, const std::uint8_t* data, IMemory** result);
    HRESULT MemoryToScratchArray(IMemory* mem, LONG max, std::uint8_t* data, LONG* actual);
    HRESULT ScratchArrayToMemorySafe(SAFEARRAY** data, LONG n, IMemory** result);
    HRESULT MemoryToScratchArraySafe(IMemory* mem, LONG max, SAFEARRAY** data);

    // --- Device utilities -----------------------------------------------------------------
    HRESULT EnableToneGenerator(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enabled);
    HRESULT ReadVCLevel(IProgrammer2* prg, EarConstants ear, double* result);
    HRESULT ReadTrimmerLevels(IProgrammer2* prg, EarConstants ear, LONG max, INT* data, LONG* actual);
    HRESULT ReadTrimmerLevelsSafe(IProgrammer2* prg, EarConstants ear, LONG max, SAFEARRAY** data);
    HRESULT ReadLevelDetectors(IProgrammer2* prg, EarConstants ear, LONG max, double* data, LONG* actual);
    HRESULT ReadLevelDetectorsSafe(IProgrammer2* prg, EarConstants ear, LONG max, SAFEARRAY** data);
    HRESULT GetLUTDims(LONG pid, LONG max, LONG* data, LONG* actual);
    HRESULT GetLUTDimsSafe(LONG pid, LONG max, SAFEARRAY** data);
    HRESULT GetLUTValues(pal::ChipConfig& c, LONG pid, LONG max, LONG* data, LONG* actual);
    HRESULT GetLUTValuesSafe(pal::ChipConfig& c, LONG pid, LONG max, SAFEARRAY** data);
    HRESULT IsVBatEnabled(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL* result);
    HRESULT VBatEnable(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enable, const ConfigDescriptor& d);
    HRESULT VBatIDExists(const ConfigDescriptor& d, VARIANT_BOOL* result);
    HRESULT GetMaxNumMemories(IProgrammer2* prg, EarConstants ear, const ConfigDescriptor& d, LONG* result);
    HRESULT SetMaxNumMemories(IProgrammer2* prg, EarConstants ear, const ConfigDescriptor& d, LONG n);
    HRESULT ConfiguredWithLibID(LONG* result);
    HRESULT ConfiguredWithProdID(LONG* result);
    HRESULT ConfiguredWithManID(LONG* result);
    HRESULT SetConfiguredWithParams(LONG libid, LONG prodid, LONG mid);

    // --- Look-up tables and program words -------------------------------------------------
    // One look-up-table block from up to 16 configurations (each derived and checked first).
    HRESULT PackConfigSet(std::int32_t id, pal::ChipConfig* configs, std::int32_t count, bool scaled, double scale,
                          const ConfigDescriptor& d, std::uint8_t out[kBlockBytes]);
    HRESULT PutProgramWord(IRequests* requests, const ConfigDescriptor& d, std::uint16_t word, std::int32_t block,
                           std::int32_t index, bool mustExist, bool fromBase);
    // configs: null or two configurations.
    HRESULT PackConfigPair(IRequests* requests, const ConfigDescriptor& d, pal::ChipConfig* configs, bool mustExist);
    HRESULT ProgramTrimmerAssignments(IRequests* requests, const ConfigDescriptor& d, std::int32_t count,
                                      const TrimmerAssignment* entries);
    HRESULT ReadTrimmerAssignments(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL readValues,
                                   const ConfigDescriptor& d, std::int32_t count, TrimmerAssignment* entries);
    HRESULT ApplyHybrid(const ConfigDescriptor& d, VARIANT_BOOL flag);

    // --- CompressorContext -----------------------------------------------------------------
    const pal::PlatformConfig& Platform() const override { return state_.platform; }
    bool CompressionModelling() const override { return compressionModelling_; }
    std::int32_t SourceInputType() const override { return sourceInputType_; }
    bool HasMicrophoneTable() const override { return microphone_ != nullptr; }
    bool HasReceiverTable() const override { return receiver_ != nullptr; }
    HRESULT LookupMicrophone(double f, double& db) const override;
    HRESULT LookupAltInput(double f, double& db) const override;
    double MicrophoneReferenceDb() const override { return microphoneReference_; }
    double AltInputReferenceDb() const override { return altInputReference_; }
    double ReceiverReferenceDb() const override { return receiverReference_; }
    const pal::ResponseTable& MicrophoneResponse() const override { return microphoneResponse_; }
    const pal::ResponseTable& AltInputResponse() const override { return altInputResponse_; }
    // The frequency entries of the 80 tones (100, 200, ..., 8000 Hz).
    const std::array<pal::FrequencyEntry, 80>& ToneEntries() const { return toneEntries_; }

private:
    struct ScratchEntry {
        std::int32_t size;
        std::int32_t page;
    };

    HRESULT NewMemory(MemoryConstants type, IMemory** result);
    HRESULT BuildResponse(TransducerTable table, pal::ResponseTable& out) const;
    HRESULT EmptyRequests(IProgrammer2* prg, EarConstants ear, vel::ComPtr<IMemory>& memory,
                          vel::ComPtr<IRequests>& requests) const;
    HRESULT ReadWord(IProgrammer2* prg, EarConstants ear, std::int32_t address, std::int32_t subAddress,
                     std::uint8_t page[kBlockBytes], vel::ComPtr<IMemory>& memory, vel::ComPtr<IRequests>& requests);

    ProlVariant variant_;
    bool initialized_ = false;
    vel::ComPtr<ICore> core_;
    vel::ComPtr<IControllerInfo> controllerInfo_;
    PlatformState state_;
    ProductTables tables_;
    double productValueA_ = 1.135;
    double productValueB_ = 5.0;

    std::int32_t sourceInputType_ = 0;
    bool compressionModelling_ = false;
    TransducerTable microphone_ = nullptr;
    TransducerTable altInput_ = nullptr;
    TransducerTable receiver_ = nullptr;
    TransducerTable outputLimit_ = nullptr;
    double defaultAltInput_[7] = {};
    double microphoneReference_ = 0.0;
    double altInputReference_ = 0.0;
    double receiverReference_ = 0.0;
    pal::ResponseTable microphoneResponse_{};
    pal::ResponseTable altInputResponse_{};
    std::array<pal::FrequencyEntry, 80> toneEntries_{};
    std::vector<pal::FrequencyEntry> graphFrequencies_;

    std::vector<std::int32_t> reservedPages_;
    std::vector<ScratchEntry> scratch_;
    bool scratchInitialized_ = false;
};

}  // namespace keel::prol
