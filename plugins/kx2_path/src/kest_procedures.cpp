// TDevice: the dumps, the memory copy, the parameter listing file, the target score, the check
// against uncomfortable levels and the two fitting procedures. They work through the device's
// own operations.
#include <array>
#include <cmath>
#include <limits>

#include "device_support.h"
#include "vel/contract/device_identifier.h"
#include "vel/dsp_format/dsp_format.h"
#include "vel/replace_file.h"
#include "vel/kx2/kest_device.h"
#include "vel/kx2/kest_plugin.h"
#include "vel/kx2/kest_procedures.h"
#include "vel/plugin_ui/presenter.h"
#include "vel/text/format.h"
#include "vel/text/number.h"
#include "vel/text/strings.h"
#include "vel/text/utf.h"

namespace vel::kx2 {

namespace {

using qor::ConfigField;
using qor::ParamField;

// Ascending, and in the same order as the values targetValues returns, so targetAt can pair index
// i of both arrays and interpolate between neighbouring entries.
constexpr std::array<int, 11> kTargetFrequencies = {125, 250, 500, 750, 1000, 1500, 2000, 3000, 4000, 6000, 8000};
// The nine frequencies settingScore sums over; 125 and 8000 Hz are not scored.
constexpr std::array<int, 9> kScoreFrequencies = {250, 500, 750, 1000, 1500, 2000, 3000, 4000, 6000};
// Paired by index with the eleven limits from targetValues in Get_CheckUCL, so limits[5] is
// compared with the response at 1600 Hz.
constexpr std::array<int, 11> kCheckUclFrequencies = {125, 250, 500, 750, 1000, 1600, 2000, 3000, 4000, 6000, 8000};
// Input levels of the sample output graphs Get_DeviceDump writes for each memory, written in this
// order.
constexpr std::array<int, 3> kDumpLevels = {50, 65, 80};
// Frequencies of the points in each dumped graph, written in exactly this order.
constexpr std::array<int, 11> kDumpFrequencies = {125, 250, 500, 750, 1500, 1000, 2000, 3000, 4000, 6000, 8000};

// Pairs an equaliser gain parameter with the frequency at which autofit reads that band's targets
// and responses.
struct EqualiserBand {
    const char16_t* name;
    int frequency;
};
constexpr EqualiserBand kEqualiserBands[] = {
    {u"EQ1000_gain", 1000}, {u"EQ1500_gain", 1500}, {u"EQ2000_gain", 2000}, {u"EQ2500_gain", 2500},
    {u"EQ3000_gain", 3000}, {u"EQ3500_gain", 3500}, {u"EQ4000_gain", 4000}, {u"EQ4500_gain", 4500},
    {u"EQ5000_gain", 5000}, {u"EQ6500_gain", 6500}};

// The names Set_MemoryDump takes back, in order.
constexpr const char16_t* kMemoryDumpNames[] = {
    u"LowCutSlope", u"OverallGain", u"EQ1000_gain", u"EQ1500_gain", u"EQ2000_gain", u"EQ2500_gain", u"EQ3000_gain",
    u"EQ3500_gain", u"EQ4000_gain", u"EQ4500_gain", u"EQ5000_gain", u"EQ6500_gain", u"HighCut",     u"EQ1Centre",
    u"CR1",         u"CR2",         u"Crossover",   u"AGCO",        u"ExternalVC",  u"ExternalLowCutSlope"};

// The names CopyMemoryTo leaves alone.
constexpr const char* kNotCopied[] = {"input_mux",    "preamp_gain",   "hp_filter_corner", "TH2",
                                      "HC_time_const", "HC_expansion", "TH1",              "LC_time_const",
                                      "LC_expansion",  "MPO_time_const", "ExternalLowCutSlope"};

// Compares code unit by code unit after folding only ASCII A to Z to lower case, so other letters
// must match exactly; strings of different length never match.
bool equalIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y) return false;
    }
    return true;
}

// Lines of a text, split at CR LF, LF or CR.
std::vector<std::u16string> lines(std::u16string_view text) {
    std::vector<std::u16string> out;
    std::u16string line;
    // A CR LF pair ends one line, and so does a lone CR or LF, so "a\r\nb\n\nc" gives "a", "b",
    // "", "c"; empty lines inside the text are kept.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' || text[i] == u'\n') {
            out.push_back(line);
            line.clear();
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else {
            line += text[i];
        }
    }
    // A last line with no line end is kept only if it is non-empty, so "a\n" gives just "a" and an
    // empty text gives no lines.
    if (!line.empty()) out.push_back(line);
    return out;
}

