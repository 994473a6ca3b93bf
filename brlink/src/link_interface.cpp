/*
 * Implements chip debug operations over the byte protocol that Transfer carries: single command
 * letters, and words sent as a letter plus a big-endian address or value, with replies read
 * through 'S' (status) and 'E' (result word). ChipOp maps numbered operations onto generation-1 or
 * generation-2 byte sequences, and the register, pointer, memory and EEPROM methods are built from
 * those operations. IdentifyGeneration and GetChipsetInfo set the shared generation and variant
 * fields, and a variant of 0 is resolved later from the version byte. Login runs Connect,
 * BreakSafeStop and Confirm in that order.
 */
#include "brlink/link_interface.h"

#include "brlink/errors.h"

namespace brlink {

namespace {
constexpr byte kEsc = 0x1B;
constexpr word kEepromData = 0x4000;
constexpr word kEepromControl = 0x4001;
constexpr word kClockSelect = 0x4004;
constexpr word kClockSetting = 0x8001;
constexpr word kClockMode = 0x8009;
constexpr word kClockRate = 0x800E;
// On variant 2, this table is indexed by the low four bits of the clock selection word.
constexpr int kClockTable[16] = {0,     1600,  2400,  3000,  3700,  4500,  5800,  6900,
                                 8000,  10000, 11800, 14000, 16600, 19200, 21200, 22700};
}  // namespace

int LinkInterface::BeginBlock(int, word*) { return 1; }
int LinkInterface::EndBlock() { return 1; }
int LinkInterface::InternalStateHook(const GUID&, intptr_t*) { return fail(kErrNotSupported); }
int LinkInterface::CheckForChip(int*) { return fail(kErrNotSupported); }
int LinkInterface::GetDeviceIndex(int*) { return fail(kErrNotSupported); }

// Returns a count and the address of a threshold field, so a caller can change the field in place;
// out needs room for two entries. Other ids go to InternalStateHook, which in this class fails as
// unsupported.
int LinkInterface::GetInternalState(const GUID& id, intptr_t* out) {
    if (id == kStateReadThreshold) {
        out[0] = 1;
        out[1] = reinterpret_cast<intptr_t>(&readThreshold);
        return 1;
    }
    if (id == kStateWriteThresholds) {
        out[0] = 2;
        out[1] = reinterpret_cast<intptr_t>(&smallWriteThreshold);
        return 1;
    }
    return InternalStateHook(id, out);
}

int LinkInterface::commandWord(byte c, word w, int flush) {
    // Example: commandWord('W', 0x4001) sends 'W', 0x40, 0x01.
    const byte b[3] = {c, static_cast<byte>(w >> 8), static_cast<byte>(w & 0xFF)};
    return send(b, 3, flush);
}

int LinkInterface::readStatus(byte* s) {
    const byte c = 'S';
    return Transfer(1, &c, 1, s, 1);
}

// With gen 0, the operation chooses: operation 0 is checked as generation 1 and every other
// operation runs as generation 2. A null out is redirected to a local variable.
int LinkInterface::ChipOp(int gen, int o, int a1, int a2, int* out) {
    if (gen < 0 || gen > 2 || o < 0 || o > 15) return fail(kErrBadArgument);
    const int g = gen == 0 ? (o == 0 ? 1 : 2) : gen;
    const word w1 = static_cast<word>(a1);
    int dummy = 0;
    if (!out) out = &dummy;
    switch (o) {
    // Example: a generation-1 status is valid when its top five bits are 00110 (0x30 to 0x37); a
    // generation-2 status is valid when its top three bits are 010 (0x40 to 0x5F).
    case 0:
        *out = g == 1 ? (a1 & 0xF8) == 0x30 : (a1 & 0xE0) == 0x40;
        return 1;
    // This is bit 3 of a generation-2 status; generation 1 always reports 0.
    case 1:
        *out = g == 1 ? 0 : (a1 >> 3) & 1;
        return 1;
    case 2:
        if (g == 1) return commandWord('W', w1) && command('5', a2);
        return commandWord('F', w1, a2);
    case 3:
        if (g == 1) {
            const byte b[5] = {'W', static_cast<byte>(w1 >> 8), static_cast<byte>(w1), '2', '9'};
            return send(b, 5, a2);
        }
        return commandWord('X', w1, a2);
    case 4:
        if (g == 1) {
            const byte b[4] = {'W', static_cast<byte>(w1 >> 8), static_cast<byte>(w1), '2'};
            return send(b, 4, a2);
        }
        return commandWord('X', w1, a2);
    // Generation 1 always reports 4; generation 2 derives the value from the clock configuration.
    case 5:
        if (g == 1) {
            *out = 4;
            return 1;
        }
        return eepromClockSetting(out);
    // Generation 2 reads the version byte with 'V'; generation 1 reports 0.
    case 6: {
        if (g == 1) {
            *out = 0;
            return 1;
        }
        const byte c = 'V';
        byte v = 0;
        if (!Transfer(1, &c, 1, &v, 1)) return 0;
        *out = v;
        return 1;
    }
    case 7:
        return g == 1 ? command('9', a1) : 1;
    case 8:
        // Generation 1 sends each of the two instruction words through operation 4.
        if (g == 1) return ChipOp(1, 4, a1, 0, nullptr) && ChipOp(1, 4, a2, 0, nullptr);
        return commandWord('X', w1);
    case 9:
        if (g == 1) return ChipOp(1, 4, a2, 0, nullptr);
        return commandWord('X', w1);
    case 10:
        if (g == 1) return command('9');
        return commandWord('X', w1);
    case 11: {
        if (g == 1) return fail(kErrGeneration1);
        const byte b[2] = {'J', 'U'};
        return send(b, 2, a1);
    }
    case 12:
        if (g == 1) return fail(kErrGeneration1);
        return command('C', a1);
    case 13:
        if (g == 1) return fail(kErrGeneration1);
        *out = (a1 >> 4) & 1;
        return 1;
    // On variant 2, a single 'R' is sent. Otherwise GetRestorablePC steps the PC past any repeat,
    // and the PC value it finds is discarded.
    case 14: {
        word pc = 0;
        if (g == 2) {
            if (!ensureVariant()) return 0;
            if (variant == 2) return command('R', a1);
        }
        return GetRestorablePC(&pc);
    }
    case 15:
        // The nested call keeps the caller's gen, so with gen 0 both parts run as generation 2.
        if (!ChipOp(gen, 2, a1, 0, nullptr)) return 0;
        if (g == 1) return ChipOp(1, 4, 0x00FB, a2, nullptr);
        {
            const byte b[7] = {'W', 0x00, 0xFB, '2', 'X', 0x00, 0x00};
            return send(b, 7, a2);
        }
    }
    return fail(kErrBadArgument);
}

int LinkInterface::ensureVariant() {
    // A variant of 0 means unknown. It is fetched once from operation 6 and then cached: version 9
    // gives variant 2, version 7 gives variant 1.
    if (variant != 0) return 1;
    int v = 0;
    if (!op(6, 1, 0, &v)) return 0;
    variant = v >= 8 ? 2 : 1;
    return 1;
}

// Variant 2 takes bits 4-5 of the kClockMode word as the mode, and variant 1 takes bits 8-9. Mode
// 3 computes the clock from rate fields; any other mode writes two selection words and then reads
// a four-bit index back from kClockSelect.
int LinkInterface::eepromClockSetting(int* out) {
    if (!ensureVariant()) return 0;
    const bool v2 = variant == 2;
    word cfg = 0;
    if (!ReadDRAM(1, kClockMode, 1, &cfg, 1)) return 0;
    const int mode = v2 ? (cfg >> 4) & 3 : (cfg >> 8) & 3;
    long clock = 0;
    if (mode == 3) {
        if (v2) {
            word rate = 0;
            if (!ReadDRAM(1, kClockRate, 1, &rate, 1)) return 0;
            // Example: a rate word of 0x0900 gives (9 + 1) * 1920 = 19200.
            clock = (((rate >> 8) & 0x7F) + 1) * 1920L;
        } else {
            clock = (((cfg >> 7) & 1) + 1) * 1920L * ((cfg & 0x7F) + 1);
        }
    } else {
        const word a = 0x8011, b = 0x8D00;
        word sel = 0;
        if (!WriteDRAM(1, kClockSelect, 1, &a, 1) || !WriteDRAM(1, kClockSelect, 1, &b, 1) ||
            !ReadDRAM(1, kClockSelect, 1, &sel, 1))
            return 0;
        const int t = sel & 0xF;
        clock = v2 ? kClockTable[t] : (t == 0 ? 0 : (t + 1) * 640L);
    }
    // Example: clock 19200 halves from 9600 through 4800, 2400, 1200 and 600 to 300, so n = 5 and
    // the result is 13. A clock of 0 gives 8, and the result never exceeds 15.
    long h = clock / 2;
    int n = 0;
    while (h > 400 && n < 7) {
        h /= 2;
        ++n;
    }
    *out = n + 8;
    return 1;
}

// A failing Resync ends the call at once. The first error seen is kept for the final failure; a
// readable but invalid status retries without recording one and ends as kErrResponse. identify
// selects the generation from the status; otherwise operation 0 checks it.
int LinkInterface::SyncStatus(int identify, byte* out) {
    int first = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!Resync()) return 0;
        byte s = 0;
        if (!readStatus(&s)) {
            if (!first) first = error;
            continue;
        }
        if (identify) {
            if (!IdentifyGeneration(s)) {
                if (!first) first = error;
                continue;
            }
        } else {
            int valid = 0;
            if (!op(0, s, 0, &valid)) {
                if (!first) first = error;
                continue;
            }
            if (!valid) continue;
        }
        if (out) *out = s;
        return 1;
    }
    return fail(first ? first : kErrResponse);
}

