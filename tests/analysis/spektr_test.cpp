// The spectrum side window: computation, harmonic analysis and export.
#include <gtest/gtest.h>

#include <cmath>
#include <locale>
#include <numbers>

#include "analysis/spektr.h"
#include "record_fixture.h"
#include "side_window_settings.h"
#include "tests/support/comma_locale.h"
#include "velmora_uir.h"

namespace {

// Checks the spectrum code with synthetic sines whose lines and levels can be worked out by hand.
// Input and output both go through globals: a test adds a record, sets SpektrSetting, SpektrStart
// and SpektrEnd, and calls DrawSpektr, which leaves its results in Conv_Spectrum,
// SpektrExportState and SpektrSetting. The export tests then write those results to a file, and
// the last tests work through the options dialog and the side window on the screen.
constexpr std::int64_t NativePerMsFrame = 10'000; // one frame at 1 kHz in 100 ns units

// Amplitudes are peak values, so a pure sine of amplitude 2 has an RMS level of 2 / sqrt(2). The
// second harmonic starts in phase with the fundamental.
std::vector<double> Sine(int n, double fs, double f, double amplitude, double second_harmonic = 0.0)
{
    std::vector<double> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = i / fs;
        v[static_cast<std::size_t>(i)] = amplitude * std::sin(2 * std::numbers::pi * f * t) +
                                         second_harmonic * std::sin(2 * std::numbers::pi * 2 * f * t);
    }
    return v;
}

class Spektr : public RecordTest {
protected:
    // Being a member, it is constructed before SetUp replaces the settings and destroyed after
    // TearDown, so it captures and restores the values from before the test.
    KeptSideWindowSettings kept_;

    void SetUp() override
    {
        RecordTest::SetUp();
        SpektrSetting = SpektrSettingStr{};
        SpektrExportState = {};
        Conv_Spectrum.clear();
    }
};

// Only the first `lines` entries are searched, so Conv_Spectrum must hold at least that many. Of
// equal peaks the lowest line wins, and with no lines the result is 0.
int PeakLine()
{
    const auto lines = static_cast<std::ptrdiff_t>(SpektrExportState.lines);
    return static_cast<int>(std::max_element(Conv_Spectrum.begin(), Conv_Spectrum.begin() + lines) -
                            Conv_Spectrum.begin());
}

TEST_F(Spektr, ASineShowsItsRmsLevelOnItsLineInEitherBorderOrder)
{
    AddRecord(Sine(1000, 1000.0, 100.0, 2.0), 1.0f);
    struct Case {
        std::int64_t start, end;
    };
    for (const Case& c : {Case{0, 1000 * NativePerMsFrame}, Case{1000 * NativePerMsFrame, 0}}) {
        SpektrStart = c.start;
        SpektrEnd = c.end;
        ASSERT_EQ(DrawSpektr(), 0);
        ASSERT_TRUE(SpektrExportState.ready);
        EXPECT_EQ(SpektrSetting.spektr_points, 1000);
        EXPECT_EQ(SpektrExportState.lines, 500u);
        EXPECT_DOUBLE_EQ(SpektrExportState.df, 1.0);
        EXPECT_EQ(PeakLine(), 100);
        EXPECT_NEAR(Conv_Spectrum[100], std::sqrt(2.0), 1e-9);
        EXPECT_NEAR(Conv_Spectrum[99], 0.0, 1e-9);
    }
}

TEST_F(Spektr, AnOddCountAndARecordEndCutTheLines)
{
    AddRecord(Sine(501, 1000.0, 100.0, 1.0), 1.0f);
    SpektrStart = 0;
    SpektrEnd = 900 * NativePerMsFrame; // past the end of the record
    ASSERT_EQ(DrawSpektr(), 0);
    EXPECT_EQ(SpektrSetting.spektr_points, 501);
    // The interval asks for 900 frames but the record has 501, and half of that rounds down to 250
    // lines.
    EXPECT_EQ(SpektrExportState.lines, 250u);

    // An interval that starts past the end keeps the last spectrum.
    SpektrStart = 600 * NativePerMsFrame;
    SpektrEnd = 700 * NativePerMsFrame;
    EXPECT_EQ(DrawSpektr(), 0);
    // The return value is 0 here as well, so only the ready flag tells that there is no new
    // spectrum to export.
    EXPECT_FALSE(SpektrExportState.ready);
    EXPECT_EQ(SpektrSetting.spektr_points, 501);
}