// The program parameters that parameterListing writes for each program column, in this order.
const ParamField kListedProgramFields[] = {
    ParamField::input_mux,      ParamField::preamp_gain,    ParamField::hp_filter_order, ParamField::hp_filter_corner,
    ParamField::lp_filter_corner, ParamField::feedback_notch, ParamField::channel_crossover, ParamField::HC_ratio,
    ParamField::HC_threshold,   ParamField::HC_time_const,  ParamField::HC_expansion,    ParamField::LC_ratio,
    ParamField::LC_threshold,   ParamField::LC_time_const,  ParamField::LC_expansion,    ParamField::EQ1000_gain,
    ParamField::EQ1500_gain,    ParamField::EQ2000_gain,    ParamField::EQ3000_gain,     ParamField::EQ3500_gain,
    ParamField::EQ4000_gain,    ParamField::EQ4500_gain,    ParamField::EQ5000_gain,     ParamField::EQ6500_gain,
    ParamField::matrix_gain,    ParamField::MPO_level,      ParamField::MPO_time_const,  ParamField::aux2};

}  // namespace

// Gathers the eleven target levels in the order of kTargetFrequencies; Level750 is the one integer
// field and is widened to double.
std::array<double, 11> targetValues(const TTargetList& t) {
    return {t.Level125, t.Level250, t.Level500, static_cast<double>(t.Level750), t.Level1000, t.Level1500,
            t.Level2000, t.Level3000, t.Level4000, t.Level6000, t.Level8000};
}

// Gives the target at any frequency by linear interpolation between the two neighbouring table
// points and holds the end values outside the table.
double targetAt(const std::array<double, 11>& values, double frequency) {
    size_t i = 0;
    while (i + 1 < kTargetFrequencies.size() && kTargetFrequencies[i + 1] <= frequency) ++i;
    // Exact hits, frequencies above 8000 Hz (i is the last index) and frequencies below 125 Hz (i
    // stays 0) take the table value unchanged.
    if (kTargetFrequencies[i] == frequency || i + 1 == kTargetFrequencies.size() || frequency < kTargetFrequencies[0])
        return values[i];
    const double f0 = kTargetFrequencies[i], f1 = kTargetFrequencies[i + 1];
    // For 2500 Hz, f0 = 2000 and f1 = 3000, so the result lies halfway between the 2000 Hz and
    // 3000 Hz targets.
    return values[i] + (values[i + 1] - values[i]) * (frequency - f0) / (f1 - f0);
}

// Builds the text that Test writes: one block for each program column 0 and 1, then every
// configuration field, each as "name := value" with CR LF endings, for example "MPO_level[1] :=
// 12".
std::string parameterListing(const TQorParams& params, const TQorConfig& config) {
    std::string text;
    for (int column : {0, 1}) {
        text += column == 0 ? "-- Programm 1 --\r\n" : "-- Programm 2 --\r\n";
        for (ParamField f : kListedProgramFields)
            text += Format("%s[%d] := %d\r\n", qor::kParamFieldNames[static_cast<size_t>(f)], column,
                           qor::get(params, f, column));
    }
    text += "-- Config --\r\n";
    // Config fields are walked by index from 0 to kConfigFieldCount - 1, and each name is taken
    // from kConfigLayout at the same index.
    for (int f = 0; f < qor::kConfigFieldCount; ++f)
        text += Format("Config.%s := %d\r\n", qor::kConfigLayout[static_cast<size_t>(f)].name,
                       qor::get(config, static_cast<ConfigField>(f)));
    return text;
}

// ---- scores

double TDevice::targetFittingScore(int32_t frequency, int32_t inputLevel, double target) {
    // The score is the absolute distance between the response at this input level and frequency
    // and the target.
    const double r = response(inputLevel, frequency);
    double score = std::fabs(r - target);
    // Below 50 dB input, a response under the target counts more: a distance d becomes (d/2)^2 +
    // d, so 4 dB under scores 8 while 4 dB over still scores 4.
    if (inputLevel < 50 && r < target) score = (score / 2) * (score / 2) + score;
    return score;
}

