/*
 * Drives the chip over the programmer transport with frames of 16-bit words, each sealed with a
 * CRC-16 over polynomial 0x8005. Every operation goes through WriteWords and ReadWords, which
 * build the three-byte header with PackCommandHeader, pace the line with fixed pauses and check
 * the D2 02 acknowledge. Init sets the bit rate and reads memory 4 to cache the serial and the
 * hybrid. Of the operations on memories, only a Read of memory 4 may run before that. Read and
 * Write bracket their requests with row commands that select row 130 or 131, and row130_ records
 * which one the last request left selected, so the closing row-131 command is sent only when
 * needed.
 */
#include "keel/chips/kc7303_model.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "keel/chips/crc.h"
#include "keel/chips/requests.h"
#include "keel/framework/param_defs.h"
#include "keel/programmer/engine.h"
#include "keel/programmer/errors.h"
#include "vel/clock.h"
#include "vel/com/errorinfo.h"

namespace keel::chips {

using programmer::Report;

namespace {

constexpr uint8_t kAck0 = 0xD2;
constexpr uint8_t kAck1 = 0x02;
// Read refuses a request whose word count in address bits 5-0 is above this cap. For example,
// 0x2421 asks for 33 words and is refused before any frame is sent.
constexpr size_t kMaxWords = 32;  // a request's data hold 64 bytes

void pause(int64_t ms) { vel::ProcessClock().sleepMs(ms); }

// Built once on first use and shared by every frame: the same table computes the CRC of commands
// and checks it on replies.
const Crc16Table& crc16() {
    static const Crc16Table table(0x8005);
    return table;
}

// Writes the CRC of the first n bytes, high byte first, into frame[n] and frame[n+1], so the frame
// must already hold n+2 bytes. ReadWords sizes its command at 5 bytes for a 3-byte header, and
// WriteWords sizes its frame at n+5.
void putCrc(std::vector<uint8_t>& frame, size_t n) {
    const uint16_t crc = crc16().Compute(frame.data(), n);
    frame[n] = static_cast<uint8_t>(crc >> 8);
    frame[n + 1] = static_cast<uint8_t>(crc);
}

// Pairs each row that a verified write through Address 1-3 goes to with the row its data is read
// back from. A row absent here cannot be verified.
constexpr std::pair<uint32_t, uint32_t> kReadBackRows[] = {
    {0xB2, 0x00}, {0x9E, 0x04}, {0xB0, 0x0A}, {0xAC, 0x11}, {0xB6, 0x16}, {0xB8, 0x19}, {0xAE, 0x1C},
    {0xA0, 0x20}, {0xA2, 0x2A}, {0xA4, 0x34}, {0xA6, 0x40}, {0xA8, 0x4A}, {0xAA, 0x54}, {0x9C, 0x60},
    {0x90, 0x70}, {0x91, 0x70}, {0x8C, 0x70}, {0x8D, 0x70}, {0x92, 0x71}, {0x93, 0x71}, {0x8E, 0x71},
    {0x8F, 0x71}, {0x94, 0x72}, {0x95, 0x72}, {0x01, 0x80}, {0x05, 0xA0}, {0x03, 0xB6}, {0x04, 0xB7},
    {0x06, 0xC0}, {0x07, 0xE0}};

// Reads four bytes as a big-endian value; the identity row keeps SerialID this way in bytes 0-3.
uint32_t be32(const uint8_t* b) {
    return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
           (static_cast<uint32_t>(b[2]) << 8) | b[3];
}

// Stores the low 16 bits of v high byte first, the same layout Read takes apart with id[k] << 8 |
// id[k+1].
void putWord(uint8_t* b, int32_t v) {
    b[0] = static_cast<uint8_t>(v >> 8);
    b[1] = static_cast<uint8_t>(v);
}

// C and the word address of a request: absolute requests give the memory bits in SubAddress
// bits 16-15.
void address(const RequestView& r, int16_t memory, uint8_t command, uint8_t* c, uint32_t* a) {
    // Example: Address 1, memory 2 and the relative SubAddress 0x2E81 with command 0 give C = 0x10
    // | 0 | 2 = 0x12 and the word address 0x2E81, which is row 186 and 1 word. An absolute request
    // ignores memory and masks SubAddress to bits 14-0 once its memory bits are taken.
    const uint32_t sub = static_cast<uint32_t>(r.subAddress);
    const uint32_t memoryBits = r.absolute ? (sub >> 15) & 3 : static_cast<uint32_t>(memory) & 3;
    *c = static_cast<uint8_t>((static_cast<uint32_t>(r.address) << 4) | command | memoryBits);
    *a = r.absolute ? sub & 0x7FFF : sub;
}

}  // namespace

// Linear search of kReadBackRows; the first matching entry wins.
std::optional<uint32_t> ReadBackRow(uint32_t row) noexcept {
    for (const auto& [written, read] : kReadBackRows) {
        if (written == row) return read;
    }
    return std::nullopt;
}

// ---- line ----

HRESULT KC7303Model::ReadWords(uint8_t c, uint32_t a, uint8_t* out, size_t n) noexcept {
    // The command phase is the header plus its CRC, 5 bytes. Its reply is checked only for D2 02.
    // The reply buffer is sized n+5 so that it also fits the data phase.
    std::vector<uint8_t> command(5, 0);
    const std::array<uint8_t, 3> header = PackCommandHeader(ChipFamily::KC7303, c, a);
    std::copy(header.begin(), header.end(), command.begin());
    putCrc(command, 3);
    std::vector<uint8_t> reply(n + 5, 0);
    if (HRESULT hr = transport_->TransferDuplex(ear_, command.data(), reply.data(), 24, 40, 0, 0); FAILED(hr)) return hr;
    if (reply[0] != kAck0 || reply[1] != kAck1) return Report(programmer::kMsgNotSameModel);
    // The chip needs 10 ms between the command and the data phase. The second frame repeats the
    // header with bits 3 and 2 set, which marks a read's data phase, and it carries no CRC.
    pause(10);
    const std::array<uint8_t, 3> data = PackCommandHeader(ChipFamily::KC7303, static_cast<uint8_t>(c | 0x0C), a);
    std::fill(reply.begin(), reply.end(), 0);
    // The reply is n+5 bytes (n*8+40 bits): D2 02, one more byte, the n data bytes from offset 3,
    // and the CRC. Check verifies that CRC over the whole reply.
    if (HRESULT hr = transport_->Transfer(ear_, data.data(), reply.data(), 24, static_cast<int32_t>(n * 8 + 40));
        FAILED(hr))
        return hr;
    if (reply[0] != kAck0 || reply[1] != kAck1) return Report(programmer::kMsgNotSameModel);
    if (!crc16().Check(reply.data(), n + 5)) return Report(programmer::kMsgCrcFailed);
    // When out is null or n is zero, the read still runs and is checked; only the copy is skipped.
    if (out && n) std::memcpy(out, reply.data() + 3, n);
    pause(2);
    return S_OK;
}

HRESULT KC7303Model::WriteWords(uint8_t c, uint32_t a, const uint8_t* data, size_t n) noexcept {
    // The row is address bits 14-6, so 0x181 is row 6. Through Address 0, rows 5-7 are refused
    // unless the memory bits are 3, and nothing is sent for them. RowCommand and ProgrammingWord
    // use Address 1, so this check never stops them.
    const uint32_t row = (a & 0x7FC0) >> 6;
    if ((c & 0x30) == 0 && (c & 3) != 3 && row >= 5 && row <= 7) return Report(programmer::kMsgInvalidAddress);
    // The frame is the header, n data bytes and the CRC over those n+3 bytes. n may be zero, as in
    // the row commands.
    std::vector<uint8_t> frame(n + 5, 0);
    const std::array<uint8_t, 3> header = PackCommandHeader(ChipFamily::KC7303, c, a);
    std::copy(header.begin(), header.end(), frame.begin());
    if (n) std::memcpy(frame.data() + 3, data, n);
    putCrc(frame, n + 3);
    // The chip needs 50 ms before each write frame and 2 ms after it. A read's 2 ms trailer plus
    // these 50 ms gives the 52 ms between a read and the next write.
    pause(50);
    std::vector<uint8_t> reply(frame.size(), 0);
    if (HRESULT hr = transport_->TransferDuplex(ear_, frame.data(), reply.data(), 24, static_cast<int32_t>(n * 8 + 40), 0, 0);
        FAILED(hr))
        return hr;
    pause(2);
    // Only the acknowledge is checked; the rest of the reply is ignored.
    if (reply[0] != kAck0 || reply[1] != kAck1) return Report(programmer::kMsgNotSameModel);
    return S_OK;
}

// C 0x18 is Address 1 with the write bit and memory 0. Word address 0x2080 is row 130 with no
// words, and 0x20C0 is row 131.
HRESULT KC7303Model::RowCommand(bool row131) noexcept { return WriteWords(0x18, row131 ? 0x20C0 : 0x2080, nullptr, 0); }

// Goes to row 1, two words (66 = 1 << 6 | 2), through Address 1. Write sends it with 0 in the
// third byte before the burn and with 0x0C after it.
HRESULT KC7303Model::ProgrammingWord(bool afterBurn) noexcept {
    const uint8_t word[4] = {0x00, 0x06, static_cast<uint8_t>(afterBurn ? 0x0C : 0x00), 0x00};
    return WriteWords(0x18, 66, word, 4);
}

// ---- operations ----

HRESULT KC7303Model::Timing(int32_t* timing) noexcept { return transport_->MeasureTiming(ear_, timing); }

HRESULT KC7303Model::Init(IParameters* params, IRequests* requests, int32_t requestCount, int32_t* timing) noexcept {
    // Cleared first, so a failure at any step leaves the model refusing Write and SwitchToMemory
    // until a later Init succeeds.
    initialized_ = false;
    int32_t t = 0;
    if (HRESULT hr = Timing(&t); FAILED(hr)) return hr;
    if (timing) *timing = t;
    uint32_t speed = 0;
    if (HRESULT hr = transport_->GetTopSpeed(&speed); FAILED(hr)) return hr;
    // The bit-rate code follows the box's top speed: 0 below 64000, 12 below 256000, else 24, so
    // 115200 gives 12. It goes to row 2, one word (129), through Address 2 with the write bit (C
    // 0x28), and timing is measured again afterwards.
    const uint8_t rate[2] = {0x00, static_cast<uint8_t>(speed < 64000 ? 0 : speed < 256000 ? 12 : 24)};
    if (HRESULT hr = WriteWords(0x28, 129, rate, 2); FAILED(hr)) return hr;
    if (HRESULT hr = Timing(&t); FAILED(hr)) return hr;
    if (timing) *timing = t;
    // Reading memory 4 is allowed while initialized_ is false. It fills the identity parameters,
    // and from them the serial for Write's SerialID check and the hybrid are cached.
    if (HRESULT hr = Read(4, params, requests, requestCount); FAILED(hr)) return hr;
    serial_ = static_cast<uint32_t>(GetParamValueByName(params, u"SerialID"));
    hybrid_ = static_cast<uint32_t>(GetParamValueByName(params, u"HybridID"));
    initialized_ = true;
    // -1 marks each memory's validity as unknown, so the first burn of each memory always sends
    // its validity word.
    std::fill(std::begin(valid_), std::end(valid_), -1);
    return S_OK;
}

HRESULT KC7303Model::Read(int16_t memory, IParameters* params, IRequests* requests, int32_t requestCount) noexcept {
    if (!initialized_ && memory != 4) return Report(programmer::kMsgNotInitialized);
    // held is set when any request reads row 186, 196, 198 or 200 through Address 1 (row bits
    // masked with 0x3FC0). Such a read starts under row 131 instead of 130, and no closing row
    // command follows it.
    bool held = false;
    for (int32_t i = 0; i < requestCount; ++i) {
        RequestView r;
        if (HRESULT hr = LoadRequest(requests, i, 0, r); FAILED(hr)) return hr;
        const uint32_t row = static_cast<uint32_t>(r.subAddress) & 0x3FC0;
        if (r.address == 1 && (row == 0x2E80 || row == 0x3100 || row == 0x3180 || row == 0x3200)) held = true;
    }
    if (HRESULT hr = RowCommand(held); FAILED(hr)) return hr;
    for (int32_t i = 0; i < requestCount; ++i) {
        RequestView r;
        if (HRESULT hr = LoadRequest(requests, i, 0, r); FAILED(hr)) return hr;
        // Memory numbers outside 0..3 cannot place a request.
        if (!r.absolute && (memory < 0 || memory > 3)) return Report(programmer::kMsgNeedAbsoluteAddresses);
        if (r.address < 0 || r.address > 3) return Report(programmer::kMsgInvalidAddress);
        uint8_t c = 0;
        uint32_t a = 0;
        address(r, memory, 0, &c, &a);
        // The word count is address bits 5-0, and each word is two bytes.
        const size_t words = a & 0x3F;
        // More than the request's 64 bytes, and a reply beyond the box's packet.
        if (words > kMaxWords) return Report(programmer::kMsgInvalidAddress);
        std::array<uint8_t, kMaxRequestData> data{};
        if (HRESULT hr = ReadWords(c, a, data.data(), words * 2); FAILED(hr)) return hr;
        // The whole 64-byte buffer is stored, zero past the words read.
        if (HRESULT hr = r.request->SetData(static_cast<LONG>(data.size()), data.data()); FAILED(hr)) return hr;
        // Only the last request sets the row state: a request to row 130 leaves the chip there,
        // and one to row 131 clears the flag.
        if (i == requestCount - 1) {
            const uint32_t row = static_cast<uint32_t>(r.subAddress) & 0x3FC0;
            if (row == 0x2080) row130_ = true;
            if (row == 0x20C0) row130_ = false;
        }
    }
    // For memories 0-3 the validity word (row 63, one word, Address 0) is read. Bit 0 of its low
    // byte is cached and reported as Valid.
    if (memory >= 0 && memory <= 3) {
        uint8_t word[2] = {};
        if (HRESULT hr = ReadWords(static_cast<uint8_t>(memory), 0xFC1, word, 2); FAILED(hr)) return hr;
        valid_[memory] = word[1] & 1;
        SetParamValueByName(params, u"Valid", valid_[memory]);
    } else if (memory == 4) {
        // Memory 4 reads the 8-word identity row (row 288 through memory bits 3) and the version
        // word at row 9 through Address 2. Bytes 0-3 are SerialID, byte 4 is HybridID and byte 5
        // is ManID. LibraryID, LibraryVer and ProductID follow as big-endian pairs.
        uint8_t id[16] = {};
        if (HRESULT hr = ReadWords(3, 0x4808, id, sizeof id); FAILED(hr)) return hr;
        uint8_t version[2] = {};
        if (HRESULT hr = ReadWords(0x20, 0x241, version, sizeof version); FAILED(hr)) return hr;
        SetParamValueByName(params, u"SerialID", static_cast<int32_t>(be32(id)));
        SetParamValueByName(params, u"HybridID", id[4]);
        SetParamValueByName(params, u"ManID", id[5]);
        SetParamValueByName(params, u"LibraryID", id[6] << 8 | id[7]);
        SetParamValueByName(params, u"LibraryVer", id[8] << 8 | id[9]);
        SetParamValueByName(params, u"ProductID", id[10] << 8 | id[11]);
        SetParamValueByName(params, u"BirchAlgorithmVersion", version[0] << 8 | version[1]);
    }
    // Leaves the chip at row 131, unless a held read already selected it or the last request left
    // row 130 selected.
    if (!row130_ && !held) return RowCommand(true);
    return S_OK;
}

HRESULT KC7303Model::Write(int16_t memory, IParameters* params, IRequests* requests, int32_t requestCount,
                           uint8_t burn, uint8_t verify) noexcept {
    // Unlike Read, even memory 4 is refused before Init.
    if (!initialized_) return Report(programmer::kMsgNotInitialized);
    if (HRESULT hr = RowCommand(false); FAILED(hr)) return hr;
    // Burns, and any write of memory 4, are enclosed between the two programming words.
    const bool programming = burn || memory == 4;
    if (programming) {
        if (HRESULT hr = ProgrammingWord(false); FAILED(hr)) return hr;
    }
    if (engine_ && engine_->CheckSerialIDOption()) {
        // Compares the first four of 14 bytes at row 288 (7 words) with the serial cached at Init
        // or at the last identity write.
        uint8_t id[14] = {};
        if (HRESULT hr = ReadWords(3, 0x4807, id, sizeof id); FAILED(hr)) return hr;
        if (be32(id) != serial_) return Report(programmer::kMsgNewDevice);
    }
    if (burn && memory >= 0 && memory <= 3) {
        const int32_t valid = GetParamValueByName(params, u"Valid");
        // Valid is normalized to 0 or 1 before it is compared with the cache, so a second burn
        // with the same value sends nothing. The word goes through Address 0 with the burn bit (C
        // 4 | memory).
        if ((valid > 0 ? 1 : 0) != valid_[memory]) {
            const uint8_t word[2] = {0x00, static_cast<uint8_t>(valid != 0 ? 1 : 0)};
            if (HRESULT hr = WriteWords(static_cast<uint8_t>(4 | memory), 0xFC1, word, 2); FAILED(hr)) return hr;
            valid_[memory] = valid > 0 ? 1 : 0;
        }
        // Burning Valid with no requests also switches to the memory, forced past the validity
        // check. The static-mode refusal E8 is then reported as a burn error.
        if (requestCount == 0 && valid != 0) {
            HRESULT hr = SwitchToMemory(memory, 1);
            if (hr == programmer::kErrE8) return Report(programmer::kMsgStaticModeBurn);
            if (FAILED(hr)) return hr;
        }
    }
    if (HRESULT hr = WriteRequests(memory, requests, requestCount, burn != 0, verify != 0); FAILED(hr)) return hr;
    if (memory == 4) {
        // Bytes 12-15 are read back from the chip and kept. Bytes 0-11 are rebuilt from the
        // parameters, and the serial cache is updated. The row is then sent with C 0x27 (Address
        // 2, burn bit, memory bits 3) at row 0, 8 words.
        uint8_t id[16] = {};
        if (HRESULT hr = ReadWords(3, 0x4808, id, sizeof id); FAILED(hr)) return hr;
        serial_ = static_cast<uint32_t>(GetParamValueByName(params, u"SerialID"));
        id[0] = static_cast<uint8_t>(serial_ >> 24);
        id[1] = static_cast<uint8_t>(serial_ >> 16);
        id[2] = static_cast<uint8_t>(serial_ >> 8);
        id[3] = static_cast<uint8_t>(serial_);
        id[4] = static_cast<uint8_t>(GetParamValueByName(params, u"HybridID"));
        id[5] = static_cast<uint8_t>(GetParamValueByName(params, u"ManID"));
        putWord(id + 6, GetParamValueByName(params, u"LibraryID"));
        putWord(id + 8, GetParamValueByName(params, u"LibraryVer"));
        putWord(id + 10, GetParamValueByName(params, u"ProductID"));
        // The identity row is always burnt.
        if (HRESULT hr = WriteWords(0x27, 8, id, sizeof id); FAILED(hr)) return hr;
    }
    if (programming) {
        if (HRESULT hr = ProgrammingWord(true); FAILED(hr)) return hr;
    }
    // As in Read, row 131 is restored unless the last request left row 130 selected.
    if (!row130_) return RowCommand(true);
    return S_OK;
}

HRESULT KC7303Model::WriteRequests(int16_t memory, IRequests* requests, int32_t requestCount, bool burn,
                                   bool verify) noexcept {
    for (int32_t i = 0; i < requestCount; ++i) {
        RequestView r;
        if (HRESULT hr = LoadRequest(requests, i, kMaxRequestData, r); FAILED(hr)) return hr;
        // Address 0 takes only burns; a plain write there is refused before anything is sent for
        // it.
        if (r.address == 0 && !burn) return Report(programmer::kMsgBurnOnlyAddress, programmer::kErrRefused);
        if (!r.absolute && (memory < 0 || memory > 3)) return Report(programmer::kMsgNeedAbsoluteAddresses);
        if (r.address < 0 || r.address > 3) return Report(programmer::kMsgInvalidAddress);
        uint8_t c = 0;
        uint32_t a = 0;
        // The command bit is 4 for a burn and 8 for a write. Unlike Read, every request here
        // updates the row state, not just the last one.
        address(r, memory, burn ? 4 : 8, &c, &a);
        if ((a & 0x3FC0) == 0x2080) row130_ = true;
        if ((a & 0x3FC0) == 0x20C0) row130_ = false;
        if (HRESULT hr = WriteWords(c, a, r.data.data(), r.n); FAILED(hr)) return hr;
        if (!verify) continue;
        uint32_t back = a;
        // A write through Address 1-3 is read back from the row kReadBackRows maps it to, keeping
        // the word count. An Address 0 write is read back at its own address. The read goes
        // through Address 0 with the same memory bits, and r.n bytes are compared.
        if (c & 0x30) {
            const std::optional<uint32_t> row = ReadBackRow((a >> 6) & 0x1FF);
            if (!row) return Report(programmer::kMsgInvalidAddress);
            back = (*row << 6) | (a & 0x3F);
        }
        std::array<uint8_t, kMaxRequestData> read{};
        if (HRESULT hr = ReadWords(static_cast<uint8_t>(c & 3), back, read.data(), r.n); FAILED(hr)) return hr;
        if (std::memcmp(read.data(), r.data.data(), r.n) != 0) return Report(programmer::kMsgBurnVerifyFailed);
    }
    return S_OK;
}

HRESULT KC7303Model::SwitchToMemory(int16_t memory, uint8_t force) noexcept {
    if (!initialized_) return Report(programmer::kMsgNotInitialized);
    // m & 3 would switch memory 4 to memory 0.
    if (memory < 0 || memory > 3) return Report(programmer::kMsgMemoryOutOfRange);
    const auto m = static_cast<uint8_t>(memory);
    if (!force) {
        // Selecting row 130 is attempted, but a failure is dropped and its error info cleared, so
        // only the validity read decides.
        if (FAILED(RowCommand(false))) vel::clearErrorInfo();
        uint8_t word[2] = {};
        if (HRESULT hr = ReadWords(m, 0xFC1, word, 2); FAILED(hr)) return hr;
        if (!(word[1] & 1)) return Report(programmer::kMsgMemoryNotValid, programmer::kErrE9);
    }
    uint8_t word[2] = {};
    // Row 346, one word, through memory bits 3. Bit 4 of its low byte marks static mode, which
    // refuses the switch with E8.
    if (HRESULT hr = ReadWords(3, 0x5681, word, 2); FAILED(hr)) return hr;
    if (word[1] & 0x10) return Report(programmer::kMsgStaticModeSwitch, programmer::kErrE8);
    // C m | 0x3C is Address 3 with bits 3 and 2 both set, the memory switch, so memory 3 gives
    // 0x3F. The 600 ms pause follows whether or not the frame succeeded.
    HRESULT hr = WriteWords(static_cast<uint8_t>(m | 0x3C), 0, nullptr, 0);
    pause(600);
    return hr;
}

}  // namespace keel::chips
