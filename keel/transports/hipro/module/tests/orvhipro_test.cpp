// OrvHiPro end to end: the real Keel core, the OrvHiPro module in <Windows>/KEEL, the HIP32225
// stand-in in the program folder and the simulated HI-PRO box with simulated chips.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "keel/orvhipro.h"
#include "keel/programmer/errors.h"
#include "keel/testing/keel_programmer_fixture.h"
#include "vel/com/activation.h"
#include "vel/com/bstr.h"
#include "vel/com/errorinfo.h"
#include "vel/com/variant.h"
#include "vel/registry.h"
#include "vel/sim/kc7302_chips.h"

namespace keel {
namespace {

using testing::ProgrammerKind;
using testing::takeErrorObject;
namespace fs = std::filesystem;

// Failure HRESULTs compared exactly: kErr with driver, box and identity errors, kErrED with no
// device, kErrEE with version refusals, kRefused when the box is not opened or the location rule
// refuses.
constexpr HRESULT kErr = static_cast<HRESULT>(0x800405EFu);
constexpr HRESULT kErrED = static_cast<HRESULT>(0x800405EDu);
constexpr HRESULT kErrEE = static_cast<HRESULT>(0x800405EEu);
constexpr HRESULT kRefused = static_cast<HRESULT>(0x800405F0u);

// The component's message table, written out.
constexpr const char* kNotOpened = "The programming box has not been opened (using Open).";
constexpr const char* kNoDevice = "No device was detected.";
constexpr const char* kBoxError = "A HiPro error occurred.  Please unplug the HiPro, plug it back in again, and retry.";
constexpr const char* kFirmware =
    "An out of date version of the HiPro firmware is installed.  This software requires version 2.20";
constexpr const char* kDriver = "An out of date version of the HiPro DLL is installed.  This software requires version 2.25";
constexpr const char* kUserId =
    "The HiPro User ID has been changed by another application.  The HiPro will have to be closed and re-opened "
    "before proceeding.";

// Takes the thread's error object, so each check consumes it and the next call starts with none;
// own-interface calls too must report IProgrammer's GUID.
void expectError(HRESULT hr, HRESULT expected, const std::string& text) {
    EXPECT_EQ(hr, expected);
    testing::ErrorObject e = takeErrorObject();
    EXPECT_TRUE(e.present);
    EXPECT_EQ(e.description, text);
    EXPECT_EQ(e.guid, IProgrammer::iid);
}

// Calls one of IProgrammer's BSTR getters through a member pointer, expects S_OK and returns the
// text as UTF-8.
std::string text(HRESULT (IProgrammer::*get)(BSTR*), IProgrammer* p) {
    vel::BStr s;
    EXPECT_EQ((p->*get)(s.put()), S_OK);
    return s.utf8();
}

class OrvHiProTest : public testing::KeelProgrammerFixture {
protected:
    OrvHiProTest() : KeelProgrammerFixture(true, ProgrammerKind::HiPro) {}
    vel::sim::HiProBox& box() { return *rig.hiproBox; }
    // The driver calls from the mark on.
    std::vector<std::string> callsSince(size_t mark) {
        const auto all = box().calls();
        // The mark is clamped to the log size, so a mark taken before clearLog yields an empty
        // list instead of running past the end.
        return std::vector<std::string>(all.begin() + static_cast<ptrdiff_t>(std::min(mark, all.size())), all.end());
    }
    size_t count(const std::vector<std::string>& calls, const std::string& call) {
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
    }
    // The driver library the component loads from the installation folder; tests remove it,
    // replace it or change its permissions.
    fs::path standIn() { return env.installation().path() / "HIP32225.so"; }
    HRESULT whichChip(IProgrammer2* p, EarConstants ear = fLeft) {
        vel::ComPtr<IControllerInfo> info;
        return p->WhichChip(ear, nullptr, info.put());
    }
};

// Both core ProgIDs must find the component by name in their catalogs, with the same title.
TEST_F(OrvHiProTest, CatalogsListTheComponent) {
    for (const char16_t* progId : {u"Keel.Core", u"Keel.Core2"}) {
        vel::ComPtr<ICore3> core = env.createCore(progId);
        vel::ComPtr<ICatalog> catalog;
        ASSERT_EQ(core->get_Programmers(catalog.put()), S_OK);
        vel::Variant name(u"OrvHiPro");
        VARIANT index = name.get();
        vel::ComPtr<ICatalogEntry> entry;
        ASSERT_EQ(catalog->get_Item(&index, entry.put()), S_OK) << vel::BStr(progId).utf8();
        vel::BStr title;
        entry->get_Title(title.put());
        EXPECT_EQ(title.utf8(), "Standard HiPro Component");
    }
}

TEST_F(OrvHiProTest, IdentityAndInterfacesWithoutTouchingTheBox) {
    vel::ComPtr<IProgrammer2> p = programmer();
    EXPECT_EQ(text(&IProgrammer::get_Name, p.get()), "OrvHiPro");
    EXPECT_EQ(text(&IProgrammer::get_Version, p.get()), "4.4.1 [07/22/2008]");
    EXPECT_EQ(text(&IProgrammer::get_Title, p.get()), "Standard HiPro Component");

    vel::ComPtr<IProgrammer> programmer1 = p.as<IProgrammer>();
    vel::ComPtr<IDispatch> dispatch = p.as<IDispatch>();
    ASSERT_TRUE(programmer1 && dispatch);
    // IProgrammer and IDispatch must be one interface pointer, not two separate dispatch
    // implementations.
    EXPECT_EQ(static_cast<IDispatch*>(programmer1.get()), dispatch.get());
    EXPECT_TRUE(p.as<ISupportsCatalog>());
    EXPECT_TRUE(p.as<IProgrammerOptions>());
    vel::ComPtr<IUnknown> own1, own2;
    // The two own interfaces are asked for by literal IID, independent of the iid constants in the
    // headers.
    ASSERT_EQ(p->QueryInterface(vel::guid("{3E9C16F1-AE74-11D3-B79C-00104B6EFA25}"), own1.putVoid()), S_OK);
    ASSERT_EQ(p->QueryInterface(vel::guid("{A2216199-9858-4D0B-8C3A-2932CCF6B42B}"), own2.putVoid()), S_OK);
    // The dispatch IDs of the own methods are checked against fixed values.
    EXPECT_EQ(IOrvHiPro::Dispid::SetPin5Voltage, 0x60050000);
    EXPECT_EQ(IOrvHiPro2::Dispid::SetKR930ProgrammingVoltage, 0x60060000);
    EXPECT_EQ(IOrvHiPro2::Dispid::SetKP812ProgrammingVoltage, 0x60060002);
    vel::ComPtr<ISupportErrorInfo> sei = p.as<ISupportErrorInfo>();
    ASSERT_TRUE(sei);
    for (const IID& iid : {IProgrammer::iid, IProgrammer2::iid, IProgrammerOptions::iid,
                           vel::guid("{3E9C16F1-AE74-11D3-B79C-00104B6EFA25}"),
                           vel::guid("{A2216199-9858-4D0B-8C3A-2932CCF6B42B}")})
        EXPECT_EQ(sei->InterfaceSupportsErrorInfo(iid), S_OK);
    // An interface the component does not implement gets S_FALSE.
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(ICore::iid), S_FALSE);
    vel::ComPtr<IControllers> controllers;
    ASSERT_EQ(p->get_Controllers(controllers.put()), S_OK);
    LONG n = 0;
    controllers->get_Count(&n);
    EXPECT_EQ(n, 9);
    // Creating and connecting the object drives no box.
    EXPECT_TRUE(box().calls().empty());

