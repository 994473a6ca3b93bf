/*
 * Reads an EEPROM image from record lines and writes word runs back out as the same record text.
 * readEepromImage pulls lines through readLine, parses each with parseRecordLine, requires the
 * first to be an R record and each later one to carry the next address, and then sums the words
 * into the checksum. dumpText formats each word as "R", a four-digit address, a blank and a
 * four-digit value.
 */
#include "image_text.h"

#include <cstdio>

#include "record_line.h"
#include "sigwork/errors.h"

namespace sigwork::detail {

int readEepromImage(std::istream& in, EepromImage& image) {
    // Cleared first so no words from an earlier call remain; a rejected image may still hold the
    // records read before the rule broke.
    image = EepromImage{};
    std::string line;
    bool cut = false;
    RecordLine record;
    // A line longer than kMaxLine arrives cut and counts as no record, so an over-long first line
    // rejects the image.
    if (!readLine(in, line, cut) || cut || !parseRecordLine(line, record) || record.letter != 'R' ||
        record.addressOver || record.address > 0xFFFF)
        return kErrProgramSyntax;
    image.first = static_cast<uint16_t>(record.address);
    image.words.push_back(static_cast<uint16_t>(record.value));
    while (readLine(in, line, cut)) {
        if (cut || !parseRecordLine(line, record)) {
            // The image has ended; what follows may not hold another record.
            while (readLine(in, line, cut))
                if (!cut && parseRecordLine(line, record)) return kErrProgramSyntax;
            break;
        }
        // Example: first 0x0100 holding three words expects 0x0103 next; once first plus size
        // reaches 0x10000 the next record is refused.
        const uint32_t expected = image.first + static_cast<uint32_t>(image.words.size());
        if (record.addressOver || record.address != expected || expected > 0xFFFF ||
            image.words.size() >= kMaxImageWords)
            return kErrProgramSyntax;
        image.words.push_back(static_cast<uint16_t>(record.value));
    }
    // The sum wraps modulo 2^16.
    for (uint16_t w : image.words) image.checksum = static_cast<uint16_t>(image.checksum + w);
    return 0;
}

std::string dumpText(uint16_t start, std::span<const uint16_t> words, std::string_view eol) {
    std::string text;
    text.reserve(words.size() * (10 + eol.size()));
    char line[16];
    for (size_t i = 0; i < words.size(); ++i) {
        // The address is masked, so start 0xFFFE with three words writes FFFE, FFFF, 0000; each
        // line has ten characters, within the buffer and the reserve.
        std::snprintf(line, sizeof line, "R%.4X %.4X", static_cast<unsigned>((start + i) & 0xFFFF),
                      static_cast<unsigned>(words[i]));
        text += line;
        text += eol;
    }
    return text;
}

}  // namespace sigwork::detail
