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

TEST_F(OutputFrontEnd, BoardSetDacsWritesTheCatalogueNumberOfOutputs)
{
    AdcSetting.dac_volts[0] = 2.5;
    AdcSetting.dac_volts[1] = -1.0;
    const int p12 = RowOfSlot(kP12);
    EXPECT_EQ(BoardSetDacs(p12), 0);
    EXPECT_EQ(vx::DacCode(kP12, 0), 1024);
    EXPECT_EQ(vx::DacCode(kP12, 1), -409);

    // The second catalogue entry of the P12 drives both outputs as well.
    DevicesTree[p12].type_index = 6;
    AdcSetting.dac_volts[1] = 0.5;
    EXPECT_EQ(BoardSetDacs(p12), 0);
    EXPECT_EQ(vx::DacCode(kP12, 1), 204);
    DevicesTree[p12].type_index = 5;

    // The U73 has one output: 1.0 V at 128 codes per 5 V.
    AdcSetting.dac_volts[0] = 1.0;
    vx::ClearCalls();
    EXPECT_EQ(BoardSetDacs(RowOfSlot(kU73)), 0);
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

TEST_F(OutputFrontEnd, DigitalWordsGoThroughTheSettingsAndThePlugInsArguments)
{
    const int p12 = RowOfSlot(kP12);
    AdcSetting.ttl_out = 0x0F0F;
    EXPECT_EQ(BoardSetTtl(p12), 0);
    EXPECT_EQ(vx::TtlOut(kP12), 0x0F0Fu);
    EXPECT_EQ(BoardGetTtl(p12), 0);
    EXPECT_EQ(AdcSetting.ttl_in, 0x0F0F);

    EXPECT_EQ(NewSetTtl(p12, 0x00A5), 0);
    EXPECT_EQ(AdcSetting.ttl_out, 0x00A5); // what the panel shows next
    EXPECT_EQ(vx::TtlOut(kP12), 0x00A5u);
    std::int32_t word = -1;
    EXPECT_EQ(NewGetTtl(p12, &word), 0);
    EXPECT_EQ(word, 0x00A5);

    // The ISA board reads only the low eight lines.
    const int p31 = RowOfSlot(kP31);
    AdcSetting.ttl_out = 0x1234;
    EXPECT_EQ(BoardSetTtl(p31), 0);
    EXPECT_EQ(BoardGetTtl(p31), 0);
    EXPECT_EQ(AdcSetting.ttl_in, 0x34);
}

TEST_F(OutputFrontEnd, ClosedDeviceIsRefusedAndOnlyTheDialogsSaySo)
{
    const int p12 = RowOfSlot(kP12);
    CloseModule(p12);
    AdcSetting.ttl_out = 0x77;
    AdcSetting.ttl_in = 0x55;
    vx::ClearCalls();
    uitest::AnswerMessage();
    EXPECT_EQ(BoardSetTtl(p12), 1);
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].title, "INFO");
    EXPECT_EQ(popups[0].text, "ADC not installed.");

    std::int32_t word = 9;
    EXPECT_EQ(NewSetTtl(p12, 0x12), 1);
    EXPECT_EQ(NewGetTtl(p12, &word), 1);
    EXPECT_EQ(NewSetDac(p12, 0, 1.0, 0), 1);
    EXPECT_EQ(uitest::Popups().size(), 1u);
    EXPECT_EQ(word, 9);
    EXPECT_EQ(AdcSetting.ttl_out, 0x77);
    EXPECT_EQ(AdcSetting.ttl_in, 0x55);
    EXPECT_TRUE(vx::Calls().empty());
}

TEST_F(OutputFrontEnd, FamiliesWithoutSuchLinesDoNothing)
{
    struct Case {
        const char* short_name;
        int set_dacs, set_ttl, new_set_ttl, get_ttl;
    };
    const Case cases[] = {
        {"Plugin", 0, 0, 0, 0},
        {"P32", 0, 0, 0, 0}, // an ISA board with a DAC block but no outputs here
        {"KMX61", 0, 0, 0, 0},
        {"RX920", 0, 0, 0, 0}, // its library's answers are not looked at
    };
    const int row = 3;
    for (const auto& c : cases) {
        DevicesTree[row] = DeviceTreeStr{};
        DevicesTree[row].type_index = FindCatalogueRowByShortName(c.short_name);
        DevicesTree[row].opened = 1;
        EXPECT_EQ(BoardSetDacs(row), c.set_dacs) << c.short_name;
        EXPECT_EQ(BoardSetTtl(row), c.set_ttl) << c.short_name;
        EXPECT_EQ(NewSetTtl(row, 5), c.new_set_ttl) << c.short_name;
        EXPECT_EQ(BoardGetTtl(row), c.get_ttl) << c.short_name;
    }
    // The plug-ins' read of a high-speed device leaves the panel's word alone.
    DevicesTree[row].type_index = FindCatalogueRowByShortName("RX920");
    AdcSetting.ttl_in = 0x66;
    std::int32_t word = -1;
    EXPECT_EQ(NewGetTtl(row, &word), 0);
    EXPECT_EQ(AdcSetting.ttl_in, 0x66);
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
    AdcSetting.ttl_out = 0x12345;
    EXPECT_EQ(BoardSetTtl(out), 0);
    const auto write = Logged("KMX81_WritePort");
    ASSERT_EQ(write.size(), 1u);
    EXPECT_NE(write[0].find("word=0x2345"), std::string::npos) << write[0]; // 16 lines only

    AdcSetting.ttl_out = 0xC0;
    EXPECT_EQ(BoardSetTtl(io), 0);
    EXPECT_EQ(BoardGetTtl(io), 0);
    EXPECT_EQ(AdcSetting.ttl_in, 0xC0);

    // A plug-in's output word does not reach the crate's modules.
    sim::ClearCallLog();
    EXPECT_EQ(NewSetTtl(io, 0x3), 0);
    EXPECT_TRUE(Logged("KMX82_WritePort").empty());
    EXPECT_EQ(AdcSetting.ttl_out, 0xC0);

    std::int32_t word = -1;
    AdcSetting.ttl_in = 0;
    EXPECT_EQ(NewGetTtl(in, &word), 0);
    EXPECT_EQ(word, 0x2345 | 0xC0); // the crate's bus: both output modules
    EXPECT_EQ(AdcSetting.ttl_in, word);
}

} // namespace
