// The operations of the fault sweeps (each interface call failing in turn, the chip silenced from
// each frame on) and what the chip must hold when one of them succeeds anyway.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "br_fixture.h"

enum class SweepOp { RegisterWrite, BlockWrite, Eeprom };

// Runs the operation (for the EEPROM, the write of word `word` of 16 words from 0x0100, all others
// left erased); true when it succeeded, and then the chip must hold exactly what was asked.
inline bool runSweepOp(Br& br, const lumora::Chip& chip, SweepOp op, int word = 0) {
    switch (op) {
        case SweepOp::RegisterWrite:
            if (!br.BrPutReg(3, 0xBEEF)) return false;
            EXPECT_EQ(chip.reg[3], 0xBEEF);
            return true;
        case SweepOp::BlockWrite: {
            std::vector<BrWord> data(40);
            for (int i = 0; i < 40; ++i) data[i] = static_cast<BrWord>(0xA500 + i);
            if (!br.BrWriteDRAMBlock(0, 0x0200, 40, data.data())) return false;
            for (int i = 0; i < 40; ++i) EXPECT_EQ(chip.X[0x0200 + i], 0xA500 + i) << i;
            return true;
        }
        case SweepOp::Eeprom:
            if (!br.BrWriteEEPROMWord(static_cast<BrWord>(0x0100 + word), static_cast<BrWord>(0x5A00 + word)))
                return false;
            for (int i = 0; i < 16; ++i) EXPECT_EQ(chip.eeprom[0x0100 + i], i == word ? 0x5A00 + i : 0xFFFF) << i;
            return true;
    }
    return false;
}
