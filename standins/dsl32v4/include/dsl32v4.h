/* DSL32V4: the DSL prescription library as this system calls it.
 *
 * Rows are 10 int16_t values in tenths of dB at 250, 500, 750, 1000, 1500, 2000, 3000, 4000,
 * 6000 and 8000 Hz; only these ten positions are read or written. DSL_NO_VALUE (-999) means that
 * a position has no value; a result position is DSL_NO_VALUE when an input it needs has none.
 *
 * Each function returns 0, or non-zero when it refuses its arguments (a selector outside its
 * range, a null row, an input value outside its range); then every result row it was given is
 * filled with DSL_NO_VALUE.
 *
 * The values this library computes are the project's own stand-in values, chosen only so that
 * the results behave plausibly: targets rise with the input level, are at or above the ear
 * threshold for a 65 dB input, and never exceed the maximum output. They are not clinical data;
 * replace the library with a validated one for any real fitting.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DSL_ROW_LENGTH 10
#define DSL_NO_VALUE (-999)

/* Selector ranges. */
#define DSL_MAX_AGE 120             /* years, 0 ... 120 */
#define DSL_MAX_TRANSDUCER 2        /* 0 insert earphone, 1 headphone, 2 sound field */
#define DSL_MAX_HT2SPL 3            /* 0 predicted, 1 RECD, 2 REUG, 3 REDD */
#define DSL_MAX_STYLE 3             /* 0 BTE, 1 CIC, 2 ITC, 3 ITE */
#define DSL_MAX_RE2CC 1             /* 0 predicted, 1 measured */
#define DSL_MAX_CIRCUIT 1           /* 0 wide dynamic range compression, 1 linear */
#define DSL_MAX_SPEECH_SPECTRUM 4   /* UWO child, Cox & Moore, international, soft, loud */
#define DSL_MAX_CT 5                /* compression threshold 40, 45, 50, 55, 60, 65 dB */

/* Input value ranges in tenths of dB; values outside are refused. */
#define DSL_MIN_LEVEL (-200)
#define DSL_MAX_LEVEL 1500
#define DSL_MIN_TRANSFORM (-500)
#define DSL_MAX_TRANSFORM 500
#define DSL_MAX_INPUT 1500

/* Thresholds (or any levels) in dB HL to ear SPL and 2-cc coupler SPL. The HL-to-SPL transform
 * of a position is ht2splRow's value when ht2spl is not 0 and the value is present, else the
 * library's predicted value for the transducer and age; the RE-to-2cc difference likewise with
 * re2cc, re2ccRow and the predicted value for the style and age. */
typedef int32_t DslCalcThreshold(int32_t age, int32_t transducer, int32_t ht2spl, int32_t style, int32_t re2cc,
                                 const int16_t* levelsHL, const int16_t* ht2splRow, const int16_t* re2ccRow,
                                 int16_t* earSPL, int16_t* couplerSPL);

/* The predicted upper limits of comfort for thresholds in dB HL, in ear SPL (with the predicted
 * HL-to-SPL transform) and coupler SPL (RE-to-2cc as in DslCalcThreshold). */
typedef int32_t DslCalcUpperLimit(int32_t age, int32_t transducer, int32_t style, int32_t re2cc,
                                  const int16_t* thresholdsHL, const int16_t* re2ccRow, int16_t* upperEarSPL,
                                  int16_t* upperCouplerSPL);

/* Target output levels in ear SPL for the input levels of inputLevel (dB SPL), from the ear
 * thresholds and maximum outputs. reserved must be 0. tensRow, r6, r7 and r8 are not read. A
 * position whose maximum output is below its threshold has no target. */
typedef int32_t DslCalcOutput(int32_t age, int32_t style, int32_t re2cc, int32_t circuit, int32_t speechSpectrum,
                              int32_t reserved, int32_t ct, const int16_t* tensRow, const int16_t* thresholdEarSPL,
                              const int16_t* maxOutput, const int16_t* inputLevel, int16_t* targetOutput,
                              const int16_t* r6, const int16_t* r7, const int16_t* r8);

DslCalcThreshold CalcThreshold;
DslCalcUpperLimit CalcUpperLimit;
DslCalcOutput CalcOutput;

#ifdef __cplusplus
}
#endif
