/*
 * Tests the path of GPS data from the serial port to the records, the stamp file and the dialog.
 * Sentences enter either directly through the parser or through a pseudo-terminal, from which the
 * reader cuts lines and passes them on. Accepted sentences update the global records GpsRmc and
 * GpsGsv and their counters, and the assertions mostly read those. A copy taken at the start of a
 * run goes into the stamp file, which has to be opened, given its header, filled and closed in
 * that order. Because port, file, reader, records and settings are globals, the fixtures reset
 * them around each test.
 */
#include "shell/gps.h"

#include "shared/language.h"
#include "platform/rs232/rs232.h"
#include "platform/ui/ui_gtest.h"
#include "platform/ui/userint.h"
#include "platform/utility/clock_manual.h"
#include "shared/file_new_vars.h"
#include "velmora_uir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <pty.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Brings the module back to a state with no port, no file and empty records. Closing something
// that is not open only yields a return code, which is ignored here, so this can run at any point.
void ResetGpsState()
{
    CloseGpsPort();
    CloseGpsFile();
    ResetGpsReader();
    GpsRmc = {};
    GpsGsv = {};
    StartGpsRmc = {};
    StartGpsGsv = {};
    GpsStringsN = 0;
    // Non-zero means that no dialog is open and the parser must not write into controls; opening
    // the dialog sets 0.
    GpsStringHandleMode = 1;
    GpsComBaudIndex = GpsDefaultBaudIndex;
}

// Passes the length explicitly, since the parser goes by the length and not by a terminating zero.
int Parse(const std::string& line) { return HandleGpsString(line.data(), static_cast<std::int32_t>(line.size())); }

// Reads at most n characters, so a text that fills its field without a terminator does not run
// into the next member.
std::string Text(const char* field, std::size_t n) { return std::string(field, ::strnlen(field, n)); }

class GpsParser : public ::testing::Test {
protected:
    void SetUp() override { ResetGpsState(); }
    void TearDown() override { ResetGpsState(); }
};

// ---- Sentences ------------------------------------------------------------------

