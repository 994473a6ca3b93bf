/*
 * Emulates the chip's debug port. receive turns the host's bytes into one-byte commands, commands
 * with a two-byte big-endian operand ('F', 'W', 'X'), or 'J' followed by 'U'. Commands run single
 * instructions through execute, which works on reg, ptr and the X and Y data banks. Y addresses
 * 0x4000, 0x4001 and 0x4004 are peripherals, among them a bit-serial EEPROM controller that
 * collects command bytes and applies them when a transaction ends. Starting and stopping the DSP
 * goes through the ProgramHook when one is set; without a hook, checkRunning looks for the next
 * break word. Protocol misuse is recorded in violations, and the command is still carried out or
 * silently ignored.
 */
#include "lumora/chip.h"

#include <cstdio>

namespace lumora {

namespace {
constexpr uint8_t kEsc = 0x1B;
// A loader is recognised by the words placed at this P address.
constexpr uint16_t kLoaderBase = 0xFFC0;
constexpr uint16_t kEepromData = 0x4000;
constexpr uint16_t kEepromControl = 0x4001;
constexpr uint16_t kClockSelect = 0x4004;
// The EEPROM is addressed in bytes, high byte first within each word: byte address a is word a/2,
// and it is the high byte when a is even.
constexpr size_t kEepromBytes = Chip::kEepromWords * 2;

// There are three repeat encodings. The first carries a 9-bit count, the other two a 4-bit count,
// and stepProgram decodes them the same way.
bool isRepeatWord(uint16_t w) {
    return (w & 0xFE00) == 0x5800 || (w & 0xFFF0) == 0x5A00 || (w & 0xFEF0) == 0x5A80;
}

std::string hex4(uint16_t w) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", w);
    return b;
}
}  // namespace

Chip::Chip(int generation, uint8_t version, uint16_t revision)
    : P(kMemoryWords, 0), X(kMemoryWords, 0), Y(kMemoryWords, 0), eeprom(kEepromWords, 0xFFFF),
      gen_(generation == 1 ? 1 : 2), version_(version) {
    // Either the generation 1 signature or the revision sits at P:4, where the host can read it
    // with 'P'. Any generation other than 1 is treated as 2.
    P[4] = gen_ == 1 ? kGen1Signature : revision;
    reg[13] = 0x80;
    // The chip comes up with its DSP running.
    running = true;
}

std::vector<uint8_t> Chip::feed(std::span<const uint8_t> in) {
    std::vector<uint8_t> out;
    receive(in, out);
    return out;
}

uint8_t Chip::status() const {
    // For example, a generation 2 chip that is stopped, with break enabled and connected, reports
    // 0x40|0x01|0x04|0x10 = 0x55. Bits 3 and 4 are never set on generation 1.
    uint8_t s = gen_ == 1 ? 0x30 : 0x40;
    if (!running) s |= 0x01;
    if (breakEnabled) s |= 0x04;
    if (gen_ == 2 && restricted) s |= 0x08;
    if (gen_ == 2 && connected) s |= 0x10;
    return s;
}

void Chip::violation(std::string what) { violations.push_back(std::move(what)); }

