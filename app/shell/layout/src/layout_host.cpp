/*
 * Hosts a designable layout on a form. It creates the scripting, inspector, designer and popup
 * parts it needs, loads and saves layout files and scripts inside the GUI folder, and answers
 * script calls for files, sleeping and site actions. Parts are looked up by name on the form each
 * time they are asked for. A load clears the workspace, streams components in, records the ones it
 * added in loaded_, takes the root as workspace_ and keeps format_ for saving. afterLoad then
 * binds the port and the designer to the new layout. An application-wide key filter toggles
 * developer mode.
 */
#include "vel/shell/layout_host.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QWidget>

#include "vel/assistant/wizard_button.h"
#include "vel/clock.h"
#include "vel/components/layout.h"
#include "vel/contract/device_identifier.h"
#include "vel/controls/diagram.h"
#include "vel/fitting/fitting_provider.h"
#include "vel/host/port.h"
#include "vel/host/provider.h"
#include "vel/paths.h"
#include "vel/program_folder.h"
#include "vel/replace_file.h"
#include "vel/script/script_interface.h"
#include "vel/script/scripter.h"
#include "vel/settings/property_mapper.h"
#include "vel/settings/translator.h"
#include "vel/shell/designer.h"
#include "vel/shell/layout_classes.h"
#include "vel/text/cp1252.h"
#include "vel/text/utf.h"
#include "vel/vbscript/error.h"

namespace vel::shell {

namespace fs = std::filesystem;
using components::Component;
using components::TControl;

namespace {

// Ctrl+F12 released on any widget of the window.
class DeveloperKeyFilter : public QObject {
public:
    explicit DeveloperKeyFilter(LayoutHost& host) : host_(host) {}

protected:
    // Sees events for every object in the application but reacts only to a non-repeating Ctrl+F12
    // release; it always returns false, so the key still reaches its target.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyRelease) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_F12 || !(key->modifiers() & Qt::ControlModifier) || key->isAutoRepeat()) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        QWidget* window = host_.form().widget();
        // Non-widget objects and widgets in other top-level windows are ignored.
        if (!widget || !window || widget->window() != window->window()) return false;
        host_.developerKey();
        return false;
    }

private:
    LayoutHost& host_;
};

// Reads the whole file as raw bytes; a file that cannot be opened throws an error naming its path.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read: " + path.string());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A name given for a layout or script file: a plain name in GUI/, or a path inside GUI/ once
// links are resolved. Anything else is refused.
fs::path guiFile(const std::string& name) {
    const fs::path gui = programFolder() / "GUI";
    // A plain name is looked up inside GUI without regard to case and skips the containment check
    // below.
    if (isPlainFileName(name)) return findCaseInsensitive(gui / name);
    std::string slashed = name;
    // Backslashes are taken as separators, so 'GUI\a.gui' becomes 'GUI/a.gui'; a relative path is
    // taken from the program folder.
    for (char& c : slashed)
        if (c == '\\') c = '/';
    fs::path p(slashed);
    if (!slashed.empty() && p.is_relative()) p = programFolder() / p;
    std::error_code ec;
    // weakly_canonical resolves the existing part of each path, links included, so the comparison
    // uses real locations; a failure gives an empty path, which ends in refusal.
    const fs::path real = slashed.empty() ? fs::path() : fs::weakly_canonical(findCaseInsensitive(p), ec);
    const fs::path base = fs::weakly_canonical(gui, ec);
    if (!real.empty() && !base.empty()) {
        // Accepted only when every component of the GUI folder starts the path and something
        // follows it: with GUI at /p/GUI, /p/GUI/a.gui passes, while /p/GUI itself and
        // /p/GUIx/a.gui are refused.
        auto [b, r] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
        if (b == base.end() && r != real.end()) return real;
    }
    throw std::runtime_error("Refused file name: " + name + " (a layout or script file must lie in the GUI folder)");
}

void save(const fs::path& path, std::string_view bytes) {
    const fs::path folder = path.parent_path();
    std::error_code ec;
    // Missing parent folders are created first; the create error is ignored and only the folder's
    // existence decides.
    if (!fs::is_directory(folder)) {
        fs::create_directories(folder, ec);
        if (!fs::is_directory(folder)) throw std::runtime_error("Cannot create: " + folder.string());
    }
    if (!replaceFile(path, bytes)) throw std::runtime_error("Cannot write: " + path.string());
}

void repaintAndProcess(components::TForm& form) {
    if (QWidget* w = form.widget()) w->repaint();
    // Pending events are processed so the repaint and queued work take effect before the call
    // returns.
    QCoreApplication::processEvents();
}

}  // namespace

