// The NOAHlink back-end's worker: every NOAHlink object lives on one thread per open connection,
// inside the multi-threaded apartment; the caller posts a request and waits for its completion.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <variant>

#include "noahlink/noahlink.h"

namespace brlink {

// The request messages of the worker thread.
enum NoahlinkMessage : unsigned {
    kNoahlinkOpen = 0x401,        // int* device (holding 0)
    kNoahlinkClose = 0x402,       // int (0); the loop ends after it
    kNoahlinkBeginBatch = 0x403,  // int (0)
    kNoahlinkEndBatch = 0x404,    // int (0)
    kNoahlinkReadReply = 0x405,   // SAFEARRAY**
    kNoahlinkSend = 0x406,        // NoahlinkSendArgs*
    kNoahlinkSpeed = 0x407,       // int speed code
    kNoahlinkLineSequenceA = 0x500,  // NoahlinkLineArgs*
    kNoahlinkParameters = 0x501,     // NoahlinkParameterArgs*
    kNoahlinkQuery = 0x502,          // NoahlinkQueryArgs*
    kNoahlinkLineSequenceB = 0x503,  // NoahlinkLineArgs*
};

struct NoahlinkSendArgs {
    int n;
    int nRecv;
    int continued;
    SAFEARRAY** data;
};
// sides: bit 0 the left channel, bit 1 the right.
struct NoahlinkLineArgs {
    int mode;
    int sides;
};
struct NoahlinkParameterArgs {
    int x, y, z;
};
// r1 to r3 are written back.
struct NoahlinkQueryArgs {
    int x;
    int r1 = 0, r2 = 0, r3 = 0;
};

using NoahlinkArguments = std::variant<std::monostate, int, int*, SAFEARRAY**, NoahlinkSendArgs*, NoahlinkLineArgs*,
                                       NoahlinkParameterArgs*, NoahlinkQueryArgs*>;

class NoahlinkWorker {
public:
    virtual ~NoahlinkWorker() = default;

    // Starts the worker thread; its apartment's initialisation result.
    virtual HRESULT Start() = 0;
    // Creates and configures the objects; writes the device index to *device.
    virtual HRESULT OpenDevice(int* device) = 0;
    // Releases the objects and ends the thread.
    virtual HRESULT CloseDevice(int arg) = 0;
    virtual HRESULT BeginBatch() = 0;
    virtual HRESULT EndBatch() = 0;
    // The reply bytes the selected channel collected; the caller destroys *reply.
    virtual HRESULT ReadReply(SAFEARRAY** reply) = 0;
    // Sends n bytes of *data on the selected channel; nRecv announces the reply length.
    virtual HRESULT Send(int n, int nRecv, int continued, SAFEARRAY** data) = 0;
    // The line speed of both channels.
    virtual HRESULT SetSpeed(int code) = 0;
    // 0 the left channel, 1 the right.
    virtual HRESULT SetSide(int side) = 0;
    // The chip link error number of the last failure inside the worker.
    virtual int GetError() = 0;
    virtual int GetThreadId(int* id) = 0;
    // The device index, a byte.
    virtual int GetDeviceIndex(int* index) = 0;
};

// The worker of a closed interface: requests fail with E_FAIL, the rest answer 0.
class NullNoahlinkWorker final : public NoahlinkWorker {
public:
    static NullNoahlinkWorker& instance();

    HRESULT Start() override { return E_FAIL; }
    HRESULT OpenDevice(int*) override { return E_FAIL; }
    HRESULT CloseDevice(int) override { return E_FAIL; }
    HRESULT BeginBatch() override { return E_FAIL; }
    HRESULT EndBatch() override { return E_FAIL; }
    HRESULT ReadReply(SAFEARRAY**) override { return E_FAIL; }
    HRESULT Send(int, int, int, SAFEARRAY**) override { return E_FAIL; }
    HRESULT SetSpeed(int) override { return E_FAIL; }
    HRESULT SetSide(int) override { return E_FAIL; }
    int GetError() override { return 0; }
    int GetThreadId(int*) override { return 0; }
    int GetDeviceIndex(int*) override { return 0; }
};

// The worker of an open connection. Requests queue for its thread and run one at a time; a
// request to a thread whose loop has ended (or never ran) fails with E_FAIL at once. Destroying
// the worker ends the loop (with the close request, when it still runs) and joins the thread.
class NoahlinkThreadWorker : public NoahlinkWorker {
public:
    // The speed rows (p1, p2, p3) of codes 0 to 2 and the clock passed with them.
    static constexpr int32_t kSpeedRows[3][3] = {{1, 142, 1280}, {1, 142, 1280}, {7, 122, 7680}};
    static constexpr int32_t kLineClock = 7372800;

    NoahlinkThreadWorker();
    ~NoahlinkThreadWorker() override;
    NoahlinkThreadWorker(const NoahlinkThreadWorker&) = delete;
    NoahlinkThreadWorker& operator=(const NoahlinkThreadWorker&) = delete;

    HRESULT Start() override;
    HRESULT OpenDevice(int* device) override;
    HRESULT CloseDevice(int arg) override;
    HRESULT BeginBatch() override;
    HRESULT EndBatch() override;
    HRESULT ReadReply(SAFEARRAY** reply) override;
    HRESULT Send(int n, int nRecv, int continued, SAFEARRAY** data) override;
    HRESULT SetSpeed(int code) override;
    HRESULT SetSide(int side) override;
    int GetError() override;
    int GetThreadId(int* id) override;
    int GetDeviceIndex(int* index) override;

    // Queues a request for the thread and waits for its result. Only code of this process can
    // post; a message the worker does not know completes with E_FAIL.
    HRESULT Post(unsigned message, NoahlinkArguments arguments);

protected:
    // The thread's apartment: CoInitializeEx(nullptr, COINIT_MULTITHREADED), and its end.
    virtual HRESULT JoinApartment();
    virtual void LeaveApartment();
    // A thread running body; throws std::system_error when none can be made.
    virtual std::thread StartThread(std::function<void()> body);

private:
    struct Request {
        unsigned message;
        NoahlinkArguments arguments;
        HRESULT result = E_FAIL;
        bool done = false;
    };

    void run();
    HRESULT handle(const Request& request);
    INoahlinkChannel* channel(int side) const;
    INoahlinkChannel* selected() const { return channel(side_); }

    // The requests (noahlink_requests.cpp).
    HRESULT openRequest(int* device);
    HRESULT closeRequest();
    HRESULT openChannel(vel::ComPtr<INoahlinkChannel>& channel, int line);
    HRESULT configure(INoahlinkChannel& channel);
    HRESULT speedRequest(int code);
    HRESULT lineAdjustment(int sides, int a, int b, int c);
    HRESULT byteToSides(uint8_t value, int sides);
    HRESULT lineSequenceA(const NoahlinkLineArgs& args);
    HRESULT lineSequenceB(const NoahlinkLineArgs& args);
    HRESULT endBatchOn(INoahlinkChannel& channel, int execute);

    vel::ComPtr<INoahlinkChannel> left_;
    vel::ComPtr<INoahlinkChannel> right_;
    int side_ = 0;
    vel::ComPtr<INoahlinkDevice> device_;
    int error_ = 0;
    int32_t handle1_ = 0;
    int32_t handle2_ = 0;
    uint8_t index_ = 0;
    pid_t threadId_ = 0;
    HRESULT apartment_ = E_FAIL;

    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Request*> queue_;
    bool ready_ = false;      // the thread has joined its apartment or failed to
    bool accepting_ = false;  // the loop runs
};

}  // namespace brlink
