// The Alder-platform members through OrvUSB and a simulated KC7302: the base configuration with
// its look-up tables, program words and trimmer words, mute, the low-battery option, the number of
// memories, and the members that name the product's pairing.
#include <gtest/gtest.h>

#include <vector>

#include "keel/testing/keel_test_env.h"
#include "product_library_fixture.h"

namespace {

using keel::test::ProductLibraryFixture;
using keel::testing::takeErrorObject;
using vel::sim::Page;

std::uint16_t word(const Page& page, int w) { return static_cast<std::uint16_t>((page[2 * w] << 8) | page[2 * w + 1]); }

// The stand-in base configuration: word w of block b holds (b << 8) | w.
std::uint16_t baseWord(int block, int w) { return static_cast<std::uint16_t>(((block & 0xFF) << 8) | w); }

class Alder : public ProductLibraryFixture {
protected:
    vel::ComPtr<IAlderProduct8> alder(std::u16string_view library, std::u16string_view name) {
        return product(library, name).as<IAlderProduct8>();
    }

    // Sub-addresses of the frames that wrote non-volatile pages (command 1), in order.
    std::vector<std::uint32_t> burnt() const {
        std::vector<std::uint32_t> out;
        for (const vel::sim::ChipCommand& c : chip->log())
            if (c.header[2] == 0x7D && !c.data.empty() && (c.c & ~0x08) == 0x01) out.push_back(c.a);
        return out;
    }
};

std::vector<std::uint32_t> kx3ExtendedBurn() {
    std::vector<std::uint32_t> out;
    for (std::uint32_t b = 14; b <= 55; ++b) out.push_back(2 * b);
    for (std::uint32_t b = 78; b <= 116; ++b) out.push_back(2 * b);
    for (std::uint32_t b : {251, 252, 255}) out.push_back(2 * b);
    // The look-up tables: 251..254 zero, 94 from block 12, 113 skipped; then the trimmer block.
    for (std::uint32_t b : {251, 252, 253, 254, 94, 255}) out.push_back(2 * b);
    return out;
}

TEST_F(Alder, ProgramBaseConfigBurnsTheBaseConfigurationOnce) {
    connect(13);
    vel::ComPtr<IAlderProduct8> p = alder(u"KX3_extended_mode_v1_1Cfg", u"KX3_extended");
    // The scratch pages, the chip's control and platform pages and the second memory's pages.
    std::vector<Page> kept;
    for (int b = 56; b <= 77; ++b) kept.push_back(chip->nvPage(b));
    ASSERT_EQ(p->ProgramBaseConfig(prg.get(), fLeft, VARIANT_TRUE), S_OK) << takeErrorObject().description;
    EXPECT_EQ(burnt(), kx3ExtendedBurn());
    EXPECT_TRUE(chip->violations().empty());

    // The seven program words of the fitting: two memories, clock 2048000 Hz, ProductValueA 1.1.
    struct Patched {
        int block, w;
        std::uint16_t value;
    };
    const Patched patched[] = {{54, 13, 0x4C01}, {82, 13, 0x7409}, {86, 12, 0x54DE}, {91, 0, 0x540A},
                               {91, 4, 0x6002},  {96, 0, 0x7403},  {114, 6, 0x5CA1}};
    for (int b = 14; b <= 116; ++b) {
        if (b > 55 && b < 78) continue;
        const Page page = chip->nvPage(b);
        for (int w = 0; w < 16; ++w) {
            std::uint16_t expected = baseWord(b, w);
            for (const Patched& x : patched)
                if (x.block == b && x.w == w) expected = x.value;
            // Block 94 holds bits 0..44 of register block 12, the third tone generator that no
            // product sets: 0 Hz, period 0, level 0 dB (bits 25..44: 1.0 in Q(20, 19, -1), 0x7FFFF).
            if (b == 94) expected = w == 1 ? 0x003F : w == 2 ? 0xFFF8 : 0;
            ASSERT_EQ(word(page, w), expected) << "block " << b << " word " << w;
        }
    }
    for (int b : {251, 252, 253, 254}) EXPECT_EQ(chip->nvPage(b), Page{}) << b;
    const Page trimmers = chip->nvPage(255);
    for (int w = 0; w < 16; ++w) {
        const bool unassigned = w == 2 || w == 3 || (w >= 6 && w <= 13);
        EXPECT_EQ(word(trimmers, w), unassigned ? 0x0AC0 : w == 15 ? 0x1C6F : baseWord(255, w)) << w;
    }
    for (int b = 56; b <= 77; ++b) EXPECT_EQ(chip->nvPage(b), kept[static_cast<size_t>(b - 56)]) << "page " << b;
}

TEST_F(Alder, AStuckBurnBitFailsTheVerification) {
    connect(13);
    chip->setStuckBit(3, true);
    vel::ComPtr<IAlderProduct8> p = alder(u"KX3_extended_mode_v1_1Cfg", u"KX3_extended");
    EXPECT_EQ(p->ProgramBaseConfig(prg.get(), fLeft, VARIANT_TRUE), static_cast<HRESULT>(0x800405EF));
    EXPECT_EQ(takeErrorObject().description,
              "Burn verification failed.  The settings were not correctly programmed into the device.");
}

TEST_F(Alder, TheTwoProductLibraryBurnsTrimmerWordsAndTables) {
    connect(6);
    vel::ComPtr<IAlderProduct5> p = product(u"Vel_Standard_LibraryCfg", u"KX3").as<IAlderProduct5>();
    ASSERT_EQ(p->ProgramBaseConfig(prg.get(), fLeft, VARIANT_TRUE), S_OK) << takeErrorObject().description;
    // Trimmers 0..7 carry the eight trimmer slots (values 0x70..0x77).
    const Page trimmers = chip->nvPage(255);
    for (int t = 0; t < 8; ++t) EXPECT_EQ(word(trimmers, 6 + t), 0x1C70 + t) << t;
    // One table per trimmer parameter in blocks 117..124, each written.
    const std::vector<std::uint32_t> sequence = burnt();
    for (std::uint32_t b = 117; b <= 124; ++b)
        EXPECT_NE(std::find(sequence.begin(), sequence.end(), 2 * b), sequence.end()) << b;
    // Crossover 0.5..3.15 kHz: eight different crossover coefficients, then zeros.
    const Page crossover = chip->nvPage(117);
    for (int i = 1; i < 8; ++i) EXPECT_NE(word(crossover, i), word(crossover, i - 1)) << i;
    for (int i = 8; i < 16; ++i) EXPECT_EQ(word(crossover, i), 0) << i;
    // The ProductValueA of the earlier framework (1.135) in code 44's word.
    EXPECT_EQ(word(chip->nvPage(86), 12), 0x54E0);
    // Trimmer word codes: slot 1's words 0x3280 | (m + 17), 0x5C00 | m, 0x3280 | m with m = 1.
    EXPECT_EQ(word(chip->nvPage(100), 0), 0x3292);
    EXPECT_EQ(word(chip->nvPage(100), 1), 0x5C01);
    EXPECT_EQ(word(chip->nvPage(100), 2), 0x3281);
}

TEST_F(Alder, MuteBothWays) {
    connect(13);
    vel::ComPtr<IAlderProduct8> p = alder(u"KX3_extended_mode_v1_1Cfg", u"KX3_extended");
    for (const auto& [mute, sub] : {std::pair{VARIANT_TRUE, 43u}, std::pair{VARIANT_FALSE, 42u}}) {
        chip->clearLog();
        ASSERT_EQ(p->Mute(prg.get(), fLeft, mute), S_OK);
        std::vector<vel::sim::ChipCommand> commands;
        for (const vel::sim::ChipCommand& c : chip->log())
            if (c.header[2] == 0x7D && c.c == 26) commands.push_back(c);  // 26 carries the bank bit already
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].a, sub);
        EXPECT_TRUE(commands[0].data.empty());
    }
}

