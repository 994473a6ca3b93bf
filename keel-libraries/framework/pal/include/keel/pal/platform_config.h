// PlatformConfig: the platform's own configuration, owned by the product layer and passed to
// the PAL computations as an argument. Members stand in their construction order with their
// defaults; the register blocks that carry them (0, 10, 62, 63) are described member by member
// in one table, keel::prol::PlatformFields(). Members named BitsN or BytesN hold block 0 fields
// starting at bit N whose meaning is not settled: they travel unchanged between the record and
// the registers.
#pragma once

#include <cstdint>

namespace keel::pal {

inline constexpr int kIoStageValues = 11;

struct PlatformConfig {
    // Block 0, bits 0..145.
    std::int32_t Bits0 = 5;            // 0..2
    std::int32_t Bits3 = 2;            // 3..4
    std::int32_t Bits10 = 5;           // 10..13
    std::int32_t Bits14 = 2;           // 14..17
    std::int32_t Bits18 = 0;           // 18
    std::int32_t Bits19 = 0;           // 19..22
    std::int32_t PlatformValueA = 1;   // 23 (control parameter MS0PullUpDown)
    std::int32_t PlatformValueB = 1;   // 24 (control parameter MS1PullUpDown)
    std::int32_t Bits25 = 0;           // 25
    std::uint8_t Bytes26[10] = {125, 164, 97, 203, 203, 245, 245, 157, 44, 32};  // 26..105
    std::int32_t Bytes106[5] = {20, 20, 20, 20, 20};                           // 106..145

    // Block 0, bits 146..239.
    std::int32_t Bits171 = 3;          // 171..172
    std::int32_t Bits173 = 1;          // 173..174
    std::int32_t ReceiverFlag = 0;     // 175; set for the second receiver kind (ApplyHybrid)
    std::int32_t FirstOption = 0;      // 176 (ApplyHybrid)
    std::int32_t SecondOption = 0;     // 181 (ApplyHybrid)
    std::int32_t ClearedA = 0;         // 182; cleared by ApplyHybrid
    std::int32_t Bits166 = 11;         // 166..170
    std::int32_t Bits146[4] = {11, 11, 11, 11};  // 146..165, four 5-bit fields
    std::int32_t Bits177 = 0;          // 177..180, bit-reversed
    std::int32_t ClearedB = 0;         // 183, stored inverted; cleared by ApplyHybrid
    std::int32_t Bits184 = 19;         // 184..191
    std::int32_t Bits192 = 48;         // 192..199
    std::int32_t OneShotA = 0;         // 200; cleared before every memory build
    std::int32_t OneShotB = 0;         // 201; cleared before every memory build
    std::int32_t Bits202 = 1;          // 202
    std::int32_t Bits203 = 1;          // 203
    std::int32_t Bits204 = 10240;      // 204..217
    std::int32_t Bits218 = 191;        // 218..227
    std::int32_t Bits228[4] = {0, 0, 0, 0};  // 228..231
    std::int32_t Bits232 = 20;         // 232..239

    double SmoothingCoefficient = 0.00317;  // block 10 (ApplyHybrid)
    std::int32_t ConfigRevision = 1;        // block 62 bits 57..72, written (and stored back) as 2

    float ReferenceLevel = 6.558f;      // input reference level (dB), as stored
    float AltReferenceLevel = 5000.0f;  // block 63's first float when the hybrid value is 2
    float OutputLevel = 2.607f;         // output reference level (dB), as stored
    std::int32_t PatchScale = 255;      // P of the program words (block 62 bits 116..123)
    std::int32_t TrimmerRanges[4] = {255, 255, 255, 255};  // R1..R4 (block 62 bits 125..156)
    std::int32_t VolumeSteps = 255;     // volume-control step count
    std::int32_t ConfigField = 0;       // block 62 bits 48..56
    std::int32_t IoStageOverride = 0;   // 1: the output stage takes IoStage
    // Output-stage values in block bit order (inverted 5-bit, 3-bit, 2-bit, two inverted 5-bit,
    // six words).
    std::int32_t IoStage[kIoStageValues] = {11, 5, 3, 11, 6, 1024, 2896, 8192, 16383, 16383, 16383};
    std::int32_t Block8ValueFlag = 0;  // 1: the block-8 value comes from Block8Value
    std::int32_t Block8Value = 0;      // 20-bit signed
    std::int32_t GainOverride = 0;     // 1: header gain = ReferenceLevel - GainOffset
    float GainOffset = -140.0f;
    std::int32_t ReferenceFrequencyHz = 1000;  // transducer reference frequency
    float ClockHz = 2048000.0f;        // filter sample rate = clock / 64
    std::int32_t AltClockDivider = 7;  // block 0 bits 5..9 while ClockSelect is set
    float AltClockHz = 1536000.0f;
    std::int32_t MainClockDivider = 7;  // block 0 bits 5..9 otherwise
    float MainClockHz = 2048000.0f;
    std::int32_t ClockSelect = 0;      // 1: the 1536000 Hz clock
    std::int32_t Bits124 = 0;          // block 62 bit 124
    std::int32_t PatchOffset = 100;    // N of the program words (block 62 bits 160..167)
    std::int32_t PatchFlag = 0;        // F of the program words (block 62 bit 168)
    std::int32_t Bits157 = 0;          // block 62 bit 157

    // The configured-with record (block 62).
    std::int32_t LibraryId = 0;
    std::int32_t ProductId = 0;
    std::int32_t ManufacturerId = 0;
};

}  // namespace keel::pal
