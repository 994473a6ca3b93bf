// Reading DSP load records with one record of push-back.
#include "record_line.h"
#include "sigwork/program.h"

namespace sigwork {

Program::LoadRecords::LoadRecords(std::istream& in) : in_(in) {}

// A pushed-back record comes back once, before any new line is read, so one record of look-ahead
// is never lost.
bool Program::LoadRecords::next(Record& record) {
    if (pushedBack_) {
        pushedBack_ = false;
        record = last_;
        return true;
    }
    if (ended_) return false;
    std::string line;
    bool cut = false;
    detail::RecordLine parsed;
    // The first line that is cut, unreadable or malformed, or whose address needs more than 16
    // bits, ends the records for good. The value keeps only its low 16 bits.
    if (!detail::readLine(in_, line, cut) || cut || !detail::parseRecordLine(line, parsed) || parsed.addressOver ||
        parsed.address > 0xFFFF) {
        ended_ = true;
        return false;
    }
    last_ = Record{parsed.letter, static_cast<uint16_t>(parsed.address), static_cast<uint16_t>(parsed.value)};
    record = last_;
    return true;
}

void Program::LoadRecords::pushBack() { pushedBack_ = true; }

}  // namespace sigwork
