// The digital-line panel over the simulated crate modules of the default set
// (KMX80 80001, KMX81 81001, KMX82 82002 in one crate; the KMX82 reads its
// own outputs back, the KMX80 sees the crate's output bus).
#include <string>

#include "../drivers/driver_fixture.h"
#include "shared/language.h"
#include "drivers/kmx_dio.h"
#include "hardware_setup/boardmenu.h"
#include "hardware_setup/ttl.h"
#include "platform/ui/ui_test_harness.h"
#include "tests/support/headless_ui.h"

namespace {

// Works the digital-line panel over an input module, an output module and a module with switchable
// groups. A test opens the panel with RunTtlPanel on one of the rows found in SetUp, presses
// controls, and compares them with the shared words AdcSetting.ttl_out and ttl_in, the status text
// or the simulator's call log. The panel handle and the row are globals, so a test that changes
// modules presses Exit before it opens the next one. TearDown closes a panel still open and then
// ends the script.
class TtlPanelTest : public DriverTest {
protected:
    int in_ = -1, out_ = -1, io_ = -1;

    void SetUp() override
    {
        DriverTest::SetUp();
        testing_support::StartHeadlessUi();
        TtlRegisterCallbacks();
        Language = 1;
        OpenModuleRow("80001", in_);
        out_ = RowOf("81001");
        io_ = RowOf("82002");
        ASSERT_GE(out_, 0);
        ASSERT_GE(io_, 0);
        // The two words are global and would otherwise carry line states over from an earlier
        // test.
        AdcSetting.ttl_out = AdcSetting.ttl_in = 0;
    }

    void TearDown() override
    {
        // Exit sets TtlPanel to -1, so a test that has already closed its panel skips this press.
        if (TtlPanel >= 0) uitest::PressButton(TtlPanel, TtlExit);
        EXPECT_EQ(uitest::PendingAnswers(), 0);
        uitest::StopScript();
        Language = 0;
        DriverTest::TearDown();
    }

