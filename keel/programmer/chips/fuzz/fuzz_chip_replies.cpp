// Fuzz target: the controller models over a line whose every reply comes from the input. The
// first byte names the model; the rest feeds, frame by frame, the replies to identification,
// Init, a read, a write and a burn with verification of memory 1. Every operation must succeed
// or fail with an error object under the IID of IProgrammer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "keel/chips/testing/memory_access.h"
#include "keel/programmer/testing/engine_line.h"

namespace {

using keel::testing::AddRequest;
using keel::testing::SetParamValue;

// Replies taken in turn from the input; zeros once it is used up.
class InputLine final : public vel::sim::LineTarget {
public:
    InputLine(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Answers() override { return true; }
    uint32_t BitRate() override { return 250000; }
    void SetTiming(int32_t, int32_t) override {}
    std::vector<uint8_t> Exchange(const vel::sim::LineFrame& frame) override {
        std::vector<uint8_t> reply((frame.slots + 7) / 8, 0);
        for (uint8_t& b : reply)
            if (pos_ < size_) b = data_[pos_++];
        return reply;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

struct Model {
    const char16_t* name;
    void (*fill)(IMemory*, bool burn);
};

void noRequests(IMemory* m, bool) { SetParamValue(m, u"R1", 9); }

const Model kModels[] = {
    {u"KC7301", [](IMemory* m, bool burn) { AddRequest(m, burn ? 8 : 14, 3, false, std::vector<uint8_t>(64, 0xA5)); }},
    {u"KC7302", noRequests},
    {u"KC7303", [](IMemory* m, bool burn) { AddRequest(m, burn ? 0 : 1, 0x284, false, {1, 2, 3, 4}); }},
    {u"KC7304", [](IMemory* m, bool) { AddRequest(m, 4, 0x118, false, std::vector<uint8_t>(32, 0x5A)); }},
    {u"KP811", noRequests},
    {u"KP812", noRequests},
    {u"KR930", noRequests},
};

keel::testing::KeelTestEnv& environment() {
    static auto* env = new keel::testing::KeelTestEnv();  // lives for the process
    return *env;
}

void expectHonest(HRESULT hr) {
    if (SUCCEEDED(hr)) return;
    const keel::testing::ErrorObject e = keel::testing::takeErrorObject();
    if (!e.present || !(e.guid == IProgrammer::iid)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Model& model = kModels[data[0] % std::size(kModels)];
    keel::testing::EngineLine e(environment().core().get());
    e.line.target[fLeft] = std::make_shared<InputLine>(data + 1, size - 1);
    vel::ComPtr<IControllerInfo> info;
    expectHonest(e.engine.WhichChip(fLeft, nullptr, info.put()));
    vel::BStr name{std::u16string_view(model.name)};
    expectHonest(e.engine.WhichChip(fLeft, name.get(), info.put()));
    expectHonest(e.init(fLeft));
    vel::ComPtr<IMemory> read;
    expectHonest(e.engine.Read(fLeft, 1, read.put()));
    for (bool burn : {false, true}) {
        vel::ComPtr<IMemory> m = e.empty(fLeft, 1);
        if (!m) continue;
        model.fill(m.get(), burn);
        expectHonest(burn ? e.engine.Burn(fLeft, 1, m.get(), VARIANT_TRUE) : e.engine.Write(fLeft, 1, m.get()));
    }
    return 0;
}
