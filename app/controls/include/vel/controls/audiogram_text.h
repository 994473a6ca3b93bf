// The text form of an audiogram: three curves of eleven thresholds as lines key=value.
//
// For each frequency f in order, three lines: LLf (air conduction), BCf (bone conduction) and
// USf (uncomfortable level), each with the value rounded to whole dB (halves to even); lines end
// with CR LF. A value counts as present only above -1; an absent one is written -99.
//
// Reading splits lines at CR LF, CR or LF, matches keys ignoring case (the first occurrence
// wins) and takes a value that, trimmed, is an optional sign and decimal digits within 32 bits;
// a missing key or any other value gives -99. No Qt, so the customer database can use it.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vel::controls {

inline constexpr std::size_t kAudiogramPoints = 11;
inline constexpr std::array<int, kAudiogramPoints> kAudiogramFrequencies = {125,  250,  500,  750,  1000, 1600,
                                                                           2000, 3000, 4000, 6000, 8000};
// The value every curve holds after clearing.
inline constexpr double kAudiogramMissing = -99;
// The value a point removed with the mouse keeps in memory.
inline constexpr double kAudiogramRemoved = -1;

using AudiogramCurve = std::array<double, kAudiogramPoints>;

struct AudiogramCurves {
    AudiogramCurve air;    // air conduction
    AudiogramCurve bone;   // bone conduction
    AudiogramCurve ucl;    // uncomfortable level
    // All three curves missing.
    static AudiogramCurves cleared();
    friend bool operator==(const AudiogramCurves&, const AudiogramCurves&) = default;
};

inline bool audiogramValuePresent(double v) { return v > -1; }

// The 33-line text (UTF-8, ASCII only).
std::string audiogramToText(const AudiogramCurves& curves);
// Never throws; every value not found or not readable is -99.
AudiogramCurves audiogramFromText(std::string_view text);

}  // namespace vel::controls
