// TTranslator (unit Language): the texts of a language file by numeric text id, form
// translation and translated message boxes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vel/components/component.h"
#include "vel/settings/message_box.h"

namespace vel::settings {

// The platform's dialog buttons, as a set.
enum MsgDlgButton : uint32_t {
    mbYes = 1 << 0,
    mbNo = 1 << 1,
    mbOK = 1 << 2,
    mbCancel = 1 << 3,
    mbAbort = 1 << 4,
    mbRetry = 1 << 5,
    mbIgnore = 1 << 6,
    mbAll = 1 << 7,
    mbNoToAll = 1 << 8,
    mbYesToAll = 1 << 9,
    mbHelp = 1 << 10,
};

// Button set -> the system's button group.
ButtonGroup buttonGroupFor(uint32_t buttons);

class TTranslator {
public:
    struct TEntry {
        int32_t id;
        std::string text;
    };

    // Language folder from Main/lang_path; loads <program folder>/Ini/<Main/LangFile> when it exists.
    TTranslator();
    // An empty translator (no file).
    struct Empty {};
    explicit TTranslator(Empty) {}

    // Reads section [Translation]: keys of decimal digits only (1 .. 2^31-1), in file order; a
    // value "XUNDEF" is skipped. A missing or unreadable file adds nothing.
    void Load(const std::filesystem::path& file);
    // First entry of the id; "\n" and "\N" become CR LF. False (text untouched) when none.
    bool GetText(int32_t id, std::string& text) const;
    std::string GetTextDef(int32_t id, std::string_view fallback) const;
    void SetLanguage(std::string folder) { language_ = std::move(folder); }
    const std::string& language() const { return language_; }
    const std::vector<TEntry>& entries() const { return entries_; }

    void TranslateForm(components::Component& form) const;
    void TranslateComponents(components::Component& component) const;

    // kind 0 warning, 1 error, 2 information, 3 confirmation, 4 plain; the answer 1..7 or 0.
    int32_t ShowMessageBox(std::string_view text, int32_t kind, uint32_t buttons) const;

private:
    void translateOwned(components::Component& owner, bool firstLevel) const;
    std::vector<TEntry> entries_;
    std::string language_;
};

}  // namespace vel::settings
