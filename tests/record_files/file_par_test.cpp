// Parameter files: byte fixtures of the three versions built from the
// documented offsets, the writer's image, sizes and refused files.
#include <cerrno>
#include <cmath>
#include <fstream>

#include "shared/file_error_text.h"
#include "tests/support/small_file_system.h"
#include "tests/record_files/file_support.h"

namespace record_files_test {
namespace {

// Start of the version-2 device block, for fixtures and checks that address its fields relative to
// it. The fixed header ends at 17135. After it come the segments, with their comments, then the
// 112-byte GPS record and the 8-byte time per division. With no segments that gives 17135 + 0 +
// 112 + 8 = 17255; the 16713 bytes of the block then end exactly at 33968, the size MakeV2
// allocates.
constexpr std::size_t DeviceBlockOf(std::size_t segments_bytes)
{
    return 17135 + segments_bytes + 112 + 8;
}

// Header of every version: device U70, 2 channels, `frames` frames, 1 kHz.
void PutHeader(Image& im, const char* signature, std::uint32_t frames)
{
    im.text(0, signature);
    im.text(20, "U70");
    im.text(37, "05-03-2024 14:07:09");
    im.put<std::uint16_t>(63, 32);
    im.put<std::uint16_t>(65, 2);
    im.put<std::uint32_t>(67, frames);
    im.put<std::uint32_t>(71, frames * 2);
    im.put<double>(75, frames / 1000.0);
    // Samples are frames times channels, so this factor has to follow the channel count put at 65.
    im.put<float>(83, 1.0f);
    im.put<float>(87, 0.01f);
    im.put<float>(91, 1.0f);
    // The on-flags are indexed by channel number, not by position in the frame. Channels 0 and 3
    // leave a gap, so a reader that mixes up the two indexes gives a wrong answer.
    im.put<std::uint8_t>(95 + 0, 1); // channel 0 on
    im.put<std::uint8_t>(95 + 3, 1); // channel 3 on
    // Each of these bytes holds its own index, so a table shifted by one entry shows up as a wrong
    // value.
    for (int i = 0; i < 32; ++i) im.put<std::uint8_t>(127 + i, static_cast<std::uint8_t>(i));
    im.put<std::uint8_t>(159 + 3, 2); // channel 3 in range 2
}

// A version-1 file with two segments, the second commented.
Image MakeV1()
{
    Image im(17247 + 2 * 13 + 256);
    PutHeader(im, "2571090,7859525  ", 0);
    im.put<std::int32_t>(223, 0);       // old int16 code
    im.put<std::uint64_t>(227, 5000);   // frames replace the 32-bit copy
    im.put<double>(235 + 8 * 3, 1.25);  // factory scale of channel 3
    im.put<double>(491 + 8 * 3, -0.5);  // factory offset of channel 3
    im.put<double>(747 + 8 * 0, 0.75);  // user offset of channel 0
    im.put<double>(8939 + 8 * 0, 2.5);  // user scale of channel 0
    im.put<std::int32_t>(17131, 2);
    im.put<std::uint64_t>(17135, 3000);
    im.put<std::int32_t>(17135 + 8, 1700000000);
    im.put<std::uint8_t>(17135 + 12, 0);
    // The first segment has no comment, so the second record starts straight after it, at 17135 +
    // 13 = 17148.
    im.put<std::uint64_t>(17148, 2000);
    im.put<std::int32_t>(17148 + 8, 1700000003);
    im.put<std::uint8_t>(17148 + 12, 1);
    im.text(17148 + 13, "second part");
    // The GPS record has no fixed place: it follows the last segment, here after that segment's 13
    // bytes and its 256-byte comment, at 17417. Its 112 bytes end the file at 17529.
    const std::size_t gps = 17148 + 13 + 256;
    im.put<std::int32_t>(gps, 4);
    im.text(gps + 28, "5545.1234");
    im.put<char>(gps + 44, 'N');
    return im;
}

// A version-2 file without segments whose device block names catalogue row
// 6 (which shares its short name with row 5).
Image MakeV2()
{
    Image im(33968);
    PutHeader(im, "3571090,7859525  ", 1000);
    im.text(20, "P12");
    im.put<std::int32_t>(223, 3);
    im.put<std::uint64_t>(227, 1000);
    im.put<std::int32_t>(17131, 0);
    im.put<std::int32_t>(17135, 7); // GPS of the header: 7 sentences
    im.put<std::int64_t>(17135 + 112, 2'000'000);
    const std::size_t d = DeviceBlockOf(0);
    im.put<std::int32_t>(d + 0, 6);
    im.put<std::int32_t>(d + 4, 1);
    im.text(d + 28, "SER-7");
    im.put<std::int32_t>(d + 248, 2);
    // The table at 380 gives the channel for each position in the frame, 4 bytes an entry:
    // position 0 is channel 0 and position 1 is channel 3. The bytes at 508 and 511 switch on the
    // same two channels.
    im.put<std::int32_t>(d + 380, 0);
    im.put<std::int32_t>(d + 384, 3);
    im.put<std::uint8_t>(d + 508, 1);
    im.put<std::uint8_t>(d + 511, 1);
    im.put<double>(d + 760, 1000.0);
    im.put<std::int32_t>(d + 2912 + 4 * 3, 2); // channel 3 in window 2
    im.text(d + 3680 + 24 * 3, "pressure");
    im.put<std::uint64_t>(d + 5272, 1000);
    im.put<std::int32_t>(d + 5300, 3);
    // A path that differs from where the tests claim the file lies, so a reader that trusted the
    // stored name would be caught.
    im.text(d + 9401, "/elsewhere/stored");
    im.put<std::int32_t>(d + 10560, 3);         // windows_n
    im.put<std::int32_t>(d + 15976, 0x123456);  // grid colour of window 0
    im.put<std::int32_t>(d + 16705 + 4, 99);    // last field of the block
    return im;
}

// Adds nothing to the shared fixture; the type gives these tests a suite name of their own.
class ParFileTest : public RecordFilesTest {};

// Parses a version-1 image first so that there is earlier state to inherit, then a 223-byte image
// with the old signature. The segments must be replaced by one of 1234 frames and the calibration
// set to scale 1 and offset 0, while the header fields beyond offset 223 keep their earlier
// values.
TEST_F(ParFileTest, VersionZeroFileIsOneSegmentOverTheRecord)
{
    // A previous read left two segments; an old file must not inherit them.
    ASSERT_EQ(ParseParFileImage(MakeV1().bytes, "/d/older.par"), std::string());
    Image im(223);
    PutHeader(im, "2571090,1618190", 1234);
    ASSERT_EQ(ParseParFileImage(im.bytes, "/d/rec.one.par"), std::string());
    EXPECT_EQ(ReadParTemp.par_version, 0);
    EXPECT_EQ(ReadParTemp.type_index, U70Row);
    EXPECT_EQ(ReadParTemp.nch, 2);
    EXPECT_EQ(ReadParTemp.kadrs_inputed, 1234u);
    // The header stores a rate in kHz and the row a period in microseconds: 1 kHz becomes 1000.
    EXPECT_DOUBLE_EQ(ReadParTemp.kadr_period, 1000.0);
    EXPECT_EQ(ReadParTemp.chan_on[3], 1);
    EXPECT_EQ(ReadParTemp.range[3], 2);
    EXPECT_EQ(ReadParTemp.data_format, FormatInt16);
    // Just the last extension is removed: "/d/rec.one.par" gives "/d/rec.one", keeping the dot
    // inside the name.
    EXPECT_STREQ(ReadParTemp.dat_file_name, "/d/rec.one");
    EXPECT_DOUBLE_EQ(OldVelmoraPars.par_calibr[0][5], 1.0);
    EXPECT_DOUBLE_EQ(OldVelmoraPars.par_calibr[1][5], 0.0);
    ASSERT_EQ(SegmentsNewN, 1);
    EXPECT_EQ(SegmentsTemp[0].segment.seg_length, 1234);
    EXPECT_STREQ(SegmentsTemp[0].comment, "");
    // The header fields an old file does not carry keep the earlier file's.
    EXPECT_EQ(OldVelmoraPars.par_frames_n, 5000u);
    EXPECT_EQ(OldVelmoraPars.par_data_format, 0);
}

// Compares the values MakeV1 placed by offset with the fields they are read into. The segment and
// GPS checks also prove that the reader steps correctly over records of varying length: a wrong
// step after the first segment or after the comment would spoil everything behind it.
TEST_F(ParFileTest, VersionOneFixtureReadsHeaderCalibrationSegmentsAndGps)
{
    ASSERT_EQ(ParseParFileImage(MakeV1().bytes, "/d/rec.par"), std::string());
    const DeviceTreeStr& r = ReadParTemp;
    EXPECT_EQ(r.par_version, 1);
    EXPECT_EQ(r.kadrs_inputed, 5000u);
    EXPECT_EQ(r.data_format, FormatInt16); // code 0 reads as int16
    EXPECT_DOUBLE_EQ(r.factory_scale[3], 1.25);
    EXPECT_DOUBLE_EQ(r.factory_offset[3], -0.5);
    EXPECT_DOUBLE_EQ(r.calibr_scale[0], 2.5);
    EXPECT_DOUBLE_EQ(r.calibr_offset[0], 0.75);
    ASSERT_EQ(SegmentsNewN, 2);
    EXPECT_EQ(SegmentsTemp[0].segment.seg_length, 3000);
    EXPECT_EQ(SegmentsTemp[1].segment.seg_start_time, 1700000003);
    EXPECT_STREQ(SegmentsTemp[1].comment, "second part");
    EXPECT_EQ(r.gps_start.rmc_count, 4);
    EXPECT_STREQ(r.gps_start.latitude, "5545.1234");
    EXPECT_EQ(r.gps_start.lat_hemisphere, 'N');
}

// A version-1 file that stores no segments is given one covering the record, whereas a version-2
// file is left with none. The order of the two reads matters: the second must clear the segment
// made by the first, or SegmentsNewN would stay 1.
TEST_F(ParFileTest, VersionOneWithoutSegmentsGetsOneAndVersionTwoNone)
{
    Image v1(17247);
    // The 64-bit count at 227 is not written here, so the segment length of 700 has to come from
    // the fields PutHeader fills.
    PutHeader(v1, "2571090,7859525  ", 700);
    ASSERT_EQ(ParseParFileImage(v1.bytes, "/d/a.par"), std::string());
    ASSERT_EQ(SegmentsNewN, 1);
    EXPECT_EQ(SegmentsTemp[0].segment.seg_length, 700);

    ASSERT_EQ(ParseParFileImage(MakeV2().bytes, "/d/b.par"), std::string());
    EXPECT_EQ(SegmentsNewN, 0);
}

// The header and the device block describe the same row, and this test fixes which source wins.
// The block decides the catalogue row, channels and view settings, the path given to the parser
// decides the data file name, and the GPS record ahead of the block is copied into the row.
TEST_F(ParFileTest, VersionTwoDeviceBlockReplacesTheRow)
{
    ASSERT_EQ(ParseParFileImage(MakeV2().bytes, "/data/run7.par"), std::string());
    const DeviceTreeStr& r = ReadParTemp;
    EXPECT_EQ(r.par_version, 2);
    EXPECT_EQ(r.type_index, 6); // the stored row wins over the first of two equal names
    EXPECT_EQ(r.used, 1);
    EXPECT_STREQ(r.serial, "SER-7");
    EXPECT_EQ(r.kadr_chan[1], 3);
    EXPECT_EQ(r.chan_window[3], 2);
    EXPECT_STREQ(r.chan_name[3], "pressure");
    EXPECT_EQ(r.kadrs_inputed, 1000u);
    EXPECT_STREQ(r.dat_file_name, "/data/run7"); // from the file's own path
    EXPECT_EQ(r.view_settings.window.windows_n, 3);
    EXPECT_EQ(r.view_settings.window.grid_colors[0], 0x123456);
    EXPECT_EQ(r.family_extra[1], 99);
    EXPECT_EQ(r.gps_start.rmc_count, 7); // the header's GPS fills a row without one
    EXPECT_EQ(ReadParTempTimePerDiv, 2'000'000);
}

// The file's channel names are code page 1251: opened, the row keeps those
// bytes and what the user reads about the record is UTF-8.
TEST_F(ParFileTest, ACp1251ChannelNameOpensAndShowsAsUtf8)
{
    Image im = MakeV2();
    const std::size_t d = DeviceBlockOf(0);
    // "Давление", then 23 letters "Абвгдеёжзийклмнопрстуфх": the field's whole room.
    im.text(d + 3680 + 24 * 3, "\xC4\xE0\xE2\xEB\xE5\xED\xE8\xE5");
    im.text(d + 3680 + 24 * 0,
            "\xC0\xE1\xE2\xE3\xE4\xE5\xB8\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF\xF0\xF1\xF2\xF3\xF4\xF5");
    const std::string par = (dir / "cyr.par").string();
    WriteAll(par, im.bytes);
    // The data file lies beside the parameter file under the same base name, since that is where
    // the row will point. Its 4000 bytes are 1000 frames of 2 channels at 2 bytes a sample,
    // matching the frame count in the image.
    WriteAll((dir / "cyr.dat").string(), std::vector<std::byte>(1000 * 2 * 2));
    ASSERT_EQ(LoadParFile(par.c_str(), 0), 0) << ::testing::PrintToString(messages);
    ASSERT_EQ(DevicesN, 1);
    EXPECT_STREQ(DevicesTree[0].chan_name[3], "\xC4\xE0\xE2\xEB\xE5\xED\xE8\xE5");
    const std::string info = MakeRecordInfoText();
    EXPECT_NE(info.find("Data from ADC channels: Абвгдеёжзийклмнопрстуфх, Давление\n"), std::string::npos) << info;
}

TEST_F(ParFileTest, SignaturesAreTextUpToTheirNul)
{
    Image junk_after_nul = MakeV2();
    // The signature is 17 characters, so its NUL is at offset 17 and this byte lies behind it,
    // where it must not affect the comparison.
    junk_after_nul.text(18, "\x7f");
    EXPECT_EQ(ParseParFileImage(junk_after_nul.bytes, "/d/a.par"), std::string());

    Image no_blanks = MakeV2();
    // Ends the text after its 15 visible characters. The two trailing blanks are part of the
    // signature, so without them the file is refused as an unknown kind, with a different message
    // from the one for damage.
    for (int i = 15; i < 20; ++i) no_blanks.put<char>(i, '\0');
    EXPECT_EQ(ParseParFileImage(no_blanks.bytes, "/d/a.par"), std::string(Msg(Filenew2String)));
}

// Each case starts from a good image, spoils one thing and expects the damage message. The
// version-1 image parsed first is the state that must survive: it has two segments and the name
// "/d/kept", while the damaged version-2 images have no segments, so a reader that stored anything
// before finishing its checks would show it.
TEST_F(ParFileTest, DamagedFilesAreRefusedAndChangeNothing)
{
    ASSERT_EQ(ParseParFileImage(MakeV1().bytes, "/d/kept.par"), std::string());
    const std::size_t d = DeviceBlockOf(0);
    struct Case {
        const char* what;
        std::function<void(Image&)> damage;
        // The cut is made after the damage function has run, so the functions can use the full
        // image's offsets. Cases with an empty function differ from a good file in length alone.
        std::size_t cut = 0; // bytes cut off the end
    };
    const Case cases[] = {
        {"one byte short", [](Image&) {}, 1},
        {"cut inside the header", [](Image&) {}, 33968 - 100},
        {"zero frame rate", [](Image& im) { im.put<float>(83, 0.0f); }},
        {"NaN frame rate", [](Image& im) { im.put<float>(83, std::nanf("")); }},
        {"33 channels", [](Image& im) { im.put<std::uint16_t>(65, 33); }},
        {"type index beyond the catalogue", [d](Image& im) { im.put<std::int32_t>(d, 44); }},
        {"channel count beyond the tables", [d](Image& im) { im.put<std::int32_t>(d + 248, 40); }},
        {"frame position names channel 40", [d](Image& im) { im.put<std::int32_t>(d + 380, 40); }},
        {"range 16", [d](Image& im) { im.put<std::uint8_t>(d + 540, 16); }},
        {"sample format 7", [d](Image& im) { im.put<std::int32_t>(d + 5300, 7); }},
        {"window 9", [d](Image& im) { im.put<std::int32_t>(d + 2912, 9); }},
        {"zero frame period in the row", [d](Image& im) { im.put<double>(d + 760, 0.0); }},
        // Rates and periods no device reaches: every time derived from them
        // would overflow the program's integers.
        {"frame rate 3e38 kHz", [](Image& im) { im.put<float>(83, 3e38f); }},
        {"frame rate of one frame in 1e30 us", [](Image& im) { im.put<float>(83, 1e-27f); }},
        {"frame period 1e30 us in the row", [d](Image& im) { im.put<double>(d + 760, 1e30); }},
        {"frame period 1e-30 us in the row", [d](Image& im) { im.put<double>(d + 760, 1e-30); }},
        {"frames beyond any time", [d](Image& im) { im.put<std::uint64_t>(d + 5272, std::uint64_t{1} << 62); }},
    };
    for (const Case& c : cases) {
        Image im = MakeV2();
        c.damage(im);
        // With the default cut of 0 this keeps the full size, so those cases are refused for their
        // content and not for their length.
        im.bytes.resize(im.bytes.size() - c.cut);
        EXPECT_EQ(ParseParFileImage(im.bytes, "/d/bad.par"), std::string(Msg(FileDamagedString))) << c.what;
        EXPECT_STREQ(ReadParTemp.dat_file_name, "/d/kept") << c.what;
        EXPECT_EQ(SegmentsNewN, 2) << c.what;
    }

    // Segment lengths that are negative or whose sum overflows.
    for (const auto& [first, second] : {std::pair<std::uint64_t, std::uint64_t>{1ull << 63, 2000},
                                        {(1ull << 62) + 1, 1ull << 62},
                                        {INT64_MAX, INT64_MAX}}) {
        // Lengths are stored as unsigned bits but read as signed: 2^63 becomes negative. In the
        // second pair each length is valid by itself, but 2^62 + 1 + 2^62 exceeds the largest
        // signed value, 2^63 - 1, so a check of single lengths is not enough.
        Image im = MakeV1();
        im.put<std::uint64_t>(17135, first);
        im.put<std::uint64_t>(17148, second);
        EXPECT_EQ(ParseParFileImage(im.bytes, "/d/bad.par"), std::string(Msg(FileDamagedString))) << first;
        EXPECT_EQ(SegmentsNewN, 2);
    }

    Image v1 = MakeV1();
    v1.bytes.resize(v1.bytes.size() - 10); // GPS record cut
    EXPECT_EQ(ParseParFileImage(v1.bytes, "/d/bad.par"), std::string(Msg(FileDamagedString)));
    // One byte less than the 223 a version-0 file needs.
    Image v0(222);
    PutHeader(v0, "2571090,1618190", 5);
    EXPECT_EQ(ParseParFileImage(v0.bytes, "/d/bad.par"), std::string(Msg(FileDamagedString)));
}

// The arguments are the version, the number of segments and how many of them have comments.
// Version 0 stores no segments, so its counts of 9 are ignored. A segment takes 13 bytes in
// version 1 and 25 in version 2, and a comment 256 in both: three segments with two comments add 3
// * 25 + 2 * 256 = 587 bytes to a version-2 file.
TEST_F(ParFileTest, SizeFormulaOfEachVersion)
{
    EXPECT_EQ(ParFileSize(0, 9, 9), 223u);
    EXPECT_EQ(ParFileSize(1, 0, 0), 17247u);
    EXPECT_EQ(ParFileSize(1, 3, 1), 17247u + 39 + 256);
    EXPECT_EQ(ParFileSize(2, 0, 0), 33968u);
    EXPECT_EQ(ParFileSize(2, 3, 2), 33968u + 75 + 512);
}

// Sets distinct values in the row and in the shared window, zoom, graph, GPS and segment state,
// writes a file and reads it back by raw offset. It does not use the parser, so an offset wrong in
// both reader and writer cannot cancel out.
TEST_F(ParFileTest, WriterPutsEveryFieldAtItsOffset)
{
    MakeDeviceRow(0, "AB12");
    DevicesN = 1;
    DeviceTreeStr& r = DevicesTree[0];
    r.range[3] = 2;
    r.factory_scale[1] = 1.5;
    r.factory_offset[1] = -2.0;
    // The writer takes the user calibration from chan_offset and chan_scale, stored at 747 and
    // 8939, and keeps it apart from the factory tables at 235 and 491.
    r.chan_offset[0] = 0.25;
    r.chan_scale[0] = 4.0;
    r.family_extra[1] = 77;
    WindowSetting.windows_n = 4;
    WindowSetting.grid_colors[7] = 0xABCDEF;
    ZoomType = 2;
    GraphSetting.time_per_div = 123456;
    OldGpsRmc.rmc_count = 3;
    OldGpsRmc.fix_status = 'A';
    for (int k = 0; k < 2; ++k) ASSERT_EQ(AddOneSegment(), AddSegmentOk);
    SegmentsNew[0][0]->seg_length = 600;
    SegmentsNew[0][0]->seg_offset = 0.5;
    SegmentsNew[1][0]->seg_length = 400;
    SegmentsNew[1][0]->seg_flag = 1;
    std::strcpy(SegmentsComment[1], "after the pause");

    const std::string path = RecordRow(0, "rec");
    Image f(0);
    f.bytes = ReadAll(path);
    // Two 25-byte segment records and the one comment come on top of the fixed 33968 bytes, 34274
    // in all.
    ASSERT_EQ(f.bytes.size(), 33968u + 2 * 25 + 256);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.bytes.data())), "3571090,7859525  ");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.bytes.data() + 20)), "U70");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.bytes.data() + 37)), "05-03-2024 14:07:09");
    EXPECT_EQ(f.get<std::uint16_t>(63), 32);
    EXPECT_EQ(f.get<std::uint16_t>(65), 2);
    EXPECT_EQ(f.get<std::uint32_t>(67), 1000u);
    EXPECT_EQ(f.get<std::uint32_t>(71), 2000u);
    EXPECT_DOUBLE_EQ(f.get<double>(75), 1.0);
    EXPECT_FLOAT_EQ(f.get<float>(83), 1.0f);
    EXPECT_FLOAT_EQ(f.get<float>(87), 0.01f);
    EXPECT_FLOAT_EQ(f.get<float>(91), 1.0f);
    EXPECT_EQ(f.get<std::uint8_t>(95 + 3), 1);
    EXPECT_EQ(f.get<std::uint8_t>(127 + 9), 9);
    EXPECT_EQ(f.get<std::uint8_t>(159 + 3), 2);
    EXPECT_EQ(f.get<std::int32_t>(223), 3);
    EXPECT_EQ(f.get<std::uint64_t>(227), 1000u);
    EXPECT_DOUBLE_EQ(f.get<double>(235 + 8), 1.5);
    EXPECT_DOUBLE_EQ(f.get<double>(491 + 8), -2.0);
    EXPECT_DOUBLE_EQ(f.get<double>(747), 0.25);
    EXPECT_DOUBLE_EQ(f.get<double>(8939), 4.0);
    // Each user table has room for 1024 doubles, since 17131 - 8939 = 8192 bytes. This is the 33rd
    // entry, the first one past the row's channels.
    EXPECT_DOUBLE_EQ(f.get<double>(8939 + 8 * 32), 0.0); // entries beyond the row are zero
    EXPECT_EQ(f.get<std::int32_t>(17131), 2);
    EXPECT_EQ(f.get<std::uint64_t>(17135), 600u);
    // Version-2 records add an 8-byte offset at 12 and a 4-byte flag at 20, which moves the
    // comment marker to byte 24. The next record starts at 17135 + 25 = 17160.
    EXPECT_DOUBLE_EQ(f.get<double>(17135 + 12), 0.5);
    EXPECT_EQ(f.get<std::uint8_t>(17135 + 24), 0);
    EXPECT_EQ(f.get<std::uint64_t>(17160), 400u);
    EXPECT_EQ(f.get<std::int32_t>(17160 + 20), 1);
    EXPECT_EQ(f.get<std::uint8_t>(17160 + 24), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.bytes.data() + 17185)), "after the pause");
    // The second segment's comment begins at 17160 + 25 = 17185 and takes its full 256 bytes
    // however short the text is, which puts the GPS record at 17441.
    const std::size_t gps = 17185 + 256;
    EXPECT_EQ(f.get<std::int32_t>(gps), 3);
    EXPECT_EQ(f.get<char>(gps + 111), 'A');
    EXPECT_EQ(f.get<std::int64_t>(gps + 112), 123456);
    // The GPS record's 112 bytes and the 8-byte time per division come first, so the device block
    // starts at 17561.
    const std::size_t d = gps + 120;
    EXPECT_EQ(f.get<std::int32_t>(d), U70Row);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.bytes.data() + d + 28)), "AB12");
    EXPECT_EQ(f.get<std::int32_t>(d + 248), 2);
    EXPECT_DOUBLE_EQ(f.get<double>(d + 760), 1000.0);
    EXPECT_EQ(f.get<std::uint64_t>(d + 5272), 1000u);
    EXPECT_EQ(f.get<std::int32_t>(d + 10560), 4);
    EXPECT_EQ(f.get<std::int32_t>(d + 12992), 2);
    // Colours take 4 bytes each, so window 7 is 28 bytes into the table.
    EXPECT_EQ(f.get<std::int32_t>(d + 15976 + 28), 0xABCDEF);
    EXPECT_EQ(f.get<std::int32_t>(d + 16705 + 4), 77);
    EXPECT_EQ(f.get<std::uint8_t>(d + 61), 0); // pads are zero
    ZoomType = 0;
}

