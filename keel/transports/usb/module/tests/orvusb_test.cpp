// OrvUSB end to end: catalog, registration, identification and the KC7302/KaspFPGA models through
// the real Keel core, the USB transport, the simulated box and the simulated chips.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "keel/programmer/errors.h"
#include "keel/orvusb.h"
#include "keel/testing/keel_programmer_fixture.h"
#include "vel/com/activation.h"
#include "vel/com/bstr.h"
#include "vel/com/errorinfo.h"
#include "vel/com/variant.h"
#include "vel/registry.h"
#include "vel/sim/kc7302_chips.h"

namespace keel {
namespace {

using testing::takeErrorObject;

// The error code expectRow expects by default for message-table failures.
constexpr HRESULT kErr = static_cast<HRESULT>(0x800405EFu);
// The code the installation refusal returns instead of kErr.
constexpr HRESULT kRefused = static_cast<HRESULT>(0x800405F0u);

// Checks the HRESULT, then takes the pending error object once. It must be present and carry the
// message text of row, the IProgrammer IID and an empty source. Because the object is taken, each
// call consumes the error of exactly one failing call.
void expectRow(HRESULT hr, int row, HRESULT expected = kErr) {
    EXPECT_EQ(hr, expected);
    testing::ErrorObject e = takeErrorObject();
    EXPECT_TRUE(e.present);
    EXPECT_EQ(e.description, std::string(programmer::MessageText(row)));
    EXPECT_EQ(e.guid, IProgrammer::iid);
    EXPECT_EQ(e.source, "");
}

// Calls one of IProgrammer's BSTR getters through a member pointer, expects S_OK and returns the
// string as UTF-8.
std::string text(HRESULT (IProgrammer::*get)(BSTR*), IProgrammer* p) {
    vel::BStr s;
    EXPECT_EQ((p->*get)(s.put()), S_OK);
    return s.utf8();
}

class OrvUsbTest : public testing::KeelProgrammerFixture {};

TEST_F(OrvUsbTest, CatalogsListTheComponent) {
    // Both the first and second core must find the component by the name "OrvUSB" in their
    // catalogs.
    for (const char16_t* progId : {u"Keel.Core", u"Keel.Core2"}) {
        vel::ComPtr<ICore3> core = env.createCore(progId);
        vel::ComPtr<ICatalog> catalog;
        ASSERT_EQ(core->get_Programmers(catalog.put()), S_OK);
        vel::Variant name(u"OrvUSB");
        VARIANT index = name.get();
        vel::ComPtr<ICatalogEntry> entry;
        ASSERT_EQ(catalog->get_Item(&index, entry.put()), S_OK) << vel::BStr(progId).utf8();
        vel::BStr title;
        entry->get_Title(title.put());
        EXPECT_EQ(title.utf8(), "Standard USB Component");
    }
}

TEST_F(OrvUsbTest, IdentityAndInterfaces) {
    vel::ComPtr<IProgrammer2> p = programmer();
    EXPECT_EQ(text(&IProgrammer::get_Name, p.get()), "OrvUSB");
    EXPECT_EQ(text(&IProgrammer::get_Version, p.get()), "4.4.1 [07/22/2008]");
    EXPECT_EQ(text(&IProgrammer::get_Title, p.get()), "Standard USB Component");

    vel::ComPtr<IProgrammer> programmer1 = p.as<IProgrammer>();
    vel::ComPtr<IDispatch> dispatch = p.as<IDispatch>();
    ASSERT_TRUE(programmer1 && dispatch);
    // The IDispatch reached through IProgrammer and the one from QueryInterface must be the same
    // pointer.
    EXPECT_EQ(static_cast<IDispatch*>(programmer1.get()), dispatch.get());
    EXPECT_TRUE(p.as<ISupportsCatalog>());
    EXPECT_TRUE(p.as<IProgrammerOptions>());
    EXPECT_TRUE(p.as<IOrvUSB>());
    vel::ComPtr<ISupportErrorInfo> sei = p.as<ISupportErrorInfo>();
    ASSERT_TRUE(sei);
    for (const IID& iid : {IProgrammer::iid, IProgrammer2::iid, IProgrammerOptions::iid, IOrvUSB::iid})
        EXPECT_EQ(sei->InterfaceSupportsErrorInfo(iid), S_OK);
    // ICore is not one of the programmer's interfaces, so S_FALSE is expected there.
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(ICore::iid), S_FALSE);

