// The fitting assistant's tree: TWizardNodeData (a page or step; children are owned components,
// in order), its action buttons (TWizardActionButton) in a TWizardActionButtonList.
//
// A node whose owner is not a node is a root; the root's children are the pages and everything
// below them are steps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vel/assistant/node_stream.h"
#include "vel/components/component.h"

namespace vel::assistant {

// Runs a step's script (the script text).
using TOnExecuteScript = std::function<void(const std::string& script)>;

class TWizardActionButton : public components::Persistent {
    VEL_OBJECT(TWizardActionButton)
public:
    std::string Description;
    std::string Caption;
    std::string Script;
    TOnExecuteScript OnExecuteScript;
    std::function<void(TWizardActionButton&)> OnRestoreTreeviewFocus;
    int32_t CaptionLangID = -1;
    int32_t DescriptionLangID = -1;
    bool DisplayDiscription = false;

    // The action: OnExecuteScript with the script, or without a handler the message
    // "Call Script: " and the script; then OnRestoreTreeviewFocus.
    void Execute();
};

class TWizardActionButtonList : public components::Persistent {
    VEL_OBJECT(TWizardActionButtonList)
public:
    // A new button with the list's OnRestoreTreeviewFocus, appended.
    TWizardActionButton& Add();
    void Clear() { items_.clear(); }
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    TWizardActionButton& Items(int32_t i) const { return *items_.at(static_cast<size_t>(i)); }
    std::function<void(TWizardActionButton&)> OnRestoreTreeviewFocus;

private:
    std::vector<std::unique_ptr<TWizardActionButton>> items_;
};

class TWizardNodeData : public components::Component {
    VEL_OBJECT(TWizardNodeData)
public:
    explicit TWizardNodeData(components::Component* owner);
    ~TWizardNodeData() override;

    std::string Description;
    std::string Script;
    int32_t ID = 0;
    int32_t LangDescriptionID = -1;
    bool WriteToIni = false;
    TOnExecuteScript OnExecuteScript;

    TWizardActionButtonList& ButtonList() { return buttons_; }
    const TWizardActionButtonList& ButtonList() const { return buttons_; }
    // The owner when it is a node, else none (a root).
    TWizardNodeData* ParentNode() const;
    // The child nodes in order.
    std::vector<TWizardNodeData*> Children() const;
    const std::string& languageFile() const { return languageFile_; }
    // The format of the stream last read (0, 1 or 2).
    uint8_t streamFormat() const { return format_; }

    // A new node owned by this one, appended last.
    TWizardNodeData& AddChild();
    // Frees every child and button.
    void Clear();
    // Replaces Description, Script, ID, the language file, LangDescriptionID, the children and the
    // buttons with deep copies of the source's; from itself or from none nothing happens.
    void CopyFrom(const TWizardNodeData* source);
    // Reads the node and its tree as a root stream. A malformed stream leaves the node empty and
    // throws NodeStreamError.
    void LoadFromStream(std::string_view bytes);
    // The node and its tree as a root stream (format 2). Throws NodeStreamError.
    std::string SaveWizardNodeToStream() const;
    // Stores the file name and translates the tree through it (see TWizardTranslator).
    void SetLanguageFile(const std::string& fileName);
    // Sets the handler on this node, every node below and all their buttons.
    void SetOnExecuteScript(const TOnExecuteScript& handler);

    // The tree as codec records, and back (replacing children and buttons).
    WizardNodeRecord toRecord() const;
    void fromRecord(const WizardNodeRecord& record);

private:
    TWizardActionButtonList buttons_;
    std::string languageFile_;
    uint8_t format_ = 2;
};

// Registers TWizardNodeData, TWizardActionButton, TWizardActionButtonList and
// TVelFittingWizardButton (idempotent).
void registerAssistantClasses();

}  // namespace vel::assistant
