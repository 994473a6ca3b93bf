// vel-layout: component streams for developers.
//   vel-layout text   <in> <out>   write the text form
//   vel-layout binary <in> <out>   write the binary form (a resource header read is kept)
//   vel-layout dump   <in>         the tree with every value's tag
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "vel/components/stream.h"

using namespace vel::components::stream;

namespace {

// Uses the tag's underlying value as an index into the table, and a value past its end gives "?".
// The table order must follow the Tag enumeration.
const char* tagName(Tag t) {
    static const char* names[] = {"null",   "list",   "int8", "int16",  "int32",      "extended", "string", "ident",
                                  "false",  "true",   "binary", "set",  "lstring",    "nil",      "collection",
                                  "single", "currency", "date", "wstring", "int64",   "utf8string", "double"};
    auto i = static_cast<size_t>(t);
    return i < std::size(names) ? names[i] : "?";
}

// Declared ahead because dumpValue and dumpProperties call each other for collection items.
void dumpValue(std::ostream& os, const Value& v, int level);

// Each property takes a line indented by level times two spaces: name, tag in parentheses, then
// the value. List and collection contents open their own lines below it.
void dumpProperties(std::ostream& os, const std::vector<Property>& props, int level) {
    for (const auto& p : props) {
        os << std::string(static_cast<size_t>(level) * 2, ' ') << p.name << " (" << tagName(p.value.tag) << ")";
        dumpValue(os, p.value, level);
        os << "\n";
    }
}

// Currency prints the raw integer field with no scaling. Strings and identifiers are quoted,
// binary shows only its byte count, and a set lists its members separated by commas. A tag matched
// by no branch prints nothing after the tag the caller wrote.
void dumpValue(std::ostream& os, const Value& v, int level) {
    if (v.isInteger() || v.tag == Tag::Currency)
        os << " " << v.integer;
    else if (v.isFloat())
        os << " " << v.real;
    else if (v.isString() || v.tag == Tag::Ident)
        os << " '" << v.text() << "'";
    else if (v.tag == Tag::Binary)
        os << " " << v.bytes.size() << " bytes";
    else if (v.tag == Tag::Set) {
        os << " [";
        for (size_t i = 0; i < v.set.size(); ++i) os << (i ? "," : "") << v.set[i];
        os << "]";
    } else if (v.tag == Tag::List) {
        for (const auto& e : v.list) {
            os << "\n" << std::string(static_cast<size_t>(level + 1) * 2, ' ') << "- (" << tagName(e.tag) << ")";
            dumpValue(os, e, level + 1);
        }
    } else if (v.tag == Tag::Collection) {
        for (const auto& item : v.items) {
            os << "\n" << std::string(static_cast<size_t>(level + 1) * 2, ' ') << "item";
            // An item's index is printed only when one was stored.
            if (item.index) os << " [" << *item.index << "]";
            os << "\n";
            dumpProperties(os, item.properties, level + 2);
        }
    }
}

void dumpObject(std::ostream& os, const Object& o, int level) {
    os << std::string(static_cast<size_t>(level) * 2, ' ') << o.name << ": " << o.className;
    // Flags are printed only when nonzero.
    if (o.flags) os << " flags " << static_cast<int>(o.flags);
    os << "\n";
    dumpProperties(os, o.properties, level + 1);
    for (const auto& c : o.children) dumpObject(os, c, level + 1);
}

int usage() {
    std::cerr << "usage: vel-layout text|binary <in> <out>\n       vel-layout dump <in>\n";
    return 2;
}

}  // namespace

// The input is read and parsed before the command is checked. An unreadable or malformed file
// therefore exits with 1 even under a wrong command, while usage errors exit with 2.
int main(int argc, char** argv) {
    if (argc < 3) return usage();
    std::string cmd = argv[1];
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::cerr << "vel-layout: cannot read " << argv[2] << "\n";
        return 1;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        Document doc = read(bytes);
        if (cmd == "dump" && argc == 3) {
            dumpObject(std::cout, doc.root, 0);
            return 0;
        }
        if ((cmd != "text" && cmd != "binary") || argc != 4) return usage();
        // The text form is written from the root object alone and the binary form from the whole
        // document, which is how a resource header read from the input is kept.
        std::string out = cmd == "text" ? writeText(doc.root) : writeBinary(doc);
        std::ofstream os(argv[3], std::ios::binary | std::ios::trunc);
        os << out;
        // Closing flushes the output, so the state check below also covers the final write.
        os.close();
        if (!os) {
            std::cerr << "vel-layout: cannot write " << argv[3] << "\n";
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "vel-layout: " << argv[2] << ": " << e.what() << "\n";
        return 1;
    }
}