    vel::ComPtr<IControllers> controllers;
    ASSERT_EQ(p->get_Controllers(controllers.put()), S_OK);
    LONG count = 0;
    controllers->get_Count(&count);
    EXPECT_EQ(count, 9);

    // The own interface forwards to the transport: the one box, none selected.
    vel::ComPtr<IOrvUSB> own = p.as<IOrvUSB>();
    vel::ComPtr<IValueList> boxes;
    ASSERT_EQ(own->get_ConnectedProgrammers(boxes.put()), S_OK);
    LONG n = 0;
    boxes->get_Count(&n);
    ASSERT_EQ(n, 1);
    double id = 0;
    // The list holds the box identity as a double; the fixture added 0x4B31.
    boxes->get_Item(0, &id);
    EXPECT_EQ(id, double{0x4B31});
    INT selected = 0;
    own->get_SelectedProgrammer(&selected);
    // Nothing has been opened yet, so the selection is -1.
    EXPECT_EQ(selected, -1);
}

TEST_F(OrvUsbTest, RegistrationKeys) {
    const std::string clsid = "{9761E90A-6898-4C64-BF0E-DF310F725500}";
    vel::RegKey key;
    EXPECT_EQ(vel::RegKey::open(vel::RegRoot::HKCR, "OrvUSB.Programmer.1", key), ERROR_SUCCESS);
    EXPECT_EQ(vel::RegKey::open(vel::RegRoot::HKCR, "OrvUSB.Programmer", key), ERROR_SUCCESS);
    EXPECT_EQ(vel::RegKey::open(vel::RegRoot::HKCR,
                                "CLSID\\" + clsid + "\\Implemented Categories\\{1BC285B1-A10E-11D3-B796-00104B6EFA25}", key),
              ERROR_SUCCESS);
    ASSERT_EQ(vel::RegKey::open(vel::RegRoot::HKCR, "CLSID\\" + clsid + "\\KEEL Catalog Info", key), ERROR_SUCCESS);
    std::string value;
    key.getString("Name", value);
    EXPECT_EQ(value, "OrvUSB");
    ASSERT_EQ(vel::RegKey::open(vel::RegRoot::HKCR, "CLSID\\" + clsid + "\\TypeLib", key), ERROR_SUCCESS);
    key.getString("", value);
    EXPECT_EQ(value, "{73A4DB1E-E1A9-41CE-9741-B4A7891C436E}");
    ASSERT_EQ(vel::RegKey::open(vel::RegRoot::HKCR, "TypeLib\\{73A4DB1E-E1A9-41CE-9741-B4A7891C436E}\\1.0", key),
              ERROR_SUCCESS);
    key.getString("", value);
    EXPECT_EQ(value, "Standard USB Component 1.0 Type Library");
    ASSERT_EQ(vel::RegKey::open(vel::RegRoot::HKCR, "AppID\\OrvUSB.DLL", key), ERROR_SUCCESS);
    key.getString("AppID", value);
    EXPECT_EQ(value, "{D8DC7143-1CDD-420D-B325-D58AF8C43019}");
    ASSERT_EQ(vel::RegKey::open(vel::RegRoot::HKLM, "SOFTWARE\\Orvex\\KEEL\\Programmers\\" + clsid, key),
              ERROR_SUCCESS);
    key.getString("", value);
    EXPECT_EQ(value, "OrvUSB");

    // Passing true here removes the registration. The component's own catalog key and its CLSID
    // key go, while the shared Programmers key stays.
    env.installation().registerModule(orvusbModule, true);
    EXPECT_NE(vel::RegKey::open(vel::RegRoot::HKLM, "SOFTWARE\\Orvex\\KEEL\\Programmers\\" + clsid, key),
              ERROR_SUCCESS);
    EXPECT_EQ(vel::RegKey::open(vel::RegRoot::HKLM, "SOFTWARE\\Orvex\\KEEL\\Programmers", key), ERROR_SUCCESS);
    EXPECT_NE(vel::RegKey::open(vel::RegRoot::HKCR, "CLSID\\" + clsid, key), ERROR_SUCCESS);
}

TEST_F(OrvUsbTest, NeverConnected) {
    vel::ComPtr<IProgrammer2> p;
    // Created directly by CLSID, with no core connection and no catalog. GetEmpty then reports
    // E_UNEXPECTED, and get_Controllers succeeds but leaves the list null.
    ASSERT_EQ(CoCreateInstance(orvusb::CLSID_Programmer, nullptr, CLSCTX_INPROC_SERVER, IProgrammer2::iid, p.putVoid()),
              S_OK);
    vel::BStr name("KC7302");
    vel::ComPtr<IMemory> memory;
    EXPECT_EQ(p->GetEmpty(fLeft, 0, name.get(), memory.put()), E_UNEXPECTED);
    vel::ComPtr<IControllers> controllers;
    EXPECT_EQ(p->get_Controllers(controllers.put()), S_OK);
    EXPECT_FALSE(controllers);
}

TEST_F(OrvUsbTest, IdentificationThroughTheBox) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* model;  // null: row 3
        SHORT memories;
    };
    // Identity bytes the simulated chip answers with, each paired with the expected model and
    // memory count. The three null rows must fail to identify.
    const Case cases[] = {
        {{0x09}, "KP811", 2},  {{0x35}, "KP812", 6},  {{0x70}, "KR930", 5},  {{0xD2, 0x02}, "KC7303", 5},
        {{0xD2, 0x42}, "KC7304", 5}, {{0xD2, 0x82}, "KC7302", 5}, {{0xD2, 0x12}, nullptr, 0}, {{0x00}, nullptr, 0},
        {{0xFF, 0xFF}, nullptr, 0},
    };
    vel::ComPtr<IProgrammer2> p = programmer();
    ASSERT_EQ(p->Open(1), S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model ? c.model : "none");
        // Replaces the chip on the right ear for each case, so every WhichChip sees only this
        // case's bytes.
        attach(fRight, std::make_shared<vel::sim::SimIdentityChip>(c.bytes));
        vel::ComPtr<IControllerInfo> info;
        HRESULT hr = p->WhichChip(fRight, nullptr, info.put());
        if (c.model) {
            ASSERT_EQ(hr, S_OK) << takeErrorObject().description;
            vel::BStr name;
            info->get_Name(name.put());
            EXPECT_EQ(name.utf8(), c.model);
            SHORT m = 0;
            info->get_MemoryCount(&m);
            EXPECT_EQ(m, c.memories);
        } else {
            // A failed identification leaves no model, so the following Read reports
            // kMsgNotIdentified rather than a bus error.
            expectRow(hr, programmer::kMsgNoDevice);
            vel::ComPtr<IMemory> memory;
            expectRow(p->Read(fRight, 0, memory.put()), programmer::kMsgNotIdentified);
        }
    }
    // D2 22 reaches the KC7301 model's Kasp1 question: a chip that does not acknowledge its block
    // read is no Kasp1, and the question's failure is not reported.
    auto identityOnly = std::make_shared<vel::sim::SimIdentityChip>(std::vector<uint8_t>{0xD2, 0x22});
    attach(fRight, identityOnly);
    vel::ComPtr<IControllerInfo> info;
    ASSERT_EQ(p->WhichChip(fRight, nullptr, info.put()), S_OK) << takeErrorObject().description;
    vel::BStr kc7301;
    info->get_Name(kc7301.put());
    EXPECT_EQ(kc7301.utf8(), "KC7301");
    EXPECT_FALSE(takeErrorObject().present);
    // The comment at the end of this line gives the three frames. The failed block read still
    // counts as one frame.
    EXPECT_EQ(identityOnly->frameCount(), 3u);  // 8 bits, 24 bits, the block read

    // Named controllers.
    bus->clearLog();
    vel::BStr fpga("KaspFPGA"), lower("kc7302");
    ASSERT_EQ(p->WhichChip(fRight, fpga.get(), info.put()), S_OK);
    // WhichChip with a name sets the model without talking to the box.
    EXPECT_TRUE(bus->log().empty());
    // Controller names are case-sensitive: "kc7302" is unknown even though "KC7302" exists.
    expectRow(p->WhichChip(fRight, lower.get(), info.put()), programmer::kMsgUnknownController);
    ASSERT_EQ(p->Close(), S_OK);
    bus->clearLog();
    // After Close, even a named WhichChip is refused before anything reaches the bus.
    expectRow(p->WhichChip(fRight, fpga.get(), info.put()), programmer::kMsgNotOpened);
    EXPECT_TRUE(bus->log().empty());

    // GetEmpty by name needs no box.
    vel::BStr kc7304("KC7304");
    vel::ComPtr<IMemory> memory;
    ASSERT_EQ(p->GetEmpty(fLeft, 4, kc7304.get(), memory.put()), S_OK);
    MemoryConstants type = fResistor;
    // type starts at another value, so the check fails if get_Type does not write it.
    memory->get_Type(&type);
    EXPECT_EQ(type, fControl);
}

