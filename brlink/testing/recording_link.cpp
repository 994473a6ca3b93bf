/*
 * Implements a test link that logs each protocol action as a token. It can feed sent bytes to a
 * simulated chip and queue the chip's answers as replies. Failures are injected by call number.
 * expandSequence turns hand-written sequences into the same token form so tests can compare
 * strings.
 */
#include "recording_link.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "brlink/errors.h"
#include "lumora/chip.h"

namespace brlink::testing {

namespace {
// Gives the low byte as two uppercase hex digits: 0x1B gives "1B".
std::string hexByte(unsigned b) {
    char s[4];
    std::snprintf(s, sizeof s, "%02X", b & 0xFF);
    return s;
}
}  // namespace

void RecordingLink::token(std::string_view t) {
    if (!log_.empty()) log_ += ' ';
    log_ += t;
}

// Every call is counted, faulted or not, so failResync numbers follow call order. Without a fault,
// an ESC is fed to the chip and its answer is queued.
int RecordingLink::Resync() {
    const int n = resyncs_++;
    token("~");
    if (auto it = resyncFaults_.find(n); it != resyncFaults_.end()) return fail(it->second);
    if (chip_) {
        const byte esc = 0x1B;
        for (byte b : chip_->feed({&esc, 1})) replies_.push_back(b);
    }
    return 1;
}

// The counter advances before the argument check, so a rejected call still uses up a transfer
// number. Bytes are logged before the fault check, and "x" then marks the failure. pending_
// records bytes sent since the last reply or flush, so "!" appears only when a flush has something
// to push. Too few replies empties the queue and fails with kErrTimeout.
int RecordingLink::Transfer(int nSend, const byte* send, int nRecv, byte* recv, int flush) {
    const int n = transfers_++;
    if (nSend < 0 || nRecv < 0 || (nSend == 0 && nRecv > 0)) return fail(kErrBadArgument);
    for (int i = 0; i < nSend; ++i) token(hexByte(send[i]));
    if (nSend > 0) pending_ = true;
    if (auto it = transferFaults_.find(n); it != transferFaults_.end()) {
        pending_ = false;
        token("x");
        return fail(it->second);
    }
    if (chip_ && nSend > 0)
        for (byte b : chip_->feed({send, static_cast<size_t>(nSend)})) replies_.push_back(b);
    if (nRecv > 0) {
        token("?" + std::to_string(nRecv));
        pending_ = false;
        if (replies_.size() < static_cast<size_t>(nRecv)) {
            replies_.clear();
            return fail(kErrTimeout);
        }
        for (int i = 0; i < nRecv; ++i) {
            recv[i] = replies_.front();
            replies_.pop_front();
        }
    } else if (flush && pending_) {
        token("!");
        pending_ = false;
    }
    return 1;
}

int RecordingLink::BeginBlock(int count, word*) {
    token("[" + std::to_string(count));
    return 1;
}

int RecordingLink::EndBlock() {
    token("]");
    return 1;
}

// "W0102 ?2{2}" expands to "57 01 02 ?2 ?2". A "{k}" suffix counts only after a non-empty token
// that ends in "}".
std::string expandSequence(std::string_view text) {
    std::vector<std::string> out;
    auto isHex = [](std::string_view s) {
        for (char c : s)
            if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        return !s.empty();
    };
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        size_t j = text.find(' ', i);
        if (j == std::string_view::npos) j = text.size();
        std::string_view t = text.substr(i, j - i);
        i = j;
        int repeat = 1;
        if (auto b = t.find('{'); b != std::string_view::npos && t.back() == '}' && b > 0) {
            repeat = std::stoi(std::string(t.substr(b + 1, t.size() - b - 2)));
            t = t.substr(0, b);
        }
        std::vector<std::string> items;
        // Markers pass through unchanged, and "?" or "[" needs a count after it.
        if (t == "!" || t == "~" || t == "]" || t == "x" || ((t[0] == '?' || t[0] == '[') && t.size() > 1)) {
            items.emplace_back(t);
        } else if (t == "ESC") {
            items.push_back("1B");
        } else if (t[0] == '#' && t.size() == 3 && isHex(t.substr(1))) {
            std::string h(t.substr(1));
            for (auto& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            items.push_back(h);
        } else if (t.size() == 5 && (t[0] == 'W' || t[0] == 'F' || t[0] == 'X') && isHex(t.substr(1))) {
            const unsigned w = static_cast<unsigned>(std::stoul(std::string(t.substr(1)), nullptr, 16));
            items.push_back(hexByte(static_cast<unsigned char>(t[0])));
            items.push_back(hexByte(w >> 8));
            items.push_back(hexByte(w));
        } else {
            // Each remaining character becomes its own code, so "782" gives 37 38 32.
            for (char c : t) items.push_back(hexByte(static_cast<unsigned char>(c)));
        }
        for (int k = 0; k < repeat; ++k) out.insert(out.end(), items.begin(), items.end());
    }
    std::string s;
    for (auto& t : out) {
        if (!s.empty()) s += ' ';
        s += t;
    }
    return s;
}

}  // namespace brlink::testing