    // The own interfaces reach the transport without the box being opened.
    vel::ComPtr<IOrvHiPro2> own = p.as<IOrvHiPro2>();
    ASSERT_TRUE(own);
    // SetPin5Voltage is refused before Open through both own interfaces, while
    // SetKR930ProgrammingVoltage succeeds, and neither makes a driver call.
    expectError(own->SetPin5Voltage(150), kRefused, kNotOpened);
    vel::ComPtr<IOrvHiPro> older = p.as<IOrvHiPro>();
    expectError(older->SetPin5Voltage(150), kRefused, kNotOpened);
    EXPECT_EQ(own->SetKR930ProgrammingVoltage(200), S_OK);
    EXPECT_TRUE(box().calls().empty());
}

TEST_F(OrvHiProTest, RegistrationKeysNeedNoDriver) {
    // Registration works without the driver library.
    fs::remove(standIn());
    // registerModule with true unregisters, as the end of this test shows; unregistering then
    // registering works with the library removed.
    env.installation().registerModule(orvusbModule, true);
    env.installation().registerModule(orvusbModule);

    const std::string clsid = "{D6C95BB1-C38B-11D3-B7A1-00104B6EFA25}";
    vel::RegKey key;
    EXPECT_EQ(vel::RegKey::open(vel::RegRoot::HKCR, "OrvHiPro.Programmer.1", key), ERROR_SUCCESS);
    EXPECT_EQ(vel::RegKey::open(vel::RegRoot::HKCR, "OrvHiPro.Programmer", key), ERROR_SUCCESS);
    EXPECT_EQ(vel::RegKey::open(vel::RegRoot::HKCR,
                                "CLSID\\" + clsid + "\\Implemented Categories\\{1BC285B1-A10E-11D3-B796-00104B6EFA25}",
                                key),
              ERROR_SUCCESS);
    ASSERT_EQ(vel::RegKey::open(vel::RegRoot::HKCR, "CLSID\\" + clsid + "\\KEEL Catalog Info", key), ERROR_SUCCESS);
    std::string value;
    key.getString("Name", value);
    EXPECT_EQ(value, "OrvHiPro");
    key.getString("Title", value);
    EXPECT_EQ(value, "Standard HiPro Component");
    ASSERT_EQ(vel::RegKey::open(vel::RegRoot::HKCR, "CLSID\\" + clsid + "\\TypeLib", key), ERROR_SUCCESS);
    key.getString("", value);
    EXPECT_EQ(value, "{7B0016C0-A347-11D3-B796-00104B6EFA25}");
    ASSERT_EQ(vel::RegKey::open(vel::RegRoot::HKCR, "TypeLib\\{7B0016C0-A347-11D3-B796-00104B6EFA25}\\1.0", key),
              ERROR_SUCCESS);
    key.getString("", value);
    EXPECT_EQ(value, "Standard HiPro Component 1.0 Type Library");
    ASSERT_EQ(vel::RegKey::open(vel::RegRoot::HKCR, "AppID\\OrvHiPro.DLL", key), ERROR_SUCCESS);
    key.getString("AppID", value);
    EXPECT_EQ(value, "{699406F0-A34A-11D3-B796-00104B6EFA25}");
    ASSERT_EQ(vel::RegKey::open(vel::RegRoot::HKLM, "SOFTWARE\\Orvex\\KEEL\\Programmers\\" + clsid, key),
              ERROR_SUCCESS);
    key.getString("", value);
    EXPECT_EQ(value, "OrvHiPro");
    // The module sits in a folder named KEEL, which the installation rule in OrvHiProRuleTest
    // requires.
    EXPECT_EQ(orvusbModule.parent_path().filename(), "KEEL");

    env.installation().registerModule(orvusbModule, true);
    EXPECT_NE(vel::RegKey::open(vel::RegRoot::HKLM, "SOFTWARE\\Orvex\\KEEL\\Programmers\\" + clsid, key),
              ERROR_SUCCESS);
    EXPECT_NE(vel::RegKey::open(vel::RegRoot::HKCR, "CLSID\\" + clsid, key), ERROR_SUCCESS);
}

TEST_F(OrvHiProTest, WithoutTheDriverTheCatalogEntryCannotCreateTheObject) {
    fs::remove(standIn());
    vel::ComPtr<IDispatch> object;
    // A missing library maps to ERROR_MOD_NOT_FOUND and the reason names both folders searched.
    EXPECT_EQ(createThroughCatalog(u"Keel.Core2", object.put()), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    EXPECT_FALSE(object);
    const std::string reason = takeErrorObject().description;
    EXPECT_EQ(reason, "ORVHIPRO.DLL cannot import HIP32225.DLL: HIP32225.so is in neither " +
                          env.installation().path().string() + " nor " +
                          (env.installation().path() / "system").string());
    // Once the driver is there, the next request binds it.
    env.installation().copyModule(testing::hip32225BuildPath(), "");
    // A failed bind is not remembered, so after the library is copied in, the next creation
    // succeeds.
    EXPECT_EQ(createThroughCatalog(u"Keel.Core2", object.put()), S_OK) << takeErrorObject().description;
}

TEST_F(OrvHiProTest, AnUnsafeDriverOrOneWithoutAFunctionIsNotImported) {
    // 0775 makes the file group-writable; the loader refuses it and the failure is still reported
    // as ERROR_MOD_NOT_FOUND.
    fs::permissions(standIn(), fs::perms(0775));
    vel::ComPtr<IDispatch> object;
    EXPECT_EQ(createThroughCatalog(u"Keel.Core2", object.put()), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(takeErrorObject().description,
              "ORVHIPRO.DLL cannot import HIP32225.DLL: the file is writable by group or others");
    // A library that is not the driver: the first function bound is missing.
    fs::remove(standIn());
    // The component's own module is a loadable library without the driver's functions, giving
    // ERROR_PROC_NOT_FOUND and the first name looked up.
    fs::copy_file(orvusbModule, standIn());
    EXPECT_EQ(createThroughCatalog(u"Keel.Core2", object.put()), HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(takeErrorObject().description,
              "ORVHIPRO.DLL cannot import HIP32225.DLL: the library has no function AnyLoggedIn");
}

// The partial library lacks SetOutputVoltage, so that function is not among those Bind requires;
// Open and WhichChip still succeed.
TEST_F(OrvHiProTest, ADriverWithoutSetOutputVoltageServesTheComponent) {
    fs::remove(standIn());
    fs::copy_file(HIP32225_PARTIAL_PATH, standIn());
    auto chip = std::make_shared<vel::sim::SimIdentityChip>(std::vector<uint8_t>{0xD2, 0x82});
    attach(fLeft, chip);
    vel::ComPtr<IProgrammer2> p = programmer();
    ASSERT_EQ(p->Open(1), S_OK) << takeErrorObject().description;
    EXPECT_EQ(whichChip(p.get()), S_OK) << takeErrorObject().description;
}

TEST_F(OrvHiProTest, VersionsAndOtherApplications) {
    // The driver must read exactly 2.25: 2.24, 2.26 and a trailing space are refused. Firmware
    // 2.19 and non-numeric text are refused, 2.2, 2.20 and 3.1 accepted; with both wrong the
    // driver message is reported.
    const struct { const char* driver; const char* firmware; HRESULT hr; const char* text; } cases[] = {
        {"2.24", "2.20", kErrEE, kDriver},   {"2.26", "2.20", kErrEE, kDriver},   {"2.25 ", "2.20", kErrEE, kDriver},
        {"2.25", "2.19", kErrEE, kFirmware}, {"2.25", "x", kErrEE, kFirmware},    {"2.24", "2.19", kErrEE, kDriver},
        {"2.25", "2.2", S_OK, nullptr},      {"2.25", "2.20", S_OK, nullptr},     {"2.25", "3.1", S_OK, nullptr},
    };
    vel::ComPtr<IProgrammer2> p = programmer();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.driver) + " / " + c.firmware);
        box().setDriverVersion(c.driver);
        box().setFirmwareVersion(c.firmware);
        const HRESULT hr = p->Open(1);
        if (c.text) {
            expectError(hr, c.hr, c.text);
            // A refused Open leaves no login behind; an accepted one logs in with the user id
            // SHG513 and Close logs out.
            EXPECT_FALSE(box().anyLoggedIn());
        } else {
            EXPECT_EQ(hr, S_OK) << takeErrorObject().description;
            EXPECT_TRUE(box().loggedInHere());
            EXPECT_EQ(box().userId(), "SHG513");
            ASSERT_EQ(p->Close(), S_OK);
            EXPECT_FALSE(box().anyLoggedIn());
        }
    }
    // Another application logged in: refused, and its login stays.
    box().otherLogin();
    // Another application's login makes Open fail without touching that login.
    expectError(p->Open(1), kErr, kBoxError);
    EXPECT_TRUE(box().anyLoggedIn());
    EXPECT_FALSE(box().loggedInHere());
    box().otherLogout();
    // A login that does not take.
    box().failCall("LoggedIn", 1);
    // The injected LoggedIn failure affects a single Open: it fails with no login left, and the
    // next Open succeeds.
    expectError(p->Open(1), kErr, kBoxError);
    EXPECT_FALSE(box().anyLoggedIn());
    EXPECT_EQ(p->Open(1), S_OK);
}

TEST_F(OrvHiProTest, SelectSideReadingsAndIdentity) {
    struct Case {
        const char* name;
        std::optional<std::pair<uint8_t, uint8_t>> readings;
        int readingsTaken;
        HRESULT hr;
    };
    // readings are the two I/O voltage readings the box returns, nullopt meaning an instrument;
    // readingsTaken is how many GetMeasuredIOVoltageValue calls the case must log.
    const Case cases[] = {
        {"instrument", std::nullopt, 1, S_OK},
        {"second reading strong", std::pair<uint8_t, uint8_t>{0x10, 0x87}, 1, S_OK},
        {"weak", std::pair<uint8_t, uint8_t>{0x60, 0x40}, 2, S_OK},
        {"one weak reading of 50", std::pair<uint8_t, uint8_t>{0x10, 0x32}, 2, S_OK},
        {"both below 50", std::pair<uint8_t, uint8_t>{0x31, 0x14}, 2, kErrED},
    };
    auto chip = std::make_shared<vel::sim::SimIdentityChip>(std::vector<uint8_t>{0xD2, 0x82});
    attach(fLeft, chip);
    vel::ComPtr<IProgrammer2> p = programmer();
    ASSERT_EQ(p->Open(1), S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's readings go to side 0; 0x32 is 50 and still detects, while in the last case
        // 0x31 (49) and 0x14 (20) both fall below 50 and give no device.
        box().setIoReadings(0, c.readings);
        box().clearLog();
        const HRESULT hr = whichChip(p.get());
        if (c.hr == S_OK) {
            EXPECT_EQ(hr, S_OK) << takeErrorObject().description;
        } else {
            expectError(hr, c.hr, kNoDevice);
        }
        const auto log = box().log();
        std::vector<int64_t> selected, readings;
        for (const auto& e : log) {
            if (e.text == "SetSelectedHI(0)") selected.push_back(e.atMs);
            if (e.text == "GetMeasuredIOVoltageValue()") readings.push_back(e.atMs);
        }
        // The first reading comes 3 ms after the side is selected and a second one, when taken, 25
        // ms after the first; selected at 100 ms gives readings at 103 and 128 ms.
        ASSERT_EQ(readings.size(), static_cast<size_t>(c.readingsTaken));
        ASSERT_FALSE(selected.empty());
        EXPECT_EQ(readings[0] - selected[0], 3);
        if (c.readingsTaken == 2) {
            EXPECT_EQ(readings[1] - readings[0], 25);
        }
    }
    // A side without an instrument; the right side is empty.
    box().setIoReadings(0, std::nullopt);
    // With readings reset, the right side has nothing attached and reports no device.
    expectError(whichChip(p.get(), fRight), kErrED, kNoDevice);

    // Another application's identity, or a short one, in the box.
    for (const char* id : {"OUNVPB", "RUR731", "SHG51", ""}) {
        // Other users' ids, a five-character prefix and an empty id all count as another
        // application's; a longer id whose first six characters match is accepted.
        SCOPED_TRACE(id);
        box().otherSetUserId(id);
        expectError(whichChip(p.get()), kErr, kUserId);
    }
    box().otherSetUserId("SHG513x");  // a longer text: the first six characters count
    EXPECT_EQ(whichChip(p.get()), S_OK) << takeErrorObject().description;
}

TEST_F(OrvHiProTest, TimingOfDigitalAnalogAndMissingChips) {
    vel::ComPtr<IProgrammer2> p = programmer();
    ASSERT_EQ(p->Open(1), S_OK);

    // D2 82: the digital sequence alone, and mode 4 in the transfers.
    attach(fLeft, std::make_shared<vel::sim::SimIdentityChip>(std::vector<uint8_t>{0xD2, 0x82}));
    size_t mark = box().calls().size();
    ASSERT_EQ(whichChip(p.get()), S_OK) << takeErrorObject().description;
    auto calls = callsSince(mark);
    // A digital chip answers the digital sequence 7, so the analog sequence 0 is never run.
    EXPECT_EQ(count(calls, "ExecuteCommandSequence(7)"), 1u);
    EXPECT_EQ(count(calls, "ExecuteCommandSequence(0)"), 0u);
    EXPECT_EQ(count(calls, "SetTimingSpec(16)"), 4u);  // the measurement and three transfers
    EXPECT_GT(count(calls, "SetDSDComSpecExt(4, 0, 0, 0, 3, 3, 3, 3, 16, 200)"), 0u);
    EXPECT_EQ(count(calls, "SetDSDComSpecExt(6, 0, 0, 0, 3, 3, 3, 3, 8, 200)"), 0u);

    // Identity 0x09: the digital sequence, 100 ms, the analog one, then mode 6.
    attach(fLeft, std::make_shared<vel::sim::SimIdentityChip>(std::vector<uint8_t>{0x09}, 4000));
    box().clearLog();
    mark = 0;
    ASSERT_EQ(whichChip(p.get()), S_OK) << takeErrorObject().description;
    calls = box().calls();
    // For the analog chip sequence 7 comes first and finds nothing, then sequence 0 runs.
    const auto seven = std::find(calls.begin(), calls.end(), "ExecuteCommandSequence(7)");
    const auto zero = std::find(calls.begin(), calls.end(), "ExecuteCommandSequence(0)");
    ASSERT_NE(seven, calls.end());
    ASSERT_NE(zero, calls.end());
    EXPECT_LT(seven, zero);
    // After the 16-bit identity read that found no digital chip: its 2 ms, then 100 ms.
    int64_t readAt = -1, analogAt = -1;
    for (const auto& e : box().log()) {
        if (e.text == "GetInputData(bits=16)") readAt = e.atMs;
        if (readAt >= 0 && analogAt < 0 && e.text == "ClearOutputBuffer()") analogAt = e.atMs;
    }
    EXPECT_EQ(analogAt - readAt, 102);
    // 4000 bit/s: t = 25 + 6 * 1000, v = 1000: both measurements, the 16-bit and the 8-bit reads.
    EXPECT_EQ(count(calls, "SetTimingSpec(1000)"), 4u);
    // Mode 6 with 8-bit frames must follow sequence 0, and mode 4 with 8-bit frames must not.
    const auto ext6 = std::find(zero, calls.end(), "SetDSDComSpecExt(6, 0, 0, 0, 3, 3, 3, 3, 8, 200)");
    EXPECT_NE(ext6, calls.end());
    EXPECT_EQ(std::find(zero, calls.end(), "SetDSDComSpecExt(4, 0, 0, 0, 3, 3, 3, 3, 8, 200)"), calls.end());

    // A side that reads as an instrument but gives no timing bit.
    attach(fLeft, nullptr);
    // Readings of 0xB0 count as an instrument, so both sequences run once before the side is
    // reported empty.
    box().setIoReadings(0, std::pair<uint8_t, uint8_t>{0xB0, 0xB0});
    box().clearLog();
    expectError(whichChip(p.get()), kErrED, kNoDevice);
    calls = box().calls();
    EXPECT_EQ(count(calls, "ExecuteCommandSequence(7)"), 1u);
    EXPECT_EQ(count(calls, "ExecuteCommandSequence(0)"), 1u);
}

TEST_F(OrvHiProTest, DriverFailuresCarryTheDriversCodeAndText) {
    attach(fLeft, std::make_shared<vel::sim::SimIdentityChip>(std::vector<uint8_t>{0xD2, 0x82}));
    vel::ComPtr<IProgrammer2> p = programmer();
    ASSERT_EQ(p->Open(1), S_OK);
    box().failCall("SetTimingSpec", 1234);
    // An error code outside the driver's known ones still gives its number, with "Unknown error"
    // as the text.
    expectError(whichChip(p.get()), kErr, "HiPro Error 1234:  Unknown error");
    box().failCall("SetSelectedHI", 6);
    expectError(whichChip(p.get()), kErr, "HiPro Error 6:  Invalid side");
    // The identity written after an operation is not checked.
    box().failCall("SetHiProUserID", 3, 10);
    // SetHiProUserID is made to fail after the operation; WhichChip still succeeds and leaves no
    // error object behind.
    EXPECT_EQ(whichChip(p.get()), S_OK);
    EXPECT_FALSE(takeErrorObject().present);
    // Closing fails with the driver's error when the box refuses.
    box().failCall("Logout", 12);
    // Close reports Logout's code and text instead of ignoring the refusal.
    expectError(p->Close(), kErr, "HiPro Error 12:  The HI-PRO does not answer");
}

class OrvHiProRuleTest : public testing::KeelProgrammerFixture {
protected:
    OrvHiProRuleTest() : KeelProgrammerFixture(false, ProgrammerKind::HiPro) {}
};

TEST_F(OrvHiProRuleTest, InstallationRule) {
    // Installed in <Windows>/KEEL: accepted.
    vel::ComPtr<IDispatch> object;
    EXPECT_EQ(createThroughCatalog(u"Keel.Core2", object.put()), S_OK) << takeErrorObject().description;
    object = nullptr;

    // Elsewhere: refused unless AnyLocation is a DWORD 1.
    env.installation().registerModule(orvusbModule, true);
    // The build output is registered from a modules folder outside KEEL, so the location rule
    // applies.
    env.installation().addModule(testing::orvHiProBuildPath(), "modules");
    struct Case {
        const char* what;
        int anyLocation;  // -1: missing
        HRESULT hr;
    };
    for (const Case& c : {Case{"missing", -1, kRefused}, Case{"0", 0, kRefused}, Case{"1", 1, S_OK}}) {
        SCOPED_TRACE(c.what);
        vel::RegKey key;
        ASSERT_EQ(vel::RegKey::create(vel::RegRoot::HKLM, "SOFTWARE\\Orvex\\KEEL", key), ERROR_SUCCESS);
        // The value is deleted each round so a previous case's setting cannot carry over.
        key.deleteValue("AnyLocation");
        if (c.anyLocation >= 0) key.setDword("AnyLocation", static_cast<DWORD>(c.anyLocation));
        vel::ComPtr<IProgrammer2> p;
        // Creation itself is not refused; the location rule is applied in SetCoreConnection.
        ASSERT_EQ(CoCreateInstance(orvhipro::CLSID_Programmer, nullptr, CLSCTX_INPROC_SERVER, IProgrammer2::iid,
                                   p.putVoid()),
                  S_OK);
        const HRESULT hr = p->SetCoreConnection(env.createCore(u"Keel.Core2").get());
        // A refusal must carry the installation message; a success must equal the case's expected
        // S_OK, so an unexpected success for a refused case fails too.
        if (FAILED(hr)) {
            expectError(hr, c.hr,
                        "The controller component DLL must be installed in the Windows\\KEEL directory to function "
                        "properly.");
        } else {
            EXPECT_EQ(hr, c.hr);
        }
    }
}

}  // namespace
}  // namespace keel