class OrvUsbKc7302Test : public testing::KeelProgrammerFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        // The parameter is the bank, either 0 or 8. CRC mode is on only for bank 8, so the second
        // run checks that InitEx turns it off.
        chip->setBank(GetParam());
        chip->setCrcMode(GetParam() == 8);
        chip->setIdentity(0x5A, 0x2C3, 0x1234, 0x9B, 0x12345678);
        attach(fLeft, chip);
        p = programmer();
        // Box number 1 is the one the fixture added.
        ASSERT_EQ(p->Open(1), S_OK);
        vel::ComPtr<IControllerInfo> info;
        ASSERT_EQ(p->WhichChip(fLeft, nullptr, info.put()), S_OK) << takeErrorObject().description;
    }
    std::shared_ptr<vel::sim::SimKc7302> chip = std::make_shared<vel::sim::SimKc7302>();
    vel::ComPtr<IProgrammer2> p;
};

TEST_P(OrvUsbKc7302Test, InitReadWriteBurnSwitch) {
    vel::ComPtr<IMemory> control;
    LONG timing = 0;
    ASSERT_EQ(p->InitEx(fLeft, control.put(), &timing), S_OK) << takeErrorObject().description;
    // Expected from InitEx whatever the bank: timing 16, speed code 6 and CRC off.
    EXPECT_EQ(timing, 16);
    EXPECT_EQ(chip->speedCode(), 6u);
    EXPECT_FALSE(chip->crcMode());
    vel::ComPtr<IParameters> params;
    control->get_Parameters(params.put());
    vel::Variant key(u"SerialID");
    VARIANT k = key.get();
    vel::ComPtr<IParameter> serial;
    ASSERT_EQ(params->get_Item(&k, serial.put()), S_OK);
    LONG value = 0;
    serial->get_Value(&value);
    // The SerialID parameter carries the last identity field set in SetUp.
    EXPECT_EQ(value, 0x12345678);

    chip->setTrimmerPage(0, vel::sim::Page{0x12, 0x34, 0x56, 0x78});
    vel::ComPtr<IMemory> m0;
    ASSERT_EQ(p->Read(fLeft, 0, m0.put()), S_OK);
    // Burn copies memory 0's content into trimmer page 2, and Write loads it into the working
    // page. Both are checked against the same four bytes.
    ASSERT_EQ(p->Burn(fLeft, 2, m0.get(), VARIANT_TRUE), S_OK) << takeErrorObject().description;
    EXPECT_EQ(chip->trimmerPage(2), (vel::sim::Page{0x12, 0x34, 0x56, 0x78}));
    ASSERT_EQ(p->Write(fLeft, 1, m0.get()), S_OK);
    EXPECT_EQ(chip->workingTrimmerPage(), (vel::sim::Page{0x12, 0x34, 0x56, 0x78}));

    EXPECT_EQ(p->SwitchToMemory(fLeft, 2), S_OK);
    EXPECT_EQ(chip->activeMemory(), 2);

    ASSERT_EQ(p->Close(), S_OK);
    vel::ComPtr<IMemory> m;
    ASSERT_EQ(p->Open(1), S_OK);
    // Close then Open drops the identified model, so Read must fail until WhichChip runs again.
    expectRow(p->Read(fLeft, 0, m.put()), programmer::kMsgNotIdentified);
}

