// Data shared by the four product libraries: the ParamIDs of the product tables, the list-row
// helpers, the control lists, the channel headings, the transducer tables, the compression-ratio
// and time-shift code tables, and the pieces of the configuration descriptors (base
// configurations, look-up-table records, packing entries, the LUT table).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "keel/library/alder_product_data.h"
#include "keel/library/library.h"

namespace keel::libraries {

// A library's definition and the data of its products, in the definition's product order.
struct LibraryData {
    LibraryDefinition definition;
    std::span<const AlderProductData* const> products;
};

// What distinguishes a library's catalog entry: class, type library and application ids, Name,
// Title, LibraryID, Version and framework generation. Every library registers ManID kMakerManId.
struct LibraryIdentity {
    GUID clsid;
    GUID typeLib;
    GUID appId;
    const char* name;
    const char* title;
    DWORD libraryId;
    const char16_t* version;
    FrameworkGeneration generation;
};

LibraryData MakeLibrary(const LibraryIdentity& id, SharedListTables productLists, SharedListTables controlLists,
                        std::span<const ProductEntry> products, std::span<const AlderProductData* const> data);

template <std::size_t N>
constexpr ValueListRow Values(std::int32_t key, const double (&values)[N]) {
    return {key, static_cast<std::int32_t>(N), values};
}

template <std::size_t N>
constexpr TextListRow Texts(std::int32_t key, const OLECHAR* const (&texts)[N]) {
    return {key, static_cast<std::int32_t>(N), texts};
}

// The ParamIDs of the product parameters (the same parameter has the same id in every product).
namespace pid {
inline constexpr std::int32_t Crossover = 1;
inline constexpr std::int32_t TH1 = 3;
inline constexpr std::int32_t TH2 = 4;
inline constexpr std::int32_t UTH1 = 5;
inline constexpr std::int32_t UTH2 = 6;
inline constexpr std::int32_t GAIN1 = 7;
inline constexpr std::int32_t GAIN2 = 8;
inline constexpr std::int32_t CR1 = 11;
inline constexpr std::int32_t CR2 = 12;
inline constexpr std::int32_t SQUELCHTH1 = 13;
inline constexpr std::int32_t SQUELCHTH2 = 14;
inline constexpr std::int32_t SQA1 = 15;
inline constexpr std::int32_t SQR1 = 16;
inline constexpr std::int32_t SQA2 = 17;
inline constexpr std::int32_t SQR2 = 18;
inline constexpr std::int32_t fa1 = 19;
inline constexpr std::int32_t fr1 = 20;
inline constexpr std::int32_t sa1 = 21;
inline constexpr std::int32_t sr1 = 22;
inline constexpr std::int32_t fa2 = 25;
inline constexpr std::int32_t fr2 = 26;
inline constexpr std::int32_t sa2 = 27;
inline constexpr std::int32_t sr2 = 28;
inline constexpr std::int32_t AGCO = 31;
inline constexpr std::int32_t faagco = 32;
inline constexpr std::int32_t fragco = 33;
inline constexpr std::int32_t saagco = 34;
inline constexpr std::int32_t sragco = 35;
inline constexpr std::int32_t WidebandGain = 38;
inline constexpr std::int32_t VC = 45;
inline constexpr std::int32_t ExternalVC = 46;
inline constexpr std::int32_t FEMode = 48;
inline constexpr std::int32_t ToneFreq = 53;
inline constexpr std::int32_t ToneLevel = 54;
inline constexpr std::int32_t MemToneFreq = 55;
inline constexpr std::int32_t MemToneLevel = 56;
inline constexpr std::int32_t LowCut = 57;
inline constexpr std::int32_t LowCutOrder = 58;
inline constexpr std::int32_t HighCut = 59;
inline constexpr std::int32_t HighCutOrder = 60;
inline constexpr std::int32_t EQ2Centre = 61;
inline constexpr std::int32_t EQ2Gain = 62;
inline constexpr std::int32_t EQ2Q = 63;
inline constexpr std::int32_t EQ3Centre = 64;
inline constexpr std::int32_t EQ3Gain = 65;
inline constexpr std::int32_t EQ3Q = 66;
inline constexpr std::int32_t EQ4Centre = 67;
inline constexpr std::int32_t EQ4Gain = 68;
inline constexpr std::int32_t EQ4Q = 69;
inline constexpr std::int32_t EQ5Centre = 70;
inline constexpr std::int32_t EQ5Gain = 71;
inline constexpr std::int32_t EQ5Q = 72;
inline constexpr std::int32_t EQ1Centre = 74;
inline constexpr std::int32_t EQ1Gain = 75;
inline constexpr std::int32_t EQ1Q = 76;
inline constexpr std::int32_t TcoilGain = 83;
inline constexpr std::int32_t TcoilCompCF = 88;
inline constexpr std::int32_t LCutOrder5 = 213;
}  // namespace pid

#include "data/shared_control_lists.inc"
#include "data/shared_product_tables.inc"
#include "data/shared_transducers.inc"

// The words that the fitting patches into a base configuration hold in the stand-in base
// configurations: what the program words of PackConfigPair are without configurations, with
// the platform defaults (P 255, N 100, F 0, clock 2048000 Hz).
struct PatchDefaults {
    std::int32_t memoriesLessOne;
    double productValueA;  // 1.1 in the later framework, 1.135 in the earlier one
};

constexpr bool PatchedWord(std::int32_t code, const PatchDefaults& p, std::uint16_t& word) {
    switch (code) {
        case 44: {
            const double v = 255.0 * p.productValueA * 2.0 / 3.0;
            word = static_cast<std::uint16_t>(0x5400 | (static_cast<std::int32_t>((v + 257.0) / 2.0) & 0xFF));
            return true;
        }
        case 45: word = 0x540A; return true;
        case 46: word = 0x7409; return true;
        case 47: word = 0x7403; return true;
        case 48: word = 0x6002; return true;
        case 50: word = static_cast<std::uint16_t>(0x4C00 | (p.memoriesLessOne & 0xFFFF)); return true;
        case 51: word = 0x5CA1; return true;
        default: return false;
    }
}

inline constexpr std::size_t kBaseBlockCount = 84;

// The stand-in base configuration of a product (84 blocks and the terminating block -1), laid out
// as kBaseBlockNumbers describes.
template <std::size_t N>
constexpr std::array<prol::BaseBlock, kBaseBlockCount + 1> MakeBaseConfiguration(const prol::PatchEntry (&patches)[N],
                                                                                 PatchDefaults defaults) {
    std::array<prol::BaseBlock, kBaseBlockCount + 1> out{};
    for (std::size_t i = 0; i < kBaseBlockCount; ++i) {
        prol::BaseBlock& b = out[i];
        b.block = kBaseBlockNumbers[i];
        for (int w = 0; w < 16; ++w) {
            std::uint16_t word = static_cast<std::uint16_t>(((b.block & 0xFF) << 8) | w);
            if (b.block == 255 && (w == 2 || w == 3 || (w >= 6 && w <= 13))) word = 0x0AC0;
            if (b.block == 255 && w == 15) word = 0x1C6F;
            for (const prol::PatchEntry& e : patches) {
                std::uint16_t patched = 0;
                if (e.code != 0 && e.block == b.block && e.word == w && PatchedWord(e.code, defaults, patched))
                    word = patched;
            }
            b.data[2 * w] = static_cast<std::uint8_t>(word >> 8);
            b.data[2 * w + 1] = static_cast<std::uint8_t>(word & 0xFF);
        }
    }
    out[kBaseBlockCount].block = -1;
    return out;
}

// A packing table indexed by packing id: the entries of the ids listed, every other id a skip
// entry (it packs nothing).
template <std::size_t Size, std::size_t N>
constexpr std::array<prol::PackingEntry, Size> MakePackingTable(const std::pair<std::int32_t, prol::PackingEntry> (&entries)[N]) {
    std::array<prol::PackingEntry, Size> out{};
    for (prol::PackingEntry& e : out) e = {false, true, {0, 0, 0}};
    for (const auto& [id, entry] : entries) out[static_cast<std::size_t>(id)] = entry;
    return out;
}

}  // namespace keel::libraries
