// MATLAB scripts of recorded devices.
#include <clocale>

#include "platform/utility/text_cp1251.h"
#include "tests/record_files/file_support.h"

namespace record_files_test {
namespace {

class MatLabTest : public RecordFilesTest {
protected:
    static bool Has(const std::string& script, const std::string& line)
    {
        return script.find("\n" + line + "\n") != std::string::npos;
    }
};

TEST_F(MatLabTest, ScriptOfTheTwoChannelExample)
{
    MakeDeviceRow(0, "M");
    DevicesN = 1;
    DevicesTree[0].calibr_scale[0] = 1.5;
    DevicesTree[0].calibr_scale[3] = 2.5;
    DevicesTree[0].adc_rate = 0.0;
    // Numbers stay in the C locale whatever the user's locale is.
    const std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    const std::string s = MakeMatLabScript(0, "/d/rec.dat");
    std::setlocale(LC_NUMERIC, numeric.c_str());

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

TEST_F(MatLabTest, DataBeyond4GiBIsCutToWholeFrames)
{
    MakeDeviceRow(0, "B");
    DevicesTree[0].nch = 1;
    DevicesTree[0].kadrs_inputed = 3'000'000'000ull;
    const std::string s = MakeMatLabScript(0, "/d/big.dat");
    EXPECT_NE(s.find("RealKadrsQuantity     = 2147483647;"), std::string::npos);
    EXPECT_NE(s.find("RealSamplesQuantity   = 2147483647;"), std::string::npos);
}

TEST_F(MatLabTest, QuotesAndLineBreaksInPathsCannotEscapeTheLiteral)
{
    MakeDeviceRow(0, "Q");
    const std::string s = MakeMatLabScript(0, "/d/it's\n!rm -rf x.dat");
    EXPECT_NE(s.find("DataFileName=['/d/it''s' char(10) '!rm -rf x.dat'];"), std::string::npos) << s;
    EXPECT_EQ(s.find("\n!rm"), std::string::npos);
}

TEST_F(MatLabTest, ScriptFilesBySuffixAndBesideParameterFiles)
{
    MakeDeviceRow(0, "S");
    DevicesN = 1;
    std::strcpy(DevicesTree[0].file_suffix, "_A");
    MatLabSetting.show_info = 1;
    ASSERT_EQ(CreateMatLabScript(0, 1, (dir / "rec").c_str()), 0);
    const auto bytes = ReadAll(dir / "rec_A.m");
    const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    EXPECT_NE(text.find(text::Utf8ToCp1251("ShowInfo = 1;              %% Показывать")), std::string::npos);

    const std::filesystem::path scripts = dir.path() / "scripts";
    std::filesystem::create_directory(scripts);
    MatLabSetting.auto_script = 1;
    MatLabSetting.use_data_dir = 0;
    std::strcpy(MatLabSetting.dir, scripts.c_str());
    RecordRow(0, "rec_x");
    EXPECT_TRUE(std::filesystem::exists(scripts / "rec_x.m"));
    MatLabSetting.use_data_dir = 1;
    RecordRow(0, "rec_y");
    EXPECT_TRUE(std::filesystem::exists(dir / "rec_y.m"));

    EXPECT_EQ(CreateMatLabScript(0, 0, (dir / "no" / "x.m").c_str()), 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("matlab script"), std::string::npos);
}

} // namespace
} // namespace record_files_test
