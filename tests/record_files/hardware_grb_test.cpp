// Device-tree sections of the settings file: row layouts by version, the
// refusals and the merge by serial.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "shared/hardware.h"
#include "record_files/hardware_grb.h"
#include "shared/var.h"
#include "tests/support/grb_fixture.h"

namespace {

using grb_fixture::Bytes;
using grb_fixture::FixtureRow;

// The rows are appended as they are, so their own lengths decide the section's length: two rows of
// 8503 bytes give 4 + 17006 = 17010.
std::vector<std::byte> FixtureSection(std::size_t row_bytes, const std::vector<std::vector<std::byte>>& rows)
{
    Bytes s;
    // The count goes in before the rows, which are appended at the end of the buffer: the first
    // row must begin at offset 4.
    s.at<std::int32_t>(0, static_cast<std::int32_t>(rows.size()));
    for (const auto& row : rows) s.b.insert(s.b.end(), row.begin(), row.end());
    (void)row_bytes;
    return s.b;
}

// The readers fill DevicesTreeCopy, while the writers take the first DevicesN rows of DevicesTree
// and DevicesTreeOption. These tables are global, so a test that writes back what it has read
// moves the row across by hand.
class DeviceSections : public ::testing::Test {
protected:
    // Rows left by an earlier test would change section lengths, written bytes and serial matches,
    // so the count and the three tables start from their defaults.
    void SetUp() override
    {
        DevicesN = 0;
        for (auto& row : DevicesTree) row = DeviceTreeStr{};
        for (auto& row : DevicesTreeCopy) row = DeviceTreeStr{};
        for (auto& option : DevicesTreeOption) option = DeviceOptionStr{};
    }
};

TEST_F(DeviceSections, RowsOfEachVersionAreReadAtTheirLength)
{
    struct Case {
        std::int32_t version;
        std::size_t row_bytes;
    };
    // The row grows by 3076 bytes from 543 to 546 and by 64 more at 547; 548 keeps the length of
    // 547.
    for (const Case c : {Case{543, 8503}, Case{546, 11579}, Case{547, 11643}, Case{548, 11643}}) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(DeviceRowBytesFor(c.version), c.row_bytes);
        auto image = FixtureSection(c.row_bytes, {FixtureRow(c.row_bytes, 5, "A100"), FixtureRow(c.row_bytes, 7, "B200")});
        // With a byte behind the section, a reader that takes too much shows up in in.pos instead
        // of stopping at the end of the image.
        image.push_back(std::byte{0x5A}); // what follows the section
        GrbImageIn in{image};
        // Starts at a value no good section can give, so the 2 below must come from the read.
        std::int32_t count = -1;
        ASSERT_EQ(ReadDevicesRead(c.version, in, count), 0);
        EXPECT_EQ(count, 2);
        // For version 543 this is 4 + 2 * 8503 = 17010, the offset of the 0x5A byte.
        EXPECT_EQ(in.pos, 4 + 2 * c.row_bytes);

        // The second row is the one examined: a wrong row length would shift its fields, while the
        // first row would still look right.
        const DeviceTreeStr& r = DevicesTreeCopy[1];
        EXPECT_EQ(r.type_index, 7);
        EXPECT_STREQ(r.serial, "B200");
        EXPECT_EQ(r.nch, 4);
        EXPECT_EQ(r.chan_on[1], 1);
        EXPECT_DOUBLE_EQ(r.adc_rate, 100.0);
        EXPECT_EQ(r.family_int[3], 77);
        EXPECT_EQ(r.family_mode[1], 9);
        EXPECT_EQ(r.chan_window[2], 3);
        EXPECT_EQ(r.chan_line_width[0], 1) << "a stored width of 0 reads as 1";
        EXPECT_EQ(r.chan_line_width[1], 3);
        EXPECT_STREQ(r.chan_name[1], "Pressure");
        EXPECT_DOUBLE_EQ(r.chan_scale[1], 2.5);
        EXPECT_FLOAT_EQ(r.kadr_rate, 12.5f);
        EXPECT_DOUBLE_EQ(r.calibr_offset[127], -1.5);
        EXPECT_EQ(r.family_int[5], 55);
        EXPECT_EQ(r.family_int[4], 44);
        EXPECT_EQ(r.chan_int_a[31], 31);
        // The path and the table are expected from 546 on, and the last two fields from 547 on. In
        // a shorter row they must come out empty or zero, not hold bytes of the next row.
        EXPECT_STREQ(r.plugin_path, c.version > 543 ? "/opt/plugins/a.so" : "");
        EXPECT_DOUBLE_EQ(r.family_table[127], c.version > 543 ? 6.5 : 0.0);
        EXPECT_DOUBLE_EQ(r.family_real[6], c.version > 546 ? 7.25 : 0.0);
        EXPECT_EQ(r.family_extra[1], c.version > 546 ? 66 : 0);
    }
}

