/*
 * Decodes and encodes the assistant's tree of nodes and buttons as a little-endian byte stream,
 * with all text stored as Windows-1252. Reader walks one buffer with a single cursor. It takes the
 * format from an optional nine-byte signature header, then reads each node's record, its buttons
 * and then its children, depth first. Every count and length is checked against the bytes left
 * before it is used. Writer always emits the newest signature and writes the format 2 fields in
 * the same order the reader expects. Both sides report problems as NodeStreamError, which carries
 * the byte offset where the faulty item starts.
 */
#include "vel/assistant/node_stream.h"

#include <cstring>

#include "vel/text/cp1252.h"

namespace vel::assistant {

namespace {

constexpr std::string_view kSignature2 = "Vel_002";
constexpr std::string_view kSignature1 = "Vel_001";

// The smallest record and button of a format.
int32_t minRecord(uint8_t format) { return format == 0 ? 9 : 13; }
// A button is three int32 length prefixes (12 bytes) in format 0, plus two int32 text ids (20) in
// format 1, plus a flag byte (21) in format 2. A record's fixed part is two counts and a length
// byte (9), plus a text id (13) from format 1.
int64_t minButton(uint8_t format) { return format == 0 ? 12 : format == 1 ? 20 : 21; }

class Reader {
public:
    explicit Reader(std::string_view bytes) : b_(bytes) {}

    // A header needs at least nine bytes. The first eight, cut at the first NUL, are compared with
    // both signatures, and on a match the ninth byte is skipped unread, so any value there is
    // accepted. Any other start, including a stream under nine bytes, is read as format 0 from
    // byte 0.
    NodeStream readRoot() {
        NodeStream s;
        s.format = 0;
        if (b_.size() >= 9) {
            std::string_view head = b_.substr(0, 8);
            head = head.substr(0, head.find('\0'));
            if (head == kSignature2) s.format = 2;
            if (head == kSignature1) s.format = 1;
            if (s.format != 0) pos_ = 9;
        }
        format_ = s.format;
        readNode(s.root, 0);
        return s;
    }

private:
    [[noreturn]] void fail(size_t at, const std::string& what) { throw NodeStreamError(at, what); }
    // Each advance of pos_ is checked against this first, so the unsigned subtraction does not
    // wrap.
    size_t left() const { return b_.size() - pos_; }

    int32_t int32(const char* what) {
        if (left() < 4) fail(pos_, std::string("the stream ends inside ") + what);
        uint32_t v = 0;
        // Assembles from the highest byte down, so the bytes 0C 01 00 00 give 268, and FF FF FF FF
        // casts to -1.
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b_[pos_ + static_cast<size_t>(i)]);
        pos_ += 4;
        return static_cast<int32_t>(v);
    }

    // The callers check that at and length lie inside the buffer before slicing.
    std::string text(size_t at, size_t length) { return cp1252ToUtf8(b_.substr(at, length)); }

    std::string lengthText(const char* what) {
        const size_t at = pos_;
        const int32_t length = int32(what);
        // Errors point at the start of the length prefix, not at the text, so the faulty field can
        // be found in a dump.
        if (length < 0) fail(at, std::string(what) + ": negative length " + std::to_string(length));
        if (static_cast<size_t>(length) > left())
            fail(at, std::string(what) + ": length " + std::to_string(length) + " runs past the end of the stream");
        std::string t = text(pos_, static_cast<size_t>(length));
        pos_ += static_cast<size_t>(length);
        return t;
    }

    void readNode(WizardNodeRecord& node, int depth) {
        // Depth is 0 at the root; the tests accept a chain 64 deep and refuse one 65 deep.
        if (depth > kMaxNodeDepth) fail(pos_, "nodes nested deeper than " + std::to_string(kMaxNodeDepth));
        const size_t recAt = pos_;
        const int32_t recLen = int32("the record length");
        // The tests put the upper bound at 268, the writer's largest record (13 fixed bytes plus
        // 255 description bytes). The lower bound guarantees that the counts, the id and the
        // length byte below lie inside the record, so reading them needs no further check.
        if (recLen > kMaxRecordLength)
            fail(recAt, "record length " + std::to_string(recLen) + " above " + std::to_string(kMaxRecordLength));
        if (recLen < minRecord(format_)) fail(recAt, "record length " + std::to_string(recLen) + " too small");
        if (static_cast<size_t>(recLen) > left()) fail(recAt, "the stream ends inside the record");
        const size_t start = pos_;
        const size_t end = start + static_cast<size_t>(recLen);
        const size_t childAt = pos_;
        const int32_t childCount = int32("the record");
        const size_t buttonAt = pos_;
        const int32_t buttonCount = int32("the record");
        if (format_ >= 1) node.langDescriptionId = int32("the record");
        const size_t lengthAt = pos_;
        const size_t n = static_cast<uint8_t>(b_[pos_++]);
        // The description must end inside the record. Bytes after it up to end, such as the
        // writer's pad NUL, are padding and are skipped by the jump to end.
        if (pos_ + n > end) fail(lengthAt, "description of " + std::to_string(n) + " characters longer than the record");
        node.description = text(pos_, n);
        pos_ = end;

        // The counts are validated only after the record is consumed, but their offsets were
        // saved, so errors still point at the count itself.
        if (childCount < 0) fail(childAt, "negative child count " + std::to_string(childCount));
        if (buttonCount < 0) fail(buttonAt, "negative button count " + std::to_string(buttonCount));
        // A lower bound on what the buttons and children need, computed in 64 bits so that
        // 0x7FFFFFFF buttons times 21 cannot overflow. Refusing here stops a huge count from
        // starting a long loop of allocations. For example, one million format 2 children need at
        // least 17,000,000 bytes.
        const int64_t needed = int64_t{buttonCount} * minButton(format_) + int64_t{childCount} * (4 + minRecord(format_));
        if (needed > static_cast<int64_t>(left()))
            fail(childAt, std::to_string(childCount) + " children and " + std::to_string(buttonCount) +
                              " buttons cannot fit in the " + std::to_string(left()) + " bytes left");

        for (int32_t i = 0; i < buttonCount; ++i) {
            WizardButtonRecord button;
            button.caption = lengthText("button caption");
            button.description = lengthText("button description");
            button.script = lengthText("button script");
            if (format_ >= 1) {
                button.captionLangId = int32("a button's text ids");
                button.descriptionLangId = int32("a button's text ids");
            }
            if (format_ >= 2) {
                if (left() < 1) fail(pos_, "the stream ends inside a button");
                // Any nonzero byte reads as true.
                button.displayDescription = b_[pos_++] != 0;
            }
            node.buttons.push_back(std::move(button));
        }
        // Children come only after all of a node's buttons, the same order the writer uses.
        for (int32_t i = 0; i < childCount; ++i) {
            node.children.emplace_back();
            readNode(node.children.back(), depth + 1);
        }
    }

