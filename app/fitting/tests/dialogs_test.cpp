// The choice dialog with its frames and the fitting results table, offscreen.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>

#include "vel/components/testing/test_form.h"
#include "vel/fitting/fitting_provider.h"
#include "vel/fitting/fitting_results.h"
#include "vel/fitting/prescription_frames.h"
#include "vel/fitting/select_alg_dialog.h"
#include "vel/settings/translator.h"
#include "vel/testing/temp_installation.h"

namespace vel::fitting {
namespace {

class Dialogs : public ::testing::Test {
protected:
    Dialogs() { components::testing::ensureApplication(); }
    vel::testing::TempInstallation installation;
    settings::TTranslator translator{settings::TTranslator::Empty{}};
};

TEST_F(Dialogs, NalFrameEnablesAndTicksByTheText) {
    struct Case {
        const char* text;
        bool boneEnabled, boneTicked, binauralEnabled, binauralTicked;
        const char* settings;
    };
    // Input keys keep their order and missing ones are appended. A value other than 1 counts as
    // not enabled, and a Use or Calc flag is cleared when its CanEnable flag is off, as in the
    // fourth case, where UseBoneConduction=1 comes back as 0.
    const Case cases[] = {
        {"", false, false, false, false,
         "CanEnableBoneConduction=0\r\nUseBoneConduction=0\r\nCanEnableBinaural=0\r\nCalcBinaural=0"},
        {"CanEnableBoneConduction=1\r\nCanEnableBinaural=1", true, false, true, false,
         "CanEnableBoneConduction=1\r\nCanEnableBinaural=1\r\nUseBoneConduction=0\r\nCalcBinaural=0"},
        {"CanEnableBoneConduction=1\r\nUseBoneConduction=1\r\nCanEnableBinaural=1\r\nCalcBinaural=1", true, true, true, true,
         "CanEnableBoneConduction=1\r\nUseBoneConduction=1\r\nCanEnableBinaural=1\r\nCalcBinaural=1"},
        {"CanEnableBoneConduction=0\r\nUseBoneConduction=1\r\nCanEnableBinaural=2\r\nCalcBinaural=1", false, false, false,
         false, "CanEnableBoneConduction=0\r\nUseBoneConduction=0\r\nCanEnableBinaural=0\r\nCalcBinaural=0"},
        {"x=5\r\nCanEnableBinaural=1\r\nCalcBinaural=1", false, false, true, true,
         "x=5\r\nCanEnableBinaural=1\r\nCalcBinaural=1\r\nCanEnableBoneConduction=0\r\nUseBoneConduction=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh frame per case, since SetSettings changes enabled and ticked state.
        TFrameNAL frame(translator, nullptr);
        EXPECT_TRUE(frame.chkBoneConduction->isChecked()) << "ticked in the form";
        frame.SetSettings(c.text);
        EXPECT_EQ(frame.chkBoneConduction->isEnabled(), c.boneEnabled);
        EXPECT_EQ(frame.chkBoneConduction->isChecked(), c.boneTicked);
        EXPECT_EQ(frame.chkBilateral->isEnabled(), c.binauralEnabled);
        EXPECT_EQ(frame.chkBilateral->isChecked(), c.binauralTicked);
        EXPECT_EQ(frame.GetSettings(), c.settings);
    }
}

TEST_F(Dialogs, DslAndBoneConductionFrameSettings) {
    TFrameMarlow dsl(translator, nullptr);
    // SetSettings keeps the text but does not load it into the controls, so the age stays at the
    // form's 6.
    dsl.SetSettings("age=40\r\nmpo=1");
    EXPECT_EQ(dsl.udAge->value(), 6) << "the text is only stored";
    EXPECT_EQ(dsl.cbTransform->count(), 4);
    EXPECT_EQ(dsl.cbSpeechSpectrum->itemText(1), "Cox & Moore");
    EXPECT_EQ(dsl.cbCT->itemText(5), "65");
    dsl.udAge->setValue(12);
    dsl.cbTransform->setCurrentIndex(3);
    dsl.cbStyle->setCurrentIndex(2);
    dsl.cbRe2cc->setCurrentIndex(1);
    dsl.cbSpeechSpectrum->setCurrentIndex(4);
    dsl.cbCT->setCurrentIndex(5);
    dsl.cbMPO->setCurrentIndex(1);
    for (size_t i = 0; i < dsl.udAcoustic.size(); ++i) dsl.udAcoustic[i]->setValue(static_cast<int>(i) * 3);
    // GetSettings is built from the controls alone, in a fixed key order. The transform index 3 is
    // written as ht2spl, and the nine acoustic boxes hold 0, 3, …, 24.
    EXPECT_EQ(dsl.GetSettings(), "age=12\r\nht2spl=3\r\nstyle=2\r\nre2cc=1\r\nspeech_spectrum=4\r\nct=5\r\nmpo=1\r\n"
                                 "acoustic=0,3,6,9,12,15,18,21,24");
    EXPECT_EQ(dsl.udAge->minimum(), 1);

    TFrameKnochenleitung bc(translator, nullptr);
    // The bone conduction frame passes its text through unchanged, unknown keys included.
    bc.SetSettings("CanEnableBoneConduction=1\r\nanything=else");
    EXPECT_EQ(bc.GetSettings(), "CanEnableBoneConduction=1\r\nanything=else");
    EXPECT_EQ(bc.lblTitle->text(), "Vel-Fit Knochenleitung");
}

TEST_F(Dialogs, FramesAreTranslatedByTextId) {
    // Vel.INI points the translator at a language file whose ids 7100, 11830 and 7000 reach the
    // age label, the NAL bone conduction box and the dialog title.
    installation.writeFile("Vel.INI", "[Main]\r\nlang_path=de\r\nLangFile=languages\\de\\Lang.ini\r\n");
    installation.writeFile("Ini/languages/de/Lang.ini", "[Translation]\r\n7100=Alter\r\n11830=Knochen\r\n7000=Formel\r\n");
    settings::TTranslator german;
    TFrameMarlow dsl(german, nullptr);
    EXPECT_EQ(dsl.findChild<QLabel*>("lblAge")->text(), "Alter");
    // No entry for the style label, so the built-in English text remains.
    EXPECT_EQ(dsl.findChild<QLabel*>("lblStyle")->text(), "Style");
    TFrameNAL nal(german, nullptr);
    EXPECT_EQ(nal.chkBoneConduction->text(), "Knochen");
    TFormSelectAlg dialog;
    EXPECT_EQ(dialog.windowTitle(), "Formel");
}

TEST_F(Dialogs, ChoiceListSelectionAndFrames) {
    EXPECT_TRUE(algorithmTypeList(0).empty());
    // Bit 1 is no prescription flag and is ignored, leaving three entries in fixed order.
    const TAlgTypeList all = algorithmTypeList(kFlagDsl | kFlagBoneConduction | kFlagNalNl1 | 1);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].Name, "Vel-BC-FIT");
    EXPECT_EQ(all[1].Kind, 2);
    EXPECT_EQ(all[2].Name, "Marlow DSL");

