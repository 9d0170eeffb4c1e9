// The output front end over boards of the simulated board driver library.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "../drivers/driver_fixture.h"
#include "board/wvorax_sim_control.h"
#include "shared/hardware.h"
#include "engine/hardware_search.h"
#include "shared/main_state.h"
#include "engine/u70.h"
#include "shared/var.h"
#include "drivers/family.h"
#include "drivers/vorax.h"
#include "platform/ui/ui_gtest.h"
#include "platform/utility/clock_manual.h"
#include "sim/sim_core.h"
#include "sim/sim_test_controls.h"
#include "tests/support/sim_program.h"

namespace {

namespace vx = sim::vorax;

constexpr int kU73 = 0, kP12 = 1, kP31 = 2; // driver slots

class OutputFrontEnd : public UiHarnessTest {
protected:
    void SetUp() override
    {
        UiHarnessTest::SetUp();
        testing_support::UseScenario("vorax_board 0 U73 73005\n"
                                     "vorax_board 1 P12 2007\n"
                                     "vorax_board 2 P31 - base=300\n");
        sim::UseManualClock(true);
        std::snprintf(VelmoraPath, sizeof VelmoraPath, "%s/", VELMORA_TEST_BIN_DIR);
        OpenVoraxDll();
        FindArdenicDevices();
        CreateDeviceTreeFromSerials();
        DeviceTreeInitHardware();
        ASSERT_EQ(DevicesN, 3);
        for (int r = 0; r < 3; ++r) ASSERT_EQ(DevicesTree[r].opened, 1) << r;
        AdcSetting.ttl_out = AdcSetting.ttl_in = 0;
        Language = 1;
    }

    static int RowOfSlot(int slot)
    {
        for (int r = 0; r < DevicesN; ++r)
            if (DevicesTree[r].slot == slot) return r;
        return -1;
    }

    // I/O requests of a board, by command, in order.
    static std::vector<int> Requests(int slot)
    {
        std::vector<int> out;
        for (const auto& c : vx::Calls())
            if (c.name == "IoAsync" && c.slot == slot) out.push_back(c.io().command);
        return out;
    }

    util::ManualClockScope clock_{0};
};

TEST(DacCode, ScalesVoltsByTheCatalogueDacAndTruncates)
{
    struct Case {
        int type_index;
        double volts;
        std::int32_t code;
    };
    // Beyond the DAC's range the code stays at full scale: a larger one
    // would wrap around in the converter.
    const Case cases[] = {
        {5, 2.5, 1024}, {5, -1.0, -409}, {5, 5.0, 2048}, {5, 6.0, 2048}, {5, -6.0, -2048},
        {9, 1.0, 25},   {9, 5.0, 128},   {9, 7.0, 128},  {24, 5.12, 2048},
        {5, 1e12, 2048}, {5, std::nan(""), 0},
    };
    for (const auto& c : cases) {
        DevicesTree[0].type_index = c.type_index;
        EXPECT_EQ(DacCodeOfVolts(0, c.volts), c.code) << c.type_index << " " << c.volts;
    }
    DevicesTree[0] = DeviceTreeStr{};
}

TEST_F(OutputFrontEnd, DacWriteSetsTheCatalogueNumberOfOutputs)
{
    const int p12 = RowOfSlot(kP12);
    EXPECT_EQ(WriteDacVolts(p12, {2.5, -1.0}), 0);
    EXPECT_EQ(vx::DacCode(kP12, 0), 1024);
    EXPECT_EQ(vx::DacCode(kP12, 1), -409);

    // The second catalogue entry of the P12 drives both outputs as well.
    DevicesTree[p12].type_index = 6;
    EXPECT_EQ(WriteDacVolts(p12, {2.5, 0.5}), 0);
    EXPECT_EQ(vx::DacCode(kP12, 1), 204);
    DevicesTree[p12].type_index = 5;

    // The U73 has one output: 1.0 V at 128 codes per 5 V.
    vx::ClearCalls();
    EXPECT_EQ(WriteDacVolts(RowOfSlot(kU73), {1.0, 0.5}), 0);
    EXPECT_EQ(Requests(kU73), std::vector<int>{VORAX_IO_DAC_OUT});
    EXPECT_EQ(vx::DacCode(kU73, 0), 25);
}

TEST_F(OutputFrontEnd, PlugInDacWriteChoosesTheCallOfItsThread)
{
    const int p31 = RowOfSlot(kP31);
    vx::ClearCalls();
    EXPECT_EQ(NewSetDac(p31, 0, 2.56, 0), 0); // user-interface thread: switch on, then write
    EXPECT_EQ(Requests(kP31), (std::vector<int>{VORAX_IO_DAC_ENABLE, VORAX_IO_DAC_OUT}));
    EXPECT_EQ(vx::DacCode(kP31, 0), 1024);
    vx::ClearCalls();
    EXPECT_EQ(NewSetDac(p31, 0, -2.56, 1), 0); // acquisition thread: the write alone
    EXPECT_EQ(Requests(kP31), std::vector<int>{VORAX_IO_DAC_OUT});
    EXPECT_EQ(vx::DacCode(kP31, 0), -1024);
}

TEST_F(OutputFrontEnd, DigitalWordsOfThePanelAndOfThePlugIns)
{
    const int p12 = RowOfSlot(kP12);
    EXPECT_EQ(WriteTtlWord(p12, 0x0F0F), 0);
    EXPECT_EQ(vx::TtlOut(kP12), 0x0F0Fu);
    std::int32_t word = -1;
    EXPECT_EQ(ReadTtlWord(p12, &word), 0);
    EXPECT_EQ(word, 0x0F0F);

    bool shown = false;
    EXPECT_EQ(PluginSetTtl(p12, 0x00A5, &shown), 0);
    EXPECT_TRUE(shown); // what the panel shows next
    EXPECT_EQ(vx::TtlOut(kP12), 0x00A5u);
    word = -1;
    shown = false;
    EXPECT_EQ(PluginGetTtl(p12, &word, &shown), 0);
    EXPECT_EQ(word, 0x00A5);
    EXPECT_TRUE(shown);

    // The ISA board reads only the low eight lines.
    const int p31 = RowOfSlot(kP31);
    EXPECT_EQ(WriteTtlWord(p31, 0x1234), 0);
    EXPECT_EQ(ReadTtlWord(p31, &word), 0);
    EXPECT_EQ(word, 0x34);
}

TEST_F(OutputFrontEnd, ClosedDeviceIsRefusedAndOnlyTheDialogsSaySo)
{
    const int p12 = RowOfSlot(kP12);
    CloseModule(p12);
    vx::ClearCalls();
    uitest::AnswerMessage();
    EXPECT_FALSE(OutputsOpenOrSay(p12));
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].title, "INFO");
    EXPECT_EQ(popups[0].text, "ADC not installed.");

    std::int32_t word = 9;
    bool shown = true;
    EXPECT_EQ(PluginSetTtl(p12, 0x12, &shown), 1);
    EXPECT_FALSE(shown);
    shown = true;
    EXPECT_EQ(PluginGetTtl(p12, &word, &shown), 1);
    EXPECT_FALSE(shown);
    EXPECT_EQ(NewSetDac(p12, 0, 1.0, 0), 1);
    EXPECT_EQ(uitest::Popups().size(), 1u);
    EXPECT_EQ(word, 9);
    EXPECT_TRUE(vx::Calls().empty());
}