TEST_F(Alder, BatteryOptionAndMemories) {
    connect(13);
    vel::ComPtr<IAlderProduct8> p = alder(u"KX3_extended_mode_v1_1Cfg", u"KX3_extended");
    ASSERT_EQ(p->ProgramBaseConfig(prg.get(), fLeft, VARIANT_FALSE), S_OK);
    VARIANT_BOOL on = VARIANT_FALSE;
    ASSERT_EQ(p->IsVBatEnabled(prg.get(), fLeft, &on), S_OK);
    EXPECT_EQ(on, VARIANT_TRUE);  // word 15 0x1C6F
    ASSERT_EQ(p->VBatEnable(prg.get(), fLeft, VARIANT_FALSE), S_OK) << takeErrorObject().description;
    EXPECT_EQ(word(chip->nvPage(255), 15), 0x0AC0);
    ASSERT_EQ(p->IsVBatEnabled(prg.get(), fLeft, &on), S_OK);
    EXPECT_EQ(on, VARIANT_FALSE);
    ASSERT_EQ(p->VBatEnable(prg.get(), fLeft, VARIANT_TRUE), S_OK);
    EXPECT_EQ(word(chip->nvPage(255), 15), 0x1C6F);
    VARIANT_BOOL exists = VARIANT_FALSE;
    ASSERT_EQ(p->VBatIDExists(&exists), S_OK);
    EXPECT_EQ(exists, VARIANT_TRUE);

    LONG n = 0;
    ASSERT_EQ(p->GetMaxNumMemories(prg.get(), fLeft, &n), S_OK);
    EXPECT_EQ(n, 2);
    ASSERT_EQ(p->SetMaxNumMemories(prg.get(), fLeft, 1), S_OK);
    EXPECT_EQ(word(chip->nvPage(54), 13), 0x4C00);
    ASSERT_EQ(p->GetMaxNumMemories(prg.get(), fLeft, &n), S_OK);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(p->SetMaxNumMemories(prg.get(), fLeft, 5), static_cast<HRESULT>(0x800405F0));
    EXPECT_EQ(takeErrorObject().description, "The number of memories must be an integer between 1 and 4. [PROL]");

    // No table of the base configuration belongs to a memory: nothing to burn.
    chip->clearLog();
    ASSERT_EQ(p->BurnMemSpecificLUT(prg.get(), fLeft, 0, VARIANT_TRUE), S_OK);
    ASSERT_EQ(p->BurnMemSpecificLUT(prg.get(), fLeft, 1, VARIANT_TRUE), S_OK);
    EXPECT_TRUE(chip->log().empty());
}