    TFormSelectAlg dialog;
    dialog.SetAvailableAlgorithms(kFlagNalNl1 | kFlagDsl);
    // The combo box is still empty, so index 1 becomes the pending index.
    dialog.SetSelectedIndex(1);
    dialog.SetFrameSettings("CanEnableBoneConduction=1\r\nUseBoneConduction=1");
    int translated = 0;
    dialog.SetOnTranslateForm([&translated](QWidget&) { ++translated; });
    EXPECT_EQ(dialog.GetSelectedAlgorithm(), 0) << "nothing selected before showing";
    // Runs inside Execute's event loop, after showEvent has filled the list, applied the pending
    // index and called the translation hook once.
    QTimer::singleShot(0, [&] {
        EXPECT_EQ(translated, 1);
        EXPECT_EQ(dialog.GetSelectedIndex(), 1) << "the pending index";
        // Of NAL-NL1 and DSL, row 1 is DSL, kind 3.
        EXPECT_EQ(dialog.GetSelectedAlgorithm(), 3);
        EXPECT_NE(dynamic_cast<TFrameMarlow*>(dialog.currentFrame()), nullptr);
        EXPECT_EQ(dialog.findChild<QLabel*>("lblNothingSelected"), nullptr) << "the workspace was cleared";
        // Switching to row 0 replaces the DSL frame with a NAL frame started from the stored
        // settings.
        dialog.cbAlgorithm->setCurrentIndex(0);
        auto* nal = dynamic_cast<TFrameNAL*>(dialog.currentFrame());
        ASSERT_NE(nal, nullptr);
        EXPECT_TRUE(nal->chkBoneConduction->isChecked()) << "the frame has the stored settings";
        nal->chkBoneConduction->setChecked(false);
        dialog.btnOK->click();
    });
    ASSERT_TRUE(dialog.Execute());
    // The NAL frame appends the two binaural keys it was not given, and the unticked box writes
    // UseBoneConduction=0.
    EXPECT_EQ(dialog.GetFrameSettings(),
              "CanEnableBoneConduction=1\r\nUseBoneConduction=0\r\nCanEnableBinaural=0\r\nCalcBinaural=0");