// The generation-1 pattern is tested first, so status 0x30 gives generation 1 with variant 1.
// Generation 2 leaves variant at 0 for ensureVariant to resolve.
int LinkInterface::IdentifyGeneration(byte status) {
    int first = 0;
    int valid = 0;
    if (ChipOp(1, 0, status, 0, &valid)) {
        if (valid) {
            generation = 1;
            variant = 1;
            return 1;
        }
    } else {
        first = error;
    }
    if (ChipOp(2, 0, status, 0, &valid)) {
        if (valid) {
            generation = 2;
            variant = 0;
            return 1;
        }
    } else if (!first) {
        first = error;
    }
    return fail(first ? first : kErrResponse);
}

// The second SyncStatus allows up to six resync attempts in all.
int LinkInterface::Connect() { return SyncStatus(1, nullptr) || SyncStatus(1, nullptr); }

int LinkInterface::BreakSafeStop() {
    const int stopped = command('1', 1);
    // If both the stop and the synchronisation fail, the stop's own error is put back, so the
    // caller sees the first failure.
    const int saved = error;
    if (!SyncStatus(0, nullptr)) {
        if (!stopped) error = saved;
        return 0;
    }
    return command('8', 1);
}

// Requires the stopped bit, flips the break-enable bit (bit 2) with '4' or '3', checks that the
// status followed, then flips it back. Example: status 0x05 sends '4', expects bit 2 clear, then
// sends '3'.
int LinkInterface::Confirm() {
    byte s = 0;
    if (!readStatus(&s)) return 0;
    if (!(s & 1)) return fail(kErrResponse);
    const bool enabled = s & 4;
    if (!command(enabled ? '4' : '3', 1) || !readStatus(&s)) return 0;
    if (static_cast<bool>(s & 4) == enabled) return fail(kErrResponse);
    return command(enabled ? '3' : '4', 1);
}