TEST_F(Spektr, MoreThanAMillionFramesAreCutWithAWarning)
{
    AddRecord(Sine(2000, 1000.0, 50.0, 1.0), 1.0f);
    SpektrStart = 0;
    // One frame over the limit. The record has just 2000 frames, so the warning depends on the
    // length of the interval and not on the data found in it; the points are then cut to the
    // record as usual.
    SpektrEnd = 1'000'001 * NativePerMsFrame;
    uitest::AnswerMessage();
    ASSERT_EQ(DrawSpektr(), 0);
    ASSERT_EQ(uitest::Popups().size(), 1u);
    EXPECT_EQ(uitest::Popups()[0].title, "Warning");
    EXPECT_EQ(uitest::Popups()[0].text, "Too big bulk of data for Fourier calculating. Right border was truncated.");
    EXPECT_EQ(SpektrEnd, 1'000'000 * NativePerMsFrame);
    EXPECT_EQ(SpektrSetting.spektr_points, 2000);
}

TEST_F(Spektr, HarmonicAnalysisFindsTheFundamentalAndTheDistortion)
{
    AddRecord(Sine(1000, 1000.0, 100.0, 1.0, 0.1), 1.0f);
    SpektrSetting.spektr_harmonic_on = 1;
    SpektrSetting.spektr_harmonics_n = 4;
    SpektrStart = 0;
    SpektrEnd = 1000 * NativePerMsFrame;
    ASSERT_EQ(DrawSpektr(), 0);
    EXPECT_TRUE(SpektrExportState.ready);
    EXPECT_NEAR(SpektrSetting.spektr_harm_frequencies[0], 100.0, 0.5);
    EXPECT_NEAR(SpektrSetting.spektr_harm_frequencies[1], 200.0, 0.5);
    // The fundamental has a peak of 1, hence an RMS level of sqrt(0.5). The second harmonic is a
    // tenth of it, which gives a distortion of 10 percent.
    EXPECT_NEAR(SpektrSetting.spektr_harm_amplitudes[0], std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(SpektrSetting.spektr_thd, 10.0, 0.01);
}

TEST_F(Spektr, HarmonicAnalysisWithoutCrossingsFailsAndLeavesNothingToExport)
{
    AddRecord(std::vector<double>(1000, 0.5), 1.0f);
    SpektrSetting.spektr_harmonic_on = 1;
    SpektrStart = 0;
    SpektrEnd = 1000 * NativePerMsFrame;
    // A level of 0.5 never reaches zero, so no period can be detected.
    EXPECT_EQ(DrawSpektr(), 4);
    EXPECT_FALSE(SpektrExportState.ready);

    // Autodetection off takes the given fundamental even without crossings.
    SpektrSetting.spektr_autodetect = 0;
    SpektrSetting.spektr_fundamental = 100.0;
    EXPECT_NE(DrawSpektr(), 0) << "a constant has no power at the fundamental";
    AddRecord(Sine(1000, 1000.0, 100.0, 1.0), 1.0f);
    // Channel 1 is the sine just added; channel 0 is still the constant that failed above.
    SpektrSetting.spektr_channel = 1;
    EXPECT_EQ(DrawSpektr(), 0);
    EXPECT_NEAR(SpektrSetting.spektr_harm_frequencies[0], 100.0, 0.5);
}

TEST(SpektrPeriod, ZeroCrossings)
{
    struct Case {
        const char* what;
        std::vector<double> y;
        // A count of 0 is not compared exactly: the sine only has to give some positive count. An
        // average of 0 means that no period may be found at all.
        int count;
        double average;
    };
    std::vector<double> zeros(20, 0.0);
    std::vector<double> one_crossing(20, 1.0);
    for (std::size_t i = 10; i < 20; ++i) one_crossing[i] = -1.0;
    // The average is the distance between neighbouring crossings, half a period, so 20 samples a
    // period give 10.
    const Case cases[] = {
        {"sine of 20 samples a period", Sine(200, 20.0, 1.0, 1.0), 0, 10.0},
        {"constant", std::vector<double>(50, 3.0), 0, 0.0},
        {"one crossing", one_crossing, 0, 0.0},
        {"exact zeros cross at every sample", zeros, 13, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double average = -1.0, second = -1.0;
        const int count = calc_one_turn(c.y.data(), static_cast<int>(c.y.size()), &average, &second);
        if (c.count > 0) {
            EXPECT_EQ(count, c.count);
        }
        if (c.average > 0.0) {
            EXPECT_GT(count, 0);
            EXPECT_NEAR(average, c.average, 1e-3);
        } else {
            EXPECT_EQ(count, 0);
        }
    }
    // The crossing between two samples is the zero of the cubic through four.
    EXPECT_NEAR(calc_crossing(-3.0, -1.0, 1.0, 3.0), 1.5, 1e-3);
    // The position is counted in samples from the first of the four values. Here the third value
    // is itself zero, so the crossing lies at 2.
    EXPECT_NEAR(calc_crossing(-2.0, -1.0, 0.0, 1.0), 2.0, 1e-3);
}

TEST_F(Spektr, TheExportIsCLocaleTextWhateverTheUsersLocale)
{
    // The channel is stored from 0 and printed from 1, so 2 appears as 3 in the file. The spacing
    // of 0.5 Hz gives the frequency column 0, 0.5 and 1.
    SpektrExportState = {true, 3, 1, 2, 0.5};
    Conv_Spectrum = {1.5, -2.25, 1234567.891236};
    const auto path = dir / "s.txt";
    // The lambda confines the comma locale to the write, so it is gone again before the file is
    // read and compared.
    const int rc = [&] {
        testing_support::CommaDecimalLocale comma;
        return WriteSpektrExportFile(path.string());
    }();
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(ReadText(path), "Spektr Export Text File. Version  2.36.02\n"
                              "Points Number = 3\n"
                              "Average = 1\n"
                              "Channel = 3\n"
                              "\n       Freq, Hz            Y\n"
                              "      0.00000        1.50000\n"
                              "      0.50000       -2.25000\n"
                              "      1.00000  1234567.89124\n");
}

TEST_F(Spektr, AnExportNamedWithoutExtensionIsWrittenAsText)
{
    AddRecord(Sine(1600, 16000.0, 1000.0, 1.0), 16.0f);
    SpektrStart = 0;
    // In 100 ns units this is 0.1 s, which at 16 kHz covers all 1600 frames of the record.
    SpektrEnd = 1'000'000;
    ASSERT_EQ(DrawSpektr(), 0);
    struct Case {
        const char* typed;
        const char* written;
    };
    const Case cases[] = {{"spx", "spx.txt"}, {"spx.dat", "spx.dat"}, {"spx.txt", "spx.txt"}};
    for (const Case& c : cases) {
        uitest::AnswerFile((dir / c.typed).string());
        uitest::AnswerMessage();
        SpektrExport(0, 0, EVENT_COMMIT, nullptr, 0, 0);
        EXPECT_TRUE(std::filesystem::exists(dir / c.written)) << c.typed;
        // The first and last cases both write spx.txt. Without this removal the last one could
        // pass on the file left by the first.
        EXPECT_TRUE(std::filesystem::remove(dir / c.written)) << c.typed;
        EXPECT_FALSE(std::filesystem::exists(dir / c.typed)) << c.typed;
    }
}

TEST_F(Spektr, ExportButtonMessages)
{
    // Nothing has been drawn yet and SetUp has cleared the export state, so this press can only
    // report that there is nothing to export.
    uitest::AnswerMessage();
    SpektrExport(0, 0, EVENT_COMMIT, nullptr, 0, 0);

    AddRecord(Sine(16000, 16000.0, 1000.0, 1.0), 16.0f);
    SpektrStart = 0;
    SpektrEnd = 10'000'000; // one second: 16000 frames
    ASSERT_EQ(DrawSpektr(), 0);
    const auto path = dir / "full.txt";
    uitest::AnswerFile(path.string());
    uitest::AnswerMessage();
    SpektrExport(0, 0, EVENT_COMMIT, nullptr, 0, 0);
    uitest::AnswerFile(""); // cancelled: no message
    SpektrExport(0, 0, EVENT_COMMIT, nullptr, 0, 0);
    uitest::AnswerFile((dir / "missing" / "x.txt").string());
    uitest::AnswerMessage();
    SpektrExport(0, 0, EVENT_COMMIT, nullptr, 0, 0);

    std::vector<std::string> texts;
    // Other kinds of popup are filtered out, so the cancelled export must show up as the absence
    // of a fourth text.
    for (const auto& p : uitest::Popups())
        if (p.kind == uitest::PopupKind::Message) texts.push_back(p.title + ": " + p.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"INFO: Nothing to export",
                                               "INFO: Export completed successfully.",
                                               "ERROR: Can't open the specified file for writing "}));
    const std::string text = ReadText(path);
    // Six line ends belong to the header, counting the blank line before the column titles. The
    // 16000 frames give 8000 lines of data.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6 + 8000);
}

} // namespace

