// Small packages for the document writer's tests, made from part texts.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "vel/docx/package.h"

namespace vel::docx::test {

inline const char* const kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

inline std::map<std::string, std::string> templateParts(const std::string& body, bool templateType = true) {
    const std::string mainType = templateType
                                     ? "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml"
                                     : "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
    return {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/word/document.xml\" ContentType=\"" + mainType + "\"/></Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
         "Target=\"word/document.xml\"/></Relationships>"},
        {"word/document.xml",
         std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"") + kW + "\"><w:body>" + body +
             "<w:sectPr/></w:body></w:document>"},
    };
}

inline std::string zip(const std::map<std::string, std::string>& parts) {
    Package p;
    for (const auto& [name, bytes] : parts) p.put(name, bytes);
    return p.write();
}

// A zip of stored entries, written byte by byte: names exactly as given, duplicates allowed.
inline std::string storedZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    auto u16 = [](std::string& o, uint16_t v) { o += char(v & 0xFF); o += char(v >> 8); };
    auto u32 = [&](std::string& o, uint32_t v) { u16(o, uint16_t(v & 0xFFFF)); u16(o, uint16_t(v >> 16)); };
    std::string out, central;
    for (const auto& [name, data] : entries) {
        const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        const uint32_t offset = static_cast<uint32_t>(out.size());
        u32(out, 0x04034b50); u16(out, 20); u16(out, 0); u16(out, 0); u16(out, 0); u16(out, 0x21);
        u32(out, crc); u32(out, uint32_t(data.size())); u32(out, uint32_t(data.size()));
        u16(out, uint16_t(name.size())); u16(out, 0);
        out += name;
        out += data;
        u32(central, 0x02014b50); u16(central, 20); u16(central, 20); u16(central, 0); u16(central, 0); u16(central, 0);
        u16(central, 0x21); u32(central, crc); u32(central, uint32_t(data.size())); u32(central, uint32_t(data.size()));
        u16(central, uint16_t(name.size())); u16(central, 0); u16(central, 0); u16(central, 0); u16(central, 0);
        u32(central, 0); u32(central, offset);
        central += name;
    }
    const uint32_t start = static_cast<uint32_t>(out.size());
    out += central;
    u32(out, 0x06054b50); u16(out, 0); u16(out, 0); u16(out, uint16_t(entries.size())); u16(out, uint16_t(entries.size()));
    u32(out, uint32_t(central.size())); u32(out, start); u16(out, 0);
    return out;
}

}  // namespace vel::docx::test
