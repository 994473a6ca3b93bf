// Scratch memory through the PAL: the product's four pages 56..59.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "memory_requests.h"
#include "pal_fixture.h"
#include "vel/com/safearray.h"
#include "vel/com/variant.h"

namespace {

using keel::test::kInvalidCall;
using keel::test::kProlFailure;
using keel::test::RequestView;
using keel::test::viewRequests;

class Scratch : public keel::test::PalFixture {
protected:
    // Byte i holds i + 1 (wrapping after 255), so positions can be recognised after packing; for
    // example, byte 99 holds 100.
    std::vector<std::uint8_t> counting(size_t n) {
        std::vector<std::uint8_t> bytes(n);
        std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
        return bytes;
    }
};

// 100 bytes need four 32-byte pages, at sub-addresses 112 to 118 (pages 56 to 59). The last page
// holds bytes 97 to 100 in positions 0 to 3, so data[3] is 100.
TEST_F(Scratch, InitScratchMakesWholePages) {
    ASSERT_EQ(pal.InitScratch(100), S_OK);
    const std::vector<std::uint8_t> data = counting(100);
    vel::ComPtr<IMemory> memory;
    ASSERT_EQ(pal.ScratchArrayToMemory(100, data.data(), memory.put()), S_OK);
    MemoryConstants type{};
    memory->get_Type(&type);
    EXPECT_EQ(type, fScratch);
    const std::vector<RequestView> requests = viewRequests(memory.get());
    ASSERT_EQ(requests.size(), 4u);
    const LONG subs[] = {112, 114, 116, 118};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(requests[i].address, 1);
        EXPECT_EQ(requests[i].subAddress, subs[i]);
        EXPECT_TRUE(requests[i].absolute);
        ASSERT_EQ(requests[i].data.size(), 32u);
    }
    EXPECT_EQ(requests[0].data[0], 1);
    EXPECT_EQ(requests[3].data[3], 100);
    EXPECT_EQ(requests[3].data[4], 0);  // padded with zeros, nothing read past the caller's bytes

    // 129 bytes exceed the four pages' 4 * 32 = 128.
    EXPECT_EQ(pal.InitScratch(129), kProlFailure);
    EXPECT_EQ(errorText(), "There is insufficient scratch space available. [PROL]");
}

TEST_F(Scratch, UninitialisedScratchAndLayer) {
    vel::ComPtr<IMemory> memory;
    std::uint8_t byte = 0;
    // Scratch calls made before InitScratch fail with the same text. MemoryToScratchArray does so
    // even though memory is null here.
    EXPECT_EQ(pal.ScratchArrayToMemory(1, &byte, memory.put()), kProlFailure);
    EXPECT_EQ(errorText(), "Scratch space must be initialized with InitScratch before it can be used. [PROL]");
    LONG actual = 0;
    EXPECT_EQ(pal.MemoryToScratchArray(memory.get(), 32, &byte, &actual), kProlFailure);
    EXPECT_EQ(errorText(), "Scratch space must be initialized with InitScratch before it can be used. [PROL]");

    keel::pal::Pal fresh;
    // A Pal without Init refuses InitScratch with the PROL text instead.
    EXPECT_EQ(fresh.InitScratch(32), kProlFailure);
    EXPECT_EQ(errorText(), "The PROL must be initialized before that method may be used. [PROL]");
}

