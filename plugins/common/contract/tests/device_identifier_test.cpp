// Device identifiers: fields, driver name and the product file names they may name.
#include <gtest/gtest.h>

#include "vel/contract/device_identifier.h"

namespace {

using vel::contract::DeviceIdentifier;
using vel::contract::productFileName;

TEST(DeviceIdentifier, SplitsAtDotsAndTheFirstFieldIsTheDriverName) {
    // Three dots give four fields, and each field keeps its text exactly as given.
    DeviceIdentifier keel(u"Vel002.1.Vel_Standard_LibraryCfg.KX3");
    ASSERT_EQ(keel.fields().size(), 4u);
    EXPECT_EQ(keel.driverName(), u"Vel002");
    EXPECT_EQ(keel.fields()[2], u"Vel_Standard_LibraryCfg");
    EXPECT_EQ(keel.fields()[3], u"KX3");

    DeviceIdentifier nexo(std::string_view("Vel003.Lumora"));
    ASSERT_EQ(nexo.fields().size(), 2u);
    EXPECT_EQ(nexo.driverName(), u"Vel003");
    EXPECT_EQ(nexo.utf8(), "Vel003.Lumora");

    // A default identifier still holds one empty field, so driverName returns an empty string
    // rather than reading an empty vector.
    DeviceIdentifier none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.driverName(), u"");
}

TEST(DeviceIdentifier, ProductFileNameAcceptsOnlyPlainNames) {
    const std::filesystem::path folder = "/opt/vel/Ini";
    struct Case {
        std::u16string identifier;
        std::optional<std::string> expected;
    };
    // Empty and ".." names, either separator, and control characters (newline, 0x7F) are refused,
    // while the single inner dots of the first two cases are allowed.
    const Case cases[] = {
        {u"Vel002.1.Vel_Standard_LibraryCfg.KX3", "/opt/vel/Ini/Vel002.1.Vel_Standard_LibraryCfg.KX3.ini"},
        {u"Vel003.Lumora", "/opt/vel/Ini/Vel003.Lumora.ini"},
        {u"", std::nullopt},
        {u"..", std::nullopt},
        {u"../Vel", std::nullopt},
        {u"a/b", std::nullopt},
        {u"a\\b", std::nullopt},
        {u"Vel001.K\nX", std::nullopt},
        {u"Vel001.\x7F", std::nullopt},
    };
    for (const Case& c : cases) {
        auto path = productFileName(folder, c.identifier, ".ini");
        // value_or shows a refusal as a mismatch instead of throwing. The message after
        // EXPECT_FALSE is built only when that check fails, which is exactly when path holds a
        // value.
        if (c.expected)
            EXPECT_EQ(path.value_or("<refused>").string(), *c.expected);
        else
            EXPECT_FALSE(path.has_value()) << path->string();
    }
    // The DeviceIdentifier overload passes its text through, giving the same result.
    EXPECT_EQ(productFileName("/p/GUI", DeviceIdentifier(u"Vel001.KX2"), ".gui")->string(), "/p/GUI/Vel001.KX2.gui");
}

}  // namespace
