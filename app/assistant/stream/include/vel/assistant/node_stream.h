// The fitting assistant's node stream: a tree of pages and steps with their action buttons, as
// stored in the raw-byte properties "FittingWizard" and "Data" of a layout. Little-endian:
//
//   signature  9 bytes, roots only: "Vel_002", a zero byte, the byte 2
//   RecLen     int32, at most 268
//   record     ChildCount int32, ButtonCount int32, LangDescriptionID int32 (formats 1 and 2),
//              Description (a length byte n and n characters), padding up to RecLen
//   buttons    ButtonCount x: Caption, Description, Script (each an int32 length L and L
//              characters), then CaptionLangID and DescriptionLangID int32 (formats 1 and 2),
//              then DisplayDiscription, one byte (format 2)
//   children   ChildCount nodes in the same layout without signature
//
// A root whose first eight bytes hold "Vel_001" before a zero byte is format 1, "Vel_002" format
// 2; anything else is read from its first byte as format 0 (no text ids, no DisplayDiscription).
// Children have their root's format. The writer always writes format 2. Characters are
// Windows-1252 bytes in the stream and UTF-8 here. Streams are outside input: every length,
// count and nesting level is checked against the bytes left. No Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vel::assistant {

inline constexpr int32_t kMaxRecordLength = 268;
inline constexpr int kMaxNodeDepth = 64;
inline constexpr size_t kMaxDescriptionLength = 255;

struct WizardButtonRecord {
    std::string caption;
    std::string description;
    std::string script;
    int32_t captionLangId = -1;
    int32_t descriptionLangId = -1;
    bool displayDescription = false;
    friend bool operator==(const WizardButtonRecord&, const WizardButtonRecord&) = default;
};

struct WizardNodeRecord {
    int32_t langDescriptionId = -1;
    std::string description;
    std::vector<WizardButtonRecord> buttons;
    std::vector<WizardNodeRecord> children;
    friend bool operator==(const WizardNodeRecord&, const WizardNodeRecord&) = default;
};

// A malformed stream (with the byte offset of the fault), or a tree the writer cannot store
// (naming the node).
class NodeStreamError : public std::runtime_error {
public:
    NodeStreamError(size_t offset, const std::string& what);
    size_t offset() const noexcept { return offset_; }

private:
    size_t offset_;
};

struct NodeStream {
    uint8_t format = 2;
    WizardNodeRecord root;
};

// Reads a root node and the tree below it; bytes after it are not read. Throws NodeStreamError.
NodeStream readNodeStream(std::string_view bytes);

// The tree in format 2 with the signature. Descriptions longer than 255 characters are cut to
// 255. Throws NodeStreamError for a text that Windows-1252 cannot hold or a tree nested deeper
// than kMaxNodeDepth.
std::string writeNodeStream(const WizardNodeRecord& root);

}  // namespace vel::assistant
