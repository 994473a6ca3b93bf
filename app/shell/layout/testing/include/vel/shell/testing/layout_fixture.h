// LayoutHostFixture: HostFixture with a test window ("Mainform", class TLayoutTestForm, 1024 x 736,
// offscreen) that owns Provider, HearingAid (side 0) and VelFittingProvider1 and carries a layout
// host (which adds RFCScripter, VBLang, VBAConverter, Scripterx, SliderPopup and the designer).
// The host is connected to the table-device plug-in "Vel800" with both sides on the identifier
// "Vel800.Test". A recording LayoutSite stands for the rest of the window; the application error
// sink records what reaches it.
//
//   TEST_F(MyTest, Loads) {
//       writeFile("GUI/Vel800.Test.gui", workspaceLayout("object btnTest: TButton\r\nend\r\n"));
//       layout().LoadGUILayoutFile(layout().GUILayoutFileName());
//   }
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "vel/components/controls.h"
#include "vel/host/error_sink.h"
#include "vel/host/testing/host_fixture.h"
#include "vel/host/testing/table_device.h"
#include "vel/settings/translator.h"
#include "vel/shell/layout_host.h"
#include "vel/shell/layout_site.h"
#include "vel/vbscript/error.h"

namespace vel::fitting {
class TVelFittingProvider;
}

namespace vel::shell::testing {

// Records what the host asks of the window.
class RecordingLayoutSite : public LayoutSite {
public:
    const settings::TTranslator& translator() const override { return translator_; }
    void readLevelDetector() override { ++levelDetectorReads; }
    void applyReceiverInfo() override { ++receiverInfoApplied; }
    void assistantFound(assistant::TVelFittingWizardButton* button) override {
        assistant = button;
        actAssistentEnabled = button != nullptr;
        ++assistantSearches;
    }
    void developerModeChanged(bool on) override { acnUsbVisible = on; }
    bool display5080Visible() const override { return acnDisplay5080Visible; }
    void setDisplay5080Visible(bool visible) override { acnDisplay5080Visible = visible; }
    void executeDisplay5080() override { ++display5080Runs; }
    void showLimitReachedDialog() override { ++limitDialogs; }
    void showParameters(const std::vector<std::string>& v, const std::vector<std::string>& i) override {
        values = v;
        indexes = i;
        ++parameterDialogs;
    }
    void extraSettings() override { ++extraSettingsRuns; }

    int levelDetectorReads = 0;
    int receiverInfoApplied = 0;
    int assistantSearches = 0;
    assistant::TVelFittingWizardButton* assistant = nullptr;
    bool actAssistentEnabled = false;
    bool acnUsbVisible = false;
    bool acnDisplay5080Visible = false;
    int display5080Runs = 0;
    int limitDialogs = 0;
    int parameterDialogs = 0;
    std::vector<std::string> values;
    std::vector<std::string> indexes;
    int extraSettingsRuns = 0;

private:
    settings::TTranslator translator_{settings::TTranslator::Empty{}};
};

// The test window: its published members are the layout host's.
class TLayoutTestForm : public components::TForm {
    VEL_OBJECT(TLayoutTestForm)
public:
    TLayoutTestForm();
    ~TLayoutTestForm() override;
    LayoutHost& layoutHost() { return *host; }
    std::unique_ptr<LayoutHost> host;
};

// Registers TLayoutTestForm with the layout members (idempotent).
void registerLayoutTestForm();

namespace detail {
// The offscreen application, made before HostFixture asks for one.
struct OffscreenFirst {
    OffscreenFirst();
};
}  // namespace detail

class LayoutHostFixture : private detail::OffscreenFirst, public host::testing::HostFixture {
protected:
    LayoutHostFixture();
    ~LayoutHostFixture() override;

    TLayoutTestForm& form() { return *form_; }
    LayoutHost& layout() { return form_->layoutHost(); }

    // A text layout: the workspace panel (640 x 480) with these objects inside.
    static std::string workspaceLayout(const std::string& children);
    // Runs code in the window's script engine (global scope); false when it failed.
    bool runScript(const std::string& code);
    // A global of the window's script as text ("<none>" without one).
    std::string scriptGlobal(const std::string& name);
    // The script errors that reached the error sink.
    std::vector<vbs::ScriptError> scriptErrors() const;

    // The device's working index of a parameter (side 0 right, 1 left) in the current memory.
    int32_t deviceValue(const std::u16string& name, int side = 0);

    std::shared_ptr<host::testing::TableDeviceState> device;
    RecordingLayoutSite site;
    host::TVelControllerProvider* hostComponent = nullptr;  // Provider
    host::TVelControllerPort* hearingAid = nullptr;          // HearingAid
    fitting::TVelFittingProvider* fittingProvider = nullptr;  // VelFittingProvider1
    std::vector<std::exception_ptr> errors;

private:
    std::unique_ptr<host::testing::TableDeviceRegistration> registration_;
    TLayoutTestForm* form_ = nullptr;
    host::ApplicationErrorSink previousSink_;
};

}  // namespace vel::shell::testing