HRESULT TDevice::Get_CalcTargetFittingScore(int32_t frequency, int32_t inputLevel, double targetOutput,
                                            double* score) noexcept {
    // A null out pointer is refused before any work is done; errors thrown while scoring are
    // turned into an HRESULT by safecall.
    if (!score) return E_POINTER;
    return safecall([&] { *score = targetFittingScore(frequency, inputLevel, targetOutput); });
}

// Sums the fitting scores at 40 and 80 dB input over kScoreFrequencies, with targets interpolated
// from the two lists; lower is better, and 0 means every point was met.
double TDevice::settingScore(const TTargetList& targets40, const TTargetList& targets80) {
    // Cleared before the responses are read, as the fitting loops also do after they change
    // values.
    graphPrepared_ = false;
    const std::array<double, 11> t40 = targetValues(targets40), t80 = targetValues(targets80);
    double sum = 0;
    for (int f : kScoreFrequencies)
        sum += targetFittingScore(f, 40, targetAt(t40, f)) + targetFittingScore(f, 80, targetAt(t80, f));
    return sum;
}

// ---- fitting

void TDevice::autofit(const TTargetList& targets40, const TTargetList& targets80) {
    TDSP_Parameter& overall = parameter(u"OverallGain");
    TDSP_Parameter& lowCut = parameter(u"LowCutSlope");
    TDSP_Parameter& highCut = parameter(u"HighCut");
    parameter(u"Crossover");
    TDSP_Parameter& cr1 = parameter(u"CR1");
    TDSP_Parameter& cr2 = parameter(u"CR2");
    // CR1 and CR2 start at index 0 and every equaliser band at index 4, so the gain and cut search
    // below scores against fixed values for them.
    cr1.setValue(0);
    cr2.setValue(0);
    for (const EqualiserBand& band : kEqualiserBands) parameter(band.name).setValue(4);

    graphPrepared_ = false;
    // Any score below this replaces it, so keep is overwritten at the first combination tried
    // unless every score is 1000000 or more.
    double best = 1000000;
    // Holds the top index of each parameter, which is used only if no combination scores below
    // best.
    int32_t keep[3] = {overall.spec().count() - 1, lowCut.spec().count() - 1, highCut.spec().count() - 1};
    // Searches every index of OverallGain, LowCutSlope and HighCut from the top down; with 10, 4
    // and 3 values that is 120 calls of settingScore. Only a strictly lower score replaces best,
    // so a tie goes to the combination met first, which has the higher indices.
    for (int32_t g = overall.spec().count() - 1; g >= 0; --g)
        for (int32_t l = lowCut.spec().count() - 1; l >= 0; --l)
            for (int32_t h = highCut.spec().count() - 1; h >= 0; --h) {
                overall.setValue(g);
                lowCut.setValue(l);
                highCut.setValue(h);
                const double score = settingScore(targets40, targets80);
                if (score < best) {
                    best = score;
                    keep[0] = g, keep[1] = l, keep[2] = h;
                }
            }
    graphPrepared_ = false;
    // The search leaves the last combination tried, all zeros, in place, so the winner is set
    // again here.
    overall.setValue(keep[0]);
    highCut.setValue(keep[2]);
    lowCut.setValue(keep[1]);

    const std::array<double, 11> t40 = targetValues(targets40), t80 = targetValues(targets80);
    // Bands are fitted one after another, each with the bands before it already at their chosen
    // index.
    for (const EqualiserBand& band : kEqualiserBands) {
        // A failure in one band abandons only that band; the bands after it are still fitted.
        try {
            TDSP_Parameter& gain = parameter(band.name);
            const double target40 = targetAt(t40, band.frequency), target80 = targetAt(t80, band.frequency);
            double smallest = std::numeric_limits<double>::infinity();
            int32_t winner = -1;
            // The two top indices of each gain are never tried; with fewer than three values the
            // loop does not run, winner stays -1 and the band keeps index 4.
            for (int32_t index = gain.spec().count() - 3; index >= 0; --index) {
                graphPrepared_ = false;
                gain.setValue(index);
                const double r40 = response(40, band.frequency), r80 = response(80, band.frequency);
                // Signed errors are summed with the 40 dB error counted twice, so they can cancel:
                // 2 dB under at 80 dB and 1 dB over at 40 dB gives e = 2 + 2 * (-1) = 0.
                const double e = std::fabs((target80 - r80) + 2 * (target40 - r40));
                if (e < smallest) {
                    smallest = e;
                    winner = index;
                }
            }
            // Only an index that was actually tried is applied.
            if (winner >= 0) gain.setValue(winner);
        } catch (...) {
        }
    }
}