int LinkInterface::Login() { return Connect() && BreakSafeStop() && Confirm(); }

// Program word 4 equal to 0x850A means generation 1. Any other value is returned as a generation-2
// revision, and a stored generation of 1 is cleared to 0. Reading the version also fills in an
// unknown variant by the ensureVariant rule.
int LinkInterface::GetChipsetInfo(int* gen, int* version, int* revision) {
    word w = 0;
    if (!ReadProgramWord(4, &w)) return 0;
    if (w == 0x850A) {
        if (gen) *gen = 1;
        if (revision) *revision = 0;
        generation = 1;
    } else {
        if (gen) *gen = 2;
        if (revision) *revision = w;
        if (generation == 1) generation = 0;
    }
    if (version) {
        int v = 0;
        if (!op(6, 1, 0, &v)) return 0;
        *version = v;
        if (variant == 0) variant = v >= 8 ? 2 : 1;
    }
    return 1;
}

int LinkInterface::Run() {
    const byte b[2] = {'7', '0'};
    return op(2, 0, 0) && send(b, 2, 1);
}

int LinkInterface::Stop() {
    const byte b[2] = {'1', '8'};
    return send(b, 2, 1);
}

int LinkInterface::SendIdle(int flush) { return command(kEsc, flush); }
int LinkInterface::BreakEnable() { return command('3', 1); }
int LinkInterface::BreakDisable() { return command('4', 1); }

