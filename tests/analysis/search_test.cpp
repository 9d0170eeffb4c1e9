// Event search over a recorded square wave.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "analysis/search.h"
#include "shared/segments_table.h"
#include "shared/main_state.h"
#include "record_files/calibr.h"
#include "display/cursor.h"
#include "record_fixture.h"
#include "velmora_uir.h"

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

// Records as devices store them: `nch` channels of one sample format, the
// search on channel 1 (frame position 1), the other channels far above and
// below every threshold so that a search that looked at them would stop.
class StoredSearch : public Search {
protected:
    static constexpr std::uint64_t Frames = 150'000; // two blocks, many pieces
    static constexpr std::uint64_t Low = 77'777, High = 123'457;

    static double Value(std::uint64_t frame, int position)
    {
        if (position != 1) return position % 2 == 0 ? 1000.0 : -1000.0;
        return frame == Low ? -100.0 : frame == High ? 100.0 : 10.0;
    }

    template <typename T>
    static std::vector<std::byte> Stored(int nch, std::uint64_t frames, double (*value)(std::uint64_t, int))
    {
        std::vector<T> samples(static_cast<std::size_t>(frames) * static_cast<std::size_t>(nch));
        for (std::uint64_t f = 0; f < frames; ++f)
            for (int p = 0; p < nch; ++p)
                samples[static_cast<std::size_t>(f) * static_cast<std::size_t>(nch) + static_cast<std::size_t>(p)] =
                    static_cast<T>(value(f, p));
        const auto* b = reinterpret_cast<const std::byte*>(samples.data());
        return {b, b + samples.size() * sizeof(T)};
    }

    // The device: `stored` of its `Frames` frames in its file (or in memory),
    // values from `value`; the crate module type when `calibrated`, so that
    // the channel's own line applies.
    void AddStored(int format, int nch, std::uint64_t stored, double (*value)(std::uint64_t, int), bool in_memory,
                   bool calibrated)
    {
        const std::vector<std::byte> bytes = format == FormatInt16   ? Stored<std::int16_t>(nch, stored, value)
                                             : format == FormatInt32 ? Stored<std::int32_t>(nch, stored, value)
                                             : format == FormatFloat ? Stored<float>(nch, stored, value)
                                                                     : Stored<double>(nch, stored, value);
        const int r = DevicesN++;
        DeviceTreeStr& d = DevicesTree[r];
        d = DeviceTreeStr{};
        d.data_present = d.used = 1;
        d.nch = d.nch_max = nch;
        for (int c = 0; c < nch; ++c) {
            d.chan_on[c] = 1;
            d.chan_kadr_offset[c] = c;
            d.chan_scale[c] = 1.0;
        }
        d.data_format = format;
        d.point_bytes = SampleSizeOf(format);
        d.kadr_rate = 0.001f; // one frame a second
        d.kadr_period = 1e6;
        d.kadrs_inputed = Frames;
        d.samples_inputed = Frames * static_cast<std::uint64_t>(nch);
        if (calibrated) {
            for (int t = 0; t < CatalogueSize; ++t)
                if (Hardware[t].kind == KindCrateModule) d.type_index = t;
            d.chan_format[1] = ChanFormatCalibrated;
            d.chan_scale[1] = -2.0; // falling: v = 5 - 2 x
            d.chan_offset[1] = 5.0;
        }
        if (in_memory) {
            DiskOn = 0;
            Memory[r].sample_buffer = std::make_unique<std::byte[]>(bytes.size());
            std::memcpy(Memory[r].sample_buffer.get(), bytes.data(), bytes.size());
            Memory[r].sample_buffer_size = static_cast<std::int64_t>(bytes.size());
        } else {
            const auto dat = dir / ("stored" + std::to_string(r) + ".dat");
            std::ofstream(dat, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            ASSERT_EQ(os::OpenForRead(dat, Memory[r].dat_file), 0);
            Memory[r].display_ring = std::make_unique<std::byte[]>(ReadCacheBytes);
            Memory[r].display_ring_size = ReadCacheBytes;
        }
        const int g = GraphChannels.graph_chan_n++;
        GraphChannels.graph_chan_device[g] = r;
        GraphChannels.graph_chan_channel[g] = 1;
        SearchSetting.search_channel = g;
    }

    void TearDown() override
    {
        for (int r = 0; r < DevicesN; ++r) {
            Memory[r].sample_buffer.reset();
            Memory[r].sample_buffer_size = 0;
        }
        Search::TearDown();
    }

    // The search's outcome: the frame found, or -1.
    std::int64_t Find(int kind, double threshold)
    {
        SearchSetting.search_kind = kind;
        SearchSetting.search_threshold = threshold;
        uitest::AnswerMessage();
        if (SearchEventAtChannel(1) != 0) return -1;
        return static_cast<std::int64_t>(std::llround(CursorXPosition)); // one frame a second
    }
};

TEST_F(StoredSearch, EverySampleFormatIsSearchedInItsOwnChannelOnly)
{
    struct Case {
        int kind;
        double threshold;
        bool calibrated;
        std::int64_t frame;
    };
    const Case cases[] = {
        {0, 50.0, false, High}, {1, -50.0, false, Low}, {0, 200.0, false, -1}, {0, 10.0, false, 0}, // the first frame itself
        {0, 100.0, true, Low},  {1, -100.0, true, High}, {1, -200.0, true, -1},
    };
    // Frames of 4 and 8 channels fill the search's vector lanes whole (4 of
    // the wider formats, 8 of int16); 3 channels do not; 8 of the wider
    // formats are looked at sample by sample.
    for (const int format : {FormatInt16, FormatInt32, FormatFloat, FormatDouble})
        for (const int nch : {3, 4, 8})
            for (const bool calibrated : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "format " << format << ", " << nch << " channels"
                                                  << (calibrated ? ", calibrated" : ""));
                TearDown();
                SetUp();
                AddStored(format, nch, Frames, Value, false, calibrated);
                for (const Case& c : cases) {
                    if (c.calibrated != calibrated) continue;
                    EXPECT_EQ(Find(c.kind, c.threshold), c.frame) << "kind " << c.kind << " threshold " << c.threshold;
                }
            }
    // A record kept in memory.
    TearDown();
    SetUp();
    AddStored(FormatInt16, 8, Frames, Value, true, false);
    EXPECT_EQ(Find(0, 50.0), High);
    EXPECT_EQ(Find(1, -50.0), Low);
}

