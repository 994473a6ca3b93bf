/*
 * Binds a document to its DSP_Device root element. GetDSP_Device finds or creates that root,
 * refuses any other root with a Root error, and returns a handle that shares ownership of the
 * document. NewDSP_Device and LoadDSP_Device pass it an empty document or a parsed one.
 */
#include "vel/dsp_format/dsp_format.h"

#include <cstring>

namespace vel::dsp_format {

namespace {
constexpr const char* kRootName = "DSP_Device";
}

TXMLDSP_DeviceType GetDSP_Device(const TXMLDocument& doc) {
    pugi::xml_node root = doc.dom().document_element();
    // A document without an element gets a new DSP_Device root appended, so even binding for a
    // read can change the document.
    if (!root) root = doc.dom().append_child(kRootName);
    if (std::strcmp(root.name(), kRootName) != 0)
        throw DspFormatError(DspFormatError::Kind::Root,
                             std::string("document element <") + root.name() + "> is not a DSP_Device");
    // The binding has no namespace: a default namespace declaration makes it another element.
    if (!InNoNamespace(root))
        throw DspFormatError(DspFormatError::Kind::Root,
                             std::string("DSP_Device in namespace '") + root.attribute("xmlns").value() +
                                 "' is not a DSP_Device");
    return {doc.shared(), root};
}

TXMLDSP_DeviceType NewDSP_Device() { return GetDSP_Device(TXMLDocument()); }

TXMLDSP_DeviceType LoadDSP_Device(std::u16string_view xml) { return GetDSP_Device(TXMLDocument::fromXml(xml)); }

}  // namespace vel::dsp_format