// What each product says about itself.
TEST_F(Alder, PairingMemoriesAndHybrid) {
    struct Row {
        std::u16string_view library, product;
        VARIANT_BOOL field;
        SHORT otherLibrary, otherProduct, memories;
    };
    const Row rows[] = {
        {u"KX3_extended_mode_v1_1Cfg", u"KX3_extended", VARIANT_FALSE, -1, -1, 2},
        {u"KX5_extended_mode_v1_1Cfg", u"KX5_extended", VARIANT_FALSE, -1, -1, 1},
        {u"Vel_Standard_LibraryCfg", u"KX3", VARIANT_FALSE, 7, 0, 2},
        {u"Vel_Standard_LibraryCfg", u"KX3_2502", VARIANT_FALSE, 7, 1, 2},
        {u"Vel_Standard_Library", u"KX3", VARIANT_TRUE, 6, 0, 2},
        {u"Vel_Standard_Library", u"KX3_2502", VARIANT_TRUE, 6, 1, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.library.begin(), r.library.end()) + "." +
                     std::string(r.product.begin(), r.product.end()));
        vel::ComPtr<IAlderProduct5> p = product(r.library, r.product).as<IAlderProduct5>();
        ASSERT_TRUE(p);
        VARIANT_BOOL b = 1;
        ASSERT_EQ(p->IsFieldProduct(&b), S_OK);
        EXPECT_EQ(b, r.field);
        ASSERT_EQ(p->InTrimmerMode(&b), S_OK);
        EXPECT_EQ(b, VARIANT_FALSE);
        SHORT v = 0;
        ASSERT_EQ(p->OtherLibraryID(&v), S_OK);
        EXPECT_EQ(v, r.otherLibrary);
        ASSERT_EQ(p->OtherProductID(&v), S_OK);
        EXPECT_EQ(v, r.otherProduct);
        ASSERT_EQ(p->NumberOfMemories(&v), S_OK);
        EXPECT_EQ(v, r.memories);
        if (vel::ComPtr<IAlderProduct7> later = p.as<IAlderProduct7>()) {
            INT hybrid = 0;
            ASSERT_EQ(later->get_HybridVal(&hybrid), S_OK);
            EXPECT_EQ(hybrid, 1);
        }
    }
}

}  // namespace