    std::string_view b_;
    size_t pos_ = 0;
    uint8_t format_ = 0;
};

class Writer {
public:
    // The ninth header byte is written as 2, but the reader skips it, so readers take the format
    // from the signature alone.
    std::string write(const WizardNodeRecord& root) {
        out_.append(kSignature2);
        out_.push_back('\0');
        out_.push_back('\x02');
        node(root, 0, "");
        return std::move(out_);
    }

private:
    void int32(int32_t v) {
        const auto u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
    }

    // The error offset is the number of bytes written so far. The message names the node path and
    // the field, e.g. "button description".
    std::string encode(const std::string& text, const std::string& path, const char* what) {
        EncodedText e = utf8ToCp1252(text);
        if (!e.lossless)
            throw NodeStreamError(out_.size(), "node \"" + path + "\": the " + what +
                                                   " holds characters that Windows-1252 cannot store");
        return std::move(e.bytes);
    }

    void node(const WizardNodeRecord& n, int depth, const std::string& parentPath) {
        // Descriptions are joined with " / " from the top down. A root with an empty description
        // adds nothing, so its child's path is just that child's description.
        const std::string path = parentPath.empty() ? n.description : parentPath + " / " + n.description;
        // The depth is checked before anything of this node is written.
        if (depth > kMaxNodeDepth)
            throw NodeStreamError(out_.size(), "node \"" + path + "\": nested deeper than " + std::to_string(kMaxNodeDepth));
        std::string description = encode(n.description, path, "description");
        // The cut happens after encoding, where each byte is one character, so 300 characters
        // become 255.
        if (description.size() > kMaxDescriptionLength) description.resize(kMaxDescriptionLength);
        const auto length = static_cast<int32_t>(description.size());
        // Descriptions shorter than the maximum get one trailing NUL. "0123456789" gives 13 + 10 +
        // 1 = 24, while both 254 and 255 characters give 268.
        const bool pad = length < static_cast<int32_t>(kMaxDescriptionLength);
        int32(13 + length + (pad ? 1 : 0));
        int32(static_cast<int32_t>(n.children.size()));
        int32(static_cast<int32_t>(n.buttons.size()));
        int32(n.langDescriptionId);
        out_.push_back(static_cast<char>(length));
        out_ += description;
        if (pad) out_.push_back('\0');
        for (const WizardButtonRecord& b : n.buttons) {
            // Caption, description and script are written in the order lengthText reads them, each
            // as an int32 byte count followed by the bytes.
            for (const auto& [value, what] : {std::pair{&b.caption, "button caption"}, std::pair{&b.description, "button description"},
                                              std::pair{&b.script, "button script"}}) {
                const std::string bytes = encode(*value, path, what);
                int32(static_cast<int32_t>(bytes.size()));
                out_ += bytes;
            }
            int32(b.captionLangId);
            int32(b.descriptionLangId);
            out_.push_back(b.displayDescription ? '\x01' : '\0');
        }
        for (const WizardNodeRecord& child : n.children) node(child, depth + 1, path);
    }

    std::string out_;
};

}  // namespace

// what() becomes "node stream, byte N: " followed by the detail, and the bare offset stays
// available through offset_.
NodeStreamError::NodeStreamError(size_t offset, const std::string& what)
    : std::runtime_error("node stream, byte " + std::to_string(offset) + ": " + what), offset_(offset) {}

// Each call uses a fresh Reader. Bytes after the root's last descendant are not examined.
NodeStream readNodeStream(std::string_view bytes) { return Reader(bytes).readRoot(); }

std::string writeNodeStream(const WizardNodeRecord& root) { return Writer().write(root); }

}  // namespace vel::assistant
