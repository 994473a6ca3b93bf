// The two users of the HI-PRO driver in one process: the OrvHiPro programmer component (identity
// "SHG513") and the chip link library (identities "RUR731" and "OUNVPB") load the same stand-in
// from the program folder and drive the same box, so each sees when the other has used it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "brlink/brlink.h"
#include "keel/testing/programmer_rig.h"
#include "lumora/chip.h"
#include "lumora/line_uart.h"
#include "vel/sim/kc7302_chips.h"

namespace {

using keel::testing::ProgrammerKind;
using keel::testing::takeErrorObject;

// The chip link library, loaded by its path as the Nexo device library would.
struct ChipLink {
    ChipLink() {
        handle = ::dlopen(BRLINK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        InitCom = reinterpret_cast<decltype(InitCom)>(::dlsym(handle, "BrInitCom"));
        CloseCom = reinterpret_cast<decltype(CloseCom)>(::dlsym(handle, "BrCloseCom"));
        Login = reinterpret_cast<decltype(Login)>(::dlsym(handle, "BrLogin"));
        PutReg = reinterpret_cast<decltype(PutReg)>(::dlsym(handle, "BrPutReg"));
        LastError = reinterpret_cast<decltype(LastError)>(::dlsym(handle, "BrLastError"));
    }
    int lastError() {
        int e = -1;
        LastError(&e);
        return e;
    }
    void* handle = nullptr;
    decltype(&::BrInitCom) InitCom = nullptr;
    decltype(&::BrCloseCom) CloseCom = nullptr;
    decltype(&::BrLogin) Login = nullptr;
    decltype(&::BrPutReg) PutReg = nullptr;
    decltype(&::BrLastError) LastError = nullptr;
};

constexpr const char* kUserIdChanged =
    "The HiPro User ID has been changed by another application.  The HiPro will have to be closed and re-opened "
    "before proceeding.";

TEST(TwoApplications, EachNoticesTheOthersIdentityInTheBox) {
    keel::testing::ProgrammerRig rig(ProgrammerKind::HiPro);
    vel::sim::HiProBox& box = *rig.hiproBox;
    // A Keel chip at the right ear (side 1), a Lumora chip at the left (side 0, the link's ear 0).
    auto kc7302 = std::make_shared<vel::sim::SimKc7302>();
    rig.attach(fRight, kc7302);
    lumora::Chip lumoraChip(2);
    box.attach(0, std::make_shared<lumora::LineUart>(lumoraChip));
    ChipLink link;
    ASSERT_NE(link.handle, nullptr) << ::dlerror();

    vel::ComPtr<IProgrammer2> p = rig.programmer();
    ASSERT_EQ(p->Open(1), S_OK) << takeErrorObject().description;
    vel::ComPtr<IControllerInfo> info;
    ASSERT_EQ(p->WhichChip(fRight, nullptr, info.put()), S_OK) << takeErrorObject().description;
    EXPECT_EQ(box.userId(), "SHG513");

    // The chip link library opens the same box and runs a transaction: it configures the box.
    ASSERT_EQ(link.InitCom(2), 1) << link.lastError();
    ASSERT_EQ(link.Login(), 1) << link.lastError();
    ASSERT_EQ(link.PutReg(3, 0x1234), 1) << link.lastError();
    EXPECT_EQ(lumoraChip.reg[3], 0x1234);
    EXPECT_EQ(box.userId(), "OUNVPB");
    EXPECT_FALSE(box.learnt(1));

    // The programmer component refuses the box set up by the other.
    EXPECT_EQ(p->WhichChip(fRight, nullptr, info.put()), static_cast<HRESULT>(0x800405EFu));
    EXPECT_EQ(takeErrorObject().description, kUserIdChanged);

    // Closed and opened again it works; the link's next transaction sets the box up again.
    ASSERT_EQ(p->Close(), S_OK) << takeErrorObject().description;
    ASSERT_EQ(p->Open(1), S_OK) << takeErrorObject().description;
    ASSERT_EQ(p->WhichChip(fRight, nullptr, info.put()), S_OK) << takeErrorObject().description;
    EXPECT_TRUE(box.learnt(1));
    const size_t mark = box.calls().size();
    ASSERT_EQ(link.PutReg(3, 0x5678), 1) << link.lastError();
    EXPECT_EQ(lumoraChip.reg[3], 0x5678);
    const std::vector<std::string> calls = box.calls();
    EXPECT_NE(std::find(calls.begin() + static_cast<ptrdiff_t>(mark), calls.end(), "SetHIInterfaceToDefault()"),
              calls.end());
    EXPECT_TRUE(lumoraChip.violations.empty());

    ASSERT_EQ(link.CloseCom(), 1);
    p = nullptr;
}

}  // namespace
