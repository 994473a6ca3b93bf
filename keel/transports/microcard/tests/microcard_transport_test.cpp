// MicrocardTransport over the real mcard32 stand-in in a temporary installation and the simulated
// card with scripted chips: where the driver is loaded from, its version, the parameter block,
// frames, bits and the driver's error texts. Each case has a library of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "keel/testing/keel_test_env.h"
#include "keel/transports/microcard/microcard_transport.h"
#include "vel/clock.h"
#include "vel/sim/microcard.h"
#include "vel/testing/shared_objects.h"
#include "vel/testing/temp_installation.h"

namespace keel {
namespace {

namespace fs = std::filesystem;
using testing::takeErrorObject;
using Calls = std::vector<std::string>;

// Reports of message rows and of driver codes both come back as this value.
constexpr HRESULT kErr = static_cast<HRESULT>(0x800405EFu);

// The component's message table, written out.
constexpr const char* kInvalidBits = "An invalid bit pattern was read from the Microcard.";
constexpr const char* kNotFound = "mcard32.dll was not found in the proper location.";
constexpr const char* kFunctionMissing = "An mcard32.dll function could not be loaded";
constexpr const char* kWrongVersion =
    "An incorrect mcard32.dll version was loaded. Check that the proper dll version is avalable.";

// Takes the pending error object, so each check consumes it; its description must equal text and
// its interface identifier must be IProgrammer's.
void expectError(HRESULT hr, const std::string& text) {
    EXPECT_EQ(hr, kErr);
    const testing::ErrorObject e = takeErrorObject();
    EXPECT_TRUE(e.present);
    EXPECT_EQ(e.description, text);
    EXPECT_EQ(e.guid, IProgrammer::iid);
}

class MicrocardTransportTest : public ::testing::Test {
protected:
    // Before each case the simulated card is installed for the process, with the scripted chip
    // attached on side 0.
    void SetUp() override {
        vel::sim::Microcard::install(&card);
        card.attach(0, left);
    }
    // Uninstalling keeps one case's card from reaching the next.
    void TearDown() override { vel::sim::Microcard::install(nullptr); }

    // The stand-in in the program folder, an opened transport.
    void open() {
        place(program(), MCARD32_PATH);
        ASSERT_EQ(transport.Open(1), S_OK) << takeErrorObject().description;
        // Clearing the log after Open leaves only the case's own calls in card.calls().
        card.clearLog();
    }
    // The program folder, system folder and KEEL folder of the temporary installation, each
    // holding a file named mcard32.so.
    fs::path program() { return installation.path() / "mcard32.so"; }
    fs::path system() { return installation.path() / "system" / "mcard32.so"; }
    fs::path keel() { return installation.path() / "KEEL" / "mcard32.so"; }
    // Puts a build of the stand-in at path (a null build removes it).
    void place(const fs::path& path, const char* build) {
        std::error_code ec;
        // Removing first, with errors ignored, lets a missing file pass, and it stops copy_file
        // from failing: by default copy_file fails when the target exists.
        fs::remove(path, ec);
        if (!build) return;
        fs::create_directories(path.parent_path());
        fs::copy_file(build, path);
    }
    Calls callsSince(size_t mark) {
        const Calls all = card.calls();
        // A mark past the end gives an empty list instead of an out-of-range iterator.
        return Calls(all.begin() + static_cast<ptrdiff_t>(std::min(mark, all.size())), all.end());
    }