TEST_F(Scratch, ReadBackNeverWritesPastMax) {
    ASSERT_EQ(pal.InitScratch(40), S_OK);  // two pages
    const std::vector<std::uint8_t> data = counting(64);
    vel::ComPtr<IMemory> written;
    // Only Max bytes are used: the second page holds bytes 33 to 40 in positions 0 to 7 and zeros
    // after, although the caller's buffer continues with 41.
    ASSERT_EQ(pal.ScratchArrayToMemory(40, data.data(), written.put()), S_OK);
    std::vector<RequestView> requests = viewRequests(written.get());
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].data[7], 40);
    EXPECT_EQ(requests[1].data[8], 0);

    // Reading the same requests back as an fScratch memory must return exactly 40 bytes and leave
    // the rest of out as 0xAA.
    vel::ComPtr<IMemory> read = keel::test::memoryWith(core().get(), requests, fScratch);
    std::vector<std::uint8_t> out(48, 0xAA);
    LONG actual = 0;
    ASSERT_EQ(pal.MemoryToScratchArray(read.get(), 40, out.data(), &actual), S_OK);
    EXPECT_EQ(actual, 40);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[39], 40);
    EXPECT_EQ(out[40], 0xAA);  // Max is 40: the second page is cut there
    EXPECT_EQ(out[47], 0xAA);

    // A page named twice fills its place once.
    std::vector<RequestView> twice = {requests[0], requests[0], requests[1]};
    read = keel::test::memoryWith(core().get(), twice, fScratch);
    ASSERT_EQ(pal.MemoryToScratchArray(read.get(), 40, out.data(), &actual), S_OK);
    EXPECT_EQ(actual, 40);

    // Without the second page, 64 bytes cannot be filled from the one page left, and the call
    // fails.
    requests.pop_back();
    read = keel::test::memoryWith(core().get(), requests, fScratch);
    EXPECT_EQ(pal.MemoryToScratchArray(read.get(), 64, out.data(), &actual), kProlFailure);
    EXPECT_EQ(errorText(), "Not enough data was supplied. [PROL]");
}

TEST_F(Scratch, TwoProductConfigurationMakesAShortLastPage) {
    keel::pal::Pal earlier(keel::prol::ProlVariant::TwoProductConfig);
    ASSERT_EQ(earlier.Init(core().get()), S_OK);
    ASSERT_EQ(earlier.InitScratch(40), S_OK);
    const std::vector<std::uint8_t> data = counting(40);
    vel::ComPtr<IMemory> memory;
    ASSERT_EQ(earlier.ScratchArrayToMemory(40, data.data(), memory.put()), S_OK);
    const std::vector<RequestView> requests = viewRequests(memory.get());
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].data.size(), 32u);
    // Under this variant the last page carries only the 40 - 32 = 8 remaining bytes instead of a
    // padded 32.
    EXPECT_EQ(requests[1].data.size(), 8u);
}

// The input must be a one-dimensional array at least as long as the count, and a count of -1 takes
// the whole array. The output pointer must be null on entry. A Max of 50 comes back as 64 bytes
// (upper bound 63), two whole pages.
TEST_F(Scratch, SafeArrayForms) {
    ASSERT_EQ(pal.InitScratch(64), S_OK);
    const SAFEARRAYBOUND bounds[2] = {{4, 0}, {4, 0}};
    SAFEARRAY* square = SafeArrayCreate(VT_UI1, 2, bounds);
    vel::ComPtr<IMemory> memory;
    // The 4 x 4 array is refused with kInvalidCall before any count check.
    EXPECT_EQ(pal.ScratchArrayToMemorySafe(&square, -1, memory.put()), kInvalidCall);
    EXPECT_EQ(errorText(), "The array must be one-dimensional.");
    SafeArrayDestroy(square);

    SAFEARRAY* vector = SafeArrayCreateVector(VT_UI1, 0, 40);
    EXPECT_EQ(pal.ScratchArrayToMemorySafe(&vector, 41, memory.put()), kInvalidCall);
    EXPECT_EQ(errorText(), "The array must be as large as specified.");
    // The whole 40-byte vector gives two pages.
    ASSERT_EQ(pal.ScratchArrayToMemorySafe(&vector, -1, memory.put()), S_OK);  // the whole array
    EXPECT_EQ(viewRequests(memory.get()).size(), 2u);
    SafeArrayDestroy(vector);

    SAFEARRAY* out = SafeArrayCreateVector(VT_UI1, 0, 1);
    EXPECT_EQ(pal.MemoryToScratchArraySafe(memory.get(), 64, &out), kInvalidCall);  // already holds an array
    SafeArrayDestroy(out);
    // Reset to null so the call may create the output array.
    out = nullptr;
    ASSERT_EQ(pal.MemoryToScratchArraySafe(memory.get(), 50, &out), S_OK);
    ASSERT_TRUE(out);
    VARTYPE vt = VT_EMPTY;
    SafeArrayGetVartype(out, &vt);
    EXPECT_EQ(vt, VT_UI1);
    LONG upper = -1;
    SafeArrayGetUBound(out, 1, &upper);
    EXPECT_EQ(upper, 63);  // Max 50 rounded up to 64, both pages read
    SafeArrayDestroy(out);
}

}  // namespace
