// The device-description binding: one handle class per element of the document
//   DSP_Device(direction, library) > memory(number) > parameters > param(name, value, As_Text, unit)
//                                                   > sample_output > graph(level) > output(frequency, level)
// Text getters create a missing attribute empty and return ""; integer getters raise
// DspFormatError(Conversion) for a missing (then created empty), empty or non-decimal value.
// Handles are cheap to copy and keep their document alive.
#pragma once

#include "vel/dsp_format/dsp_format_error.h"
#include "vel/dsp_format/node.h"
#include "vel/dsp_format/xml_document.h"

namespace vel::dsp_format {

class TXMLOutputType : public TXMLNode {
public:
    using TXMLNode::TXMLNode;
    int32_t Get_Frequency() const { return integerAttribute("frequency"); }
    std::u16string Get_Level() const { return textAttribute("level"); }
    void Set_Frequency(int32_t v) const { setIntegerAttribute("frequency", v); }
    void Set_Level(std::u16string_view v) const { setTextAttribute("level", v); }
};

class TXMLGraphType : public TXMLNodeCollection {
public:
    TXMLGraphType(std::shared_ptr<pugi::xml_document> doc, pugi::xml_node node)
        : TXMLNodeCollection(std::move(doc), node, "output") {}
    int32_t Get_Level() const { return integerAttribute("level"); }
    TXMLOutputType Get_Output(int32_t index) const { return {doc(), itemNode(index)}; }
    void Set_Level(int32_t v) const { setIntegerAttribute("level", v); }
    TXMLOutputType Add() const { return {doc(), addItem()}; }
    TXMLOutputType Insert(int32_t index) const { return {doc(), insertItem(index)}; }
};

class TXMLSample_outputType : public TXMLNodeCollection {
public:
    TXMLSample_outputType(std::shared_ptr<pugi::xml_document> doc, pugi::xml_node node)
        : TXMLNodeCollection(std::move(doc), node, "graph") {}
    TXMLGraphType Get_Graph(int32_t index) const { return {doc(), itemNode(index)}; }
    TXMLGraphType Add() const { return {doc(), addItem()}; }
    TXMLGraphType Insert(int32_t index) const { return {doc(), insertItem(index)}; }
};

class TXMLParamType : public TXMLNode {
public:
    using TXMLNode::TXMLNode;
    std::u16string Get_Name() const { return textAttribute("name"); }
    int32_t Get_Value() const { return integerAttribute("value"); }
    std::u16string Get_As_Text() const { return textAttribute("As_Text"); }
    std::u16string Get_Unit_() const { return textAttribute("unit"); }
    void Set_Name(std::u16string_view v) const { setTextAttribute("name", v); }
    void Set_Value(int32_t v) const { setIntegerAttribute("value", v); }
    void Set_As_Text(std::u16string_view v) const { setTextAttribute("As_Text", v); }
    void Set_Unit_(std::u16string_view v) const { setTextAttribute("unit", v); }
};

class TXMLParametersType : public TXMLNodeCollection {
public:
    TXMLParametersType(std::shared_ptr<pugi::xml_document> doc, pugi::xml_node node)
        : TXMLNodeCollection(std::move(doc), node, "param") {}
    TXMLParamType Get_Param(int32_t index) const { return {doc(), itemNode(index)}; }
    TXMLParamType Add() const { return {doc(), addItem()}; }
    TXMLParamType Insert(int32_t index) const { return {doc(), insertItem(index)}; }
};

class TXMLMemoryType : public TXMLNode {
public:
    using TXMLNode::TXMLNode;
    int32_t Get_Number() const { return integerAttribute("number"); }
    // Created (appended as the last child) the first time it is asked for.
    TXMLParametersType Get_Parameters() const { return {doc(), singleChild("parameters")}; }
    TXMLSample_outputType Get_Sample_output() const { return {doc(), singleChild("sample_output")}; }
    void Set_Number(int32_t v) const { setIntegerAttribute("number", v); }
};

class TXMLDSP_DeviceType : public TXMLNodeCollection {
public:
    TXMLDSP_DeviceType(std::shared_ptr<pugi::xml_document> doc, pugi::xml_node node)
        : TXMLNodeCollection(std::move(doc), node, "memory") {}
    std::u16string Get_Direction() const { return textAttribute("direction"); }
    std::u16string Get_Library_() const { return textAttribute("library"); }
    TXMLMemoryType Get_Memory(int32_t index) const { return {doc(), itemNode(index)}; }
    void Set_Direction(std::u16string_view v) const { setTextAttribute("direction", v); }
    void Set_Library_(std::u16string_view v) const { setTextAttribute("library", v); }
    TXMLMemoryType Add() const { return {doc(), addItem()}; }
    TXMLMemoryType Insert(int32_t index) const { return {doc(), insertItem(index)}; }
};

// The document's root, appended as an empty DSP_Device when the document has no element.
// Raises DspFormatError(Root) when the document element is not an un-namespaced DSP_Device.
TXMLDSP_DeviceType GetDSP_Device(const TXMLDocument& doc);

// Shorthands: a new empty description, and one parsed from a text.
TXMLDSP_DeviceType NewDSP_Device();
TXMLDSP_DeviceType LoadDSP_Device(std::u16string_view xml);

}  // namespace vel::dsp_format
