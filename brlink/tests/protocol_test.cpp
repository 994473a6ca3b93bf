// Byte sequences of the chip protocol, written by hand from the protocol description, for
// both chip generations; replies come from a simulated chip or from a script.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "brlink/errors.h"
#include "lumora/chip.h"
#include "recording_link.h"

using brlink::byte;
using brlink::word;
using brlink::testing::expandSequence;
using brlink::testing::RecordingLink;

namespace {

struct Fixture {
    explicit Fixture(int gen) : chip(gen, gen == 1 ? 0 : 8), link(&chip) {
        // Each case starts with the chip stopped, so cases that need a running chip, such as
        // StopGen2, set `running` in their setup.
        chip.running = false;
        // The link's generation and variant are preset to match the chip (variant 1 for generation
        // 1, 2 otherwise), so most actions skip any chipset query; the ChipsetGen2 case overrides
        // them on purpose.
        link.generation = gen;
        link.variant = gen == 1 ? 1 : 2;
    }
    lumora::Chip chip;
    RecordingLink link;
};

// One table row. `setup` may be null and is then skipped. `action` returns whatever the link call
// returned. `expected` is the sequence text handed to expandSequence. The defaults `result` 1 and
// `error` 0 describe a call that succeeds and leaves no error code. Rows for rejected calls set
// `result` to 0 and give the expected error code.
struct SequenceCase {
    const char* name;
    int gen;
    std::function<void(lumora::Chip&)> setup;
    std::function<int(RecordingLink&)> action;
    const char* expected;
    int result = 1;
    int error = 0;
};

class Sequences : public testing::TestWithParam<SequenceCase> {};

// Every row is held to the same four checks: the return value, the link's error code, the exact
// bytes the link logged, and an empty list of protocol violations seen by the simulated chip.
TEST_P(Sequences, SendExactlyTheProtocolBytes) {
    const SequenceCase& c = GetParam();
    Fixture f(c.gen);
    // Setup runs before the action so that chip state the link will read back, such as registers,
    // pointers and the running flag, is already in place.
    if (c.setup) c.setup(f.chip);
    EXPECT_EQ(c.action(f.link), c.result);
    EXPECT_EQ(f.link.error, c.error);
    EXPECT_EQ(f.link.log(), expandSequence(c.expected));
    // The streamed message is only evaluated when the expectation fails, so front() is only
    // reached when the vector is non-empty.
    EXPECT_TRUE(f.chip.violations.empty()) << f.chip.violations.front();
}

// Shared output buffers for read calls; rows check only the bytes sent and the result, never what
// lands here.
word scratch;
word block[16];

// Rows whose expected text is empty were rejected before any byte reached the link. JumpRomGen1
// and IsConnectedGen1 are the exception: they still send bytes and then fail with error 19.
const SequenceCase kSequences[] = {
    {"Reg11OnlyE2", 2, nullptr, [](auto& l) { return l.GetReg(11, &scratch, 1); }, "E ?2"},
    {"Reg11OnlyE1", 1, nullptr, [](auto& l) { return l.GetReg(11, &scratch, 1); }, "E ?2"},
    {"Reg3Gen2", 2, nullptr, [](auto& l) { return l.GetReg(3, &scratch, 1); }, "X00B3 E ?2"},
    {"Reg3Gen1", 1, nullptr, [](auto& l) { return l.GetReg(3, &scratch, 1); }, "W00B3 29 E ?2"},
    {"R1ShortGen2", 2, nullptr, [](auto& l) { return l.PutReg(1, 0xFFFF, 1); }, "X1BFF !"},
    {"R1ShortGen1", 1, nullptr, [](auto& l) { return l.PutReg(1, 0xFFFF, 1); }, "W1BFF 29 !"},
    {"R1LongGen2", 2, nullptr, [](auto& l) { return l.PutReg(1, 0x0200, 1); }, "F0200 X001B !"},
    {"R1LongGen1", 1, nullptr, [](auto& l) { return l.PutReg(1, 0x0200, 1); }, "W0200 5 W001B 29 !"},
    {"ClearRegGen2", 2, nullptr, [](auto& l) { return l.PutReg(6, 0, 0); }, "X1460"},
    {"R11Gen2", 2, nullptr, [](auto& l) { return l.PutReg(11, 0x1234, 1); }, "F1234 !"},
    {"R15Gen2", 2, nullptr, [](auto& l) { return l.PutReg(15, 0x1234, 1); }, "F1234 W00FB 2 X0000 !"},
    {"R15Gen1", 1, nullptr, [](auto& l) { return l.PutReg(15, 0x1234, 1); }, "W1234 5 W00FB 2 9 !"},
    {"PtrShortGen2", 2, nullptr, [](auto& l) { return l.PutPtr(1, 2, 0x3FF, 1); }, "XDFFF !"},
    {"Ptr7Gen1", 1, nullptr, [](auto& l) { return l.PutPtr(0, 7, 0x12, 1); }, "W4012 29 !"},
    {"PtrLongGen2", 2, nullptr, [](auto& l) { return l.PutPtr(1, 5, 0x0400, 1); }, "F0400 X52DB !"},
    {"GetPtrGen1", 1, nullptr, [](auto& l) { return l.GetPtr(1, 3, &scratch, 1); }, "W12BB 29 E ?2"},
    {"BadRegister", 2, nullptr, [](auto& l) { return l.GetReg(16, &scratch, 1); }, "", 0, 7},
    {"BadBank", 2, nullptr, [](auto& l) { return l.GetPtr(2, 0, &scratch, 1); }, "", 0, 1},
    {"BadPointer", 2, nullptr, [](auto& l) { return l.PutPtr(0, 8, 0, 1); }, "", 0, 6},
    {"PramCountZero", 2, nullptr, [](auto& l) { return l.ReadPRAM(0, 0, block, 1); }, "", 0, 15},
    {"DramCountZero", 2, nullptr, [](auto& l) { return l.WriteDRAM(0, 0, 0, block, 1); }, "", 0, 15},
    {"EepromLen17", 2, nullptr, [](auto& l) { return l.EepromCommand(17, 0); }, "", 0, 255},
    {"RunGen2", 2, nullptr, [](auto& l) { return l.Run(); }, "F0000 70 !"},
    {"RunGen1", 1, nullptr, [](auto& l) { return l.Run(); }, "W0000 5 70 !"},
    {"StopGen2", 2, [](auto& c) { c.running = true; }, [](auto& l) { return l.Stop(); }, "18 !"},
    {"StepGen2", 2, nullptr, [](auto& l) { return l.InterruptibleSingleStep(); }, "F0000 728 !"},
    {"SingleStepBit6Gen2", 2, [](auto& c) { c.reg[4] = 0x0041; },
     [](auto& l) { return l.SingleStep(); }, "X00B4 E ?2 F0001 X004B F0000 728 X00B4 E ?2 F0041 X004B !"},
    {"SingleStepBit6Gen1", 1, [](auto& c) { c.reg[4] = 0x0040; },
     [](auto& l) { return l.SingleStep(); },
     "W00B4 29 E ?2 W1440 29 W0000 5 728 W00B4 29 E ?2 W0040 5 W004B 29 !"},
    {"SingleStepNoBit6Gen2", 2, nullptr, [](auto& l) { return l.SingleStep(); }, "X00B4 E ?2 F0000 728 !"},
    {"JumpRomGen2", 2, nullptr, [](auto& l) { return l.JumpROM(0x1234, 0x56); }, "F5634 JU !"},
    {"JumpRomGen1", 1, nullptr, [](auto& l) { return l.JumpROM(0x34, 0x56); }, "W5634 5", 0, 19},
    {"SetConnectedGen1", 1, nullptr, [](auto& l) { return l.SetConnected(1); }, "", 0, 19},
    {"IsConnectedGen1", 1, nullptr, [](auto& l) { int v; return l.IsConnected(&v); }, "S ?1", 0, 19},
    {"SetConnectedGen2", 2, nullptr, [](auto& l) { return l.SetConnected(1); }, "C !"},
    {"ResetRepVariant2", 2, nullptr, [](auto& l) { return l.ResetREP(1); }, "R !"},
    {"ResetRepGen1", 1, [](auto& c) { c.pc() = 0x20; },
     [](auto& l) { return l.ResetREP(1); }, "W00B5 29 E ?2 W0020 P ?2 W001F P ?2"},
    {"PcThroughResetRepGen2", 2, nullptr, [](auto& l) { return l.PutReg(5, 0x0200, 1); }, "R ! F0200 X005B !"},
    {"PcThroughResetRepGen1", 1, [](auto& c) { c.pc() = 0x20; }, [](auto& l) { return l.PutReg(5, 0x0200, 1); },
     "W00B5 29 E ?2 W0020 P ?2 W001F P ?2 W0200 5 W005B 29 !"},
    {"ChipsetGen1", 1, nullptr,
     [](auto& l) {
         // The outputs start at values that differ from the expected ones, so the check proves
         // that GetChipsetInfo actually wrote each of them.
         int g = 0, v = -1, r = -1;
         const int ok = l.GetChipsetInfo(&g, &v, &r);
         // The lambda folds every check into one boolean, which becomes 1 on success and so
         // matches the row's default `result`.
         return ok && g == 1 && v == 0 && r == 0 && l.generation == 1;
     },
     "W0004 P ?2"},
    {"ChipsetGen2", 2, nullptr,
     [](auto& l) {
         // Generation and variant are set wrong before the call, to show that GetChipsetInfo
         // replaces them. Afterwards the link must hold generation 0 and variant 2, even though it
         // reports generation 2 through `g`.
         l.generation = 1;
         l.variant = 0;
         int g = 0, v = 0, r = 0;
         const int ok = l.GetChipsetInfo(&g, &v, &r);
         // `v` must come back as 8, the same number the fixture passes to the generation-2 chip
         // constructor.
         return ok && g == 2 && v == 8 && r == 0x0203 && l.generation == 0 && l.variant == 2;
     },
     "W0004 P ?2 V ?1"},
    {"PramReadGen2", 2, nullptr, [](auto& l) { return l.ReadPRAM(0x10, 2, block, 1); },
     "[2 W0010 P ?2 W0011 P ?2 ]"},
    {"PramWriteGen1", 1, nullptr,
     [](auto& l) {
         // Two distinct words, so each one can be found at its own place in the expected sequence.
         const word w[2] = {0xAAAA, 0x5555};
         return l.WritePRAM(0x10, 2, w, 1);
     },
     "WAAAA 5 W0010 6 W5555 5 W0011 6 !"},
    {"DramSingleReadGen2", 2, [](auto& c) { c.ptr[0][0] = 5; },
     [](auto& l) { return l.ReadDRAM(0, 0x100, 4, block, 1); },
     "X12B0 E ?2 [4 X1D00 X02B0 E ?2 X1D01 X02B0 E ?2 X1D02 X02B0 E ?2 X1D03 X02B0 E ?2 ] X1C05 !"},
    {"DramSingleReadGen1", 1, [](auto& c) { c.ptr[1][0] = 0x0800; },
     [](auto& l) { return l.ReadDRAM(1, 0x100, 2, block, 1); },
     "W12B8 29 E ?2 [2 W9D00 29 W03B0 29 E ?2 W9D01 29 W03B0 29 E ?2 ] W0800 5 W528B 29 !"},
    {"DramStreamedReadGen2", 2, [](auto& c) { c.ptr[1][0] = 7; },
     [](auto& l) { return l.ReadDRAM(1, 0x200, 5, block, 1); },
     "X12BC E ?2 X12B8 E ?2 X9E00 [5 X03B4 E ?2 X03B4 E ?2 X03B4 E ?2 X03B4 E ?2 X03B4 E ?2 ] X9C07 !"},
    {"DramStreamedReadClearsPtr4Gen2", 2, [](auto& c) { c.ptr[0][4] = 0x8000; },
     [](auto& l) { return l.ReadDRAM(0, 0x10, 5, block, 0); },
     "X12B4 E ?2 X12B0 E ?2 X1C10 F0000 X524B [5 X02B4 E ?2 X02B4 E ?2 X02B4 E ?2 X02B4 E ?2 X02B4 E ?2 ] "
     "F8000 X524B X1C00"},
    {"DramSingleWriteGen2", 2, nullptr,
     [](auto& l) {
         const word w[2] = {0x1111, 0x2222};
         return l.WriteDRAM(0, 0x30, 2, w, 1);
     },
     "X12B0 E ?2 X1C30 F1111 X42B0 X1C31 F2222 X42B0 X1C00 !"},
    {"DramSingleWriteGen1", 1, nullptr,
     [](auto& l) {
         const word w[1] = {0x1111};
         return l.WriteDRAM(1, 0x30, 1, w, 1);
     },
     "W12B8 29 E ?2 W9C30 29 W1111 5 W43B0 29 W9C00 29 !"},
    {"DramStreamedWriteGen2", 2, nullptr,
     [](auto& l) {
         // Five words here send a sequence shaped differently from the two-word write above, which
         // is the difference between the Streamed and Single rows.
         static const word w[5] = {1, 2, 3, 4, 5};
         return l.WriteDRAM(1, 0x40, 5, w, 1);
     },
     "X12BC E ?2 X12B8 E ?2 X9C40 F0001 X43B4 F0002 X43B4 F0003 X43B4 F0004 X43B4 F0005 X43B4 X9C00 !"},
    {"DramStreamedWriteGen1", 1, nullptr,
     [](auto& l) {
         static const word w[5] = {1, 2, 3, 4, 5};
         return l.WriteDRAM(0, 0x40, 5, w, 1);
     },
     "W12B4 29 E ?2 W12B0 29 E ?2 W1C40 29 W0001 5 W42B4 29 W0002 5 W42B4 29 W0003 5 W42B4 29 "
     "W0004 5 W42B4 29 W0005 5 W42B4 29 W1C00 29 !"},
    {"ConfigEepromGen1", 1, nullptr, [](auto& l) { return l.ConfigEEPROM(1); },
     "W00BD 29 E ?2 W12B8 29 E ?2 W8001 5 W528B 29 W0004 5 W43B0 29 W9C00 29 ! "
     "W12B8 29 E ?2 W4001 5 W528B 29 W00D0 5 W43B0 29 W9C00 29 "
     "W12B8 29 E ?2 [1 W4001 5 W528B 29 W03B0 29 E ?2 ] W9C00 29 !"},
};

// Each test is named from the row's `name` field, so names must be unique and use only characters
// that gtest accepts in a test name.
INSTANTIATE_TEST_SUITE_P(Protocol, Sequences, testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
