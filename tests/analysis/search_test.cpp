// Event search over a recorded square wave.
#include <gtest/gtest.h>

#include "analysis/search.h"
#include "shared/segments_table.h"
#include "core/main_state.h"
#include "display/cursor.h"
#include "record_fixture.h"

namespace {

// `low` until frame `rise`, then `high` until frame `fall`, then `low` again.
std::vector<double> Square(int n, int rise, int fall, double low, double high)
{
    std::vector<double> v(static_cast<std::size_t>(n), low);
    for (int i = rise; i < std::min(fall, n); ++i) v[static_cast<std::size_t>(i)] = high;
    return v;
}

class Search : public RecordTest {
protected:
    void SetUp() override
    {
        RecordTest::SetUp();
        FillTimeScaleName();
        SearchSetting = SearchSettingStr{};
        SearchSetting.search_from_start = 1;
        WindowSetting.cursors_on = 0;
        WindowSetting.x_div_n = 10;
        GraphSetting.time_per_div = 10'000'000; // one second a division
        GraphSetting.x_left = 123;
        CursorXPosition = 0.0;
    }
    void TearDown() override
    {
        SearchStopRequest = false;
        RecordTest::TearDown();
    }

    std::string LastPopup() const
    {
        const auto seen = uitest::Popups();
        return seen.empty() ? "" : seen.back().title + ": " + seen.back().text;
    }
};

TEST_F(Search, CriteriaFindTheFirstFrameOfTheSquareWave)
{
    AddRecord(Square(140'000, 50'000, 100'000, 0.0, 5.0), 1.0f); // 1 kHz: frame f at f ms
    struct Case {
        const char* what;
        int kind;
        double threshold;
        int from_start;
        double cursor_s;
        const char* found; // nullptr: not found
    };
    const Case cases[] = {
        {"above", 0, 2.5, 1, 0.0, "INFO: Search completed successfully. Event found at 50.0000 seconds"},
        {"threshold equal to the first value", 0, 0.0, 1, 0.0,
         "INFO: Search completed successfully. Event found at 0.0000 seconds"},
        {"jump", 2, 4.0, 1, 0.0, "INFO: Search completed successfully. Event found at 50.0000 seconds"},
        {"below from the cursor", 1, 0.5, 0, 60.0,
         "INFO: Search completed successfully. Event found at 100.0000 seconds"},
        {"never below", 1, -1.0, 1, 0.0, nullptr},
        {"jump too small", 2, 5.5, 1, 0.0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SearchSetting.search_kind = c.kind;
        SearchSetting.search_threshold = c.threshold;
        SearchSetting.search_from_start = c.from_start;
        WindowSetting.cursors_on = 1;
        CursorXPosition = c.cursor_s;
        uitest::AnswerMessage();
        EXPECT_EQ(SearchEventAtChannel(1), c.found ? 0 : 1);
        EXPECT_EQ(LastPopup(), c.found ? std::string(c.found) : std::string("INFO: Event not found"));
    }
}

TEST_F(Search, AFoundEventIsCentredAndGetsTheCursor)
{
    AddRecord(Square(140'000, 50'000, 100'000, 0.0, 5.0), 1.0f);
    SearchSetting.search_threshold = 2.5;
    uitest::AnswerMessage();
    ASSERT_EQ(SearchEventAtChannel(1), 0);
    EXPECT_EQ(GraphSetting.x_left, 450'000'000); // 50 s less half of ten 1-s divisions
    EXPECT_DOUBLE_EQ(CursorXPosition, 50.0);

    // An event closer to the start than half the span puts the left edge at 0.
    DevicesN = 0;
    GraphChannels = GraphChannelsStr{};
    AddRecord(Square(1000, 10, 20, 0.0, 5.0), 1.0f);
    uitest::AnswerMessage();
    ASSERT_EQ(SearchEventAtChannel(1), 0);
    EXPECT_EQ(GraphSetting.x_left, 0);
}

TEST_F(Search, AJumpAcrossTwoBlocksIsFound)
{
    // 140,000 frames are searched in two blocks; the jump is the first frame of the second.
    AddRecord(Square(140'000, 100'000, 140'000, 0.0, 5.0), 1.0f);
    SearchSetting.search_kind = 2;
    SearchSetting.search_threshold = 1.0;
    uitest::AnswerMessage();
    ASSERT_EQ(SearchEventAtChannel(1), 0);
    EXPECT_EQ(LastPopup(), "INFO: Search completed successfully. Event found at 100.0000 seconds");
}

TEST_F(Search, RefusalsAndStop)
{
    AddRecord(Square(1000, 500, 600, 0.0, 5.0), 1.0f);
    SearchSetting.search_from_start = 0; // needs the cursor, which is off
    uitest::AnswerMessage();
    EXPECT_EQ(SearchEventAtChannel(1), 1);
    EXPECT_EQ(LastPopup(), "ERROR: Activate cursor!");

    SearchSetting.search_from_start = 1;
    PostDeferredCall([](void*) { SearchStopRequest = true; }, nullptr);
    uitest::AnswerMessage();
    EXPECT_EQ(SearchEventAtChannel(1), 1);
    EXPECT_EQ(LastPopup(), "INFO: Search interrupted");
    EXPECT_EQ(GraphSetting.x_left, 123) << "the view moves only for a found event";

    DevicesTree[0].data_present = 0;
    uitest::AnswerMessage();
    EXPECT_EQ(SearchEventAtChannel(1), 1);
    EXPECT_EQ(LastPopup(), "INFO: No data received from the specified channel.");

    DataOn = 0;
    uitest::AnswerMessage();
    EXPECT_EQ(SearchEventAtChannel(1), 1);
    EXPECT_EQ(LastPopup(), "INFO: No data received from ADC");

    // The titles are the same in Russian.
    Language = 0;
    uitest::AnswerMessage();
    EXPECT_EQ(SearchEventAtChannel(1), 1);
    EXPECT_EQ(LastPopup(), "INFO: Нет данных от АЦП");
    DataOn = 1;
    DevicesTree[0].data_present = 1;
    SearchSetting.search_from_start = 0;
    uitest::AnswerMessage();
    EXPECT_EQ(SearchEventAtChannel(1), 1);
    EXPECT_EQ(LastPopup(), "ERROR: Активизируйте курсор!");
}

} // namespace

namespace {

TEST_F(Search, TheDialogSearchesTheChosenChannelAndClosesOnAFind)
{
    AddRecord(Square(1000, 500, 600, 0.0, 5.0), 1.0f);
    AddRecord(Square(1000, 200, 300, 0.0, 5.0), 1.0f);
    SetUIResourceDirectory(VELMORA_TEST_BIN_DIR);
    SearchInstall();
    SEARCH_F(0, 0, nullptr, 0);
    const int panel = SearchPanel;
    ASSERT_GT(panel, 0);
    std::string status;
    GetCtrlVal(panel, 9, &status);
    EXPECT_EQ(status, "Current time position: 0.0000 seconds"); // 123 native units
    ASSERT_EQ(uitest::ChooseItem(panel, 5, 1), 0);
    ASSERT_EQ(uitest::EnterValue(panel, 8, "2.5"), 0);
    EXPECT_EQ(SearchSetting.search_channel, 1);
    EXPECT_DOUBLE_EQ(SearchSetting.search_threshold, 2.5);

    // Nothing above 7: the dialog stays open with its status.
    ASSERT_EQ(uitest::EnterValue(panel, 8, "7"), 0);
    uitest::AnswerMessage();
    ASSERT_EQ(uitest::PressButton(panel, 2), 0);
    GetCtrlVal(panel, 9, &status);
    EXPECT_EQ(status, "Search completed. No event found.");
    EXPECT_EQ(SearchPanel, panel);

    ASSERT_EQ(uitest::EnterValue(panel, 8, "2.5"), 0);
    uitest::AnswerMessage();
    ASSERT_EQ(uitest::PressButton(panel, 2), 0);
    EXPECT_EQ(LastPopup(), "INFO: Search completed successfully. Event found at 0.2000 seconds");
    EXPECT_EQ(SearchPanel, 0);
}

} // namespace
