// The interface objects behind the Br functions: the null interface, the serial back-ends and the
// HI-PRO, Microcard and NOAHlink back-ends.
#pragma once

#include <functional>
#include <memory>

#include <vel/serial/serial_port.h>

#include "brlink/hipro_library.h"
#include "brlink/interface_types.h"
#include "brlink/link_interface.h"
#include "brlink/microcard_library.h"
#include "brlink/noahlink_reply.h"
#include "brlink/noahlink_worker.h"

namespace vel {
class Clock;
}  // namespace vel

namespace brlink {

// Every operation fails with 253 until BrInitCom selects a real interface.
class NullInterface : public LinkInterface {
public:
    int Open(int*) override;
    int Close(int) override;
    int GetComInterface(int* type) override;
    int SetComPort(int) override;
    int SetComSpeed(int) override;
    int SavePreferences() override;
    int SetEar(int) override;
    int WaitForBreak(int, int*) override;
    int LastComInterfaceError(int* code) override;
    int Resync() override;
    int Transfer(int, const byte*, int, byte*, int) override;
    int GetInternalState(const GUID&, intptr_t*) override;
    int CheckForChip(int*) override;
    int GetDeviceIndex(int*) override;
};

// Turns many small transfers into few writes through a send buffer.
class SerialStreamInterface : public LinkInterface {
public:
    static constexpr int kCapacity = 512;

    int Transfer(int nSend, const byte* send, int nRecv, byte* recv, int flush) override;
    // Sends nSend bytes, then receives exactly nRecv bytes.
    virtual int SendReceive(int nSend, const byte* data, int nRecv, byte* reply) = 0;

protected:
    explicit SerialStreamInterface(byte* buffer) : buffer_(buffer) {}
    void dropHeld() { held_ = 0; }

    byte* buffer_;
    int held_ = 0;
    int capacity_ = kCapacity;
};

// RS-232 on a serial port; settings from brlink.ini.
class Rs232Interface : public SerialStreamInterface {
public:
    // port: the port layer (a vel::SerialPort unless a test supplies a double);
    // clock: null for vel::ProcessClock().
    explicit Rs232Interface(std::unique_ptr<vel::SerialPort> port = nullptr, vel::Clock* clock = nullptr);
    ~Rs232Interface() override;

    int Open(int* arg) override;
    int Close(int arg) override;
    int GetComInterface(int* type) override;
    int SetComPort(int port) override;
    int SetComSpeed(int code) override;
    int SavePreferences() override;
    int SetEar(int ear) override;
    int WaitForBreak(int ms, int* gotBreak) override;
    int LastComInterfaceError(int* code) override;
    int Resync() override;
    int SendReceive(int nSend, const byte* data, int nRecv, byte* reply) override;

    int comPort() const { return comPort_; }
    int speedCode() const { return speed_; }
    bool isOpen() const;

protected:
    // Runs after every successful open of the port (power-up, ear test); failure closes it.
    virtual int afterOpen() { return 1; }
    // Type 1 works on terminals without modem lines (ENOTTY, EINVAL when clearing DTR/RTS).
    virtual bool modemLinesOptional() const { return true; }
    int openPort();
    int reopen();
    void abandonPort();
    int sysFail(int err, int number) {
        lastErrno_ = err;
        return fail(number);
    }
    vel::Clock& clock();
    vel::SerialPort& port() { return *port_; }

private:
    byte storage_[kCapacity] = {};
    std::unique_ptr<vel::SerialPort> port_;
    vel::Clock* clock_;
    int comPort_ = -1;
    int speed_ = -1;
    bool pcmcia_ = false;
    int lastErrno_ = 0;
};

// RS-232 adapter powered by the port: DTR on, RTS off.
class IsolatedRs232Interface : public Rs232Interface {
public:
    using Rs232Interface::Rs232Interface;
    int GetComInterface(int* type) override;

protected:
    int afterOpen() override;
    bool modemLinesOptional() const override { return false; }
};

// RS-232 adapter with two ears, selected by RTS and confirmed on DSR.
class AvrRs232Interface : public Rs232Interface {
public:
    using Rs232Interface::Rs232Interface;
    int GetComInterface(int* type) override;
    int SetEar(int ear) override;

protected:
    int afterOpen() override;
    bool modemLinesOptional() const override { return false; }
};

// HI-PRO box through its driver HIP32225: each protocol byte travels as an asynchronous character
// in the bit streams the box clocks; every flushed transfer is one transaction of the box, under
// its port lock and the user identities "RUR731" (after a login) and "OUNVPB" (after a
// transaction). Pauses use the clock (null: vel::ProcessClock()).
class HiProInterface : public LinkInterface {
public:
    static constexpr int kQueueSize = 320;

    // library: the driver (null: the process's HIP32225).
    explicit HiProInterface(HiProLibrary* library = nullptr, vel::Clock* clock = nullptr);

    int Open(int* arg) override;
    int Close(int arg) override;
    int GetComInterface(int* type) override;
    int SetComPort(int port) override;
    int SetComSpeed(int code) override;
    int SavePreferences() override;
    int SetEar(int ear) override;
    int WaitForBreak(int ms, int* gotBreak) override;
    int LastComInterfaceError(int* code) override;
    int Resync() override;
    int Transfer(int nSend, const byte* send, int nRecv, byte* recv, int flush) override;
    int CheckForChip(int* present) override;

