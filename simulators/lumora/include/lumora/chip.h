// A simulated Lumora DSP chip, seen from its debug port: command bytes in, replies out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace lumora {

// Anything that takes the host's bytes and answers on the same line.
class Device {
public:
    virtual ~Device() = default;
    // Takes bytes from the host; appends replies and unsolicited bytes to out.
    virtual void receive(std::span<const uint8_t> in, std::vector<uint8_t>& out) = 0;
};

class Chip;

// Lets a simulated DSP program run behind the chip while its DSP runs.
class ProgramHook {
public:
    virtual ~ProgramHook() = default;
    // The DSP starts at chip.pc(). The program may stop it at once with Chip::stopAtBreak or
    // Chip::halt.
    virtual void started(Chip&) {}
    virtual void stopped(Chip&) {}
    // The host loaded the data latch (R11) while the DSP runs.
    virtual void latchWritten(Chip&, uint16_t) {}
    // The host is about to read R11 while the DSP runs.
    virtual void resultRead(Chip&) {}
};

class Chip : public Device {
public:
    static constexpr size_t kMemoryWords = 0x10000;
    static constexpr size_t kEepromWords = 0x4000;
    static constexpr uint16_t kGen1Signature = 0x850A;

    // generation 1 or 2; version is the byte answered to 'V' (8 or more: variant 2).
    explicit Chip(int generation = 2, uint8_t version = 8, uint16_t revision = 0x0203);

    void receive(std::span<const uint8_t> in, std::vector<uint8_t>& out) override;
    // Convenience for tests without a transport.
    std::vector<uint8_t> feed(std::span<const uint8_t> in);

    // State, open to tests and to program hooks.
    uint16_t reg[16] = {};
    uint16_t ptr[2][8] = {};
    uint16_t wordRegister = 0;
    std::vector<uint16_t> P, X, Y;
    std::vector<uint16_t> eeprom;
    bool running = false;
    bool breakEnabled = false;
    bool connected = false;
    bool restricted = false;
    int clockIndex = 5;  // low nibble read back from Y:0x4004
    ProgramHook* hook = nullptr;

    int generation() const { return gen_; }
    int variant() const { return gen_ == 1 ? 1 : (version_ >= 8 ? 2 : 1); }
    uint16_t& pc() { return reg[5]; }
    uint16_t& latch() { return reg[11]; }
    uint8_t status() const;
    bool inRepeat() const { return repeatLeft_ > 0; }
    int romJumps() const { return romJumps_; }

    // Data memory through the chip's peripherals.
    uint16_t readData(int bank, uint16_t addr);
    void writeData(int bank, uint16_t addr, uint16_t value);

    // The DSP stops at a break as if it had reached it; sends 'B' when break is enabled.
    void reachBreak(std::vector<uint8_t>& out);
    // From ProgramHook::started: the DSP runs into the break instruction at breakAddress and
    // stops there, its PC on the next word (P must hold 0x0022 at breakAddress, so that a host
    // reading the word before the PC sees the break); 'B' goes out when break is enabled.
    void stopAtBreak(uint16_t breakAddress);
    // From ProgramHook::started: the DSP stops where it is, without a break and without 'B'.
    void halt();

    std::vector<std::string> violations;

    // Fault injection.
    int invalidStatusCount = 0;    // the next n status replies are 0x00
    bool silent = false;           // no reply at all
    bool eepromBusyForever = false;
    bool writeInProgressForever = false;
    bool endlessRepeat = false;    // a repeat never ends

private:
    enum class Mode { Idle, Prepared, Loader };
    void command(uint8_t c, std::vector<uint8_t>& out);
    void operand(uint8_t c, uint16_t w, std::vector<uint8_t>& out);
    void inject(uint16_t w);
    void execute(uint16_t w);
    void commitResult();
    void setResult(uint16_t v);
    void stepProgram();
    void startRun(std::vector<uint8_t>& out);
    void checkRunning(std::vector<uint8_t>& out);
    void latchLoaded();
    void violation(std::string what);
    void reply(std::vector<uint8_t>& out, std::initializer_list<uint8_t> bytes);
    bool hasCommand(uint8_t c) const;
    void enterLoader();
    void finishLoader();
    // EEPROM controller.
    void eepromControl(uint16_t v);
    void eepromShiftOut(int len, uint16_t bits);
    uint16_t eepromShiftIn(int len);
    void eepromEndTransaction();
    void eepromByteOut(uint8_t b);
    uint8_t eepromByteIn();

    int gen_;
    uint8_t version_;
    Mode mode_ = Mode::Idle;
    // Command parser: a command waiting for its operand bytes.
    uint8_t pending_ = 0;
    int operandBytes_ = 0;
    uint16_t operand_ = 0;
    bool jumpPending_ = false;
    // Generation 1 delivers a result when the next instruction executes.
    bool resultPending_ = false;
    uint16_t pendingResult_ = 0;
    // Repeat loop: executions left of the repeated instruction at repeatAt_.
    int repeatLeft_ = 0;
    bool stoppedAtBreak_ = false;
    bool breakRequested_ = false;
    uint16_t requestedBreak_ = 0;
    int romJumps_ = 0;
    // Loader bookkeeping.
    int loaderBank_ = 0, loaderN_ = 0, loaderLoads_ = 0, loaderSteps_ = 0, loaderExpectedSteps_ = 0,
        loaderExpectedLoads_ = 0;
    // EEPROM controller and device.
    uint16_t eepromData_ = 0;
    uint16_t eepromCtl_ = 0;
    uint16_t clockSelect_ = 0;
    std::vector<uint8_t> txBytes_;   // bytes received in this transaction
    int txBits_ = 0;                 // bits of the byte being received
    uint8_t txByte_ = 0;
    int rxBit_ = 0;                  // bits left of the byte being sent
    uint8_t rxByte_ = 0;
    uint32_t readAddress_ = 0;
    bool writeEnabled_ = false;
    int writeInProgress_ = 0;        // status reads that still show a write in progress
};

}  // namespace lumora