    static int Val(int control)
    {
        int v = 0;
        GetCtrlVal(TtlPanel, control, &v);
        return v;
    }
    static int Attr(int control, int attribute)
    {
        int v = 0;
        GetCtrlAttribute(TtlPanel, control, attribute, &v);
        return v;
    }
    static std::string Status()
    {
        std::string s;
        GetCtrlVal(TtlPanel, TtlStatus, &s);
        return s;
    }
    static std::string Caption()
    {
        std::string s;
        GetCtrlAttribute(TtlPanel, TtlCyclicInput, ATTR_LABEL_TEXT, &s);
        return s;
    }
};

TEST_F(TtlPanelTest, HardwareSetupButtonOpensThePanelWithTheFamilyLayout)
{
    RunTtlPanel(in_);
    ASSERT_GE(TtlPanel, 0);
    EXPECT_TRUE(uitest::IsShown(TtlPanel));
    EXPECT_EQ(TtlRow, in_);
    // An input module has its output controls dimmed, its input controls usable and the upper
    // lines hidden.
    EXPECT_EQ(Attr(TtlOutCtrls[0], ATTR_DIMMED), 1);
    EXPECT_EQ(Attr(TtlInCtrls[0], ATTR_DIMMED), 0);
    EXPECT_EQ(Attr(TtlUpperCtrls[0], ATTR_VISIBLE), 0);
    uitest::PressButton(TtlPanel, TtlExit);
    EXPECT_EQ(TtlPanel, -1);

    ASSERT_EQ(RunTtlPanel(out_), 0);
    EXPECT_EQ(Attr(TtlOutCtrls[0], ATTR_DIMMED), 0);
    EXPECT_EQ(Attr(TtlInCtrls2[0], ATTR_DIMMED), 1);
    uitest::PressButton(TtlPanel, TtlExit);

    // A KMX82: every group starts as inputs, its second controls are indicators.
    ASSERT_EQ(RunTtlPanel(io_), 0);
    EXPECT_EQ(Attr(TtlGroupCtrls[0], ATTR_DIMMED), 0);
    EXPECT_EQ(Attr(TtlGroupCtrls2[3], ATTR_VISIBLE), 1);
    EXPECT_EQ(Attr(TtlUpperCtrls[0], ATTR_VISIBLE), 1);
    EXPECT_EQ(Attr(TtlOutCtrls2[0], ATTR_CTRL_MODE), VAL_INDICATOR);
    EXPECT_EQ(Attr(TtlLinesTitle, ATTR_VISIBLE), 1);
    EXPECT_EQ(Attr(TtlInTitle, ATTR_VISIBLE), 0);
}

// The group switches of a KMX82 speak the panel's language.
TEST_F(TtlPanelTest, GroupSwitchesInBothLanguages)
{
    struct Case {
        int language;
        const char* first;
        const char* last;
    };
    for (const Case& c : {Case{0, "Группа 1", "Группа 4"}, Case{1, "Group 1", "Group 4"}}) {
        // The language is set before the panel opens, and the panel is closed after each case so
        // that the next opening builds its texts anew.
        Language = c.language;
        ASSERT_EQ(RunTtlPanel(io_), 0);
        EXPECT_EQ(uitest::ShownText(TtlPanel, TtlGroupCtrls[0]), c.first);
        EXPECT_EQ(uitest::ShownText(TtlPanel, TtlGroupCtrls[3]), c.last);
        uitest::PressButton(TtlPanel, TtlExit);
    }
}

TEST_F(TtlPanelTest, SwitchingALineWritesTheOutputWordAndSingleInputReadsItBack)
{
    ASSERT_EQ(RunTtlPanel(out_), 0);
    uitest::PressButton(TtlPanel, TtlOutCtrls[2]);
    uitest::PressButton(TtlPanel, TtlOutCtrls[15]);
    // Index 2 gives bit 2 (0x0004) and index 15 gives bit 15 (0x8000), together 0x8004.
    EXPECT_EQ(AdcSetting.ttl_out, 0x8004);
    EXPECT_EQ(Status(), "TTL set successfully.");
    // The second control of a line follows the first one when the line is switched.
    EXPECT_EQ(Val(TtlOutCtrls2[15]), 1);
    uitest::PressButton(TtlPanel, TtlExit);

    // The KMX80 reads the crate's output bus.
    ASSERT_EQ(RunTtlPanel(in_), 0);
    uitest::PressButton(TtlPanel, TtlSingleInput);
    EXPECT_EQ(AdcSetting.ttl_in, 0x8004);
    EXPECT_EQ(Status(), "TTL input completed successfully. ");
    EXPECT_EQ(Val(TtlInCtrls[2]), 1);
    EXPECT_EQ(Val(TtlInCtrls2[15]), 1);
    EXPECT_EQ(Val(TtlInCtrls[3]), 0);
}

TEST_F(TtlPanelTest, DeferredWriteWaitsForTheNextSingleInput)
{
    ASSERT_EQ(RunTtlPanel(io_), 0);
    uitest::PressButton(TtlPanel, TtlDeferWrite);
    // Clears the log so that the check below sees only calls made after the write was deferred.
    sim::ClearCallLog();
    // A KMX82 builds all 32 lines, the input groups' lines included.
    uitest::PressButton(TtlPanel, TtlOutCtrls[1]);
    uitest::PressButton(TtlPanel, TtlInCtrls[15]);
    // The input controls stand for the upper 16 lines here: index 15 is bit 31, and index 1 of the
    // outputs is bit 1, which gives 0x80000002. The cast compares as unsigned because bit 31 is
    // set.
    EXPECT_EQ(static_cast<std::uint32_t>(AdcSetting.ttl_out), 0x80000002u);
    EXPECT_TRUE(Logged("KMX82_WritePort").empty());

    uitest::PressButton(TtlPanel, TtlSingleInput);
    // Two lines were switched, but a single write carries the whole word.
    EXPECT_EQ(Logged("KMX82_WritePort").size(), 1u);
    EXPECT_EQ(Status(), "TTL input completed successfully. TTL set successfully.");
}

TEST_F(TtlPanelTest, Kmx82InputGroupsShowTheInputWordAndOutputGroupsTheOutputWord)
{
    ASSERT_EQ(RunTtlPanel(io_), 0);
    // Bits 0 and 8 are set in the output word, bits 1 and 9 in the input word. Each line thus
    // reads differently in the two words, and the checks can tell which one it was shown from.
    AdcSetting.ttl_out = 0x00000101;
    AdcSetting.ttl_in = 0x00000202;
    // SetCtrlVal changes the value without raising a commit event, so no group callback runs and
    // ShowTtlWords is called by hand.
    SetCtrlVal(TtlPanel, TtlGroupCtrls[0], 1); // group 1 outputs, group 2 inputs
    ShowTtlWords();
    EXPECT_EQ(Val(TtlOutCtrls[0]), 1);  // line 1 from ttl_out
    EXPECT_EQ(Val(TtlOutCtrls[1]), 0);
    EXPECT_EQ(Val(TtlOutCtrls2[8]), 0); // line 9 from ttl_in
    EXPECT_EQ(Val(TtlOutCtrls2[9]), 1);
    // The controls' modes follow the group only at the next opening.
    EXPECT_EQ(Attr(TtlOutCtrls2[0], ATTR_CTRL_MODE), VAL_INDICATOR);

    sim::ClearCallLog();
    SetCtrlVal(TtlPanel, TtlGroupCtrls[2], 1);
    // The callback is called directly for the same reason. Groups 1 and 3 are now switched to
    // outputs, hence config=1,0,1,0.
    KMX82_CONFIG(TtlPanel, 0, EVENT_COMMIT, nullptr, 0, 0);
    const auto config = Logged("KMX82_Config 82002");
    ASSERT_EQ(config.size(), 1u);
    EXPECT_NE(config[0].find("config=1,0,1,0"), std::string::npos) << config[0];
}

TEST_F(TtlPanelTest, CyclicInputCountsReadsAndStopsAtTheFirstFailure)
{
    ASSERT_EQ(RunTtlPanel(in_), 0);
    const int timer = 92;
    // The timer ticks whether or not cyclic input is on, and the callback must leave the cycle
    // count at 0 while it is off.
    uitest::TickTimer(TtlPanel, timer); // off: nothing is read
    EXPECT_EQ(TtlCycle, 0);

    uitest::PressButton(TtlPanel, TtlCyclicInput);
    EXPECT_EQ(Caption(), "STOP");
    EXPECT_EQ(Status(), "Cyclic TTL input");
    uitest::TickTimer(TtlPanel, timer);
    uitest::TickTimer(TtlPanel, timer);
    EXPECT_EQ(Status(), "Cycle 2");

    uitest::PressButton(TtlPanel, TtlCyclicInput);
    EXPECT_EQ(Caption(), "CYCLIC INPUT");
    EXPECT_EQ(Status(), "Cyclic input is off");
    uitest::PressButton(TtlPanel, TtlCyclicInput);
    uitest::TickTimer(TtlPanel, timer);
    // Starting again counts from 1, not on from the earlier 2.
    EXPECT_EQ(Status(), "Cycle 1");

    // The device goes away: the read is refused and the cyclic input stops.
    DevicesTree[in_].opened = 0;
    // Queues one answer for the error message of the refused read. If no message came, the
    // pending-answer check in TearDown would fail.
    uitest::AnswerMessage();
    uitest::TickTimer(TtlPanel, timer);
    EXPECT_EQ(Status(), "error");
    EXPECT_EQ(TtlLoopOn, 0);
    EXPECT_EQ(Caption(), "CYCLIC INPUT");
    // Puts the flag back so that TearDown finds the row as it was opened.
    DevicesTree[in_].opened = 1;
}

TEST_F(TtlPanelTest, MenuCommandActsOnTheLastRow)
{
    ASSERT_EQ(RunTtlPanel(out_), 0);
    uitest::PressButton(TtlPanel, TtlCyclicInput);
    uitest::PressButton(TtlPanel, TtlExit);
    // Exit leaves the cyclic flag on. The menu command then reopens the panel on the remembered
    // row and switches the flag off.
    EXPECT_EQ(TtlLoopOn, 1);
    TTL_MENU_F(0, 0, nullptr, 0);
    ASSERT_GE(TtlPanel, 0);
    EXPECT_EQ(TtlRow, out_);
    EXPECT_EQ(TtlLoopOn, 0);
}

} // namespace
