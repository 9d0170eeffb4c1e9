// Text and binary export of a small record held in memory.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <locale>
#include <string>

#include "file_support.h"
#include "record_files/file_export.h"
#include "shared/file_new_vars.h"
#include "tests/support/comma_locale.h"

namespace {

using namespace record_files_test;

class ExportTest : public RecordFilesTest {
protected:
    void SetUp() override
    {
        RecordFilesTest::SetUp();
        ExportSeparator = 2;
        ExportHeaderOn = 1;
        ExportTimeColumn = 1;
        ExportTimeScale = 1;
        ExportPrecision = 3;
        ExportPrecisionX = 3;
        ExportOutputFormat = 0;
        ExportDecimation = 1;
        ExportAll = 1;
        ExportAllChannels = 1;
        ExportBinaryOn = 0;
        ExportDoubleOn = 0;
        DataOn = 1;
        DiskOn = 0;
    }
    void TearDown() override
    {
        for (auto& m : Memory) m.sample_buffer.reset();
        std::memset(ChanExportOn, 1, sizeof ChanExportOn);
        ExportTimeColumn = ExportOutputFormat = ExportBinaryOn = ExportDoubleOn = 0;
        ExportSeparator = 0;
        RecordFilesTest::TearDown();
    }

    // Row `row`: channels 0 and 3 at `khz`, `samples` interleaved int16 codes.
    static void MakeRecord(int row, const char* serial, float khz, const std::vector<std::int16_t>& samples)
    {
        MakeDeviceRow(row, serial);
        DeviceTreeStr& d = DevicesTree[row];
        d.kadr_rate = khz;
        d.kadr_period = 1000.0 / khz;
        d.kadrs_inputed = samples.size() / 2;
        d.samples_inputed = samples.size();
        d.real_input_time = static_cast<double>(d.kadrs_inputed) / (khz * 1000.0);
        d.data_present = 1;
        std::strcpy(d.chan_name[0], "\xD2\xEE\xEA"); // "Ток" in code page 1251, as rows hold it
        std::strcpy(d.chan_name[3], "LongName12ch");
        Memory[row].sample_buffer = std::make_unique<std::byte[]>(samples.size() * 2);
        std::memcpy(Memory[row].sample_buffer.get(), samples.data(), samples.size() * 2);
        Memory[row].sample_buffer_size = static_cast<std::int64_t>(samples.size() * 2);
        DevicesN = std::max(DevicesN, row + 1);
    }

    // Row 0 streams at 1 kHz, row 1 is a KMX40 in `frame_start_mode`; the
    // export takes channel 0 of each, without header or time column.
    static void SlowBesideKmx40(const std::vector<std::int16_t>& slow, float kmx_khz,
                                const std::vector<std::int16_t>& kmx, std::int32_t frame_start_mode)
    {
        MakeRecord(0, "SLOW", 1.0f, slow);
        MakeRecord(1, "40001", kmx_khz, kmx);
        DevicesTree[1].type_index = FindCatalogueRowByShortName("KMX40");
        DevicesTree[1].sync_analog_mode = frame_start_mode;
        std::memset(ChanExportOn, 0, sizeof ChanExportOn);
        ChanExportOn[0][0] = 1;
        ChanExportOn[1][0] = 1;
        ExportAllChannels = 0;
        ExportHeaderOn = 0;
        ExportTimeColumn = 0;
    }