int LinkInterface::InterruptibleSingleStep() {
    const byte b[3] = {'7', '2', '8'};
    return op(2, 0, 0) && send(b, 3, 1);
}

// If bit 6 of register 4 is set, it is cleared for the step and set again afterwards when still
// clear. These writes are queued without a flush, and the final flushIf sends them.
int LinkInterface::SingleStep() {
    word r4 = 0;
    if (!GetReg(4, &r4, 1)) return 0;
    const bool bit6 = r4 & 0x40;
    if (bit6 && !WriteRegister(4, static_cast<word>(r4 & ~0x40), true, 0)) return 0;
    const byte b[3] = {'7', '2', '8'};
    if (!op(2, 0, 0) || !send(b, 3, 0)) return 0;
    if (bit6) {
        if (!GetReg(4, &r4, 1)) return 0;
        if (!(r4 & 0x40) && !WriteRegister(4, static_cast<word>(r4 | 0x40), true, 0)) return 0;
    }
    return flushIf(1);
}

int LinkInterface::IsStopped(int* out) {
    byte s = 0;
    if (!readStatus(&s)) return 0;
    *out = s & 1;
    return 1;
}

int LinkInterface::IsBreakEnabled(int* out) {
    byte s = 0;
    if (!readStatus(&s)) return 0;
    *out = (s >> 2) & 1;
    return 1;
}

int LinkInterface::IsRestricted(int* out) {
    byte s = 0;
    return readStatus(&s) && op(1, s, 0, out);
}

int LinkInterface::IsConnected(int* out) {
    byte s = 0;
    return readStatus(&s) && op(13, s, 0, out);
}

// When both reads succeed, matching statuses, or a second status equal to the first with bit 0
// added (0x34 then 0x35), return the second. Any other mismatch takes a third synchronised read.
// When only the plain read succeeds, one more synchronisation is attempted, its result is ignored,
// and the plain status is returned.
int LinkInterface::ReadStatusBreakSafe(byte* out) {
    byte s1 = 0, s2 = 0;
    bool firstGood = false;
    int firstError = 0;  // recorded by the first read; none when it was answered with an invalid status
    if (readStatus(&s1)) {
        int valid = 0;
        if (op(0, s1, 0, &valid))
            firstGood = valid;
        else
            firstError = error;
    } else {
        firstError = error;
    }
    const bool secondGood = SyncStatus(0, &s2) || SyncStatus(0, &s2);
    if (!firstGood && !secondGood) {
        // the first read's error; without one, the synchronisation's
        if (firstError) error = firstError;
        return 0;
    }
    if (!firstGood) {
        *out = s2;
        return 1;
    }
    if (!secondGood) {
        SyncStatus(0, nullptr);
        *out = s1;
        return 1;
    }
    if (s1 == s2 || (s1 | 1) == s2) {
        *out = s2;
        return 1;
    }
    byte s3 = 0;
    if (!SyncStatus(0, &s3)) return 0;
    *out = s3;
    return 1;
}

int LinkInterface::BreakSafeIsStopped(int* out) {
    byte s = 0;
    if (!ReadStatusBreakSafe(&s)) return 0;
    *out = s & 1;
    return 1;
}

int LinkInterface::ReadResultWord(word* out, int flush) {
    const byte c = 'E';
    byte r[2] = {0, 0};
    if (!Transfer(1, &c, 2, r, flush)) return 0;
    *out = static_cast<word>(r[0] << 8 | r[1]);
    return 1;
}

int LinkInterface::ReadProgramWord(word addr, word* out, int flush) {
    const byte b[4] = {'W', static_cast<byte>(addr >> 8), static_cast<byte>(addr), 'P'};
    byte r[2] = {0, 0};
    if (!Transfer(4, b, 2, r, flush)) return 0;
    *out = static_cast<word>(r[0] << 8 | r[1]);
    return 1;
}

int LinkInterface::GetReg(int reg, word* out, int flush) {
    if (reg < 0 || reg > 15) return fail(kErrRegister);
    // Register 11 is read straight from the result word, without operation 3.
    if (reg != 11 && !op(3, insn::regToResult(reg), 0)) return 0;
    return ReadResultWord(out, flush);
}

int LinkInterface::PutReg(int reg, word value, int flush) {
    if (reg < 0 || reg > 15) return fail(kErrRegister);
    // A write to register 5 first resets the repeat state through operation 14.
    if (reg == 5 && !ResetREP(1)) return 0;
    return WriteRegister(reg, value, true, flush);
}

