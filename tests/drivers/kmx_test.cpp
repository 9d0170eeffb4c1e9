// Crate link and start marks: crate configuration by start mode, the common
// start, and the dropping of words received before the start mark.
#include <numeric>

#include "driver_fixture.h"
#include "drivers/kmx61.h"

namespace {

constexpr std::uint32_t Mark(std::uint32_t count) { return count << 16 | 1u; }

TEST(StartMarks, HandleStartInArrayKeepsWholeFramesFromTheChange)
{
    struct Case {
        const char* what;
        int wait;
        int count;
        int change_at; // first word whose mark differs from the base; -1 none
        int width;
        int expect_count;
        int expect_first; // original index of the first word left
        int expect_found;
    };
    const Case cases[] = {
        {"row does not wait", 0, 20, 10, 4, 20, 0, 0},
        {"all before the start", 1, 20, -1, 4, 0, 0, 0},
        {"change inside a frame", 1, 20, 10, 4, 12, 8, 1},
        {"change at the first word", 1, 20, 0, 4, 20, 0, 1},
        {"change on a frame boundary", 1, 21, 9, 3, 12, 9, 1},
    };
    for (const auto& c : cases) {
        DeviceTreeStr& d = DevicesTree[3];
        d = DeviceTreeStr{};
        d.crate_synchronised = 1;
        d.first_block_taken = 1;
        KmxMarkBase[3] = Mark(2) & 0xFFFF0000u;
        std::vector<std::uint32_t> words(static_cast<std::size_t>(c.count));
        std::vector<std::uint32_t> marks(words.size(), Mark(2));
        std::iota(words.begin(), words.end(), 0u);
        if (c.change_at >= 0)
            for (std::size_t i = static_cast<std::size_t>(c.change_at); i < marks.size(); ++i) marks[i] = Mark(3);
        const int left = HandleStartInArray(3, c.count, c.wait, words.data(), marks.data(), c.width);
        EXPECT_EQ(left, c.expect_count) << c.what;
        if (left > 0) {
            EXPECT_EQ(words[0], static_cast<std::uint32_t>(c.expect_first)) << c.what;
        }
        EXPECT_EQ(d.start_found, c.expect_found) << c.what;
    }
    DevicesTree[3] = DeviceTreeStr{};
}

TEST(StartMarks, MarkBaseIsTakenOncePerRowFromItsFirstBlock)
{
    const std::uint32_t first[] = {Mark(4)}, second[] = {Mark(6)}, later[] = {Mark(9)};
    DevicesTree[1] = DevicesTree[2] = DeviceTreeStr{};
    HandleFirstStart(1, first);
    HandleFirstStart(2, second); // another module of the same family
    HandleFirstStart(1, later);  // not a first block any more
    EXPECT_EQ(KmxMarkBase[1], 4u << 16);
    EXPECT_EQ(KmxMarkBase[2], 6u << 16);
    EXPECT_EQ(DevicesTree[1].first_block_taken, 1);
    HandleFirstStart(0, nullptr); // no mark words: nothing taken
    EXPECT_EQ(DevicesTree[0].first_block_taken, 0);
    DevicesTree[1] = DevicesTree[2] = DeviceTreeStr{};
}

class CrateStart : public DriverTest {
protected:
    int crate_ = -1, module_ = -1, other_ = -1;

    void SetUp() override
    {
        DriverTest::SetUp();
        DiscoverAndOpen();
        crate_ = RowOf("HUB0001");
        module_ = RowOf("61001");
        other_ = RowOf("61002"); // in the crate that is not synchronised
        ASSERT_GE(crate_, 0);
        ASSERT_EQ(DevicesTree[crate_].opened, 1);
        ASSERT_EQ(DevicesTree[module_].opened, 1);
    }

    // The run of module_ (and other_) with the crate in `sync_mode`.
    void PrepareRun(int sync_mode)
    {
        DevicesTree[crate_].sync_mode = sync_mode;
        CheckDeviceTreeVars();
        KeepOnlyOursInRun();
        for (int r : {module_, other_}) DevicesTree[r].start_found = DevicesTree[r].first_block_taken = 0;
        KmxStartFlag = 0;
    }