    // The driver functions the back-end binds.
    static const char* const kFunctions[31];

private:
    const Hip32225Table& fn() const;
    vel::Clock& clock();
    void resetState();
    int loginStep();
    int configure();
    int exchange(int replyCount, byte* reply, bool end);
    // After a failing call: the next transaction logs in; IO off, port unlocked, queue dropped.
    void abandon(bool readDriverError);
    int callFailed(int number, bool readDriverError = true) {
        abandon(readDriverError);
        return fail(number);
    }

    HiProLibrary& library_;
    vel::Clock* clock_;
    int needLogin_ = 0;
    int lastHiProError_ = 0;
    int ear_ = 0;
    byte queue_[kQueueSize] = {};
    int queued_ = 0;
    int inTransaction_ = 0;
    int inputSpecSet_ = 0;
    byte lastSent_[kQueueSize] = {};
    int lastSentCount_ = -1;
    byte stream_[kQueueSize * 10 / 8] = {};
};

// Microcard through its driver mcard32: protocol bytes wait in a queue of 1024 and go to the card
// in one call when a reply is needed or a flush is asked for; replies are fetched byte by byte.
// The card's status mode (1: it forwards the chip's own bytes, 2: it drops them) decides how
// WaitForBreak waits. Pauses use the clock (null: vel::ProcessClock()).
class MicrocardInterface : public LinkInterface {
public:
    static constexpr int kQueueSize = 1024;

    // library: the driver (null: the process's mcard32).
    explicit MicrocardInterface(MicrocardLibrary* library = nullptr, vel::Clock* clock = nullptr);

    int Open(int* arg) override;
    int Close(int arg) override;
    int GetComInterface(int* type) override;
    int SetComPort(int port) override;
    int SetComSpeed(int code) override;
    int SavePreferences() override;
    int SetEar(int ear) override;
    int WaitForBreak(int ms, int* gotBreak) override;
    int LastComInterfaceError(int* code) override;
    int Resync() override;
    int Transfer(int nSend, const byte* send, int nRecv, byte* recv, int flush) override;

    // The driver functions the back-end binds.
    static const char* const kFunctions[13];

private:
    const Mcard32Table& fn() const;
    vel::Clock& clock();
    void resetState();
    int loadLibrary();
    int startCard(int16_t port, bool searched);
    int sendQueue();
    int fetch(byte* out);
    int waitForChipByte(int64_t period, int64_t polls, int* gotBreak);
    int pollForBreak(int64_t period, int64_t polls, int* gotBreak);
    // A failing driver call: its code kept for LastComInterfaceError, then the error number.
    int cardFailed(int32_t code, int number) {
        lastCardError_ = code;
        return fail(number);
    }

    MicrocardLibrary& library_;
    vel::Clock* clock_;
    int lastCardError_ = 0;
    byte queue_[kQueueSize] = {};
    int queued_ = 0;
    int firstResync_ = 1;
    int mode_ = 0;
};

// NOAHlink through the channel objects of its COM server: the protocol bytes, gathered by the send
// buffer, travel as byte vectors on the selected ear's channel; inside a block the replies are
// collected in batches of 15 and stored into the block's destination. Every NOAHlink call runs on
// the connection's worker thread. Waits use the clock (null: vel::ProcessClock()).
class NoahlinkInterface : public SerialStreamInterface {
public:
    // Replies of a block collected in one batch.
    static constexpr int kBatchReplies = 15;

    using WorkerFactory = std::function<std::unique_ptr<NoahlinkWorker>()>;

    // workers: makes the worker of each opened connection (empty: a NoahlinkThreadWorker).
    explicit NoahlinkInterface(WorkerFactory workers = {}, vel::Clock* clock = nullptr);
    // An open connection is left alone: its worker and thread live on to the end of the process.
    ~NoahlinkInterface() override;

    int Open(int* arg) override;
    int Close(int arg) override;
    int GetComInterface(int* type) override;
    int SetComPort(int port) override;
    int SetComSpeed(int code) override;
    int SavePreferences() override;
    int SetEar(int ear) override;
    int WaitForBreak(int ms, int* gotBreak) override;
    int LastComInterfaceError(int* code) override;
    int Resync() override;
    int BeginBlock(int count, word* dest) override;
    int EndBlock() override;
    int InternalStateHook(const GUID& id, intptr_t* out) override;
    int GetDeviceIndex(int* index) override;
    int SendReceive(int nSend, const byte* data, int nRecv, byte* reply) override;

    bool isOpen() const { return owned_ != nullptr; }
    int speedCode() const { return speedCode_; }

private:
    vel::Clock& clock();
    int requestFailed(HRESULT hr, int number) {
        lastResult_ = hr;
        return fail(number);
    }
    // The reply the selected channel collected, decoded.
    int fetchReply(int wanted, NoahlinkReplyMode mode, byte* out);

    byte storage_[kCapacity] = {};
    NoahlinkWorker* worker_;
    HRESULT lastResult_ = 0;
    int speedCode_ = 0;
    word* blockDest_ = nullptr;
    int blockCount_ = 0;
    int blockWords_ = 0;
    int blockContinued_ = 0;
    WorkerFactory workers_;
    vel::Clock* clock_;
    std::unique_ptr<NoahlinkWorker> owned_;
};

}  // namespace brlink
