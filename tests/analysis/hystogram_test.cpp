// The histogram side window: bins, counts, statistics and export.
#include <gtest/gtest.h>

#include <cmath>
#include <locale>
#include <optional>

#include "analysis/hystogram.h"
#include "analysis/segments.h"
#include "shared/main_state.h"
#include "record_fixture.h"
#include "side_window_settings.h"
#include "tests/support/comma_locale.h"

namespace {

// The last value is from + n - 1, so Ramp(0.0, 100) runs from 0 to 99 and spans 99, not 100.
std::vector<double> Ramp(double from, int n)
{
    std::vector<double> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = from + i;
    return v;
}

// Each test starts from default settings, an export state that is not ready and the interval from
// 0 to one second. DrawGist reads the settings and interval from globals and leaves its result in
// GistExportState, so values left by an earlier test would change the outcome.
class Gist : public RecordTest {
protected:
    // Built with the fixture, so before SetUp overwrites the settings, and destroyed only after
    // TearDown.
    KeptSideWindowSettings kept_;

    void SetUp() override
    {
        RecordTest::SetUp();
        GistSetting = GistSettingStr{};
        GistExportState = {};
        GistStart = 0;
        GistEnd = 10'000'000; // one second
        FillTimeScaleName();
    }
};

// The range 0 to 99 in 20 bins gives a width of 4.95. Bin 0 ends at 4.95 and takes 0 to 4, bin 1
// ends at 9.9 and takes 5 to 9, and so on. The last bin must include its upper border, or the
// value 99 would be lost and its count would be 4.
TEST_F(Gist, ARampFillsEveryBinEqually)
{
    AddRecord(Ramp(0.0, 100), 0.1f); // 100 frames in one second
    ASSERT_EQ(DrawGist(), 0);
    const GistExportStateStr& e = GistExportState;
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(e.channels, 1u);
    EXPECT_EQ(e.bins, 20u);
    EXPECT_EQ(e.points[0], 100u);
    EXPECT_DOUBLE_EQ(e.base, 0.0);
    EXPECT_DOUBLE_EQ(e.top, 99.0);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(e.counts[0][i], 5.0) << "bin " << i;
        EXPECT_NEAR(e.centres[0][i], (i + 0.5) * 99.0 / 20, 1e-9);
    }
    EXPECT_NEAR(e.mean[0], 49.5, 1e-12);
    // The deviation of n consecutive integers with divisor n is sqrt((n * n - 1) / 12), about
    // 28.87 here. A divisor of n - 1 would give about 29.01, and working from the bin centres
    // instead of the samples about 28.54, so either change fails.
    EXPECT_NEAR(e.deviation[0], std::sqrt((100.0 * 100.0 - 1.0) / 12.0), 1e-9);
    EXPECT_EQ(GistSetting.gist_data_valid, 1);
    EXPECT_NEAR(GistSetting.gist_width, 99.0 / 20, 1e-12);
}

// The bins span 0 to 99, the first channel's range. The second channel holds 50 to 149, so its
// values 50 to 99 are counted and the 50 above the top are dropped, not gathered in the last bin.
TEST_F(Gist, TheSecondChannelIsCountedOverTheFirstChannelsBins)
{
    AddRecord(Ramp(0.0, 100), 0.1f);
    AddRecord(Ramp(50.0, 100), 0.1f); // half of it above the first channel's top
    GistSetting.gist_two_channels = 1;
    ASSERT_EQ(DrawGist(), 0);
    const GistExportStateStr& e = GistExportState;
    EXPECT_EQ(e.channels, 2u);
    double inside = 0.0;
    for (int i = 0; i < 20; ++i) inside += e.counts[1][i];
    EXPECT_EQ(inside, 50.0);
    EXPECT_DOUBLE_EQ(e.centres[1][0], e.centres[0][0]);

    // The same channel twice draws one histogram.
    GistSetting.gist_channel2 = 0;
    ASSERT_EQ(DrawGist(), 0);
    EXPECT_EQ(GistExportState.channels, 1u);
}