// Uses only the first and third target lists, as the 40 and 80 dB targets of autofit. The levels
// and the second list are ignored, errors are swallowed and the result is always S_OK.
HRESULT TDevice::Autofit(int32_t, const TTargetList& targets1, int32_t, const TTargetList&, int32_t,
                         const TTargetList& targets3) noexcept {
    try {
        autofit(targets1, targets3);
    } catch (...) {
    }
    return S_OK;
}

// Reads the response at 120 dB input at each of the eleven target frequencies and returns true at
// the first one above its limit; a limit of 0 or less means no limit at that point.
bool TDevice::uclExceeded(const TTargetList& ucl) {
    const std::array<double, 11> limits = targetValues(ucl);
    for (size_t i = 0; i < kTargetFrequencies.size(); ++i) {
        graphPrepared_ = false;
        const double r = response(120, kTargetFrequencies[i]);
        if (limits[i] > 0 && limits[i] < r) return true;
    }
    return false;
}

// Runs Autofit first, then tries every combination of CR1, CR2 and AGCO indices for the lowest
// cost, keeping the gain, cut and equaliser values that Autofit chose.
HRESULT TDevice::Autofit2(int32_t level1, const TTargetList& targets1, int32_t level2, const TTargetList& targets2,
                          int32_t level3, const TTargetList& targets3, const TTargetList& ucl) noexcept {
    return safecall([&] {
        // Autofit always returns S_OK, so this check never throws.
        OleCheck(Autofit(level1, targets1, level2, targets2, level3, targets3));
        // Failures during the search are swallowed here and do not reach safecall.
        try {
            double best = 999999999;
            TDSP_Parameter& agco = parameter(u"AGCO");
            TDSP_Parameter& cr1 = parameter(u"CR1");
            TDSP_Parameter& cr2 = parameter(u"CR2");
            // If no combination scores below 999999999, all three parameters end at index 0.
            int32_t keep[3] = {0, 0, 0};
            // Indices are tried in ascending order. The number of scorings is the product of the
            // three counts, and each reads 18 responses plus up to 11 more for the limit check.
            for (int32_t a = 0; a < cr1.spec().count(); ++a)
                for (int32_t b = 0; b < cr2.spec().count(); ++b)
                    for (int32_t c = 0; c < agco.spec().count(); ++c) {
                        cr1.setValue(a);
                        cr2.setValue(b);
                        agco.setValue(c);
                        graphPrepared_ = false;
                        double s = settingScore(targets1, targets3);
                        // Exceeding any limit adds a fixed 100000, so a setting within the limits
                        // wins unless its own score is that much worse.
                        if (uclExceeded(ucl)) s += 100000;
                        // Adds a small bias toward low indices, with AGCO counting double: a = 1
                        // adds 1 and c = 1 adds 2. On a full tie the earlier, lower combination is
                        // kept.
                        s += a + b + 2 * c;
                        if (s < best) {
                            best = s;
                            keep[0] = a, keep[1] = b, keep[2] = c;
                        }
                    }
            cr1.setValue(keep[0]);
            cr2.setValue(keep[1]);
            agco.setValue(keep[2]);
        } catch (...) {
        }
    });
}

// Both out pointers must be non-null. Each limit above -1 is checked at its kCheckUclFrequencies
// entry with 140 dB input; result holds the response wherever the limit was exceeded and -1
// everywhere else, including unchecked points.
HRESULT TDevice::Get_CheckUCL(const TTargetList& ucl, WordBool* exceeded, TTargetList* result) noexcept {
    if (!exceeded || !result) return E_POINTER;
    return safecall([&] {
        const std::array<double, 11> limits = targetValues(ucl);
        std::array<double, 11> out;
        out.fill(-1);
        bool over = false;
        for (size_t i = 0; i < kCheckUclFrequencies.size(); ++i) {
            // Limits of -1 or below are skipped, and so is NaN, because the negated comparison is
            // true for it.
            if (!(limits[i] > -1)) continue;
            const double r = response(140, kCheckUclFrequencies[i]);
            if (r > limits[i]) {
                over = true;
                out[i] = r;
            }
        }
        *exceeded = contract::toWordBool(over);
        *result = TTargetList{out[0], out[1], out[2], static_cast<int32_t>(std::trunc(out[3])), out[4], out[5],
                              out[6],  out[7], out[8], out[9], out[10]};
    });
}