// Uses the shortest encoding: 0 clears the register; register 1 has a short form when bits 9-15
// are all clear or all set (0x01FF and 0xFE00 qualify, 0x0200 does not); register 15 uses
// operation 15; the rest load the value and latch it. Register 11 only loads.
int LinkInterface::WriteRegister(int reg, word v, bool completion, int flush) {
    if (reg == 11) return op(2, v, 0) && flushIf(flush);
    int ok;
    if (v == 0)
        ok = op(4, insn::clearReg(reg), 0);
    else if (reg == 1 && ((v & 0xFE00) == 0 || (v & 0xFE00) == 0xFE00))
        ok = op(4, insn::shortR1(v), 0);
    else if (reg == 15)
        ok = op(15, v, 0);
    else
        ok = op(2, v, 0) && op(4, insn::latchToReg(reg), 0);
    if (!ok) return 0;
    if (completion && !op(7, 0)) return 0;
    return flushIf(flush);
}

int LinkInterface::GetPtr(int bank, int ptr, word* out, int flush) {
    if (bank != 0 && bank != 1) return fail(kErrBank);
    if (ptr < 0 || ptr > 7) return fail(kErrPointer);
    return op(3, insn::ptrToResult(bank, ptr), 0) && ReadResultWord(out, flush);
}

int LinkInterface::PutPtr(int bank, int ptr, word value, int flush) {
    if (bank != 0 && bank != 1) return fail(kErrBank);
    if (ptr < 0 || ptr > 7) return fail(kErrPointer);
    return WritePointer(bank, ptr, value, true, flush);
}

int LinkInterface::WritePointer(int bank, int ptr, word v, bool completion, int flush) {
    int ok;
    // Example: pointer 7 takes the short form below 0x100 and pointers 0-3 below 0x400; pointer 5,
    // or pointer 2 with 0x0400, is loaded and latched.
    if (ptr == 7 && v < 0x100)
        ok = op(4, insn::setPtr7(bank, v), 0);
    else if (ptr <= 3 && v < 0x400)
        ok = op(4, insn::setPtrShort(bank, ptr, v), 0);
    else
        ok = op(2, v, 0) && op(4, insn::latchToPtr(bank, ptr), 0);
    if (!ok) return 0;
    if (completion && !op(7, 0)) return 0;
    return flushIf(flush);
}

int LinkInterface::PutPCRaw(word pc, int flush) { return WriteRegister(5, pc, true, flush); }

// The PC is kept when its own word is a repeat or the word before it is not. Otherwise the chip is
// single-stepped, up to 513 times, until the PC moves, and the new PC is returned.
int LinkInterface::GetRestorablePC(word* out) {
    word pc = 0, w = 0;
    if (!GetReg(5, &pc, 1) || !ReadProgramWord(pc, &w)) return 0;
    if (insn::isRepeat(w)) {
        *out = pc;
        return 1;
    }
    if (!ReadProgramWord(static_cast<word>(pc - 1), &w)) return 0;
    if (!insn::isRepeat(w)) {
        *out = pc;
        return 1;
    }
    for (int i = 0; i < 513; ++i) {
        word now = 0;
        if (!InterruptibleSingleStep() || !GetReg(5, &now, 1)) return 0;
        if (now != pc) {
            *out = now;
            return 1;
        }
    }
    return fail(kErrRepLoop);
}

int LinkInterface::ResetREP(int flush) { return op(14, flush); }

int LinkInterface::ReadPRAM(word addr, int count, word* out, int flush) {
    if (count <= 0) return fail(kErrCount);
    if (!BeginBlock(count, out)) return 0;
    for (int i = 0; i < count; ++i) {
        if (!ReadProgramWord(static_cast<word>(addr + i), &out[i], 0)) {
            // The error is saved before EndBlock, so closing the block cannot replace it.
            const int e = error;
            EndBlock();
            return fail(e);
        }
    }
    return EndBlock() && flushIf(flush);
}

int LinkInterface::WritePRAM(word addr, int count, const word* words, int flush) {
    if (count <= 0) return fail(kErrCount);
    for (int i = 0; i < count; ++i) {
        // Each word is loaded, then stored with 'W', its address and '6'; the flush comes only
        // from the final flushIf.
        if (!op(2, words[i], 0) || !commandWord('W', static_cast<word>(addr + i)) || !command('6')) return 0;
    }
    return flushIf(flush);
}

