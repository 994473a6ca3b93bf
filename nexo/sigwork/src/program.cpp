/*
 * Holds the link state shared by the programs: a bridge function table (the linked functions
 * unless SetBrCalls installs another), a DSP variable map (the built-in one unless SetDspMap gives
 * lines), the static interface type and the load flag. PLoad sets up the connection and marks the
 * program loaded; PRun adds a 1500 ms settle and PReset reloads. runDsp clears RestartPending only
 * when it resumes the program.
 */
#include "sigwork/program.h"

#include <vel/clock.h>

#include "builtin_map.h"

namespace sigwork {

namespace {

constexpr size_t kAppNameMax = 19;
constexpr int kSettleMs = 1500;

// Built once, on first use, from the linked bridge functions named by the SIGWORK_BR_FUNCTIONS
// list.
const BrCalls& linkedBrCalls() {
    static const BrCalls table = [] {
        BrCalls t;
#define SIGWORK_BR_DEFAULT(name) t.name = &::name;
        SIGWORK_BR_FUNCTIONS(SIGWORK_BR_DEFAULT)
#undef SIGWORK_BR_DEFAULT
        return t;
    }();
    return table;
}

// Only a pointer and a span are kept, so the installed table and map lines must outlive their use.
const BrCalls* gBrCalls = nullptr;
std::span<const std::string_view> gDspMap;

}  // namespace

int Program::ComInterface = kHiPro;

const BrCalls& Program::Br() { return gBrCalls ? *gBrCalls : linkedBrCalls(); }

const BrCalls* Program::SetBrCalls(const BrCalls* table) {
    const BrCalls* previous = gBrCalls;
    gBrCalls = table;
    return previous;
}

std::span<const std::string_view> Program::DspMap() { return gDspMap.empty() ? detail::builtInMap() : gDspMap; }

void Program::SetDspMap(std::span<const std::string_view> lines) { gDspMap = lines; }

// The name is cut to its first 19 characters.
Program::Program(std::string_view name, int ear) : AppName(name.substr(0, kAppNameMax)), Ear(ear) {}

Program::~Program() { cutConnection(); }

// ComInterface is static and shared by all programs; a change of type cuts this program's
// connection first.
int Program::SelectHardware(int type) {
    if (type != ComInterface) {
        cutConnection();
        ComInterface = type;
    }
    return 1;
}

int Program::PLoad() {
    if (!setUpConnection()) return 0;
    Loaded = 1;
    return 1;
}

int Program::PRun() {
    if (!PLoad()) return 0;
    pause(kSettleMs);
    return 1;
}

int Program::PReset() {
    Loaded = 0;
    return PLoad();
}

int Program::runDsp(bool resumesProgram) {
    if (!Br().BrRunDSP()) return 0;
    if (resumesProgram) RestartPending = false;
    return 1;
}

void Program::pause(int ms) {
    if (ms > 0) vel::ProcessClock().sleepMs(ms);
}

}  // namespace sigwork
