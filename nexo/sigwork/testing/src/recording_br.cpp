/*
 * Implements the recording chip link table. A static table of hook functions, built once from the
 * SIGWORK_BR_FUNCTIONS list, sends each call through the active RecordingBr. The RecordingBr
 * checks its scripts, calls the library function or a scripted replacement, and logs the call with
 * its arguments and the process-clock time. Constructing a RecordingBr installs the table in
 * Program and makes it the active recorder; destroying it puts back the previous table.
 * BrLastError, BrWaitForBreak, BrGetComInterface, BrInitCom and BrSetEar go through member
 * functions that change the library's answers.
 */
#include "sigwork/testing/recording_br.h"

#include <cstdio>
#include <type_traits>

#include <vel/clock.h>

#include "sigwork/program.h"

namespace sigwork::testing {

namespace {

// This is the recorder the hooks forward to. A newer RecordingBr takes it over.
RecordingBr* gActive = nullptr;

template <typename T>
int64_t logged(T value) {
    // A pointer is logged as the value it points to when logged runs. invoke calls it after the
    // library call, so out-parameters show their answers.
    if constexpr (std::is_pointer_v<T>) {
        return value ? static_cast<int64_t>(*value) : -1;
    } else {
        return static_cast<int64_t>(value);
    }
}

// The function in the table for the library's function Real: logs and forwards.
template <const char* Name, auto Real>
struct Hook;

template <const char* Name, typename... A, int (*Real)(A...)>
struct Hook<Name, Real> {
    // Partial specialisation on the library function's signature gives each function a static call
    // with exactly its parameters, usable as a plain function pointer in the table.
    static int call(A... args) { return gActive->invoke(Name, Real, args...); }
};

// The same for a function whose answer a script changes: Member gives it.
template <const char* Name, auto Member>
struct ScriptedHook;

template <const char* Name, typename... A, int (RecordingBr::*Member)(A...)>
struct ScriptedHook<Name, Member> {
    static int call(A... args) {
        // The lambda captures nothing and reaches the recorder through gActive. The member's
        // answer thus passes through invoke like any other call, and a script can still fail it.
        return gActive->invoke(Name, [](A... a) { return (gActive->*Member)(a...); }, args...);
    }
};

#define SIGWORK_RB_NAME(name) constexpr char k##name[] = #name;
SIGWORK_BR_FUNCTIONS(SIGWORK_RB_NAME)
#undef SIGWORK_RB_NAME

const BrCalls& hookTable() {
    static const BrCalls table = [] {
        BrCalls t;
// Every listed function first gets a plain forwarding hook; the five lines below then overwrite
// the entries whose answers scripts change.
#define SIGWORK_RB_HOOK(name) t.name = &Hook<k##name, &::name>::call;
        SIGWORK_BR_FUNCTIONS(SIGWORK_RB_HOOK)
#undef SIGWORK_RB_HOOK
        t.BrLastError = &ScriptedHook<kBrLastError, &RecordingBr::lastError>::call;
        t.BrWaitForBreak = &ScriptedHook<kBrWaitForBreak, &RecordingBr::waitForBreak>::call;
        t.BrGetComInterface = &ScriptedHook<kBrGetComInterface, &RecordingBr::getComInterface>::call;
        t.BrInitCom = &ScriptedHook<kBrInitCom, &RecordingBr::initCom>::call;
        t.BrSetEar = &ScriptedHook<kBrSetEar, &RecordingBr::setEar>::call;
        return t;
    }();
    return table;
}

}  // namespace

std::string BrCall::text() const {
    std::string s = name + "(";
    for (size_t i = 0; i < args.size(); ++i) {
        char b[32];
        // Values above 255 print in hexadecimal; smaller ones, including -1 for a null pointer,
        // print in decimal. For example, 4097 prints as 0x1001.
        if (args[i] > 255)
            std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(args[i]));
        else
            std::snprintf(b, sizeof b, "%lld", static_cast<long long>(args[i]));
        s += (i ? ", " : "") + std::string(b);
    }
    return s + ") = " + std::to_string(result);
}