int LinkInterface::ReadDRAM(int bank, word addr, int count, word* out, int flush) {
    if (bank != 0 && bank != 1) return fail(kErrBank);
    if (count <= 0) return fail(kErrCount);
    // Counts up to readThreshold set the pointer once per word; larger counts use the
    // auto-incrementing read.
    if (count <= readThreshold) return readDataSingle(bank, addr, count, out, flush);
    return readDataStreamed(bank, addr, count, out, flush);
}

int LinkInterface::WriteDRAM(int bank, word addr, int count, const word* words, int flush) {
    if (bank != 0 && bank != 1) return fail(kErrBank);
    if (count <= 0) return fail(kErrCount);
    // Counts up to smallWriteThreshold set the pointer per word, counts up to largeWriteThreshold
    // use auto-incrementing stores, and larger counts go through the loader program.
    if (count <= smallWriteThreshold) return writeDataSingle(bank, addr, count, words, flush);
    if (count <= largeWriteThreshold) return writeDataStreamed(bank, addr, count, words, flush);
    return writeDataLoader(bank, addr, count, words, flush);
}

int LinkInterface::readDataSingle(int bank, word addr, int count, word* out, int flush) {
    word p0 = 0;
    // Pointer 0 is saved first and put back on every exit.
    if (!GetPtr(bank, 0, &p0, 1)) return 0;
    if (!BeginBlock(count, out)) {
        const int e = error;
        PutPtr(bank, 0, p0, flush);
        return fail(e);
    }
    for (int i = 0; i < count; ++i) {
        if (!PutPtr(bank, 0, static_cast<word>(addr + i), 0) || !op(3, insn::dataToResult(bank), 0) ||
            !ReadResultWord(&out[i], 0)) {
            const int e = error;
            EndBlock();
            PutPtr(bank, 0, p0, flush);
            return fail(e);
        }
    }
    if (!EndBlock()) {
        const int e = error;
        PutPtr(bank, 0, p0, flush);
        return fail(e);
    }
    return PutPtr(bank, 0, p0, flush);
}

int LinkInterface::readDataStreamed(int bank, word addr, int count, word* out, int flush) {
    word p4 = 0, p0 = 0;
    if (!GetPtr(bank, 4, &p4, 0) || !GetPtr(bank, 0, &p0, 1)) return 0;
    // Pointer 4 is zeroed for the run when any of bits 11-15 is set (0x0800 is, 0x07FF is not),
    // and restored afterwards.
    const bool clear4 = p4 & 0xF800;
    // restore reads error when it is called, which is why the loop saves error and writes it back
    // around EndBlock.
    auto restore = [&] {
        const int e = error;
        if (clear4) PutPtr(bank, 4, p4, 0);
        PutPtr(bank, 0, p0, flush);
        return fail(e);
    };
    if (!PutPtr(bank, 0, addr, 0) || (clear4 && !PutPtr(bank, 4, 0, 0))) return restore();
    if (!BeginBlock(count, out)) return restore();
    for (int i = 0; i < count; ++i) {
        if (!op(3, insn::dataToResultInc(bank), 0) || !ReadResultWord(&out[i], 0)) {
            const int e = error;
            EndBlock();
            error = e;
            return restore();
        }
    }
    if (!EndBlock()) return restore();
    if (clear4 && !PutPtr(bank, 4, p4, 0)) return 0;
    return PutPtr(bank, 0, p0, flush);
}

int LinkInterface::writeDataSingle(int bank, word addr, int count, const word* words, int flush) {
    word p0 = 0;
    if (!GetPtr(bank, 0, &p0, 1)) return 0;
    for (int i = 0; i < count; ++i) {
        if (!PutPtr(bank, 0, static_cast<word>(addr + i), 0) || !op(2, words[i], 0) ||
            !op(3, insn::latchToData(bank), 0)) {
            const int e = error;
            PutPtr(bank, 0, p0, flush);
            return fail(e);
        }
    }
    return PutPtr(bank, 0, p0, flush);
}