// Round trip: the fixture row is read into the copy table, put into the live tree and written
// again, and the bytes must equal the fixture. A field written at a wrong offset shows up even if
// no other test names it.
TEST_F(DeviceSections, WriterPlacesFieldsWhereTheReaderOfTheTableExpectsThem)
{
    const auto fixture = FixtureSection(DeviceRowBytes, {FixtureRow(DeviceRowBytes, 5, "A100")});
    GrbImageIn in{fixture};
    std::int32_t count = 0;
    ASSERT_EQ(ReadDevicesRead(548, in, count), 0);
    DevicesTree[0] = DevicesTreeCopy[0];
    // The reader turns a stored width of 0 into 1. Without putting the zeros back, the writer's
    // output would differ from the fixture in those channels.
    for (int c = 0; c < MaxDeviceChannels; ++c) // as stored in the fixture
        DevicesTree[0].chan_line_width[c] = c == 1 ? 3 : 0;
    DevicesN = 1;

    std::vector<std::byte> written;
    GrbImageOut out{written};
    WriteDeviceTree(out);
    EXPECT_EQ(written, fixture);
}

// The rows keep their defaults and just DevicesN is set, so the lengths follow from the row count
// alone: 23290, 1414 and 2084 bytes.
TEST_F(DeviceSections, TwoRowsGiveTheStatedSectionLengths)
{
    DevicesN = 2;
    std::vector<std::byte> first, second, third;
    GrbImageOut o1{first}, o2{second}, o3{third};
    WriteDeviceTree(o1);
    WriteDeviceTree1(o2);
    WriteDeviceTree2(o3);
    EXPECT_EQ(first.size(), 4u + 2 * 11643);
    // A row is 33 bytes of fixed fields, the 8-byte chan_period_set and the 664-byte DAC block,
    // 705 together.
    EXPECT_EQ(second.size(), 4u + 2 * (33 + 8 + 664));
    // 1040 is the 1024-byte firmware path, a 4-byte int, an 8-byte double and another 4-byte int.
    EXPECT_EQ(third.size(), 4u + 2 * 1040);
}

