// TWizardTranslator: the numbered texts of an assistant translation file (INI section
// "TASSISTENT", keys the decimal text ids above 0) and the translation of a tree through them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vel::assistant {

class TWizardNodeData;

struct TWizardTranslationObject {
    int32_t id;
    std::string text;
};

class TWizardTranslator {
public:
    // Reads the file when it exists (keys that are not such numbers are skipped); else empty.
    explicit TWizardTranslator(std::filesystem::path fileName);

    const std::filesystem::path& fileName() const { return fileName_; }
    const std::vector<TWizardTranslationObject>& entries() const { return entries_; }
    // The last number given out (10000 before any).
    int32_t lastNumber() const { return lastNumber_; }

    // The node's description, then each button's caption and description, then each child, the
    // same way: a text without id (-1) gets the id of an entry with exactly that text, or a new
    // number (the first above the last one given out that no entry holds), added as an entry
    // with the text; a text with an id takes that entry's text and stays as it is when the file
    // has no such entry.
    void Translate(TWizardNodeData& node);
    // Writes every entry into the file (key = id, value = text) when the file exists. False when
    // an entry could not be written (a text with a line break cannot be an INI value).
    bool WriteToIni() const;

private:
    void translate(int32_t& id, std::string& text);
    const TWizardTranslationObject* find(int32_t id) const;

    std::filesystem::path fileName_;
    std::vector<TWizardTranslationObject> entries_;
    int32_t lastNumber_ = 10000;
};

}  // namespace vel::assistant