int LinkInterface::writeDataStreamed(int bank, word addr, int count, const word* words, int flush) {
    word p4 = 0, p0 = 0;
    if (!GetPtr(bank, 4, &p4, 0) || !GetPtr(bank, 0, &p0, 1)) return 0;
    const bool clear4 = p4 & 0xF800;
    bool ok = PutPtr(bank, 0, addr, 0) && (!clear4 || PutPtr(bank, 4, 0, 0));
    for (int i = 0; ok && i < count; ++i)
        ok = op(2, words[i], 0) && op(3, insn::latchToDataInc(bank), 0);
    if (!ok) {
        const int e = error;
        if (clear4) PutPtr(bank, 4, p4, 0);
        PutPtr(bank, 0, p0, flush);
        return fail(e);
    }
    if (clear4 && !PutPtr(bank, 4, p4, 0)) return 0;
    return PutPtr(bank, 0, p0, flush);
}

int LinkInterface::writeDataLoader(int bank, word addr, int count, const word* words, int flush) {
    constexpr word kBase = 0xFFC0;
    // Example: count 1030 gives blocks = 2, rest = 6, program[4] = 0x57FF + 6 = 0x5805 and n = 6.
    // Count 1024 gives rest = 0 and n = 4.
    const int blocks = count / 512, rest = count % 512;
    const word store = insn::latchToDataInc(bank);
    word program[6] = {0x59FF, store, 0x4D00, kBase, 0, 0};
    int n = 4;
    if (rest == 1) {
        program[n++] = store;
    } else if (rest >= 2) {
        program[n++] = static_cast<word>(0x57FF + rest);
        program[n++] = store;
    }
    // With n = 6, saveAt holds 0xFFC7, 0xFFC9, 0xFFCB and 0xFFCD, alternating with the restore
    // instructions written at 0xFFC6, 0xFFC8, 0xFFCA and 0xFFCC.
    const word saveAt[4] = {static_cast<word>(kBase + 1 + n), static_cast<word>(kBase + 3 + n),
                            static_cast<word>(kBase + 5 + n), static_cast<word>(kBase + 7 + n)};

    // Save the context into program memory behind the loader.
    word pc = 0;
    if (!GetRestorablePC(&pc)) return 0;
    // Pointers 0 and 4 of the bank, pointer 7 of bank 0 and register 4 are each moved out and
    // stored at saveAt; the last store is flushed.
    if (!op(8, insn::ptrToResult(bank, 0), insn::ptrToResult(bank, 4)) || !commandWord('W', saveAt[0]) ||
        !command('6') || !op(9, insn::ptrToResult(bank, 4), insn::ptrToResult(0, 7)) ||
        !commandWord('W', saveAt[1]) || !command('6') ||
        !op(9, insn::ptrToResult(0, 7), insn::regToResult(4)) || !commandWord('W', saveAt[2]) ||
        !command('6') || !op(10, insn::regToResult(4)) || !commandWord('W', saveAt[3]) || !command('6', 1))
        return 0;

    const word restoreInsn[4] = {static_cast<word>(0x0900 + 128 * bank), static_cast<word>(0x0940 + 128 * bank),
                                 0x0970, 0x0840};
    bool ok = PutPCRaw(kBase + 2, 0) && WriteRegister(4, 0, false, 0) && PutPtr(bank, 0, addr, 0) &&
              PutPtr(0, 7, static_cast<word>(blocks), 0) && op(4, insn::clearPtr4(bank), 0) &&
              WritePRAM(kBase, n, program, 0);
    for (int k = 0; ok && k < 4; ++k) ok = WritePRAM(static_cast<word>(kBase + n + 2 * k), 1, &restoreInsn[k], 0);
    if (ok) {
        const byte prime[2] = {'7', '2'};
        ok = send(prime, 2, 0);
    }
    // A '2' opens each block of 512 words, and another follows each word, except after the final
    // word of a partial last block.
    for (int i = 0; ok && i < count; ++i) {
        if (i % 512 == 0) ok = command('2');
        ok = ok && op(2, words[i], 0);
        if (ok && !(i == count - 1 && rest != 0)) ok = command('2');
    }
    // On failure, '8' is sent. The saved context is read back from program memory and restored
    // only if all four reads succeed, and then the PC is put back.
    if (!ok) {
        const int e = error;
        command('8');
        word saved[4] = {0, 0, 0, 0};
        bool back = true;
        for (int k = 0; back && k < 4; ++k) back = ReadProgramWord(saveAt[k], &saved[k]);
        if (back) {
            PutPtr(bank, 0, saved[0], 0);
            PutPtr(bank, 4, saved[1], 0);
            PutPtr(0, 7, saved[2], 0);
            WriteRegister(4, saved[3], true, 0);
        }
        PutReg(5, pc, flush);
        return fail(e);
    }
    const byte finish[5] = {'2', '2', '2', '2', '8'};
    if (!send(finish, 5, 0) || !PutPCRaw(pc, flush)) {
        const int e = error;
        command('8');
        return fail(e);
    }
    return 1;
}