// With gist_bins_mode 1 the bin count is kept within 2 to 1000 and the width follows from it: 5000
// becomes 1000 and 100 / 1000 gives 0.1. With mode 0 the width leads: 100 / 7 is cut to 14 bins
// and the width stays 7, so the bins cover only 98 of the 100. A width of 1e-9 is raised to 1e-6
// and the count still stops at 1000.
TEST_F(Gist, BinsAndWidthAreReconciled)
{
    struct Case {
        const char* what;
        int bins_mode;
        int bins;
        double width;
        int want_bins;
        double want_width;
    };
    // Not autofitted: the range is gist_x_min .. gist_x_max = 0 .. 100.
    const Case cases[] = {
        {"one bin", 1, 1, 0.0, 2, 50.0},
        {"too many bins", 1, 5000, 0.0, 1000, 0.1},
        {"no width", 0, 0, 0.0, 100, 1.0},
        {"tiny width", 0, 0, 1e-9, 1000, 1e-6},
        {"width 7", 0, 0, 7.0, 14, 7.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All the inputs are set again in each pass because the call writes the reconciled count
        // and width back into the same fields.
        GistSetting.gist_x_autofit = 0;
        GistSetting.gist_bins_mode = c.bins_mode;
        GistSetting.gist_bins = c.bins;
        GistSetting.gist_width = c.width;
        DrawAndTestHystValues();
        EXPECT_EQ(GistSetting.gist_bins, c.want_bins);
        EXPECT_NEAR(GistSetting.gist_width, c.want_width, 1e-12);
    }
}

// The range is 0 to 0.5, narrower than one bin of width 1.0. The count is raised to the minimum of
// 2, and here the width gives way too: 0.5 / 2 = 0.25.
TEST_F(Gist, WidthModeOverANarrowRangeKeepsTwoBins)
{
    AddRecord({0.0, 0.25, 0.5, 0.5}, 0.004f); // four frames in one second
    GistSetting.gist_bins_mode = 0;
    GistSetting.gist_width = 1.0;
    ASSERT_EQ(DrawGist(), 0);
    EXPECT_EQ(GistExportState.bins, 2u);
    EXPECT_DOUBLE_EQ(GistSetting.gist_width, 0.25);
}

// Having nothing to draw is not an error: DrawGist returns 0, and only the ready flag tells that
// there is no histogram.
TEST_F(Gist, NothingIsDrawnPastTheRecordOrForADisabledChannel)
{
    AddRecord(Ramp(0.0, 100), 0.1f);
    GistStart = 20'000'000;
    GistEnd = 30'000'000;
    EXPECT_EQ(DrawGist(), 0);
    EXPECT_FALSE(GistExportState.ready);
    // The interval now runs from 0 to 3 s and takes in the record's frames again, which leaves the
    // disabled channel as the case under test.
    GistStart = 0;
    DevicesTree[0].chan_on[0] = 0;
    EXPECT_EQ(DrawGist(), 0);
    EXPECT_FALSE(GistExportState.ready);
}

// A long interval of a fast device needs more memory than the system has
// left: the user is told how much it would take and nothing is drawn, where
// the allocation would have been granted and the program ended while filling
// it. What fits is drawn.
TEST_F(Gist, AnIntervalBeyondTheFreeMemoryIsToldAndNotDrawn)
{
    // The hook is global and is put back at the end of the test. The checks in between are EXPECT,
    // not ASSERT, since an early return would leave the replaced hook to later tests.
    const auto kept = AnalysisDisplayCalls.available_memory;
    AddRecord(Ramp(0.0, 100), 0.1f); // 800 bytes of values
    struct Case {
        std::uint64_t available;
        bool drawn;
    };
    // 700 bytes is just short of the 800 needed, while 1 GiB is ample.
    for (const Case c : {Case{700, false}, Case{std::uint64_t{1} << 30, true}}) {
        SCOPED_TRACE(c.available);
        GistExportState = {};
        AnalysisDisplayCalls.available_memory = [n = c.available] { return std::optional<std::uint64_t>(n); };
        // The popup list keeps growing over the passes, so only entries from this index on belong
        // to the current case.
        const std::size_t before = uitest::Popups().size();
        if (!c.drawn) uitest::AnswerMessage();
        EXPECT_EQ(DrawGist(), 0);
        EXPECT_EQ(GistExportState.ready, c.drawn);
        std::vector<std::string> texts;
        const std::vector<uitest::PopupSeen> seen = uitest::Popups();
        for (std::size_t i = before; i < seen.size(); ++i) texts.push_back(seen[i].title + ": " + seen[i].text);
        // The 800 bytes needed round to 0.00 in the message's gigabytes.
        if (c.drawn)
            EXPECT_TRUE(texts.empty());
        else
            EXPECT_EQ(texts, std::vector<std::string>{"ERROR: Not enough memory, decrease sample duration. 0.00 GBytes required"});
    }
    AnalysisDisplayCalls.available_memory = kept;
}

// The state is filled by hand, so the text depends on the writer alone. Channel index 3 is written
// as 4, counting from one, and the start of 1 s stays before the end of 0.5 s because the writer
// does not sort them.
TEST_F(Gist, TheExportIsCLocaleText)
{
    GistExportStateStr& e = GistExportState;
    e.ready = true;
    e.bins = 2;
    e.channels = 1;
    e.base = -1.5;
    e.top = 2.5;
    e.x_units = 2;
    e.channel[0] = 3;
    e.points[0] = 7;
    e.mean[0] = 0.125;
    e.deviation[0] = 1234.5;
    e.centres[0][0] = -0.5;
    e.centres[0][1] = 1.5;
    e.counts[0][0] = 3;
    e.counts[0][1] = 4;
    GistStart = 10'000'000;
    GistEnd = 5'000'000; // as stored, not ordered
    const auto path = dir / "g.txt";
    // The comma locale lives only for the duration of the write. A writer that followed it would
    // put 0,12500 for the mean.
    const int rc = [&] {
        testing_support::CommaDecimalLocale comma;
        return WriteGistExportFile(path.string());
    }();
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(ReadText(path), "Hystogram Export Text File. Version  2.36\n"
                              "Channels Number = 1\n"
                              "Start Time = 1.00000 seconds\n"
                              "End Time = 0.50000 seconds\n"
                              "Points Number = 7\n"
                              "Min = -1.50000\n"
                              "Max = 2.50000\n"
                              "Hystogram Intervals = 2\n"
                              "\nChannel = 4\n"
                              "Mean = 0.12500\n"
                              "Dx =   1234.50000\n"
                              "\n        X              Y\n"
                              "     -0.50000            3.0\n"
                              "      1.50000            4.0\n");
}

TEST_F(Gist, ExportButtonMessages)
{
    // Nothing has been drawn yet, so the first press ends in a message and needs no file answer.
    uitest::AnswerMessage();
    GistVarExport(0, 0, EVENT_COMMIT, nullptr, 0, 0);
    AddRecord(Ramp(0.0, 100), 0.1f);
    ASSERT_EQ(DrawGist(), 0);
    DataOn = 0; // the record closed: the last histogram is still exported
    const auto path = dir / "h.txt";
    uitest::AnswerFile(path.string());
    uitest::AnswerMessage();
    GistVarExport(0, 0, EVENT_COMMIT, nullptr, 0, 0);
    std::vector<std::string> texts;
    for (const auto& p : uitest::Popups())
        if (p.kind == uitest::PopupKind::Message) texts.push_back(p.title + ": " + p.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"INFO: Nothing to export", "INFO: Export completed successfully."}));
    const std::string text = ReadText(path);
    // Eight header lines, six for the channel (two of them blank) and one row for each of the 20
    // bins.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8 + 6 + 20);
}

