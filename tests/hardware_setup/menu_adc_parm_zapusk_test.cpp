// Start-mode settings dialog (ZAPUSK) through the headless harness: the
// schedule table, the dimming, the disk estimates and the buttons.
#include <string>

#include "shell/main_start.h"
#include "hardware_setup/boardmenu.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "hardware_setup/menu_adc_parm.h"
#include "platform/ui/ui_gtest.h"
#include "platform/utility/clock_manual.h"
#include "velmora_uir.h"

namespace {


// Each test sets the program's globals, opens the dialog with SeriesPanel() and works it through
// its controls. The helpers look the dialog up as the active panel, so they are valid only while
// it is on top. Table points are (column, row) counted from 1, while ZapuskScheduleDate counts
// from 0.
class ZapuskDialog : public UiHarnessTest {
protected:
    void SetUp() override
    {
        UiHarnessTest::SetUp();
        SetUIResourceDirectory(VELMORA_TEST_BIN_DIR);
        RegisterMainCallbacks(); // the hardware-setup dialog opens from here
        Language = 1;
        MenuAdcParmCalls = MenuAdcParmHooks{};
        // A fixed 1 GiB of free space makes the block estimates the same on every machine.
        MenuAdcParmCalls.free_disk_bytes = [](const char*) -> std::optional<std::uint64_t> { return 1ull << 30; };
        ZapuskMode = SingleRun;
        ZapuskScheduleN = 3;
        ZapuskSynchroTimeMode = 0;
        ZapuskPeriodMinutes = 1.0;
        // Every row starts with the same date and time, so a cell that an edit, a fill or a copy
        // has changed stands out from 6.5.2030 and 07:08:09.
        for (auto& t : ZapuskScheduleDate) t = {2030, 5, 6, 7, 8, 9};
        GlobalSync = 0;
        DataStream = 0.0;
        DevicesN = 0;
    }
    // A dialog still open is closed before the harness goes down. The globals are put back because
    // other tests in the same program share them.
    void TearDown() override
    {
        if (Panel() > 0) uitest::PressButton(Panel(), ZAPUSK_EXIT);
        Language = 0;
        MenuAdcParmCalls = MenuAdcParmHooks{};
        ZapuskMode = SingleRun;
        ZapuskScheduleN = 1;
        ZapuskPeriodMinutes = 0.1;
        DataStream = 0.0;
        UiHarnessTest::TearDown();
    }