// The scheduler state of a thread of this process ('S' while it waits on a lock).
char threadState(pid_t tid) {
    // The stat line reads "pid (comm) state ...". Because comm may itself contain ')', the last
    // ')' is searched for, and the state sits two characters after it. For example "12 (a)b) S 1"
    // gives 'S'. An unreadable file or a short line gives '?'.
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

TEST_P(OrvUsbKc7302Test, ReadsOfTwoThreadsDoNotInterleave) {
    vel::ComPtr<IMemory> control;
    LONG timing = 0;
    ASSERT_EQ(p->InitEx(fLeft, control.put(), &timing), S_OK);
    // Cleared so that the log afterwards holds only the 20 frames of the reads.
    chip->clearLog();

    // The gate holds the first reader's first transfer inside the transport and notes any other
    // thread that reaches the transport meanwhile.
    std::mutex m;
    std::condition_variable cv;
    bool holding = false, open = false, otherReached = false;
    std::thread::id holder;
    // Runs on every transfer. The first caller becomes the holder and blocks until open. Any other
    // thread that arrives while it is blocked sets otherReached. After open, every call passes
    // straight through.
    bus->setTransferGate([&] {
        std::unique_lock lock(m);
        if (!holding) {
            holding = true;
            holder = std::this_thread::get_id();
            cv.notify_all();
            cv.wait(lock, [&] { return open; });
        } else if (!open && std::this_thread::get_id() != holder) {
            otherReached = true;
        }
    });
    std::atomic<int> failures{0};
    auto reads = [&](SHORT memory) {
        for (int i = 0; i < 5; ++i) {
            vel::ComPtr<IMemory> m;
            if (p->Read(fLeft, memory, m.put()) != S_OK) ++failures;
        }
    };
    std::thread a(reads, SHORT{0});
    {
        std::unique_lock lock(m);
        // Waits until reader a is parked inside its first transfer, so reader b starts while the
        // programmer is busy.
        cv.wait(lock, [&] { return holding; });
    }
    std::atomic<pid_t> secondTid{0};
    std::thread b([&] {
        // The kernel thread id is needed so that /proc can report this thread's scheduler state.
        secondTid = static_cast<pid_t>(::syscall(SYS_gettid));
        reads(3);
    });
    // The second reader must come to wait on the programmer's lock, never reach the transport.
    bool waiting = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Stops when b is seen sleeping, when b reaches the transport, or after 20 seconds. The checks
    // below then decide the result.
    while (!waiting && std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(m);
            if (otherReached) break;
        }
        waiting = secondTid != 0 && threadState(secondTid) == 'S';
        if (!waiting) std::this_thread::yield();
    }
    {
        std::lock_guard lock(m);
        EXPECT_FALSE(otherReached) << "the second read reached the transport while the first was inside";
        EXPECT_TRUE(waiting);
        // Releases the holder under the lock. Once it is released, b's transfers pass the gate,
        // and any later arrival no longer counts as reaching the transport.
        open = true;
    }
    cv.notify_all();
    a.join();
    b.join();
    bus->setTransferGate(nullptr);
    EXPECT_EQ(failures.load(), 0);
    // Each read is the trimmer load and the buffer read, one pair after the other.
    const auto log = chip->log();
    // Two threads times five reads times two frames per read gives 20.
    ASSERT_EQ(log.size(), 20u);
    for (size_t i = 0; i < log.size(); i += 2) {
        EXPECT_EQ(log[i].header[0], 0xFA);
        EXPECT_EQ(log[i + 1].header[0], 0x80);
    }
}

