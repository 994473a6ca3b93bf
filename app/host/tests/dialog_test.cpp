// The connect dialog driven through SelectDevice.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "vel/host/testing/host_fixture.h"
#include "vel/host/error_sink.h"
#include "vel/registry.h"
#include "vel/settings/vel_registry.h"

namespace vel::host::testing {
namespace {

// Text of the close question the host shows on a quit request; boxes.expect pairs each scripted
// answer with a box by this text, so a translated question needs its own translated key, as
// TranslatedTexts does.
const char* const kCloseQuestion = "Close Application?";

// Copies each entry text of the box in index order, so a whole list is compared in one EXPECT_EQ;
// an empty box gives an empty vector.
std::vector<std::string> items(const QComboBox* box) {
    std::vector<std::string> out;
    for (int i = 0; i < box->count(); ++i) out.push_back(box->itemText(i).toStdString());
    return out;
}

// Starts the host for each test and counts OnQuitApplication calls, so a test can tell a confirmed
// quit from the other ways the dialog ends.
class Dialog : public HostFixture {
protected:
    // The counter is cleared before startHost, and the hook is set only after it because it is
    // attached through provider.
    Dialog() {
        provider_quit = 0;
        startHost();
        provider->OnQuitApplication = [this] { ++provider_quit; };
    }
    // Answers the close question with Yes: SelectDevice returns false.
    bool closeWithYes(std::vector<DialogStep> steps) {
        // Answers are used in the order they were queued: a test that queues No first gets No for
        // its own close step and this Yes for the appended one.
        boxes.expect(kCloseQuestion, settings::idYes);
        // The confirmed close always comes last, so the dialog ends even if the given steps left
        // it open.
        steps.push_back(closeApplication());
        return runSelectDevice(std::move(steps));
    }
    // Stays 0 when the dialog ends by detection or by a window close; each confirmed close adds 1.
    int provider_quit = 0;
};

TEST_F(Dialog, DeviceListInFileOrderAndCloseQuestion) {
    // The display list keeps the file order (B before A) rather than sorting by key, and
    // "Autodetect" is put in front at index 0.
    writeProgramIni("[Main]\r\n[DeviceDisplayList]\r\nVel900.B=Bee device\r\nVel900.A=Ay device\r\n");
    boxes.expect(kCloseQuestion, settings::idNo);
    const bool result = closeWithYes({
        inspect([](TDlgOpenPlugin& d) {
            EXPECT_EQ(items(d.ComboBox1), (std::vector<std::string>{"Autodetect", "Bee device", "Ay device"}));
            EXPECT_EQ(d.ComboBox1->currentIndex(), 0);
            // With simulation off, the device list is disabled and stays on Autodetect.
            EXPECT_FALSE(d.ComboBox1->isEnabled());
            EXPECT_EQ(d.height(), TDlgOpenPlugin::kHeightWithProgrammer);
            EXPECT_EQ(d.width(), 410);
            EXPECT_EQ(d.windowTitle().toStdString(), "Connect devices");
            // A dialog border with a title and no border icons.
            const Qt::WindowFlags flags = d.windowFlags();
            EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
            // None of these border icons may be set; std::hex prints the value of any flag that is
            // found.
            for (Qt::WindowType icon : {Qt::WindowCloseButtonHint, Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                                        Qt::WindowMaximizeButtonHint, Qt::WindowContextHelpButtonHint})
                EXPECT_FALSE(flags.testFlag(icon)) << std::hex << icon;
        }),
        closeApplication(),  // answered No: stays open
        inspect([](TDlgOpenPlugin& d) {
            EXPECT_TRUE(d.isVisible());
            EXPECT_FALSE(d.QuitRequested());
        }),
    });
    // A confirmed close makes SelectDevice return false even though devices are listed.
    EXPECT_FALSE(result);
    // Only the Yes answer reaches the quit hook; the earlier No left the dialog open and the
    // counter unchanged.
    EXPECT_EQ(provider_quit, 1);
    // Two questions were shown, No and then Yes; only the first is checked for its caption and
    // button set.
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].caption, "Confirmation");
    EXPECT_EQ(boxes.shown[0].buttons, settings::ButtonGroup::YesNo);
}

TEST_F(Dialog, WithoutProgramIniOnlyAutodetect) {
    // Without Vel.INI there is no DeviceDisplayList section, so only the built-in first entry
    // remains.
    std::filesystem::remove(installation.path() / "Vel.INI");
    closeWithYes({inspect([](TDlgOpenPlugin& d) { EXPECT_EQ(items(d.ComboBox1), std::vector<std::string>{"Autodetect"}); })});
}

