// vel::sim::SimPagedChip: the paged core shared by the simulated KC7302 and KC7304. Every frame
// is answered from slot 0 with D2 <family> <status>; a command (6-bit code C, address a) loads a
// 32-byte page into the buffer, the buffer read (0x20, 0) returns it after the acknowledge,
// writes carry data after the header. In the command bank 8 the bank bit 3 of C is stripped
// before the command is carried out. In CRC mode a frame of at least 24 + extra slots carries
// the CRC-8 of its first k = (slots - extra) / 8 bit-pair bytes in slots 8k+2 .. 8k+9; where the
// host drove only the header, its half of a pair is the chip's bit.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vel/sim/chip_log.h"
#include "vel/sim/line_target.h"

namespace vel::sim {

using Page = std::array<uint8_t, 32>;

class SimPagedChip : public LineTarget {
public:
    struct Family {
        uint8_t acknowledge;  // second reply byte
        int addressBits;      // 10 or 14, sent least significant bit first
        uint8_t tail;         // the rest of header byte 2: 0x7D (all 8 bits) or 0xB (low 4 bits)
        int crcExtraBits;     // 10 or 16
    };

    // Knobs.
    void setBank(int bank);                  // 0 or 8
    virtual void setCrcMode(bool on);
    void setExtraStatus(uint8_t bits);       // ORed into the status byte
    void setBitRate(uint32_t rate);
    // Faults.
    void setStuckBit(std::optional<int> bit, bool value = false);  // of every non-volatile write
    void corruptNextCrcs(int frames);
    void answerAsFamily(uint8_t second);     // acknowledge D2 <second>
    // After `after` good loads, the next `loads` answer with zeros and load nothing.
    void failNextLoads(int loads, int after = 0);

    // Inspection.
    Page buffer() const;
    bool crcMode() const;
    uint8_t status() const;
    std::vector<ChipCommand> log() const;
    void clearLog();
    std::vector<ChipViolation> violations() const;
    // Everything the chip keeps (not its page buffer), for comparing two runs.
    std::vector<uint8_t> stateSnapshot() const;

    bool Answers() override;
    uint32_t BitRate() override;
    void SetTiming(int32_t a, int32_t b) override;
    std::vector<uint8_t> Exchange(const LineFrame& frame) override;

protected:
    explicit SimPagedChip(const Family& family) : family_(family) {}

    // What a command did on the line.
    struct Outcome {
        size_t driven;        // frame bytes the host drove (reads: the header)
        bool silent = false;  // the chip dropped the frame: no acknowledge, no data
    };
    // Carries out one command with the lock held. data: the n host bytes after the header; k:
    // the frame's bytes before the CRC; reply[3..k) may take the chip's data.
    virtual Outcome execute(const ChipCommand& cmd, const uint8_t* data, size_t n, size_t k,
                            std::vector<uint8_t>& reply) = 0;
    // The status byte (lock held).
    virtual uint8_t statusLocked() const;
    // Appends what the family keeps (lock held).
    virtual void snapshotLocked(std::vector<uint8_t>& out) const = 0;

    // A load that may fail (counts down failNextLoads); true when it fails.
    bool loadFails();
    // A non-volatile store, with the stuck bit.
    void storeNv(Page& page, const uint8_t* data, size_t n);
    void refuse(const ChipCommand& cmd, std::string what);
    // The buffer read: the buffer after the acknowledge.
    void readBuffer(size_t k, std::vector<uint8_t>& reply) const;

    mutable std::mutex m_;
    Family family_;
    int bank_ = 0;
    bool crc_ = false;
    uint8_t extraStatus_ = 0;
    uint8_t answerFamily_ = 0;  // 0: the family's own
    uint32_t bitRate_ = 250000;
    std::optional<int> stuckBit_;
    bool stuckValue_ = false;
    int corruptCrcs_ = 0;
    int failLoads_ = 0;
    int goodLoads_ = 0;
    Page buffer_{};
    std::vector<ChipCommand> log_;
    std::vector<ChipViolation> violations_;
};

}  // namespace vel::sim