// The names and ranges of a memory's parameters, in order.
std::string parameterSignature(IMemory* m) {
    // Produces "name[min,max] " for each parameter by index. For example, a parameter A with Min 0
    // and Max 7 adds "A[0,7] ". A null memory, or any failing call, gives "?".
    vel::ComPtr<IParameters> params;
    LONG count = 0;
    if (!m || FAILED(m->get_Parameters(params.put())) || FAILED(params->get_Count(&count))) return "?";
    std::string out;
    for (LONG i = 0; i < count; ++i) {
        vel::Variant index(static_cast<int32_t>(i));
        VARIANT v = index.get();
        vel::ComPtr<IParameter> param;
        vel::BStr name;
        LONG lo = 0, hi = 0;
        if (FAILED(params->get_Item(&v, param.put())) || FAILED(param->get_Name(name.put())) ||
            FAILED(param->get_Min(&lo)) || FAILED(param->get_Max(&hi)))
            return "?";
        out += name.utf8() + "[" + std::to_string(lo) + "," + std::to_string(hi) + "] ";
    }
    return out;
}

TEST_P(OrvUsbKc7302Test, GetEmptyRacesWhichChipAndClose) {
    // What each controller's empty memory 0 holds, asked for by name.
    std::map<std::string, std::string> signature;
    const SHORT memory = 0;
    for (const char* name : {"KC7302", "KaspFPGA"}) {
        vel::BStr n(name);
        vel::ComPtr<IMemory> m;
        ASSERT_EQ(p->GetEmpty(fLeft, memory, n.get(), m.put()), S_OK);
        // Reference signatures for both models, taken from GetEmpty by name, which needs no box.
        signature[name] = parameterSignature(m.get());
        ASSERT_NE(signature[name], "?");
    }

    std::atomic<bool> stop{false};
    std::atomic<int> built{0}, refused{0};
    std::vector<std::string> faults;
    std::thread builder([&] {
        while (!stop) {
            vel::ComPtr<IMemory> m;
            // Without a name, GetEmpty uses whatever model WhichChip last set, and that model
            // changes under it.
            const HRESULT hr = p->GetEmpty(fLeft, memory, nullptr, m.put());
            if (SUCCEEDED(hr)) {
                // A whole memory of one of the two models.
                vel::ComPtr<IControllerInfo> info;
                vel::BStr name;
                // A built memory must name one of the two models and carry exactly that model's
                // parameters, never a mix of the two.
                if (!m || FAILED(m->get_ControllerInfo(info.put())) || FAILED(info->get_Name(name.put())) ||
                    !signature.count(name.utf8()) || signature.at(name.utf8()) != parameterSignature(m.get())) {
                    faults.push_back("memory named " + name.utf8() + ": " + parameterSignature(m.get()));
                }
                ++built;
            } else {
                // No model at the moment: "A controller must be specified."
                const testing::ErrorObject e = takeErrorObject();
                // The only accepted failure is the "no controller" row, which happens after a
                // Close has dropped the model.
                if (hr != kErr || e.description != programmer::MessageText(programmer::kMsgNoController))
                    faults.push_back("failure " + std::to_string(hr) + ": " + e.description);
                ++refused;
            }
        }
    });
    for (int i = 0; i < 20; ++i) {
        // Odd values of i select KC7302 and even ones KaspFPGA. Close then Open at i = 0, 5, 10
        // and 15 removes the model between WhichChip calls.
        vel::BStr name(i % 2 ? "KC7302" : "KaspFPGA");
        vel::ComPtr<IControllerInfo> info;
        EXPECT_EQ(p->WhichChip(fLeft, name.get(), info.put()), S_OK);
        if (i % 5 == 0) {
            EXPECT_EQ(p->Close(), S_OK);
            EXPECT_EQ(p->Open(1), S_OK);
        }
    }
    stop = true;
    builder.join();
    EXPECT_TRUE(faults.empty()) << faults.front();
    // Proves the builder ran at least once while the switching went on.
    EXPECT_GT(built + refused, 0);
}