// Frames the record names but its file no longer holds read as zeros, as
// every reader of the record gives them.
TEST_F(StoredSearch, FramesMissingFromTheFileReadAsZero)
{
    AddStored(FormatInt16, 8, 105'000, [](std::uint64_t, int position) { return position == 1 ? 10.0 : 1000.0; },
              false, false);
    EXPECT_EQ(Find(1, 5.0), 105'000);
}

// A first value that is no number starts nothing that could hide a later
// event.
TEST_F(StoredSearch, AFirstValueThatIsNoNumberHidesNoEvent)
{
    for (const int format : {FormatFloat, FormatDouble}) {
        SCOPED_TRACE(format);
        TearDown();
        SetUp();
        AddStored(format, 3, Frames,
                  [](std::uint64_t frame, int position) {
                      return frame == 0 && position == 1 ? std::numeric_limits<double>::quiet_NaN() : Value(frame, position);
                  },
                  false, false);
        EXPECT_EQ(Find(0, 50.0), High);
    }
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
    GetCtrlVal(panel, SEARCH_PNL_STATUS, &status);
    EXPECT_EQ(status, "Current time position: 0.0000 seconds"); // 123 native units
    ASSERT_EQ(uitest::ChooseItem(panel, SEARCH_PNL_CHANNEL, 1), 0);
    ASSERT_EQ(uitest::EnterValue(panel, SEARCH_PNL_THRESHOLD, "2.5"), 0);
    EXPECT_EQ(SearchSetting.search_channel, 1);
    EXPECT_DOUBLE_EQ(SearchSetting.search_threshold, 2.5);

    // Nothing above 7: the dialog stays open with its status.
    ASSERT_EQ(uitest::EnterValue(panel, SEARCH_PNL_THRESHOLD, "7"), 0);
    uitest::AnswerMessage();
    ASSERT_EQ(uitest::PressButton(panel, SEARCH_PNL_START), 0);
    GetCtrlVal(panel, SEARCH_PNL_STATUS, &status);
    EXPECT_EQ(status, "Search completed. No event found.");
    EXPECT_EQ(SearchPanel, panel);

    ASSERT_EQ(uitest::EnterValue(panel, SEARCH_PNL_THRESHOLD, "2.5"), 0);
    uitest::AnswerMessage();
    ASSERT_EQ(uitest::PressButton(panel, SEARCH_PNL_START), 0);
    EXPECT_EQ(LastPopup(), "INFO: Search completed successfully. Event found at 0.2000 seconds");
    EXPECT_EQ(SearchPanel, 0);
}

} // namespace
