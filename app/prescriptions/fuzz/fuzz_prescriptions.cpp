// Audiogram texts, frame settings, device information and the DSL library's answers come from
// outside: whatever they hold, every prescription gives a finite target or -999.
//
// Input: parts separated by "\n--\n": right audiogram, left audiogram, frame settings (the DSL
// settings and NAL-NL1's choices), device information, the bytes the fake DSL entry points
// answer with, and flags (filter, side, binaural fitting).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "vel/prescriptions/dsl_library.h"
#include "vel/prescriptions/prescriptions.h"
#include "vel/prescriptions/provider_base.h"

using namespace vel::prescriptions;

namespace {

// The fifth input part, read byte by byte by every fake entry point across all calls of one run.
// The read position is reset for each input.
std::string_view answers;
size_t answerPos = 0;

// Once the answers run out, every read yields 0, so a short part gives rows of zeros.
uint8_t nextByte() { return answerPos < answers.size() ? static_cast<uint8_t>(answers[answerPos++]) : 0; }
// Two bytes form one signed 16-bit value; for example, 0xFF and 0xFF give -1.
int16_t next16() { return static_cast<int16_t>(nextByte() | (nextByte() << 8)); }
// Fills each non-null row with DSL_ROW_LENGTH values, then uses one more byte for the return
// value. It returns 1 when that byte is a multiple of 5, which includes 0 from exhausted answers,
// and 0 otherwise.
int32_t fill(int16_t* a, int16_t* b) {
    for (int16_t* row : {a, b})
        if (row)
            for (int i = 0; i < DSL_ROW_LENGTH; ++i) row[i] = next16();
    return nextByte() % 5 == 0 ? 1 : 0;
}

// All three fakes ignore their inputs and answer only from the answer bytes.
int32_t fakeThreshold(int32_t, int32_t, int32_t, int32_t, int32_t, const int16_t*, const int16_t*, const int16_t*,
                      int16_t* ear, int16_t* coupler) {
    return fill(ear, coupler);
}
int32_t fakeUpperLimit(int32_t, int32_t, int32_t, int32_t, const int16_t*, const int16_t*, int16_t* ear, int16_t* coupler) {
    return fill(ear, coupler);
}
int32_t fakeOutput(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const int16_t*, const int16_t*,
                   const int16_t*, const int16_t*, int16_t* out, const int16_t*, const int16_t*, const int16_t*) {
    return fill(out, nullptr);
}

// Splits the input on "\n--\n" and pads or cuts the result to exactly six parts. For example,
// "a\n--\nb" gives {"a", "b", "", "", "", ""}.
std::vector<std::string_view> parts(std::string_view in) {
    std::vector<std::string_view> out;
    for (;;) {
        const size_t at = in.find("\n--\n");
        out.push_back(in.substr(0, at));
        if (at == std::string_view::npos) break;
        in.remove_prefix(at + 4);
    }
    out.resize(6);
    return out;
}

// Aborts, which the fuzzer reports as a crash, when a target is NaN or infinite and is not
// kNoValue.
void check(double v) {
    if (!(std::isfinite(v) || v == kNoValue)) std::abort();
}

// The NAL-NL1 table is loaded once per process and shared by all inputs.
const NalTable& table() {
    static const NalTable t = loadNalTable(VEL_NAL_TABLE_SOURCE);
    return t;
}

}  // namespace

// In the first flag byte, bit 0 selects the bone filter HAT_KL, bit 1 selects direction 1, and bit
// 2 turns on binaural fitting. The same byte, read as a signed 8-bit value, also serves as an
// extra input level; for example, 0xF6 gives -10.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto p = parts(std::string_view(reinterpret_cast<const char*>(data), size));
    answers = p[4];
    answerPos = 0;
    // The fakes are bound fresh for each input, and UnloadDslLibrary at the end forgets them
    // again.
    dslEntryPoints() = {fakeThreshold, fakeUpperLimit, fakeOutput};
    const std::string_view flags = p[5];
    const uint8_t f = flags.empty() ? 0 : static_cast<uint8_t>(flags[0]);

    FittingProviderBase provider;
    provider.SetAlgFilter(f & 1 ? HAT_KL : HAT_LL);
    provider.SetBinauralFitting(f & 4);
    provider.SetFrameResults(std::string(p[2]));

    std::vector<std::unique_ptr<TFittingAlgorithmus>> all;
    all.push_back(std::make_unique<TVelKnochenleitung>(&provider));
    all.push_back(std::make_unique<TVelNAL>(&provider, table()));
    all.push_back(std::make_unique<TVelMarlow>(&provider));
    all.push_back(std::make_unique<TVelFIG6>(&provider));
    const double levels[] = {0, 40, 65, 80, static_cast<double>(static_cast<int8_t>(f))};
    for (auto& a : all) {
        a->SetSettings(std::string(p[2]));
        a->SetDeviceInfo(std::string(p[3]));
        provider.SetAlgorithm(nullptr);
        provider.SetAudiogrammRight(std::string(p[0]));
        // The raw pointer is kept because a is empty once ownership moves to the provider.
        TFittingAlgorithmus* raw = a.get();
        provider.SetAlgorithm(std::move(a));
        provider.SetDirection(f & 2 ? 1 : 0);
        provider.ApplyAudiogram(0, p[0]);
        provider.ApplyAudiogram(1, p[1]);
        // 187 and 20000 lie between or beyond the table entries, so they exercise the
        // nearest-entry mapping.
        for (int hz : {125, 250, 500, 750, 1000, 1500, 2000, 3000, 4000, 6000, 8000, 187, 20000})
            for (double level : levels) {
                check(raw->GetTargetOutput(hz, level));
                check(raw->GetTargetGain(hz, level));
            }
    }
    UnloadDslLibrary();
    return 0;
}