TEST_F(OutputFrontEnd, FamiliesWithoutSuchLinesDoNothing)
{
    // The RX920's library answers are not looked at; the P32 is an ISA
    // board with a DAC block but no outputs here.
    const int row = 3;
    for (const char* short_name : {"Plugin", "P32", "KMX61", "RX920"}) {
        DevicesTree[row] = DeviceTreeStr{};
        DevicesTree[row].type_index = FindCatalogueRowByShortName(short_name);
        DevicesTree[row].opened = 1;
        bool shown = false;
        std::int32_t word = 0;
        EXPECT_EQ(WriteDacVolts(row, {1.0, 1.0}), 0) << short_name;
        EXPECT_EQ(WriteTtlWord(row, 5), 0) << short_name;
        EXPECT_EQ(PluginSetTtl(row, 5, &shown), 0) << short_name;
        EXPECT_EQ(ReadTtlWord(row, &word), 0) << short_name;
    }
    // The plug-ins' read of a high-speed device leaves the panel's word alone.
    DevicesTree[row].type_index = FindCatalogueRowByShortName("RX920");
    std::int32_t word = -1;
    bool shown = true;
    EXPECT_EQ(PluginGetTtl(row, &word, &shown), 0);
    EXPECT_FALSE(shown);
    DevicesTree[row] = DeviceTreeStr{};
}

// The digital crate modules of the default simulated set: KMX80 80001,
// KMX81 81001 and KMX82 82002 in one crate.
class CrateDigitalLines : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        DiscoverAndOpen();
        for (const char* serial : {"80001", "81001", "82002"}) ASSERT_EQ(DevicesTree[RowOf(serial)].opened, 1);
    }
};

TEST_F(CrateDigitalLines, PanelDrivesEveryModulePlugInsOnlyRead)
{
    const int in = RowOf("80001"), out = RowOf("81001"), io = RowOf("82002");
    sim::ClearCallLog();
    EXPECT_EQ(WriteTtlWord(out, 0x12345), 0);
    const auto write = Logged("KMX81_WritePort");
    ASSERT_EQ(write.size(), 1u);
    EXPECT_NE(write[0].find("word=0x2345"), std::string::npos) << write[0]; // 16 lines only

    EXPECT_EQ(WriteTtlWord(io, 0xC0), 0);
    std::int32_t word = -1;
    EXPECT_EQ(ReadTtlWord(io, &word), 0);
    EXPECT_EQ(word, 0xC0);

    // A plug-in's output word does not reach the crate's modules.
    sim::ClearCallLog();
    bool shown = true;
    EXPECT_EQ(PluginSetTtl(io, 0x3, &shown), 0);
    EXPECT_TRUE(Logged("KMX82_WritePort").empty());
    EXPECT_FALSE(shown);

    word = -1;
    EXPECT_EQ(PluginGetTtl(in, &word, &shown), 0);
    EXPECT_EQ(word, 0x2345 | 0xC0); // the crate's bus: both output modules
    EXPECT_TRUE(shown);
}

} // namespace
