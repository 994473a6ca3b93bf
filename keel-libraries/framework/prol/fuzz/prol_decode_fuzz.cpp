// Feeds request lists to the decoders of the product layer: any sub-addresses, lengths and bytes
// in a memory of any type go through DecodeMemory, RecoverDerived and ChipConfigToSystem, and
// through MemoryToScratchArray into a buffer of exactly Max bytes.
//
// Input: byte 0 the memory type (low two bits), byte 1 the scratch length and Max, then records
// {sub-address (2 bytes, high first, signed), length (1 byte, at most 64), that many bytes}.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "keel/pal/chip_image.h"
#include "keel/pal/pal.h"
#include "keel/testing/keel_test_env.h"
#include "vel/com/errorinfo.h"

namespace {

ICore* core() {
    static keel::testing::KeelTestEnv env;
    static vel::ComPtr<ICore3> instance = env.core();
    return instance.get();
}

const double kMicrophone[] = {2, 100, -127.0, 8000, -127.0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const auto type = static_cast<MemoryConstants>(data[0] & 3);
    const LONG max = data[1];

    keel::pal::Pal pal;
    if (FAILED(pal.Init(core()))) std::abort();
    keel::prol::Prol& prol = *pal.GetProl();
    prol.SetTransducers(kMicrophone, nullptr, nullptr, nullptr);
    prol.SetCompressionModelling(VARIANT_TRUE);

    vel::ComPtr<IMemory> memory;
    if (FAILED(core()->CreateMemory(nullptr, nullptr, type, memory.put()))) std::abort();
    vel::ComPtr<IRequests> requests;
    memory.as<IMemory2>()->get_Requests(requests.put());
    size_t i = 2;
    while (i + 3 <= size) {
        const auto sub = static_cast<std::int16_t>((data[i] << 8) | data[i + 1]);
        const size_t length = std::min<size_t>(data[i + 2] % 65, size - (i + 3));
        requests->AddRequest(1, sub, VARIANT_TRUE, static_cast<LONG>(length), data + i + 3);
        i += 3 + length;
    }

    keel::pal::ChipConfig c;
    if (SUCCEEDED(prol.DecodeMemory(memory.get(), type, c))) {
        prol.RecoverDerived(c);
        keel::pal::SystemConfig s;
        keel::pal::ChipConfigToSystem(c, s);
    }

    pal.InitScratch(max);
    std::vector<std::uint8_t> out(static_cast<size_t>(max));
    LONG actual = 0;
    if (SUCCEEDED(pal.MemoryToScratchArray(memory.get(), max, out.data(), &actual)) && (actual < 0 || actual > max))
        std::abort();
    vel::clearErrorInfo();
    return 0;
}