// Sentences written after the NMEA 0183 layout, each with the checksum its
// characters give unless the case is about the checksum.
TEST_F(GpsParser, WhichLinesAreTaken)
{
    struct Case {
        const char* line;
        int rmc;   // 1 when taken as a position sentence
        int gsv;   // 1 when taken as a satellites sentence
    };
    // The digits after the asterisk are the XOR of the characters between $ and *. Refused lines
    // may still have a matching checksum so that another rule is what rejects them: $GPGSV,1,1*55
    // is intact but has no satellite count, and the RMC line with 9 fields lacks the tenth.
    const Case cases[] = {
        {"$GPRMC,235959.99,A,5546.1234,N,03737.5678,E,0.13,309.62,311299,11.2,W*7E", 1, 0},
        {"$GPRMC,235959.99,A,5546.1234,N,03737.5678,E,0.13,309.62,311299,11.2,W", 1, 0},   // no checksum
        {"$GPRMC,123519,V,,,,,,,230394,,*33", 1, 0},                                      // no fix
        {"$GPRMC,081836,A,3751.65,S,14507.36,E,000.0,360.0,130998,011.3*0B", 1, 0},       // 10 fields
        {"$GPRMC,081836,A,3751.65,S,14507.36,E,000.0,360.0,130998*0A", 0, 0},             // 9 fields
        {"$GPRMC,081836,A,3751.65,S,14507.36,E,000.0,360.0,130998,011.3", 0, 0},          // no delimiter after the 10th
        {"$GPRMC,081836,A,3751.65,S,14507.36,E,000.0,360.0,130998,011.3,E,A*0F", 1, 0},   // mode field ignored
        {"$GPRMC,081836,A,3751.65,S,14507.36,E,000.0,360.0,130998,011.3,E,A*0f", 1, 0},   // lower-case digits
        // Receivers of several satellite systems, and of one other than GPS.
        {"$GNRMC,094512.00,A,5957.41235,N,03019.72406,E,0.021,,140325,,,A,V*1E", 1, 0},
        {"$GLRMC,094512.00,A,5957.41235,N,03019.72406,E,0.021,,140325,,,A*66", 1, 0},
        {"$GARMC,101010.000,A,4807.0380,N,01131.0000,E,1.5,84.4,010725,3.1,E,D*2D", 1, 0},
        {"$BDRMC,000001,A,3150.7815,N,11711.9279,E,0.00,0.00,290224,,,A*61", 1, 0},       // 29 February 2024
        {"$GBRMC,235960,A,3150.7815,N,11711.9279,E,0.00,0.00,311216,,,A*61", 1, 0},       // a leap second
        {"$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00*74", 0, 1},
        {"$GPGSV,1,1,00*79", 0, 1},
        {"$GLGSV,2,1,06,65,42,101,31*57", 0, 1},
        {"$GAGSV,1,1,03,01,20,050,40,0*45", 0, 1},
        {"$GPGSV,1,1*55", 0, 0},
        // Damaged on the way: the checksum does not match, or is no checksum.
        {"$GPRMC,235959,A,5546.1234,N,03737.5678,E,0.13,309.62,311299,11.2,W*00", 0, 0},
        {"$GPRMC,050012.00,V,5957.41235,N,03019.7VTG,,T,,M,0.021,N,0.039,K,A*34", 0, 0},  // two sentences spliced
        {"$GNRMC,094512.00,A,5957.41235,N,03019.72406,E,0.021,,140325,,,A,V*1", 0, 0},
        {"$GNRMC,094512.00,A,5957.41235,N,03019.72406,E,0.021,,140325,,,A,V*1E0", 0, 0},
        {"$GNRMC,094512.00,A,5957.41235,N,03019.72406,E,0.021,,140325,,,A,V*G1", 0, 0},
        {"$GLGSV,2,1,06,65,42,101,31*75", 0, 0},
        // Times and dates that do not exist.
        {"$GNRMC,996199,A,5957.41235,N,03019.72406,E,0.021,,994599,,,A*46", 0, 0},
        {"$GPRMC,240000,A,5546.1234,N,03737.5678,E,0.13,309.62,150326,11.2,W*55", 0, 0},
        {"$GPRMC,120000,A,5546.1234,N,03737.5678,E,0.13,309.62,300226,11.2,W*56", 0, 0},   // 30 February
        {"$GPRMC,120000,A,5546.1234,N,03737.5678,E,0.13,309.62,290225,11.2,W*5D", 0, 0},   // 29 February 2025
        {"$GPRMC,120000,A,5546.1234,N,03737.5678,E,0.13,309.62,001225,11.2,W*57", 0, 0},   // day 0
        {"$GPRMC,1200,A,5546.1234,N,03737.5678,E,0.13,309.62,150326,11.2,W*50", 0, 0},
        {"$GPRMC,120000,A,5546.1234,N,03737.5678,E,0.13,309.62,15032026,11.2,W*52", 0, 0},
        {"$GPRMC,12a000,A,5546.1234,N,03737.5678,E,0.13,309.62,150326,11.2,W*01", 0, 0},
        {"$GPRMC,120000.5x,A,5546.1234,N,03737.5678,E,0.13,309.62,150326,11.2,W*33", 0, 0},
        {"$GPRMC,,V,,,,,,,,,,N*53", 0, 0},                                                 // no time yet
        {"$GPRMC,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,", 0, 0},
        // Not a position or satellites sentence.
        {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47", 0, 0},
        {"$GNVTG,,T,,M,0.021,N,0.039,K,A*34", 0, 0},
        {"$G1RMC,094512.00,A,5957.41235,N,03019.72406,E,0.021,,140325,,,A,V*61", 0, 0},   // no talker
        {"$GPRMC,", 0, 0},
        {"$GPRMC", 0, 0},
        {"$GPGSV,", 0, 0},
        {"", 0, 0},
        {"GPRMC,235959.99,A,5546.1234,N,03737.5678,E,0.13,309.62,311299,11.2,W*7E", 0, 0},
    };
    for (const Case& c : cases) {
        // The counters run on through the table, so each line is judged by the difference it
        // makes.
        const std::int32_t rmcBefore = GpsRmc.rmc_count;
        const std::int32_t gsvBefore = GpsGsv.gsv_count;
        const std::int32_t stringsBefore = GpsStringsN;
        // The return value is 0 for taken and refused lines alike; only the counters tell them
        // apart.
        EXPECT_EQ(Parse(c.line), 0);
        EXPECT_EQ(GpsRmc.rmc_count - rmcBefore, c.rmc) << c.line;
        EXPECT_EQ(GpsGsv.gsv_count - gsvBefore, c.gsv) << c.line;
        EXPECT_EQ(GpsStringsN - stringsBefore, c.rmc + c.gsv) << c.line;
    }
}

TEST_F(GpsParser, PositionSentenceFillsTheRecord)
{
    // A receiver of several satellite systems: the record as from GPS alone.
    Parse("$GNRMC,235959.99,A,5546.1234,N,03737.5678,E,0.13,309.62,311299,11.2,W*60");
    // A reference to the global record, so the checks after each later Parse see the new contents.
    const GpsRmcStr& r = GpsRmc;
    EXPECT_EQ(r.rmc_count, 1);
    EXPECT_EQ(r.utc_hour, 23);
    EXPECT_EQ(r.utc_minute, 59);
    EXPECT_EQ(r.utc_second, 59);   // fractions dropped
    EXPECT_EQ(r.utc_day, 31);
    EXPECT_EQ(r.utc_month, 12);
    // The year stays as the two digits of the sentence; no century is added.
    EXPECT_EQ(r.utc_year, 99);
    EXPECT_EQ(Text(r.latitude, 16), "5546.1234");
    EXPECT_EQ(r.lat_hemisphere, 'N');
    EXPECT_EQ(Text(r.longitude, 16), "03737.5678");
    EXPECT_EQ(r.lon_hemisphere, 'E');
    EXPECT_EQ(Text(r.speed_knots, 16), "0.13");
    EXPECT_EQ(Text(r.course_degrees, 16), "309.62");
    EXPECT_EQ(Text(r.magnetic_variation, 16), "11.2");
    EXPECT_EQ(r.variation_direction, 'W');
    EXPECT_EQ(r.fix_status, 'A');

    // Without a fix: empty texts, blank hemispheres; time and date still read.
    Parse("$GPRMC,123519,V,,,,,,,230394,,*33");
    EXPECT_EQ(r.rmc_count, 2);
    EXPECT_EQ(r.fix_status, 'V');
    EXPECT_EQ(Text(r.latitude, 16), "");
    EXPECT_EQ(Text(r.longitude, 16), "");
    EXPECT_EQ(r.lat_hemisphere, ' ');
    EXPECT_EQ(r.lon_hemisphere, ' ');
    EXPECT_EQ(Text(r.speed_knots, 16), "");
    EXPECT_EQ(r.utc_hour, 12);
    EXPECT_EQ(r.utc_second, 19);
    EXPECT_EQ(r.utc_year, 94);

    // Ten fields leave the direction of the variation as it was.
    GpsRmc.variation_direction = 'W';
    Parse("$GPRMC,081836,A,3751.65,S,14507.36,E,000.0,360.0,130998,011.3*0B");
    EXPECT_EQ(r.variation_direction, 'W');
    EXPECT_EQ(Text(r.magnetic_variation, 16), "011.3");

    // Nine fields change nothing.
    const GpsRmcStr before = GpsRmc;
    Parse("$GPRMC,010203,V,1,N,2,E,3,4,010100*3E");
    // The comparison covers the whole record, including rmc_count, so a refused sentence is not
    // counted either. Its checksum 3E matches, which leaves the missing tenth field as the reason.
    EXPECT_EQ(std::memcmp(&before, &GpsRmc, sizeof before), 0);
}

TEST_F(GpsParser, SatellitesInView)
{
    Parse("$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00*74");
    EXPECT_EQ(GpsGsv.satellites_in_view, 11);
    // The checksum follows from the changed character: $GPGSV,1,1,00 gives 79, and x (78) in place
    // of 0 (30) flips 48, which leaves 31.
    Parse("$GPGSV,1,1,0x*31");   // only the leading digits count
    EXPECT_EQ(GpsGsv.satellites_in_view, 0);
    Parse("$GPGSV,1,1,99999999999999*79");   // does not fit: 0
    EXPECT_EQ(GpsGsv.satellites_in_view, 0);
    // A count that cannot be read becomes 0, but the sentence itself is still taken and counted.
    EXPECT_EQ(GpsGsv.gsv_count, 3);
}

// A receiver of several satellite systems sends a GSV group per system;
// the satellites in view are those of all systems together.
TEST_F(GpsParser, SatellitesInViewOfEverySystemTogether)
{
    struct Step {
        const char* line;
        int in_view;
    };
    // The steps build on each other, because the last count of each system is kept. After three
    // lines the sum is 8 + 6 + 3 = 17; the new GPS count gives 5 + 6 + 3 = 14, and GLONASS at 0
    // leaves 5 + 0 + 3 = 8.
    const Step steps[] = {
        {"$GPGSV,3,1,08,03,03,111,00*42", 8},
        {"$GLGSV,2,1,06,65,42,101,31*57", 14},
        {"$GAGSV,1,1,03,01,20,050,40,0*45", 17},
        {"$GPGSV,1,1,05*7C", 14},      // the GPS count replaces its earlier one
        {"$GLGSV,2,1,06,65,42,101,31*75", 14},   // damaged: nothing changes
        {"$GLGSV,1,1,00*65", 8},       // no GLONASS satellite left
    };
    for (const Step& step : steps) {
        Parse(step.line);
        EXPECT_EQ(GpsGsv.satellites_in_view, step.in_view) << step.line;
    }
    // Six lines were parsed, and the damaged one is not counted.
    EXPECT_EQ(GpsGsv.gsv_count, 5);
}

TEST_F(GpsParser, MalformedFieldsStayInsideTheirBuffers)
{
    // Short time and date fields are refused: the record keeps the time of
    // the sentence before, with nothing of the shorter fields in it.
    Parse("$GPRMC,235959,A,1,N,2,E,3,4,311299,5,W*4B");
    const GpsRmcStr before = GpsRmc;
    // The checksum 7B matches, so the two-digit time and one-digit date are what cause the
    // refusal.
    Parse("$GPRMC,12,A,1,N,2,E,3,4,3,5,W*7B");
    EXPECT_EQ(std::memcmp(&before, &GpsRmc, sizeof before), 0);
    EXPECT_EQ(GpsRmc.utc_hour, 23);
    EXPECT_EQ(GpsRmc.utc_day, 31);

    // Texts longer than their fields and fields longer than a slot are cut
    // (a sentence without a checksum).
    const std::string longText(300, '7');
    Parse("$GPRMC,010203,A," + longText + ",N," + longText + ",E," + longText + ",1,010100,2,E,");
    EXPECT_EQ(GpsRmc.rmc_count, 2);
    // A field of 16 bytes keeps 15 characters and the terminator.
    EXPECT_EQ(Text(GpsRmc.latitude, 16), std::string(15, '7'));
    EXPECT_EQ(Text(GpsRmc.longitude, 16), std::string(15, '7'));
    EXPECT_EQ(Text(GpsRmc.speed_knots, 16), std::string(15, '7'));
    EXPECT_EQ(GpsRmc.lon_hemisphere, 'E');
    // The field after the overlong ones still arrives in its own place, so cutting a text does not
    // shift the fields behind it.
    EXPECT_EQ(Text(GpsRmc.course_degrees, 16), "1");

    // The length decides, not a terminating zero: the bytes after it are
    // not part of the line (here they would complete a GSV sentence).
    const std::string buffer = "$GPGSV,3,1,11,03*74";
    HandleGpsString(buffer.data(), 12);   // "$GPGSV,3,1,1"
    EXPECT_EQ(GpsGsv.gsv_count, 0);
    // A null pointer or a negative length returns 0 like any other line and changes nothing.
    EXPECT_EQ(HandleGpsString(nullptr, 5), 0);
    EXPECT_EQ(HandleGpsString(buffer.data(), -1), 0);
    EXPECT_EQ(GpsGsv.gsv_count, 0);
}

TEST_F(GpsParser, BaudRateOfTheSetting)
{
    EXPECT_EQ(GpsBaudRates.size(), 13u);
    EXPECT_EQ(GpsBaudRates[GpsDefaultBaudIndex], 19200);
    GpsComBaudIndex = 12;
    EXPECT_EQ(GpsBaudRate(), 256000);
    // Values on both sides of the table: 13 is the first index past the 13 rates. A damaged
    // setting falls back to the default rate instead of reading outside the array.
    for (const std::int32_t damaged : {-1, 13, 1000}) {
        GpsComBaudIndex = damaged;
        EXPECT_EQ(GpsBaudRate(), 19200) << damaged;
    }
}

// ---- Stamp file -----------------------------------------------------------------

class GpsStampFile : public GpsParser {
protected:
    void SetUp() override
    {
        GpsParser::SetUp();
        // The process number keeps test programs running at the same time apart, and the directory
        // is removed first in case an earlier process with that number left it behind.
        dir_ = fs::temp_directory_path() / ("velmora_gps_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        // Runs first because it closes the stamp file before its directory is deleted.
        GpsParser::TearDown();
        fs::remove_all(dir_);
    }

    // A file that cannot be opened reads as empty, so the comparison with the expected bytes fails
    // instead of throwing.
    static std::vector<unsigned char> ReadAll(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
};

// The 128 bytes as the format table lays them out, built by hand.
std::vector<unsigned char> ExpectedStamp()
{
    // Eight header bytes, then a record of 120. The seven integers end at 8 + 28 = 36, where the
    // texts start. Members follow each other without padding, so longitude begins at the odd
    // offset 53. Unused text bytes stay zero.
    std::vector<unsigned char> b(128, 0);
    const unsigned char header[8] = {0x00, 0x00, 0x00, 0x23, 0x00, 0x01, 0x00, 0x00};
    std::memcpy(b.data(), header, 8);
    // Writes the lowest byte first on a host of either byte order: 7 becomes 07 00 00 00, and
    // 0xFFFFFFF6 becomes F6 FF FF FF.
    auto i32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            b[at + k] = static_cast<unsigned char>(v >> (8 * k));
    };
    auto text = [&](std::size_t at, const char* s) { std::memcpy(&b[at], s, std::strlen(s)); };
    i32(8, 7);                 // rmc_count
    i32(12, 23);               // utc_hour
    i32(16, 59);               // utc_minute
    i32(20, 58);               // utc_second
    i32(24, 31);               // utc_day
    i32(28, 12);               // utc_month
    i32(32, 99);               // utc_year
    text(36, "5546.1234");     // latitude, char[16]
    b[52] = 'N';               // lat_hemisphere
    text(53, "03737.5678");    // longitude, char[16]
    b[69] = 'E';               // lon_hemisphere
    text(70, "0.13");          // speed_knots
    text(86, "309.62");        // course_degrees
    text(102, "11.2");         // magnetic_variation
    b[118] = 'W';              // variation_direction
    b[119] = 'A';              // fix_status
    i32(120, 4);               // gsv_count
    i32(124, 0xFFFFFFF6u);     // satellites_in_view = -10: signed, little-endian
    return b;
}

TEST_F(GpsStampFile, BytesFollowTheFormatTable)
{
    // Seven identical sentences bring rmc_count to 7, the first value after the header. The
    // fraction in 235958.5 is dropped, which leaves second 58.
    for (int i = 0; i < 7; ++i)
        Parse("$GPRMC,235958.5,A,5546.1234,N,03737.5678,E,0.13,309.62,311299,11.2,W*4A");
    // Set directly, because a negative count is wanted to show that the field is stored as signed.
    GpsGsv = GpsGsvStr{4, -10};
    // Copies the current records into StartGpsRmc and StartGpsGsv, so it has to come before the
    // two lines that clear them.
    TakeGpsStartRecord();
    GpsRmc = {};   // later sentences do not touch the start record
    GpsGsv = {};

    ASSERT_EQ(GpsOpenFile((dir_ / "run#0001").c_str()), 0);
    EXPECT_EQ(GpsWriteFileHeader(), 0);
    EXPECT_EQ(GpsWriteDataToFile(StartGpsRmc, StartGpsGsv), 0);
    EXPECT_EQ(CloseGpsFile(), 0);
    EXPECT_EQ(ReadAll(dir_ / "run#0001.gps"), ExpectedStamp());
}

TEST_F(GpsStampFile, NameTakesTheRunsBaseName)
{
    struct Case {
        const char* name;       // under the test directory
        const char* created;
    };
    // The text from the last dot of the file name is replaced by .gps, so run.v1.dat keeps its
    // .v1; a name without such a dot gets .gps appended.
    const Case cases[] = {
        {"test#0003", "test#0003.gps"},
        {"run.dat", "run.gps"},
        {"run.v1.dat", "run.v1.gps"},
        {".hidden", ".hidden.gps"},             // a leading dot is no extension
        {"sub.d/run", "sub.d/run.gps"},         // nor is a dot in a directory name
    };
    fs::create_directories(dir_ / "sub.d");
    for (const Case& c : cases) {
        ASSERT_EQ(GpsOpenFile((dir_ / c.name).c_str()), 0) << c.name;
        CloseGpsFile();
        EXPECT_TRUE(fs::exists(dir_ / c.created)) << c.name;
        // Opening creates the file but writes nothing; the header is a separate call.
        EXPECT_EQ(fs::file_size(dir_ / c.created), 0u);
    }
    EXPECT_FALSE(fs::exists(dir_ / "sub.gps"));

    // An older stamp file is replaced.
    std::ofstream(dir_ / "old.gps") << std::string(500, 'x');
    ASSERT_EQ(GpsOpenFile((dir_ / "old").c_str()), 0);
    GpsWriteFileHeader();
    CloseGpsFile();
    // Only the 8 header bytes remain of a file that had 500, so opening discards the old contents
    // and does not merely overwrite their start.
    EXPECT_EQ(fs::file_size(dir_ / "old.gps"), 8u);
}

TEST_F(GpsStampFile, WithoutAFileNothingIsWritten)
{
    EXPECT_EQ(GpsOpenFile((dir_ / "missing" / "run").c_str()), 1);
    EXPECT_EQ(GpsWriteFileHeader(), 1);
    // Without a file the header call reports 1, while the record call returns 0. A caller can
    // therefore notice a missing file from opening or from the header, but not from here.
    EXPECT_EQ(GpsWriteDataToFile(GpsRmc, GpsGsv), 0);
    EXPECT_EQ(CloseGpsFile(), 0);
    EXPECT_EQ(CloseGpsFile(), 0);
    EXPECT_EQ(GpsOpenFile(nullptr), 1);
}

// ---- Port and reader, with a pseudo-terminal as the receiver --------------------

constexpr int TestPort = 9;

// The test holds the master end and writes to it as the receiver would. The module opens the other
// end by its device name, which SetComDevice ties to a port number.
class GpsPort : public GpsParser {
protected:
    void SetUp() override
    {
        GpsParser::SetUp();
        char name[256] = {};
        ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        SetComDevice(TestPort, name);
        // GpsComPort is a program setting that ResetGpsState does not touch, so the fixture saves
        // it and puts it back itself.
        savedPort_ = GpsComPort;
        GpsComPort = TestPort;
    }
    void TearDown() override
    {
        // The port has to be closed through the module before the device name is withdrawn and the
        // terminal's descriptors are closed.
        GpsParser::TearDown();
        GpsComPort = savedPort_;
        SetComDevice(TestPort, "");
        close(master_);
        close(slave_);
    }

    // Writes as the receiver and waits until the port's queue holds it all.
    void Send(const std::string& bytes)
    {
        const int before = GetInQLen(TestPort);
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // GetInQLen gives a negative code for a port that is not open, and that must not lower the
        // number of bytes to wait for.
        const int want = (before > 0 ? before : 0) + static_cast<int>(bytes.size());
        // Bytes written to the master reach the queue with some delay, so the queue is polled. The
        // deadline turns a lost byte into a failed assertion instead of an endless loop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (GetInQLen(TestPort) < want && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(GetInQLen(TestPort), want);
    }

    int master_ = -1;
    int slave_ = -1;
    std::int32_t savedPort_ = 1;
};

// Complete with CR and LF, since the reader cuts lines at that pair and not at LF alone.
const std::string Rmc = "$GPRMC,101112,A,5546.1234,N,03737.5678,E,0.13,309.62,010224,11.2,W*57\r\n";
const std::string Gsv = "$GPGSV,3,1,08,03,03,111,00*42\r\n";

TEST_F(GpsPort, OpenCloseAndTheClosedPort)
{
    EXPECT_EQ(HandleGpsPort(), 0);   // closed: nothing to do
    // Closing a closed port gives a negative code, unlike closing a closed stamp file, which gives
    // 0.
    EXPECT_LT(CloseGpsPort(), 0);
    ASSERT_EQ(InitGpsPort(0), 0);
    EXPECT_GE(ComPort, 0);
    EXPECT_EQ(GetComBaudRate(TestPort), 19200);
    GpsComBaudIndex = 11;
    // No close is needed in between: the port is closed and opened again by the same call, and the
    // new rate is in force afterwards.
    ASSERT_EQ(InitGpsPort(0), 0);   // reopens at the new rate
    EXPECT_EQ(GetComBaudRate(TestPort), 128000);
    EXPECT_EQ(CloseGpsPort(), 0);
    EXPECT_EQ(ComPort, -1);

    GpsComPort = 150;   // a USB adapter that is not there
    EXPECT_EQ(InitGpsPort(0), 1);
    EXPECT_LT(ComPort, 0);
}

TEST_F(GpsPort, ReaderCutsLinesAcrossReads)
{
    ASSERT_EQ(InitGpsPort(0), 0);
    Send(Rmc.substr(0, 30));
    // 30 of the 71 bytes have come, so there is no line yet. They have to be kept for the next
    // call, which completes the sentence.
    EXPECT_TRUE(!PollGpsForNewRmc());
    Send(Rmc.substr(30) + Gsv + Rmc);
    EXPECT_TRUE(PollGpsForNewRmc());
    EXPECT_EQ(GpsRmc.rmc_count, 2);
    EXPECT_EQ(GpsGsv.satellites_in_view, 8);
    EXPECT_EQ(GpsRmc.utc_hour, 10);
    EXPECT_EQ(GpsRmc.utc_year, 24);
    // Two position sentences and one satellites sentence, all cut from a single read sequence.
    EXPECT_EQ(GpsStringsN, 3);
    EXPECT_EQ(GetInQLen(TestPort), 0);   // drained
}

TEST_F(GpsPort, UnterminatedDataIsDroppedAt400Bytes)
{
    ASSERT_EQ(InitGpsPort(0), 0);
    // Lines ended by LF alone are never cut; below 400 bytes they are kept.
    std::string lfOnly;
    // Each line has 17 bytes, so the loop stops at 23 * 17 = 391 and the resize cuts that to 390.
    // Ten more bytes then reach the limit of 400 exactly.
    while (lfOnly.size() < 390)
        lfOnly += "$GPGSV,1,1,05*00\n";
    lfOnly.resize(390);
    Send(lfOnly);
    HandleGpsPort();
    EXPECT_EQ(GpsGsv.gsv_count, 0);
    // Reaching 400 drops them all, so the next sentence starts clean.
    Send(std::string(10, 'x'));
    HandleGpsPort();
    // Had the old bytes been kept, this sentence would be attached to their end and would not
    // start a line of its own.
    Send(Rmc);
    HandleGpsPort();
    EXPECT_EQ(GpsRmc.rmc_count, 1);
    EXPECT_EQ(GpsGsv.gsv_count, 0);
}

TEST_F(GpsPort, ResetDiscardsWhatWaits)
{
    ASSERT_EQ(InitGpsPort(0), 0);
    Send(Rmc);
    // Has to come before the poll: the bytes are already queued, and a poll would turn them into a
    // record.
    EXPECT_EQ(ResetGpsPort(), 0);
    EXPECT_TRUE(!PollGpsForNewRmc());
    EXPECT_EQ(GpsRmc.rmc_count, 0);
}

TEST_F(GpsPort, OnePollTakesEverythingQueued)
{
    ASSERT_EQ(InitGpsPort(0), 0);
    std::string many;
    // 50 sentences of 71 bytes are 3550 bytes, far above the 400 that may wait without a line end.
    // One call therefore has to cut lines as it reads and must not take the whole backlog for
    // unterminated data.
    for (int i = 0; i < 50; ++i)
        many += Rmc;   // about as much as the terminal's queue holds
    Send(many);
    HandleGpsPort();
    EXPECT_EQ(GpsRmc.rmc_count, 50);
    EXPECT_EQ(GetInQLen(TestPort), 0);
}

// ---- Dialog ---------------------------------------------------------------------

class GpsDialog : public UiHarnessTest {
protected:
    void SetUp() override
    {
        UiHarnessTest::SetUp();
        SetUIResourceDirectory(VELMORA_TEST_BIN_DIR);
        ResetGpsState();
        // The callbacks have to be known before the dialog opens, because the tests act on it
        // through its buttons and controls.
        GpsRegisterCallbacks();
        char name[256] = {};
        ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        SetComDevice(TestPort, name);
        GpsComPort = TestPort;
        // The dialog fills its controls from these globals when it opens, so they are set here and
        // the tests call Open afterwards.
        GpsSynchroOn = 1;
        GpsSynchroType = 1;
        GpsSynchroPeriod = 60;
        GpsSynchroDate = ScheduleTimeStr{2024, 3, 5, 7, 8, 9};
        GpsStopNoGps = 1;
        GpsStopNoConnect = 0;
        GpsOnlineControl = 1;
        Language = 0;
    }
    void TearDown() override
    {
        // Mode 0 means that a test left the dialog open. It is closed through its own button while
        // the harness is still running, so that the parser stops writing into its controls.
        if (GpsStringHandleMode == 0)
            Close();
        ResetGpsState();
        SetComDevice(TestPort, "");
        close(master_);
        close(slave_);
        UiHarnessTest::TearDown();
    }

    // Goes in through the menu callback as a user would. The controls sit on tab pages with panel
    // handles of their own, so these are looked up once per opening; the assertion ends the lookup
    // if no panel came up.
    void Open()
    {
        GPSMENU_F(0, 0, nullptr, 0);
        panel_ = GetActivePanel();
        ASSERT_GT(panel_, 0);
        GetPanelHandleFromTabPage(panel_, GPSPANEL_TAB, GPSPANEL_OPTION, &option_);
        GetPanelHandleFromTabPage(panel_, GPSPANEL_TAB, GPSPANEL_HARDWARE, &hardware_);
        GetPanelHandleFromTabPage(panel_, GPSPANEL_TAB, GPSPANEL_ERROR, &error_);
    }
    void Close() { uitest::PressButton(panel_, GPSPANEL_EXIT); }

    // Waits only for the number of bytes just sent, which assumes an empty queue. A test has to
    // tick the timer before it sends again.
    void Send(const std::string& bytes)
    {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (GetInQLen(TestPort) < static_cast<int>(bytes.size()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    static std::string Str(int panel, int control)
    {
        std::string s;
        GetCtrlVal(panel, control, &s);
        return s;
    }
    static int Int(int panel, int control)
    {
        // Starts from -1 so that a control that cannot be read is not mistaken for a 0 or 1.
        int v = -1;
        GetCtrlVal(panel, control, &v);
        return v;
    }
    static int Dimmed(int panel, int control)
    {
        int v = -1;
        GetCtrlAttribute(panel, control, ATTR_DIMMED, &v);
        return v;
    }

    int master_ = -1, slave_ = -1;
    int panel_ = 0, option_ = 0, hardware_ = 0, error_ = 0;
};

TEST_F(GpsDialog, ShowsTheSettingsAndOpensThePort)
{
    Open();
    EXPECT_EQ(GpsStringHandleMode, 0);
    EXPECT_GE(ComPort, 0);
    EXPECT_EQ(Str(hardware_, GPSPANEL_HARDWARE_MESSAGES), "Порт открыт успешно!\n");
    EXPECT_EQ(Int(option_, GPSPANEL_OPTION_SYNCHROON), 1);
    EXPECT_EQ(Int(option_, GPSPANEL_OPTION_SYNCHROTYPE), 1);
    EXPECT_EQ(Int(option_, GPSPANEL_OPTION_PERIOD), 60);
    EXPECT_EQ(Str(option_, GPSPANEL_OPTION_DATE), "07:08:09 05-03-2024");
    EXPECT_EQ(Dimmed(option_, GPSPANEL_OPTION_PERIOD), 0);   // type 1: period used, date not
    EXPECT_EQ(Dimmed(option_, GPSPANEL_OPTION_DATE), 1);
    EXPECT_EQ(Int(hardware_, GPSPANEL_HARDWARE_COMPORT), TestPort);
    EXPECT_EQ(Int(hardware_, GPSPANEL_HARDWARE_BAUD), GpsDefaultBaudIndex);
    EXPECT_EQ(Int(error_, GPSPANEL_ERROR_STOPNOGPS), 1);
    EXPECT_EQ(Int(error_, GPSPANEL_ERROR_STOPNOCONNECT), 0);
    EXPECT_EQ(Int(error_, GPSPANEL_ERROR_ONLINECONTROL), 1);

    // Closing leaves the port open and stops the parser writing into it.
    Close();
    EXPECT_NE(GpsStringHandleMode, 0);
    EXPECT_GE(ComPort, 0);
    // The CR and LF are cut off because the parser expects a bare line; the reader removes them
    // otherwise.
    Parse(Rmc.substr(0, Rmc.size() - 2));   // no dialog to write into
    EXPECT_EQ(GpsRmc.rmc_count, 1);
}

TEST_F(GpsDialog, TimerListsEveryLineAndShowsTheLastRecords)
{
    Open();
    // The first sentence has only 9 fields, so it is listed among the messages but not counted as
    // a packet, which leaves the RMC and GSV lines for the 2 below.
    Send("$GPRMC,081836,A,3751.65,S,14507.36,E,000.0,360.0,130998*0A\r\n" + Rmc + Gsv + "AB\r\n");
    uitest::TickTimer(panel_, GPSPANEL_TIMER);
    // Every line shows, taken or not; the last 4 bytes wait for more.
    EXPECT_EQ(Str(hardware_, GPSPANEL_HARDWARE_MESSAGES),
              "Порт открыт успешно!\n"
              "$GPRMC,081836,A,3751.65,S,14507.36,E,000.0,360.0,130998*0A\n" +
                  Rmc.substr(0, Rmc.size() - 2) + "\n" + Gsv.substr(0, Gsv.size() - 2) + "\n");
    EXPECT_EQ(Str(hardware_, GPSPANEL_HARDWARE_PACKETS), "2");
    EXPECT_EQ(Str(hardware_, GPSPANEL_HARDWARE_TIME), "10:11:12,  01-02-24");
    EXPECT_EQ(Str(hardware_, GPSPANEL_HARDWARE_STATUS), "A (valid position)");
    EXPECT_EQ(Str(hardware_, GPSPANEL_HARDWARE_LATITUDE), "5546.1234 N");
    EXPECT_EQ(Str(hardware_, GPSPANEL_HARDWARE_LONGITUDE), "03737.5678 E");
    EXPECT_EQ(Int(hardware_, GPSPANEL_HARDWARE_SATELLITES), 8);

    Send("CD\r\n");
    uitest::TickTimer(panel_, GPSPANEL_TIMER);
    const std::string shown = Str(hardware_, GPSPANEL_HARDWARE_MESSAGES);
    EXPECT_TRUE(shown.ends_with("\nAB\n")) << shown;   // "CD" waits in turn

    // Called without a timer tick: while the dialog is open, the parser itself updates the
    // controls.
    Parse("$GPRMC,000000,X,,,,,,,010100,,*3F");
    EXPECT_EQ(Str(hardware_, GPSPANEL_HARDWARE_STATUS), "unknown status");
    EXPECT_EQ(Str(hardware_, GPSPANEL_HARDWARE_LATITUDE), "  ");   // empty text, a blank, a blank hemisphere
}

TEST_F(GpsDialog, CommittedChangesTakeEffectAtOnce)
{
    Open();
    // Type 0 reverses the state of type 1: the date is used and the period is dimmed.
    ASSERT_EQ(uitest::ChooseItem(option_, GPSPANEL_OPTION_SYNCHROTYPE, 0), 0);
    EXPECT_EQ(GpsSynchroType, 0);
    EXPECT_EQ(Dimmed(option_, GPSPANEL_OPTION_PERIOD), 1);
    EXPECT_EQ(Dimmed(option_, GPSPANEL_OPTION_DATE), 0);

    struct Case {
        const char* typed;
        const char* shown;   // rewritten in the normal form
    };
    // Each case starts from the date the one before left. Typing 23:59 sets hour and minute, finds
    // no seconds and keeps 03 and the whole date. In 123:00:00 the hour takes 12, the 3 does not
    // match the colon, and only the hour changes.
    const Case cases[] = {
        {"01:02:03 4-5-2025", "01:02:03 04-05-2025"},
        {"23:59", "23:59:03 04-05-2025"},             // items after the mismatch keep their values
        {"1:2:3    15-6-1999", "01:02:03 15-06-1999"},
        {"garbage", "01:02:03 15-06-1999"},
        {"123:00:00 1-1-2000", "12:02:03 15-06-1999"},   // "%02u" takes two digits, then ':' does not match
    };
    for (const Case& c : cases) {
        ASSERT_EQ(uitest::EnterValue(option_, GPSPANEL_OPTION_DATE, c.typed), 0);
        EXPECT_EQ(Str(option_, GPSPANEL_OPTION_DATE), c.shown) << c.typed;
    }
    EXPECT_EQ(GpsSynchroDate.year, 1999);
    EXPECT_EQ(GpsSynchroDate.hour, 12);

    // Pressing a check box flips it, so this one goes from 0 to 1 and the synchronisation switch
    // below from 1 to 0.
    ASSERT_EQ(uitest::PressButton(error_, GPSPANEL_ERROR_STOPNOCONNECT), 0);
    EXPECT_EQ(GpsStopNoConnect, 1);
    ASSERT_EQ(uitest::PressButton(option_, GPSPANEL_OPTION_SYNCHROON), 0);
    EXPECT_EQ(GpsSynchroOn, 0);
}

TEST_F(GpsDialog, PortSettingsReopenThePort)
{
    Open();
    ASSERT_EQ(uitest::ChooseItem(hardware_, GPSPANEL_HARDWARE_BAUD, 3), 0);
    EXPECT_EQ(GpsComBaudIndex, 3);
    // The open port reports the new rate, so the change reached the port as well as the setting.
    EXPECT_EQ(GetComBaudRate(TestPort), 2400);

    ASSERT_EQ(uitest::EnterValue(hardware_, GPSPANEL_HARDWARE_COMPORT, "150"), 0);
    EXPECT_EQ(GpsComPort, 150);
    EXPECT_LT(ComPort, 0);
    EXPECT_TRUE(Str(hardware_, GPSPANEL_HARDWARE_MESSAGES).ends_with("Порт открыть не удалось.\n"));
    EXPECT_EQ(GetInQLen(TestPort), ComErrNotOpen);   // the old port was closed, not left behind
}

TEST_F(GpsPort, SettingChangedWhileOpenStillReadsAndClosesTheOpenPort)
{
    ASSERT_EQ(InitGpsPort(0), 0);
    GpsComPort = 3;   // e.g. a settings file loaded meanwhile
    Send(Rmc);
    // Reading and closing go by the port that was opened, not by GpsComPort. Otherwise the changed
    // setting would leave the old port open with nothing able to close it.
    EXPECT_TRUE(PollGpsForNewRmc());
    EXPECT_EQ(CloseGpsPort(), 0);
    EXPECT_EQ(GetInQLen(TestPort), ComErrNotOpen);
}

TEST_F(GpsDialog, SetDateTakesTheComputersClock)
{
    util::LocalDateTime when;
    when.year = 2031;
    when.month = 7;
    when.day = 14;
    when.hour = 6;
    when.minute = 5;
    when.second = 4;
    const auto seconds = util::LocalDateTimeToSeconds(when);
    ASSERT_TRUE(seconds.has_value());
    // The clock counts nanoseconds, hence the factor of 10^9; the LL suffix keeps the product in
    // 64 bits. The scope has to last until the button is pressed, because the date is read from
    // the clock at that moment.
    util::ManualClockScope clock(*seconds * 1000000000LL);
    Open();
    ASSERT_EQ(uitest::PressButton(option_, GPSPANEL_OPTION_SETDATE), 0);
    EXPECT_EQ(Str(option_, GPSPANEL_OPTION_DATE), "06:05:04 14-07-2031");
    EXPECT_EQ(GpsSynchroDate.year, 2031);
    EXPECT_EQ(GpsSynchroDate.second, 4);
}

TEST_F(GpsDialog, EnglishTexts)
{
    // Set before Open, since the texts checked here are those the dialog shows on opening. SetUp
    // puts the language back to 0 for the next test.
    Language = 1;
    Open();
    std::string title, exit, page, label;
    GetPanelAttribute(panel_, ATTR_TITLE, &title);
    GetCtrlAttribute(panel_, GPSPANEL_EXIT, ATTR_LABEL_TEXT, &exit);
    GetTabPageAttribute(panel_, GPSPANEL_TAB, GPSPANEL_ERROR, ATTR_LABEL_TEXT, &page);
    GetCtrlAttribute(option_, GPSPANEL_OPTION_SYNCHROON, ATTR_LABEL_TEXT, &label);
    EXPECT_EQ(title, "GPS synchro options");
    EXPECT_EQ(exit, "EXIT");
    // Only the end is compared, because the page label may have something in front of the text.
    EXPECT_TRUE(page.ends_with("Error handling")) << page;
    EXPECT_EQ(label, "Turn on GPS start synchronisation");
    std::string item;
    GetLabelFromIndex(option_, GPSPANEL_OPTION_SYNCHROTYPE, 2, &item);
    EXPECT_EQ(item, "Date and period");
}

} // namespace
