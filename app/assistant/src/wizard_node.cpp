/*
 * Implements the assistant tree on top of component ownership: a node's children are the nodes
 * among its owned components, in order, and each node keeps its buttons in its own list. The tree
 * converts to and from the node stream's plain records, copies deeply and spreads a script handler
 * or a translation over every node. LoadFromStream, fromRecord and CopyFrom all begin with Clear,
 * so each replaces the tree rather than merging into it.
 */
#include "vel/assistant/wizard_node.h"

#include "vel/assistant/wizard_translator.h"
#include "vel/settings/message_box.h"

namespace vel::assistant {

void TWizardActionButton::Execute() {
    if (OnExecuteScript) {
        OnExecuteScript(Script);
    } else {
        settings::MessageBoxRequest request;
        request.text = "Call Script: " + Script;
        settings::MessageBoxPresenter::current().show(request);
    }
    // Runs after either branch, so focus is restored even when only the message was shown.
    if (OnRestoreTreeviewFocus) OnRestoreTreeviewFocus(*this);
}

TWizardActionButton& TWizardActionButtonList::Add() {
    items_.push_back(std::make_unique<TWizardActionButton>());
    // The button takes the list's callback only when created; later changes to the list's callback
    // do not reach existing buttons.
    items_.back()->OnRestoreTreeviewFocus = OnRestoreTreeviewFocus;
    return *items_.back();
}

TWizardNodeData::TWizardNodeData(components::Component* owner) : Component(owner) {}

TWizardNodeData::~TWizardNodeData() = default;

// The cast gives none both for no owner and for an owner that is not a node, which is what makes a
// node a root.
TWizardNodeData* TWizardNodeData::ParentNode() const { return dynamic_cast<TWizardNodeData*>(owner()); }

std::vector<TWizardNodeData*> TWizardNodeData::Children() const {
    std::vector<TWizardNodeData*> out;
    for (Component* c : components())
        if (auto* n = dynamic_cast<TWizardNodeData*>(c)) out.push_back(n);
    return out;
}

TWizardNodeData& TWizardNodeData::AddChild() { return *new TWizardNodeData(this); }

void TWizardNodeData::Clear() {
    // Iterates over the copied child list returned by Children, deleting each child in turn.
    for (TWizardNodeData* child : Children()) delete child;
    buttons_.Clear();
}

WizardNodeRecord TWizardNodeData::toRecord() const {
    WizardNodeRecord r;
    // Only the text id, description, buttons and children go into the record; Script, ID and
    // WriteToIni are not stored in a stream.
    r.langDescriptionId = LangDescriptionID;
    r.description = Description;
    for (int32_t i = 0; i < buttons_.Count(); ++i) {
        const TWizardActionButton& b = buttons_.Items(i);
        r.buttons.push_back({b.Caption, b.Description, b.Script, b.CaptionLangID, b.DescriptionLangID, b.DisplayDiscription});
    }
    for (const TWizardNodeData* child : Children()) r.children.push_back(child->toRecord());
    return r;
}

void TWizardNodeData::fromRecord(const WizardNodeRecord& r) {
    Clear();
    LangDescriptionID = r.langDescriptionId;
    Description = r.description;
    for (const WizardButtonRecord& rb : r.buttons) {
        TWizardActionButton& b = buttons_.Add();
        b.Caption = rb.caption;
        b.Description = rb.description;
        b.Script = rb.script;
        b.CaptionLangID = rb.captionLangId;
        b.DescriptionLangID = rb.descriptionLangId;
        b.DisplayDiscription = rb.displayDescription;
    }
    for (const WizardNodeRecord& child : r.children) {
        TWizardNodeData& c = AddChild();
        c.fromRecord(child);
        // Set after the child's own fromRecord so the whole tree reports the format of the stream
        // read.
        c.format_ = format_;
    }
}

void TWizardNodeData::CopyFrom(const TWizardNodeData* source) {
    // A self-copy must stop here, since Clear would otherwise destroy the source's children before
    // they are copied.
    if (!source || source == this) return;
    Clear();
    Description = source->Description;
    Script = source->Script;
    // Unlike a stream round trip, a copy keeps Script, ID and the language file; WriteToIni and
    // the handlers are not copied.
    ID = source->ID;
    languageFile_ = source->languageFile_;
    LangDescriptionID = source->LangDescriptionID;
    for (int32_t i = 0; i < source->buttons_.Count(); ++i) {
        const TWizardActionButton& from = source->buttons_.Items(i);
        TWizardActionButton& b = buttons_.Add();
        b.Description = from.Description;
        b.Caption = from.Caption;
        b.Script = from.Script;
        b.CaptionLangID = from.CaptionLangID;
        b.DescriptionLangID = from.DescriptionLangID;
        b.DisplayDiscription = from.DisplayDiscription;
    }
    for (const TWizardNodeData* child : source->Children()) AddChild().CopyFrom(child);
}

void TWizardNodeData::LoadFromStream(std::string_view bytes) {
    // Resetting before reading means a throwing readNodeStream leaves an empty node with no
    // description and text id -1.
    Clear();
    Description.clear();
    LangDescriptionID = -1;
    NodeStream s = readNodeStream(bytes);
    // format_ changes only after a successful read.
    format_ = s.format;
    fromRecord(s.root);
}

std::string TWizardNodeData::SaveWizardNodeToStream() const { return writeNodeStream(toRecord()); }

void TWizardNodeData::SetLanguageFile(const std::string& fileName) {
    languageFile_ = fileName;
    TWizardTranslator translator(fileName);
    translator.Translate(*this);
    // The file is written only when this node's WriteToIni is set, and the result is not checked.
    if (WriteToIni) translator.WriteToIni();
}

void TWizardNodeData::SetOnExecuteScript(const TOnExecuteScript& handler) {
    OnExecuteScript = handler;
    for (int32_t i = 0; i < buttons_.Count(); ++i) buttons_.Items(i).OnExecuteScript = handler;
    for (TWizardNodeData* child : Children()) child->SetOnExecuteScript(handler);
}

}  // namespace vel::assistant
