// The printable controls of the workspace and their lines.
#include <algorithm>

#include "vel/controls/diagram.h"
#include "vel/controls/dsp_slider.h"
#include "vel/controls/dsp_tables.h"
#include "vel/controls/session_dependency.h"
#include "vel/host/provider.h"
#include "vel/report/print_data.h"
#include "vel/settings/translator.h"

namespace vel::report {

namespace {

using controls::TDSP_CompressionTable;
using controls::TDSP_GainTable;
using controls::TDSPSlider;

// Only sliders and band tables carry a session dependency; every other control counts as CSD_None
// and is admitted on every side.
int32_t dependencyOf(components::TControl& c) {
    if (auto* s = dynamic_cast<TDSPSlider*>(&c)) return s->sessionDepency();
    if (auto* t = dynamic_cast<controls::BandTable*>(&c)) return t->sessionDepency();
    return controls::CSD_None;
}

// Any other control gets -1 and so sorts before every control whose index is higher.
int32_t printIndexOf(components::TControl& c) {
    if (auto* s = dynamic_cast<TDSPSlider*>(&c)) return s->printIndex();
    if (auto* g = dynamic_cast<TDSP_GainTable*>(&c)) return g->printIndex();
    return -1;  // compression tables
}

// A taken control is not searched further, so printable controls nested inside it are never
// listed.
void collect(components::TControl& parent, int32_t side, int32_t sessionType, std::vector<components::TControl*>& out) {
    for (components::TControl* c : parent.controls()) {
        bool printable = false;
        if (auto* s = dynamic_cast<TDSPSlider*>(c))
            printable = s->visible() && s->enablePrint();
        else if (dynamic_cast<TDSP_GainTable*>(c) || dynamic_cast<TDSP_CompressionTable*>(c))
            printable = true;
        if (printable && printAdmitted(dependencyOf(*c), side, sessionType)) {
            out.push_back(c);
            continue;
        }
        // Controls that were not taken, including printable ones rejected for this side, are
        // searched for children only when they belong to the TCustomControl family.
        if (c->isA("TCustomControl")) collect(*c, side, sessionType, out);
    }
}

std::string withDb(const std::string& cell) { return cell + " dB"; }

}  // namespace

bool printAdmitted(int32_t dependency, int32_t side, int32_t sessionType) {
    const bool binaural = sessionType == host::SE_Binaural_LeftWeak || sessionType == host::SE_Binaural_RightWeak;
    // Outside the two binaural session types, every control is printed.
    if (!binaural || dependency == controls::CSD_None) return true;
    // The weak side is the right (0) in a right-weak session and the left (1) in a left-weak one.
    const bool weakSide = (side == 0 && sessionType == host::SE_Binaural_RightWeak) ||
                          (side == 1 && sessionType == host::SE_Binaural_LeftWeak);
    // In a right-weak session on side 0, a weak-side control is printed and a strong-side one is
    // not; any other dependency value is never printed in a binaural session.
    return (dependency == controls::CSD_EnableOnWeakSide && weakSide) ||
           (dependency == controls::CSD_EnableOnStrongSide && !weakSide);
}

std::vector<components::TControl*> printableControls(components::TControl& panel, int32_t side, int32_t sessionType) {
    std::vector<components::TControl*> out;
    collect(panel, side, sessionType, out);
    // A stable sort keeps the depth-first order among controls with equal print indexes.
    std::stable_sort(out.begin(), out.end(),
                     [](components::TControl* a, components::TControl* b) { return printIndexOf(*a) < printIndexOf(*b); });
    return out;
}

std::vector<PrintLine> printLines(components::TControl& control, const settings::TTranslator& translator) {
    std::vector<PrintLine> lines;
    if (auto* s = dynamic_cast<TDSPSlider*>(&control)) {
        // A linked label wins: its text is looked up by its tag plus 10000, falling back to the
        // caption. Otherwise the slider's own language id is tried, and otherwise the plain
        // caption is used.
        std::string name = s->displayCaption();
        if (components::TLabel* label = s->displayLabel())
            name = translator.GetTextDef(label->tag() + 10000, s->displayCaption());
        else if (s->languageId() != -1)
            name = translator.GetTextDef(s->languageId(), name);
        // The parameter name is the last fallback, used when every caption lookup gives an empty
        // text.
        if (name.empty()) name = s->parameterName();
        // The value's entry in the slider's texts, and the unit.
        const std::vector<std::string>& texts = s->valueTexts();
        const int32_t index = s->reversedValue();
        // An index outside the texts gives an empty value; with texts {"Off", "Low", "High"} and
        // index 2, the value is "High".
        std::string value = index >= 0 && static_cast<size_t>(index) < texts.size() ? texts[static_cast<size_t>(index)] : std::string();
        // The unit is appended even to an empty value, which then reads " dB" for a unit "dB".
        if (!s->paramUnit().empty()) value += " " + s->paramUnit();
        lines.emplace_back(std::move(name), std::move(value));
        return lines;
    }
    static const std::pair<int32_t, const char*> kBands[] = {
        {11730, "Tiefen"}, {11740, "Mitten1"}, {11750, "Mitten2"}, {11760, "Hoehen"}};
    if (auto* g = dynamic_cast<TDSP_GainTable*>(&control)) {
        const std::string g50 = translator.GetTextDef(11710, "G50");
        const std::string g80 = translator.GetTextDef(11720, "G80");
        // Each of the four bands gives two lines, G50 from column 2 and G80 from column 1, so a
        // gain table yields eight lines.
        for (int b = 1; b <= 4; ++b) {
            const std::string band = translator.GetTextDef(kBands[b - 1].first, kBands[b - 1].second);
            lines.emplace_back(band + " " + g50, withDb(g->cell(b, 2)));
            lines.emplace_back(band + " " + g80, withDb(g->cell(b, 1)));
        }
        return lines;
    }
    if (auto* c = dynamic_cast<TDSP_CompressionTable*>(&control)) {
        const std::string threshold = translator.GetTextDef(11770, "Infinite compr. threshold");
        // One line per band from column 1 gives four lines; any control other than these three
        // kinds yields no lines.
        for (int b = 1; b <= 4; ++b) {
            const std::string band = translator.GetTextDef(kBands[b - 1].first, kBands[b - 1].second);
            lines.emplace_back(threshold + " " + band, withDb(c->cell(b, 1)));
        }
    }
    return lines;
}

// Only direct children are searched, and the first diagram of the wanted mode is returned.
controls::TVelDiagramm* findDiagram(components::TControl& panel, bool inputOutput) {
    for (components::TControl* c : panel.controls()) {
        auto* d = dynamic_cast<controls::TVelDiagramm*>(c);
        if (d && (d->graphMode() == controls::GM_Input_Output) == inputOutput) return d;
    }
    return nullptr;
}

}  // namespace vel::report
