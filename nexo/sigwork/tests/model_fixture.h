// A connected left ear for the tests of the model's transfers: the DSP memories, the mailbox log
// and the chip link calls at hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sigwork/testing/sigwork_rig.h"

using Words = std::vector<uint16_t>;
using Lines = std::vector<std::string>;

inline Words operator+(Words a, const Words& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// "BrPutRegBuf(11, word, flush) = 1" as the recorder writes it.
inline std::string put(uint16_t word, int flush) {
    char b[64];
    if (word > 255)
        std::snprintf(b, sizeof b, "BrPutRegBuf(11, 0x%X, %d) = 1", word, flush);
    else
        std::snprintf(b, sizeof b, "BrPutRegBuf(11, %d, %d) = 1", word, flush);
    return b;
}

class ModelFixture : public sigwork::testing::SigworkFixture {
protected:
    explicit ModelFixture(sigwork::testing::RigOptions options = {}) : SigworkFixture(options) {}
    void SetUp() override {
        ASSERT_EQ(device().PLoad(), 1) << device().ErrorText;
        restart();
    }
    // Empties the call log and the mailbox log.
    void restart() {
        br.clear();
        auto l = lock();
        program().clearMailboxLog();
    }
    Words mailbox() {
        auto l = lock();
        return program().mailboxLog();
    }
    int restarts() {
        auto l = lock();
        return program().restarts();
    }
    Words memory(char mem, uint16_t address, size_t count) {
        auto l = lock();
        const auto& m = mem == 'X' ? chip().X : chip().Y;
        return Words(m.begin() + address, m.begin() + address + count);
    }
    void poke(char mem, uint16_t address, const Words& words) {
        auto l = lock();
        auto& m = mem == 'X' ? chip().X : chip().Y;
        std::copy(words.begin(), words.end(), m.begin() + address);
    }
    // The calls that reached the link, by name.
    std::vector<std::string> callNames() const {
        std::vector<std::string> names;
        for (const auto& c : br.calls())
            if (c.name != "BrLastError") names.push_back(c.name);
        return names;
    }
};