// Both sections lie back to back in one image, are read with one cursor and then written back.
// Distinct values in chosen elements show a wrong offset or element size.
TEST_F(DeviceSections, SecondAndThirdSectionsFollowTheirTables)
{
    Bytes s;
    s.at<std::int32_t>(0, 1);
    s.at<double>(4 + 0, 1e6);              // ref_frequency
    s.at<std::uint8_t>(4 + 24, 1);         // no_disk
    s.at<std::uint8_t>(4 + 25, 1);         // chan_period_fixed
    s.at<std::uint8_t>(4 + 32, 1);         // from_file
    s.at<double>(4 + 33, 12.5);            // chan_period_set
    // The DAC block begins at 45, right behind chan_period_set. The offsets below count from here,
    // an element's place being added to its array's start: dac_amplitude[15] lies at 268 + 8 * 15
    // = 388.
    const std::size_t dac = 4 + 33 + 8;
    s.at<std::int32_t>(dac + 0, 1);        // dac_panel_on
    s.at<double>(dac + 12 + 8, 0.25);      // dac_value_a[1]
    s.at<double>(dac + 140, 440.0);        // dac_frequency[0]
    s.at<double>(dac + 268 + 8 * 15, 2.0); // dac_amplitude[15]
    s.at<std::int32_t>(dac + 524 + 4, 2);  // dac_waveform[1]
    s.at<std::int32_t>(dac + 592, 1);      // dac_linked[1]
    s.at<double>(dac + 596, 1.5);          // s1
    s.at<std::int32_t>(dac + 604, 2);      // s2
    s.at<double>(dac + 608, 3.5);          // s5
    s.at<std::int32_t>(dac + 624, 4);      // s4
    s.at<double>(dac + 648, 7.5);          // s7
    s.at<std::int32_t>(dac + 660, 9);      // s9
    s.pad_to(dac + 664);
    // 45 + 664 = 709, where the third section's own row count stands.
    const std::size_t third = s.b.size();
    s.at<std::int32_t>(third, 1);
    s.text(third + 4, "/opt/dsp/fw.ldr");
    s.at<std::int32_t>(third + 4 + 1024, 3);
    s.at<double>(third + 4 + 1028, 48000.0);
    s.at<std::int32_t>(third + 4 + 1036, 2);

    std::vector<DeviceOptionStr> options(MaxDevices);
    GrbImageIn in{s.b};
    // A span of fixed extent must be given exactly that many elements, hence a vector of
    // MaxDevices although one row is read. The DAC fields land in this table and the other fields
    // in DevicesTreeCopy.
    ReadDevicesRead1(in, std::span<DeviceOptionStr, MaxDevices>(options.data(), MaxDevices));
    // Goes on where ReadDevicesRead1 left the cursor, so the two calls must keep this order.
    ReadDevicesRead2(in, 1);
    // Nothing left over means that both readers used up exactly the 705-byte and 1040-byte rows
    // and their counts.
    EXPECT_EQ(in.Remaining(), 0u);

    const DeviceTreeStr& r = DevicesTreeCopy[0];
    EXPECT_DOUBLE_EQ(r.ref_frequency, 1e6);
    EXPECT_EQ(r.no_disk + r.chan_period_fixed + r.from_file, 3);
    EXPECT_DOUBLE_EQ(r.chan_period_set, 12.5);
    EXPECT_STREQ(r.dsp_firmware, "/opt/dsp/fw.ldr");
    EXPECT_EQ(r.dsp_mode, 3);
    EXPECT_DOUBLE_EQ(r.dsp_value, 48000.0);
    EXPECT_EQ(r.dsp_load, 2);
    const DeviceOptionStr& o = options[0];
    EXPECT_EQ(o.dac_panel_on, 1);
    EXPECT_DOUBLE_EQ(o.dac_value_a[1], 0.25);
    EXPECT_DOUBLE_EQ(o.dac_frequency[0], 440.0);
    EXPECT_DOUBLE_EQ(o.dac_amplitude[15], 2.0);
    EXPECT_EQ(o.dac_waveform[1], 2);
    EXPECT_EQ(o.dac_linked[1], 1);
    EXPECT_DOUBLE_EQ(o.dac_second_value, 1.5);
    EXPECT_EQ(o.dac_second_mode, 2);
    EXPECT_DOUBLE_EQ(o.dac_second_real, 3.5);
    EXPECT_EQ(o.dac_second_int[1], 4);
    EXPECT_DOUBLE_EQ(o.dac_second_real2[1], 7.5);
    EXPECT_EQ(o.dac_second_count, 9);

    // Written back: same bytes, reserved words zero.
    DevicesTree[0] = r;
    // Options belong to a device by index, so they go into the same slot as the row.
    DevicesTreeOption[0] = o;
    DevicesN = 1;
    std::vector<std::byte> written;
    GrbImageOut out{written};
    WriteDeviceTree1(out);
    // Continues in the same output, so the sections must be written in the order in which the
    // image holds them.
    WriteDeviceTree2(out);
    EXPECT_EQ(written, s.b);
}

TEST_F(DeviceSections, CountAboveTheTableOrUnknownTypeRefusesTheSection)
{
    struct Case {
        const char* what;
        std::int32_t count;
        std::int32_t bad_type;
    };
    // The first two cases hold a count and no rows, so the refusal must come from the count
    // itself; otherwise the image would merely be too short. CatalogueSize is the first type index
    // past the end.
    for (const Case c : {Case{"count 101", 101, 0}, Case{"negative count", -1, 0}, Case{"type 44", 2, CatalogueSize},
                         Case{"type -1", 2, -1}}) {
        SCOPED_TRACE(c.what);
        Bytes s;
        s.at<std::int32_t>(0, c.count);
        if (c.count == 2) {
            // One good row stands before the bad one: a single unknown type refuses the whole
            // section.
            const auto good = FixtureRow(DeviceRowBytes, 5, "A100");
            const auto bad = FixtureRow(DeviceRowBytes, c.bad_type, "B200");
            s.b.insert(s.b.end(), good.begin(), good.end());
            s.b.insert(s.b.end(), bad.begin(), bad.end());
        }
        GrbImageIn probe{s.b};
        std::int32_t count = 0;
        EXPECT_EQ(CheckDevicesRead(548, probe, count), DeviceSectionCheck::Refused);
        // The read gets a cursor of its own so that it starts at the count, whatever the check did
        // with the other one.
        GrbImageIn in{s.b};
        EXPECT_EQ(ReadDevicesRead(548, in, count), 1);
    }
}