    // The dialog is the popup on top.
    static int Panel() { return GetActivePanel(); }
    static int Page(int index)
    {
        int page = -1;
        GetPanelHandleFromTabPage(Panel(), ZAPUSK_PAGES, index, &page);
        return page;
    }
    static int Dimmed(int panel, int control)
    {
        int v = -1;
        GetCtrlAttribute(panel, control, ATTR_DIMMED, &v);
        return v;
    }
    // Column 1, the date, stands for the whole row.
    static int CellDimmed(int row)
    {
        int v = -1;
        GetTableCellAttribute(Page(0), ZAPUSK_SCHEDULE_TABLE, MakePoint(1, row), ATTR_CELL_DIMMED, &v);
        return v;
    }
    static std::string Cell(int column, int row)
    {
        std::string s;
        GetTableCellVal(Page(0), ZAPUSK_SCHEDULE_TABLE, MakePoint(column, row), &s);
        return s;
    }
    static std::string Text(int panel, int control)
    {
        std::string s;
        GetCtrlVal(panel, control, &s);
        return s;
    }
};

// The pages count from 0 and the modes here from 1, so mode 3 belongs to page 2.
TEST_F(ZapuskDialog, OpensOnThePageOfThePeriodicMode)
{
    ZapuskMode = Periodic;
    SeriesPanel();
    ASSERT_GT(Panel(), 0);
    int active = -1;
    GetActiveTabPage(Panel(), ZAPUSK_PAGES, &active);
    EXPECT_EQ(active, 2);
    int mode = -1;
    GetCtrlVal(Panel(), ZAPUSK_MODE, &mode);
    EXPECT_EQ(mode, 3);
}

// With a count of 3, rows 1 to 3 are live and 4 to 20 dimmed. Dimmed rows still show their stored
// dates, and a new count moves the boundary at once without reopening the dialog.
TEST_F(ZapuskDialog, ScheduleRowsBeyondTheCountAreDimmed)
{
    SeriesPanel();
    EXPECT_EQ(CellDimmed(3), 0);
    EXPECT_EQ(CellDimmed(4), 1);
    EXPECT_EQ(CellDimmed(20), 1);
    EXPECT_EQ(Cell(1, 20), "6.5.2030");
    EXPECT_EQ(Cell(2, 20), "07:08:09");
    ASSERT_EQ(uitest::EnterValue(Page(0), ZAPUSK_SCHEDULE_COUNT, "5"), 0);
    EXPECT_EQ(ZapuskScheduleN, 5);
    EXPECT_EQ(CellDimmed(5), 0);
    EXPECT_EQ(CellDimmed(6), 1);
}

TEST_F(ZapuskDialog, TypedCellsAreLimitedAndShownAsStored)
{
    ZapuskScheduleN = 5; // dimmed rows take no typing
    SeriesPanel();
    struct Case { int column, row; const char* typed; const char* date; const char* time; };
    // Each field is limited on its own: day 35 becomes 31, month 13 becomes 12 and year 1850
    // becomes 1900. Fields that were not typed keep their stored value, and editing one column
    // leaves the other alone.
    const Case cases[] = {
        {1, 2, "35.13.1850", "31.12.1900", "07:08:09"},
        {2, 3, "25:75:99", "6.5.2030", "23:59:59"},
        {1, 4, "7", "7.5.2030", "07:08:09"},    // only the day
        {2, 5, "123456", "6.5.2030", "12:08:09"}, // two digits, then the colon is missing
    };
    for (const Case& c : cases) {
        ASSERT_EQ(uitest::EditCell(Page(0), ZAPUSK_SCHEDULE_TABLE, MakePoint(c.column, c.row), c.typed), 0);
        EXPECT_EQ(Cell(1, c.row), c.date) << c.typed;
        EXPECT_EQ(Cell(2, c.row), c.time) << c.typed;
    }
    // Table row 2 is element 1 of the array, so the limited values are checked in the stored
    // schedule as well as in the cells.
    EXPECT_EQ(ZapuskScheduleDate[1].year, 1900);
    EXPECT_EQ(ZapuskScheduleDate[2].hour, 23);
}

TEST_F(ZapuskDialog, FillWithTodayAndCopyTheActiveRow)
{
    util::LocalDateTime when;
    when.year = 2031; when.month = 2; when.day = 3; when.hour = 4; when.minute = 5; when.second = 6;
    // The manual clock takes nanoseconds, hence the factor on the seconds. It stays in force to
    // the end of the test, so the fill button reads exactly this moment.
    util::ManualClockScope clock(*util::LocalDateTimeToSeconds(when) * 1'000'000'000ll);
    SeriesPanel();
    ASSERT_EQ(uitest::PressButton(Page(0), ZAPUSK_SCHEDULE_FILLDATE), 0);
    EXPECT_EQ(ZapuskScheduleDate[19].year, 2031);
    EXPECT_EQ(Cell(2, 20), "04:05:06"); // dimmed rows too
    EXPECT_EQ(ZapuskScheduleN, 3);

    // Element 6 is table row 7, beyond the count of 3, so a dimmed row can serve as the source.
    // Its date differs from the one just filled in, which makes the copy visible in row 1.
    ZapuskScheduleDate[6] = {2040, 1, 2, 3, 4, 5};
    SetActiveTableCell(Page(0), ZAPUSK_SCHEDULE_TABLE, MakePoint(1, 7));
    ASSERT_EQ(uitest::PressButton(Page(0), ZAPUSK_SCHEDULE_COPYROW), 0);
    EXPECT_EQ(ZapuskScheduleDate[0].year, 2040);
    EXPECT_EQ(Cell(1, 1), "2.1.2040");
}

TEST_F(ZapuskDialog, SynchronisationOptionsAndEstimates)
{
    SeriesPanel();
    // Without GlobalSync the only-first options of both pages are dimmed. The series count is
    // dimmed for another reason, a time mode of 0.
    EXPECT_EQ(Dimmed(Page(0), ZAPUSK_SCHEDULE_ONLYFIRST), 1);
    EXPECT_EQ(Dimmed(Page(1), ZAPUSK_SYNCHRO_ONLYFIRST), 1);
    EXPECT_EQ(Dimmed(Page(1), ZAPUSK_SYNCHRO_COUNT), 1);
    int led = -1;
    GetCtrlVal(Panel(), ZAPUSK_SYNCON, &led);
    EXPECT_EQ(led, 0);
    // With a stream of 0 a block has no size to divide the free space by; the synchronisation page
    // then shows 1000 blocks and the period page 0.
    EXPECT_EQ(Text(Page(1), ZAPUSK_SYNCHRO_RUNS), "1000 blocks can be stored on disk");
    EXPECT_EQ(Text(Page(2), ZAPUSK_PERIOD_BLOCKSIZE), "One block size is 0.00 Mb, space available for 0 blocks.");
    // The dialog is closed and opened again so that the globals changed below are taken up.
    uitest::PressButton(Panel(), ZAPUSK_EXIT);

    GlobalSync = 1;
    // At 1 MiB/s a block of 1000 ms takes 1 MiB, so 1 GiB holds 1024. The period page counts a
    // whole period of one minute instead: 60 MiB a block, and 1024 / 60 = 17.07 is cut to 17.
    DataStream = 1048576.0;
    AdcSetting.input_time_ms = 1000.0;
    SeriesPanel();
    EXPECT_EQ(Dimmed(Page(1), ZAPUSK_SYNCHRO_ONLYFIRST), 0);
    EXPECT_EQ(Text(Page(1), ZAPUSK_SYNCHRO_RUNS), "1024 blocks can be stored on disk");
    EXPECT_EQ(Text(Page(2), ZAPUSK_PERIOD_BLOCKSIZE), "One block size is 60.00 Mb, space available for 17 blocks.");
    // Switching the series to a limited count undims it.
    ASSERT_EQ(uitest::PressButton(Page(1), ZAPUSK_SYNCHRO_TIMEMODE), 0);
    EXPECT_NE(ZapuskSynchroTimeMode, 0);
    EXPECT_EQ(Dimmed(Page(1), ZAPUSK_SYNCHRO_COUNT), 0);
}

TEST_F(ZapuskDialog, ModeRingAndHardwareButton)
{
    SeriesPanel();
    const int dialog = Panel();
    // Choosing a mode both stores it and turns to its page, here mode 2 and page 1.
    ASSERT_EQ(uitest::ChooseItem(dialog, ZAPUSK_MODE, 2), 0);
    EXPECT_EQ(ZapuskMode, 2);
    int active = -1;
    GetActiveTabPage(dialog, ZAPUSK_PAGES, &active);
    EXPECT_EQ(active, 1);

    // No device at all: the dialog stays and nothing opens.
    ASSERT_EQ(uitest::PressButton(dialog, ZAPUSK_HARDSYNC), 0);
    EXPECT_EQ(GetActivePanel(), dialog);

    // Two blank rows, the second marked as synchronised, give the button a device to open the
    // hardware dialog for.
    DevicesN = 2;
    DevicesTree[0] = DeviceTreeStr{};
    DevicesTree[1] = DeviceTreeStr{};
    DevicesTree[1].synchronised = 1;
    ASSERT_EQ(uitest::PressButton(dialog, ZAPUSK_HARDSYNC), 0);
    // The hardware-setup dialog opens over it.
    ASSERT_GT(HardwarePanel, 0);
    EXPECT_EQ(GetActivePanel(), HardwarePanel);
    // The hardware dialog has to go first: TearDown presses ZAPUSK_EXIT on whichever panel is on
    // top, and that must be the start-mode dialog again.
    ASSERT_EQ(uitest::PressButton(HardwarePanel, HARDWARE_EXIT), 0);
    // TearDown does not touch the device table, so the test blanks the marked row and the count
    // itself.
    DevicesTree[1] = DeviceTreeStr{};
    DevicesN = 0;
}

} // namespace
