// The status line of the input wait: run prefix and progress text in every
// start mode, for a preview and for a paused recording.
#include <string>

#include "engine/adc.h"
#include "shared/language.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "tests/engine/adc_fixture.h"

namespace {

// Index into TimeScaleName: with 2 the expected texts are in seconds, with 3 in minutes. It stands
// outside the fixture so that the lambdas in SetUp can read it without a capture.
int g_unit = 2;

class StatusLineTest : public adc_test::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // The X unit the user chose, named as the main window names it.
        FillTimeScaleName();
        AdcCalls.x_units = [] { return g_unit; };
        AdcCalls.time_scale_name = [](int unit) -> const char* { return TimeScaleName[unit]; };
        AddRow(1, 10'000, "_A");
        DevicesTree[0].kadr_period = 1000.0; // 1 kHz: 10 s planned
        DevicesTree[0].samples_inputed = 3'000;
    }
    void TearDown() override
    {
        // These globals outlive the fixture, so a mode or ring size left set here would carry over
        // into the next test.
        ZapuskMode = SingleRun;
        LookMode = 0;
        WriteEnable = 1;
        PauseMode = 0;
        PreLookSizeArray[0] = 0;
        PreLookNextSampleArray[0] = 0;
        g_unit = 2;
        EngineTest::TearDown();
    }
};

TEST_F(StatusLineTest, PrefixAndProgressOfEveryMode)
{
    struct Case {
        const char* what;
        // run counts from 0 but the text from 1, so run 2 of 5 reads "Block 3 from 5". With runs
        // at -1 there is no end, and the prefix drops its "from" part.
        int mode, run, runs, unit;
        std::string want;
    };
    // In mode 3 the total comes from the periods, not from the row's 10 s: 2 x 0.5 min is 60.00
    // seconds or 1.00 minutes, of which 3 s are 0.05. Without an end no total is shown.
    const Case cases[] = {
        {"single run", 0, 0, 1, 2, "Stored 3.00 of 10.00 (seconds)"},
        {"third of five scheduled", 1, 2, 5, 2, "Block 3 from 5; Stored 3.00 of 10.00 (seconds)"},
        {"series until stopped", 2, 1, -1, 2, "Block 2; Stored 3.00 of 10.00 (seconds)"},
        {"two periods of half a minute", 3, 0, 2, 2, "Block 1 from 2; Stored 3.00 of 60.00 (seconds)"},
        {"the same in minutes", 3, 0, 2, 3, "Block 1 from 2; Stored 0.05 of 1.00 (minutes)"},
        {"periodic until stopped", 3, 4, -1, 2, "Block 5; Stored 3.00 (seconds)"},
    };
    // Kept by hand, because TearDown does not put the period back.
    const double period = ZapuskPeriodMinutes;
    ZapuskPeriodMinutes = 0.5;
    for (const Case& c : cases) {
        ZapuskMode = c.mode;
        g_unit = c.unit;
        EXPECT_EQ(InputStatusText(0, c.run, c.runs), c.want) << c.what;
    }
    ZapuskMode = SingleRun;
    ZapuskPeriodMinutes = period;
    Language = 0;
    FillTimeScaleName(); // as the language switch does
    EXPECT_EQ(InputStatusText(0, 0, 1), "Введено 3.00 из 10.00 (секунды)");
    PauseMode = 1;
    EXPECT_EQ(InputStatusText(0, 0, 1), "Пауза! Введено 3.00 из 10.00 (секунды)");
    Language = 1;
    FillTimeScaleName();
    EXPECT_EQ(InputStatusText(0, 0, 1), "Paused! Stored 3.00 of 10.00 (seconds)");
}

TEST_F(StatusLineTest, APreviewTellsWhatItsRingHoldsAndCanHold)
{
    LookMode = 1;
    WriteEnable = 0;
    // At 1 ms a sample, a ring of 2'000 lasts 2.00 s, and the 500 samples written so far are 0.50
    // s.
    PreLookSizeArray[0] = 2'000;
    PreLookNextSampleArray[0] = 500;
    EXPECT_EQ(InputStatusText(0, 0, 1),
              "Preview buffer is filled with 0.50 (seconds). Buffer size is enough for 2.00 (seconds).");
    PreLookNextSampleArray[0] = 7'000; // the ring is full and overwritten
    EXPECT_EQ(InputStatusText(0, 0, 1),
              "Preview buffer is filled with 2.00 (seconds). Buffer size is enough for 2.00 (seconds).");
}

} // namespace
