// The gain curves of a setting (per channel and per band, both ways), the system shape and input
// calibration of a calibration curve, the attack and release coefficients of a setting and the
// current channel levels. The words come from and go to the pure codecs of curve_words.h.
#include <algorithm>
#include <array>
#include <string>

#include "curve_words.h"
#include "model_form.h"
#include "sigwork/alg_comp.h"

namespace sigwork {

namespace {

using detail::ChannelCurve;
using detail::kRecordWords;

// Moves the gain curves of channels and bands, the system shape, the input calibration, the attack
// and release coefficients and the channel levels between AlgComp's fields and named DSP
// variables. Each transfer checks PLoad (and, where it takes one, the setting), finds the variable
// by name in the DSP symbol table, converts with the detail codecs and reads or writes words. Gain
// records and system shape points are preceded by one exponent word, so those blocks start at
// before(address). ChannelChanged, BandsChanged and LastGainExponent carry state between calls: a
// transfer clears the marks it has sent, and a changed exponent forces a full write.
constexpr int kMailbox = 11;
constexpr char kGainRecords[] = "Gainfunction_Parameters1";
constexpr int kRecordsLength = AlgComp::kChannels * kRecordWords;  // words of the 14 records
constexpr int kCurveWords = 1 + kRecordsLength;                     // the exponent word before them
constexpr char kBandMask[] = "BandsFreq";
constexpr char kTimes[] = "ARLong_AlphasBetas1";
// One attack and one release coefficient per channel, interleaved as words 2 * ch and 2 * ch + 1.
constexpr int kTimeWords = 2 * AlgComp::kChannels;
constexpr char kLevels[] = "Channel_DB";
// Each band takes a header word and its six record words; with four bands (three boundaries) that
// is 28 words.
constexpr int kBandCommandWords = AlgComp::kBands * (1 + kRecordWords);

// The first channel of a band.
int bandStart(const AlgComp& a, int band) { return band == 0 ? 0 : a.BandsBoundFreq[band - 1]; }

// For example "In_Cal" with curve 2 gives "In_Cal2"; each calibration curve has its own variable.
std::string numbered(std::string_view name, int curve) { return std::string(name) + std::to_string(curve); }

// The exponent word sits one word before the records or shape points that the symbol table names.
uint16_t before(uint16_t address) { return static_cast<uint16_t>(address - 1); }

}  // namespace

// 1 only when the variable exists and has at least minLength words; FindDSPVar records the error
// for a missing name, and a short variable gets kErrVarLayout.
int AlgComp::findVariable(std::string_view name, int minLength, uint16_t& address, char& mem) {
    int length = 0;
    if (!FindDSPVar(name, address, length, mem)) return 0;
    if (length >= minLength) return 1;
    SetErrorString(kErrVarLayout);
    return 0;
}

// The address is moved to the setting's copy by settingAddress; callers then read or write the
// exponent word at before() this address.
int AlgComp::locateGainRecords(int setting, uint16_t& address, char& mem) {
    if (!findVariable(kGainRecords, kRecordsLength, address, mem)) return 0;
    address = settingAddress(address, setting);
    return 1;
}

int AlgComp::TransmitIGCurve(int setting, int onlyChanged) {
    if (!acceptSetting(setting) || !PLoad()) return 0;
    // With onlyChanged and no channel marked there is nothing to send, and the DSP is not touched.
    if (onlyChanged && std::none_of(std::begin(ChannelChanged), std::end(ChannelChanged), [](int m) { return m; }))
        return 1;
    uint16_t address = 0;
    char mem = 0;
    if (!locateGainRecords(setting, address, mem)) return 0;
    std::array<uint16_t, kCurveWords> words{};
    const std::span<uint16_t> records = std::span(words).subspan(1);
    // The channel records and their common exponent are built together; a non-finite value stops
    // the transfer before anything is written.
    if (!detail::buildFormRecords(detail::channelForm(*this), kChannels, words[0], records)) {
        SetErrorString(kErrValue);
        return 0;
    }
    const int exponent = words[0];

    // Every record is scaled by the exponent, so a new exponent makes the stored records stale and
    // the whole block, exponent word first, goes out; all marks are then cleared.
    if (!onlyChanged || exponent != LastGainExponent) {
        if (!DSPWriteBlock(mem, before(address), kCurveWords, words)) return 0;
        std::fill(std::begin(ChannelChanged), std::end(ChannelChanged), 0);
        LastGainExponent = exponent;
        return 1;
    }
    // Runs of marked channels, each written when an unmarked channel follows or at the last
    // channel. A failed run stays open, takes in later marked channels and goes out again.
    int result = 1, first = -1, last = -1;
    for (int ch = 0; ch < kChannels; ++ch) {
        if (ChannelChanged[ch]) {
            if (first < 0) first = ch;
            last = ch;
        }
        // For example, with marks on channels 2, 3 and 7, channel 4 writes records 2..3 (12 words
        // at address + 12) and channel 8 writes record 7; a mark on the last channel is written at
        // that channel itself.
        if (first < 0 || (ChannelChanged[ch] && ch < kChannels - 1)) continue;
        const int count = (last - first + 1) * kRecordWords;
        // The offset is the same in DSP memory and in records, because address names the first
        // record and words[0] is not part of records.
        result = DSPWriteBlock(mem, static_cast<uint16_t>(address + kRecordWords * first), count,
                               records.subspan(static_cast<size_t>(kRecordWords * first), static_cast<size_t>(count)));
        if (result) {
            std::fill(ChannelChanged + first, ChannelChanged + last + 1, 0);
            first = -1;
        }
    }
    // The result of the last write attempted, or 1 when no run was written.
    return result;
}

int AlgComp::TransmitIGCurveBands(int setting) {
    if (!acceptSetting(setting) || !PLoad()) return 0;
    // Band curves go out only when BandsChanged is set; the filters are transferred either way.
    if (BandsChanged && !sendBandCurves(setting)) return 0;
    return transferFilters(setting);
}

int AlgComp::sendBandCurves(int setting) {
    uint16_t address = 0;
    char mem = 0;
    if (!locateGainRecords(setting, address, mem)) return 0;
    uint16_t exponent = 0;
    // The band records get their own exponent, computed from the band curves alone.
    std::array<uint16_t, kBands * kRecordWords> records{};
    if (!detail::buildFormRecords(detail::bandForm(*this), kBands, exponent, records)) {
        SetErrorString(kErrValue);
        return 0;
    }
    // Each band's command: its header, then its record.
    std::array<uint16_t, kBandCommandWords> commands{};
    for (int b = 0; b < kBands; ++b) {
        uint16_t* command = &commands[static_cast<size_t>(b * (1 + kRecordWords))];
        // The header names the setting, the band's channel count and its first channel; with
        // bounds {3, 7, 10}, band 1 starts at channel 3.
        command[0] = detail::bandCommand(setting, BandChannelCount[b], bandStart(*this, b));
        std::copy_n(&records[static_cast<size_t>(b * kRecordWords)], kRecordWords, command + 1);
    }

    // A failed write has recorded its error.
    if (!DSPWriteWord(mem, before(address), exponent)) return 0;
    const BrCalls& br = Br();
    for (size_t i = 0; i < commands.size(); ++i) {
        // The exponent word was written straight to memory, the records travel as mailbox
        // commands; only the last command word is put with flush 1, and each earlier one is
        // followed by pacing().
        const int flush = i + 1 == commands.size() ? 1 : 0;
        if (!br.BrPutRegBuf(kMailbox, commands[i], flush)) return brFailure();
        if (!flush) pacing();
    }
    uint16_t maskAddress = 0;
    int length = 0;
    char maskMem = 0;
    // The boundaries go to the setting's slot of BandsFreq as a bit mask, after the curves.
    if (!FindDSPVar(kBandMask, maskAddress, length, maskMem) ||
        !DSPWriteWord(maskMem, settingAddress(maskAddress, setting), detail::bandMask(BandsBoundFreq)))
        return 0;
    // Cleared only after every step succeeded, so a failed transfer leaves the bands marked for
    // the next TransmitIGCurveBands.
    BandsChanged = 0;
    return 1;
}

int AlgComp::stopAndRestart() {
    // The program does not run until the restart succeeds.
    RestartPending = true;
    // A failed stop leaves RestartPending set and returns what brFailure reports.
    if (!Br().BrBreakSafeStopDSP()) return brFailure();
    return RestartDSP();
}

int AlgComp::readChannelCurves(int setting) {
    uint16_t address = 0;
    char mem = 0;
    std::array<uint16_t, kCurveWords> words{};
    // The exponent word and all records in one read, starting one word before the records.
    if (!locateGainRecords(setting, address, mem) || !DSPReadBlock(mem, before(address), kCurveWords, words)) return 0;
    std::array<ChannelCurve, kChannels> curves;
    detail::decodeGainRecords(words[0], std::span(words).subspan(1), curves);
    const detail::ModelForm channels = detail::channelForm(*this);
    for (int ch = 0; ch < kChannels; ++ch) channels.store(ch, curves[ch]);
    // The model now matches the DSP, so no channel stays marked; LastGainExponent is left as it
    // was.
    std::fill(std::begin(ChannelChanged), std::end(ChannelChanged), 0);
    return 1;
}

int AlgComp::ReadIGCurve(int setting) {
    if (!acceptSetting(setting) || !PLoad()) return 0;
    return readChannelCurves(setting);
}

int AlgComp::ReadIGCurveBands(int setting) {
    if (!acceptSetting(setting) || !PLoad()) return 0;
    uint16_t address = 0, mask = 0;
    int length = 0;
    char mem = 0;
    if (!FindDSPVar(kBandMask, address, length, mem) || !DSPReadWord(mem, settingAddress(address, setting), mask))
        return 0;
    int bounds[kBands - 1] = {};
    // A mask with fewer than three boundaries among channels 1..13, or boundaries that
    // SetIGCurveBandsFreq rejects, gives kErrValue before any curve is read.
    if (!detail::bandBoundaries(mask, bounds) || !SetIGCurveBandsFreq(bounds)) {
        SetErrorString(kErrValue);
        return 0;
    }
    if (!readChannelCurves(setting)) return 0;
    // Each band as its first channel.
    const detail::ModelForm channels = detail::channelForm(*this), bands = detail::bandForm(*this);
    // The band curves are not read on their own: with bounds {3, 7, 10}, bands 0..3 take the
    // curves of channels 0, 3, 7 and 10.
    for (int b = 0; b < kBands; ++b) bands.store(b, channels.curve(bandStart(*this, b)));
    BandsChanged = 0;
    return 1;
}

int AlgComp::SetSystemShape(std::span<const int, kShapePoints> shape, int curve) {
    uint16_t address = 0;
    char mem = 0;
    // The variable must hold the 32 points; the exponent word before it makes the block 33 words.
    if (!PLoad() || !findVariable(numbered("System_Cal", curve), kShapePoints, address, mem)) return 0;
    std::array<uint16_t, kShapePoints + 1> words{};
    if (!detail::encodeSystemShape(shape, words)) {
        SetErrorString(kErrValue);
        return 0;
    }
    return DSPWriteBlock(mem, before(address), static_cast<int>(words.size()), words);
}

int AlgComp::GetSystemShape(std::span<int, kShapePoints> shape, int curve) {
    uint16_t address = 0;
    char mem = 0;
    if (!PLoad() || !findVariable(numbered("System_Cal", curve), kShapePoints, address, mem)) return 0;
    std::array<uint16_t, kShapePoints + 1> words{};
    if (!DSPReadBlock(mem, before(address), static_cast<int>(words.size()), words)) return 0;
    detail::decodeSystemShape(words, shape);
    return 1;
}

int AlgComp::Calibrate(std::span<const int, kChannels> calibration, int curve) {
    uint16_t address = 0;
    char mem = 0;
    if (!PLoad() || !findVariable(numbered("In_Cal", curve), kChannels, address, mem)) return 0;
    std::array<uint16_t, kChannels> words{};
    // One Q8.8 word per channel at the variable's own address, with no exponent word; 3 dB gives
    // 0x0300 and -3 dB gives 0xFD00.
    std::transform(calibration.begin(), calibration.end(), words.begin(), detail::calibrationWord);
    return DSPWriteBlock(mem, address, kChannels, words);
}

int AlgComp::ReadInputCalibration(std::span<int, kChannels> calibration, int curve) {
    uint16_t address = 0;
    char mem = 0;
    if (!PLoad() || !findVariable(numbered("In_Cal", curve), kChannels, address, mem)) return 0;
    std::array<uint16_t, kChannels> words{};
    if (!DSPReadBlock(mem, address, kChannels, words)) return 0;
    std::transform(words.begin(), words.end(), calibration.begin(), detail::calibrationValue);
    return 1;
}

int AlgComp::SetAttackReleaseTime(int setting, std::span<int, kChannels> attack, std::span<int, kChannels> release) {
    uint16_t address = 0;
    char mem = 0;
    if (!acceptSetting(setting) || !PLoad() || !findVariable(kTimes, kTimeWords, address, mem)) return 0;
    std::array<uint16_t, kTimeWords> words{};
    for (int ch = 0; ch < kChannels; ++ch) {
        // Times below 1 are raised to 1 in the caller's spans too, so the caller sees the values
        // sent; an attack of 8 gives 1 - 0.5^(8/8) = 0.5, about half of 32767.
        attack[ch] = std::max(attack[ch], 1);
        release[ch] = std::max(release[ch], 1);
        words[2 * ch] = detail::timeCoefficient(attack[ch], detail::kAttackBase);
        words[2 * ch + 1] = detail::timeCoefficient(release[ch], detail::kReleaseBase);
    }
    // Unlike the calibration and level variables, the coefficients are written to the setting's
    // copy.
    return DSPWriteBlock(mem, settingAddress(address, setting), kTimeWords, words);
}

int AlgComp::ReadAttackReleaseTime(int setting, std::span<int, kChannels> attack, std::span<int, kChannels> release) {
    uint16_t address = 0;
    char mem = 0;
    if (!acceptSetting(setting) || !PLoad() || !findVariable(kTimes, kTimeWords, address, mem)) return 0;
    std::array<uint16_t, kTimeWords> words{};
    if (!DSPReadBlock(mem, settingAddress(address, setting), kTimeWords, words)) return 0;
    for (int ch = 0; ch < kChannels; ++ch) {
        // A zero word gives the largest int.
        attack[ch] = detail::coefficientTime(words[2 * ch], detail::kAttackBase);
        release[ch] = detail::coefficientTime(words[2 * ch + 1], detail::kReleaseBase);
    }
    return 1;
}

int AlgComp::GetPowers(std::span<float, kChannels> powers) {
    uint16_t address = 0;
    int length = 0;
    char mem = 0;
    if (!PLoad() || !FindDSPVar(kLevels, address, length, mem)) return 0;
    // Here the length must match exactly, not merely reach kChannels.
    if (length != kChannels) {
        SetErrorString(kErrVarLayout);
        return 0;
    }
    std::array<uint16_t, kChannels> words{};
    if (!DSPReadBlock(mem, address, kChannels, words)) return 0;
    std::transform(words.begin(), words.end(), powers.begin(), detail::channelPower);
    return 1;
}

}  // namespace sigwork
