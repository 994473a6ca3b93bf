// sigwork::testing::RecordingBr: a chip link table for Sigwork that forwards every call to
// libbrlink.so and logs it (arguments, result, process-clock time). It can also script answers:
// a call that fails with an error, a break wait that gives up at once, or an interface that
// presents itself as another type while RS-232 carries the bytes.
//
//   sigwork::testing::RecordingBr br;          // installed until destroyed
//   br.fail("BrLogin", 16);                    // the next BrLogin fails with 16
//   device.PLoad();
//   EXPECT_EQ(br.calls("BrLogin").size(), 2u);
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sigwork/br_calls.h"

namespace sigwork::testing {

struct BrCall {
    std::string name;
    // The plain arguments in order; a pointer argument appears as the word (or int) it points
    // to after the call (-1 for a null pointer), a buffer as its first word.
    std::vector<int64_t> args;
    int result = 0;
    int64_t atMs = 0;
    // "BrPutRegBuf(11, 0x1001, 0) = 1": arguments above 255 in hexadecimal.
    std::string text() const;
};

class RecordingBr {
public:
    RecordingBr();
    ~RecordingBr();
    RecordingBr(const RecordingBr&) = delete;
    RecordingBr& operator=(const RecordingBr&) = delete;

    std::vector<BrCall> calls() const { return log_; }
    std::vector<BrCall> calls(std::string_view name) const;
    // The calls whose name is one of names, as text().
    std::vector<std::string> lines(std::initializer_list<std::string_view> names) const;
    void clear() { log_.clear(); }
    // The calls that reached the instrument or its interface: all but BrLastError.
    size_t sent() const;

    // The nth call of name from now on (1 the next; 0 every one) fails with error (0 allowed)
    // without reaching the library; BrLastError then answers error once.
    void fail(std::string_view name, int error, int nth = 1);
    // Forgets every scripted failure.
    void clearScripts() { scripts_.clear(); }
    // BrWaitForBreak waits 0 ms (every wait, or only the nth from now on): for a DSP that will
    // not break, so that nothing waits.
    void noBreakAtOnce(bool on = true) { noBreakAtOnce_ = on; }
    void noBreakAtOnceOn(int nth) { noBreakCountdown_ = nth; }
    // BrGetComInterface answers type while RS-232 is open, BrInitCom(type) opens RS-232 and
    // BrSetEar succeeds: the interface's pacing and pauses run over RS-232. 0 ends it.
    void presentAs(int type) { presented_ = type; }

    // Used by the installed table: a scripted failure, or call(args...); logged either way.
    template <typename Call, typename... A>
    int invoke(const char* name, Call&& call, A... args);

    // The answers that scripts change.
    int lastError(int* error);
    int waitForBreak(int ms, int* gotBreak);
    int getComInterface(int* type);
    int initCom(int type);
    int setEar(int ear);

private:
    struct Script {
        int error;
        int countdown;  // 0: every call
    };
    // The error of a scripted failure of this call, if it is one.
    std::optional<int> scriptedFailure(const char* name);
    void record(const char* name, std::vector<int64_t> args, int result);

    const BrCalls* previous_ = nullptr;
    std::vector<BrCall> log_;
    std::multimap<std::string, Script, std::less<>> scripts_;
    std::optional<int> pendingError_;
    bool noBreakAtOnce_ = false;
    int noBreakCountdown_ = 0;
    int presented_ = 0;
};

}  // namespace sigwork::testing
