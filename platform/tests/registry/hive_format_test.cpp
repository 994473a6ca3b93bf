// The hive text format on its own: what the reader accepts beyond what the writer produces.
#include <gtest/gtest.h>

#include "hive_format.h"

namespace vel::reg {
namespace {

TEST(HiveFormat, ReaderAcceptsLenientFormsAndWriterCanonicalises) {
    const std::string text =
        "Vel Registry Hive 1\r\n"
        "; a comment\r\n"
        "[hkey_local_machine\\A\\B]\r\n"          // parent implied, root name in any case
        "\"X\"=dword:0000002A\r\n"
        "\"bin\"=hex:0A,ff\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\a]\r\n"             // the implied parent, named later in other case
        "@=\"\\x41\\x5c\\t\"";                   // no final line end
    Key root;
    ParseError err;
    ASSERT_TRUE(parseHive(text, "HKEY_LOCAL_MACHINE", root, err)) << err.line << ": " << err.message;
    EXPECT_EQ(writeHive(root, "HKEY_LOCAL_MACHINE"),
              "Vel Registry Hive 1\n"
              "\n[HKEY_LOCAL_MACHINE]\n"
              "\n[HKEY_LOCAL_MACHINE\\A]\n"
              "@=\"A\\\\\\t\"\n"
              "\n[HKEY_LOCAL_MACHINE\\A\\B]\n"
              "\"bin\"=hex:0a,ff\n"
              "\"X\"=dword:0000002a\n");
}

TEST(HiveFormat, DeepNestingIsAnError) {
    std::string path = "[HKEY_CURRENT_USER";
    for (size_t i = 0; i < kMaxKeyDepth; ++i) path += "\\k";
    Key root;
    ParseError err;
    EXPECT_TRUE(parseHive("Vel Registry Hive 1\n" + path + "]\n", "HKEY_CURRENT_USER", root, err));
    EXPECT_FALSE(parseHive("Vel Registry Hive 1\n" + path + "\\k]\n", "HKEY_CURRENT_USER", root, err));
    EXPECT_EQ(err.line, 2u);
}

TEST(HiveFormat, EmptyHiveIsTheRootSection) {
    EXPECT_EQ(writeHive(Key{}, "HKEY_CURRENT_USER"), "Vel Registry Hive 1\n\n[HKEY_CURRENT_USER]\n");
}

}  // namespace
}  // namespace vel::reg