    // Only module_ and other_ take part; the other modules of the crate would
    // hold back the common start until they deliver.
    void KeepOnlyOursInRun() const
    {
        for (int r = 0; r < DevicesN; ++r) DevicesTree[r].in_run = r == module_ || r == other_ ? 1 : 0;
    }
};

TEST_F(CrateStart, ConfigurationAndMarksByStartMode)
{
    for (int mode = 0; mode <= 5; ++mode) {
        SCOPED_TRACE(mode);
        kmxsim::Reset();
        DeviceTreeInitHardware();
        ASSERT_EQ(DevicesTree[crate_].opened, 1);
        PrepareRun(mode);
        EXPECT_EQ(DevicesTree[module_].crate_synchronised, mode != 0 ? 1 : 0);
        EXPECT_EQ(DevicesTree[other_].crate_synchronised, 0);
        ASSERT_EQ(PrepareKmxhubStart(crate_), 0);
        const auto conf = kmxsim::CrateConfig("HUB0001");
        ASSERT_EQ(conf.size(), 7u);
        EXPECT_EQ(conf[0], 1);
        EXPECT_EQ(conf[4], mode == 1 ? 6 : 0);
        EXPECT_EQ(conf[5], mode == 1 ? 6 : 0);
        EXPECT_EQ(conf[6], 1);
        EXPECT_EQ(kmxsim::StartMarkCount("HUB0001"), mode > 1 ? 1u : 0u);
        EXPECT_EQ(KmxStartFlag, mode != 0 ? 1 : 0);

        sim::ClearCallLog();
        HandleCommonStart(); // the synchronised module has not delivered yet
        EXPECT_TRUE(Logged("KMX_MakeStartMark").empty());
        DevicesTree[module_].first_block_taken = 1;
        HandleCommonStart();
        HandleCommonStart(); // fires once
        const auto marks = Logged("KMX_MakeStartMark");
        if (mode == 0) {
            EXPECT_TRUE(marks.empty());
            continue;
        }
        ASSERT_EQ(marks.size(), 1u);
        EXPECT_NE(marks[0].find("type=" + std::to_string(KmxStartMarkType(mode))), std::string::npos) << marks[0];
        EXPECT_EQ(KmxStartFlag, 0);
    }
}

TEST_F(CrateStart, SynchronisedModuleDeliversFromTheCommonStartOnly)
{
    PrepareRun(1);
    ASSERT_EQ(PrepareKmxhubStart(crate_), 0);
    DeviceTreeStr& d = DevicesTree[module_];
    d.chan_on[0] = d.chan_on[1] = 1;
    d.range[0] = d.range[1] = 1;
    d.kadr_period = 1'000'000.0 / Kmx61Rates[12];
    CheckDeviceTreeVars();
    KeepOnlyOursInRun();
    TestRateKmx61(module_);
    ASSERT_EQ(FamilyPrepareProc(module_, 1), 0);
    FamilyAdcThread(0, nullptr, 0, module_);
    ASSERT_EQ(FamilyStart(module_), 0);

    std::vector<double> out(100'000);
    for (int pass = 0; pass < 5; ++pass) { // words before the start are dropped
        AdvanceMs(10);
        EXPECT_EQ(FamilyAdcThread(1, out.data(), 100'000, module_), 0);
    }
    EXPECT_EQ(d.first_block_taken, 1);
    EXPECT_EQ(d.start_found, 0);
    const std::uint64_t frames_before = static_cast<std::uint64_t>(0.050 * Kmx61Rates[12]);
    HandleCommonStart();
    EXPECT_EQ(kmxsim::StartMarkCount("HUB0001"), 1u);
    AdvanceMs(20);
    const int n = FamilyAdcThread(1, out.data(), 100'000, module_);
    ASSERT_GT(n, 0);
    EXPECT_EQ(d.start_found, 1);
    EXPECT_EQ(GetWaitMode(module_), 0);
    // The first frame delivered is the first one taken after the mark.
    const auto seed = sim::SerialSeed("61001");
    std::int64_t first = -1;
    for (std::uint64_t f = 0; f < frames_before + 10 && first < 0; ++f) {
        bool match = true;
        for (int i = 0; i < 8 && match; ++i)
            match = std::abs(out[static_cast<std::size_t>(i)] -
                             sim::SignalValue(seed, i % 2, f + static_cast<std::uint64_t>(i / 2), Kmx61Rates[12])) < 2e-4;
        if (match) first = static_cast<std::int64_t>(f);
    }
    EXPECT_NEAR(static_cast<double>(first), static_cast<double>(frames_before), 1.0);
    FamilyStop(module_);
}

TEST_F(CrateStart, ServerAddressOfAModuleAndTheServerTest)
{
    std::uint32_t address = 0;
    std::int32_t port = 0;
    SetServer(0, {127, 0, 0, 1}, 11111, true);
    GetSportSaddr(module_, &address, &port);
    EXPECT_EQ(address, 0x7F000001u);
    EXPECT_EQ(port, 11111);
    KmxActiveListN = 0; // the crate left: the default address stands in
    GetSportSaddr(module_, &address, &port);
    EXPECT_EQ(address, 0x7F000001u);
    EXPECT_EQ(port, 11111);
    EXPECT_EQ(IsCraitActive(""), 0);

    EXPECT_EQ(TestLinkWithServer(0x7F000001, 11111), 0);
    EXPECT_EQ(TestLinkWithServer(0x0A000001, 11111), 1);
    kmxsim::SetServerDown("127.0.0.1", 11111, true);
    EXPECT_EQ(TestLinkWithServer(0x7F000001, 11111), 1);
}

// The crate is waited for only until its link says it is up; one that never
// comes up fails to open once the open time-out has passed, its link closed.
TEST_F(CrateStart, CrateOpeningWaitsUntilTheCrateIsUpAndNoLonger)
{
    struct Case {
        int not_up_polls; // -1: never up
        int opened;
        std::uint64_t min_ms, max_ms;
    };
    for (const Case c : {Case{0, 1, 0, 0}, Case{3, 1, 3, 3}, Case{-1, 0, 2000, 2001}}) {
        SCOPED_TRACE(c.not_up_polls);
        util::ManualClockScope clock(0);
        DeviceTreeCloseHardware();
        kmxsim::ClearFaults();
        if (c.not_up_polls != 0) kmxsim::FailCall("HUB0001", "KMX_IsOpened", KMX_ERR_NOT_OPEN, 0, c.not_up_polls);
        sim::ClearCallLog();
        const std::uint64_t t0 = util::MonotonicNs();
        EXPECT_EQ(KmxInit("", crate_), c.opened ? 0 : 1);
        const std::uint64_t waited_ms = (util::MonotonicNs() - t0) / 1'000'000;
        EXPECT_GE(waited_ms, c.min_ms);
        EXPECT_LE(waited_ms, c.max_ms);
        EXPECT_EQ(DevicesTree[crate_].opened, c.opened);
        EXPECT_EQ(Logged("KMX_Close HUB0001").size(), c.opened ? 0u : 1u);
        EXPECT_EQ(KMX_IsOpened(&hkmx[crate_]) == KMX_OK, c.opened == 1);
    }
    kmxsim::ClearFaults();
}

TEST_F(CrateStart, CrateOpeningRefreshesItsSlotTable)
{
    const DeviceTreeStr& crate = DevicesTree[crate_];
    EXPECT_EQ(crate.crate_flag, 12);
    EXPECT_STREQ(crate.slot_names[0], "61001");
    EXPECT_STREQ(crate.slot_names[11], "82001");
    EXPECT_STREQ(crate.slot_names[12], "");
    EXPECT_EQ(GetKmxSlotBySerial(module_), 0);
    EXPECT_EQ(GetKmxSlotBySerial(other_), 3);
    // A module that does not answer its probe is not in the slot table, for
    // the search and the opening alike.
    DeviceTreeCloseHardware();
    kmxsim::FailCall("61001", "KMX61_GetConfig", KMX_ERR_COMMAND);
    EXPECT_EQ(KmxInit("", crate_), 0);
    EXPECT_STREQ(DevicesTree[crate_].slot_names[0], "");
    EXPECT_EQ(DevicesTree[crate_].crate_flag, 11);
    HardwareSearchN = 0;
    InitKmx();
    for (int i = 0; i < HardwareSearchN; ++i) EXPECT_STRNE(HardwareSearch[i].serial, "61001");
}

} // namespace
