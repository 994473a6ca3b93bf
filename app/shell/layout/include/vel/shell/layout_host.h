// LayoutHost: the per-product layout and script of the window that owns the workspace.
//
// It loads and saves the layout (GUI/<identifier>.gui, a component stream whose root panel
// becomes WorkSpacePanel) and the script (GUI/<identifier>.bas), applies the product's front-end
// map, finds the assistant button, runs the script routines of the window, developer mode with
// its slider menu and parameter listing, and the workspace walks (ClearWorkspace,
// FindFrequencyDiagramm, FindSliderByName, ListComponentsOfClass).
//
// The window owns the components; the host finds them by name: Provider (host component),
// HearingAid (port), VelFittingProvider1 (fitting provider). It makes those of its own that the
// window lacks: RFCScripter, VBLang, VBAConverter, Scripterx (front-end mapper), SliderPopup (with
// its item "Slider Popup"), cmpFormDesigner with RFCInspector1, and the VBAHelper module.
// Everything else of the window reaches the host through LayoutSite.
//
// File names that scripts give are plain names, found in GUI/ (VBA/ for GetVBScriptFile), or
// paths that lie inside GUI/ after resolving links; anything else is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vel/components/controls.h"
#include "vel/components/stream.h"
#include "vel/shell/layout_site.h"

class QObject;

namespace vel::host {
class TVelControllerPort;
class TVelControllerProvider;
}  // namespace vel::host
namespace vel::fitting {
class TVelFittingProvider;
}
namespace vel::controls {
class TVelDiagramm;
class TSimpleSlider;
}  // namespace vel::controls
namespace vel::assistant {
class TVelFittingWizardButton;
}
namespace vel::settings {
class TVel_Mapper;
}
namespace vel::script {
class TRFCScripter;
class THelperModule;
}  // namespace vel::script

namespace vel::shell {

class TRFDesigner;
class TRFCInspector;

// The marker file that permits developer mode (beside the program; its content is not read).
inline constexpr const char* kDeveloperMarker = "vel_developer.ini";

class LayoutHost {
public:
    // The form owns the workspace and the components; both outlive the host.
    LayoutHost(components::TForm& form, LayoutSite& site);
    ~LayoutHost();
    LayoutHost(const LayoutHost&) = delete;
    LayoutHost& operator=(const LayoutHost&) = delete;

    components::TForm& form() const { return form_; }
    LayoutSite& site() const { return site_; }

    // ---- the window's components (null when the window has none)
    host::TVelControllerPort* port() const;
    host::TVelControllerProvider* provider() const;
    fitting::TVelFittingProvider* fittingProvider() const;
    script::TRFCScripter& scripter() const;
    settings::TVel_Mapper& mapper() const;
    components::TPopupMenu& sliderPopup() const;
    TRFDesigner& designer() const;
    TRFCInspector& inspector() const;
    // WorkSpacePanel, or null before the first layout and after ClearWorkspace.
    components::TControl* workspace() const;

    // ---- published members of the window (addLayoutMembers)
    int32_t LayoutMode() const { return layoutMode_; }
    void SetLayoutMode(int32_t mode) { layoutMode_ = mode; }
    // <program folder>/GUI/<identifier of the port's side>.gui / .bas; "" without a port or for an
    // identifier that is no plain file name.
    std::string GUILayoutFileName() const;
    std::string GUIScriptFileName() const;
    script::THelperModule* VBAHelper() const;
    void SetVBAHelper(script::THelperModule* helper);
    components::ComponentRef& vbaHelperRef() { return vbaHelper_; }

    // Raises "File not found:\r\n" + name for a missing file (the workspace stays as it was).
    // Otherwise clears the workspace and loads the stream; always afterwards the port updates
    // its controls and LabelReceiverName shows the receiver; a broken stream then raises.
    void LoadGUILayoutFile(const std::string& fileName);
    // Writes the workspace in the form it was loaded in, atomically; raises "Cannot create: "
    // + folder when the folder cannot be made.
    void SaveGUILayoutFile(const std::string& fileName);
    // Makes an existing file the scripter's source (compiled and run once); a missing file
    // changes nothing.
    void LoadGUIScript(const std::string& fileName);
    // Writes the scripter's source as UTF-8, atomically.
    void SaveGUIScript(const std::string& fileName);
    // The display-status event of a TDSP_Panel: stores the value in LayoutMode.
    void PanelEQualizerDisplayStatusChanged(int32_t value);

    // ---- routines of the window for scripts
    // The text of VBA/<name>: ScriptError 52 "Bad file name: <name>" for anything but a plain
    // name, 53 "File not found: <path>" for a missing file.
    std::string GetVBScriptFile(const std::string& fileName);
    // Waits on the process clock (a negative time waits 0), then processes pending events once.
    void VBASleep(int32_t milliseconds);
    void ShowLimitReachedDialog();
    void ReadLevelDetector();
    // A control of that name on the workspace or, depth first, below any TCustomControl on it.
    bool ComponentExists(const std::string& componentName) const;
    void ExtraSettingsExecute();

    // ---- operations of the window
    // With the product INI of the port's side: the port's design states restored, LayoutMode 0,
    // and [Frontend_Map] applied by the mapper. A bad line is shown in an error box; the caller
    // goes on.
    void ApplyFrontendMap();
    // The last TVelFittingWizardButton among the workspace's direct children becomes the
    // assistant (hidden); the site hears of it (or of none).
    void FindAssistantButton();
    assistant::TVelFittingWizardButton* assistantButton() const;
    // Frees the workspace's controls (always the first), the components the layout brought, then
    // the workspace itself; repaints and processes pending events.
    void ClearWorkspace();
    // The first direct child of the workspace that is a TVelDiagramm not in input/output mode.
    controls::TVelDiagramm* FindFrequencyDiagramm() const;
    // A slider (class derived from TSimpleSlider) of that name, depth first through custom controls.
    controls::TSimpleSlider* FindSliderByName(const std::string& name) const;
    // Names of the window's components whose class is exactly className.
    std::vector<std::string> ListComponentsOfClass(const std::string& className) const;

    // ---- developer mode
    bool developerMode() const { return developerMode_; }
    // Ctrl+F12 released on the window: toggles developer mode when the marker file exists.
    void developerKey();
    // SliderPopup is about to show (rebuilt in developer mode only).
    void sliderPopupShowing();
    // The lines of "Show Parameter Values": per parameter its value line (types 0, 1, 4) and its
    // index line.
    void parameterListing(std::vector<std::string>& values, std::vector<std::string>& indexes) const;
    // "Add Single Curve mode".
    void addSingleCurveMode();

    // The format a save writes: the one the layout was loaded in.
    components::stream::Format layoutFormat() const { return format_; }

private:
    template <typename T>
    T* part(const char* name) const;
    void makeOwnParts();
    void afterLoad();
    void keepLoaded(const std::vector<components::Component*>& before);
    void installDesignerHandlers();
    void chooseSliderParameter(components::Component* slider, const std::string& caption);

    components::TForm& form_;
    LayoutSite& site_;
    int32_t layoutMode_ = 0;
    bool developerMode_ = false;
    components::ComponentRef workspace_;
    components::ComponentRef assistant_;
    components::ComponentRef vbaHelper_;
    // The non-visual components the last layout brought; ClearWorkspace frees them too.
    std::vector<std::unique_ptr<components::ComponentRef>> loaded_;
    components::stream::Format format_ = components::stream::Format::Binary;
    std::unique_ptr<QObject> keyFilter_;
};

}  // namespace vel::shell