    TFormSelectAlg cancelled;
    cancelled.SetAvailableAlgorithms(kFlagBoneConduction);
    // 5 lies beyond the single entry, so showEvent falls back to row 0.
    cancelled.SetSelectedIndex(5);
    cancelled.SetFrameSettings("kept");
    QTimer::singleShot(0, [&] {
        EXPECT_EQ(cancelled.GetSelectedIndex(), 0) << "an index beyond the list: the first entry";
        cancelled.btnAbort->click();
    });
    EXPECT_FALSE(cancelled.Execute());
    // Cancel leaves the stored settings as they were.
    EXPECT_EQ(cancelled.GetFrameSettings(), "kept");
}

class ResultsTable : public Dialogs {
protected:
    static QString at(QTableWidget* grid, int row, int column) { return grid->item(row, column)->text(); }
};

TEST_F(ResultsTable, AudiogramsAndGains) {
    TVelFittingProvider provider(nullptr);
    // Row 0 holds frequencies and column 0 row names. An unparsable value (BC500=x) and -99 both
    // show as ---, while -98 is kept.
    provider.SetAudiogrammRight("LL125=20\r\nLL1600=35\r\nBC500=x\r\nUS8000=100\r\nLL8000=-99\r\nLL4000=-98");
    provider.SetAudiogrammLeft("LL1000=60");
    provider.SetDirection(1);
    TFormFittingResults results;
    results.Fill(provider);
    struct Cell {
        QTableWidget* grid;
        int row, column;
        const char* text;
    };
    const Cell cells[] = {
        {results.GridRight, 0, 1, "125 Hz"}, {results.GridRight, 0, 4, "1000 Hz"}, {results.GridRight, 0, 5, "1600 Hz"},
        {results.GridRight, 0, 10, "8000 Hz"}, {results.GridRight, 1, 0, "AC"}, {results.GridRight, 5, 0, "G[80]"},
        {results.GridRight, 1, 1, "20"},     {results.GridRight, 1, 5, "35"},  {results.GridRight, 1, 10, "---"},
        {results.GridRight, 1, 8, "-98"},    {results.GridRight, 2, 3, "---"}, {results.GridRight, 3, 10, "100"},
        {results.GridRight, 4, 1, ""},       {results.GridLeft, 1, 4, "60"},   {results.GridLeft, 5, 4, ""},
    };
    for (const Cell& c : cells) {
        SCOPED_TRACE(std::to_string(c.row) + "/" + std::to_string(c.column));
        EXPECT_EQ(at(c.grid, c.row, c.column).toStdString(), c.text);
    }
    // Right-side values are drawn red, left-side values navy.
    EXPECT_EQ(results.GridRight->item(1, 1)->foreground().color(), QColor(0xFF, 0, 0));
    EXPECT_EQ(results.GridLeft->item(1, 1)->foreground().color(), QColor(0, 0, 0x80));

    // Right: UCL -99 at 1000 Hz means no UCL, so the gain equals the bone threshold 30 at both
    // levels. Left: the output 51.75 at 50 dB rounds to gain 2, and the output 57 at 80 dB gives
    // 57 − 80 = -23.
    provider.SetAlgFilter(prescriptions::HAT_KL);
    provider.SetAlgorithm(provider.CreateAlgorithm(prescriptions::kBoneConduction));
    provider.SetAudiogrammRight("BC1000=30\r\nBC2000=30\r\nUS1000=-99");
    provider.SetAudiogrammLeft("BC1000=10\r\nBC2000=10\r\nUS1000=60");
    results.Fill(provider);
    EXPECT_EQ(at(results.GridRight, 4, 4), "30") << "bone conduction: gain T";
    EXPECT_EQ(at(results.GridRight, 5, 4), "30");
    EXPECT_EQ(at(results.GridLeft, 4, 4), "2") << "UCL 60: output 50 + 0.175 * 10 = 51.75 at 50 dB";
    EXPECT_EQ(at(results.GridLeft, 5, 4), "-23") << "57 at 80 dB";
    EXPECT_EQ(provider.Direction(), 1) << "the side is restored";
}

TEST_F(ResultsTable, ShowResultsIsModal) {
    TVelFittingProvider provider(nullptr);
    TFormFittingResults results;
    // Clicks OK from inside the modal loop; ShowResults returns true for OK.
    QTimer::singleShot(0, [&results] { results.btnOK->click(); });
    EXPECT_TRUE(results.ShowResults(provider));
    EXPECT_EQ(results.windowTitle(), "Fitting Results");
}

}  // namespace
}  // namespace vel::fitting