TEST_P(OrvUsbKc7302Test, ReleasingAnOpenObjectFreesTheBox) {
    // Releases the last reference while the box is still open. The registry's PID value must then
    // read -1; it is preset to 0, so a missing value fails the check.
    p = nullptr;
    vel::RegKey key;
    ASSERT_EQ(vel::RegKey::open(vel::RegRoot::HKLM, "Software\\Orvex\\OrvUSB", key), ERROR_SUCCESS);
    DWORD pid = 0;
    key.getDword("PID", pid);
    EXPECT_EQ(static_cast<int32_t>(pid), -1);
}

INSTANTIATE_TEST_SUITE_P(Banks, OrvUsbKc7302Test, ::testing::Values(0, 8),
                         [](const auto& info) { return info.param == 0 ? "Bank0" : "Bank8Crc"; });

TEST_F(OrvUsbTest, KaspFpgaOnTheRightEar) {
    auto fpga = std::make_shared<vel::sim::SimKaspFpga>();
    attach(fRight, fpga);
    vel::ComPtr<IProgrammer2> p = programmer();
    ASSERT_EQ(p->Open(1), S_OK);
    vel::BStr name("KaspFPGA");
    vel::ComPtr<IControllerInfo> info;
    ASSERT_EQ(p->WhichChip(fRight, name.get(), info.put()), S_OK);
    vel::ComPtr<IMemory> control;
    LONG timing = 0;
    ASSERT_EQ(p->InitEx(fRight, control.put(), &timing), S_OK);
    // Naming KaspFPGA and running InitEx send no frames to the chip.
    EXPECT_TRUE(fpga->frames().empty());

    vel::ComPtr<IMemory> m;
    ASSERT_EQ(p->GetEmpty(fRight, 0, nullptr, m.put()), S_OK);
    vel::ComPtr<IRequests> q;
    m.as<IMemory2>()->get_Requests(q.put());
    const uint8_t r9[5] = {0xA5, 0x5A, 0xC3, 0x3C, 0x80};
    // Adds one request for register 9 carrying five bytes. Write must store those bytes in the
    // simulated register.
    q->AddRequest(0, 9, VARIANT_TRUE, 5, r9);
    ASSERT_EQ(p->Write(fRight, 0, m.get()), S_OK) << takeErrorObject().description;
    EXPECT_EQ(fpga->reg(9), (std::vector<uint8_t>{0xA5, 0x5A, 0xC3, 0x3C, 0x80}));
    IMemory* raw = m.get();
    // ReadEx fills the same memory in place, so the request added above now holds the data that
    // was read.
    ASSERT_EQ(p->ReadEx(fRight, 0, &raw), S_OK);
    vel::ComPtr<IRequest> r;
    q->get_Item(0, r.put());
    uint8_t data[64] = {};
    LONG n = 0;
    r->GetData(64, data, &n);
    EXPECT_EQ(n, 64);
    // The request returns 64 bytes: byte 0 is 0, and bytes 1 to 5 repeat what was written to
    // register 9.
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(std::vector<uint8_t>(data + 1, data + 6), (std::vector<uint8_t>{0xA5, 0x5A, 0xC3, 0x3C, 0x80}));
}

