// The NOAHlink server's COM objects as this system calls them: a device object, held while a
// connection is open, and one channel object per ear that carries byte vectors to and from the
// instrument. Both are created with CoCreateInstance(CLSCTX_ALL).
//
// Channel calls take the device index first (the byte that Open writes, passed as a 32-bit int),
// except Open and BeginBatch. Byte vectors are one-dimensional SAFEARRAYs of VT_UI1 with lower
// bound 0; arrays handed back (FetchReply, EndBatch) belong to the caller, who destroys them.
//
// A reply (FetchReply) is a vector of 1-byte elements: byte 0 (not used), byte 1 the payload
// length L, byte 2 (not used), the payload from byte 3; it holds at least L + 3 elements.
//
// Calls made between BeginBatch and EndBatch are kept and run, in order, by EndBatch(execute 1);
// EndBatch(execute 0) drops them. Send announces in replyCount how many reply bytes the
// instrument gives; FetchReply hands over what the channel collected and empties it.
#pragma once

#include <cstdint>

#include "vel/com/safearray.h"
#include "vel/com/variant.h"
#include "vel/com/unknown.h"

// The device object: no methods of its own.
inline constexpr CLSID CLSID_NoahlinkDevice = vel::guid("{B68D3EA1-BC81-11D4-9D21-00D0B76688DD}");
struct INoahlinkDevice : IUnknown {
    static constexpr IID iid = vel::guid("{4757E000-CF58-11D4-9D21-00D0B76688DD}");
};

inline constexpr CLSID CLSID_NoahlinkChannel = vel::guid("{D26FE757-22D9-44B2-8FA7-76CDBAB0DAEB}");

// Open's results when the channel is taken by another program.
inline constexpr HRESULT NOAHLINK_E_IN_USE = static_cast<HRESULT>(0x80041702u);
inline constexpr HRESULT NOAHLINK_E_IN_USE_ELSEWHERE = static_cast<HRESULT>(0x80041821u);

// The channel object. Every slot from 3 to 35 in table order; the unused ones give E_NOTIMPL.
struct INoahlinkChannel : IUnknown {
    static constexpr IID iid = vel::guid("{3C269247-5B28-4715-B32A-9A82191ABD8F}");

    virtual HRESULT Unused03() noexcept = 0;
    virtual HRESULT Unused04() noexcept = 0;
    virtual HRESULT Unused05() noexcept = 0;
    virtual HRESULT Unused06() noexcept = 0;
    // Slot 7: opens the channel of line pair (lineA, lineB): (0, 0) left, (1, 1) right; mode 2.
    // Writes two handles of the connection and the device index.
    virtual HRESULT Open(int32_t mode, int32_t reserved1, int32_t reserved2, int32_t lineA, int32_t lineB,
                         int32_t* handle1, int32_t* handle2, uint8_t* device) noexcept = 0;
    // Slot 8.
    virtual HRESULT Close(int32_t device) noexcept = 0;
    // Slot 9: sends the first count bytes of *data; the instrument answers replyCount bytes.
    virtual HRESULT Send(int32_t device, int32_t count, int32_t reserved, int32_t replyCount, uint8_t continued,
                         SAFEARRAY** data) noexcept = 0;
    virtual HRESULT Unused10() noexcept = 0;
    // Slot 11: the line speed, 10 * clock / period bit/s.
    virtual HRESULT SetSpeed(int32_t device, int32_t prescaler, int32_t divider, int32_t reserved, int32_t period,
                             int32_t clock, int32_t clock2) noexcept = 0;
    virtual HRESULT Unused12() noexcept = 0;
    virtual HRESULT Unused13() noexcept = 0;
    // Slot 14: the character format.
    virtual HRESULT SetFormat(int32_t device, int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t dataBits,
                              int32_t dataBits2) noexcept = 0;
    virtual HRESULT Unused15() noexcept = 0;
    // Slot 16.
    virtual HRESULT SetMode(int32_t device, int32_t mode) noexcept = 0;
    // Slot 17: 1 while the channel serves, 0 before it closes.
    virtual HRESULT SetActive(int32_t device, int32_t on) noexcept = 0;
    // Slot 18.
    virtual HRESULT SetLevel(int32_t device, int32_t level) noexcept = 0;
    virtual HRESULT Unused19() noexcept = 0;
    virtual HRESULT Unused20() noexcept = 0;
    // Slot 21: the settings of one line.
    virtual HRESULT SetLine(int32_t device, int32_t line, int32_t mode, int32_t option) noexcept = 0;
    virtual HRESULT Unused22() noexcept = 0;
    virtual HRESULT Unused23() noexcept = 0;
    // Slot 24: the state of the line pair.
    virtual HRESULT SetLineState(int32_t device, int32_t a, int32_t b) noexcept = 0;
    // Slot 25.
    virtual HRESULT SetListen(int32_t device, int32_t on) noexcept = 0;
    // Slot 26.
    virtual HRESULT SetReplyWait(int32_t device, int32_t value) noexcept = 0;
    // Slot 27: the collected reply (see above).
    virtual HRESULT FetchReply(int32_t device, SAFEARRAY** reply) noexcept = 0;
    virtual HRESULT Unused28() noexcept = 0;
    virtual HRESULT Unused29() noexcept = 0;
    virtual HRESULT Unused30() noexcept = 0;
    virtual HRESULT Unused31() noexcept = 0;
    // Slot 32: begins a batch (flags 0).
    virtual HRESULT BeginBatch(int32_t flags) noexcept = 0;
    // Slot 33: ends the batch, running it (execute 1) or dropping it (0); *result: a small array.
    virtual HRESULT EndBatch(int32_t device, int32_t execute, SAFEARRAY** result) noexcept = 0;
    // Slot 34.
    virtual HRESULT Query(int32_t device, int32_t x, int32_t* r1, int32_t* r2, int32_t* r3) noexcept = 0;
    // Slot 35.
    virtual HRESULT SetParameters(int32_t device, int32_t x, int32_t a1, int32_t a2, int32_t y, int32_t a3,
                                  int32_t a4, int32_t z, int32_t a5) noexcept = 0;
};
