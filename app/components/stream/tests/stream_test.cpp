/*
 * Tests the component stream from end to end. They cover round trips of every value tag through
 * both forms, and a hand-assembled binary fixture that must read into a known tree and write back
 * byte for byte. They check errors for truncated, over-long and over-deep input, the text syntax
 * with the line each error names, the command-line layout tool, and names the text writer must
 * refuse. Fixtures come from the VEL_STREAM_FIXTURES directory and the tool from VEL_LAYOUT_TOOL.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <unistd.h>

#include "vel/components/stream.h"

using namespace vel::components::stream;

namespace {

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened gives an empty string, which the
    // fixture tests assert against.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string fixture(const char* name) { return readFile(std::filesystem::path(VEL_STREAM_FIXTURES) / name); }

// A TPanel named P with one property named Value, the smallest document that carries a value.
Document oneProperty(Value v) {
    Document d;
    d.root.className = "TPanel";
    d.root.name = "P";
    d.root.properties.push_back({"Value", std::move(v)});
    return d;
}

// Sets the fields directly, without a factory's tag choice, so a case can pin a tag such as Int16
// for 32767 or a raw Currency value.
Value make(Tag tag, int64_t i = 0, double r = 0, std::string bytes = {}) {
    Value v;
    v.tag = tag;
    v.integer = i;
    v.real = r;
    v.bytes = std::move(bytes);
    return v;
}

}  // namespace

TEST(ComponentStream, EveryValueTagSurvivesTheTextForm) {
    Value collection;
    collection.tag = Tag::Collection;
    // One item has no index; the other has index 7 and properties that include a dotted name and
    // an empty set.
    collection.items.push_back({std::nullopt, {{"Width", Value::ofInteger(50)}}});
    collection.items.push_back({7, {{"Text", Value::ofText("x")}, {"Sub.Value", Value::ofSet({})}}});
    Value wide;
    wide.tag = Tag::WString;
    wide.wide = u"Gain \u03a9 \u20ac";
    // C1 controls whose Windows-1252 bytes are other characters (0x80 is the euro sign, 0x8E Z
    // with caron), in a wide string with no character above U+00FF
    Value wideControls;
    wideControls.tag = Tag::WString;
    wideControls.wide = u"\u0080\u008e'a\u0081";

    struct Case {
        const char* what;
        Value in;
        Tag expected;  // tag after binary -> text -> binary
    };
    // Each case is written to binary, read, written as text and read back from the text.
    const Case cases[] = {
        {"list", Value::ofList({Value::ofText("a"), Value::ofInteger(-3), Value::ofList({})}), Tag::List},
        {"int8", make(Tag::Int8, -128), Tag::Int8},
        {"int16", make(Tag::Int16, 32767), Tag::Int16},
        {"int32", make(Tag::Int32, -2147483647 - 1), Tag::Int32},
        {"extended", make(Tag::Extended, 0, -1234.5e-7), Tag::Extended},
        {"string", make(Tag::String, 0, 0, "it's \x80 \xe9\r\n\t\x01"), Tag::String},
        {"ident", Value::ofIdent("alClient"), Tag::Ident},
        {"false", Value::ofBool(false), Tag::False},
        {"true", Value::ofBool(true), Tag::True},
        {"binary", Value::ofBinary(std::string("\0\x01\xff BM", 6)), Tag::Binary},
        {"set", Value::ofSet({"fsBold", "fsUnderline"}), Tag::Set},
        {"lstring", make(Tag::LString, 0, 0, std::string(300, 'x')), Tag::LString},
        {"nil", Value::nil(), Tag::Nil},
        {"collection", collection, Tag::Collection},
        {"single", make(Tag::Single, 0, 0.1f), Tag::Single},
        {"currency", make(Tag::Currency, -123456789), Tag::Currency},
        {"currency, most negative", make(Tag::Currency, std::numeric_limits<int64_t>::min()), Tag::Currency},
        {"currency, most positive", make(Tag::Currency, std::numeric_limits<int64_t>::max()), Tag::Currency},
        {"date", make(Tag::Date, 0, 45123.75), Tag::Date},
        {"wstring", wide, Tag::WString},
        {"wstring of C1 controls", wideControls, Tag::WString},
        {"int64", make(Tag::Int64, 1ll << 40), Tag::Int64},
        // these two have no text form of their own: UTF-8 text becomes a 1252 string, doubles extended
        {"utf8string", make(Tag::Utf8String, 0, 0, "caf\xc3\xa9"), Tag::String},
        {"double", make(Tag::Double, 0, 0.1), Tag::Extended},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bin = writeBinary(oneProperty(c.in));
        Document viaText = readText(writeText(readBinary(bin).root));
        ASSERT_EQ(viaText.root.properties.size(), 1u);
        const Value& out = viaText.root.properties[0].value;
        EXPECT_EQ(out.tag, c.expected);
        // When the tag survives, the re-encoded binary must match byte for byte; otherwise only
        // the text and the float are compared, since the tag is meant to change.
        if (c.expected == c.in.tag) {
            EXPECT_EQ(writeBinary(viaText), bin);
        } else {
            EXPECT_EQ(out.text(), c.in.text());
            EXPECT_EQ(out.real, c.in.real);
        }
    }
}

TEST(ComponentStream, HandAssembledFixtureReadsIntoTheExpectedTree) {
    for (const char* name : {"panel.bin", "panel_res.bin"}) {
        SCOPED_TRACE(name);
        std::string bytes = fixture(name);
        ASSERT_FALSE(bytes.empty());
        ASSERT_EQ(detectFormat(bytes), Format::Binary);
        Document d = read(bytes);
        // Only panel_res.bin carries a resource header, named PANEL1.
        EXPECT_EQ(d.header.has_value(), std::string(name) == "panel_res.bin");
        if (d.header) {
            EXPECT_EQ(d.header->name, "PANEL1");
        }
        const Object& p = d.root;
        EXPECT_EQ(p.className, "TPanel");
        EXPECT_EQ(p.name, "Panel1");
        // The property and child indices follow the order in the fixture.
        ASSERT_EQ(p.properties.size(), 8u);
        EXPECT_EQ(p.properties[2].name, "Width");
        EXPECT_EQ(p.properties[2].value.tag, Tag::Int16);
        EXPECT_EQ(p.properties[2].value.integer, 400);
        EXPECT_EQ(p.properties[4].value, Value::ofIdent("alClient"));
        EXPECT_EQ(p.properties[6].name, "Font.Style");
        EXPECT_EQ(p.properties[6].value.set, (std::vector<std::string>{"fsBold", "fsItalic"}));
        EXPECT_EQ(p.properties[7].name, "Foo.Bar");
        EXPECT_EQ(p.properties[7].value.integer, 100000);

        ASSERT_EQ(p.children.size(), 4u);
        const Object& label = p.children[0];
        EXPECT_EQ(label.className, "TLabel");
        EXPECT_EQ(label.properties[2].value.tag, Tag::WString);
        EXPECT_EQ(label.properties[2].value.text(), "Gain \u03a9");

        const Object& group = p.children[1];
        EXPECT_EQ(group.name, "GroupBox1");
        EXPECT_EQ(group.properties[1].value.list.size(), 2u);
        ASSERT_EQ(group.children.size(), 1u);
        EXPECT_EQ(group.children[0].className, "TCheckBox");
        EXPECT_EQ(group.children[0].properties[0].value.tag, Tag::True);
        EXPECT_EQ(group.children[0].properties[1].value.tag, Tag::False);

        const Value& pic = p.children[2].properties[0].value;
        EXPECT_EQ(pic.tag, Tag::Binary);
        // The picture data starts with a length byte of 7 and a class name, and the bitmap bytes
        // follow later.
        EXPECT_EQ(pic.bytes.substr(0, 8), "\x07TBitmap");
        EXPECT_EQ(pic.bytes.substr(12, 2), "BM");

        const Value& panels = p.children[3].properties[0].value;
        ASSERT_EQ(panels.items.size(), 2u);
        EXPECT_FALSE(panels.items[0].index);
        EXPECT_EQ(panels.items[1].index, 1);
        EXPECT_EQ(panels.items[1].properties[0].value.text(), "x");

        // written back in the form and with the header it was read with
        EXPECT_EQ(write(d), bytes);
        // The text round trip must also give an equal tree, including the wide caption and the
        // collection.
        EXPECT_EQ(readText(writeText(d.root)).root, d.root);
    }
}

TEST(ComponentStream, ClassNamesOfAnyLengthSurviveTheBinaryForm) {
    // a length byte of 0xF0 or more is where the reader looks for the flags prefix
    for (size_t length : {239u, 240u, 255u}) {
        for (uint8_t flags : {uint8_t{0}, uint8_t{kInherited}}) {
            SCOPED_TRACE(std::to_string(length) + " bytes, flags " + std::to_string(flags));
            Document d = oneProperty(Value::ofInteger(1));
            // The name bytes are 0xF0, so the first name byte also lies in that range; each length
            // is tried with and without the inherited flag, and a child has an equally long class
            // name.
            d.root.className = std::string(length, '\xf0');
            d.root.flags = flags;
            d.root.children.push_back(Object{0, 0, std::string(length, 'T'), "Child", {}, {}});
            EXPECT_EQ(readBinary(writeBinary(d)).root, d.root);
        }
    }
}

TEST(ComponentStream, TruncationAtEveryByteFailsWithAnOffset) {
    for (const char* name : {"panel.bin", "panel_res.bin"}) {
        std::string bytes = fixture(name);
        // Every proper prefix, including the empty one, must fail with a StreamError whose offset
        // lies within the prefix and whose message names a byte.
        for (size_t n = 0; n < bytes.size(); ++n) {
            try {
                readBinary(std::string_view(bytes).substr(0, n));
                ADD_FAILURE() << name << " read when cut to " << n << " bytes";
            } catch (const StreamError& e) {
                EXPECT_EQ(e.format(), Format::Binary);
                EXPECT_LE(e.where(), n);
                EXPECT_NE(std::string(e.what()).find("byte"), std::string::npos);
            }
        }
    }
}

TEST(ComponentStream, OverLongLengthsFailAtTheLengthField) {
    std::string bytes = fixture("panel.bin");
    // the Picture.Data length field: after the binary tag
    size_t at = bytes.find("Picture.Data") + 12 + 1;
    ASSERT_EQ(bytes[at - 1], '\x0a');
    // A huge length, one with only the sign bit set, and the file's own size must each fail at the
    // offset of the length field itself.
    for (uint32_t len : {0xFFFFFFFFu, 0x80000000u, static_cast<uint32_t>(bytes.size())}) {
        std::string bad = bytes;
        // The length is written least significant byte first.
        for (int i = 0; i < 4; ++i) bad[at + static_cast<size_t>(i)] = static_cast<char>(len >> (8 * i));
        try {
            readBinary(bad);
            ADD_FAILURE() << "length " << len << " accepted";
        } catch (const StreamError& e) {
            EXPECT_EQ(e.where(), at);
        }
    }
    // a wide string claiming more characters than bytes remain
    std::string wide = writeBinary(oneProperty(make(Tag::WString)));
    // The byte after the name and the tag byte starts the character count of the empty wide
    // string.
    size_t wat = wide.find("Value") + 5 + 1;
    wide[wat] = '\x40';
    EXPECT_THROW(readBinary(wide), StreamError);
    // a resource header whose size runs past the end
    std::string res = fixture("panel_res.bin");
    res[3 + 7 + 2] = '\x7f';
    EXPECT_THROW(readBinary(res), StreamError);
}

TEST(ComponentStream, NestingIsCappedInBothForms) {
    // Builds a single chain of depth panels, each the only child of the one before it.
    auto nestedObjects = [](int depth) {
        Object root{0, 0, "TPanel", "P0", {}, {}};
        Object* o = &root;
        for (int i = 1; i < depth; ++i) {
            o->children.push_back(Object{0, 0, "TPanel", "P" + std::to_string(i), {}, {}});
            o = &o->children.back();
        }
        return root;
    };
    Document ok;
    // Exactly kMaxDepth levels pass in both forms, and one more fails in both.
    ok.root = nestedObjects(kMaxDepth);
    EXPECT_EQ(readBinary(writeBinary(ok)).root, ok.root);
    EXPECT_EQ(readText(writeText(ok.root)).root, ok.root);

    Document deep;
    deep.root = nestedObjects(kMaxDepth + 1);
    EXPECT_THROW(readBinary(writeBinary(deep)), StreamError);
    EXPECT_THROW(readText(writeText(deep.root)), StreamError);

    // lists nested far deeper than the stack could take
    std::string bin = "TPF0\x06TPanel\x01P\x01X";
    bin += std::string(100000, '\x01');
    EXPECT_THROW(readBinary(bin), StreamError);
    std::string text = "object P: TPanel\n X = " + std::string(100000, '(') + "\nend\n";
    EXPECT_THROW(readText(text), StreamError);
}

TEST(ComponentStream, TextStringsAndErrors) {
    // Covers strings continued across lines, doubled quotes, escapes that make narrow and wide
    // strings, hex integers, binary data, currency and a child position.
    const char* layout =
        "object Panel1: TPanel\r\n"
        "  Caption = 'It''s'#13#10'two' +\r\n"
        "    ' lines'\r\n"
        "  Hint = 'caf'#233\r\n"
        "  Euro = #8364'1'\r\n"
        "  Color = $000000FF\r\n"
        "  Mask = -5\r\n"
        "  Data = {\r\n    0aFF}\r\n"
        "  Money = 1.5c\r\n"
        "  object Label1: TLabel [2]\r\n"
        "  end\r\n"
        "end\r\n";
    Document d = readText(layout);
    ASSERT_EQ(d.root.properties.size(), 7u);
    EXPECT_EQ(d.root.properties[0].value.text(), "It's\r\ntwo lines");
    EXPECT_EQ(d.root.properties[1].value.tag, Tag::String);
    EXPECT_EQ(d.root.properties[1].value.bytes, "caf\xe9");
    EXPECT_EQ(d.root.properties[2].value.tag, Tag::WString);
    EXPECT_EQ(d.root.properties[2].value.wide, u"\u20ac1");
    EXPECT_EQ(d.root.properties[3].value.integer, 255);
    EXPECT_EQ(d.root.properties[4].value.integer, -5);
    EXPECT_EQ(d.root.properties[5].value.bytes, "\x0a\xff");
    EXPECT_EQ(d.root.properties[6].value.integer, 15000);
    EXPECT_EQ(d.root.children[0].flags, kChildPos);
    EXPECT_EQ(d.root.children[0].childPos, 2);
    // Writing must be stable after one round trip through the text.
    EXPECT_EQ(writeText(readText(writeText(d.root)).root), writeText(d.root));

    struct Bad {
        const char* text;
        size_t line;
    };
    const Bad bad[] = {
        {"object P: TPanel\n  X = 'open\nend\n", 2},
        {"object P: TPanel\n  X = 1\n  Y 2\nend\n", 3},
        {"object P: TPanel\n\n  X = #70000\nend\n", 3},
        {"object P: TPanel\n  X = {0A0}\nend\n", 2},
        {"object P: TPanel\n  X = 1\n", 3},
        {"thing P: TPanel\nend\n", 1},
        {"object P: TPanel\n  X = 922337203685477.5808c\nend\n", 2},
        {"object P: TPanel\n  X = -922337203685477.5809c\nend\n", 2},
        {"object P: TPanel\n  X = 999999999999999.9999c\nend\n", 2},
    };
    for (const auto& b : bad) {
        try {
            readText(b.text);
            ADD_FAILURE() << b.text;
        } catch (const StreamError& e) {
            EXPECT_EQ(e.format(), Format::Text);
            EXPECT_EQ(e.where(), b.line) << b.text << e.what();
        }
    }
}

TEST(VelLayout, ConvertsBothWaysAndBackByteForByte) {
    // The process id keeps the temporary directory apart from other runs.
    auto dir = std::filesystem::temp_directory_path() / ("vel-layout-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto run = [](const std::string& args) { return std::system((std::string(VEL_LAYOUT_TOOL) + " " + args).c_str()); };
    std::string src = std::string(VEL_STREAM_FIXTURES) + "/panel.bin";
    // Text, then binary, then text again: the binary must equal the fixture, and the second text
    // must equal the first.
    ASSERT_EQ(run("text " + src + " " + (dir / "p.txt").string()), 0);
    ASSERT_EQ(run("binary " + (dir / "p.txt").string() + " " + (dir / "p.bin").string()), 0);
    ASSERT_EQ(run("text " + (dir / "p.bin").string() + " " + (dir / "p2.txt").string()), 0);
    EXPECT_EQ(readFile(dir / "p.bin"), fixture("panel.bin"));
    EXPECT_EQ(readFile(dir / "p2.txt"), readFile(dir / "p.txt"));
    EXPECT_NE(readFile(dir / "p.txt").find("object Panel1: TPanel"), std::string::npos);
    ASSERT_EQ(run("dump " + src + " > " + (dir / "dump.txt").string()), 0);
    EXPECT_NE(readFile(dir / "dump.txt").find("Font.Style (set) [fsBold,fsItalic]"), std::string::npos);
    // A fixture cut to 40 bytes must make the tool exit with a nonzero status; its error output is
    // discarded.
    std::ofstream(dir / "broken.bin", std::ios::binary) << fixture("panel.bin").substr(0, 40);
    EXPECT_NE(run("text " + (dir / "broken.bin").string() + " " + (dir / "x.txt").string() + " 2>/dev/null"), 0);
    std::filesystem::remove_all(dir);
}

TEST(ComponentStream, NamesWithoutATextFormAreRefusedByTheTextWriter) {
    // A control character, keywords in any case, a space, a trailing dot, a leading dot and a
    // leading digit.
    const char* bad[] = {"\x03Tag", "end", "Item", "a b", "Font.", ".x", "9lives"};
    for (const char* name : bad) {
        SCOPED_TRACE(name);
        Document d = oneProperty(Value::ofInteger(1));
        d.root.properties[0].name = name;
        Document fromBinary = readBinary(writeBinary(d));  // the binary form carries any name
        EXPECT_EQ(fromBinary.root, d.root);
        EXPECT_THROW(writeText(d.root), std::domain_error);
    }
    // Identifier values that are not names, dotted object names and infinite floats are refused as
    // well.
    Document d = oneProperty(Value::ofIdent("not an identifier"));
    EXPECT_THROW(writeText(d.root), std::domain_error);
    d = oneProperty(Value::ofInteger(1));
    d.root.name = "Font.Name";
    EXPECT_THROW(writeText(d.root), std::domain_error);
    d = oneProperty(make(Tag::Extended, 0, std::numeric_limits<double>::infinity()));
    EXPECT_THROW(writeText(d.root), std::domain_error);
}