int LinkInterface::shiftOut(int len, word value) {
    return WriteDRAM(1, kEepromData, 1, &value, 0) && EepromCommand(len, 0x00);
}

int LinkInterface::shiftIn(int len, word* value) {
    return EepromCommand(len, 0x40) && ReadDRAM(1, kEepromData, 1, value, 1);
}

int LinkInterface::eepromEnd() { return EepromCommand(1, 0x50); }

// Example: len 8 with command 0x40 writes 0xC7 to the control word. The word is then polled up to
// ten times until bit 7 clears.
int LinkInterface::EepromCommand(int len, int cmd) {
    if (len < 1 || len > 16) return fail(kErrBadArgument);
    const word c = static_cast<word>(cmd | 0x80 | (len - 1));
    if (!WriteDRAM(1, kEepromControl, 1, &c, 0)) return 0;
    for (int reads = 0; reads < 10; ++reads) {
        word s = 0;
        if (!ReadDRAM(1, kEepromControl, 1, &s, 1)) return 0;
        if (!(s & 0x80)) return 1;
    }
    return fail(kErrEepromTimeout);
}

int LinkInterface::fixR13(word saved, int flush) {
    // 0x80 is written to register 13 only when the saved value had bit 7 clear; otherwise the call
    // only flushes.
    if (!(saved & 0x80)) return PutReg(13, 0x80, flush);
    return flushIf(flush);
}

int LinkInterface::ReadEEPROMWord(word addr, word* out, int flush) {
    word r13 = 0;
    // The word address is doubled into a byte address, so word 0x10 is sent as 0x20.
    if (!GetReg(13, &r13, 1) || !shiftOut(8, 0x03) || !shiftOut(16, static_cast<word>(addr * 2)) ||
        !shiftIn(16, out) || !eepromEnd())
        return 0;
    return fixR13(r13, flush);
}

int LinkInterface::WriteEEPROMWord(word addr, word value, int flush) {
    word r13 = 0;
    if (!GetReg(13, &r13, 1) || !shiftOut(8, 0x06) || !eepromEnd() || !shiftOut(8, 0x02) ||
        !shiftOut(16, static_cast<word>(addr * 2)) || !shiftOut(16, value) || !eepromEnd())
        return 0;
    // The status byte is polled up to 100 times until bit 0 clears.
    for (int polls = 0;; ++polls) {
        if (polls == 100) return fail(kErrEepromTimeout);
        word s = 0;
        if (!shiftOut(8, 0x05) || !shiftIn(8, &s) || !eepromEnd()) return 0;
        if (!(s & 1)) break;
    }
    return fixR13(r13, flush);
}

int LinkInterface::ConfigEEPROM(int flush) {
    int c = 0;
    word r13 = 0;
    // The clock setting comes from operation 5; it is stored at kClockSetting before the EEPROM
    // sequence ends.
    if (!op(5, 0, 0, &c) || !GetReg(13, &r13, 1)) return 0;
    const word setting = static_cast<word>(c);
    if (!WriteDRAM(1, kClockSetting, 1, &setting, 1) || !eepromEnd()) return 0;
    return fixR13(r13, flush);
}

int LinkInterface::JumpROM(int a, int b) {
    // Example: a = 0x1234 and b = 2 load 2 * 256 + 0x34 = 0x0234.
    return op(2, b * 256 + (a & 0xFF), 0) && op(11, 1);
}

int LinkInterface::SetConnected(int flush) { return op(12, flush); }

// For a stopped chip, '8' is sent, and the stop counts as a break when the word before the PC
// equals insn::kBreak. If those reads fail, the result is still Stopped, with gotBreak left at 0.
LinkInterface::BreakPoll LinkInterface::DetectBreak(int* gotBreak) {
    int stopped = 0;
    *gotBreak = 0;
    if (!BreakSafeIsStopped(&stopped)) return BreakPoll::Failed;
    if (!stopped) return BreakPoll::Running;
    word pc = 0, before = 0;
    if (command('8', 0) && GetReg(5, &pc, 1) && ReadProgramWord(static_cast<word>(pc - 1), &before))
        *gotBreak = before == insn::kBreak;
    return BreakPoll::Stopped;
}

}  // namespace brlink
