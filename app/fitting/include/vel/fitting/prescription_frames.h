// The settings frames of the prescription choice dialog, one per prescription kind. A frame takes
// the dialog's settings text and gives back the settings of the chosen prescription.
#pragma once

#include <array>
#include <string>

#include <QFrame>

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;

namespace vel::settings {
class TTranslator;
}

namespace vel::fitting {

class TPrescriptionFrame : public QFrame {
public:
    using QFrame::QFrame;
    virtual void SetSettings(const std::string& text) = 0;
    virtual std::string GetSettings() const = 0;
};

// Bone conduction: no settings of its own; the text comes back unchanged.
class TFrameKnochenleitung : public TPrescriptionFrame {
public:
    TFrameKnochenleitung(const settings::TTranslator& translator, QWidget* parent);
    void SetSettings(const std::string& text) override { settings_ = text; }
    std::string GetSettings() const override { return settings_; }

    QLabel* lblTitle;
    QLabel* lblUsage;

private:
    std::string settings_;
};

// NAL-NL1: whether to use the bone audiogram and to correct for a bilateral fitting, each
// offered only when the text allows it ("CanEnableBoneConduction", "CanEnableBinaural" = "1")
// and ticked only when it also says so ("UseBoneConduction", "CalcBinaural" = "1").
class TFrameNAL : public TPrescriptionFrame {
public:
    TFrameNAL(const settings::TTranslator& translator, QWidget* parent);
    void SetSettings(const std::string& text) override;
    // The text with the four lines written as "1" or "0" from the boxes' enabled and ticked states.
    std::string GetSettings() const override;

    QLabel* lblTitle;
    QLabel* lblUsage;
    QCheckBox* chkBoneConduction;
    QCheckBox* chkBilateral;

private:
    std::string settings_;
};

// DSL: the choices that the DSL library is called with.
class TFrameMarlow : public TPrescriptionFrame {
public:
    // The acoustic values are entered at these frequencies.
    static constexpr std::array<int, 9> kAcousticFrequencies = {125, 250, 500, 750, 1000, 2000, 3000, 4000, 6000};

    TFrameMarlow(const settings::TTranslator& translator, QWidget* parent);
    // Only stores the text; the controls keep their values.
    void SetSettings(const std::string& text) override { settings_ = text; }
    // New lines from the controls: age, ht2spl, style, re2cc, speech_spectrum, ct, mpo (item
    // indexes) and acoustic (the nine values joined by ",").
    std::string GetSettings() const override;

    QSpinBox* udAge;
    QComboBox* cbTransform;
    QComboBox* cbStyle;
    QComboBox* cbRe2cc;
    QComboBox* cbSpeechSpectrum;
    QComboBox* cbCT;
    QComboBox* cbMPO;
    std::array<QSpinBox*, 9> udAcoustic{};

private:
    std::string settings_;
};

}  // namespace vel::fitting