// Outside block mode a moved border is ignored and GistStart keeps the 0 from SetUp; in block mode
// both borders are taken over unchanged.
TEST_F(Gist, BlockBordersFollowOnlyInBlockMode)
{
    GistSetting.gist_block_mode = 0;
    GistUpdateStart(777);
    EXPECT_EQ(GistStart, 0);
    GistSetting.gist_block_mode = 1;
    GistUpdateStart(777);
    GistUpdateEnd(888);
    EXPECT_EQ(GistStart, 777);
    EXPECT_EQ(GistEnd, 888);
}

} // namespace

// ---- The side window as it is redrawn ------------------------------------------

#include "side_window_fixture.h"

namespace {

using GistSideWindow = SideWindowTest;

// The interval starts as the first second. Block mode is on so that the marked block can move it,
// and the expected maximum of 500 belongs to the second second.
TEST_F(GistSideWindow, EveryChangeDrawsTheCurrentChoiceOnceOnTheScreen)
{
    GistSetting = GistSettingStr{};
    GistSetting.gist_x_autofit = 1;
    GistSetting.gist_y_autofit = 1;
    GistSetting.gist_bins_mode = 1;
    GistSetting.gist_bins = 20;
    GistSetting.gist_block_mode = 1;
    GistStart = 0;
    GistEnd = NativePerSecond;
    ChangeChannelThenMarkABlock(SpecKindGist);
    EXPECT_EQ(GistExportState.points[0], 1000u);
    EXPECT_NEAR(GistSetting.gist_data_max, 500.0, 1.0) << "the half amplitude of the second second";
}

} // namespace

