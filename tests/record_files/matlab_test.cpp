// MATLAB scripts of recorded devices.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/os/launch.h"
#include "platform/utility/text_cp1251.h"
#include "record_files/file_import.h"
#include "shared/file_new_vars.h"
#include "tests/record_files/file_support.h"

namespace record_files_test {
namespace {

// The scripts are checked as text, since MATLAB reads them as a program: names, spacing and number
// format all count. The Octave test further down also runs them.
class MatLabTest : public RecordFilesTest {
protected:
    // The line breaks on both sides make this match a whole line and not a part of one. The first
    // line of a script has no break before it and cannot be found this way.
    static bool Has(const std::string& script, const std::string& line)
    {
        return script.find("\n" + line + "\n") != std::string::npos;
    }
};

TEST_F(MatLabTest, ScriptOfTheTwoChannelExample)
{
    MakeDeviceRow(0, "M");
    DevicesN = 1;
    // Channels 0 and 3 are the two recorded ones: the script lists their coefficients side by side
    // as [1.500000 2.500000 ], without places for the channels between.
    DevicesTree[0].calibr_scale[0] = 1.5;
    DevicesTree[0].calibr_scale[3] = 2.5;
    // The script must still state 1000 Hz, the rate that 1000 frames in 1.0 s come to.
    DevicesTree[0].adc_rate = 0.0;
    // Numbers stay in the C locale whatever the user's locale is.
    const std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
    // With a decimal comma 1.5 would be printed as 1,500000, which MATLAB reads as two numbers.
    // The old name was copied into a string because a later setlocale call may overwrite the text
    // it returned. Where this locale is not installed, the call changes nothing.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    const std::string s = MakeMatLabScript(0, "/d/rec.dat");
    // Restored before the checks, so a failing one cannot leave the other locale to later tests.
    std::setlocale(LC_NUMERIC, numeric.c_str());

    // rfind with position 0 can match just at the start, so this tests the prefix without
    // searching the whole script.
    EXPECT_EQ(s.rfind("clc\nclear all\nclose all\nformat long\nDataFileName='/d/rec.dat';", 0), 0u);
    EXPECT_TRUE(Has(s, "ShowInfo = 0;             %% Не показывать информацию о файле данных"));
    EXPECT_TRUE(Has(s, "module_name            = 'U70';           % название платы"));
    EXPECT_TRUE(Has(s, "RealKadrsQuantity     = 1000;        % число собранных кадров в формате 'int' ( < 2.147.483.648)"));
    EXPECT_TRUE(Has(s, "RealSamplesQuantity   = 2000;        % число собранных отсчетов в формате 'int' (<2.147.483.648)"));
    EXPECT_TRUE(Has(s, "TotalTime             = 1.000000;          % время ввода в cекундах"));
    EXPECT_TRUE(Has(s, "AdcRate               = 1000.000000;          % частота АЦП в Гц"));
    EXPECT_TRUE(Has(s, "InterkadrDelay        = 0.000000;          % межканальная задержка в мс"));
    EXPECT_TRUE(Has(s, "ActiveAdcChannelArray = [1 0 ];        % логический массив с признаком введенных каналов (с нуля)"));
    EXPECT_TRUE(Has(s, "UserCalibrScale = [1.500000 2.500000 ];        % массив с пользовательскими калибровочными коэффициентами масштаба"));
    EXPECT_TRUE(Has(s, "DataCalibrZeroK = [0.000000 0.000000 ];        %% массив со смещением нуля"));
    EXPECT_TRUE(Has(s, "[y NSamples] = fread(fid, 'int16');"));
    EXPECT_TRUE(s.find("\n\n\n%%\n") != std::string::npos);
    EXPECT_TRUE(s.ends_with("   ylabel('U, V');\nend;\n"));
}

// The numbers of a row, "Name = [a b c ];", as a reader of the script takes
// them.
std::vector<double> RowNumbers(const std::string& script, const std::string& name)
{
    std::vector<double> numbers;
    const std::size_t at = script.find("\n" + name + " = [");
    // A missing row gives an empty list, which the caller's size check reports.
    if (at == std::string::npos) return numbers;
    // The 5 skips the line break and the four characters of " = [".
    const char* p = script.c_str() + at + name.size() + 5;
    for (;;) {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        // strtod skips the blanks between numbers and takes nothing at the closing bracket; end
        // then stays at p and the row is finished.
        if (end == p) break;
        numbers.push_back(v);
        p = end;
    }
    return numbers;
}

// Coefficients carry every digit of their double; those six decimals hold
// exactly keep the fixed form.
TEST_F(MatLabTest, CoefficientsReadBackAsTheVeryDoubles)
{
    MakeDeviceRow(0, "C");
    DevicesN = 1;
    struct Case {
        double scale;
        const char* text; // nullptr: any text that reads back exactly
    };
    // With six decimals 0.00015625 would become 0.000156 and -2.25e-9 would become zero, while 1.5
    // loses nothing and keeps its fixed form.
    const Case cases[] = {{0.00015625, nullptr}, {1.0 / 3.0, nullptr}, {10.0 / 32767.0, nullptr},
                          {1.5, "1.500000"}, {-2.25e-9, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        // Channel 3 is the second recorded channel, so its coefficient is user[1] below.
        DevicesTree[0].calibr_scale[3] = c.scale;
        const std::string s = MakeMatLabScript(0, "/d/rec.dat");
        const std::vector<double> user = RowNumbers(s, "UserCalibrScale");
        ASSERT_EQ(user.size(), 2u) << s;
        // Compared for equality on purpose: the text must give back the same double, not a near
        // one.
        EXPECT_EQ(user[1], c.scale);
        if (c.text) {
            EXPECT_NE(s.find(std::string(" ") + c.text + " ];"), std::string::npos);
        }
    }
}

TEST_F(MatLabTest, DataBeyond4GiBIsCutToWholeFrames)
{
    MakeDeviceRow(0, "B");
    DevicesTree[0].nch = 1;
    // More frames than a signed 32-bit int can count, so the script must state 2147483647. With
    // one channel a frame is one sample, and both quantities stop at the same number.
    DevicesTree[0].kadrs_inputed = 3'000'000'000ull;
    const std::string s = MakeMatLabScript(0, "/d/big.dat");
    EXPECT_NE(s.find("RealKadrsQuantity     = 2147483647;"), std::string::npos);
    EXPECT_NE(s.find("RealSamplesQuantity   = 2147483647;"), std::string::npos);
}

TEST_F(MatLabTest, QuotesAndLineBreaksInPathsCannotEscapeTheLiteral)
{
    MakeDeviceRow(0, "Q");
    const std::string s = MakeMatLabScript(0, "/d/it's\n!rm -rf x.dat");
    // The quote is doubled, and the line break leaves the literal as char(10) joined in brackets.
    // A raw break would end the literal, and the rest, beginning with an exclamation mark, would
    // run as a shell command.
    EXPECT_NE(s.find("DataFileName=['/d/it''s' char(10) '!rm -rf x.dat'];"), std::string::npos) << s;
    EXPECT_EQ(s.find("\n!rm"), std::string::npos);
}

TEST_F(MatLabTest, ScriptFilesBySuffixAndBesideParameterFiles)
{
    MakeDeviceRow(0, "S");
    DevicesN = 1;
    std::strcpy(DevicesTree[0].file_suffix, "_A");
    MatLabSetting.show_info = 1;
    // With 1 as the second argument the path is a base name that gets the row's suffix and .m;
    // with 0, as further down, it is the script's full name.
    ASSERT_EQ(CreateMatLabScript(0, 1, (dir / "rec").c_str()), 0);
    const auto bytes = ReadAll(dir / "rec_A.m");
    const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The script file is in code page 1251 while this source is UTF-8, so the expected text is
    // converted before the search.
    EXPECT_NE(text.find(text::Utf8ToCp1251("ShowInfo = 1;              %% Показывать")), std::string::npos);

    const std::filesystem::path scripts = dir.path() / "scripts";
    std::filesystem::create_directory(scripts);
    // From here on a recording writes its script by itself, named after the record. use_data_dir
    // chooses between the set directory and the folder of the data.
    MatLabSetting.auto_script = 1;
    MatLabSetting.use_data_dir = 0;
    std::strcpy(MatLabSetting.dir, scripts.c_str());
    RecordRow(0, "rec_x");
    EXPECT_TRUE(std::filesystem::exists(scripts / "rec_x.m"));
    MatLabSetting.use_data_dir = 1;
    RecordRow(0, "rec_y");
    EXPECT_TRUE(std::filesystem::exists(dir / "rec_y.m"));

    // The folder "no" does not exist, so the file cannot be created: the call returns 1 and gives
    // one message.
    EXPECT_EQ(CreateMatLabScript(0, 0, (dir / "no" / "x.m").c_str()), 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("matlab script"), std::string::npos);
}

// ---- The script as GNU Octave runs it ---------------------------------------

// octave-cli on the PATH, or empty.
std::filesystem::path OctaveProgram()
{
    const char* path = std::getenv("PATH");
    // PATH may be unset, and a std::string must not be built from a null pointer.
    std::string dirs = path ? path : "";
    // The last entry has no colon behind it, so its end is cut to the string's size. For "/a:/b"
    // the entries end at 2 and 5, and start = 6 then stops the loop.
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / "octave-cli";
        std::error_code ec;
        // Empty entries are skipped, and the error_code form keeps an unreadable directory from
        // throwing.
        if (end > start && std::filesystem::is_regular_file(candidate, ec)) return candidate;
        start = end + 1;
    }
    return {};
}

// What one run of a script left behind; the log is shown when a check on the run fails.
struct OctaveRun {
    std::vector<double> y; // the converted samples, frame after frame
    std::vector<double> t; // the time of each frame
    std::string log;
};

// Runs `script` in Octave with the plotting calls made silent (no display
// here) and takes the script's y and t.
OctaveRun RunInOctave(const std::filesystem::path& octave, const std::filesystem::path& work,
                      const std::filesystem::path& script)
{
    // addpath puts this folder in front of the search path, so the empty functions written here
    // are called instead of the real plotting ones.
    const std::filesystem::path stubs = work / "stubs";
    std::filesystem::create_directories(stubs);
    for (const char* name : {"figure", "plot", "grid", "xlabel", "ylabel"})
        WriteText(stubs / (std::string(name) + ".m"), std::string("function ") + name + "(varargin)\nend\n");
    const std::filesystem::path out = work / "octave_out.txt";
    const std::filesystem::path log = work / "octave_log.txt";
    // The values go out one to a line, y first, then a line "T", then t. Seventeen significant
    // digits are enough to restore a double exactly. The paths stand in single-quoted literals as
    // they are, so they must not contain a quote.
    const std::string code = "addpath('" + stubs.string() + "'); run('" + script.string() +
                             "'); f = fopen('" + out.string() +
                             "', 'w'); fprintf(f, '%.17g\\n', y); fprintf(f, 'T\\n'); fprintf(f, '%.17g\\n', t); "
                             "fclose(f);";
    // --norc keeps the user's startup files from changing the result.
    const std::vector<std::string> args = {"--norc", "--no-window-system", "--quiet", "--eval",
                                           "warning('off', 'all'); diary('" + log.string() + "'); " + code};
    OctaveRun run;
    int exit_code = -1;
    // The return value is that of starting the program; the script's own success is in exit_code,
    // checked once the log has been read so that a failure can show it.
    EXPECT_EQ(os::RunProgram(octave, args, exit_code), 0);
    const auto log_bytes = ReadAll(log);
    run.log.assign(reinterpret_cast<const char*>(log_bytes.data()), log_bytes.size());
    EXPECT_EQ(exit_code, 0) << run.log;
    const auto bytes = ReadAll(out);
    std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Numbers go into y until the line "T" switches the target to t.
    std::vector<double>* into = &run.y;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        if (line == "T") into = &run.t;
        else if (!line.empty()) into->push_back(std::strtod(line.c_str(), nullptr));
        at = end + 1;
    }
    return run;
}

// An imported record's script, run by GNU Octave as a user would: the data
// file is found in a folder with Cyrillic letters (the script is code page
// 1251, Octave reads UTF-8) and beside the script when the record was
// moved; the values are the file's through the typed range and code, to
// the last digit, and frame k stands at k periods.
TEST_F(MatLabTest, OctaveReadsTheRecordsValuesAndTimes)
{
    const std::filesystem::path octave = OctaveProgram();
    if (octave.empty()) GTEST_SKIP() << "GNU Octave (octave-cli) is not installed";
    struct Case {
        const char* folder;
        bool moved; // script and data copied elsewhere, the originals gone
        int user_coeffs;
        int channels, max_code;
        double range, rate_hz;
        int frames;
    };
    // The first case has Cyrillic names, two channels and user coefficients; the second has one
    // channel, no user coefficients, and files moved after the script was written.
    const Case cases[] = {
        {"Запись измерений", false, 1, 2, 8000, 1.25, 250.0, 203},
        {"rec", true, 0, 1, 32767, 10.0, 3000.0, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::filesystem::path folder = dir.path() / c.folder;
        std::filesystem::create_directories(folder);
        std::vector<std::int16_t> codes;
        // Spreads the codes over -8000 to 8000 in a mixed order, beginning -8000, -81, 7838, so
        // that swapped samples or channels are noticed. The range stays within max_code of both
        // cases.
        for (int i = 0; i < c.frames * c.channels; ++i) codes.push_back(static_cast<std::int16_t>((i * 7919) % 16001 - 8000));
        std::vector<std::byte> bytes(codes.size() * 2);
        std::memcpy(bytes.data(), codes.data(), bytes.size());
        WriteAll(folder / "запись.bin", bytes);
        SetImportFilePath((folder / "запись.bin").string());
        ImportDataType = 0;
        ASSERT_EQ(ImportBinaryFile(c.channels, c.max_code, c.rate_hz, c.range), 0);
        MatLabSetting.use_user_coeffs = c.user_coeffs;
        std::filesystem::path script = folder / "запись.m";
        // Must come before CloseLoadedFiles, because the script is made from the row that the
        // import filled.
        ASSERT_EQ(CreateMatLabScript(0, 0, script.c_str()), 0);
        if (c.moved) {
            // The imported file is let go before it is renamed. The path in the script then points
            // to nothing, and the script has to find the data beside itself.
            CloseLoadedFiles();
            const std::filesystem::path elsewhere = dir.path() / "moved";
            std::filesystem::create_directories(elsewhere);
            std::filesystem::rename(folder / "запись.bin", elsewhere / "запись.bin");
            std::filesystem::rename(script, elsewhere / "запись.m");
            script = elsewhere / "запись.m";
        }
        const OctaveRun run = RunInOctave(octave, dir.path(), script);
        // Ends the test on a wrong count, since the loop below indexes y by the number of codes.
        ASSERT_EQ(run.y.size(), codes.size()) << run.log;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            // In the first case code -8000 is -8000 * 1.25 / 8000 = -1.25 and code -81 is
            // -0.01265625.
            const double volts = codes[i] * c.range / c.max_code;
            // The tolerance is relative to the value, so a code of 0 must come out as exactly 0.
            EXPECT_NEAR(run.y[i], volts, 1e-12 * std::abs(volts)) << i;
        }
        ASSERT_EQ(run.t.size(), static_cast<std::size_t>(c.frames));
        // Frame 202 at 250 Hz stands at 0.808 s. The 1 in the tolerance keeps it above zero for
        // frame 0.
        for (int k = 0; k < c.frames; ++k) EXPECT_NEAR(run.t[k], k / c.rate_hz, 1e-12 * (1 + k / c.rate_hz)) << k;
        // The next case makes its script from row 0 again, so this record must be gone by then.
        CloseLoadedFiles();
    }
    ImportDataType = 0;
}

} // namespace
} // namespace record_files_test
