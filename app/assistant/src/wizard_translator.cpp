/*
 * Loads the numbered texts of the TASSISTENT section once, when constructed, and works on them in
 * memory. Translate walks a tree and either fetches texts by their id or gives texts without an id
 * a number, adding them as new entries. WriteToIni then writes every entry back into the file.
 * Entries are looked up by linear scan.
 */
#include "vel/assistant/wizard_translator.h"

#include <cstdint>

#include "vel/assistant/wizard_node.h"
#include "vel/ini.h"

namespace vel::assistant {

namespace {

constexpr const char* kSection = "TASSISTENT";

// A decimal text id above 0, or 0.
int32_t textId(std::string_view key) {
    // More than ten digits cannot fit an int32; ten digits still can overflow, so the value is
    // built in int64 first: "2147483648" gives 0.
    if (key.empty() || key.size() > 10) return 0;
    int64_t v = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + (c - '0');
    }
    return v > INT32_MAX ? 0 : static_cast<int32_t>(v);
}

}  // namespace

TWizardTranslator::TWizardTranslator(std::filesystem::path fileName) : fileName_(std::move(fileName)) {
    if (fileName_.empty()) return;
    IniFile ini(fileName_);
    if (!ini.exists()) return;
    for (const std::string& key : ini.readSection(kSection)) {
        const int32_t id = textId(key);
        // Id 0 marks a key that is not such a number, including "0" itself, so it is skipped.
        if (id > 0) entries_.push_back({id, ini.readString(kSection, key)});
    }
}

const TWizardTranslationObject* TWizardTranslator::find(int32_t id) const {
    for (const auto& e : entries_)
        if (e.id == id) return &e;
    return nullptr;
}

void TWizardTranslator::translate(int32_t& id, std::string& text) {
    if (id == -1) {
        // The first entry with exactly this text supplies its id, so equal texts share one number.
        for (const auto& e : entries_)
            if (e.text == text) {
                id = e.id;
                return;
            }
        // Example: with entries 10001 and 10002 and the last number 10000, 10001 and 10002 are
        // taken, so 10003 is given out.
        do {
            ++lastNumber_;
        } while (find(lastNumber_));
        id = lastNumber_;
        entries_.push_back({id, text});
        return;
    }
    // An id with no entry keeps its current text.
    if (const TWizardTranslationObject* e = find(id)) text = e->text;
}

void TWizardTranslator::Translate(TWizardNodeData& node) {
    translate(node.LangDescriptionID, node.Description);
    TWizardActionButtonList& buttons = node.ButtonList();
    for (int32_t i = 0; i < buttons.Count(); ++i) {
        TWizardActionButton& b = buttons.Items(i);
        translate(b.CaptionLangID, b.Caption);
        translate(b.DescriptionLangID, b.Description);
    }
    for (TWizardNodeData* child : node.Children()) Translate(*child);
}

bool TWizardTranslator::WriteToIni() const {
    if (fileName_.empty()) return false;
    IniFile ini(fileName_);
    if (!ini.exists()) return false;
    bool all = true;
    // The write comes before && so every entry is attempted even after a failure.
    for (const auto& e : entries_) all = ini.writeString(kSection, std::to_string(e.id), e.text) && all;
    return all;
}

}  // namespace vel::assistant
