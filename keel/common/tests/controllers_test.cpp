// The Controllers collection, filled as the programmer engine fills it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keel/common/controllers.h"
#include "keel/testing/expect.h"
#include "keel/testing/keel_test_env.h"
#include "vel/com/enum.h"
#include "vel/com/variant.h"

namespace {

using keel::testing::KeelTestEnv;
using keel::testing::take;

// A controller model as the test creates it through the core: its name and its memory count.
struct Model {
    const char* name;
    int32_t memories;
};

// Nine models, in the order that position lookups and enumeration must return them.
const Model kModels[] = {{"KR930", 5},  {"KP811", 2},  {"KP812", 6},    {"KC7301", 5}, {"Kasp1", 5},
                         {"KC7302", 5}, {"KaspFPGA", 5}, {"KC7303", 5}, {"KC7304", 5}};

class ControllersTest : public ::testing::Test {
protected:
    // Each model is created through the core and added in array order, so position i holds
    // kModels[i].
    void SetUp() override {
        controllers_ = vel::make<keel::Controllers>();
        for (const Model& m : kModels) {
            vel::BStr name(m.name);
            vel::ComPtr<IControllerInfo> info;
            ASSERT_EQ(env_.core()->CreateControllerInfo(name.get(), m.memories, info.put()), S_OK);
            ASSERT_EQ(controllers_->add(info.get()), S_OK);
        }
    }

    std::pair<std::string, SHORT> at(vel::Variant index) {
        vel::ComPtr<IControllerInfo> info;
        EXPECT_EQ(controllers_->get_Item(index.ptr(), info.put()), S_OK);
        if (!info) return {"<none>", 0};
        BSTR s = nullptr;
        SHORT n = 0;
        info->get_Name(&s);
        info->get_MemoryCount(&n);
        return {take(s), n};
    }

    KeelTestEnv env_;
    vel::ComPtr<keel::Controllers> controllers_;
};

TEST_F(ControllersTest, FindsModelsByPositionAndExactName) {
    LONG count = 0;
    EXPECT_EQ(controllers_->get_Count(&count), S_OK);
    EXPECT_EQ(count, 9);
    // Positions truncate: 2.9 selects position 2 (KP812), int16 8 selects the last model and float
    // 0 selects the first.
    EXPECT_EQ(at("KC7302"), (std::pair<std::string, SHORT>{"KC7302", 5}));
    EXPECT_EQ(at(2.9), (std::pair<std::string, SHORT>{"KP812", 6}));
    EXPECT_EQ(at(int16_t{8}).first, "KC7304");
    EXPECT_EQ(at(0.0f).first, "KR930");

    vel::ComPtr<IControllerInfo> none;
    // "kc7302" fails because names match case-sensitively. 9 equals Count, so it is past the end.
    // -0.5 - 1 is -1.5, which truncates to -1.
    vel::Variant lower("kc7302"), nine(9), negative(-0.5 - 1);
    keel::testing::expectCoreError(controllers_->get_Item(lower.ptr(), none.put()), "Element not found.");
    keel::testing::expectCoreError(controllers_->get_Item(nine.ptr(), none.put()), "Index out of bounds.");
    keel::testing::expectCoreError(controllers_->get_Item(negative.ptr(), none.put()), "Index out of bounds.");
    vel::Variant flag(true);
    // A boolean VARIANT is a type that Item does not accept, so it fails with KEEL_E_INVALIDCALL
    // and no error text.
    keel::testing::expectPlainFailure(controllers_->get_Item(flag.ptr(), none.put()), keel::KEEL_E_INVALIDCALL);
    EXPECT_EQ(controllers_->get_Item(nine.ptr(), nullptr), E_POINTER);

    vel::ComPtr<IUnknown> unk;
    ASSERT_EQ(controllers_->get__NewEnum(unk.put()), S_OK);
    auto e = unk.as<IEnumVARIANT>();
    std::vector<std::string> names;
    vel::Variant v;
    // Each enumerated model offers IDispatch and so arrives as VT_DISPATCH. The loop stops at the
    // first result other than S_OK.
    while (e->Next(1, v.put(), nullptr) == S_OK) {
        ASSERT_EQ(v.vt(), VT_DISPATCH);
        BSTR s = nullptr;
        v.query<IControllerInfo>()->get_Name(&s);
        names.push_back(take(s));
    }
    ASSERT_EQ(names.size(), 9u);
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], kModels[i].name);
}

TEST_F(ControllersTest, ALaterModelOfTheSameNameTakesTheIndex) {
    vel::BStr name("KP811");
    vel::ComPtr<IControllerInfo> info;
    ASSERT_EQ(env_.core()->CreateControllerInfo(name.get(), 3, info.put()), S_OK);
    ASSERT_EQ(controllers_->add(info.get()), S_OK);
    // A tenth model reuses the name KP811 with 3 memories. It takes over the name index, while
    // position 1 still holds the first KP811 with 2.
    EXPECT_EQ(at("KP811").second, 3);
    EXPECT_EQ(at(1).second, 2);
    // A null model is refused before any name is read.
    EXPECT_EQ(controllers_->add(nullptr), E_POINTER);
}

}  // namespace