TEST_F(Dialog, SimulationBoxSelectionAndIdentifiers) {
    writeProgramIni("[DeviceDisplayList]\r\nVel900.B=Bee\r\nVel900.A=Ay\r\n");
    // Asking for detection with simulation on while Autodetect is still chosen only shows this
    // hint and does not end the dialog.
    boxes.expect("Please select a device!");
    closeWithYes({
        tickSimulation(true),
        inspect([](TDlgOpenPlugin& d) {
            EXPECT_TRUE(d.ComboBox1->isEnabled());
            EXPECT_TRUE(d.GetSimulation());
            // The Autodetect entry has no identifier, so the selection reads as empty.
            EXPECT_EQ(d.GetSelectedIdentifier(), u"");
        }),
        detect(),  // "Autodetect" with simulation: only the hint
        pick(2),
        inspect([](TDlgOpenPlugin& d) {
            // Identifiers are the INI keys: index 2 is the second key in the file, "Vel900.A".
            EXPECT_EQ(d.GetSelectedIdentifier(), u"Vel900.A");
            // This entry's stored identifier has CR and LF inside it; both SelectIdentifier and
            // GetSelectedIdentifier see it as "Vel900.CD", so line breaks are removed before
            // comparing and reporting.
            d.ComboBox1->addItem("Broken", QString("Vel900.C\r\nD\n"));
            d.SelectIdentifier(u"Vel900.CD");
            EXPECT_EQ(d.ComboBox1->currentIndex(), 3);
            EXPECT_EQ(d.GetSelectedIdentifier(), u"Vel900.CD");
            d.SelectIdentifier(u"Autodetect");
            // The search by identifier starts after index 0, so asking for "Autodetect" leaves the
            // current entry as it was.
            EXPECT_EQ(d.ComboBox1->currentIndex(), 3) << "entry 0 is never selected by identifier";
        }),
        tickSimulation(false),
        inspect([](TDlgOpenPlugin& d) {
            // Unticking simulation disables the list again and resets it to Autodetect.
            EXPECT_FALSE(d.ComboBox1->isEnabled());
            EXPECT_EQ(d.ComboBox1->currentIndex(), 0);
        }),
    });
}

TEST_F(Dialog, DetectionClosesTheDialog) {
    // Detection with the default fake ends the dialog with true, one session with both sides
    // online is reported, and the quit hook is not called.
    EXPECT_TRUE(runSelectDevice({detect()}));
    EXPECT_EQ(sessions, std::vector<TPortOnlineStatus>{ps_Both});
    EXPECT_EQ(provider_quit, 0);
    EXPECT_NE(provider->device(0), nullptr);
}

TEST_F(Dialog, SecondPressDuringDetectionIsIgnored) {
    // The module class is unregistered and the provider dropped, so the fake below with its hook
    // is the only class the restarted host finds.
    installation.registerModule(fakeModule, /*unregister=*/true);
    provider.reset();
    int pressed = 0;
    auto scenario = addFake(1, [&](testkit::FakeScenario& s) {
        // Runs inside the dialog's detection: the dialog must be the active modal widget, busy,
        // with its button disabled and an override cursor set; a second click made here must not
        // start another detection.
        s.onEntry["DetectDevices"] = [&] {
            ++pressed;
            auto* d = dynamic_cast<TDlgOpenPlugin*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            EXPECT_TRUE(d->busy());
            EXPECT_FALSE(d->BitBtn1->isEnabled());
            EXPECT_NE(QApplication::overrideCursor(), nullptr);
            d->BitBtn1Click();
        };
    });
    startHost();
    EXPECT_TRUE(runSelectDevice({detect()}));
    // The hook ran once, so the nested click did not reach DetectDevices again.
    EXPECT_EQ(pressed, 1);
}

TEST_F(Dialog, FailingCallbackRestoresTheDialogAndReachesTheSink) {
    installation.registerModule(fakeModule, /*unregister=*/true);
    provider.reset();
    // InitPlugin of the only fake fails, so connecting the picked simulated entry raises an error
    // during detection.
    addFake(1, [](testkit::FakeScenario& s) { s.failing = {"InitPlugin"}; });
    startHost();
    writeProgramIni("[DeviceDisplayList]\r\nVel900.Sim=Simulated\r\n");
    std::vector<std::string> errors;
    // Errors are collected through a replacement sink; the previous sink is restored after the run
    // so later tests get the usual handler.
    ApplicationErrorSink previous = setApplicationErrorSink([&](std::exception_ptr e) { errors.push_back(errorText(e)); });
    closeWithYes({
        tickSimulation(true),
        pick(1),
        detect(),
        inspect([](TDlgOpenPlugin& d) {
            // After the failure the dialog is usable again: not busy, button enabled, override
            // cursor removed.
            EXPECT_FALSE(d.busy());
            EXPECT_TRUE(d.BitBtn1->isEnabled());
            EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        }),
    });
    setApplicationErrorSink(previous);
    // Exactly one error reached the sink, with the host's initialisation text, and the dialog
    // stayed open until the confirmed close.
    EXPECT_EQ(errors, std::vector<std::string>{"Error on initialisation"});
}

