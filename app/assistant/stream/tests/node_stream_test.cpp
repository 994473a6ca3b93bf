// The node stream codec: the writer's bytes, the three formats, and malformed input.
#include <gtest/gtest.h>

#include "vel/assistant/node_stream.h"

namespace vel::assistant {
namespace {

// Little-endian byte building.
struct Bytes {
    std::string b;
    Bytes& i32(int32_t v) {
        // Same little-endian order as the codec, so -1 becomes FF FF FF FF.
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
        return *this;
    }
    Bytes& u8(uint8_t v) {
        b.push_back(static_cast<char>(v));
        return *this;
    }
    Bytes& raw(std::string_view s) {
        b.append(s);
        return *this;
    }
    // Matches the reader's length-prefixed text: an int32 byte count, then the raw bytes with no
    // terminator.
    Bytes& str(std::string_view s) { return i32(static_cast<int32_t>(s.size())).raw(s); }
};

std::string hex(std::string_view s) {
    std::string out;
    // Room for two hex digits, the space and the terminating NUL that snprintf writes.
    char buf[4];
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    return out;
}

// Exercises every field the writer stores: real ids and -1, both flag values, empty button texts,
// a non-ASCII description and a node with neither buttons nor children.
WizardNodeRecord sampleTree() {
    WizardNodeRecord root;
    root.description = "Version=1.0";
    WizardNodeRecord page;
    page.description = "Page1";
    page.langDescriptionId = 10001;
    WizardNodeRecord step;
    step.description = "Größe prüfen";
    WizardButtonRecord a{"Run", "Runs it", "Call Main()", 10002, -1, true};
    WizardButtonRecord b{"<disabled>Later", "", "", -1, 10003, false};
    step.buttons = {a, b};
    page.children.push_back(step);
    page.children.push_back(WizardNodeRecord{-1, "Second", {}, {}});
    root.children.push_back(page);
    return root;
}

TEST(NodeStream, WriterBytes) {
    WizardNodeRecord root;
    root.description = "0123456789";
    root.buttons.push_back({"C", "D", "S", 7, 8, true});
    const std::string bytes = writeNodeStream(root);
    Bytes expected;
    // 24 is 13 fixed bytes plus 10 description bytes plus one pad byte. The root's id -1 follows
    // the child count 0 and the button count 1.
    expected.raw(std::string_view("Vel_002\0\x02", 9)).i32(24).i32(0).i32(1).i32(-1).u8(10).raw("0123456789").u8(0);
    expected.str("C").str("D").str("S").i32(7).i32(8).u8(1);
    EXPECT_EQ(hex(bytes), hex(expected.b));
    EXPECT_EQ(hex(bytes.substr(0, 9)), "56 65 6C 5F 30 30 32 00 02 ");
}

TEST(NodeStream, LongDescriptionsAreCut) {
    WizardNodeRecord root;
    root.description = std::string(300, 'x');
    const std::string bytes = writeNodeStream(root);
    // 300 characters are cut to 255, so after the 9-byte header and the 4-byte length the record
    // is 13 + 255 = 268 bytes.
    EXPECT_EQ(bytes.size(), 9u + 4 + 268);
    EXPECT_EQ(hex(bytes.substr(9, 4)), "0C 01 00 00 ") << "RecLen 268";
    EXPECT_EQ(readNodeStream(bytes).root.description, std::string(255, 'x'));
    root.description = std::string(254, 'y');
    EXPECT_EQ(hex(writeNodeStream(root).substr(9, 4)), "0C 01 00 00 ") << "254 characters and one pad byte";
    root.description = std::string(255, 'z');
    EXPECT_EQ(hex(writeNodeStream(root).substr(9, 4)), "0C 01 00 00 ") << "255 characters, no pad byte";
    root.description.clear();
    // An empty description still gets its pad byte: 13 + 0 + 1 = 14.
    EXPECT_EQ(hex(writeNodeStream(root).substr(9, 4)), "0E 00 00 00 ");
}

TEST(NodeStream, RoundTripKeepsEverything) {
    const WizardNodeRecord tree = sampleTree();
    const std::string bytes = writeNodeStream(tree);
    const NodeStream read = readNodeStream(bytes);
    EXPECT_EQ(read.format, 2);
    EXPECT_EQ(read.root, tree);
    // Writing what was read yields the same bytes, so nothing is lost or reordered.
    EXPECT_EQ(writeNodeStream(read.root), bytes);
    // The step's non-ASCII description must appear as single-byte Windows-1252, not as UTF-8.
    EXPECT_NE(bytes.find("Gr\xF6\xDF" "e pr\xFC" "fen"), std::string::npos) << "Windows-1252 in the stream";
}

TEST(NodeStream, FormatZeroAndOne) {
    // format 0: no signature, no text ids, no DisplayDiscription; one child with a button
    Bytes zero;
    // Format 0 has no signature, so the root record starts at byte 0. Its 9 fixed bytes plus
    // "Root" make 13, and the length 14 adds one padding byte that the reader skips.
    zero.i32(9 + 4 + 1).i32(1).i32(0).u8(4).raw("Root").u8(0xAA);
    zero.i32(9 + 5).i32(0).i32(1).u8(5).raw("Step1");
    zero.str("Go").str("Desc").str("Script");
    NodeStream s = readNodeStream(zero.b);
    EXPECT_EQ(s.format, 0);
    EXPECT_EQ(s.root.description, "Root");
    EXPECT_EQ(s.root.langDescriptionId, -1);
    ASSERT_EQ(s.root.children.size(), 1u);
    const WizardNodeRecord& step = s.root.children[0];
    EXPECT_EQ(step.description, "Step1");
    ASSERT_EQ(step.buttons.size(), 1u);
    EXPECT_EQ(step.buttons[0], (WizardButtonRecord{"Go", "Desc", "Script", -1, -1, false}));

    Bytes one;
    // The ninth header byte here is not 2 and is still accepted, and 13 + 2 covers the id and
    // "R1". Format 1 buttons end after their two ids, with no flag byte.
    one.raw(std::string_view("Vel_001\0\x09", 9)).i32(13 + 2).i32(0).i32(1).i32(42).u8(2).raw("R1");
    one.str("C").str("").str("S").i32(5).i32(6);
    s = readNodeStream(one.b);
    EXPECT_EQ(s.format, 1);
    EXPECT_EQ(s.root.langDescriptionId, 42);
    ASSERT_EQ(s.root.buttons.size(), 1u);
    EXPECT_EQ(s.root.buttons[0], (WizardButtonRecord{"C", "", "S", 5, 6, false}));

    Bytes other;  // a signature-like start that is neither: read as format 0 from the first byte
    // The first eight bytes stop at a NUL right after the length byte and match no signature, so
    // the whole stream is one 10-byte format 0 record.
    other.i32(9 + 1).i32(0).i32(0).u8(1).raw("A");
    EXPECT_EQ(readNodeStream(other.b).format, 0);
}

TEST(NodeStream, MalformedStreams) {
    const std::string sig("Vel_002\0\x02", 9);
    struct Case {
        const char* name;
        std::string bytes;
        size_t offset;
    };
    // Offset 9 is the root's record length, just after the signature. 13 and 17 are the child and
    // button counts, and 25 is the description length byte after three int32 fields. 27 is the
    // first caption's length prefix after the 14-byte record. A million children or 0x7FFFFFFF
    // buttons far exceed the 14 bytes left, so both fail at offset 13.
    const Case cases[] = {
        {"record above 268", Bytes().raw(sig).i32(269).b + std::string(300, '\0'), 9},
        {"record too small", Bytes().raw(sig).i32(12).i32(0).i32(0).i32(0).b, 9},
        {"record past the end", Bytes().raw(sig).i32(20).i32(0).i32(0).i32(-1).u8(0).b, 9},
        {"description longer than the record", Bytes().raw(sig).i32(14).i32(0).i32(0).i32(-1).u8(5).raw("abcde").b, 25},
        {"negative child count", Bytes().raw(sig).i32(14).i32(-1).i32(0).i32(-1).u8(0).u8(0).b, 13},
        {"negative button count", Bytes().raw(sig).i32(14).i32(0).i32(-2).i32(-1).u8(0).u8(0).b, 17},
        {"children beyond the bytes", Bytes().raw(sig).i32(14).i32(1000000).i32(0).i32(-1).u8(0).u8(0).b, 13},
        {"buttons beyond the bytes", Bytes().raw(sig).i32(14).i32(0).i32(0x7FFFFFFF).i32(-1).u8(0).u8(0).b, 13},
        {"negative string length",
         Bytes().raw(sig).i32(14).i32(0).i32(1).i32(-1).u8(0).u8(0).i32(-5).b + std::string(30, '\0'), 27},
        {"string past the end",
         Bytes().raw(sig).i32(14).i32(0).i32(1).i32(-1).u8(0).u8(0).i32(40).b + std::string(30, '\0'), 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            readNodeStream(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const NodeStreamError& e) {
            EXPECT_EQ(e.offset(), c.offset) << e.what();
        }
    }
}

TEST(NodeStream, NestingIsLimited) {
    auto nested = [](int depth) {
        Bytes b;
        b.raw(std::string_view("Vel_002\0\x02", 9));
        // Builds depth + 1 records, each with an empty description and its pad byte; every record
        // but the last has one child.
        for (int i = 0; i <= depth; ++i) b.i32(14).i32(i < depth ? 1 : 0).i32(0).i32(-1).u8(0).u8(0);
        return b.b;
    };
    // A chain 64 deep is accepted and one 65 deep is refused.
    EXPECT_NO_THROW(readNodeStream(nested(64)));
    EXPECT_THROW(readNodeStream(nested(65)), NodeStreamError);

    WizardNodeRecord deep;
    WizardNodeRecord* at = &deep;
    // Hangs 65 levels below an empty root, so the deepest node sits at depth 65 and its path ends
    // in level65.
    for (int i = 0; i < 65; ++i) {
        at->children.emplace_back();
        at = &at->children.back();
        at->description = "level" + std::to_string(i + 1);
    }
    try {
        writeNodeStream(deep);
        ADD_FAILURE() << "written";
    } catch (const NodeStreamError& e) {
        EXPECT_NE(std::string(e.what()).find("level65"), std::string::npos) << e.what();
    }
}

TEST(NodeStream, TruncationAtEveryByteIsAnError) {
    const std::string bytes = writeNodeStream(sampleTree());
    // Every prefix shorter than the full stream must fail. Prefixes under nine bytes are read as
    // format 0 and fail as well.
    for (size_t n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_THROW(readNodeStream(std::string_view(bytes).substr(0, n)), NodeStreamError);
    }
}

TEST(NodeStream, TextsOutsideWindows1252AreRefusedNamingTheNode) {
    WizardNodeRecord root = sampleTree();
    // Gives the node "Second" a button whose description holds a character Windows-1252 cannot
    // store.
    root.children[0].children[1].buttons.push_back({"OK", "\xE2\x9C\x93 done", "", -1, -1, false});
    try {
        writeNodeStream(root);
        ADD_FAILURE() << "written";
    } catch (const NodeStreamError& e) {
        // The error names the node by the descriptions of all its ancestors.
        EXPECT_NE(std::string(e.what()).find("Version=1.0 / Page1 / Second"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("button description"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace vel::assistant
