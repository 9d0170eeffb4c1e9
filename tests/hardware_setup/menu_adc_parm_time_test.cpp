// Record length and the free-space check: the two forms of the length kept
// in step, the room on disk or in memory, and the question whether to
// shorten, answered through the headless harness.
#include <cstring>
#include <optional>
#include <string>

#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "hardware_setup/menu_adc_parm.h"
#include "platform/ui/ui_gtest.h"

namespace {

std::optional<std::uint64_t> FakeFree;
int FakeNtfs = 1;
std::uint64_t FakeMemory = 0;

class RecordLength : public UiHarnessTest {
protected:
    void SetUp() override
    {
        UiHarnessTest::SetUp();
        Language = 1;
        MenuAdcParmCalls = MenuAdcParmHooks{};
        MenuAdcParmCalls.free_disk_bytes = [](const char*) { return FakeFree; };
        MenuAdcParmCalls.is_ntfs = [] { return FakeNtfs; };
        MenuAdcParmCalls.available_memory = []() -> std::optional<std::uint64_t> { return FakeMemory; };
        FakeFree = 1'000'000'000'000ull;
        FakeNtfs = 1;
        FakeMemory = 0;
        DevicesN = 1;
        DevicesTree[0] = DeviceTreeStr{};
        DevicesTree[0].kadr_period = 100.0;
        AdcSettingKadrsDevicesIndex = 0;
        AdcSettingKadrsMode = 0;
        AdcSettingKadrs = 0;
        AdcSetting.input_time_ms = 1000.0;
        AdcSetting.time_unit = 2;
        AdcSetting.ram_mode = 0;
        ZapuskMode = SingleRun;
        ZapuskPeriodMinutes = 0.1;
        DataStream = 1000.0;
        TotalFileBytes = 0;
    }
    void TearDown() override
    {
        Language = 0;
        MenuAdcParmCalls = MenuAdcParmHooks{};
        DevicesTree[0] = DeviceTreeStr{};
        DevicesN = 0;
        AdcSettingKadrsDevicesIndex = -1;
        DataStream = 0.0;
        ZapuskMode = SingleRun;
        UiHarnessTest::TearDown();
    }
};

TEST_F(RecordLength, FrameCountAndDurationFollowEachOther)
{
    DataStream = 0.0; // step 1 runs even when nothing is written
    AdcSetting.input_time_ms = 2500.0;
    EXPECT_EQ(TestAndCorrectTime(4), TimeFits);
    EXPECT_EQ(AdcSettingKadrs, 25000u);
    EXPECT_EQ(AdcSetting.input_time_ms, 2500.0); // the longest is not offered without a stream

    AdcSettingKadrsMode = 1;
    AdcSettingKadrs = 10000;
    EXPECT_EQ(TestAndCorrectTime(0), TimeFits);
    EXPECT_DOUBLE_EQ(AdcSetting.input_time_ms, 1000.0);

    DevicesTree[0].type_index = FindCatalogueRowByCode(TypeCodeKmx40);
    DevicesTree[0].family_mode[0] = 1000; // KMX40 capture frame of 1000 samples per channel
    TestAndCorrectTime(0);
    EXPECT_DOUBLE_EQ(AdcSetting.input_time_ms, 1'000'000.0);
}

TEST_F(RecordLength, RoomOnDiskAndInMemory)
{
    struct Case {
        const char* what;
        int ram, ntfs, mode;
        std::uint64_t free_disk, free_memory;
        double longest_ms; // mode 4 result at 1000 bytes/s
    };
    const Case cases[] = {
        {"FAT volume caps at 4 GiB", 0, 0, 4, 10'000'000'000ull, 0, 4294967295.0},
        {"NTFS takes the whole free space", 0, 1, 4, 10'000'000'000ull, 0, 10'000'000'000.0},
        {"memory: 90 per cent", 1, 1, 4, 0, 1'000'000, 900'000.0},
    };
    for (const Case& c : cases) {
        AdcSetting.ram_mode = c.ram;
        FakeNtfs = c.ntfs;
        FakeFree = c.free_disk;
        FakeMemory = c.free_memory;
        EXPECT_EQ(TestAndCorrectTime(c.mode), TimeFits) << c.what;
        EXPECT_DOUBLE_EQ(AdcSetting.input_time_ms, c.longest_ms) << c.what;
        EXPECT_EQ(AdcSettingKadrs, static_cast<std::uint64_t>(1000.0 * c.longest_ms / 100.0)) << c.what;
    }

    // The device check leaves 95 per cent of memory: 950000 bytes, so 940 s fit.
    AdcSetting.ram_mode = 1;
    FakeMemory = 1'000'000;
    AdcSetting.input_time_ms = 940'000.0;
    EXPECT_EQ(TestAndCorrectTime(3), TimeFits);
    AdcSetting.input_time_ms = 940'000.0;
    uitest::AnswerConfirm(0);
    EXPECT_EQ(TestAndCorrectTime(0), TimeDeclined); // 90 per cent is 900000
}

TEST_F(RecordLength, ShortenQuestionAcceptedAndDeclined)
{
    AdcSetting.time_unit = 3; // minutes
    DataStream = 2'000'000.0;
    FakeFree = 600'000'000ull;
    AdcSetting.input_time_ms = 600'000.0;

    uitest::AnswerConfirm(0);
    EXPECT_EQ(TestAndCorrectTime(0), TimeDeclined);
    EXPECT_EQ(AdcSetting.input_time_ms, 600'000.0);
    EXPECT_EQ(AdcSettingKadrs, 6'000'000u);
    EXPECT_EQ(TotalFileBytes, 1'200'000'000u); // the too-large size stays

    uitest::AnswerConfirm(1);
    EXPECT_EQ(TestAndCorrectTime(3), TimeFits);
    EXPECT_EQ(AdcSetting.input_time_ms, 300'000.0);
    EXPECT_EQ(AdcSettingKadrs, 3'000'000u);
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_EQ(popups[1].title, "Warning!");
    EXPECT_NE(popups[1].text.find("decrease input duration to 5.0000 (572.2 Mb)"), std::string::npos)
        << popups[1].text;
}

TEST_F(RecordLength, PeriodicModeChecksOnePeriod)
{
    ZapuskMode = Periodic;
    ZapuskPeriodMinutes = 10.0;
    AdcSetting.input_time_ms = 1e12; // the whole recording is never checked
    DataStream = 1000.0;
    FakeFree = 60'000; // one minute's worth
    EXPECT_EQ(TestAndCorrectTime(4), TimeFits);
    EXPECT_EQ(ZapuskPeriodMinutes, 10.0);

    uitest::AnswerConfirm(1);
    EXPECT_EQ(TestAndCorrectTime(2), TimeFits);
    EXPECT_EQ(TotalFileBytes, 60'000u) << "the size of the shortened period";
    EXPECT_DOUBLE_EQ(ZapuskPeriodMinutes, 1.0);
    EXPECT_NE(uitest::Popups().back().text.find("decrease input time to 1.0000 minutes (0.1 Mb)"), std::string::npos);
}

// The device check after every change never asks: a question there would
// follow a run that filled the disk. Nor is a length under a second, or
// under a frame of the slowest recording device, ever proposed.
TEST_F(RecordLength, NoQuestionFromTheDeviceCheckAndNoneForLessThanASecond)
{
    enum Popup { None, Told, Asked }; // asked: declined
    struct Case {
        const char* what;
        int mode;
        std::uint64_t free;
        double slow_period_us; // a second recording row at this period; 0 none
        int result;
        Popup popup;
    };
    const Case cases[] = {
        {"device check: too long, not asked", TimeCheckOfDeviceTree, 500'000, 0, TimeDeclined, None},
        {"edit: less than a second fits", 0, 900, 0, TimeNoRoom, Told},
        {"longest: less than a second fits", 4, 900, 0, TimeNoRoom, Told},
        {"recording: it tells the user itself", TimeCheckOfRecording, 900, 0, TimeNoRoom, None},
        {"edit: less than a frame of a 2 s device", 0, 1500, 2'000'000.0, TimeNoRoom, Told},
        {"edit: more than that frame is proposed", 0, 2500, 2'000'000.0, TimeDeclined, Asked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DevicesN = 1;
        if (c.slow_period_us > 0) {
            DevicesN = 2;
            DevicesTree[1] = DeviceTreeStr{};
            DevicesTree[1].in_run = 1;
            DevicesTree[1].nch = 1;
            DevicesTree[1].kadr_period = c.slow_period_us;
        }
        FakeFree = c.free;
        AdcSetting.input_time_ms = 1'000'000.0; // 1000 s: 1 MB at 1000 bytes/s
        if (c.popup == Told) uitest::AnswerMessage();
        if (c.popup == Asked) uitest::AnswerConfirm(0);
        const std::size_t before = uitest::Popups().size();
        EXPECT_EQ(TestAndCorrectTime(c.mode), c.result);
        EXPECT_EQ(AdcSetting.input_time_ms, 1'000'000.0) << "the length stays";
        const auto popups = uitest::Popups();
        ASSERT_EQ(popups.size(), before + (c.popup == None ? 0 : 1));
        if (c.popup == Told) {
            EXPECT_EQ(popups.back().text, Msg(Adc26String));
        } else if (c.popup == Asked) {
            EXPECT_NE(popups.back().text.find("decrease input duration to 2.5000"), std::string::npos);
        }
    }
    DevicesTree[1] = DeviceTreeStr{};
}

TEST_F(RecordLength, UnreachableDataDirectoryRefuses)
{
    FakeFree = std::nullopt;
    AdcSetting.input_time_ms = 5000.0;
    EXPECT_EQ(TestAndCorrectTime(3), TimeNoDisk);
    EXPECT_EQ(AdcSetting.input_time_ms, 5000.0);

    // The real query: a directory that does not exist.
    MenuAdcParmCalls.free_disk_bytes = nullptr;
    std::strcpy(AdcSetting.data_dir, "/nonexistent/velmora-data/");
    EXPECT_EQ(TestAndCorrectTime(3), TimeNoDisk);
    EXPECT_FALSE(DataDirFreeBytes().has_value());
}

} // namespace
