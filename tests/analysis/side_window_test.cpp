// The settings dialogs of the spectrum and histogram side windows, opened
// as a user opens them: a right click on the side window's graph.
#include "side_window_fixture.h"

namespace {

class SideWindowOptions : public SideWindowTest {
protected:
    static bool Dimmed(int panel, int control)
    {
        int dimmed = 0;
        GetCtrlAttribute(panel, control, ATTR_DIMMED, &dimmed);
        return dimmed != 0;
    }

    static double Value(int panel, int control)
    {
        double value = 0.0;
        GetCtrlVal(panel, control, &value);
        return value;
    }

    // The top of the left Y axis the side window draws with.
    static double DrawnYTop()
    {
        int mode = 0;
        double bottom = 0.0, top = 0.0;
        GetAxisScalingMode(GraphPanel, GraphHandle[1], VAL_LEFT_YAXIS, &mode, &bottom, &top);
        return mode == VAL_MANUAL ? top : -1.0;
    }
};

// Each dialog shows the stored settings, dims its Y range under autofit,
// takes every edit at once and, on EXIT, closes and redraws the side window
// with what it took.
TEST_F(SideWindowOptions, EachDialogShowsTakesAndAppliesItsSettings)
{
    struct Dialog {
        int kind;
        const char* title;
        int y_autofit, y_max, exit;
        std::int32_t* y_autofit_setting;
        double* y_max_setting;
    };
    const Dialog dialogs[] = {
        {SpecKindSpektr, "Spectral window settings", SPEKTR_PNL_YAUTO, SPEKTR_PNL_YMAX, SPEKTR_PNL_EXIT,
         &SpektrSetting.spektr_y_autofit, &SpektrSetting.spektr_y_max},
        {SpecKindGist, "Histogram window settings", GIST_P_YAUTO, GIST_P_YMAX, GIST_P_EXIT,
         &GistSetting.gist_y_autofit, &GistSetting.gist_y_max},
    };
    SpektrStart = GistStart = 0;
    SpektrEnd = GistEnd = NativePerSecond;
    for (const Dialog& d : dialogs) {
        SCOPED_TRACE(d.title);
        *d.y_autofit_setting = 0;
        *d.y_max_setting = 7.5;
        OpenSideWindow(d.kind);
        const int panels = uitest::LivePanelCount();
        ASSERT_EQ(uitest::ClickControl(GraphPanel, GraphHandle[1], true), 0);
        const int panel = GetActivePanel();
        ASSERT_EQ(uitest::LivePanelCount(), panels + 1);
        std::string title;
        GetPanelAttribute(panel, ATTR_TITLE, &title);
        EXPECT_EQ(title, d.title);
        EXPECT_DOUBLE_EQ(Value(panel, d.y_max), 7.5);
        EXPECT_FALSE(Dimmed(panel, d.y_max));

        ASSERT_EQ(uitest::PressButton(panel, d.y_autofit), 0);
        EXPECT_EQ(*d.y_autofit_setting, 1);
        EXPECT_TRUE(Dimmed(panel, d.y_max));
        ASSERT_EQ(uitest::PressButton(panel, d.y_autofit), 0);
        EXPECT_FALSE(Dimmed(panel, d.y_max));
        ASSERT_EQ(uitest::EnterValue(panel, d.y_max, "3.25"), 0);
        EXPECT_DOUBLE_EQ(*d.y_max_setting, 3.25);

        ASSERT_EQ(uitest::PressButton(panel, d.exit), 0);
        EXPECT_EQ(uitest::LivePanelCount(), panels);
        ASSERT_GT(GraphHandle[1], 0) << "the side window is built again";
        EXPECT_DOUBLE_EQ(DrawnYTop(), 3.25);
    }
}

// The histogram dialog's own dimming: the colour only when the second
// channel's colour is defined, the precision only while values are shown.
TEST_F(SideWindowOptions, TheHistogramDialogDimsWhatDoesNotApply)
{
    GistSetting.gist_color_mode = 1;
    GistSetting.gist_show_values = 0;
    GistSetting.gist_color = 0x00AA00;
    HystPrecision = 4;
    OpenSideWindow(SpecKindGist);
    ASSERT_EQ(uitest::ClickControl(GraphPanel, GraphHandle[1], true), 0);
    const int panel = GetActivePanel();
    EXPECT_TRUE(Dimmed(panel, GIST_P_COLOR));
    EXPECT_TRUE(Dimmed(panel, GIST_P_PRECISION));
    EXPECT_EQ(Value(panel, GIST_P_PRECISION), 4.0);
    ASSERT_EQ(uitest::PressButton(panel, GIST_P_COLORMODE), 0);
    EXPECT_EQ(GistSetting.gist_color_mode, 0);
    EXPECT_FALSE(Dimmed(panel, GIST_P_COLOR));
    ASSERT_EQ(uitest::PressButton(panel, GIST_P_SHOWVALUES), 0);
    EXPECT_EQ(GistSetting.gist_show_values, 1);
    EXPECT_FALSE(Dimmed(panel, GIST_P_PRECISION));
    ASSERT_EQ(uitest::EnterValue(panel, GIST_P_PRECISION, "6"), 0);
    EXPECT_EQ(HystPrecision, 6);
    EXPECT_EQ(GistSetting.gist_color, 0x00AA00);
    ASSERT_EQ(uitest::PressButton(panel, GIST_P_EXIT), 0);
}

} // namespace