// Broken means that the bytes cannot be taken as a section at all, unlike Refused, where they can
// be read but hold a value outside its range.
TEST_F(DeviceSections, ShortSectionOrUnterminatedTextIsBroken)
{
    auto row = FixtureRow(DeviceRowBytes, 5, "A100");
    auto short_section = FixtureSection(DeviceRowBytes, {row});
    // One byte less than the count promises: 11646 instead of 4 + 11643.
    short_section.resize(short_section.size() - 1);
    // All 16 bytes of the serial are filled, which leaves no room for the terminating zero.
    // short_section holds its own copy of the row and is not touched by this.
    std::memset(row.data() + 16, 'x', 16); // serial fills its field
    const auto unterminated = FixtureSection(DeviceRowBytes, {row});
    const std::vector<std::byte>* images[] = {&short_section, &unterminated};
    for (const auto* image : images) {
        GrbImageIn in{*image};
        std::int32_t count = 0;
        EXPECT_EQ(CheckDevicesRead(548, in, count), DeviceSectionCheck::Broken);
    }
}

TEST_F(DeviceSections, MergeReplacesBySerialAppendsNewRowsAndKeepsFileRowsOut)
{
    std::strcpy(DevicesTree[0].serial, "LIVE1");
    std::strcpy(DevicesTree[1].serial, "SAME");
    // Live state set on purpose, to show that it does not survive the replacement.
    DevicesTree[1].opened = 1;
    DevicesTree[1].nch = 2;
    DevicesTreeOption[1].dac_frequency[0] = 1.0;
    DevicesN = 2;

    std::strcpy(DevicesTreeCopy[0].serial, "SAME");
    DevicesTreeCopy[0].nch = 8;
    std::strcpy(DevicesTreeCopy[1].serial, "NEW");
    std::strcpy(DevicesTreeCopy[2].serial, "LOADED");
    // Marks a row that came from a file; the merge must pass it over although its serial is new.
    DevicesTreeCopy[2].from_file = 1;
    std::vector<DeviceOptionStr> options(MaxDevices);
    options[0].dac_frequency[0] = 50.0;
    options[1].dac_frequency[0] = 60.0;

    // SAME replaces slot 1, NEW is appended as slot 2 and LOADED is left out, so DevicesN goes
    // from 2 to 3. The options move with their rows: 50.0 to slot 1 and 60.0 to slot 2.
    MergeDevicesTreeCopy(3, std::span<const DeviceOptionStr, MaxDevices>(options.data(), MaxDevices));
    ASSERT_EQ(DevicesN, 3);
    EXPECT_STREQ(DevicesTree[0].serial, "LIVE1");
    EXPECT_EQ(DevicesTree[1].nch, 8);
    EXPECT_EQ(DevicesTree[1].opened, 0) << "a replaced row takes the stored row whole";
    EXPECT_DOUBLE_EQ(DevicesTreeOption[1].dac_frequency[0], 50.0);
    EXPECT_STREQ(DevicesTree[2].serial, "NEW");
    EXPECT_DOUBLE_EQ(DevicesTreeOption[2].dac_frequency[0], 60.0);

    // A full tree takes no new rows.
    DevicesN = MaxDevices;
    // This serial matches no live row, so the row could only be appended, and there is no slot
    // left.
    std::strcpy(DevicesTreeCopy[0].serial, "OTHER");
    MergeDevicesTreeCopy(1, std::span<const DeviceOptionStr, MaxDevices>(options.data(), MaxDevices));
    EXPECT_EQ(DevicesN, MaxDevices);
}

} // namespace