// Order matters: classes are registered before parts are created, the designer handlers need the
// designer part, and the popup hook needs the SliderPopup part made by makeOwnParts.
LayoutHost::LayoutHost(components::TForm& form, LayoutSite& site) : form_(form), site_(site) {
    registerLayoutClasses();
    makeOwnParts();
    installDesignerHandlers();
    keyFilter_ = std::make_unique<DeveloperKeyFilter>(*this);
    // The filter sits on the application, not only the form, so Ctrl+F12 is seen whichever widget
    // has focus; with no application instance the key does nothing.
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(keyFilter_.get());
    QObject::connect(sliderPopup().menu(), &QMenu::aboutToShow, keyFilter_.get(), [this] { sliderPopupShowing(); });
}

LayoutHost::~LayoutHost() = default;

template <typename T>
T* LayoutHost::part(const char* name) const {
    // Looks the name up on the form on every call; a missing component, or one of another type,
    // gives null.
    return dynamic_cast<T*>(form_.findComponent(name));
}

void LayoutHost::makeOwnParts() {
    // Reuses a component of the right type already on the form under that name, else creates one
    // owned by the form; the null pointer argument only selects the type.
    auto make = [this]<typename T>(T*, const char* name) -> T* {
        if (auto* existing = part<T>(name)) return existing;
        auto* c = new T(&form_);
        c->setName(name);
        return c;
    };
    auto* vbLang = make(static_cast<components::TVBLang*>(nullptr), "VBLang");
    make(static_cast<script::TVBATypeConverter*>(nullptr), "VBAConverter");
    make(static_cast<settings::TVel_Mapper*>(nullptr), "Scripterx");
    auto* scripterPart = make(static_cast<script::TRFCScripter*>(nullptr), "RFCScripter");
    auto* inspectorPart = make(static_cast<TRFCInspector*>(nullptr), "RFCInspector1");
    auto* designerPart = make(static_cast<TRFDesigner*>(nullptr), "cmpFormDesigner");
    // The popup is created only when absent, with a single title item.
    if (!part<components::TPopupMenu>("SliderPopup")) {
        auto* popup = new components::TPopupMenu(&form_);
        popup->setName("SliderPopup");
        auto* item = new components::TMenuItem(popup);
        item->setCaption("Slider Popup");
        popup->add(item);
    }
    auto* helper = new script::THelperModule(&form_);
    vbaHelper_.set(helper);

    // Wires the parts together: the scripter to the language part, the inspector and the
    // translator; the inspector to the form, designer and scripter; the designer back to the
    // inspector.
    scripterPart->setLanguage("VBScript");
    scripterPart->setAutoAssign(true);
    scripterPart->langCompRef().set(vbLang);
    scripterPart->inspectorRef().set(inspectorPart);
    scripterPart->setTranslator(&site_.translator());
    inspectorPart->rootRef().set(&form_);
    inspectorPart->designerRef().set(designerPart);
    inspectorPart->scripterRef().set(scripterPart);
    designerPart->inspectorRef().set(inspectorPart);
    designerPart->setShowNonVisual(false);
    designerPart->lockedControls.setLines({"StatusBar1", "WorkSpacePanel"});
    designerPart->transparentControls.setLines({"FrontPort", "OpenDialog1", "Provider", "RFCInspector1", "RFCScripter"});
    designerPart->protectedControls.setLines({
        "Acn_Hipro", "Acn_Microcard", "acn_Write_Immediate", "AcnDisplay5080", "AcnSelectDevice", "AcnUSB",
        "act_ChangeMemory", "act_ChangePort", "ActClearMulticurve", "ActCommunication", "ActCopy", "ActDisplay",
        "ActDisplayCurveBuffer", "ActDlgExtraSettings", "ActExit", "ActFile", "ActHelp", "ActInfo", "Action1",
        "ActionMainMenuBar1", "ActionManager1", "ActModule", "ActnReadVC", "ActOpen", "ActProgrammer", "ActRead",
        "ActSave", "ActSaveSnapshot", "actSetToDefauts", "ActStroe", "ActSwitchToLeft", "ActSwitchToRight",
        "ActWrite", "btnBurn", "btnCopy", "btnLeft", "BtnMemMI", "btnMemTC", "btnRead", "btnRight", "btnSave",
        "ClearMulticurveBuffer1", "DBDialog1", "DiagrammPopup", "Display5080dB1", "Displaycurvebuffer1", "FrontPort",
        "ImageList2", "OpenDialog1", "Provider", "RFCInspector1", "RFCScripter", "Savecurvetobuffer1", "SaveDialog1",
        "Scripterx", "SliderPopup", "SliderPopup1", "StatusBar1", "ToolBar1", "ToolButton1", "ToolButton10",
        "ToolButton12", "ToolButton13", "ToolButton14", "ToolButton15", "ToolButton16", "ToolButton19",
        "ToolButton2", "ToolButton20", "ToolButton21", "ToolButton3", "ToolButton4", "ToolButton5", "ToolButton6",
        "VBLang"});
}