RecordingBr::RecordingBr() {
    // The table in place before this one is kept so the destructor can restore it.
    previous_ = Program::SetBrCalls(&hookTable());
    gActive = this;
}

RecordingBr::~RecordingBr() {
    Program::SetBrCalls(previous_);
    // The table is restored in every case, but gActive is cleared only if no newer recorder has
    // taken it.
    if (gActive == this) gActive = nullptr;
}

std::vector<BrCall> RecordingBr::calls(std::string_view name) const {
    std::vector<BrCall> out;
    for (const BrCall& c : log_)
        if (c.name == name) out.push_back(c);
    return out;
}

std::vector<std::string> RecordingBr::lines(std::initializer_list<std::string_view> names) const {
    std::vector<std::string> out;
    for (const BrCall& c : log_)
        for (std::string_view n : names)
            if (c.name == n) out.push_back(c.text());
    return out;
}

size_t RecordingBr::sent() const {
    size_t n = 0;
    // BrLastError only asks for the error the link already holds, so sent() leaves it out.
    for (const BrCall& c : log_) n += c.name != "BrLastError";
    return n;
}

void RecordingBr::fail(std::string_view name, int error, int nth) {
    scripts_.emplace(std::string(name), Script{error, nth});
}

std::optional<int> RecordingBr::scriptedFailure(const char* name) {
    auto [begin, end] = scripts_.equal_range(std::string_view(name));
    for (auto it = begin; it != end; ++it) {
        // Scripts for a name are tried in the order they were added. A countdown of 0 fails every
        // call and is never removed. Otherwise each call counts the scripts down until one reaches
        // 0, which fails the call and is dropped. Example: fail("BrLogin", 16, 2) lets the next
        // login through and fails the one after.
        if (it->second.countdown == 0) return it->second.error;
        if (--it->second.countdown == 0) {
            const int e = it->second.error;
            scripts_.erase(it);
            return e;
        }
    }
    return std::nullopt;
}

void RecordingBr::record(const char* name, std::vector<int64_t> args, int result) {
    log_.push_back(BrCall{name, std::move(args), result, vel::ProcessClock().nowMs()});
}

template <typename Call, typename... A>
int RecordingBr::invoke(const char* name, Call&& call, A... args) {
    int result = 0;
    if (const std::optional<int> e = scriptedFailure(name)) {
        // BrLastError then answers the scripted error (its own failure answers nothing).
        if (name != kBrLastError) pendingError_ = e;
    } else {
        result = call(args...);
    }
    record(name, {logged(args)...}, result);
    return result;
}

int RecordingBr::lastError(int* error) {
    // The library's own answer is fetched first. A pending scripted error then replaces the error
    // word once, and the library's result is still returned.
    const int result = ::BrLastError(error);
    if (pendingError_) {
        if (error) *error = *pendingError_;
        pendingError_.reset();
    }
    return result;
}

int RecordingBr::waitForBreak(int ms, int* gotBreak) {
    // The countdown fires once, on the nth wait. With noBreakAtOnceOn(2), the next wait keeps its
    // ms and the one after it waits 0.
    const bool thisOne = noBreakCountdown_ > 0 && --noBreakCountdown_ == 0;
    return ::BrWaitForBreak(noBreakAtOnce_ || thisOne ? 0 : ms, gotBreak);
}

int RecordingBr::getComInterface(int* type) {
    const int result = ::BrGetComInterface(type);
    // Only a successful answer of plain RS-232 is rewritten, so any other interface still shows as
    // itself.
    if (presented_ && result && type && *type == kRs232) *type = presented_;
    return result;
}

// Opening the presented type opens RS-232 instead; every other type passes through unchanged.
int RecordingBr::initCom(int type) { return ::BrInitCom(presented_ && type == presented_ ? kRs232 : type); }

// While presenting, selecting an ear succeeds without reaching the library.
int RecordingBr::setEar(int ear) { return presented_ ? 1 : ::BrSetEar(ear); }

}  // namespace sigwork::testing
