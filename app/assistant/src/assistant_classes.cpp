// The reflection tables of the assistant's node and button.
#include <mutex>

#include "vel/assistant/wizard_button.h"
#include "vel/assistant/wizard_node.h"

namespace vel::assistant {

using components::PropertyError;
namespace stream = components::stream;

namespace {

// The raw bytes of a node stream property into a node; a malformed stream is the property's error.
void readTree(TWizardNodeData& node, const stream::Value& v, const char* property) {
    // Only a Binary-tagged value carries node stream bytes; any other tag is rejected before the
    // node is touched, so the node keeps its tree.
    if (v.tag != stream::Tag::Binary) throw PropertyError(std::string(property) + ": binary data expected");
    try {
        // LoadFromStream empties the node before reading, so a malformed stream leaves the node
        // empty, not half-filled.
        node.LoadFromStream(v.bytes);
    } catch (const NodeStreamError& e) {
        // The stream error is rethrown with the property name in front, e.g. "FittingWizard: "
        // followed by the stream's own message.
        throw PropertyError(std::string(property) + ": " + e.what());
    }
}

}  // namespace

void registerAssistantClasses() {
    static std::once_flag once;
    // call_once makes every later call a no-op, so callers may register as often as they like.
    std::call_once(once, [] {
        // The standard classes come first because the node derives from Component and the button
        // from TBitBtn.
        components::registerStandardClasses();

        VEL_CLASS(TWizardActionButton, components::Persistent);
        VEL_CLASS(TWizardActionButtonList, components::Persistent);

        using N = TWizardNodeData;
        // The last argument of ID, LangDescriptionID and WriteToIni matches each field's initial
        // value; the whole tree travels as the defined binary property "Data".
        VEL_CLASS(TWizardNodeData, components::Component)
            .prop("Description", [](N& n) { return n.Description; }, [](N& n, const std::string& v) { n.Description = v; })
            .prop("Script", [](N& n) { return n.Script; }, [](N& n, const std::string& v) { n.Script = v; })
            .prop("ID", [](N& n) { return n.ID; }, [](N& n, int32_t v) { n.ID = v; }, 0)
            .prop("LangDescriptionID", [](N& n) { return n.LangDescriptionID; }, [](N& n, int32_t v) { n.LangDescriptionID = v; }, -1)
            .prop("WriteToIni", [](N& n) { return n.WriteToIni; }, [](N& n, bool v) { n.WriteToIni = v; }, false)
            .defined("Data", [](N& n, const stream::Value& v) { readTree(n, v, "Data"); },
                     [](N& n) -> std::optional<stream::Value> { return stream::Value::ofBinary(n.SaveWizardNodeToStream()); });

        using B = TVelFittingWizardButton;
        // Besides Version, the button registers the event "OnExecuteScript" that scriptHandler
        // looks for, and streams its own tree as "FittingWizard".
        VEL_CLASS(TVelFittingWizardButton, components::TBitBtn)
            .prop("Version", [](B& b) { return b.Version(); }, [](B& b, const std::string& v) { b.SetVersion(v); }, "1.0.0.0")
            .event("OnExecuteScript")
            .defined("FittingWizard", [](B& b, const stream::Value& v) { readTree(b.Wizard(), v, "FittingWizard"); },
                     [](B& b) -> std::optional<stream::Value> {
                         return stream::Value::ofBinary(b.Wizard().SaveWizardNodeToStream());
                     });
    });
}

}  // namespace vel::assistant