// ---- parts

host::TVelControllerPort* LayoutHost::port() const { return part<host::TVelControllerPort>("HearingAid"); }
host::TVelControllerProvider* LayoutHost::provider() const { return part<host::TVelControllerProvider>("Provider"); }
fitting::TVelFittingProvider* LayoutHost::fittingProvider() const {
    return part<fitting::TVelFittingProvider>("VelFittingProvider1");
}
// These accessors dereference the lookup without a check, so the named parts must exist; the
// pointer accessors above return null instead.
script::TRFCScripter& LayoutHost::scripter() const { return *part<script::TRFCScripter>("RFCScripter"); }
settings::TVel_Mapper& LayoutHost::mapper() const { return *part<settings::TVel_Mapper>("Scripterx"); }
components::TPopupMenu& LayoutHost::sliderPopup() const { return *part<components::TPopupMenu>("SliderPopup"); }
TRFDesigner& LayoutHost::designer() const { return *part<TRFDesigner>("cmpFormDesigner"); }
TRFCInspector& LayoutHost::inspector() const { return *part<TRFCInspector>("RFCInspector1"); }
// The workspace is the root set by the last layout load, seen as a control, or null.
TControl* LayoutHost::workspace() const { return dynamic_cast<TControl*>(workspace_.get()); }

script::THelperModule* LayoutHost::VBAHelper() const { return dynamic_cast<script::THelperModule*>(vbaHelper_.get()); }
void LayoutHost::SetVBAHelper(script::THelperModule* helper) { vbaHelper_.set(helper); }

// ---- file names

std::string LayoutHost::GUILayoutFileName() const {
    host::TVelControllerPort* p = port();
    if (!p) return {};
    // Built from the port's product identifier with a .gui extension inside GUI (.bas for the
    // script below); with no port, or no name produced, the result is empty.
    auto path = contract::productFileName(programFolder() / "GUI", p->ProductIdentifer(), ".gui");
    return path ? path->string() : std::string();
}

std::string LayoutHost::GUIScriptFileName() const {
    host::TVelControllerPort* p = port();
    if (!p) return {};
    auto path = contract::productFileName(programFolder() / "GUI", p->ProductIdentifer(), ".bas");
    return path ? path->string() : std::string();
}

// ---- layout

void LayoutHost::keepLoaded(const std::vector<Component*>& before) {
    // Replaces loaded_ with references to the form components that are not in before, that is, the
    // ones the load added.
    loaded_.clear();
    for (Component* c : form_.components())
        if (std::find(before.begin(), before.end(), c) == before.end()) {
            auto ref = std::make_unique<components::ComponentRef>();
            ref->set(c);
            loaded_.push_back(std::move(ref));
        }
}

void LayoutHost::afterLoad() {
    // Runs after every load, whether it succeeds or fails: the port updates its children and each
    // LabelReceiverName static text gets the provider's receiver name (empty with no provider).
    // The designer is then pointed at the workspace and the form repaints.
    if (host::TVelControllerPort* p = port()) p->UpdateAllChildComponents();
    if (TControl* ws = workspace()) {
        for (TControl* c : ws->controls())
            if (c->className() == "TStaticText" && c->name() == "LabelReceiverName") {
                host::TVelControllerProvider* prov = provider();
                c->setCaption(prov ? toUtf8(prov->receiverName()) : std::string());
            }
    }
    designer().designControlRef().set(workspace());
    repaintAndProcess(form_);
}