TEST_F(Dialog, ProgrammerChoice) {
    SetProgrammerType(2);
    closeWithYes({
        inspect([](TDlgOpenPlugin& d) {
            // The programmer list offers one entry, and for the type set above nothing is selected
            // when the dialog opens.
            EXPECT_EQ(items(d.ComboBox2), std::vector<std::string>{"Hipro"});
            EXPECT_EQ(d.ComboBox2->currentIndex(), -1) << "no entry for USB";
            // The choice is stored when the dialog ends; the registry receives "HIPro", spelled
            // differently from the shown "Hipro".
            d.ComboBox2->setCurrentIndex(0);
        }),
    });
    RegKey key;
    ASSERT_EQ(RegKey::open(RegRoot::HKCU, settings::kVelFitKey, key), ERROR_SUCCESS);
    std::string stored;
    key.getString("Programmer", stored);
    EXPECT_EQ(stored, "HIPro");
}

TEST_F(Dialog, PrivateLabelPicture) {
    struct Case {
        const char* file;
        int width;
        int height;  // 0: not shown
        int expectedHeight;
    };
    // wide: 786x100 is scaled to 393 wide, so 100*393/786 = 50 high; narrow: 100x40 keeps its
    // height 40 while still shown 393 wide, so height is never increased; an unreadable or absent
    // file hides the picture.
    for (Case c : {Case{"wide.png", 786, 100, 50}, Case{"narrow.png", 100, 40, 40}, Case{"broken.png", 0, 0, 0},
                   Case{"missing.png", 0, 0, 0}}) {
        SCOPED_TRACE(c.file);
        // Only the two real pictures are saved; broken.png gets text content and missing.png gets
        // no file at all.
        if (c.width > 0) {
            QImage image(c.width, c.height, QImage::Format_RGB32);
            image.fill(Qt::blue);
            ASSERT_TRUE(image.save(QString::fromStdString((installation.path() / "Images" / c.file).string())));
        } else if (std::string(c.file) == "broken.png") {
            writeFile(std::string("Images/") + c.file, "not a picture");
        }
        // The host reads this key, spelled "Lable", and looks the file up under Images.
        writeProgramIni(std::string("[Main]\r\nPrivateLableFilename=") + c.file + "\r\n");
        closeWithYes({inspect([&](TDlgOpenPlugin& d) {
            EXPECT_EQ(d.Image1->isVisible(), c.expectedHeight > 0);
            if (c.expectedHeight > 0) {
                EXPECT_EQ(d.Image1->width(), 393);
                EXPECT_EQ(d.Image1->height(), c.expectedHeight);
                // The picture is centred in the 410-wide dialog: (410 - 393) / 2 = 8.
                EXPECT_EQ(d.Image1->x(), (410 - 393) / 2);
            }
        })});
    }
}

TEST_F(Dialog, TranslatedTexts) {
    // Each caption and the close question are looked up by number in the Translation section, so
    // every text checked below comes from this file.
    writeFile("Ini/de.ini",
              "[Translation]\r\n3000=Geräte verbinden\r\n3001=Automatisch\r\n3003=Gerät wählen\r\n3004=Erkennen\r\n"
              "3005=Programmer wählen\r\n3020=Simulieren\r\n3002=Beenden?\r\n");
    // LangFile names a file inside the Ini folder.
    writeProgramIni("[Main]\r\nLangFile=de.ini\r\n");
    boxes.expect("Beenden?", settings::idYes);
    runSelectDevice({
        inspect([](TDlgOpenPlugin& d) {
            EXPECT_EQ(d.windowTitle().toStdString(), "Geräte verbinden");
            EXPECT_EQ(d.ComboBox1->itemText(0).toStdString(), "Automatisch");
            EXPECT_EQ(d.Label1->text().toStdString(), "Gerät wählen");
            EXPECT_EQ(d.BitBtn1->text().toStdString(), "Erkennen");
            EXPECT_EQ(d.Label2->text().toStdString(), "Programmer wählen");
            EXPECT_EQ(d.chkSimulation1->text().toStdString(), "Simulieren");
        }),
        closeApplication(),
    });
}

TEST_F(Dialog, WindowCloseAndEscape) {
    const bool result = runSelectDevice({
        inspect([](TDlgOpenPlugin& d) {
            // Escape is sent straight to the dialog; it stays visible, so Esc is not a way out.
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&d, &esc);
            EXPECT_TRUE(d.isVisible()) << "Esc does not close";
            // A window close ends SelectDevice with true and leaves the quit hook alone, unlike
            // the close-question path.
            d.close();
        }),
    });
    EXPECT_TRUE(result) << "a window-manager close is no quit";
    EXPECT_EQ(provider_quit, 0);
}

}  // namespace
}  // namespace vel::host::testing