class OrvUsbRuleTest : public testing::KeelProgrammerFixture {
protected:
    // AnyLocation is not set to 1 here, so the installation rule applies.
    OrvUsbRuleTest() : KeelProgrammerFixture(false) {}
};

TEST_F(OrvUsbRuleTest, InstallationRule) {
    // Installed in <Windows>/KEEL (another letter case than "keel"): accepted.
    vel::ComPtr<IDispatch> object;
    EXPECT_EQ(createThroughCatalog(u"Keel.Core2", object.put()), S_OK) << takeErrorObject().description;
    object = nullptr;

    // Elsewhere: refused unless AnyLocation is a DWORD 1.
    env.installation().registerModule(orvusbModule, true);
    const auto elsewhere = env.installation().addModule(testing::orvUsbBuildPath(), "modules");
    struct Case {
        const char* what;
        int anyLocation;  // -1: missing
        HRESULT hr;
    };
    for (const Case& c : {Case{"missing", -1, kRefused}, Case{"0", 0, kRefused}, Case{"1", 1, S_OK}}) {
        SCOPED_TRACE(c.what);
        vel::RegKey key;
        ASSERT_EQ(vel::RegKey::create(vel::RegRoot::HKLM, "SOFTWARE\\Orvex\\KEEL", key), ERROR_SUCCESS);
        // Each case starts with no AnyLocation value, then sets a DWORD unless the case is
        // "missing".
        key.deleteValue("AnyLocation");
        if (c.anyLocation >= 0) key.setDword("AnyLocation", static_cast<DWORD>(c.anyLocation));
        // The core itself lies in its System directory, so only the component's rule decides.
        vel::ComPtr<IProgrammer2> p;
        // Creation itself always succeeds. The location is checked only when a core connects.
        ASSERT_EQ(CoCreateInstance(orvusb::CLSID_Programmer, nullptr, CLSCTX_INPROC_SERVER, IProgrammer2::iid,
                                   p.putVoid()),
                  S_OK);
        HRESULT hr = p->SetCoreConnection(env.createCore(u"Keel.Core2").get());
        EXPECT_EQ(hr, c.hr);
        // A refusal carries the installation message row along with kRefused.
        if (FAILED(hr)) expectRow(hr, programmer::kMsgInstallation, kRefused);
    }
    (void)elsewhere;
}

}  // namespace
}  // namespace keel