namespace {

// A count axis fitted from its smallest count shows the lowest bars as
// empty: with Y autofit the axis reads from 0 to the tallest bar of every
// channel drawn.
TEST_F(GistSideWindow, FittedCountsStartAtZeroAndReachTheTallestBar)
{
    GistSetting = GistSettingStr{};
    GistSetting.gist_x_autofit = 1;
    GistSetting.gist_y_autofit = 1;
    GistSetting.gist_bins_mode = 1;
    GistSetting.gist_bins = 5; // every bin of the first channel's sine holds counts
    GistSetting.gist_channel2 = 1;
    GistStart = 0;
    GistEnd = NativePerSecond;
    OpenSideWindow(SpecKindGist);
    for (const int two : {0, 1}) {
        SCOPED_TRACE(two);
        GistSetting.gist_two_channels = two;
        ASSERT_EQ(DrawGist(), 0);
        const GistExportStateStr& e = GistExportState;
        ASSERT_EQ(e.channels, static_cast<unsigned>(two + 1));
        // The lowest count is taken from the first channel only, because the second is counted
        // over the first's bins and may leave some empty. The tallest is taken over every channel
        // drawn.
        double lowest = e.counts[0][0], tallest = 0.0;
        for (unsigned c = 0; c < e.channels; ++c)
            for (unsigned i = 0; i < e.bins; ++i) {
                if (c == 0) lowest = std::min(lowest, e.counts[c][i]);
                tallest = std::max(tallest, e.counts[c][i]);
            }
        ASSERT_GT(lowest, 0.0) << "every bin holds counts, so a fit from the smallest would hide them";
        // Were the second channel not taller, an axis fitted to the first alone would pass as
        // well.
        if (two) {
            ASSERT_GT(tallest, *std::max_element(e.counts[0], e.counts[0] + e.bins)) << "the second is taller";
        }
        int mode = 0;
        // Neither expected value can be -1, so limits that were never filled in fail the checks.
        double bottom = -1.0, top = -1.0;
        GetAxisScalingMode(GraphPanel, GraphHandle[1], VAL_LEFT_YAXIS, &mode, &bottom, &top);
        EXPECT_EQ(bottom, 0.0);
        EXPECT_EQ(top, tallest);
    }
}

} // namespace
