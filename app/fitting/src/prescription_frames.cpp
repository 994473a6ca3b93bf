/*
 * Builds the prescription settings frames and converts between their controls and the name-value
 * settings text. The bone conduction frame only keeps the text. The NAL frame enables and ticks
 * its two boxes from the text, then writes all four flags back into the same text. The DSL frame
 * builds new lines from its controls alone. Labels take translated texts by id, with a fallback
 * text for each.
 */
#include "vel/fitting/prescription_frames.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "vel/prescriptions/name_value.h"
#include "vel/settings/translator.h"

namespace vel::fitting {

using prescriptions::joinLines;
using prescriptions::lineValue;
using prescriptions::withLineValue;

namespace {

// Converts with the string's explicit size instead of looking for a terminating zero.
QString qs(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

QLabel* label(const settings::TTranslator& t, int32_t id, const char* fallback, QWidget* parent, const char* name) {
    auto* l = new QLabel(qs(t.GetTextDef(id, fallback)), parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    return l;
}

QComboBox* combo(std::initializer_list<const char*> items, QWidget* parent, const char* name) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    for (const char* item : items) c->addItem(QString::fromUtf8(item));
    // Every combo box starts on its first item, so each index in the DSL settings is 0 until the
    // user changes it.
    c->setCurrentIndex(0);
    return c;
}

// Only the exact value "1" counts as set; "true" or "01" count as unset.
bool isOne(const std::string& text, std::string_view name) { return lineValue(text, name) == "1"; }

}  // namespace

TFrameKnochenleitung::TFrameKnochenleitung(const settings::TTranslator& t, QWidget* parent) : TPrescriptionFrame(parent) {
    setObjectName("FrameKnochenleitung");
    auto* layout = new QVBoxLayout(this);
    lblTitle = label(t, 11820, "Vel-Fit Knochenleitung", this, "lblTitle");
    lblUsage = label(t, 11810, "(Anwendung bei Mittelohrschwerhörigkeit)", this, "lblUsage");
    layout->addWidget(lblTitle);
    layout->addWidget(lblUsage);
    layout->addStretch();
}

TFrameNAL::TFrameNAL(const settings::TTranslator& t, QWidget* parent) : TPrescriptionFrame(parent) {
    setObjectName("FrameNAL");
    auto* layout = new QVBoxLayout(this);
    lblTitle = new QLabel(QStringLiteral("NAL-NL1"), this);
    lblTitle->setObjectName("lblTitle");
    lblUsage = label(t, 11800, "(Anwendung bei Schallleitungsschwerhörigkeit)", this, "lblUsage");
    chkBoneConduction = new QCheckBox(qs(t.GetTextDef(11830, "Knochenleitungsaudiogramm einbeziehen")), this);
    chkBoneConduction->setObjectName("chkBoneConduction");
    chkBilateral = new QCheckBox(
        qs(t.GetTextDef(11840, "Bilaterale Korrekturen berücksichtigen (Beide Audiogramme müssen vollständig sein)")), this);
    chkBilateral->setObjectName("chkBilateral");
    // Both boxes start ticked and enabled until SetSettings applies the dialog's text.
    chkBoneConduction->setChecked(true);
    chkBilateral->setChecked(true);
    for (QWidget* w : {static_cast<QWidget*>(lblTitle), static_cast<QWidget*>(lblUsage),
                       static_cast<QWidget*>(chkBoneConduction), static_cast<QWidget*>(chkBilateral)})
        layout->addWidget(w);
    layout->addStretch();
}

void TFrameNAL::SetSettings(const std::string& text) {
    settings_ = text;
    // Enabled is set before checked, because checked reads isEnabled. For example,
    // CanEnableBoneConduction=0 leaves the box disabled and unticked, whatever UseBoneConduction
    // says.
    chkBoneConduction->setEnabled(isOne(text, "CanEnableBoneConduction"));
    chkBoneConduction->setChecked(chkBoneConduction->isEnabled() && isOne(text, "UseBoneConduction"));
    chkBilateral->setEnabled(isOne(text, "CanEnableBinaural"));
    chkBilateral->setChecked(chkBilateral->isEnabled() && isOne(text, "CalcBinaural"));
}

std::string TFrameNAL::GetSettings() const {
    auto flag = [](bool on) { return on ? "1" : "0"; };
    // Starts from the stored text, so lines the frame does not handle are kept, and each of the
    // four is replaced or added. For example, "CanEnableBinaural=0" with the bone box enabled and
    // unticked gives CanEnableBoneConduction=1, UseBoneConduction=0, CanEnableBinaural=0 and
    // CalcBinaural=0.
    std::string text = settings_;
    text = withLineValue(text, "CanEnableBoneConduction", flag(chkBoneConduction->isEnabled()));
    text = withLineValue(text, "UseBoneConduction", flag(chkBoneConduction->isChecked()));
    text = withLineValue(text, "CanEnableBinaural", flag(chkBilateral->isEnabled()));
    text = withLineValue(text, "CalcBinaural", flag(chkBilateral->isChecked()));
    return text;
}

TFrameMarlow::TFrameMarlow(const settings::TTranslator& t, QWidget* parent) : TPrescriptionFrame(parent) {
    setObjectName("FrameMarlow");
    auto* grid = new QGridLayout(this);
    udAge = new QSpinBox(this);
    udAge->setObjectName("udAge");
    // Age runs from 1 to 100 and starts at 6.
    udAge->setRange(1, 100);
    udAge->setValue(6);
    cbTransform = combo({"Predicted", "RECD", "REUG", "REDD"}, this, "cbTransform");
    cbStyle = combo({"BTE", "CIC", "ITC", "ITE"}, this, "cbStyle");
    cbRe2cc = combo({"Predicted", "Measured"}, this, "cbRe2cc");
    cbSpeechSpectrum = combo({"UWO Child", "Cox & Moore", "International", "Soft", "Loud"}, this, "cbSpeechSpectrum");
    cbCT = combo({"40", "45", "50", "55", "60", "65"}, this, "cbCT");
    cbMPO = combo({"Predicted", "Measured"}, this, "cbMPO");
    int row = 0;
    auto addRow = [&](QLabel* l, QWidget* w) {
        grid->addWidget(l, row, 0);
        // Each control spans columns 1 to 9 so that it lines up with the nine acoustic columns
        // below.
        grid->addWidget(w, row, 1, 1, 9);
        ++row;
    };
    addRow(label(t, 7100, "Age", this, "lblAge"), udAge);
    addRow(label(t, 7101, "HL to SPL Transform", this, "lblTransform"), cbTransform);
    addRow(label(t, 7102, "Style", this, "lblStyle"), cbStyle);
    addRow(label(t, 7104, "RE to 2CC", this, "lblRe2cc"), cbRe2cc);
    addRow(label(t, 7105, "Speech Spectrum", this, "lblSpeechSpectrum"), cbSpeechSpectrum);
    addRow(label(t, 7106, "CT (WDRC)", this, "lblCT"), cbCT);
    addRow(label(t, 7106, "MPO", this, "lblMPO"), cbMPO);
    // The last two rows hold one heading per frequency and, under each heading, its spin box in
    // the next row.
    grid->addWidget(label(t, 7107, "RECD", this, "lblRECD"), row, 0);
    for (size_t i = 0; i < udAcoustic.size(); ++i) {
        auto* head = new QLabel(QString::number(kAcousticFrequencies[i]), this);
        grid->addWidget(head, row, static_cast<int>(i) + 1);
        auto* ud = new QSpinBox(this);
        ud->setObjectName(QStringLiteral("udAcoustic%1").arg(kAcousticFrequencies[i]));
        ud->setRange(0, 100);
        ud->setValue(0);
        grid->addWidget(ud, row + 1, static_cast<int>(i) + 1);
        udAcoustic[i] = ud;
    }
}

// The stored text is not read; the lines come from the controls alone.
std::string TFrameMarlow::GetSettings() const {
    std::vector<std::string> lines;
    auto line = [&lines](const char* name, int value) { lines.push_back(std::string(name) + "=" + std::to_string(value)); };
    line("age", udAge->value());
    // Combo boxes give their item index, not their text; for example, CT "50" is written as ct=2.
    line("ht2spl", cbTransform->currentIndex());
    line("style", cbStyle->currentIndex());
    line("re2cc", cbRe2cc->currentIndex());
    line("speech_spectrum", cbSpeechSpectrum->currentIndex());
    line("ct", cbCT->currentIndex());
    line("mpo", cbMPO->currentIndex());
    std::string acoustic = "acoustic=";
    // The nine values are joined in frequency order; with all boxes at 0 the line is
    // "acoustic=0,0,0,0,0,0,0,0,0".
    for (size_t i = 0; i < udAcoustic.size(); ++i) acoustic += (i ? "," : "") + std::to_string(udAcoustic[i]->value());
    lines.push_back(acoustic);
    return joinLines(lines);
}

}  // namespace vel::fitting
