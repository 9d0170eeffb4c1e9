// The general settings dialog (GENERAL) and the single-board ADC options
// dialog (ADCOPT) through the headless harness.
#include <string>
#include <algorithm>
#include <array>
#include <tuple>

#include "hardware_setup/boardmenu.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "hardware_setup/menu_adc_parm.h"
#include "platform/ui/ui_gtest.h"
#include "shared/file_new_vars.h"
#include "shared/file_samples_format.h"
#include "velmora_uir.h"

namespace {


// Every test starts from the same settings: English texts, board type 1, channels 0 and 1 on, a
// period of 10 and a single run. A test changes what it needs, opens the dialog through Open and
// reads the result with Cell, CellAttr and Info. What it changes must be set before Open where the
// dialog's first contents depend on it.
class AdcOptions : public UiHarnessTest {
protected:
    void SetUp() override
    {
        UiHarnessTest::SetUp();
        SetUIResourceDirectory(VELMORA_TEST_BIN_DIR);
        MenuAdcParmRegisterCallbacks();
        Language = 1;
        // Copied before the settings are overwritten below; TearDown puts this copy back.
        saved_ = AdcSetting;
        MenuAdcParmCalls = MenuAdcParmHooks{};
        // A fixed answer of 1 TiB free, so no result depends on the disk of the machine running
        // the tests.
        MenuAdcParmCalls.free_disk_bytes = [](const char*) -> std::optional<std::uint64_t> { return 1ull << 40; };
        AdcSetting = AdcSettingStr{};
        AdcSetting.legacy_chan_on[0] = AdcSetting.legacy_chan_on[1] = 1;
        AdcSetting.legacy_kadr_period = 10.0;
        AdcSetting.rate_unit = 1;
        AdcSetting.input_time_ms = 60000.0;
        AdcSetting.time_unit = 2;
        AdcSetting.legacy_chan_period = 2.5;
        AdcSetting.legacy_chan_n = 16;
        AdcSetting.board_type = 1;
        // Scale 1 with offset 0 is the uncalibrated state; the colour test departs from it one
        // value at a time.
        for (int c = 0; c < 32; ++c) {
            ChannelSetting.chan_calibr_scale[c] = 1.0;
            ChannelSetting.chan_calibr_offset[c] = 0.0;
        }
        PointBytes = 2;
        ZapuskMode = SingleRun;
    }
    void TearDown() override
    {
        // A test may end with its dialog still open, also when an ASSERT stops it early. The
        // dialog is closed while the test's settings and hooks are still in place.
        if (GetActivePanel() > 0) uitest::PressButton(GetActivePanel(), ADCOPT_EXIT);
        AdcSetting = saved_;
        MenuAdcParmCalls = MenuAdcParmHooks{};
        Language = 0;
        UiHarnessTest::TearDown();
    }
    // Runs the menu command's callback directly and returns the panel it left active; callers
    // check that it is above 0 before using it.
    static int Open()
    {
        ADC_MENU_RATE_F(0, 0, nullptr, 0);
        return GetActivePanel();
    }
    // Table row 1 is channel 0, so a channel's row is its index plus one. MakePoint takes the
    // column first.
    static std::string Cell(int panel, int column, int row)
    {
        std::string s;
        GetTableCellVal(panel, ADCOPT_TABLE, MakePoint(column, row), &s);
        return s;
    }
    static int CellAttr(int panel, int column, int row, int attribute)
    {
        // Neither 0 nor 1, so a dimming attribute that was not written fails either comparison.
        int v = -1;
        GetTableCellAttribute(panel, ADCOPT_TABLE, MakePoint(column, row), attribute, &v);
        return v;
    }
    static std::string Info(int panel)
    {
        std::string s;
        GetCtrlVal(panel, ADCOPT_INFO, &s);
        return s;
    }
    AdcSettingStr saved_{};
};

// With channels 0, 1, 5 and 20 on, differential inputs give the list 0, 1, 5: channel 20 is
// dropped although 32 channels are set. chan_kadr_offset is the inverse of kadr_chan, so channel 5
// maps back to position 2. With common ground, channel 20 joins as the fourth entry.
TEST_F(AdcOptions, ChannelListsStopAtSixteenWithDifferentialInputs)
{
    AdcSetting.legacy_chan_n = 32;
    AdcSetting.legacy_chan_on[20] = 1;
    AdcSetting.legacy_chan_on[5] = 1;
    CalculateRate();
    EXPECT_EQ(CurrentBoardSetting.nch, 3);
    EXPECT_EQ(CurrentBoardSetting.kadr_chan[2], 5);
    EXPECT_EQ(CurrentBoardSetting.chan_kadr_offset[5], 2);

    AdcSetting.legacy_common_ground = 1;
    CalculateRate();
    EXPECT_EQ(CurrentBoardSetting.nch, 4);
    EXPECT_EQ(CurrentBoardSetting.kadr_chan[3], 20);
}

TEST_F(AdcOptions, OpeningFitsTheConversionPeriodAndShowsRateAndSize)
{
    // Two channels at 7 mcs would need 14 within a period of 10, so opening has to replace this
    // value.
    AdcSetting.legacy_chan_period = 7.0;
    const int panel = Open();
    ASSERT_GT(panel, 0);
    EXPECT_DOUBLE_EQ(AdcSetting.legacy_chan_period, 2.5);
    double rate = 0.0;
    GetCtrlVal(panel, ADCOPT_RATE, &rate);
    // The period of 10 mcs gives 1000 / 10 = 100 kHz. The highest rate in the line below comes
    // from the fitted conversion period instead: 1000 / (2 x 2.5) = 200 kHz. The size is 24 000
    // 000 / 1 048 576 = 22.89.
    EXPECT_DOUBLE_EQ(rate, 100.0);
    // 2 channels x 2 bytes x 60 s at 100 kHz: 24 000 000 bytes.
    EXPECT_EQ(Info(panel), "Maximum ADC rate per channel 200.0000 kHz (number of active channels 2, interchannel "
                           "delay 2.5 mcs), file size 22.89 MB");
    EXPECT_EQ(Cell(panel, 2, 1), "±10 V");   // English shows the Latin volt letter
    EXPECT_EQ(Cell(panel, 3, 1), "ON");
    EXPECT_EQ(Cell(panel, 3, 3), "OFF");
    // Row 3 is channel 2, which is off, so its cell is dimmed; channel 0 in row 1 is on.
    EXPECT_EQ(CellAttr(panel, 4, 3, ATTR_CELL_DIMMED), 1);
    EXPECT_EQ(CellAttr(panel, 4, 1, ATTR_CELL_DIMMED), 0);
}

// Without a board, or with every channel off, no highest rate exists: the
// line says why instead of a rate of 0, in either language.
TEST_F(AdcOptions, NoBoardOrNoChannelSaysWhyThereIsNoHighestRate)
{
    struct Case {
        int board, language;
        bool channels_on;
        const char* expected;
    };
    // The size does not depend on the board: it stays 22.89 without one and falls to 0.00 only
    // when no channel is on.
    const Case cases[] = {
        {0, 1, true, "Maximum ADC rate per channel: no board chosen, file size 22.89 MB"},
        {0, 0, true, "Максимальная частота АЦП на канал: плата не выбрана, размер файла 22.89 МБ"},
        {1, 1, false, "Maximum ADC rate per channel: no channel on, file size 0.00 MB"},
    };
    for (const Case& c : cases) {
        AdcSetting.board_type = c.board;
        AdcSetting.legacy_chan_on[0] = AdcSetting.legacy_chan_on[1] = c.channels_on ? 1 : 0;
        Language = c.language;
        const int panel = Open();
        ASSERT_GT(panel, 0);
        EXPECT_EQ(Info(panel), c.expected);
        // Closed on each pass, so that the next Open builds the dialog from the new board,
        // channels and language.
        uitest::PressButton(panel, ADCOPT_EXIT);
    }
}

// Either a scale other than 1 or an offset other than 0 is enough: row 2 has only the first, row 3
// only the second. Channel 2 is coloured although it is off.
TEST_F(AdcOptions, CalibratedChannelsGetTheCalibratedColour)
{
    ChannelSetting.chan_calibr_scale[1] = 1.5;
    ChannelSetting.chan_calibr_offset[2] = -0.1;
    const int panel = Open();
    ASSERT_GT(panel, 0);
    EXPECT_EQ(CellAttr(panel, 5, 2, ATTR_CELL_BGCOLOR), CalibrColor);
    EXPECT_EQ(CellAttr(panel, 5, 3, ATTR_CELL_BGCOLOR), CalibrColor);
    // The plain background is taken from the neighbouring column rather than from a fixed colour.
    EXPECT_EQ(CellAttr(panel, 5, 1, ATTR_CELL_BGCOLOR), CellAttr(panel, 4, 1, ATTR_CELL_BGCOLOR));
}

TEST_F(AdcOptions, TableEditsChangeTheSettingsAtOnce)
{
    int panel = Open();
    ASSERT_GT(panel, 0);
    // A click in column 3 toggles the channel; switching it off also dims the cells to its right.
    uitest::ClickCell(panel, ADCOPT_TABLE, MakePoint(3, 2));
    EXPECT_EQ(AdcSetting.legacy_chan_on[1], 0);
    EXPECT_EQ(Cell(panel, 3, 2), "OFF");
    EXPECT_EQ(CellAttr(panel, 4, 2, ATTR_CELL_DIMMED), 1);
    EXPECT_EQ(CellAttr(panel, 5, 2, ATTR_CELL_DIMMED), 1);

    // A click in column 2 steps to the board's next range, here from index 0 to 1.
    uitest::ClickCell(panel, ADCOPT_TABLE, MakePoint(2, 1));
    EXPECT_EQ(AdcSetting.legacy_range[0], 1);
    EXPECT_EQ(Cell(panel, 2, 1), "±2.5 V");

    // The answer is queued first because the message comes up during the click itself.
    uitest::AnswerMessage();
    uitest::ClickCell(panel, ADCOPT_TABLE, MakePoint(4, 1));
    ASSERT_FALSE(uitest::Popups().empty());
    EXPECT_EQ(uitest::Popups().back().title, "INFO");
    EXPECT_EQ(uitest::Popups().back().text, "ADC not connected.");

    // The calibration column only pauses a running preview: no question.
    const std::size_t popups = uitest::Popups().size();
    uitest::ClickCell(panel, ADCOPT_TABLE, MakePoint(5, 1));
    EXPECT_EQ(uitest::Popups().size(), popups);

    // Reopening rebuilds the channel lists: one channel fewer.
    uitest::PressButton(panel, ADCOPT_EXIT);
    panel = Open();
    // The comma in the sought text keeps 1 from matching a longer number such as 16.
    EXPECT_NE(Info(panel).find("number of active channels 1,"), std::string::npos);
}

// The duration beside the record size is the length the settings give, in
// their unit, also after "max. duration" set the longest that fits.
TEST_F(AdcOptions, TheDurationShowsTheRecordLengthInItsUnit)
{
    struct Case {
        int time_unit;
        double input_time_ms, shown;
    };
    // The length is kept in milliseconds and divided for display: 60000 / 1000 = 60 in unit 2,
    // 90000 / 60000 = 1.5 in unit 3. Units 0 and 1 show it undivided.
    for (const Case& c : {Case{2, 60000.0, 60.0}, Case{3, 90000.0, 1.5}, Case{1, 250.0, 250.0}, Case{0, 5000.0, 5000.0}}) {
        AdcSetting.time_unit = c.time_unit;
        AdcSetting.input_time_ms = c.input_time_ms;
        const int panel = Open();
        ASSERT_GT(panel, 0);
        double shown = -1.0;
        int unit = -1;
        GetCtrlVal(panel, ADCOPT_TIME, &shown);
        GetCtrlVal(panel, ADCOPT_TIMEUNIT, &unit);
        EXPECT_DOUBLE_EQ(shown, c.shown) << c.time_unit;
        EXPECT_EQ(unit, c.time_unit);
        uitest::PressButton(panel, ADCOPT_EXIT);
    }

    // One megabyte a second onto 30 free megabytes: 30 seconds fit.
    AdcSetting.time_unit = 2;
    // The fixture does not save DataStream, so the test puts it back itself.
    const double stream = DataStream;
    DataStream = 1048576.0;
    MenuAdcParmCalls.free_disk_bytes = [](const char*) -> std::optional<std::uint64_t> { return 30ull << 20; };
    const int panel = Open();
    uitest::PressButton(panel, ADCOPT_MAXTIME);
    double shown = -1.0;
    GetCtrlVal(panel, ADCOPT_TIME, &shown);
    EXPECT_DOUBLE_EQ(shown, 30.0);
    DataStream = stream;
}

TEST_F(AdcOptions, PeriodicModeDimsTheDurationControls)
{
    ZapuskMode = Periodic;
    const int panel = Open();
    ASSERT_GT(panel, 0);
    for (const int control : {ADCOPT_TIMEUNIT, ADCOPT_TIME, ADCOPT_MAXTIME}) {
        int dimmed = -1;
        GetCtrlAttribute(panel, control, ATTR_DIMMED, &dimmed);
        EXPECT_EQ(dimmed, 1) << control;
    }
    ZapuskMode = SingleRun;
}

// Both dialogs in English (the fixture's language): nothing overlaps,
// nothing is cut.
TEST_F(AdcOptions, BothDialogsLaidOutInEnglish)
{
    struct Dialog {
        void (*open)();
        int exit;
    };
    const Dialog dialogs[] = {{[] { ADC_MENU_RATE_F(0, 0, nullptr, 0); }, ADCOPT_EXIT},
                              {[] { GENERAL_F(0, 0, nullptr, 0); }, GENERAL_EXIT}};
    for (const Dialog& d : dialogs) {
        d.open();
        const int panel = GetActivePanel();
        ASSERT_GT(panel, 0);
        // Gathers all layout problems of a dialog, so one failure reports them together.
        std::string all;
        for (const std::string& p : uitest::LayoutProblems(panel)) all += p + "\n";
        EXPECT_TRUE(all.empty()) << all;
        uitest::PressButton(panel, d.exit);
    }
}

TEST_F(AdcOptions, GeneralSettingsAreTakenOnExitOnly)
{
    // These three globals lie outside what the fixture saves; the std::tie at the end assigns them
    // back.
    const auto saved = std::tuple{ProcessorLoad, VoraxBufferSizeMs, Autoload};
    ProcessorLoad = 0;
    VoraxBufferSizeMs = 1000;
    Autoload = 0;
    GENERAL_F(0, 0, nullptr, 0);
    const int panel = GetActivePanel();
    ASSERT_GT(panel, 0);
    uitest::ChooseItem(panel, GENERAL_CPU, 1);
    uitest::EnterValue(panel, GENERAL_BUFFER, "250");
    uitest::PressButton(panel, GENERAL_AUTOLOAD);
    // The edited buffer size is still only in the control here; pressing exit is what copies 250
    // into the variable.
    EXPECT_EQ(VoraxBufferSizeMs, 1000);
    uitest::PressButton(panel, GENERAL_EXIT);
    EXPECT_EQ(ProcessorLoad, 1);
    EXPECT_EQ(VoraxBufferSizeMs, 250);
    EXPECT_EQ(Autoload, 1);
    std::tie(ProcessorLoad, VoraxBufferSizeMs, Autoload) = saved;
}

} // namespace

