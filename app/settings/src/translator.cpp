/*
 * Translates user-interface text by numeric id: a language file's Translation section is loaded as
 * id and text pairs, and a component's tag selects the entry that replaces its caption or memo
 * lines. The constructor finds the file through Vel.INI's lang_path and LangFile settings.
 * TranslateForm walks owned components under rules that depend on kind, tag and depth.
 * ShowMessageBox builds a request with a translated caption and hands it to the current
 * MessageBoxPresenter.
 */
#include "vel/settings/translator.h"

#include <system_error>

#include "vel/ini.h"
#include "vel/paths.h"
#include "vel/settings/program_ini.h"
#include "vel/text/strings.h"

namespace vel::settings {

using components::Component;
using components::PropInfo;
using components::Value;

namespace {

// Decimal digits only, 1 .. 2^31-1; anything else is "not a number" (-1).
int32_t languageKey(std::string_view key) {
    // Leading zeros are allowed, so "01002" maps to 1002; signs, letters and values above
    // 2147483647 give -1.
    if (key.empty() || key.size() > 10) return -1;
    int64_t v = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v > INT32_MAX ? -1 : static_cast<int32_t>(v);
}

std::string expandLineBreaks(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // Both \n and \N become CR LF here, at lookup time, not when the file is loaded.
        if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 'n' || s[i + 1] == 'N')) {
            out += "\r\n";
            ++i;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

void translateProperty(const TTranslator& t, Component& c, const char* propName) {
    const PropInfo* p = c.classInfo().findProperty(propName);
    // A property without a getter or setter is left alone; if there is no entry for the tag, the
    // current text is set back unchanged.
    if (!p || !p->get || !p->set) return;
    std::string current = p->get(c).toString();
    p->set(c, Value::of(t.GetTextDef(c.tag(), current)));
}

void translateCaption(const TTranslator& t, Component& c) { translateProperty(t, c, "Caption"); }

void translateMemo(const TTranslator& t, Component& c) {
    const PropInfo* p = c.classInfo().findProperty("Lines");
    if (!p) return;
    auto* lines = dynamic_cast<components::TStrings*>(p->get(c).object);
    if (lines) lines->setText(t.GetTextDef(c.tag(), lines->text()));
}

// The kinds whose caption is translated; memo and group box only on the first level.
bool hasTranslatedCaption(const Component& c, bool firstLevel) {
    // The advanced-mode button is a speed button but keeps its caption.
    if (c.isA("TSpeedButton") && c.isA("TDSPAdvancedModeButton")) return false;
    for (const char* k : {"TLabel", "TButton", "TCheckBox", "TMenuItem", "TRadioGroup", "TRadioButton", "TTabSheet",
                          "TStaticText", "TSpeedButton", "TBitBtn"})
        if (c.isA(k)) return true;
    return firstLevel && c.isA("TGroupBox");
}

}  // namespace

ButtonGroup buttonGroupFor(uint32_t b) {
    // This is exact equality, not a subset test: mbYes | mbNo | mbHelp matches no rule and gets a
    // plain OK.
    auto is = [b](uint32_t set) { return b == set; };
    if (is(mbYes | mbNo)) return ButtonGroup::YesNo;
    if (is(mbYes | mbNo | mbCancel)) return ButtonGroup::YesNoCancel;
    if (is(mbAbort | mbRetry | mbIgnore)) return ButtonGroup::AbortRetryIgnore;
    if (is(mbCancel | mbRetry)) return ButtonGroup::RetryCancel;
    if (is(mbOK | mbCancel) || is(mbOK | mbAbort) || is(mbYes | mbCancel)) return ButtonGroup::OKCancel;
    return ButtonGroup::OK;
}

TTranslator::TTranslator() {
    language_ = GetMainSetting("lang_path");
    // With an empty LangFile this names the Ini folder itself, which is not a regular file, so
    // nothing is loaded.
    std::filesystem::path file = programPath("Ini\\" + GetMainSetting("LangFile"));
    std::error_code ec;
    if (!file.empty() && std::filesystem::is_regular_file(file, ec)) Load(file);
}

void TTranslator::Load(const std::filesystem::path& file) {
    try {
        IniFile ini(file);
        std::vector<std::string> keys = ini.readSection("Translation");
        // Entries are appended after any already loaded, in file order.
        entries_.reserve(entries_.size() + keys.size());
        for (const auto& key : keys) {
            int32_t id = languageKey(key);
            // Id zero and the -1 that languageKey returns for rejected keys are skipped.
            if (id <= 0) continue;
            std::string value = ini.readString("Translation", key, "XUNDEF");
            // A value spelled XUNDEF is treated like a missing one and is not stored.
            if (value != "XUNDEF") entries_.push_back({id, std::move(value)});
        }
    } catch (const std::exception&) {
        // a damaged file ends the loading with the entries read so far
    }
}

bool TTranslator::GetText(int32_t id, std::string& text) const {
    // Linear search in load order, so among duplicate ids the first one loaded wins.
    for (const auto& e : entries_)
        if (e.id == id) {
            text = expandLineBreaks(e.text);
            return true;
        }
    return false;
}

std::string TTranslator::GetTextDef(int32_t id, std::string_view fallback) const {
    std::string text(fallback);
    GetText(id, text);
    return text;
}

void TTranslator::TranslateForm(Component& form) const {
    // An untagged form keeps its caption.
    if (form.tag() != 0) translateCaption(*this, form);
    translateOwned(form, true);
}

void TTranslator::TranslateComponents(Component& component) const { translateOwned(component, false); }

void TTranslator::translateOwned(Component& owner, bool firstLevel) const {
    // a snapshot: translation does not create or free components
    std::vector<Component*> owned = owner.components();
    for (Component* c : owned) {
        if (c->tag() != 0) {
            if (hasTranslatedCaption(*c, firstLevel)) translateCaption(*this, *c);
            if (firstLevel && c->isA("TMemo")) translateMemo(*this, *c);
            // On the first level only custom controls are entered; below it only frames.
            if (firstLevel ? c->isA("TCustomControl") : c->isA("TFrame")) TranslateComponents(*c);
        } else if (!c->components().empty()) {
            TranslateComponents(*c);
        }
    }
}

int32_t TTranslator::ShowMessageBox(std::string_view text, int32_t kind, uint32_t buttons) const {
    MessageBoxRequest r;
    r.text = std::string(text);
    switch (kind) {
    case 0: r.caption = GetTextDef(5100, "Warning"); r.icon = MessageIcon::Warning; break;
    case 1: r.caption = GetTextDef(5101, "Error"); r.icon = MessageIcon::Error; break;
    case 2: r.caption = GetTextDef(5102, "Information"); r.icon = MessageIcon::Information; break;
    case 3: r.caption = GetTextDef(5103, "Confirmation"); r.icon = MessageIcon::Information; break;
    // Other kinds leave the caption empty.
    default: r.icon = MessageIcon::None; break;
    }
    r.buttons = buttonGroupFor(buttons);
    int32_t answer = MessageBoxPresenter::current().show(r);
    // Answers outside idOK .. idNo come back as 0.
    return answer >= idOK && answer <= idNo ? answer : 0;
}

}  // namespace vel::settings
