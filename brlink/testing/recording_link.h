// A LinkInterface that records what the protocol sends and plays replies, for sequence tests.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <string_view>

#include "brlink/link_interface.h"

namespace lumora {
class Chip;
}

namespace brlink::testing {

// The log is a line of tokens: sent bytes as two hex digits, "?n" a reply of n bytes (the
// queue goes out first), "!" a flush of queued bytes, "~" a resync, "[n" and "]" a block.
class RecordingLink : public LinkInterface {
public:
    RecordingLink() = default;
    explicit RecordingLink(lumora::Chip* chip) : chip_(chip) {}

    std::string log() const { return log_; }
    void clearLog() { log_.clear(); pending_ = false; }
    // Queues reply bytes for the next transfers that expect replies.
    void reply(std::initializer_list<byte> bytes) { replies_.insert(replies_.end(), bytes); }
    void replyWord(word w) { reply({static_cast<byte>(w >> 8), static_cast<byte>(w)}); }
    size_t repliesLeft() const { return replies_.size(); }
    // Transfer number n (from 0, counting every Transfer call) fails with error e.
    void failTransfer(int n, int e) { transferFaults_[n] = e; }
    // Resync number n (from 0) fails with error e.
    void failResync(int n, int e) { resyncFaults_[n] = e; }
    int transfers() const { return transfers_; }

    int Open(int*) override { return 1; }
    int Close(int) override { return 1; }
    int GetComInterface(int* type) override { *type = 0; return 1; }
    int SetComPort(int) override { return 1; }
    int SetComSpeed(int) override { return 1; }
    int SavePreferences() override { return 1; }
    int SetEar(int) override { return fail(254); }
    int WaitForBreak(int, int*) override { return fail(254); }
    int LastComInterfaceError(int* code) override { *code = 0; return 1; }
    int Resync() override;
    int Transfer(int nSend, const byte* send, int nRecv, byte* recv, int flush) override;
    int BeginBlock(int count, word* dest) override;
    int EndBlock() override;

private:
    void token(std::string_view t);
    lumora::Chip* chip_ = nullptr;
    std::string log_;
    bool pending_ = false;
    std::deque<byte> replies_;
    std::map<int, int> transferFaults_, resyncFaults_;
    int transfers_ = 0, resyncs_ = 0;
};

// Expands a sequence written by hand into the log's form. Tokens, separated by blanks:
// "W1234", "F1234", "X1234" a command with its word; "#hh" a raw byte; "ESC"; markers
// "?n", "!", "~", "[n", "]"; any other token is a run of command characters ("782").
// "{k}" after a token repeats it k times.
std::string expandSequence(std::string_view text);

}  // namespace brlink::testing
