// Device utilities that talk to the instrument through the caller's programmer: tone generator,
// trimmer and volume-control levels, level detectors, battery-voltage option, number of
// memories, configured-with record.
#include <algorithm>
#include <cstring>

#include "keel/bits/bit_array.h"
#include "keel/pal/pal_errors.h"
#include "keel/prol/prol.h"
#include "prol_texts.h"
#include "safe_arrays.h"
#include "vel/clock.h"
#include "vel/com/bstr.h"

namespace keel::prol {
namespace {

// The utilities that reach the instrument each start from an empty KC7302 memory
// (EmptyControllerMemory), add requests with the command codes below, and run them through the
// programmer's ReadEx, Write or Burn. ReadWord is the shared way to read one page: it adds a
// single request, reads, and copies the first request's 32 bytes out, leaving memory and requests
// ready for a write of the same page. Page words are 16 bits, high byte first (wordAt, setWord).
// ReadTrimmerLevels sets two register bits, reads the levels and puts the bits back; ReadVCLevel
// is built on it. The configured-with methods only touch the platform state.
constexpr LONG kWriteRom = 1;
constexpr LONG kWriteRegisters = 2;
constexpr LONG kStrobe = 18;
constexpr LONG kReadRom = 33;
constexpr LONG kReadRegisters = 34;
constexpr LONG kTrimmerBlock = 255;
constexpr std::uint16_t kTrimmerUnassigned = 0x0AC0;
constexpr int kTrimmerLevelWaitMs = 150;

// Word `word` of a page, high byte first: bytes 0x4C, 0x03 give 0x4C03. There is no bounds check,
// so word must be 0..15 for a 32-byte page.
std::uint16_t wordAt(const std::uint8_t* page, int word) {
    return static_cast<std::uint16_t>((page[2 * word] << 8) | page[2 * word + 1]);
}

// The inverse of wordAt: 0x4C03 becomes bytes 0x4C, 0x03. The same 0..15 range applies.
void setWord(std::uint8_t* page, int word, std::uint16_t value) {
    page[2 * word] = static_cast<std::uint8_t>(value >> 8);
    page[2 * word + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

// The page is zeroed first, so a request that returns fewer than 32 bytes leaves the rest of the
// page 0. The byte count GetData reports is dropped; the result is GetData's HRESULT.
HRESULT dataOf(IRequests* requests, LONG index, std::uint8_t page[kBlockBytes]) {
    std::memset(page, 0, kBlockBytes);
    vel::ComPtr<IRequest> request;
    if (HRESULT hr = requests->get_Item(index, request.put()); FAILED(hr)) return hr;
    LONG actual = 0;
    return request->GetData(kBlockBytes, page, &actual);
}

// Null only when the descriptor has no patch list. When no entry has the code, the terminator
// comes back, and callers use its block and word as they stand.
const PatchEntry* firstPatch(const ConfigDescriptor& d, std::int32_t code) {
    const PatchEntry* e = d.patchList;
    if (!e) return nullptr;
    for (; e->code != 0; ++e)
        if (e->code == code) return e;
    return e;  // the terminating entry
}

}  // namespace

// The controller name is fixed. The memory is queried for IMemory2 only to reach its request
// queue.
HRESULT EmptyControllerMemory(IProgrammer2* prg, EarConstants ear, vel::ComPtr<IMemory>& memory,
                              vel::ComPtr<IRequests>& requests) {
    if (!prg) return E_POINTER;
    vel::BStr controller(u"KC7302");
    if (HRESULT hr = prg->GetEmpty(ear, 0, controller.get(), memory.put()); FAILED(hr)) return hr;
    vel::ComPtr<IMemory2> m2;
    if (HRESULT hr = memory.As(&m2); FAILED(hr)) return hr;
    return m2->get_Requests(requests.put());
}

HRESULT Prol::EmptyRequests(IProgrammer2* prg, EarConstants ear, vel::ComPtr<IMemory>& memory,
                            vel::ComPtr<IRequests>& requests) const {
    return EmptyControllerMemory(prg, ear, memory, requests);
}

// ReadEx takes the memory through a pointer to a pointer. The reference added before the call is
// taken over by attach afterwards, so memory ends up owning whatever pointer ReadEx left in raw.
HRESULT Prol::ReadWord(IProgrammer2* prg, EarConstants ear, std::int32_t address, std::int32_t subAddress,
                       std::uint8_t page[kBlockBytes], vel::ComPtr<IMemory>& memory,
                       vel::ComPtr<IRequests>& requests) {
    if (HRESULT hr = EmptyRequests(prg, ear, memory, requests); FAILED(hr)) return hr;
    if (HRESULT hr = requests->AddRequest(address, subAddress, VARIANT_TRUE, 0, nullptr); FAILED(hr)) return hr;
    IMemory* raw = memory.get();
    raw->AddRef();
    HRESULT hr = prg->ReadEx(ear, -1, &raw);
    memory = vel::ComPtr<IMemory>::attach(raw);
    if (FAILED(hr)) return hr;
    return dataOf(requests.get(), 0, page);
}

// A single strobe request, sub-address 162 to enable and 163 to disable, is written. Nothing is
// read back.
HRESULT Prol::EnableToneGenerator(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enabled) {
    vel::ComPtr<IMemory> memory;
    vel::ComPtr<IRequests> requests;
    if (HRESULT hr = EmptyRequests(prg, ear, memory, requests); FAILED(hr)) return hr;
    if (HRESULT hr = requests->AddRequest(kStrobe, enabled ? 162 : 163, VARIANT_TRUE, 0, nullptr); FAILED(hr))
        return hr;
    return prg->Write(ear, -1, memory.get());
}

HRESULT Prol::ReadTrimmerLevels(IProgrammer2* prg, EarConstants ear, LONG max, INT* data, LONG* actual) {
    if (!actual) return E_POINTER;
    // A null data pointer is accepted only when max is 0 or below.
    if (max > 0 && !data) return E_POINTER;
    vel::ComPtr<IMemory> memory;
    vel::ComPtr<IRequests> requests;
    if (HRESULT hr = EmptyRequests(prg, ear, memory, requests); FAILED(hr)) return hr;
    if (HRESULT hr = requests->AddRequest(kReadRegisters, 1, VARIANT_TRUE, 0, nullptr); FAILED(hr)) return hr;
    if (HRESULT hr = requests->AddRequest(kReadRegisters, 17, VARIANT_TRUE, 0, nullptr); FAILED(hr)) return hr;
    {
        IMemory* raw = memory.get();
        raw->AddRef();
        HRESULT hr = prg->ReadEx(ear, -1, &raw);
        memory = vel::ComPtr<IMemory>::attach(raw);
        if (FAILED(hr)) return hr;
    }
    std::uint8_t original[2][kBlockBytes];
    if (HRESULT hr = dataOf(requests.get(), 0, original[0]); FAILED(hr)) return hr;
    if (HRESULT hr = dataOf(requests.get(), 1, original[1]); FAILED(hr)) return hr;

    // Block 0 bit 183 clear and block 8 bit 157 set while the levels are read.
    struct Change {
        LONG subAddress;
        int block;
        bool changed;
        std::uint8_t bytes[kBlockBytes];
    } changes[2] = {{0, 0, false, {}}, {16, 1, false, {}}};
    {
        BitArray bits;
        bits.FromBytes(original[0], kBlockBytes);
        if (bits.Entry(183)) {
            bits.Field(183, 183).SetValue(0);
            changes[0].changed = true;
        }
        // The bytes are copied out even when unchanged, but writeBlocks skips an entry that is not
        // marked changed.
        bits.ToBytes(changes[0].bytes, kBlockBytes);
        bits.FromBytes(original[1], kBlockBytes);
        if (!bits.Entry(157)) {
            bits.Field(157, 157).SetValue(1);
            changes[1].changed = true;
        }
        bits.ToBytes(changes[1].bytes, kBlockBytes);
    }
    const bool anyChange = changes[0].changed || changes[1].changed;

    // Writes the changed blocks with the given contents.
    const auto writeBlocks = [&](bool restore) -> HRESULT {
        // Clearing first makes each write carry only the changed blocks, not the earlier read
        // requests.
        if (HRESULT hr = requests->Clear(); FAILED(hr)) return hr;
        for (const Change& c : changes) {
            if (!c.changed) continue;
            const std::uint8_t* bytes = restore ? original[c.block] : c.bytes;
            if (HRESULT hr = requests->AddRequest(kWriteRegisters, c.subAddress, VARIANT_TRUE, kBlockBytes, bytes);
                FAILED(hr))
                return hr;
        }
        return prg->Write(ear, -1, memory.get());
    };

    HRESULT result = S_OK;
    if (anyChange) {
        result = writeBlocks(false);
        // The wait runs only after the change write succeeded, before the levels page is read.
        if (SUCCEEDED(result)) vel::ProcessClock().sleepMs(kTrimmerLevelWaitMs);
    }
    std::uint8_t levels[kBlockBytes] = {};
    if (SUCCEEDED(result)) {
        result = requests->Clear();
        if (SUCCEEDED(result)) result = requests->AddRequest(kReadRegisters, 193, VARIANT_TRUE, 0, nullptr);
        if (SUCCEEDED(result)) {
            IMemory* raw = memory.get();
            raw->AddRef();
            result = prg->ReadEx(ear, -1, &raw);
            memory = vel::ComPtr<IMemory>::attach(raw);
        }
        if (SUCCEEDED(result)) result = dataOf(requests.get(), 0, levels);
    }
    // Every changed block is restored, whatever happened since the change; a restore that did
    // not go through is reported and tried once more.
    if (anyChange) {
        // The restore runs even when the change write or the levels read failed. The second
        // attempt's result is ignored. The first restore's failure becomes the result only when
        // nothing had failed before it.
        const HRESULT restored = writeBlocks(true);
        if (FAILED(restored)) writeBlocks(true);
        if (SUCCEEDED(result)) result = restored;
    }
    if (FAILED(result)) return result;

    BitArray bits;
    bits.FromBytes(levels, kBlockBytes);
    INT values[6];
    // Six 8-bit fields at bits 1..8, 9..16, ..., 41..48; bit 0 is not used.
    for (int i = 0; i < 6; ++i) values[i] = static_cast<INT>(bits.Field(1 + 8 * i, 8 + 8 * i).Value());
    // The first and last values are exchanged, so values[0], which ReadVCLevel uses, comes from
    // bits 41..48.
    std::swap(values[0], values[5]);
    // A negative max copies nothing; anything above 6 copies 6.
    const LONG n = std::clamp<LONG>(max, 0, 6);
    std::copy_n(values, n, data);
    *actual = n;
    return S_OK;
}

// The array is sized for at most six values.
HRESULT Prol::ReadTrimmerLevelsSafe(IProgrammer2* prg, EarConstants ear, LONG max, SAFEARRAY** data) {
    return FillSafeArray<INT>(VT_I4, std::min<LONG>(max, 6), data, [&](INT* values, LONG n, LONG* actual) {
        return ReadTrimmerLevels(prg, ear, n, values, actual);
    });
}

HRESULT Prol::ReadVCLevel(IProgrammer2* prg, EarConstants ear, double* result) {
    if (!result) return E_POINTER;
    INT levels[6] = {};
    LONG actual = 0;
    if (HRESULT hr = ReadTrimmerLevels(prg, ear, 6, levels, &actual); FAILED(hr)) return hr;
    const std::int32_t steps = state_.platform.VolumeSteps;
    // VolumeSteps below 1 falls back to 255. For example, level 100 with 200 steps gives 0.5; a
    // level above the step count is capped at 1.0.
    const double value = levels[0] / static_cast<double>(steps < 1 ? 255 : steps);
    *result = std::min(value, 1.0);
    return S_OK;
}

HRESULT Prol::ReadLevelDetectors(IProgrammer2* prg, EarConstants ear, LONG max, double* data, LONG* actual) {
    if (!actual) return E_POINTER;
    if (max > 0 && !data) return E_POINTER;
    vel::ComPtr<IMemory> memory;
    vel::ComPtr<IRequests> requests;
    if (HRESULT hr = EmptyRequests(prg, ear, memory, requests); FAILED(hr)) return hr;
    // One read per block 50..55, at sub-addresses 101, 103, ..., 111.
    for (int block = 50; block <= 55; ++block)
        if (HRESULT hr = requests->AddRequest(kReadRegisters, 2 * block + 1, VARIANT_TRUE, 0, nullptr); FAILED(hr))
            return hr;
    IMemory* raw = memory.get();
    raw->AddRef();
    HRESULT hr = prg->ReadEx(ear, -1, &raw);
    memory = vel::ComPtr<IMemory>::attach(raw);
    if (FAILED(hr)) return hr;

    double values[6];
    for (int i = 0; i < 6; ++i) {
        std::uint8_t page[kBlockBytes];
        if (HRESULT hr2 = dataOf(requests.get(), i, page); FAILED(hr2)) return hr2;
        BitArray bits;
        bits.FromBytes(page, kBlockBytes);
        // The first detector takes bits 1..32, the others bits 1..20, each divided by 524287: a
        // raw 262144 gives about 0.5.
        values[i] = bits.Field(1, i == 0 ? 32 : 20).Value() / 524287.0;
    }
    const LONG n = std::clamp<LONG>(max, 0, 6);
    std::copy_n(values, n, data);
    *actual = n;
    return S_OK;
}

HRESULT Prol::ReadLevelDetectorsSafe(IProgrammer2* prg, EarConstants ear, LONG max, SAFEARRAY** data) {
    return FillSafeArray<double>(VT_R8, std::min<LONG>(max, 6), data, [&](double* values, LONG n, LONG* actual) {
        return ReadLevelDetectors(prg, ear, n, values, actual);
    });
}

HRESULT Prol::IsVBatEnabled(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL* result) {
    if (!result) return E_POINTER;
    std::uint8_t page[kBlockBytes];
    vel::ComPtr<IMemory> memory;
    vel::ComPtr<IRequests> requests;
    // The ROM page of block 255 is read at sub-address 510.
    if (HRESULT hr = ReadWord(prg, ear, kReadRom, 2 * kTrimmerBlock, page, memory, requests); FAILED(hr)) return hr;
    *result = page[30] != 10 ? VARIANT_TRUE : VARIANT_FALSE;
    // The requests are cleared, and the result of Clear is what the method returns.
    return requests->Clear();
}

HRESULT Prol::VBatIDExists(const ConfigDescriptor& d, VARIANT_BOOL* result) {
    if (!result) return E_POINTER;
    *result = VARIANT_FALSE;
    // A null slot list, or one without id 1002, leaves the result false.
    for (const TrimmerSlot* s = d.trimmerSlots; s && s->id != 0; ++s)
        if (s->id == kSlotBatteryVoltage) *result = VARIANT_TRUE;
    return S_OK;
}

HRESULT Prol::VBatEnable(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enable, const ConfigDescriptor& d) {
    const TrimmerSlot* battery = nullptr;
    bool others = false;
    for (const TrimmerSlot* s = d.trimmerSlots; s && s->id != 0; ++s) {
        if (s->id == kSlotBatteryVoltage && !battery) battery = s;
        if (s->id != kSlotTrimmerWordA && s->id != kSlotTrimmerWordB && s->id != kSlotBatteryVoltage) others = true;
    }
    // The option needs trimmer kind 2, a battery slot, and no slots other than 1000, 1001 and
    // 1002; anything else reports the low-battery text. The first battery slot is the one used.
    if (d.TrimmerKind() != 2 || others || !battery) return pal::ReportProlError(text::kLowBattery);

    std::uint8_t page[kBlockBytes];
    vel::ComPtr<IMemory> memory;
    vel::ComPtr<IRequests> requests;
    if (HRESULT hr = ReadWord(prg, ear, kReadRom, 2 * kTrimmerBlock, page, memory, requests); FAILED(hr)) return hr;
    // Only word 15 changes, so the rest of the page is burned back as read. A battery value of
    // 0x05 gives 0x1C05.
    setWord(page, 15, enable ? static_cast<std::uint16_t>(battery->value | 0x1C00) : kTrimmerUnassigned);
    if (HRESULT hr = requests->Clear(); FAILED(hr)) return hr;
    if (HRESULT hr = requests->AddRequest(kWriteRom, 2 * kTrimmerBlock, VARIANT_TRUE, kBlockBytes, page); FAILED(hr))
        return hr;
    // The burn writes the modified page to ROM.
    return prg->Burn(ear, -1, memory.get(), VARIANT_TRUE);
}

HRESULT Prol::GetMaxNumMemories(IProgrammer2* prg, EarConstants ear, const ConfigDescriptor& d, LONG* result) {
    if (!result) return E_POINTER;
    // Patch code 50 locates the memory-count word. Without a patch list this is block 0, word 0;
    // without a matching entry, the terminator's block and word are used.
    const PatchEntry* patch = firstPatch(d, 50);
    const std::int32_t block = patch ? patch->block : 0;
    const std::int32_t word = patch ? patch->word : 0;
    // A page holds 16 words, so other word numbers cannot be addressed.
    if (word < 0 || word > 15) return pal::ReportProlError(text::kConfiguration);
    std::uint8_t page[kBlockBytes];
    vel::ComPtr<IMemory> memory;
    vel::ComPtr<IRequests> requests;
    if (HRESULT hr = ReadWord(prg, ear, kReadRom, 2 * block, page, memory, requests); FAILED(hr)) return hr;
    *result = (wordAt(page, word) & 0xFF) + 1;
    return requests->Clear();
}

HRESULT Prol::SetMaxNumMemories(IProgrammer2* prg, EarConstants ear, const ConfigDescriptor& d, LONG n) {
    // Only 1..4 memories are accepted.
    if (n < 1 || n > 4) return pal::ReportProlError(text::kMemoryCount);
    const PatchEntry* patch = firstPatch(d, 50);
    const std::int32_t block = patch ? patch->block : 0;
    const std::int32_t word = patch ? patch->word : 0;
    if (word < 0 || word > 15) return pal::ReportProlError(text::kConfiguration);
    std::uint8_t page[kBlockBytes];
    vel::ComPtr<IMemory> memory;
    vel::ComPtr<IRequests> requests;
    if (HRESULT hr = ReadWord(prg, ear, kReadRom, 2 * block, page, memory, requests); FAILED(hr)) return hr;
    // Clearing the read request leaves the burn carrying only the write.
    if (HRESULT hr = requests->Clear(); FAILED(hr)) return hr;
    // The count is stored less one under 0x4C00: n = 3 writes 0x4C02, which GetMaxNumMemories
    // reads back as 3.
    setWord(page, word, static_cast<std::uint16_t>(0x4C00 | (n - 1)));
    if (HRESULT hr = requests->AddRequest(kWriteRom, 2 * block, VARIANT_TRUE, kBlockBytes, page); FAILED(hr))
        return hr;
    return prg->Burn(ear, -1, memory.get(), VARIANT_TRUE);
}

// The configured-with getters return the platform state's values; the device is not read.
HRESULT Prol::ConfiguredWithLibID(LONG* result) {
    if (!result) return E_POINTER;
    *result = state_.platform.LibraryId;
    return S_OK;
}

HRESULT Prol::ConfiguredWithProdID(LONG* result) {
    if (!result) return E_POINTER;
    *result = state_.platform.ProductId;
    return S_OK;
}

HRESULT Prol::ConfiguredWithManID(LONG* result) {
    if (!result) return E_POINTER;
    *result = state_.platform.ManufacturerId;
    return S_OK;
}

// The values are stored in the platform state only; nothing is written to the device here.
HRESULT Prol::SetConfiguredWithParams(LONG libid, LONG prodid, LONG mid) {
    state_.platform.LibraryId = libid;
    state_.platform.ProductId = prodid;
    state_.platform.ManufacturerId = mid;
    return S_OK;
}

}  // namespace keel::prol