    std::string Export(const std::string& name)
    {
        EXPECT_EQ(CollectExportChannels(), 0);
        EXPECT_EQ(PrepareExportRange(), "");
        const std::string path = (dir / name).string();
        EXPECT_EQ(WriteExportFile(path.c_str(), nullptr), 0);
        const auto bytes = ReadAll(path);
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
};

TEST_F(ExportTest, TextFileMatchesTheDocumentedLayoutUnderACommaLocale)
{
    MakeRecord(0, "S1", 1.0f, {100, -200, 32767, -32768, 7, 0});
    const std::string text = [&] {
        testing_support::CommaDecimalLocale comma;
        return Export("rec.txt");
    }();

    const std::string b16(16, ' ');
    const std::string expected =
        "Oscilloscope Data File\r\n"
        "Experiment Time : 05-03-2024 14:07:09\r\n"
        "Number of frames: 3\r\n"
        "\r\nModule: " + std::string(Hardware[U70Row].full_name) + " (S1)\r\n"
        "\r\nNumber Of Channels : 2\r\n"
        "Input Rate In kHz: 1.000000\r\n"
        "Input Time In Sec: 0.003000\r\n"
        "Decimation: 1\r\n"
        "Data Format: ADC codes\r\n"
        "Time markers scale: milliseconds\r\n"
        "GPS time=00:00:00 00-00-0000\r\n"
        "GPS latitude=, latitude h=0\r\n"
        "GPS longitude=, longitude h=0\r\n"
        "Segments: 0\r\n"
        "Data as Time Sequence:\r\n" +
        b16 + "    Ch  1      Ch  4  \r\n" +
        // The file is code page 1251: the row's name goes out byte for byte,
        // padded by its letters.
        b16 + " \xD2\xEE\xEA         LongName12ch\r\n"
        "\r\n"
        "        0.000 ,       100,      -200\r\n"
        "        1.000 ,     32767,    -32768\r\n"
        "        2.000 ,         7,         0";
    EXPECT_EQ(text, expected);
}

// A plug-in row keeps its name in code page 1251, which the file is: the
// header carries the name's bytes as the row holds them.
TEST_F(ExportTest, TheHeaderNamesAPluginRowInCodePage1251)
{
    const std::string name = "\xCF\xEB\xE0\xE3\xE8\xED \xAB\xA8\xEC\xEA\xEE\xF1\xF2\xFC"; // Плагин «Ёмкость
    MakeRecord(0, name.c_str(), 1.0f, {1, 2});
    const std::string text = Export("plugin.txt");
    const std::string line = "\r\nModule: " + std::string(Hardware[U70Row].full_name) + " (" + name + ")\r\n";
    EXPECT_NE(text.find(line), std::string::npos) << text;
}

TEST_F(ExportTest, WithoutHeaderTheFileStartsWithAnEmptyLine)
{
    MakeRecord(0, "S1", 1.0f, {1, 2, 3, 4});
    ExportHeaderOn = 0;
    ExportTimeColumn = 0;
    ExportSeparator = 1;
    EXPECT_EQ(Export("bare.txt"), "\r\n         1\t         2\r\n         3\t         4");
}

TEST_F(ExportTest, SlowerDeviceRepeatsItsSamplesAndDecimationSkipsFrames)
{
    // Row 1 at 2 kHz is the reference; row 0 at 1 kHz ends after 2 frames.
    MakeRecord(0, "SLOW", 1.0f, {10, 11, 20, 21});
    MakeRecord(1, "FAST", 2.0f, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6});
    std::memset(ChanExportOn, 0, sizeof ChanExportOn);
    ChanExportOn[0][0] = 1;
    ChanExportOn[1][3] = 1;
    ExportAllChannels = 0; // the stored selection, no dialog open
    ExportHeaderOn = 0;
    ExportTimeColumn = 0;
    EXPECT_EQ(CollectExportChannels(), 0);
    EXPECT_EQ(ExportBaseRow, 1);
    ExportDecimation = 3;
    EXPECT_EQ(Export("two.txt"), "\r\n        10,         0\r\n        20,         3\r\n        20,         6");
}

// A KMX40 taking frames records a short burst at a high rate; as the time
// reference it would cut the other device's record to the burst, and after
// its burst it took no sample. Streaming, it is a device like any other and
// the faster one leads. (The KMX40 delivers volts as doubles: its codes are
// written with the digits they carry.)
TEST_F(ExportTest, ARowRecordingInFramesNeverCutsTheOthersShort)
{
    struct Case {
        std::int32_t frame_start_mode;
        const char* lines;
    };
    const Case cases[] = {
        {0, "\r\n        10,                       0\r\n        20,                     NaN"
            "\r\n        30,                     NaN\r\n        40,                     NaN"},
        {8, "\r\n        10,                       0\r\n        10,                       1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame_start_mode);
        SlowBesideKmx40({10, 11, 20, 21, 30, 31, 40, 41}, 4.0f, {0, 0, 1, 1}, c.frame_start_mode);
        EXPECT_EQ(Export("framed.txt"), c.lines);
    }
}

// Frames of a KMX40 taken 10 ms apart, each opening a segment on every row:
// each frame's samples stand at their own times beside the streaming
// device, and between frames its column holds no sample, in text as in
// binary files.
TEST_F(ExportTest, FramesOfAFramedRowStandAtTheirOwnTimes)
{
    constexpr int Frames = 3, FrameSamples = 3, FrameSpacing = 10;
    std::vector<std::int16_t> slow, framed;
    for (int f = 0; f < Frames * FrameSpacing; ++f) slow.insert(slow.end(), {static_cast<std::int16_t>(10 * f), 0});
    for (int k = 0; k < Frames * FrameSamples; ++k) framed.insert(framed.end(), {static_cast<std::int16_t>(100 + k), 0});
    SlowBesideKmx40(slow, 1.0f, framed, 0);
    for (int i = 0; i < Frames; ++i) {
        ASSERT_EQ(AddOneSegment(), AddSegmentOk);
        SegmentsNew[i][0]->seg_length = FrameSpacing;
        SegmentsNew[i][1]->seg_length = FrameSamples;
    }
    CheckSegments();

    // The framed row's sample at line f, none between its frames.
    auto expected = [&](int f) -> std::optional<int> {
        const int offset = f % FrameSpacing;
        if (offset >= FrameSamples) return std::nullopt;
        return 100 + (f / FrameSpacing) * FrameSamples + offset;
    };
    std::string lines;
    for (int f = 0; f < Frames * FrameSpacing; ++f) {
        char line[64];
        const auto v = expected(f);
        std::snprintf(line, sizeof line, "\r\n%10d,%24s", 10 * f, v ? std::to_string(*v).c_str() : "NaN");
        lines += line;
    }
    EXPECT_EQ(Export("frames.txt"), lines);

    ExportBinaryOn = 1;
    ExportDoubleOn = 1;
    const std::string bytes = Export("frames.vlt");
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(Frames * FrameSpacing * 2 * 8));
    for (int f = 0; f < Frames * FrameSpacing; ++f) {
        double value = 0.0;
        std::memcpy(&value, bytes.data() + (f * 2 + 1) * 8, 8);
        const auto v = expected(f);
        if (v) EXPECT_EQ(value, *v) << f;
        else EXPECT_TRUE(std::isnan(value)) << f << ": " << value;
    }
    EraseSegments();
}

// Codes of a device delivering doubles keep every digit: a reader of the
// text gets the very numbers the record holds.
TEST_F(ExportTest, CodesOfDoublesReadBackExactly)
{
    const std::vector<double> values = {0.123456789, -2.5e-7, 1234.5678901234, 1.0, -0.1, 3.0000000000000004};
    MakeDeviceRow(0, "40002");
    DeviceTreeStr& d = DevicesTree[0];
    d.type_index = FindCatalogueRowByShortName("KMX40");
    d.nch = 1;
    d.chan_kadr_offset[0] = 0;
    d.data_format = FormatDouble;
    d.point_bytes = 8;
    d.kadrs_inputed = values.size();
    d.samples_inputed = values.size();
    d.data_present = 1;
    Memory[0].sample_buffer = std::make_unique<std::byte[]>(values.size() * 8);
    std::memcpy(Memory[0].sample_buffer.get(), values.data(), values.size() * 8);
    Memory[0].sample_buffer_size = static_cast<std::int64_t>(values.size() * 8);
    DevicesN = 1;
    std::memset(ChanExportOn, 0, sizeof ChanExportOn);
    ChanExportOn[0][0] = 1;
    ExportAllChannels = 0;
    ExportHeaderOn = 0;
    ExportTimeColumn = 0;
    const std::string text = [&] {
        testing_support::CommaDecimalLocale comma;
        return Export("doubles.txt");
    }();
    std::vector<double> read;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        read.push_back(std::strtod(text.c_str() + at + 2, nullptr));
    EXPECT_EQ(read, values) << text;
}

TEST_F(ExportTest, BinaryFileHoldsBareLittleEndianValues)
{
    MakeRecord(0, "S1", 1.0f, {100, -200, 5, 6});
    ExportBinaryOn = 1;
    for (const int dbl : {0, 1}) {
        ExportDoubleOn = dbl;
        const std::string bytes = Export(dbl ? "rec64.vlt" : "rec32.vlt");
        ASSERT_EQ(bytes.size(), 2u * 2u * (dbl ? 8u : 4u));
        if (dbl) {
            // 100.0 as float64, then -200.0
            EXPECT_EQ(bytes.substr(0, 16), std::string("\0\0\0\0\0\0\x59\x40\0\0\0\0\0\0\x69\xc0", 16));
        } else {
            EXPECT_EQ(bytes.substr(0, 8), std::string("\0\0\xc8\x42\0\0\x48\xc3", 8));
        }
    }
}

TEST_F(ExportTest, RangeRefusals)
{
    MakeRecord(0, "S1", 1.0f, {1, 2, 3, 4});
    ASSERT_EQ(CollectExportChannels(), 0);
    ExportAll = 0;
    ExportPoints = 0;
    EXPECT_EQ(PrepareExportRange(), "ERROR\nBlock end must have a value greater than the onset");
    ExportPoints = 10;
    OutStart = 20000; // 2 ms: the third frame of a two-frame record
    EXPECT_EQ(PrepareExportRange(), "ERROR\nThe chosen block is empty");
    OutStart = 10000;
    EXPECT_EQ(PrepareExportRange(), "");
    EXPECT_EQ(ExportStartKadr, 1u);
    EXPECT_EQ(ExportEndKadr, 2u); // lowered to the record's end
    ExportAll = 1;
    DevicesTree[0].kadrs_inputed = std::uint64_t{1} << 32;
    EXPECT_NE(PrepareExportRange(), "");
    ExportBinaryOn = 1;
    EXPECT_EQ(PrepareExportRange(), "");
    OutStart = 0;
}

} // namespace
