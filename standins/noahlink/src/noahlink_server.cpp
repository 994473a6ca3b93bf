// NOAHlink.so: the NOAHlink server's device and channel objects. Each call goes to the simulated
// NOAHlink the process has installed (vel::sim::Noahlink::current()), with the channel object as
// the key of its channel; the objects keep no state of their own.
#include <new>

#include "noahlink/noahlink.h"
#include "vel/com/errorinfo.h"
#include "vel/module/module.h"
#include "vel/sim/noahlink.h"

namespace {

using vel::sim::Noahlink;

// No exception leaves the server: a failure inside the simulation is a failed call.
template <class F>
HRESULT forward(F&& f) noexcept {
    // Interface methods are noexcept, so an exception escaping one would end the process; forward
    // hands f the installed simulation and turns std::bad_alloc into E_OUTOFMEMORY and any other
    // exception into E_FAIL.
    try {
        return f(Noahlink::current());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

// Creation the simulation refuses fails with its HRESULT.
void created(HRESULT hr) {
    // Throwing leaves the constructor, so no object is made; the tests expect CoCreateInstance to
    // return the simulation's HRESULT in that case.
    if (FAILED(hr)) throw vel::OleError(hr, "NOAHlink");
}

// The simulation counts each device object from construction to destruction, so devices() reads 1
// while one is held and 0 after release.
class NoahlinkDevice final : public vel::ComObject<NoahlinkDevice, INoahlinkDevice> {
public:
    NoahlinkDevice() { created(Noahlink::current().CreateDevice()); }
    ~NoahlinkDevice() override {
        // Wrapped in forward so that nothing thrown by ReleaseDevice can leave the destructor; its
        // result is dropped.
        forward([](Noahlink& n) {
            n.ReleaseDevice();
            return S_OK;
        });
    }
};

// Each method passes its own address first, so the simulation tells channels apart by object
// pointer; the arguments are captured by reference and used before the call returns.
#define NOAHLINK_FORWARD(name, ...) return forward([&](Noahlink& n) { return n.name(this, __VA_ARGS__); })
// The slot token is pasted into the method name and also used as an integer literal, so 03 to 06
// are octal literals equal to their decimal values; the simulation logs such a call as, for
// example, 3().
#define NOAHLINK_UNUSED(slot) \
    HRESULT Unused##slot() noexcept override { return forward([&](Noahlink& n) { return n.Unused(this, slot); }); }

class NoahlinkChannel final : public vel::ComObject<NoahlinkChannel, INoahlinkChannel> {
public:
    // Registering this pointer at construction and releasing it in the destructor lets a channel
    // dropped without Close free its side.
    NoahlinkChannel() { created(Noahlink::current().CreateChannel(this)); }
    ~NoahlinkChannel() override {
        forward([&](Noahlink& n) {
            n.ReleaseChannel(this);
            return S_OK;
        });
    }

    // The overrides follow the interface's slot order; every unused slot forwards to the
    // simulation, which answers E_NOTIMPL in the tests.
    NOAHLINK_UNUSED(03)
    NOAHLINK_UNUSED(04)
    NOAHLINK_UNUSED(05)
    NOAHLINK_UNUSED(06)
    HRESULT Open(int32_t mode, int32_t reserved1, int32_t reserved2, int32_t lineA, int32_t lineB, int32_t* handle1,
                 int32_t* handle2, uint8_t* device) noexcept override {
        NOAHLINK_FORWARD(Open, mode, reserved1, reserved2, lineA, lineB, handle1, handle2, device);
    }
    HRESULT Close(int32_t device) noexcept override { NOAHLINK_FORWARD(Close, device); }
    HRESULT Send(int32_t device, int32_t count, int32_t reserved, int32_t replyCount, uint8_t continued,
                 SAFEARRAY** data) noexcept override {
        NOAHLINK_FORWARD(Send, device, count, reserved, replyCount, continued, data);
    }
    NOAHLINK_UNUSED(10)
    HRESULT SetSpeed(int32_t device, int32_t prescaler, int32_t divider, int32_t reserved, int32_t period,
                     int32_t clock, int32_t clock2) noexcept override {
        NOAHLINK_FORWARD(SetSpeed, device, prescaler, divider, reserved, period, clock, clock2);
    }
    NOAHLINK_UNUSED(12)
    NOAHLINK_UNUSED(13)
    HRESULT SetFormat(int32_t device, int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t dataBits,
                      int32_t dataBits2) noexcept override {
        NOAHLINK_FORWARD(SetFormat, device, a1, a2, a3, a4, dataBits, dataBits2);
    }
    NOAHLINK_UNUSED(15)
    HRESULT SetMode(int32_t device, int32_t mode) noexcept override { NOAHLINK_FORWARD(SetMode, device, mode); }
    HRESULT SetActive(int32_t device, int32_t on) noexcept override { NOAHLINK_FORWARD(SetActive, device, on); }
    HRESULT SetLevel(int32_t device, int32_t level) noexcept override { NOAHLINK_FORWARD(SetLevel, device, level); }
    NOAHLINK_UNUSED(19)
    NOAHLINK_UNUSED(20)
    HRESULT SetLine(int32_t device, int32_t line, int32_t mode, int32_t option) noexcept override {
        NOAHLINK_FORWARD(SetLine, device, line, mode, option);
    }
    NOAHLINK_UNUSED(22)
    NOAHLINK_UNUSED(23)
    HRESULT SetLineState(int32_t device, int32_t a, int32_t b) noexcept override {
        NOAHLINK_FORWARD(SetLineState, device, a, b);
    }
    HRESULT SetListen(int32_t device, int32_t on) noexcept override { NOAHLINK_FORWARD(SetListen, device, on); }
    HRESULT SetReplyWait(int32_t device, int32_t value) noexcept override {
        NOAHLINK_FORWARD(SetReplyWait, device, value);
    }
    HRESULT FetchReply(int32_t device, SAFEARRAY** reply) noexcept override {
        NOAHLINK_FORWARD(FetchReply, device, reply);
    }
    NOAHLINK_UNUSED(28)
    NOAHLINK_UNUSED(29)
    NOAHLINK_UNUSED(30)
    NOAHLINK_UNUSED(31)
    HRESULT BeginBatch(int32_t flags) noexcept override { NOAHLINK_FORWARD(BeginBatch, flags); }
    HRESULT EndBatch(int32_t device, int32_t execute, SAFEARRAY** result) noexcept override {
        NOAHLINK_FORWARD(EndBatch, device, execute, result);
    }
    HRESULT Query(int32_t device, int32_t x, int32_t* r1, int32_t* r2, int32_t* r3) noexcept override {
        NOAHLINK_FORWARD(Query, device, x, r1, r2, r3);
    }
    HRESULT SetParameters(int32_t device, int32_t x, int32_t a1, int32_t a2, int32_t y, int32_t a3, int32_t a4,
                          int32_t z, int32_t a5) noexcept override {
        NOAHLINK_FORWARD(SetParameters, device, x, a1, a2, y, a3, a4, z, a5);
    }
};

#undef NOAHLINK_FORWARD
#undef NOAHLINK_UNUSED

// Each CLSID from noahlink.h is paired with the class that implements it and handed to
// VEL_MODULE_EXPORTS below.
const vel::ModuleClass kClasses[] = {
    vel::moduleClass<NoahlinkDevice>(CLSID_NoahlinkDevice),
    vel::moduleClass<NoahlinkChannel>(CLSID_NoahlinkChannel),
};

vel::ClassRegistration classEntry(const CLSID& clsid, const char* description) {
    vel::ClassRegistration c;
    c.clsid = clsid;
    c.description = description;
    // Both is the COM threading model value for objects usable from any apartment.
    c.threadingModel = "Both";
    return c;
}

// The script is rebuilt on each call, so registration and unregistration list the same two
// classes.
vel::RegistrationScript script() {
    vel::RegistrationScript s;
    s.addClass(classEntry(CLSID_NoahlinkDevice, "NOAHlink device"));
    s.addClass(classEntry(CLSID_NoahlinkChannel, "NOAHlink channel"));
    return s;
}

void registerServer() { script().registerServer(); }
void unregisterServer() { script().unregisterServer(); }

}  // namespace

// The tests expect the module to export exactly DllCanUnloadNow, DllGetClassObject,
// DllRegisterServer and DllUnregisterServer.
VEL_MODULE_EXPORTS(kClasses, registerServer, unregisterServer)
