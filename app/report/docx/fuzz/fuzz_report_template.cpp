// A template is a file in the program's Templates folder that anyone may replace: any bytes,
// taken as a template and filled with fixed data, must give a clear error or a sound document.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vel/docx/document.h"
#include "vel/docx/validate.h"

using namespace vel::docx;

namespace {

const char* const kTextBookmarks[] = {"Company",      "Surname",      "FirstName",       "HealthInsurance",
                                      "BirthDate",    "SessionName1", "SessionName2",    "SessionDate1",
                                      "SessionDate2", "DeviceTypeRight", "DeviceTypeLeft", "SerialNo1",
                                      "SerialNo2",    "Notes"};

}  // namespace

// Any bytes are read as a template under limits of 1 MiB per part and 4 MiB in all, below the
// defaults. The template is then filled the way a report is. A DocxError at any step is an
// accepted result.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PackageLimits limits;
    limits.maxPartSize = 1 << 20;
    limits.maxTotalSize = 4 << 20;
    std::string document;
    try {
        DocxDocument doc = DocxDocument::fromTemplate(std::string_view(reinterpret_cast<const char*>(data), size),
                                                      "\"fuzzed.dotx\"", limits);
        for (const char* name : kTextBookmarks) {
            if (!doc.hasBookmark(name)) continue;
            // A bookmark that fails is skipped so the remaining ones are still filled.
            try {
                // The text mixes CR LF, a two-byte UTF-8 character, XML special characters, a tab,
                // a control character and an invalid byte, so every branch of the text conversion
                // runs.
                doc.setBookmarkText(name, std::string("Line 1\r\nL\xC3\xBCne 2 <&>\"'\t\x01\xFF end ") + name);
            } catch (const DocxError&) {
            }
        }
        for (const char* name : {"GraphRight", "GraphLeft"}) {
            if (!doc.hasBookmark(name)) continue;
            try {
                // The bytes are only the PNG signature. A second picture at the same bookmark
                // makes a drawing id and media name get allocated twice.
                doc.addPicture(name, "\x89PNG\r\n\x1a\n", 100, 100);
                doc.addPicture(name, "\x89PNG\r\n\x1a\n", 171, 100);
            } catch (const DocxError&) {
            }
        }
        for (const char* name : {"ParametersRight", "ParametersLeft"}) {
            if (!doc.hasBookmark(name)) continue;
            try {
                doc.addTable(name, {{"Parameter", "Value", "Parameter", "Value"}, {"Gain", "12 dB", "Off", ""}});
            } catch (const DocxError&) {
            }
        }
        document = doc.save();
    } catch (const DocxError&) {
        return 0;
    }
    // Although save already validates, checking again here turns any problem into an abort that
    // the fuzzer records with its input.
    const auto problems = validateDocxPackage(document);
    if (!problems.empty()) {
        std::fprintf(stderr, "unsound document: %s\n", problems.front().c_str());
        std::abort();
    }
    return 0;
}
