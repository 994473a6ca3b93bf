// The DSP map parser over any lines: the table it builds holds only P, X and Y variables whose
// length is their range; it fails exactly with a syntax error; look-ups never go wrong.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sigwork/program.h"

namespace {

struct Probe : sigwork::Program {
    Probe() : Program("fuzz", 1) {}
    using Program::FindDSPVar;
    using Program::FindSegment;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            lines.emplace_back(text.data() + start, i - start);
            start = i + 1;
        }
    }
    lines.emplace_back();
    sigwork::Program::SetDspMap(lines);
    {
        Probe p;
        const int ok = p.PUpdateDSPTable();
        if (ok != (p.ErrorNr == 0) || (!ok && p.ErrorNr != 0x711)) std::abort();
        for (const auto& [name, symbol] : p.DSPTable) {
            if (symbol.memory != 'P' && symbol.memory != 'X' && symbol.memory != 'Y') std::abort();
            if (symbol.length != static_cast<int>(symbol.end) - static_cast<int>(symbol.start) + 1) std::abort();
        }
        uint16_t address = 0;
        int len = 0;
        char mem = 0;
        for (const char* name : {"SETTING1", "SETTING2", "EEP", "main"}) {
            if (p.FindSegment(name, address, len, mem) && mem != 'P' && mem != 'X' && mem != 'Y') std::abort();
            if (p.FindDSPVar(name, address, len, mem) && !p.DSPTable.count(name)) std::abort();
        }
    }
    sigwork::Program::SetDspMap({});
    return 0;
}