// ---- memory copy

HRESULT TDevice::CopyMemoryTo(int32_t targetMemory, WordBool) noexcept {
    // Copies every parameter not in kNotCopied from the current memory to targetMemory. All values
    // are read first, then written on the target page, which is then stored, and the page is
    // switched back. The second argument is ignored.
    return safecall([&] {
        checkMemory(targetMemory);
        std::vector<std::pair<BStr, int32_t>> values;
        BStr names;
        OleCheck(Get_ParamNames(names.put()));
        // The names come one per line; each is compared, ignoring ASCII case, against every
        // excluded name.
        for (const std::u16string& name : lines(names.view())) {
            bool skip = false;
            for (const char* excluded : kNotCopied) skip = skip || equalIgnoringCase(name, toUtf16(excluded));
            if (skip) continue;
            BStr b(name);
            int32_t v = 0;
            OleCheck(Get_ParamValue(b.get(), &v));
            values.emplace_back(std::move(b), v);
        }
        // Remembered so the current page can be restored after writing to the target.
        const int32_t remembered = currentMemory();
        OleCheck(Set_MemoryPage(targetMemory));
        HRESULT failure = S_OK;
        try {
            // Negative values are not written.
            for (const auto& [name, v] : values)
                if (v >= 0) OleCheck(Set_ParamValue(name.get(), v));
        } catch (...) {
            failure = E_FAIL;
        }
        // Once the target page is set, storing the memory and switching back both run even if
        // setting a value failed; a failure in any of the three steps becomes one E_FAIL error.
        const HRESULT written = WriteMemory(targetMemory);
        const HRESULT back = Set_MemoryPage(remembered);
        if (FAILED(failure) || FAILED(written) || FAILED(back))
            throw OleError(E_FAIL, "TDevice", "Copying the memory failed");
    });
}

// ---- the short memory dump

HRESULT TDevice::Set_MemoryDump(BSTR dump) noexcept {
    // Reads "name=value" lines and applies them in kMemoryDumpNames order, using for each name the
    // first line whose key matches ignoring ASCII case; other names in the dump are ignored.
    const HRESULT hr = safecall([&] {
        const std::vector<std::u16string> all = lines(bstrView(dump));
        for (const char16_t* name : kMemoryDumpNames) {
            for (const std::u16string& line : all) {
                const size_t eq = line.find(u'=');
                // The key is everything before the first '=' with no trimming, so "OverallGain =5"
                // does not match OverallGain.
                if (eq == std::u16string::npos || !equalIgnoringCase(std::u16string_view(line).substr(0, eq), name)) continue;
                const std::u16string value = line.substr(eq + 1);
                int32_t v = 0;
                // Only a non-empty, integer, non-negative value is applied. A bad value on the
                // first matching line is not replaced by a later line for the same name, because
                // the loop breaks either way.
                if (!value.empty() && TryStrToInt(toUtf8(value), v) && v >= 0) {
                    BStr b{std::u16string_view(name)};
                    OleCheck(Set_ParamValue(b.get(), v));
                }
                break;
            }
        }
    });
    // Set even when parsing or a write failed, because this runs after safecall returns.
    changed_ = true;
    graphPrepared_ = false;
    return hr;
}

// ---- the device description