namespace {

TEST_F(Spektr, TheDialogDimsWhatDoesNotApplyAndStoresItsValues)
{
    AddRecord(Sine(100, 1000.0, 100.0, 1.0), 8.0f);
    SetUIResourceDirectory(VELMORA_TEST_BIN_DIR);
    SpektrInstall();
    SpektrOptionsPanel();
    const int panel = GetActivePanel();
    ASSERT_GT(panel, 0);
    std::string top;
    GetCtrlVal(panel, SPEKTR_PNL_XTOP, &top);
    // The upper limit is half the sampling rate of the record, which was added at 8 kHz; the 1000
    // Hz used to build the sine plays no part here.
    EXPECT_EQ(top, "< 4.00 kHz");
    auto dimmed = [panel](int control) {
        int d = 0;
        GetCtrlAttribute(panel, control, ATTR_DIMMED, &d);
        return d != 0;
    };
    EXPECT_TRUE(dimmed(SPEKTR_PNL_HARMN));
    EXPECT_TRUE(dimmed(SPEKTR_PNL_FUNDAMENTAL));
    EXPECT_TRUE(dimmed(SPEKTR_PNL_XMAX)) << "X autofit is on";
    ASSERT_EQ(uitest::PressButton(panel, SPEKTR_PNL_HARMON), 0); // harmonic analysis on
    EXPECT_FALSE(dimmed(SPEKTR_PNL_HARMN));
    EXPECT_TRUE(dimmed(SPEKTR_PNL_FUNDAMENTAL)) << "the fundamental is autodetected";
    ASSERT_EQ(uitest::PressButton(panel, SPEKTR_PNL_AUTODETECT), 0); // autodetection off
    EXPECT_FALSE(dimmed(SPEKTR_PNL_FUNDAMENTAL));
    ASSERT_EQ(uitest::EnterValue(panel, SPEKTR_PNL_FUNDAMENTAL, "50"), 0);
    EXPECT_EQ(SpektrSetting.spektr_harmonic_on, 1);
    EXPECT_EQ(SpektrSetting.spektr_autodetect, 0);
    EXPECT_DOUBLE_EQ(SpektrSetting.spektr_fundamental, 50.0);
    RemovePopup(0);
    DiscardPanel(panel);
}

} // namespace

// ---- The side window as it is redrawn ------------------------------------------

#include "side_window_fixture.h"

namespace {

using SpektrSideWindow = SideWindowTest;

// Starts on the first second of channel 0, and the shared steps end with a block over the second
// one. That block holds 1000 frames at 1 kHz, so the lines are 1 Hz apart and the peak's index is
// its frequency. A spectrum left over from the first second would peak at 50.
TEST_F(SpektrSideWindow, EveryChangeDrawsTheCurrentChoiceOnceOnTheScreen)
{
    SpektrSetting = SpektrSettingStr{};
    SpektrSetting.spektr_x_autofit = 1;
    SpektrSetting.spektr_y_autofit = 1;
    SpektrBlockMode = 1;
    SpektrStart = 0;
    SpektrEnd = NativePerSecond;
    ChangeChannelThenMarkABlock(SpecKindSpektr);
    EXPECT_EQ(SpektrSetting.spektr_points, 1000);
    EXPECT_EQ(PeakLine(), 150) << "the 150 Hz sine of the second second";
}

} // namespace