// The old 32-bit fields must saturate instead of wrapping, each by itself. With two channels,
// 3000000000 frames still fit but their 6000000000 samples do not, so just the sample field is
// capped. The last case is the largest frame count whose doubled value, 4294967294, still fits.
TEST_F(ParFileTest, CountsBeyond32BitsKeepTheTrueCountIn64Bits)
{
    MakeDeviceRow(0, "X");
    DevicesN = 1;
    struct Case {
        std::uint64_t frames;
        std::uint32_t frames_32, samples_32;
    };
    const Case cases[] = {
        {4294967296ull, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {3000000000ull, 3000000000u, 0xFFFFFFFFu},
        {2147483647ull, 2147483647u, 4294967294u},
    };
    for (const Case& c : cases) {
        DevicesTree[0].kadrs_inputed = c.frames;
        Image f(0);
        f.bytes = MakeParFileImage(0);
        EXPECT_EQ(f.get<std::uint32_t>(67), c.frames_32) << c.frames;
        EXPECT_EQ(f.get<std::uint32_t>(71), c.samples_32) << c.frames;
        EXPECT_EQ(f.get<std::uint64_t>(227), c.frames) << c.frames;
    }
}

// Writes a row, reads it back, writes the result again and compares the bytes. A field the reader
// drops or changes, or a byte the writer leaves undefined, would make the two images differ.
TEST_F(ParFileTest, WriteReadWriteIsByteIdentical)
{
    MakeDeviceRow(0, "RT1");
    DevicesN = 1;
    ASSERT_EQ(AddOneSegment(), AddSegmentOk);
    SegmentsNew[0][0]->seg_length = 1000;
    std::strcpy(SegmentsComment[0], "only");
    DevicesTree[0].par_version = 2;
    // The reader derives this name from the path of the parameter file, so the row must hold the
    // same name before the first write, or the images would differ for that reason alone.
    std::strcpy(DevicesTree[0].dat_file_name, (dir / "rt").c_str());
    WindowSetting.y_max[2] = 7.5;
    const std::string path = RecordRow(0, "rt");
    const auto first = ReadAll(path);
    ASSERT_EQ(OpenAndReadParFile(path.c_str()), 0);
    // The reader leaves its result in ReadParTemp, while the writer takes a row of DevicesTree, so
    // the row has to be copied across for the second write to test what was read.
    DevicesTree[0] = ReadParTemp;
    ASSERT_EQ(WriteParFile(path.c_str(), 0), 0);
    EXPECT_EQ(ReadAll(path), first);
    // An older, longer file under the name is written over and cut to the
    // new image.
    std::ofstream(path, std::ios::binary | std::ios::app) << std::string(5000, 'x');
    ASSERT_EQ(WriteParFile(path.c_str(), 0), 0);
    EXPECT_EQ(ReadAll(path), first);
}

TEST_F(ParFileTest, WriterReportsFilesItCannotCreate)
{
    MakeDeviceRow(0, "W");
    DevicesN = 1;
    // The parent directory does not exist, so creating the file fails; the writer returns the
    // system error code and also reports it in one message.
    EXPECT_EQ(WriteParFile((dir / "missing" / "x.par").c_str(), 0), ENOENT);
    ASSERT_EQ(messages.size(), 1u);
    // The file and why it could not be made.
    EXPECT_NE(messages[0].find((dir / "missing" / "x.par").string()), std::string::npos);
    EXPECT_NE(messages[0].find(FileErrorCause(ENOENT)), std::string::npos);
    EXPECT_EQ(WriteParFile((dir / "x.par").c_str(), 5), EINVAL); // no such row
}

// On Linux, /dev/full can be opened but each write to it fails for lack of space. The error thus
// comes after a successful open, and the writer has to notice it then.
TEST_F(ParFileTest, FullDiskMakesTheWriteFail)
{
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    MakeDeviceRow(0, "F");
    DevicesN = 1;
    EXPECT_EQ(WriteParFile("/dev/full", 0), ENOSPC);
    ASSERT_EQ(messages.size(), 1u);
}

// A parameter file that has grown by more segments than the full disk has
// room for is not written at all: it keeps the whole image it had, never
// the head of the new one over the tail of the old.
TEST_F(ParFileTest, AFileThatCannotGrowOnAFullDiskKeepsItsLastWholeImageAndIsToldAsAFullDisk)
{
    const std::filesystem::path disk = dir / "disk";
    SmallFileSystem small(disk, "size=512k");
    if (!small.Mounted()) GTEST_SKIP() << "a small file system needs the right to mount";
    MakeDeviceRow(0, "G");
    DevicesN = 1;
    EraseSegments();
    // Erases the segments on every way out, including the early returns made by a failed ASSERT or
    // by GTEST_SKIP, so later tests do not start with hundreds of them.
    const struct SegmentsErased {
        ~SegmentsErased() { EraseSegments(); }
    } erased_at_end;
    ASSERT_EQ(AddOneSegment(), AddSegmentOk);
    SegmentsNew[0][0]->seg_length = 1000;
    const std::string path = (disk / "g.par").string();
    ASSERT_EQ(WriteParFile(path.c_str(), 0), 0);
    const auto before = ReadAll(path);
    {
        std::ofstream filler(disk / "filler", std::ios::binary);
        const std::string chunk(64 * 1024, 'x');
        // Writes until the stream fails, which uses up the space that is left. The enclosing block
        // closes the filler before the test goes on.
        while (filler.write(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
        }
    }
    // Two pages' worth of segments more than the file holds.
    for (int s = 1; s < 400; ++s) {
        ASSERT_EQ(AddOneSegment(), AddSegmentOk);
        SegmentsNew[s][0]->seg_length = 10;
    }
    EXPECT_EQ(WriteParFile(path.c_str(), 0), ENOSPC);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(FileErrorCause(ENOSPC)), std::string::npos) << messages[0];
    EXPECT_EQ(ReadAll(path), before) << "the file as it was";
    // At the end of a recording the full disk is told as the run tells it,
    // with the file.
    EXPECT_EQ(WriteRunParFile(path.c_str(), 0), ENOSPC);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1],
              "Error writing file.: Failed to store the entire data file. No free space on target disk.\n" + path);
    Language = 0;
    EXPECT_EQ(WriteRunParFile(path.c_str(), 0), ENOSPC);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[2],
              "Ошибка записи файла.: Файл данных дописан не до конца. Коничилось место на диске.\n" + path);
    Language = 1;
    // Compared again after all three failed writes, since WriteRunParFile must leave the old image
    // whole too.
    EXPECT_EQ(ReadAll(path), before);
}

TEST_F(ParFileTest, ReaderReportsMissingAndUnknownFiles)
{
    // A null path is refused silently, unlike the two failures below, which add one message each;
    // that is why the count at the end is 2.
    EXPECT_EQ(OpenAndReadParFile(nullptr), 1);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(OpenAndReadParFile((dir / "none.par").c_str()), 1);
    Image im = MakeV2();
    // Replaces the name in the header alone. The device block still gives the valid catalogue row
    // 6, yet the file is refused, so a good row number does not make up for an unknown name.
    im.text(20, "NOPE");
    WriteAll(dir / "u.par", im.bytes);
    EXPECT_EQ(OpenAndReadParFile((dir / "u.par").c_str()), 1);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[1].find("Unknown ADC"), std::string::npos);
}

} // namespace
} // namespace record_files_test