HRESULT TDevice::Get_DeviceDump(BSTR* xml) noexcept {
    if (!xml) return E_POINTER;
    *xml = nullptr;
    using namespace dsp_format;
    // Both memories are visited by switching blocks_->currentMemory, so the current one is saved
    // here and put back afterwards.
    const int16_t remembered = blocks_->currentMemory;
    std::u16string text;
    try {
        TXMLDSP_DeviceType root = NewDSP_Device();
        // Direction carries port_ as decimal text; Library carries the stored identifier, or
        // kDeviceIdentifier when none is stored.
        root.Set_Direction(toUtf16(std::to_string(port_)));
        const std::u16string identifier = storedIdentifier();
        root.Set_Library_(identifier.empty() ? kDeviceIdentifier : std::u16string_view(identifier));
        try {
            for (int16_t m = 0; m < 2; ++m) {
                // Each memory is selected and passBlocks is run before its parameter values and
                // responses are read.
                blocks_->currentMemory = m;
                passBlocks();
                graphPrepared_ = false;
                TXMLMemoryType memory = root.Add();
                memory.Set_Number(m);
                TXMLParametersType params = memory.Get_Parameters();
                for (int i = 0; i < parameters_->count(); ++i) {
                    TDSP_Parameter* p = parameters_->at(i);
                    const int32_t value = p->value();
                    TXMLParamType item = params.Add();
                    item.Set_Name(p->spec().name);
                    item.Set_Value(value);
                    // Each parameter is written both as its number and as its text form from
                    // valueText.
                    item.Set_As_Text(p->valueText(value));
                }
                TXMLSample_outputType outputs = memory.Get_Sample_output();
                // Three graphs per memory, one for each input level in kDumpLevels, each with
                // eleven points formatted with "%f".
                for (int level : kDumpLevels) {
                    TXMLGraphType graph = outputs.Add();
                    graph.Set_Level(level);
                    for (int f : kDumpFrequencies) {
                        TXMLOutputType output = graph.Add();
                        output.Set_Frequency(f);
                        output.Set_Level(toUtf16(Format("%f", response(level, f))));
                    }
                }
            }
        } catch (...) {
        }
        // Restores the remembered memory even if the loop above stopped early; in that case the
        // document still holds the memories written so far.
        blocks_->currentMemory = remembered;
        try {
            passBlocks();
        } catch (...) {
        }
        graphPrepared_ = false;
        text = root.OwnerDocument().xml();
    } catch (...) {
        // When the document cannot be built, text stays empty and the remembered memory is still
        // restored.
        blocks_->currentMemory = remembered;
        plugin_ui::messageBox("Old components error.", "", plugin_ui::MessageIcon::Error);
    }
    return safecall([&] { *xml = allocBstr(std::u16string_view(text)); });
}

// Loads parameter values for each memory from a device description, but only when its library
// matches the stored identifier or either one is empty; otherwise it shows a message and changes
// no values.
HRESULT TDevice::Set_DeviceDump(BSTR xml) noexcept {
    using namespace dsp_format;
    const int16_t remembered = blocks_->currentMemory;
    try {
        TXMLDSP_DeviceType root = LoadDSP_Device(bstrView(xml));
        const std::u16string library = root.Get_Library_();
        const std::u16string stored = storedIdentifier();
        if (library == stored || library.empty() || stored.empty()) {
            // At most two memories, 0 and 1, are read, however many the document holds.
            for (int32_t i = 0; i < root.Count() && i <= 1; ++i) {
                blocks_->currentMemory = static_cast<int16_t>(i);
                TXMLParametersType params = root.Get_Memory(i).Get_Parameters();
                for (int32_t j = 0; j < params.Count(); ++j) {
                    try {
                        TXMLParamType item = params.Get_Param(j);
                        // Parameters are matched by name; unknown names and failing entries are
                        // skipped one by one.
                        if (TDSP_Parameter* p = parameters_->find(item.Get_Name())) p->setValue(item.Get_Value());
                    } catch (...) {
                    }
                }
            }
        } else {
            plugin_ui::messageBox(toUtf8(state_->translate(6000, u"The connected product is not compatible with the loaded "
                                                                 u"device settings!\r\nLoading of incompatible device "
                                                                 u"settings is currentliy not supported")),
                                  "", plugin_ui::MessageIcon::Error);
        }
    } catch (...) {
        plugin_ui::messageBox("Old components error.", "", plugin_ui::MessageIcon::Error);
    }
    // Runs whatever happened above, so the memory is restored, changed_ is set and the blocks
    // below are sent even after an incompatible or unreadable document.
    blocks_->currentMemory = remembered;
    changed_ = true;
    return safecall([&] {
        // Hands the channel, the parameter and config blocks and the active program to the
        // library, in this order.
        QorBinding& qor = state_->qor();
        qor.Qor_set_RL_channel(channel());
        qor.Qor_set_params(1, &blocks_->params);
        qor.Qor_set_config(1, &blocks_->config);
        qor.Qor_set_active_program(blocks_->currentMemory);
    });
}

// ---- the parameter listing

HRESULT TDevice::Test() noexcept {
    // Writes parameterListing to checkparameter.txt in the INI folder. With no folder nothing is
    // written; errors are swallowed and S_OK is returned.
    try {
        const std::u16string folder = state_->iniFolder();
        if (!folder.empty())
            replaceFile(std::filesystem::path(toUtf8(folder)) / "checkparameter.txt",
                        parameterListing(blocks_->params, blocks_->config));
    } catch (...) {
    }
    return S_OK;
}

}  // namespace vel::kx2
