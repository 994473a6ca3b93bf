// Look-up-table blocks, the program words that the fitting patches into the chip's base
// configuration, the trimmer words of block 255, and the hybrid's platform settings.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "keel/bits/bit_array.h"
#include "keel/pal/pal_errors.h"
#include "keel/prol/field_codec.h"
#include "keel/prol/prol.h"
#include "prol_texts.h"

namespace keel::prol {
namespace {

// Marker written into each trimmer word that has no parameter; ReadTrimmerAssignments skips words
// that hold it.
constexpr std::uint16_t kTrimmerUnassigned = 0x0AC0;
// The trimmer words live in this block, which requests address at sub-address 2 * 255 = 510.
constexpr std::int32_t kTrimmerBlock = 255;

// Stores value big-endian as word number word, high byte at 2 * word, so 0x1C05 at word 6 puts
// 0x1C in byte 12 and 0x05 in byte 13.
void setWord(std::uint8_t* page, int word, std::uint16_t value) {
    page[2 * word] = static_cast<std::uint8_t>(value >> 8);
    page[2 * word + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

std::uint16_t wordAt(const std::uint8_t* page, int word) {
    return static_cast<std::uint16_t>((page[2 * word] << 8) | page[2 * word + 1]);
}

// The bits first..last of a block of c, as an unsigned value.
std::uint32_t registerBits(Prol& prol, const pal::ChipConfig& c, int block, int first, int last) {
    // The whole block for c is encoded into a zeroed buffer and the field is read from that image.
    std::uint8_t data[kBlockBytes] = {};
    prol.EncodeBlock(block, c, data);
    BitArray bits;
    bits.FromBytes(data, kBlockBytes);
    return bits.Field(first, last).Value();
}

// The ratio-group words of r: the first and third code of a group take the integer part, the
// second and fourth the fraction of Q(16, 10).
HRESULT ratioWord(double r, int position, std::uint16_t& word) {
    // The negated test also rejects NaN and positive infinity, which the callers' ratios give when
    // a denominator register reads zero.
    if (!(r < 31.0)) return pal::ReportProlError(text::kOverflow);
    const std::uint32_t q = EncodeQ(r, 16, 10);
    // Even positions take six integer bits (q >> 10), odd positions the ten low fraction bits; for
    // q = 0x600 the even word is 0x7001 and the odd 0x5200.
    word = position % 2 == 0 ? static_cast<std::uint16_t>(0x7000 | ((q >> 10) & 0x3F))
                             : static_cast<std::uint16_t>(0x5000 | (q & 0x3FF));
    return S_OK;
}

bool inList(std::int32_t id, std::initializer_list<std::int32_t> list) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

// Parameter ids whose assignment feeds code 42 (list A) and code 43 (list B) in
// ProgramTrimmerAssignments; assigning any id from either list also enables code 49.
constexpr std::initializer_list<std::int32_t> kListA = {1, 79, 3, 5, 7, 9, 11, 78};
constexpr std::initializer_list<std::int32_t> kListB = {1, 79, 4, 6, 8, 10, 12};

// Truncated toward zero; values outside the 32-bit range saturate, NaN gives 0.
std::int32_t truncated(double v) {
    // v == v is false only for NaN.
    if (!(v == v)) return 0;
    // Truncating and then clamping to the int32 range keeps the cast defined: -2.7 gives -2 and
    // 5e9 gives 2147483647.
    return static_cast<std::int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// The trimmer index plus 6 lands in bits 5 and up: trimmer 0 gives 0x880D | 0xC0 = 0x88CD, trimmer
// 2 gives 0x890D.
std::uint16_t assignmentWord(std::int32_t trimmer) {
    return static_cast<std::uint16_t>(0x880D | ((trimmer + 6) << 5));
}

}  // namespace

// Packs one field of each of count configurations into out, slot i starting at bit width * i. The
// packing entry id names the block and bit range. Each config is recomputed and validated in place
// before encoding, so configs is modified.
HRESULT Prol::PackConfigSet(std::int32_t id, pal::ChipConfig* configs, std::int32_t count, bool scaled,
                            double scale, const ConfigDescriptor&, std::uint8_t out[kBlockBytes]) {
    if (!initialized_) return pal::ReportProlError(text::kNotInitialized);
    if (!tables_.packing || id < 0 || id >= tables_.packingCount) return pal::ReportProlError(text::kConfiguration);
    const PackingEntry& entry = tables_.packing[id];
    // A skip entry leaves out untouched; a zero entry clears it.
    if (entry.skip) return S_OK;
    if (entry.zero) {
        std::memset(out, 0, kBlockBytes);
        return S_OK;
    }
    const BlockPiece& piece = entry.piece;
    // Scaled slots are 16 bits wide whatever the source field's width.
    const int width = scaled ? 16 : piece.last - piece.first + 1;
    // width * count may not exceed the block's 8 * kBlockBytes bits; the 64-bit product keeps that
    // check from overflowing.
    if (count < 0 || count > 16 || width < 1 || static_cast<std::int64_t>(width) * count > 8 * kBlockBytes)
        return pal::ReportProlError(text::kOverflow);
    // A null configs is accepted only when there is nothing to pack.
    if (count > 0 && !configs) return E_POINTER;

    BitArray image;
    for (std::int32_t i = 0; i < count; ++i) {
        pal::ChipConfig& c = configs[i];
        if (HRESULT hr = RecomputeDerived(false, c); FAILED(hr)) return hr;
        if (HRESULT hr = ValidateChipConfig(c); FAILED(hr)) return hr;
        std::uint8_t data[kBlockBytes] = {};
        EncodeBlock(piece.block, c, data);
        BitArray source;
        source.FromBytes(data, kBlockBytes);
        if (scaled) {
            // A zero scale gives infinity or NaN, which fail the same below-31 test as a too-large
            // ratio.
            const double r = source.Field(piece.first, piece.last).Value() / scale;
            if (!(r < 31.0)) return pal::ReportProlError(text::kOverflow);
            image.Field(16 * i, 16 * i + 15).SetValue(static_cast<std::int32_t>(EncodeQ(r, 16, 10)));
        } else {
            // Unscaled fields are copied bit for bit, so a 5-bit field from three configs fills
            // bits 0-4, 5-9 and 10-14.
            image.Field(width * i, width * i + width - 1).Assign(source.Field(piece.first, piece.last));
        }
    }
    image.ToBytes(out, kBlockBytes);
    return S_OK;
}

// Writes word into word slot index of block by patching the first pending request whose
// sub-address halves to block, so 2 * block and 2 * block + 1 both match. With no such request,
// mustExist makes it an error and fromBase adds a request from the descriptor's base image.
// Otherwise the word is dropped.
HRESULT Prol::PutProgramWord(IRequests* requests, const ConfigDescriptor& d, std::uint16_t word, std::int32_t block,
                             std::int32_t index, bool mustExist, bool fromBase) {
    if (!requests) return E_POINTER;
    if (index < 0 || index > 15) return pal::ReportProlError(text::kConfiguration);
    LONG count = 0;
    HRESULT hr = requests->get_Count(&count);
    if (FAILED(hr)) return hr;
    for (LONG i = 0; i < count; ++i) {
        vel::ComPtr<IRequest> request;
        if (hr = requests->get_Item(i, request.put()); FAILED(hr)) return hr;
        LONG sub = 0;
        if (hr = request->get_SubAddress(&sub); FAILED(hr)) return hr;
        if (sub / 2 != block) continue;
        std::uint8_t bytes[kBlockBytes] = {};
        LONG actual = 0;
        if (hr = request->GetData(kBlockBytes, bytes, &actual); FAILED(hr)) return hr;
        setWord(bytes, index, word);
        // The data length grows to cover the patched word if needed; index 15 needs at least 32
        // bytes.
        return request->SetData(std::max<LONG>(actual, 2 * index + 2), bytes);
    }
    if (mustExist) return pal::ReportProlError(text::kConfiguration);
    // hr holds the status of the last successful call here, so the word is dropped without an
    // error.
    if (!fromBase) return hr;
    // The base list ends at an entry whose block is -1; a block not in it is a configuration
    // error.
    for (const BaseBlock* b = d.baseBlocks; b && b->block != -1; ++b) {
        if (b->block != block) continue;
        std::uint8_t bytes[kBlockBytes];
        std::memcpy(bytes, b->data, kBlockBytes);
        setWord(bytes, index, word);
        // The new request carries the whole base block with the one word replaced, at sub-address
        // 2 * block.
        return requests->AddRequest(1, 2 * block, VARIANT_TRUE, kBlockBytes, bytes);
    }
    return pal::ReportProlError(text::kConfiguration);
}

// Derives the words for patch codes 33-67 from a pair of configurations and writes each one
// through PutProgramWord, which never falls back to base images here.
HRESULT Prol::PackConfigPair(IRequests* requests, const ConfigDescriptor& d, pal::ChipConfig* configs,
                             bool mustExist) {
    // With configs null every register reads 1.0, so every ratio below is 1.
    double u1[2] = {1.0, 1.0}, u2[2] = {1.0, 1.0}, s1[2] = {1.0, 1.0}, s2[2] = {1.0, 1.0};
    if (configs) {
        for (int i = 0; i < 2; ++i) {
            if (HRESULT hr = RecomputeDerived(false, configs[i]); FAILED(hr)) return hr;
            if (HRESULT hr = ValidateChipConfig(configs[i]); FAILED(hr)) return hr;
        }
        for (int i = 0; i < 2; ++i) {
            // u takes bits 134-153 and s bits 1-20 of blocks 5 and 4. The ratios divide config 1
            // by config 0, or the reverse for codes 60-63.
            u1[i] = registerBits(*this, configs[i], 5, 134, 153);
            u2[i] = registerBits(*this, configs[i], 4, 134, 153);
            s1[i] = registerBits(*this, configs[i], 5, 1, 20);
            s2[i] = registerBits(*this, configs[i], 4, 1, 20);
        }
    }
    const pal::PlatformConfig& p = state_.platform;
    const double scaleP = p.PatchScale;
    // PatchOffset is shifted by 800 and scaled by 0.001, so an offset of 200 gives 1.0.
    const double offsetN = (p.PatchOffset + 800) * 0.001;

    for (const PatchEntry* e = d.patchList; e && e->code != 0; ++e) {
        const std::int32_t code = e->code;
        std::uint16_t word = 0;
        HRESULT hr = S_OK;
        // Each code pair or quadruple maps to a position: code 34 yields the fraction word of
        // u1[1] / u1[0], and codes 37-40 encode a ratio of 1.
        const auto ratio = [&](double r, int position) { hr = ratioWord(r, position, word); };
        if (code == 33 || code == 34) ratio(u1[1] / u1[0], code - 33);
        else if (code == 35 || code == 36) ratio(u2[1] / u2[0], code - 35);
        else if (code >= 37 && code <= 40) ratio(1.0, code - 37);
        else if (code == 44) {
            const double v = p.PatchFlag ? scaleP * productValueA_ * 0.6 / offsetN : scaleP * productValueA_ * 2.0 / 3.0;
            // Example: v = 43 gives (43 + 257) / 2 = 150 = 0x96, so the word is 0x5496.
            word = static_cast<std::uint16_t>(0x5400 | (truncated((v + 257.0) / 2.0) & 0xFF));
        } else if (code == 45) word = p.ClockSelect ? 0x5407 : 0x540A;
        else if (code == 46) word = 0x7409;
        else if (code == 47) word = 0x7403;
        else if (code == 48) word = 0x6002;
        else if (code == 50) word = static_cast<std::uint16_t>(0x4C00 | (d.MemoriesLessOne() & 0xFFFF));
        else if (code == 51) {
            const double v = p.PatchFlag ? scaleP * 0.57 / offsetN : scaleP * 0.6333333333333333;
            word = static_cast<std::uint16_t>(0x5C00 | (truncated(v) & 0xFF));
        } else if (code == 52 || code == 53) ratio(s1[1] / s1[0], code - 52);
        else if (code == 54 || code == 55) ratio(s2[1] / s2[0], code - 54);
        else if (code >= 56 && code <= 59) ratio(1.0, code - 56);
        else if (code == 60 || code == 61) ratio(s1[0] / s1[1], code - 60);
        else if (code == 62 || code == 63) ratio(s2[0] / s2[1], code - 62);
        else if (code >= 64 && code <= 67) ratio(1.0, code - 64);
        else continue;
        // A ratio of 31 or more stops the pass, and words already written stay in requests.
        if (FAILED(hr)) return hr;
        // Words for blocks with no pending request are dropped unless mustExist is set.
        if (hr = PutProgramWord(requests, d, word, e->block, e->word, mustExist, false); FAILED(hr)) return hr;
    }
    return S_OK;
}

// Rebuilds block 255 from its base image with one word per assigned trimmer and adds it as a
// request. It then patches the listed program words that describe slots and trimmers. Entries with
// paramId <= 0 or a negative trimmer count as unassigned.
HRESULT Prol::ProgramTrimmerAssignments(IRequests* requests, const ConfigDescriptor& d, std::int32_t count,
                                        const TrimmerAssignment* entries) {
    if (!requests) return E_POINTER;
    if (count > 0 && !entries) return E_POINTER;
    const BaseBlock* base = nullptr;
    for (const BaseBlock* b = d.baseBlocks; b && b->block != -1; ++b)
        if (b->block == kTrimmerBlock) base = b;
    if (!base) return pal::ReportProlError(text::kConfiguration);

    std::uint8_t image[kBlockBytes];
    std::memcpy(image, base->data, kBlockBytes);
    // Words 6-13 belong to trimmers 0-7, and each starts unassigned.
    for (int w = 6; w <= 13; ++w) setWord(image, w, kTrimmerUnassigned);
    // Only this descriptor combination uses words 2 and 3. Word 3 stays unassigned, and word 2 may
    // get a slot value below.
    const bool wordTwo = d.TrimmerKind() == 1 && d.DescriptorKind() <= 4;
    if (wordTwo) {
        setWord(image, 2, kTrimmerUnassigned);
        setWord(image, 3, kTrimmerUnassigned);
    }

    // Gives the value of the first slot with this id; the slot list ends at id 0.
    const auto slotValue = [&](std::int32_t id, std::int32_t& value) {
        for (const TrimmerSlot* s = d.trimmerSlots; s && s->id != 0; ++s)
            if (s->id == id) {
                value = s->value;
                return true;
            }
        return false;
    };

    bool assigned57 = false;
    bool listAssigned = false;
    for (std::int32_t i = 0; i < count; ++i) {
        const TrimmerAssignment& e = entries[i];
        if (e.paramId <= 0 || e.trimmer < 0) continue;
        std::int32_t value = 0;
        // Trimmers range from 0 to 7 and the parameter must have a slot. A later entry on the same
        // trimmer overwrites the earlier word.
        if (e.trimmer > 7 || !slotValue(e.paramId, value)) return pal::ReportProlError(text::kConfiguration);
        // The slot value is tagged with 0x1C00, which ReadTrimmerAssignments removes again by XOR.
        setWord(image, 6 + e.trimmer, static_cast<std::uint16_t>(value | 0x1C00));
        if (e.paramId == 57) assigned57 = true;
        if (inList(e.paramId, kListA) || inList(e.paramId, kListB)) listAssigned = true;
    }
    if (wordTwo) {
        std::int32_t value = 0;
        // Word 2 takes slot A when parameter 57 is assigned and slot B otherwise; if that slot is
        // absent, word 2 stays unassigned.
        if (slotValue(assigned57 ? kSlotTrimmerWordA : kSlotTrimmerWordB, value))
            setWord(image, 2, static_cast<std::uint16_t>(value | 0x1C00));
    }
    // This request now answers for block 255, so later PutProgramWord calls for that block patch
    // it.
    HRESULT hr = requests->AddRequest(1, 2 * kTrimmerBlock, VARIANT_TRUE, kBlockBytes, image);
    if (FAILED(hr)) return hr;

    // The ordinary slots (ids other than the trimmer-word and battery entries), in list order.
    std::vector<std::int32_t> slots;
    for (const TrimmerSlot* s = d.trimmerSlots; s && s->id != 0; ++s)
        if (s->id != kSlotTrimmerWordA && s->id != kSlotTrimmerWordB && s->id != kSlotBatteryVoltage)
            slots.push_back(s->id);
    // With no entries only block 255 is written, and hr is the AddRequest status.
    if (count <= 0) return hr;

    // Codes start to start + 2 of slot group o describe the o-th ordinary slot. Trimmer groups use
    // the code pairs 4-5, 9-10, 14-15 and 19-20, which sit between the first four slot groups.
    static constexpr std::int32_t kSlotGroups[8] = {1, 6, 11, 16, 21, 24, 27, 30};
    static constexpr std::int32_t kTrimmerGroups[4] = {4, 9, 14, 19};
    const auto firstListed = [&](std::initializer_list<std::int32_t> list, std::uint16_t& word) {
        word = 0;
        for (std::int32_t i = 0; i < count; ++i)
            if (inList(entries[i].paramId, list) && entries[i].trimmer >= 0) {
                word = assignmentWord(entries[i].trimmer);
                return;
            }
    };

    for (const PatchEntry* p = d.patchList; p && p->code != 0; ++p) {
        const std::int32_t code = p->code;
        std::uint16_t word = 0;
        bool served = false;
        for (int o = 0; o < 8 && !served; ++o) {
            const std::int32_t n = code - kSlotGroups[o];
            if (n < 0 || n > 2) continue;
            served = true;
            // The descriptor must list at least o + 1 ordinary slots.
            if (o + 1 > static_cast<int>(slots.size())) return pal::ReportProlError(text::kConfiguration);
            // m becomes one more than the trimmer of the last entry for this slot, or stays 1 if
            // no entry names it.
            std::int32_t m = 1;
            for (std::int32_t i = 0; i < count; ++i)
                if (entries[i].paramId == slots[o]) m = entries[i].trimmer + 1;
            // A slot on trimmer 2 gives m = 3 and the words 0x3294, 0x5C03 and 0x3283.
            word = n == 0 ? static_cast<std::uint16_t>(0x3280 | (m + 17))
                          : n == 1 ? static_cast<std::uint16_t>(0x5C00 | m) : static_cast<std::uint16_t>(0x3280 | m);
        }
        for (int a = 1; a <= 4 && !served; ++a) {
            const std::int32_t n = code - kTrimmerGroups[a - 1];
            if (n < 0 || n > 1) continue;
            served = true;
            // Trimmer a - 1 needs at least a entries.
            if (a > count) return pal::ReportProlError(text::kConfiguration);
            // The value count comes from the first entry on this trimmer, or is 16 if none.
            std::int32_t v = 16;
            for (std::int32_t i = 0; i < count; ++i)
                if (entries[i].trimmer == a - 1) {
                    v = entries[i].valueCount;
                    break;
                }
            if (v <= 0) return pal::ReportProlError(text::kConfiguration);
            // Adding 0.5 before truncating rounds the step: a range of 100 over 8 values gives
            // 12.5 + 0.5, so step 13, word 0x540D, with 0x7408 for the count.
            const double step = state_.platform.TrimmerRanges[a - 1] / static_cast<double>(v) + 0.5;
            word = n == 0 ? static_cast<std::uint16_t>(0x7400 | v)
                          : static_cast<std::uint16_t>(0x5400 | truncated(step));
        }
        if (!served) {
            // Code 41 names the trimmer of parameter 57, or is 0 when it is unassigned; codes 42
            // and 43 do the same for the first assigned id of list A or B.
            if (code == 41) {
                served = true;
                for (std::int32_t i = 0; i < count; ++i)
                    if (entries[i].paramId == 57 && entries[i].trimmer >= 0) {
                        word = assignmentWord(entries[i].trimmer);
                        break;
                    }
            } else if (code == 42 || code == 43) {
                served = true;
                firstListed(code == 42 ? kListA : kListB, word);
            } else if (code == 49 && listAssigned) {
                served = true;
            }
        }
        if (!served) continue;
        // fromBase lets these words create requests for blocks not yet requested.
        if (hr = PutProgramWord(requests, d, word, p->block, p->word, false, true); FAILED(hr)) return hr;
    }
    return hr;
}

// Reads block 255 and maps its trimmer words back onto entries by parameter id. With readValues,
// it also turns measured trimmer levels into value indices.
HRESULT Prol::ReadTrimmerAssignments(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL readValues,
                                     const ConfigDescriptor& d, std::int32_t count, TrimmerAssignment* entries) {
    if (count > 0 && !entries) return E_POINTER;
    // value is reset before the read and trimmer only after it succeeds, so a failed read leaves
    // the trimmers untouched.
    for (std::int32_t i = 0; i < count; ++i) entries[i].value = -1;
    std::uint8_t page[kBlockBytes];
    vel::ComPtr<IMemory> memory;
    vel::ComPtr<IRequests> requests;
    const HRESULT result = ReadWord(prg, ear, 33, 2 * kTrimmerBlock, page, memory, requests);
    if (FAILED(result)) return result;
    for (std::int32_t i = 0; i < count; ++i) entries[i].trimmer = -1;

    // Words from 6 onward are checked, for at most count and at most ten trimmers.
    for (std::int32_t t = 0; t < std::min<std::int32_t>(count, 10); ++t) {
        const std::uint16_t w = wordAt(page, 6 + t);
        if (w == kTrimmerUnassigned) continue;
        // The XOR undoes the 0x1C00 tag that ProgramTrimmerAssignments adds.
        const std::int32_t value = w ^ 0x1C00;
        // The first slot with a matching value decides, and the search stops at id 0 or value 0.
        // Only the first entry for that parameter gets the trimmer, and a later word for the same
        // parameter overwrites it.
        for (const TrimmerSlot* s = d.trimmerSlots; s && s->id != 0 && s->value != 0; ++s) {
            if (s->value != value) continue;
            for (std::int32_t i = 0; i < count; ++i)
                if (entries[i].paramId == s->id) {
                    entries[i].trimmer = t;
                    break;
                }
            break;
        }
    }

    if (readValues == VARIANT_TRUE) {
        INT levels[6] = {};
        LONG actual = 0;
        if (HRESULT hr = ReadTrimmerLevels(prg, ear, 5, levels, &actual); FAILED(hr)) return hr;
        for (std::int32_t i = 0; i < count; ++i) {
            TrimmerAssignment& e = entries[i];
            // Only trimmers 0-3 have ranges and levels; levels[t + 1] belongs to trimmer t.
            if (e.trimmer < 0 || e.trimmer > 3 || e.valueCount <= 0) continue;
            const std::int32_t step =
                truncated(state_.platform.TrimmerRanges[e.trimmer] / static_cast<double>(e.valueCount) + 0.5);
            // The step is rounded as in programming: range 100 over 8 values gives step 13, so
            // level 40 maps to 3 and level 200 is capped at 7.
            e.value = step == 0 ? 0 : std::min(levels[e.trimmer + 1] / step, e.valueCount - 1);
        }
    }
    return result;
}

// Sets platform fields from the descriptor: the receiver flag, the smoothing coefficient, the
// options by descriptor kind, and the I/O stage override from flag.
HRESULT Prol::ApplyHybrid(const ConfigDescriptor& d, VARIANT_BOOL flag) {
    pal::PlatformConfig& p = state_.platform;
    const bool secondReceiver = d.ReceiverKind() == 2;
    // ReceiverFlag is only ever set here, never cleared.
    if (secondReceiver) p.ReceiverFlag = 1;
    if (variant_ == ProlVariant::TwoProductConfig) {
        p.SmoothingCoefficient = secondReceiver ? kFixedSmoothingSecondReceiver : kFixedSmoothingOther;
    } else {
        const double k = secondReceiver ? 10.416666666666666 : 6.25;
        // With productValueB_ zero the exponent is 1 and the coefficient is 1 - 0.37 = 0.63;
        // larger positive values make it smaller.
        p.SmoothingCoefficient = 1.0 - std::pow(0.37, 1.0 / (productValueB_ * k + 1.0));
    }
    // Descriptor kinds not listed keep their current options.
    switch (d.DescriptorKind()) {
        case 3: p.FirstOption = 1; break;
        case 4:
        case 7: p.FirstOption = 0; break;
        case 8:
            p.FirstOption = 0;
            p.SecondOption = 1;
            break;
        case 9:
        case 10:
            p.FirstOption = 1;
            p.SecondOption = 1;
            break;
        default: break;
    }
    p.ClearedA = 0;
    p.ClearedB = 0;
    p.IoStageOverride = flag ? 1 : 0;
    return S_OK;
}

}  // namespace keel::prol
