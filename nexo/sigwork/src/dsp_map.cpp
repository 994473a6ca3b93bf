// The DSP symbol table and the segment look-up, read from the DSP map.
#include <utility>
#include <vector>

#include "dsp_map_text.h"
#include "sigwork/program.h"

namespace sigwork {

namespace {

std::string_view mapLine(int line) {
    const auto map = Program::DspMap();
    return line >= 0 && static_cast<size_t>(line) < map.size() ? map[static_cast<size_t>(line)] : std::string_view();
}

int length(uint16_t start, uint16_t end) { return static_cast<int>(end) - static_cast<int>(start) + 1; }

}  // namespace

// The segment line at line (the counter moves past it): 1 with the segment, 0 at the end of the
// table, 0 with ErrorNr 0x711 for a line that is no segment line.
int Program::readSegmentLine(int& line, std::string& name, uint32_t& start, uint32_t& end, char& mem) {
    detail::SegmentLine segment;
    const int fields = detail::scanSegmentLine(mapLine(line++), segment);
    if (fields == 0) return 0;
    if (fields != 5) {
        ErrorNr = kErrMapSyntax;
        return 0;
    }
    if (segment.name == detail::kMapEnd) return 0;
    mem = detail::memoryOfCode(segment.code);
    if (!mem) {
        ErrorNr = kErrMapSyntax;
        return 0;
    }
    name = std::move(segment.name);
    start = segment.start;
    end = segment.end;
    return 1;
}

// The symbol lines that follow, up to the next segment line or the end; the counter stops on it.
// 0 with ErrorNr 0x711 for a line that is no symbol line.
int Program::readSymbolLines(int& line, std::vector<std::pair<std::string, uint16_t>>& symbols) {
    for (;;) {
        const std::string_view text = mapLine(line++);
        const std::string_view first = detail::firstToken(text);
        if (first.empty() || first == "SG") {
            --line;
            return 1;
        }
        std::string name;
        uint32_t value = 0;
        if (detail::scanSymbolLine(text, name, value) != 3) {
            ErrorNr = kErrMapSyntax;
            return 0;
        }
        symbols.emplace_back(std::move(name), static_cast<uint16_t>(value));
    }
}

// One segment and its symbols into DSPTable; 0 at the end of the table or on a syntax error.
int Program::ReadSegment(int& line) {
    std::string name;
    uint32_t start = 0, end = 0;
    char mem = 0;
    std::vector<std::pair<std::string, uint16_t>> symbols;
    if (!readSegmentLine(line, name, start, end, mem) || !readSymbolLines(line, symbols)) return 0;
    for (size_t i = 0; i < symbols.size(); ++i) {
        const uint16_t first = symbols[i].second;
        const uint16_t last = i + 1 < symbols.size() ? static_cast<uint16_t>(symbols[i + 1].second - 1)
                                                     : static_cast<uint16_t>(end);
        DSPTable[symbols[i].first] = DSPSymbol{mem, first, last, length(first, last)};
    }
    return 1;
}

int Program::ReadSegmentName(int& line, std::string& name, uint16_t& start, int& len, char& mem) {
    uint32_t first = 0, last = 0;
    std::vector<std::pair<std::string, uint16_t>> symbols;
    if (!readSegmentLine(line, name, first, last, mem) || !readSymbolLines(line, symbols)) return 0;
    start = static_cast<uint16_t>(first);
    len = length(start, static_cast<uint16_t>(last));
    return 1;
}

int Program::PUpdateDSPTable() {
    ErrorNr = 0;
    int line = 0;
    while (ReadSegment(line)) {
    }
    if (ErrorNr != 0) {
        SetErrorString(ErrorNr);
        return 0;
    }
    return 1;
}

int Program::FindSegment(std::string_view name, uint16_t& start, int& len, char& mem) {
    ErrorNr = 0;
    int line = 0;
    std::string read;
    uint16_t s = 0;
    int l = 0;
    char m = 0;
    while (ReadSegmentName(line, read, s, l, m)) {
        if (read == name) {
            start = s;
            len = l;
            mem = m;
            return 1;
        }
    }
    if (ErrorNr != 0) SetErrorString(ErrorNr);
    return 0;
}

int Program::FindDSPVar(std::string_view name, uint16_t& addr, int& len, char& mem) {
    if (DSPTable.empty()) PUpdateDSPTable();
    const auto it = DSPTable.find(name);
    if (it == DSPTable.end()) {
        recordMissing(name);
        return 0;
    }
    addr = it->second.start;
    len = it->second.length;
    mem = it->second.memory;
    return 1;
}

int Program::GetDSPVarLen(std::string_view name) {
    uint16_t addr = 0;
    int len = 0;
    char mem = 0;
    return FindDSPVar(name, addr, len, mem) ? len : 0;
}

}  // namespace sigwork