void LayoutHost::LoadGUILayoutFile(const std::string& fileName) {
    // The name is checked and the file read before the workspace is cleared, so a refused or
    // missing file leaves the current layout in place.
    const fs::path path = guiFile(fileName);
    if (!fs::is_regular_file(path)) throw std::runtime_error("File not found:\r\n" + fileName);
    const std::string bytes = readAll(path);
    ClearWorkspace();
    try {
        const std::vector<Component*> before = form_.components();
        components::LoadedLayout loaded = components::loadLayout(form_, &form_, bytes);
        keepLoaded(before);
        workspace_.set(loaded.root);
        format_ = loaded.format;
        if (fitting::TVelFittingProvider* fp = fittingProvider()) {
            // The fitting provider gets its first algorithm and the new layout's frequency
            // diagram.
            fp->SetAlgorithm(fp->GetAlgorithmByIndex(0));
            fp->SetDiagramm(FindFrequencyDiagramm());
        }
        site_.readLevelDetector();
        FindAssistantButton();
        site_.applyReceiverInfo();
    } catch (...) {
        try {
            afterLoad();
        } catch (...) {
            // the load's own error is the one to report
        }
        throw;
    }
    afterLoad();
}

void LayoutHost::SaveGUILayoutFile(const std::string& fileName) {
    const fs::path path = guiFile(fileName);
    TControl* ws = workspace();
    // Saving needs a loaded workspace, and it writes the layout in the format it was loaded with.
    if (!ws) throw std::runtime_error("There is no layout to save");
    save(path, components::writeLayout(*ws, format_));
}

void LayoutHost::LoadGUIScript(const std::string& fileName) {
    const fs::path path = guiFile(fileName);
    // A missing script file is not an error; the scripter keeps its current source.
    if (!fs::is_regular_file(path)) return;
    const std::string text = decodeText(readAll(path)).utf8;
    scripter().setSource(toUtf16(text), path.filename().string());
}

void LayoutHost::SaveGUIScript(const std::string& fileName) {
    const fs::path path = guiFile(fileName);
    // The script is always written as UTF-8, whatever encoding it was read in.
    save(path, toUtf8(scripter().source()));
}

// Only stores the value; ApplyFrontendMap resets it to 0.
void LayoutHost::PanelEQualizerDisplayStatusChanged(int32_t value) { layoutMode_ = value; }

// ---- routines

std::string LayoutHost::GetVBScriptFile(const std::string& fileName) {
    // The name must be a plain file in the VBA folder; a bad name and a missing file raise
    // different script errors.
    auto path = plainFileIn(programFolder() / "VBA", fileName, "");
    if (!path) throw vbs::ScriptError(vbs::err::BadFileName, "Bad file name: " + fileName);
    if (!fs::is_regular_file(*path)) throw vbs::ScriptError(vbs::err::FileNotFound, "File not found: " + path->string());
    return decodeText(readAll(*path)).utf8;
}

void LayoutHost::VBASleep(int32_t milliseconds) {
    // Zero or negative waits skip the sleep, but events are processed either way.
    if (milliseconds > 0) ProcessClock().sleepMs(milliseconds);
    QCoreApplication::processEvents();
}

void LayoutHost::ShowLimitReachedDialog() { site_.showLimitReachedDialog(); }
void LayoutHost::ReadLevelDetector() { site_.readLevelDetector(); }
void LayoutHost::ExtraSettingsExecute() { site_.extraSettings(); }

// ---- front-end map

void LayoutHost::ApplyFrontendMap() {
    host::TVelControllerPort* p = port();
    if (!p) return;
    const std::string ini = p->GetProductIniFileName();
    // Runs only with a port whose product INI file exists; a script error from the mapper is shown
    // in a message box and does not propagate.
    if (ini.empty() || !fs::is_regular_file(findCaseInsensitive(ini))) return;
    p->RefreshChildComponents();
    layoutMode_ = 0;
    settings::TVel_Mapper& m = mapper();
    m.setIniFileName(ini);
    m.SetNameSuffix("");
    m.LoadScript("Frontend_Map");
    try {
        m.Execute();
    } catch (const settings::ScriptError& e) {
        site_.translator().ShowMessageBox(e.what(), 1, settings::mbOK);
    }
}

// ---- assistant

void LayoutHost::FindAssistantButton() {
    // Keeps the last wizard button among the workspace's direct controls; the site is told what
    // was found, and the button is hidden.
    assistant::TVelFittingWizardButton* found = nullptr;
    if (TControl* ws = workspace())
        for (TControl* c : ws->controls())
            if (auto* b = dynamic_cast<assistant::TVelFittingWizardButton*>(c)) found = b;
    assistant_.set(found);
    site_.assistantFound(found);
    if (found) found->setVisible(false);
}

assistant::TVelFittingWizardButton* LayoutHost::assistantButton() const {
    return dynamic_cast<assistant::TVelFittingWizardButton*>(assistant_.get());
}

}  // namespace vel::shell