    vel::testing::TempInstallation installation;
    vel::ManualClock clock{1000};
    // While this lives, vel::ProcessClock() is the manual clock, so Open's 1700 ms pause is taken
    // on it.
    vel::ScopedProcessClock scoped{clock};
    vel::sim::Microcard card;
    // Its rate of 250000 sets the timing measured below: 4 * (4,000,000 / 250,000) = 64, read back
    // as 16.
    std::shared_ptr<vel::sim::ScriptedTarget> left = std::make_shared<vel::sim::ScriptedTarget>(250000);
    // Giving each case its own library leaves ProcessMcardLibrary untouched, so every case starts
    // unloaded.
    McardLibrary library;
    MicrocardTransport transport{&library};
};

TEST_F(MicrocardTransportTest, WhereTheDriverIsLoadedFrom) {
    // Bit flags, so one int names any set of the three folders.
    enum Where { Program = 1, System = 2, Keel = 4 };
    struct Case {
        int placed;     // where copies lie
        bool useExisting;
        int loaded;     // the copy loaded; 0: row 3
    };
    // With useExisting, the search finds the program folder's copy before the system folder's, and
    // a system-folder hit falls to the Keel copy or to row 3; without useExisting, only the Keel
    // copy counts.
    const Case cases[] = {
        {Program, true, Program},
        {Program | System | Keel, true, Program},
        {System | Keel, true, Keel},     // the system folder's copy is never loaded
        {System, true, 0},
        {Keel, true, 0},                 // the search does not look into the Keel folder
        {0, true, 0},
        {Program, false, 0},
        {Program | Keel, false, Keel},
        {Keel, false, Keel},
        {System, false, 0},
        {0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "placed " << c.placed << (c.useExisting ? ", existing" : ", Keel only"));
        place(program(), c.placed & Program ? MCARD32_PATH : nullptr);
        place(system(), c.placed & System ? MCARD32_PATH : nullptr);
        place(keel(), c.placed & Keel ? MCARD32_PATH : nullptr);
        // A new library has a load count of 0, so each case's Open searches afresh.
        McardLibrary fresh;
        MicrocardTransport t(&fresh);
        ASSERT_EQ(t.put_UseExistingMcard32(c.useExisting ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
        const HRESULT hr = t.Open(1);
        if (c.loaded == 0) {
            expectError(hr, kNotFound);
            EXPECT_FALSE(fresh.loaded());
            EXPECT_EQ(fresh.path(), fs::path());
        } else {
            EXPECT_EQ(hr, S_OK) << takeErrorObject().description;
            EXPECT_EQ(fresh.path(), c.loaded == Program ? program() : keel());
            EXPECT_EQ(fresh.loadCount(), 1);
        }
        // Close succeeds even after a failed load, while the table still holds the placeholders.
        ASSERT_EQ(t.Close(), S_OK);
        // No case maps the system folder's file, not even the cases that load the Keel copy in its
        // place.
        EXPECT_FALSE(vel::testing::isLoaded(system()));
    }
}

TEST_F(MicrocardTransportTest, TheKeelCopyIsFoundWhateverItsCase) {
    // The folder name is lower case and the file name mixed case, yet the Keel copy is still
    // found; path() gives the name as it lies on disk.
    place(installation.path() / "keel" / "MCard32.so", MCARD32_PATH);
    ASSERT_EQ(transport.put_UseExistingMcard32(VARIANT_FALSE), S_OK);
    ASSERT_EQ(transport.Open(1), S_OK) << takeErrorObject().description;
    EXPECT_EQ(library.path(), installation.path() / "keel" / "MCard32.so");
}

TEST_F(MicrocardTransportTest, AWindowsDirectoryOf4079CharactersHasNoKeelCopy) {
    // Windows directories whose names are exactly 4078 and 4079 characters long, each with its
    // Keel folder's copy.
    const auto folderOfLength = [&](size_t length, char fill) {
        fs::path p = installation.path() / std::string(1, fill);
        // Appends folders of up to 200 characters until the path is exactly length long. When 201
        // or 202 characters remain, a 150-character folder is used instead, so the last folder
        // never ends up with room for its separator alone.
        while (p.string().size() < length) {
            const size_t left = length - p.string().size() - 1;
            p /= std::string(left > 200 && left - 200 < 2 ? 150 : std::min<size_t>(left, 200), fill);
        }
        place(p / "KEEL" / "mcard32.so", MCARD32_PATH);
        return p;
    };
    // 4078 is the longest accepted name, since the limit requires fewer than 4079 characters.
    const fs::path shorter = folderOfLength(4078, 'v');
    const fs::path longer = folderOfLength(4079, 'w');
    ASSERT_EQ(shorter.string().size(), 4078u);
    ASSERT_EQ(longer.string().size(), 4079u);

    ::setenv("VEL_WINDOWS_DIR", longer.c_str(), 1);
    ASSERT_EQ(transport.put_UseExistingMcard32(VARIANT_FALSE), S_OK);
    // With the Windows directory set to the 4079-character folder, its copy is refused and never
    // mapped.
    expectError(transport.Open(1), kNotFound);
    EXPECT_FALSE(vel::testing::isLoaded(longer / "KEEL" / "mcard32.so"));
    ::setenv("VEL_WINDOWS_DIR", shorter.c_str(), 1);
    // The failed Open left the library unloaded, so this Open on the same transport searches again
    // and takes the shorter folder's copy.
    EXPECT_EQ(transport.Open(1), S_OK) << takeErrorObject().description;
    EXPECT_EQ(library.path(), shorter / "KEEL" / "mcard32.so");
    ::unsetenv("VEL_WINDOWS_DIR");
}

TEST_F(MicrocardTransportTest, VersionsAndMissingFunctions) {
    place(program(), MCARD32_PATH);
    // Missing numbers count as 0, so "3" and "3.0" are read as 3.0.0 and fail. Text after the
    // numbers, as in "3.0.11 beta", is ignored. A number too large for 32 bits, or no number at
    // all, fails with row 5.
    const struct {
        const char* version;
        bool accepted;
    } cases[] = {
        {"3.0.10", false}, {"3.0.11", true},  {"3.1", true},         {"3", false},     {"3.0", false},
        {"2.9.99", false}, {"4", true},       {"3.0.11 beta", true}, {"x.1", false},   {"", false},
        {"3.0.99999999999", false},           {"2147483647.0.0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        card.setVersion(c.version);
        McardLibrary fresh;
        MicrocardTransport t(&fresh);
        const HRESULT hr = t.Open(1);
        if (c.accepted) {
            EXPECT_EQ(hr, S_OK) << takeErrorObject().description;
        } else {
            expectError(hr, kWrongVersion);
            EXPECT_FALSE(fresh.loaded());
        }
        t.Close();
    }
    // A failing GetVersion carries the driver's code.
    card.failCall("microcardGetVersion", 1005);
    // A failing GetVersion is reported with the driver's own code and text, not with row 5.
    McardLibrary failing;
    expectError(MicrocardTransport(&failing).Open(1),
                "Microcard Error 1005:  Microcard status could not be obtained - Microcard was not initialized "
                "properly.");

    // A driver without microcardDSDSetID (in the Keel folder: the program folder's file stays mapped).
    place(keel(), MCARD32_WITHOUT_ID_PATH);
    McardLibrary partial;
    MicrocardTransport keelOnly(&partial);
    ASSERT_EQ(keelOnly.put_UseExistingMcard32(VARIANT_FALSE), S_OK);
    // Binding stops at the missing function: the result is row 4, and the library stays unloaded.
    expectError(keelOnly.Open(1), kFunctionMissing);
    EXPECT_FALSE(partial.loaded());
}

TEST_F(MicrocardTransportTest, ConfigureForChipSetsBlockTwoByteForByte) {
    open();
    std::array<uint8_t, MCARD_PARAMS_SIZE> pattern{};
    // Each byte gets its own value, counting up from 0xA0, so any byte written by mistake shows.
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(0xA0 + i);
    pattern[0] = 1;  // the alternate read was on
    // Offsets 10, 18, 20 and 22 little-endian, offset 28 one byte: written out by hand.
    const auto with = [&](std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
        // The expected block is the pattern with byte 0 (the alternate read) cleared and the given
        // bytes written.
        std::array<uint8_t, MCARD_PARAMS_SIZE> b = pattern;
        b[0] = 0;
        for (const auto& [at, v] : bytes) b[at] = v;
        return b;
    };
    // 14029 = 0x36CD, 1000 = 0x03E8, 10000 = 0x2710, mode 2.
    const auto kr930 = with({{10, 0xCD}, {11, 0x36}, {18, 0xE8}, {19, 0x03}, {20, 0x10}, {21, 0x27},
                             {22, 0xE8}, {23, 0x03}, {28, 2}});
    // 16000 = 0x3E80, 1500 = 0x05DC, 5000 = 0x1388, mode 1.
    const auto kp811 = with({{10, 0x80}, {11, 0x3E}, {18, 0xDC}, {19, 0x05}, {20, 0x88}, {21, 0x13},
                             {22, 0xE8}, {23, 0x03}, {28, 1}});
    // Types 0, 4, 7 and 9 have no setting, so only byte 0 changes for them.
    const struct {
        int32_t type;
        std::array<uint8_t, MCARD_PARAMS_SIZE> block;
    } cases[] = {{1, kr930}, {3, kr930}, {2, kp811}, {0, with({})}, {4, with({})}, {7, with({})}, {9, with({})}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        card.setParamBlock(pattern);
        card.clearLog();
        ASSERT_EQ(transport.ConfigureForChip(fLeft, c.type), S_OK);
        EXPECT_EQ(card.paramBlock(), c.block);
        // One read and one write of block 2 for every type.
        EXPECT_EQ(card.calls(), (Calls{"microcardGetParamsEx(2)", "microcardSetParamsEx(2)"}));
    }
    card.failCall("microcardSetParamsEx", 1006);
    // The text is the table's entry for 1006, whichever call returned that code.
    expectError(transport.ConfigureForChip(fLeft, 1), "Microcard Error 1006:  Could not get the parameters from the Microcard.");
}

TEST_F(MicrocardTransportTest, FramesOfTransfersAndBurns) {
    open();
    // A transfer sends its bits, then leaves the slots to the chip: the frame is as long as the reply.
    left->queueReply({0x00, 0x0A, 0xF0});
    // The queued reply of 20 bits is two full bytes, then 0xF0 carrying the last four bits.
    const uint8_t command[] = {0xB5};
    uint8_t reply[3] = {};
    // 8 bits sent and 20 received give a 20-slot frame whose first 8 slots are driven with 0xB5.
    ASSERT_EQ(transport.Transfer(fLeft, command, reply, 8, 20), S_OK);
    auto frames = card.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].slots, 20u);
    EXPECT_EQ(frames[0].hostSlots, 8u);
    EXPECT_EQ(frames[0].host, (std::vector<uint8_t>{0xB5, 0x00, 0x00}));
    EXPECT_FALSE(frames[0].burn);
    // 20 reply entries packed: the last byte shifted to its top bits.
    EXPECT_EQ(reply[0], 0x00);
    EXPECT_EQ(reply[1], 0x0A);
    EXPECT_EQ(reply[2], 0xF0);
    // More bits to send than to receive: the frame is the reply's length.
    const uint8_t longer[] = {0xFF, 0xFF};
    ASSERT_EQ(transport.Transfer(fLeft, longer, reply, 16, 12), S_OK);
    // Only the first 12 of the 16 ones go out, packed as 0xFF, 0xF0.
    EXPECT_EQ(card.frames().back().slots, 12u);
    EXPECT_EQ(card.frames().back().host, (std::vector<uint8_t>{0xFF, 0xF0}));

    // Duplex burns: the analog types pass the flag, the digital ones 0.
    const struct {
        int32_t type;
        uint8_t burn;
        std::string call;
    } cases[] = {{2, 1, "microcardReadWriteRaw(44, 1)"}, {1, 1, "microcardReadWriteRaw(44, 1)"},
                 {3, 1, "microcardReadWriteRaw(44, 1)"}, {0, 1, "microcardReadWriteRaw(44, 1)"},
                 {4, 1, "microcardReadWriteRaw(44, 0)"}, {5, 1, "microcardReadWriteRaw(44, 0)"},
                 {6, 1, "microcardReadWriteRaw(44, 0)"}, {7, 1, "microcardReadWriteRaw(44, 0)"},
                 {2, 0, "microcardReadWriteRaw(44, 0)"}};
    // 44 bits fill five bytes and the top half of the sixth; the low half of 0xB0 is zero, so the
    // packed host bits equal data.
    const uint8_t data[6] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xB0};
    uint8_t back[6] = {};
    // Type 0 is not a digital type, so its burn flag passes; the last case shows that a zero flag
    // stays zero.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " burn " << int(c.burn));
        card.clearLog();
        ASSERT_EQ(transport.TransferDuplex(fLeft, data, back, 8, 44, c.burn, c.type), S_OK);
        EXPECT_EQ(card.calls(), Calls{c.call});
        EXPECT_EQ(card.frames().back().host, std::vector<uint8_t>(data, data + 6));
        // Every one of the 44 slots is driven by the host.
        EXPECT_EQ(card.frames().back().hostSlots, 44u);
    }
}

TEST_F(MicrocardTransportTest, PackedBitsAndInvalidEntries) {
    const uint8_t entries[] = {1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1};
    // Both bytes start as 0x55, to show that packing overwrites them.
    uint8_t out[2] = {0x55, 0x55};
    ASSERT_EQ(MicrocardTransport::PackBits(out, entries, 12), S_OK);
    // 1,0,1,0,1,0,1,0 packs to 0xAA; the last four ones give 0x0F, which is shifted up to 0xF0.
    EXPECT_EQ(out[0], 0xAA);
    EXPECT_EQ(out[1], 0xF0);
    uint8_t expanded[12] = {};
    // Expanding the packed bytes gives back the twelve entries.
    MicrocardTransport::ExpandBits(expanded, out, 12);
    EXPECT_EQ(std::vector<uint8_t>(expanded, expanded + 12), std::vector<uint8_t>(entries, entries + 12));

    // A reply entry that is neither 0 nor 1.
    open();
    // The next reply holds an entry that is neither 0 nor 1, which PackBits rejects with row 1.
    card.corruptNextReply(9, 3);
    const uint8_t command[] = {0xB5};
    uint8_t reply[2] = {};
    expectError(transport.Transfer(fLeft, command, reply, 8, 16), kInvalidBits);
    card.corruptNextReply(0, 2);
    // The same check holds for a duplex frame, here of a digital type with no burn.
    expectError(transport.TransferDuplex(fLeft, command, reply, 8, 8, 0, 4), kInvalidBits);
}

TEST_F(MicrocardTransportTest, ReadBitsFallsBackOnTheAlternateRead) {
    open();
    std::array<uint8_t, MCARD_PARAMS_SIZE> block{};
    block[0] = 1;
    // Byte 5 only checks that the rest of the block is written back unchanged.
    block[5] = 0x77;
    card.setParamBlock(block);
    left->queueReply({0xD2, 0x82});
    uint8_t out[2] = {};
    // The normal read works: byte 0 is 0 before it and stays so.
    ASSERT_EQ(transport.ReadBits(fLeft, out, 16), S_OK);
    EXPECT_EQ(out[0], 0xD2);
    EXPECT_EQ(out[1], 0x82);
    EXPECT_EQ(card.calls(), (Calls{"microcardGetParamsEx(2)", "microcardSetParamsEx(2)",
                                   "microcardReadWriteRaw(16, 0)", "microcardGetTiming()"}));
    EXPECT_EQ(card.paramBlock()[0], 0);
    EXPECT_EQ(card.paramBlock()[5], 0x77);
    // Only the four command slots are driven, all with 0; the other twelve slots are the chip's.
    EXPECT_EQ(card.frames().back().hostSlots, 4u);
    EXPECT_EQ(card.frames().back().host, (std::vector<uint8_t>{0x00, 0x00}));

    // Normal reads fail: the alternate one is taken, and kept.
    card.setNormalReadsFail(true);
    // With normal reads failing, the first raw read fails, byte 0 is set to 1 and the read is
    // repeated.
    card.clearLog();
    left->queueReply({0xD2, 0x22});
    ASSERT_EQ(transport.ReadBits(fLeft, out, 16), S_OK) << takeErrorObject().description;
    EXPECT_EQ(out[1], 0x22);
    EXPECT_EQ(card.calls(), (Calls{"microcardGetParamsEx(2)", "microcardSetParamsEx(2)",
                                   "microcardReadWriteRaw(16, 0)", "microcardSetParamsEx(2)",
                                   "microcardReadWriteRaw(16, 0)", "microcardGetTiming()"}));
    // The alternate read worked, so byte 0 stays 1 in the card.
    EXPECT_EQ(card.paramBlock()[0], 1);
    EXPECT_EQ(left->frames().size(), 2u);

    // Both fail: byte 0 back to 0, the second code reported.
    card.setNormalReadsFail(false);
    card.clearLog();
    // Counted from the current call count, first and first + 2 pick the two ReadWriteRaw calls of
    // this read: the normal read and the alternate one.
    const size_t first = card.callCount() + 2;
    card.failCallNumber(first, 1009);
    card.failCallNumber(first + 2, 1012);
    expectError(transport.ReadBits(fLeft, out, 16),
                "Microcard Error 1012:  No response from the hearing aid - aid may not be connected.");
    EXPECT_EQ(card.paramBlock()[0], 0);
    // The last call writes byte 0 back to 0.
    EXPECT_EQ(callsSince(0).back(), "microcardSetParamsEx(2)");
}

TEST_F(MicrocardTransportTest, TimingSidesAndDriverTexts) {
    open();
    ASSERT_EQ(transport.SelectSide(fRight), S_OK);
    // fRight is side 1, sent with the flags 3 that every SelectSide passes.
    EXPECT_EQ(card.side(), 1);
    EXPECT_EQ(card.sideFlags(), 3);
    // The right side is empty.
    int32_t timing = -1;
    // Nothing is attached on side 1, so the frame fails with code 1009.
    expectError(transport.MeasureTiming(fRight, &timing),
                "Microcard Error 1009:  No response from the hearing aid - aid may not be connected.");
    ASSERT_EQ(transport.SelectSide(fLeft), S_OK);
    card.clearLog();
    ASSERT_EQ(transport.MeasureTiming(fLeft, &timing), S_OK);
    EXPECT_EQ(timing, 16);  // 4 * (4,000,000 / 250,000) >> 2
    EXPECT_EQ(card.calls(), (Calls{"microcardReadWriteRaw(8, 0)", "microcardGetTiming()"}));
    // The four driven slots are all 0.
    EXPECT_EQ(card.frames().back().host, (std::vector<uint8_t>{0x00}));
    EXPECT_EQ(card.frames().back().hostSlots, 4u);
    // At a slower rate, 4 * (4,000,000 / 4000) = 4000, read back as 1000.
    left->setBitRate(4000);
    ASSERT_EQ(transport.MeasureTiming(fLeft, &timing), S_OK);
    EXPECT_EQ(timing, 1000);

    // Every code of the driver's table, and one outside it.
    const struct {
        int32_t code;
        const char* text;
    } texts[] = {
        {1000, "Microcard DLL not initialized."},
        {1007, "Timeout error."},
        {1015, "Cannot determine which COM port to use."},
        {1016, "Invalid parameters in the function call - may be illegal number of bits."},
        {1024, "Microcard indicates a Receiver Buffer Underrun."},
        {1027, "Microcard Bad Parameter."},
        {999, "Unknown error"},
        {1028, "Unknown error"},
        {1099, "Unknown error"},
    };
    // Both ends of the driver's table, and codes just outside it, which give "Unknown error".
    for (const auto& t : texts) {
        SCOPED_TRACE(t.code);
        // Each code in turn is made SetSide's result, and the report must carry its text with two
        // spaces after the colon.
        card.failCall("microcardSetSide", t.code);
        expectError(transport.SelectSide(fLeft), "Microcard Error " + std::to_string(t.code) + ":  " + t.text);
    }
    uint32_t speed = 0;
    uint8_t pause = 0;
    ASSERT_EQ(transport.GetTopSpeed(&speed), S_OK);
    ASSERT_EQ(transport.NeedsBurnPause(&pause), S_OK);
    // The fixed top speed, and a burn pause that is always asked for.
    EXPECT_EQ(speed, 16000u);
    EXPECT_EQ(pause, 1);
}

}  // namespace
}  // namespace keel