namespace {

// An English start-up writes the volt letter of every range name in Latin;
// the rest of each name stays as it was.
TEST_F(AdcOptions, EnglishRangeNamesGetTheLatinVoltLetter)
{
    // The conversion rewrites the shared board table in place, so the whole table is kept and
    // copied back at the end. The checks between are EXPECTs, which do not leave the test early
    // and skip that copy.
    std::array<BoardSettingStr, BoardSettingRows> saved{};
    std::copy(std::begin(BoardSetting), std::end(BoardSetting), saved.begin());
    ConvertBoardRangeNamesToLatin();
    EXPECT_STREQ(BoardSetting[1].range_names[2], "±0.625 V");
    EXPECT_STREQ(BoardSetting[7].range_names[7], "±0.0078 V");
    EXPECT_STREQ(BoardSetting[10].range_names[0], "±3 V");
    EXPECT_EQ(BoardSetting[10].ranges_n, 3);
    // The letter sought is the Cyrillic one. The loop covers every name slot of every row,
    // including those past the row's ranges_n.
    for (const BoardSettingStr& row : BoardSetting)
        for (const auto& name : row.range_names) EXPECT_EQ(std::string(name).find("В"), std::string::npos) << name;
    // The options dialog's range cells show them so.
    const int panel = Open();
    EXPECT_EQ(Cell(panel, 2, 1), "±10 V");
    std::copy(saved.begin(), saved.end(), std::begin(BoardSetting));
}

} // namespace