void Chip::reply(std::vector<uint8_t>& out, std::initializer_list<uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

bool Chip::hasCommand(uint8_t c) const {
    switch (c) {
    case kEsc: case 0xFF: case '0': case '1': case '2': case '3': case '4': case '6': case '7': case '8':
    case 'W': case 'S': case 'E': case 'P':
        return true;
    case '5': case '9':
        return gen_ == 1;
    case 'F': case 'X': case 'C': case 'J': case 'V':
        return gen_ == 2;
    case 'R':
        // 'R' needs generation 2 with version 8 or more.
        return gen_ == 2 && variant() == 2;
    default:
        return false;
    }
}

void Chip::receive(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
    for (uint8_t c : in) {
        // A silent chip swallows every byte, operand bytes included, and its parser state does not
        // move.
        if (silent) continue;
        if (operandBytes_ > 0) {
            // Operand bytes are collected big-endian before any command meaning applies. For
            // example, 'W' 0x12 0x34 sets wordRegister to 0x1234, even if one of the bytes is 0x1B
            // or 0xFF.
            operand_ = static_cast<uint16_t>(operand_ << 8 | c);
            if (--operandBytes_ == 0) operand(pending_, operand_, out);
            continue;
        }
        if (jumpPending_) {
            jumpPending_ = false;
            if (c == 'U') {
                ++romJumps_;
                pc() = latch();
                startRun(out);
                continue;
            }
            // Any byte other than 'U' after 'J' is still handled as a command after the violation
            // is recorded.
            violation("'J' without 'U'");
        }
        command(c, out);
    }
}

void Chip::command(uint8_t c, std::vector<uint8_t>& out) {
    // An unavailable command gets no reply and changes no state.
    if (!hasCommand(c)) {
        violation("command 0x" + hex4(c) + " not available on generation " + std::to_string(gen_));
        return;
    }
    const bool injectionWhileRunning = running && (c == '2' || c == '6' || c == 'P' || c == '7');
    // These commands are flagged but still carried out.
    if (injectionWhileRunning) violation(std::string("command '") + char(c) + "' while the DSP runs");
    switch (c) {
    case kEsc:
    case 0xFF:
        break;
    case '0':
        if (mode_ != Mode::Prepared) violation("run without prepare");
        startRun(out);
        break;
    case '1':
        // The hook hears stopped only when the DSP was actually running.
        if (running) {
            running = false;
            if (hook) hook->stopped(*this);
        }
        mode_ = Mode::Idle;
        break;
    case '2':
        // What a step does depends on the mode. In loader mode it only counts the step. When
        // prepared it moves through P. Otherwise it executes wordRegister as an instruction.
        if (mode_ == Mode::Loader)
            ++loaderSteps_;
        else if (mode_ == Mode::Prepared)
            stepProgram();
        else
            inject(wordRegister);
        break;
    case '3':
        breakEnabled = true;
        // Enabling break can stop a running DSP at once when it has no hook.
        checkRunning(out);
        break;
    case '4':
        breakEnabled = false;
        break;
    case '5':
        latch() = wordRegister;
        latchLoaded();
        break;
    case '6':
        P[wordRegister] = latch();
        break;
    case '7':
        // Preparing with the PC two words into a recognised loader enters loader mode; otherwise
        // the step mode applies.
        if (pc() == kLoaderBase + 2 && P[kLoaderBase] == 0x59FF && P[kLoaderBase + 2] == 0x4D00)
            enterLoader();
        else
            mode_ = Mode::Prepared;
        break;
    case '8':
        // Leaving loader mode checks the loader run and applies its restores.
        if (mode_ == Mode::Loader) finishLoader();
        mode_ = Mode::Idle;
        stoppedAtBreak_ = false;
        break;
    case '9':
        commitResult();
        break;
    case 'F':
    case 'W':
    case 'X':
        pending_ = c;
        operandBytes_ = 2;
        operand_ = 0;
        break;
    case 'C':
        connected = true;
        break;
    case 'R':
        // 'R' ends a repeat and moves the PC past the repeated instruction. With no repeat active
        // it does nothing.
        if (repeatLeft_ > 0) {
            repeatLeft_ = 0;
            ++pc();
        }
        break;
    case 'J':
        jumpPending_ = true;
        break;
    case 'S':
        // Each injected invalid reply consumes one status request.
        if (invalidStatusCount > 0) {
            --invalidStatusCount;
            reply(out, {0x00});
        } else {
            reply(out, {status()});
        }
        break;
    case 'V':
        reply(out, {version_});
        break;
    case 'E':
        // The hook is called before the bytes are taken, so a running program can put its reply
        // into R11 first.
        if (running && hook) hook->resultRead(*this);
        reply(out, {static_cast<uint8_t>(latch() >> 8), static_cast<uint8_t>(latch())});
        break;
    case 'P':
        reply(out, {static_cast<uint8_t>(P[wordRegister] >> 8), static_cast<uint8_t>(P[wordRegister])});
        break;
    }
}

void Chip::operand(uint8_t c, uint16_t w, std::vector<uint8_t>&) {
    switch (c) {
    case 'F':
        latch() = w;
        latchLoaded();
        break;
    case 'W':
        wordRegister = w;
        break;
    case 'X':
        if (running) violation("instruction " + hex4(w) + " injected while the DSP runs");
        inject(w);
        break;
    }
}

void Chip::latchLoaded() {
    // The hook hears only loads made while the DSP runs.
    if (running && hook) hook->latchWritten(*this, latch());
    if (mode_ == Mode::Loader) {
        // In loader mode each latch load is stored at pointer 0 of the loader bank, and the
        // pointer is post-incremented.
        writeData(loaderBank_, ptr[loaderBank_][0]++, latch());
        ++loaderLoads_;
    }
}

void Chip::inject(uint16_t w) {
    // Generation 1: the previous instruction's result arrives as this one executes.
    commitResult();
    execute(w);
}

void Chip::setResult(uint16_t v) {
    if (gen_ == 1) {
        pendingResult_ = v;
        resultPending_ = true;
    } else {
        latch() = v;
    }
}

void Chip::commitResult() {
    if (resultPending_) latch() = pendingResult_;
    resultPending_ = false;
}

void Chip::execute(uint16_t w) {
    // The order of tests matters where encodings overlap. 0x00BB also fits the next test, but it
    // reads reg 11 rather than loading it.
    if (w >= 0x00B0 && w <= 0x00BF) {
        setResult(reg[w - 0x00B0]);
    } else if (w < 0x0100 && (w & 0x0F) == 0x0B) {
        // For example, 0x005B loads the PC (reg 5) from the latch.
        reg[w >> 4] = latch();
    } else if ((w & 0xFF0F) == 0x1400) {
        reg[(w >> 4) & 0xF] = 0;
    } else if (w >= 0x1800 && w <= 0x1BFF) {
        const uint16_t v = w & 0x3FF;
        // The 10-bit immediate is sign-extended from bit 9. For example, 0x1A00 gives 0xFE00 and
        // 0x1BFF gives 0xFFFF.
        reg[1] = static_cast<uint16_t>(v & 0x200 ? v | 0xFC00 : v);
    } else if (w >= 0x12B0 && w <= 0x12BF) {
        // Bit 3 selects the pointer bank and the low three bits select the pointer.
        setResult(ptr[(w >> 3) & 1][w & 7]);
    } else if ((w & 0xFF0F) == 0x520B) {
        const int x = (w >> 4) & 0xF;
        ptr[x >> 3][x & 7] = latch();
    } else if (w >= 0x4000 && w <= 0x41FF) {
        // Bit 8 selects the bank, and the low byte becomes pointer 7. For example, 0x4105 sets
        // ptr[1][7] to 5.
        ptr[(w >> 8) & 1][7] = w & 0xFF;
    } else if (w == 0x02B0 || w == 0x03B0) {
        // Bit 8 selects X (0) or Y (1). The B4 forms below post-increment pointer 0.
        const int b = (w >> 8) & 1;
        setResult(readData(b, ptr[b][0]));
    } else if (w == 0x02B4 || w == 0x03B4) {
        const int b = (w >> 8) & 1;
        setResult(readData(b, ptr[b][0]++));
    } else if (w == 0x42B0 || w == 0x43B0) {
        const int b = (w >> 8) & 1;
        writeData(b, ptr[b][0], latch());
    } else if (w == 0x42B4 || w == 0x43B4) {
        const int b = (w >> 8) & 1;
        writeData(b, ptr[b][0]++, latch());
    } else if (w == 0x5244 || w == 0x52C4) {
        ptr[(w >> 7) & 1][4] = 0;
    } else if ((w & 0x1C00) == 0x1C00) {
        // For example, 0x9C05 gives bank 1 (bit 15), pointer 0 (bits 13 and 14) and value 5.
        ptr[w >> 15][(w >> 13) & 3] = w & 0x3FF;
    } else if (w != 0x0000) {
        violation("unknown instruction " + hex4(w));
    }
}

void Chip::stepProgram() {
    // Stepping moves only the PC; no instruction is executed.
    const uint16_t w = P[pc()];
    if (repeatLeft_ > 0) {
        // The PC stays on the repeated word until its last execution. With endlessRepeat the count
        // never runs out.
        if (!endlessRepeat) --repeatLeft_;
        if (repeatLeft_ == 0) ++pc();
        return;
    }
    ++pc();
    // For example, 0x5802 moves the PC onto the next word and sets 3 executions, so the next three
    // steps end with the PC past it.
    if (isRepeatWord(w)) repeatLeft_ = (w & 0xFE00) == 0x5800 ? (w & 0x1FF) + 1 : (w & 0xF) + 1;
}

void Chip::startRun(std::vector<uint8_t>& out) {
    mode_ = Mode::Idle;
    running = true;
    // Clearing the request before started means that only a stopAtBreak made during this call
    // counts.
    repeatLeft_ = 0;
    breakRequested_ = false;
    if (hook) hook->started(*this);
    if (breakRequested_) {
        breakRequested_ = false;
        // The stop still happens without a break word, after the violation is recorded.
        if (P[requestedBreak_] != 0x0022) violation("stop at P:" + hex4(requestedBreak_) + " without a break instruction");
        pc() = static_cast<uint16_t>(requestedBreak_ + 1);
        reachBreak(out);
        return;
    }
    checkRunning(out);
}

// This takes effect only when startRun checks it right after hook->started returns.
void Chip::stopAtBreak(uint16_t breakAddress) {
    breakRequested_ = true;
    requestedBreak_ = breakAddress;
}

// Unlike reachBreak, this sends no 'B' and leaves stoppedAtBreak_ unchanged.
void Chip::halt() {
    running = false;
    mode_ = Mode::Idle;
}

void Chip::checkRunning(std::vector<uint8_t>& out) {
    // The scan runs only without a hook and with break enabled. a is 16 bits wide, so the scan
    // wraps past 0xFFFF and covers all of P once. If no break word is found, the DSP keeps
    // running.
    if (!running || !breakEnabled || hook) return;
    uint16_t a = pc();
    for (size_t i = 0; i < kMemoryWords; ++i, ++a) {
        if (P[a] == 0x0022) {
            pc() = static_cast<uint16_t>(a + 1);
            reachBreak(out);
            return;
        }
    }
}

void Chip::reachBreak(std::vector<uint8_t>& out) {
    running = false;
    stoppedAtBreak_ = true;
    mode_ = Mode::Idle;
    // A stop requested through stopAtBreak stays silent while break is disabled.
    if (breakEnabled) out.push_back('B');
}

void Chip::enterLoader() {
    const uint16_t store = P[kLoaderBase + 1];
    if (store != 0x42B4 && store != 0x43B4) violation("loader without a store instruction");
    // Bit 8 of the store word chooses X (0x42B4) or Y (0x43B4).
    loaderBank_ = (store >> 8) & 1;
    const uint16_t w4 = P[kLoaderBase + 4];
    int rest = 0;
    // The word at base+4 sets the loader length n. A second store adds one trailing word; a repeat
    // of the store adds its count; otherwise there are no trailing words.
    if (w4 == store) {
        loaderN_ = 5;
        rest = 1;
    } else if ((w4 & 0xFE00) == 0x5800 && P[kLoaderBase + 5] == store) {
        loaderN_ = 6;
        rest = (w4 & 0x1FF) + 1;
    } else {
        loaderN_ = 4;
    }
    const int blocks = ptr[0][7];
    const int count = 512 * blocks + rest;
    int steps = 1 + 4;
    // Five fixed steps, plus one step at the start of each 512-word block, plus one step per word
    // except the last when trailing words exist. For example, with no blocks and rest 1, count is
    // 1 and steps is 5 + 1 = 6.
    for (int i = 0; i < count; ++i) steps += (i % 512 == 0) + !(i == count - 1 && rest != 0);
    loaderExpectedSteps_ = steps;
    loaderExpectedLoads_ = count;
    loaderSteps_ = 0;
    loaderLoads_ = 0;
    mode_ = Mode::Loader;
}

void Chip::finishLoader() {
    const int n = loaderN_, b = loaderBank_;
    if (loaderSteps_ != loaderExpectedSteps_)
        violation("loader stepped " + std::to_string(loaderSteps_) + " times, expected " +
                  std::to_string(loaderExpectedSteps_));
    if (loaderLoads_ != loaderExpectedLoads_)
        violation("loader got " + std::to_string(loaderLoads_) + " words, expected " +
                  std::to_string(loaderExpectedLoads_));
    const uint16_t restore[4] = {static_cast<uint16_t>(0x0900 + 128 * b), static_cast<uint16_t>(0x0940 + 128 * b),
                                 0x0970, 0x0840};
    // The four restore instructions are expected at every second word after the loader body.
    for (int k = 0; k < 4; ++k)
        if (P[kLoaderBase + n + 2 * k] != restore[k]) violation("loader restore instruction missing");
    // Each restore takes its value from the word after its instruction, and the PC lands past the
    // last one. These restores happen even when violations were recorded.
    ptr[b][0] = P[kLoaderBase + 1 + n];
    ptr[b][4] = P[kLoaderBase + 3 + n];
    ptr[0][7] = P[kLoaderBase + 5 + n];
    reg[4] = P[kLoaderBase + 7 + n];
    pc() = static_cast<uint16_t>(kLoaderBase + 8 + n);
}

uint16_t Chip::readData(int bank, uint16_t addr) {
    if (bank == 0) return X[addr];
    switch (addr) {
    case kEepromData:
        return eepromData_;
    case kEepromControl:
        return eepromCtl_;
    case kClockSelect:
        // The written high 12 bits read back with clockIndex in the low nibble. For example, after
        // writing 0x1230 with clockIndex 5, the register reads 0x1235.
        return static_cast<uint16_t>((clockSelect_ & 0xFFF0) | (clockIndex & 0xF));
    default:
        return Y[addr];
    }
}

void Chip::writeData(int bank, uint16_t addr, uint16_t value) {
    if (bank == 0) {
        X[addr] = value;
        return;
    }
    switch (addr) {
    case kEepromData:
        eepromData_ = value;
        break;
    case kEepromControl:
        eepromControl(value);
        break;
    case kClockSelect:
        clockSelect_ = value;
        break;
    default:
        Y[addr] = value;
    }
}

void Chip::eepromControl(uint16_t v) {
    eepromCtl_ = v;
    // Without bit 7 the value is only stored. Otherwise the low nibble gives 1 to 16 bits, and
    // bits 4 to 6 choose shift out, shift in or end of transaction.
    if (!(v & 0x80)) return;
    const int len = (v & 0x0F) + 1;
    switch (v & 0x70) {
    case 0x00:
        eepromShiftOut(len, eepromData_);
        break;
    case 0x40:
        eepromData_ = eepromShiftIn(len);
        break;
    case 0x50:
        eepromEndTransaction();
        break;
    default:
        violation("unknown EEPROM controller command " + hex4(v));
    }
    // Clearing bit 7 reports the operation done. eepromBusyForever leaves it set, so a poller
    // keeps seeing busy.
    if (!eepromBusyForever) eepromCtl_ = static_cast<uint16_t>(v & ~0x80);
}

void Chip::eepromShiftOut(int len, uint16_t bits) {
    // The low len bits go out highest first, and a partial byte carries over to the next call. For
    // example, len 16 with 0x0300 sends the bytes 0x03 and 0x00.
    for (int i = len - 1; i >= 0; --i) {
        txByte_ = static_cast<uint8_t>(txByte_ << 1 | ((bits >> i) & 1));
        if (++txBits_ == 8) {
            eepromByteOut(txByte_);
            txBits_ = 0;
            txByte_ = 0;
        }
    }
}

uint16_t Chip::eepromShiftIn(int len) {
    uint16_t v = 0;
    for (int i = 0; i < len; ++i) {
        // Bytes are fetched only when needed, and leftover bits carry over to the next call. With
        // len 16, the first byte fetched lands in the high byte.
        if (rxBit_ == 0) {
            rxByte_ = eepromByteIn();
            rxBit_ = 8;
        }
        v = static_cast<uint16_t>(v << 1 | ((rxByte_ >> (rxBit_ - 1)) & 1));
        --rxBit_;
    }
    return v;
}

void Chip::eepromByteOut(uint8_t b) {
    txBytes_.push_back(b);
    // After a read command's third byte, the two address bytes set the byte read address modulo
    // the EEPROM size. For example, 0x8001 wraps to 1.
    if (txBytes_.size() == 3 && txBytes_[0] == 0x03) readAddress_ = (txBytes_[1] << 8 | txBytes_[2]) % kEepromBytes;
}

uint8_t Chip::eepromByteIn() {
    if (txBytes_.empty()) return 0xFF;
    switch (txBytes_[0]) {
    case 0x03: {
        // Until both address bytes have arrived, a read returns 0xFF.
        if (txBytes_.size() < 3) return 0xFF;
        const uint16_t w = eeprom[readAddress_ / 2];
        const uint8_t b = readAddress_ % 2 == 0 ? static_cast<uint8_t>(w >> 8) : static_cast<uint8_t>(w);
        readAddress_ = (readAddress_ + 1) % kEepromBytes;
        return b;
    }
    case 0x05: {
        // Bit 0 shows a write in progress and bit 1 shows write enable. Each status read counts
        // down the in-progress count, so only the first read after a write shows busy.
        const bool wip = writeInProgressForever || writeInProgress_ > 0;
        if (writeInProgress_ > 0) --writeInProgress_;
        return static_cast<uint8_t>((wip ? 1 : 0) | (writeEnabled_ ? 2 : 0));
    }
    default:
        return 0xFF;
    }
}

void Chip::eepromEndTransaction() {
    if (txBits_ != 0) violation("EEPROM transaction ended inside a byte");
    // Command bytes take effect only when the transaction ends.
    if (!txBytes_.empty()) {
        switch (txBytes_[0]) {
        case 0x06:
            writeEnabled_ = true;
            break;
        case 0x04:
            writeEnabled_ = false;
            break;
        case 0x02:
            // A write applies only while writes are enabled and the address is complete. Data
            // bytes go from the byte address on and wrap; for example, 0x02 0x00 0x01 0xAB sets
            // the low byte of word 0.
            if (writeEnabled_ && txBytes_.size() >= 3) {
                size_t a = (txBytes_[1] << 8 | txBytes_[2]) % kEepromBytes;
                for (size_t i = 3; i < txBytes_.size(); ++i, a = (a + 1) % kEepromBytes) {
                    uint16_t& w = eeprom[a / 2];
                    w = a % 2 == 0 ? static_cast<uint16_t>((w & 0x00FF) | txBytes_[i] << 8)
                                   : static_cast<uint16_t>((w & 0xFF00) | txBytes_[i]);
                }
                writeInProgress_ = 1;
            }
            // Write enable is dropped after every write command, including one that was refused.
            writeEnabled_ = false;
            break;
        }
    }
    // The byte collectors are reset, so the next transaction starts on a byte boundary.
    txBytes_.clear();
    txBits_ = 0;
    txByte_ = 0;
    rxBit_ = 0;
}

}  // namespace lumora
