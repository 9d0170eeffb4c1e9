// Settings defaults and the stored images of the settings records.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "shared/hardware.h"
#include "shared/var.h"

namespace {

// Little-endian fixture writer, independent of the program's serialisers.
struct Bytes {
    // The vector starts as zeros, so each byte a fixture does not write is expected to be zero in
    // the image.
    std::vector<std::byte> b;
    explicit Bytes(std::size_t n) : b(n) {}
    // Copies the host's own representation, so the fixtures are little-endian only on a
    // little-endian host. T is named at the call to fix the stored width: at<std::uint8_t>(0, 192)
    // writes one byte where a plain 192 would write four.
    template <class T>
    void at(std::size_t offset, T value)
    {
        ASSERT_LE(offset + sizeof value, b.size());
        std::memcpy(b.data() + offset, &value, sizeof value);
    }
    // Writes no terminator; the zero fill behind the text provides it.
    void text(std::size_t offset, const char* s) { std::memcpy(b.data() + offset, s, std::strlen(s)); }
};

TEST(VarInit, DefaultsWithoutASettingsFile)
{
    ASSERT_EQ(VarInit("/opt/velmora/"), VarInitOk);
    EXPECT_TRUE(DataAdcTempPointer && DoubleScreenBufer);
    EXPECT_EQ(DataAdcTempBytesN, 32'000'000);
    // Samples of 2 bytes: 32,000,000 bytes hold 16,000,000 of them.
    EXPECT_EQ(DataAdcTempN, 16'000'000);

    EXPECT_DOUBLE_EQ(AdcSetting.input_time_ms, 60000.0);
    EXPECT_STREQ(AdcSetting.file_name_base, "test");
    EXPECT_STREQ(AdcSetting.data_dir, "/opt/velmora/");
    EXPECT_EQ(AdcSetting.name_use_base, 1);
    EXPECT_EQ(AdcSetting.name_autoincrement + AdcSetting.name_add_time + AdcSetting.name_add_date, 0);
    EXPECT_EQ(AdcSetting.legacy_chan_on[1], 1);
    EXPECT_EQ(AdcSetting.legacy_chan_on[2], 0);
    EXPECT_EQ(AdcSettingKadrs, 10000u);

    const CrateServerStr& local = KmxServerIp[0];
    EXPECT_EQ(local.ip[0], 127);
    EXPECT_EQ(local.ip[3], 1);
    EXPECT_EQ(local.port, 11111);
    EXPECT_EQ(local.enabled, 1);
    for (int r = 1; r < CrateServerRows; ++r) EXPECT_EQ(KmxServerIp[r].enabled, 0);

    // The number is padded to two places, hence two blanks before 1 and one before 32.
    EXPECT_STREQ(ChannelSetting.chan_name[0], "Ch  1");
    EXPECT_STREQ(ChannelSetting.chan_name[31], "Ch 32");
    // Window numbers start at 1: channel index 7 goes to window 8, while index 8 gets 0.
    EXPECT_EQ(ChannelSetting.chan_window[7], 8);
    EXPECT_EQ(ChannelSetting.chan_window[8], 0);
    EXPECT_STREQ(ChannelSetting.range_name[1], "+/- 5V");

    EXPECT_EQ(Memory[99].dat_file, -1);
    EXPECT_DOUBLE_EQ(DevicesTreeOption[42].dac_frequency[15], 100.0);
    EXPECT_DOUBLE_EQ(DevicesTreeOption[42].dac_amplitude[0], 5.0);
    EXPECT_EQ(DevicesTreeOption[42].dac_second_count, 10);
    EXPECT_EQ(ChanExportOn[99][31], 1);
    EXPECT_EQ(ZapuskDirCreateOn, 1);
    EXPECT_DOUBLE_EQ(ZapuskPeriodMinutes, 0.1);
}

// Holds the same values as SampleSettingFixture, which places them by byte offset; a change to one
// needs the same change to the other. Value initialisation zeroes whatever is not set here, as the
// fixture expects.
AdcSettingStr SampleSetting()
{
    AdcSettingStr s{};
    s.board_type = 7;
    s.legacy_chan_on[1023] = 1;
    s.legacy_range[5] = 3;
    s.legacy_kadr_period = 12.5;
    s.rate_unit = 2;
    s.input_time_ms = 1234.5;
    s.time_unit = 4;
    s.legacy_chan_period = 2.5;
    s.legacy_common_ground = 1;
    s.legacy_chan_n = 16;
    s.preview_autoscale = 1;
    s.preview_mode = 2;
    std::strcpy(s.file_name_base, "run");
    std::strcpy(s.data_dir, "/data/");
    s.name_autoincrement = 1;
    s.name_counter = 17;
    s.name_add_time = 1;
    s.name_add_date = 1;
    s.name_use_base = 1;
    s.ask_overwrite = 1;
    s.board_series_params = 1;
    s.dac_volts[0] = -1.25;
    s.dac_volts[1] = 4.5;
    s.ttl_out = 0xA5;
    s.ttl_in = 0x5A;
    s.ram_mode = 1;
    s.ram_autosave = 1;
    s.reserved_3404 = 1;
    s.reserved_3408 = 1;
    return s;
}

Bytes SampleSettingFixture()
{
    Bytes f(AdcSettingImageSize);
    f.at<std::int32_t>(0, 7);
    // Marking the last element fixes the length of the array: 8 + 1023 = 1031, and the next array
    // starts at 1032.
    f.at<std::uint8_t>(8 + 1023, 1);
    f.at<std::uint8_t>(1032 + 5, 3);
    f.at<double>(2056, 12.5);
    f.at<std::int32_t>(2064, 2);
    f.at<double>(2072, 1234.5);
    f.at<std::int32_t>(2080, 4);
    f.at<double>(2088, 2.5);
    f.at<std::int32_t>(2096, 1);
    f.at<std::int32_t>(2100, 16);
    f.at<std::int32_t>(2104, 1);
    f.at<std::int32_t>(2108, 2);
    f.text(2112, "run");
    // The offsets bound the texts: 2112 to 2240 leaves 128 bytes for the base name, 2240 to 3264
    // leaves 1024 for the directory.
    f.text(2240, "/data/");
    f.at<std::int32_t>(3264, 1);
    f.at<std::int32_t>(3268, 17);
    f.at<std::int32_t>(3272, 1);
    f.at<std::int32_t>(3276, 1);
    f.at<std::int32_t>(3280, 1);
    f.at<std::int32_t>(3284, 1);
    f.at<std::int32_t>(3288, 1);
    f.at<double>(3320, -1.25);
    f.at<double>(3328, 4.5);
    f.at<std::int32_t>(3384, 0xA5);
    f.at<std::int32_t>(3388, 0x5A);
    f.at<std::int32_t>(3396, 1);
    f.at<std::int32_t>(3400, 1);
    f.at<std::int32_t>(3404, 1);
    f.at<std::int32_t>(3408, 1);
    return f;
}

TEST(AdcSettingImage, WriterMatchesTheDocumentedLayout)
{
    std::array<std::byte, AdcSettingImageSize> image{};
    // Filled with a non-zero pattern so that gaps the writer skips show up. Bytes 4 to 7, for
    // example, belong to no field in the fixture and must be written as zero.
    image.fill(std::byte{0xEE});
    WriteAdcSettingImage(SampleSetting(), image);
    const Bytes fixture = SampleSettingFixture();
    for (std::size_t i = 0; i < image.size(); ++i)
        ASSERT_EQ(image[i], fixture.b[i]) << "byte " << i;
}

TEST(AdcSettingImage, ReaderTakesTheFixtureAndRefusesAShortImage)
{
    Bytes fixture = SampleSettingFixture();
    fixture.at<std::uint8_t>(3300, 0x42); // reserved bytes survive a round trip
    AdcSettingStr s{};
    ASSERT_TRUE(ReadAdcSettingImage(fixture.b, s));
    EXPECT_EQ(s.board_type, 7);
    EXPECT_EQ(s.legacy_chan_on[1023], 1);
    EXPECT_DOUBLE_EQ(s.input_time_ms, 1234.5);
    EXPECT_STREQ(s.data_dir, "/data/");
    EXPECT_DOUBLE_EQ(s.dac_volts[1], 4.5);
    EXPECT_EQ(s.ttl_in, 0x5A);
    // Offset 3300 less the start of the reserved block at 3292 gives index 8.
    EXPECT_EQ(s.reserved_3292[8], 0x42);
    EXPECT_EQ(s.ram_autosave, 1);

    AdcSettingStr kept = SampleSetting();
    // A value that differs from the fixture's 7, so the last check shows that a refused image
    // leaves the record alone, even when just one byte is missing.
    kept.board_type = 99;
    EXPECT_FALSE(ReadAdcSettingImage(std::span(fixture.b).first(AdcSettingImageSize - 1), kept));
    EXPECT_EQ(kept.board_type, 99);
}

TEST(SmallImages, CrateServerAndScheduleTime)
{
    // The address takes bytes 0 to 3 and the port starts at 36. The bytes between stay zero in the
    // fixture, so the comparison of the whole image also covers that gap.
    Bytes server(CrateServerImageSize);
    server.at<std::uint8_t>(0, 192);
    server.at<std::uint8_t>(1, 168);
    server.at<std::uint8_t>(2, 1);
    server.at<std::uint8_t>(3, 20);
    server.at<std::int32_t>(36, 11112);
    server.at<std::int32_t>(40, 1);
    CrateServerStr s{};
    ASSERT_TRUE(ReadCrateServerImage(server.b, s));
    EXPECT_EQ(s.ip[0], 192);
    EXPECT_EQ(s.ip[3], 20);
    EXPECT_EQ(s.port, 11112);
    EXPECT_EQ(s.enabled, 1);
    std::array<std::byte, CrateServerImageSize> out{};
    WriteCrateServerImage(s, out);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), server.b.begin()));

    Bytes time(ScheduleTimeImageSize);
    const std::int32_t fields[] = {2024, 2, 29, 23, 59, 58};
    for (int i = 0; i < 6; ++i) time.at<std::int32_t>(4 * i, fields[i]);
    // Each field starts with a value other than the one in the image, so a reader that skipped the
    // checked fields would be noticed.
    ScheduleTimeStr t{2000, 1, 1, 0, 0, 0};
    ASSERT_TRUE(ReadScheduleTimeImage(time.b, t));
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.day, 29);
    EXPECT_EQ(t.second, 58);
    std::array<std::byte, ScheduleTimeImageSize> tout{};
    WriteScheduleTimeImage(t, tout);
    EXPECT_TRUE(std::equal(tout.begin(), tout.end(), time.b.begin()));
    // Six fields of 4 bytes need 24; 20 bytes hold only five of them, and the image is refused as
    // a whole.
    EXPECT_FALSE(ReadScheduleTimeImage(std::span(time.b).first(20), t));
}

} // namespace
