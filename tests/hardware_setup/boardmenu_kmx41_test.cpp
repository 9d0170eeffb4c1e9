// The KMX41 pages of the hardware-setup dialog: the rate list, the advanced
// and calibration pages in both languages, and the ".clb" calibration file
// against a byte fixture built from the file's layout.
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "drivers/kmx41.h"
#include "hardware_setup/boardmenu_bridge.h"
#include "hardware_setup/boardmenu_fields.h"
#include "setup_fixture.h"
#include "velmora_uir.h"

namespace {

// Both fixtures look up this serial, and the file tests also write it into the calibration images
// they build, so it must name a KMX41 in the set-up scenario.
constexpr const char* kModule = "41001";
// The label colours of a calibrated and of a failed channel.
constexpr int Green = 0x008000, Red = 0xFF0000;

// Runs each of its tests in both languages. The language is set after the base set-up and before a
// test opens the dialog, because the expected labels and messages depend on it. The tests press
// controls in the dialog and then read the device row to see what was stored.
class Kmx41Pages : public SetupFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        SetupFixture::SetUp();
        Language = GetParam();
        row_ = RowOf(kModule);
        // A fatal failure in SetUp skips the test body, so no test indexes DevicesTree with a
        // negative row.
        ASSERT_GE(row_, 0);
        ASSERT_EQ(DevicesTree[row_].opened, 1);
    }

    // The pages of the selected KMX41: 2 calibration, 3 advanced.
    void OpenOnModule()
    {
        Open(kModule);
        ASSERT_GT(SyncTabPanel, 0);
        ASSERT_GT(AdvTabPanel, 0);
    }

    // Returns a reference into DevicesTree, so what the dialog stores is seen at once. row_ is
    // looked up only in SetUp and stays right as long as a test does not delete or re-scan
    // devices.
    DeviceTreeStr& Row() { return DevicesTree[row_]; }
    int row_ = -1;
};

TEST_P(Kmx41Pages, RateListSetsTheCapacityAndThePagesFollow)
{
    OpenOnModule();
    std::string label;
    GetTabPageAttribute(HardwarePanel, HwTab, 2, ATTR_LABEL_TEXT, &label);
    EXPECT_EQ(label, Language == 1 ? "KMX41 calibration" : "Калибровка KMX41");
    // This module has its own rate list in place of the common rate control, so exactly one of the
    // two is visible.
    EXPECT_EQ(Attr(ChanTabPanel, Chan0Kmx41Rate, ATTR_VISIBLE), 1);
    EXPECT_EQ(Attr(ChanTabPanel, Chan0Rate, ATTR_VISIBLE), 0);

    // Row 5: 320 Hz through a FIR file, a four-channel module; the IIR
    // filter may be chosen and factory coefficients are not offered.
    ASSERT_EQ(uitest::ChooseItem(ChanTabPanel, Chan0Kmx41Rate, 5), 0);
    EXPECT_EQ(rowf::BridgeFreqIndex(Row()), 5);
    EXPECT_EQ(Row().nch_max, 4);
    // The period is in microseconds: 1'000'000 / 320 Hz = 3125.
    EXPECT_DOUBLE_EQ(Row().kadr_period, 1'000'000.0 / 320.0);
    EXPECT_EQ(InputSettingsChanged, 1);
    int rows = 0;
    GetNumTableRows(ChanTabPanel, ChanTable, &rows);
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(Attr(AdvTabPanel, KMX41ADV_IIR, ATTR_DIMMED), 0);
    int items = 0;
    GetNumListItems(SyncTabPanel, KMX41CALIBR_SOURCE, &items);
    EXPECT_EQ(items, 2);
    // With four channels in the module, the box of channel 5 has nothing to select.
    EXPECT_EQ(Attr(SyncTabPanel, KMX41CALIBR_CHAN5, ATTR_DIMMED), 1);
    EXPECT_EQ(Attr(SyncTabPanel, KMX41CALIBR_INTZERO, ATTR_DIMMED), 1); // internal zero needs rows 0 and 1
    EXPECT_EQ(Attr(SyncTabPanel, KMX41CALIBR_INTRANGE, ATTR_DIMMED), 0);

    // The IIR filter on, then row 1 (mode 1): IIR off and dimmed, factory offered.
    ASSERT_EQ(uitest::PressButton(AdvTabPanel, KMX41ADV_IIR), 0);
    // The filter has to be on before row 1 is chosen; otherwise the 0 expected afterwards would
    // also be there if the rate change did not switch it off.
    EXPECT_EQ(rowf::Kmx41IirOn(Row()), 1);
    ASSERT_EQ(uitest::ChooseItem(ChanTabPanel, Chan0Kmx41Rate, 1), 0);
    EXPECT_EQ(rowf::Kmx41IirOn(Row()), 0);
    EXPECT_EQ(Attr(AdvTabPanel, KMX41ADV_IIR, ATTR_DIMMED), 1);
    GetNumListItems(SyncTabPanel, KMX41CALIBR_SOURCE, &items);
    EXPECT_EQ(items, 3);
    // Positions count from 0, so 2 is the third entry. It exists only while factory coefficients
    // are offered, which is why it is chosen after row 1 and not after row 5.
    ASSERT_EQ(uitest::ChooseItem(SyncTabPanel, KMX41CALIBR_SOURCE, 2), 0);
    EXPECT_EQ(rowf::Kmx41ClbSource(Row()), 2);

    // Row 0 makes it an 8-channel module again.
    ASSERT_EQ(uitest::ChooseItem(ChanTabPanel, Chan0Kmx41Rate, 0), 0);
    EXPECT_EQ(Row().nch_max, 8);
    GetNumTableRows(ChanTabPanel, ChanTable, &rows);
    EXPECT_EQ(rows, 8);
}

TEST_P(Kmx41Pages, AdvancedPageEditsSaveAndReload)
{
    OpenOnModule();
    ASSERT_EQ(Kmx41IsBridgeModeSupport(row_), 1);
    EXPECT_EQ(TextAttr(AdvTabPanel, KMX41ADV_REFVOLT, ATTR_ON_TEXT), Language == 1 ? "2,5 V" : "2,5 В");
    // The starting value is not fixed by the test, so it is remembered and the press is expected
    // to turn it into the other one.
    const int before = rowf::Kmx41RefVoltage(Row());
    ASSERT_EQ(uitest::PressButton(AdvTabPanel, KMX41ADV_REFVOLT), 0);
    EXPECT_EQ(rowf::Kmx41RefVoltage(Row()), before == 0 ? 1 : 0);
    ASSERT_EQ(uitest::PressButton(AdvTabPanel, KMX41ADV_ALTREF), 0);
    EXPECT_EQ(Attr(AdvTabPanel, KMX41ADV_UNBALANCE2, ATTR_DIMMED), 1); // full bridge: no imbalance
    ASSERT_EQ(uitest::ChooseItem(AdvTabPanel, KMX41ADV_BRIDGE2, 2), 0);
    // Control names count from 1 and the row's fields from 0: BRIDGE2 and UNBALANCE2 are both
    // stored at index 1.
    EXPECT_EQ(rowf::Kmx41BridgeType(Row(), 1), 2);
    EXPECT_EQ(Attr(AdvTabPanel, KMX41ADV_UNBALANCE2, ATTR_DIMMED), 0);
    ASSERT_EQ(uitest::PressButton(AdvTabPanel, KMX41ADV_UNBALANCE2), 0);
    EXPECT_EQ(rowf::Kmx41Unbalance(Row(), 1), 1);

    // Accepting and reopening rebuilds the pages from the row, so the checks below fail if a value
    // was stored but is not shown again.
    Ok();
    Open(kModule);
    EXPECT_EQ(IntOf(AdvTabPanel, KMX41ADV_REFVOLT), rowf::Kmx41RefVoltage(Row()));
    EXPECT_EQ(IntOf(AdvTabPanel, KMX41ADV_ALTREF), 1);
    EXPECT_EQ(IntOf(AdvTabPanel, KMX41ADV_BRIDGE2), 2);
    EXPECT_EQ(IntOf(AdvTabPanel, KMX41ADV_UNBALANCE2), 1);

    // The settings reach the module with the next preparation.
    sim::ClearCallLog();
    // The log was cleared just before, so a KMX41_SetADC entry can only come from this preparation
    // and not from an earlier one.
    ASSERT_EQ(Kmx41PrepareProc(row_, 0), 0);
    EXPECT_FALSE(Logged("KMX41_SetADC").empty());
}

TEST_P(Kmx41Pages, CalibrationReportsAndColoursTheChannels)
{
    // The channel flags are set before the dialog opens, because the calibration page takes its
    // ticks from them: channel 1 starts ticked and channel 3 does not, so one press ticks it.
    Row().chan_on[0] = 1;
    Row().chan_on[2] = 0;
    CheckDeviceTreeVars();
    OpenOnModule();
    EXPECT_EQ(IntOf(SyncTabPanel, KMX41CALIBR_CHAN1), 1);

    // Channel 3 is asked for too, but only channel 1 is in the setting.
    ASSERT_EQ(uitest::PressButton(SyncTabPanel, KMX41CALIBR_CHAN3), 0);
    sim::ClearCallLog();
    ASSERT_EQ(uitest::PressButton(SyncTabPanel, KMX41CALIBR_EXTRANGE), 0);
    const auto calls = Logged("KMX41_Calibrate");
    ASSERT_EQ(calls.size(), 1u);
    // Each ticked channel is one bit, counted from bit 0: channel 1 gives 1 and channel 3 gives 4,
    // together 0x05. Both go to the module in a single call.
    EXPECT_NE(calls[0].find("mask=0x05 mode=4 flag=0"), std::string::npos) << calls[0];
    const std::string status = TextOf(SyncTabPanel, KMX41CALIBR_STATUS);
    if (Language == 1) {
        EXPECT_NE(status.find("Started external range calibration\n"), std::string::npos) << status;
        EXPECT_NE(status.find("Calibration failed\n"), std::string::npos) << status;
    } else {
        EXPECT_NE(status.find("Запущена внешняя калибровка диапазона\n"), std::string::npos) << status;
        EXPECT_NE(status.find("Калибровка закончилась с ошибкой\n"), std::string::npos) << status;
    }
    // The page as the user sees it: channel 1 in green, channel 3 in red.
    ASSERT_EQ(uitest::ChoosePage(HardwarePanel, HwTab, 2), 0);
    const uitest::ShownPixels one = uitest::ShownOnScreen(SyncTabPanel, KMX41CALIBR_CHAN1);
    const uitest::ShownPixels three = uitest::ShownOnScreen(SyncTabPanel, KMX41CALIBR_CHAN3);
    ASSERT_FALSE(one.rgb.empty());
    EXPECT_GT(one.Tinted(Green), 0);
    EXPECT_EQ(one.Tinted(Red), 0);
    EXPECT_GT(three.Tinted(Red), 0);
    EXPECT_EQ(three.Tinted(Green), 0);
    EXPECT_EQ(uitest::ShownOnScreen(SyncTabPanel, KMX41CALIBR_CHAN2).Tinted(Green), 0)
        << "a channel outside the request keeps its colour";
}

// Value 1 expects the English texts and 0 the Russian ones.
INSTANTIATE_TEST_SUITE_P(BothLanguages, Kmx41Pages, ::testing::Values(0, 1));

// ---- The calibration file ------------------------------------------------------

// The 120-byte image as its layout describes it, built byte by byte.
std::vector<std::uint8_t> ClbFixture(const char* header, const char* serial, const std::uint8_t (&record)[72])
{
    // 32 + 16 + 72 = 120 bytes. The zero fill supplies the terminators and the padding, so the
    // header must be shorter than 32 characters and the serial shorter than 16. The image does not
    // come from Kmx41ClbBytes, so a layout error there shows up as a difference.
    std::vector<std::uint8_t> out(120, 0);
    std::memcpy(out.data(), header, std::strlen(header));         // offset 0, 32 bytes, NUL-terminated
    std::memcpy(out.data() + 32, serial, std::strlen(serial));    // offset 32, 16 bytes
    std::memcpy(out.data() + 48, record, 72);                     // offset 48, 72 bytes
    return out;
}

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path)
{
    // A file that cannot be opened gives an empty vector, which fails the comparison instead of
    // throwing.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteAll(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    // Opening for output empties an existing file, so a shorter image written to the same path
    // leaves no old tail. The stream closes on return, before the dialog reads the file.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Gives the module a known calibration record and each test a directory of its own process for
// files. The dialog is opened only after the record is written.
class Kmx41File : public SetupFixture {
protected:
    void SetUp() override
    {
        SetupFixture::SetUp();
        row_ = RowOf(kModule);
        ASSERT_GE(row_, 0);
        dir_ = std::filesystem::temp_directory_path() / ("velmora_clb_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        // The bytes 1 to 72 are all different and none is zero, so a shifted, swapped or cleared
        // byte is noticed.
        for (int i = 0; i < 72; ++i) module_record_[i] = static_cast<std::uint8_t>(i + 1);
        ASSERT_EQ(WriteKmx41Eeprom(row_, module_record_), 0);
        Open(kModule);
    }
    void TearDown() override
    {
        SetupFixture::TearDown();
        std::error_code ec;
        // The error_code form does not throw, so a failed removal does not turn into a test
        // failure.
        std::filesystem::remove_all(dir_, ec);
    }

    int row_ = -1;
    std::filesystem::path dir_;
    std::uint8_t module_record_[72] = {};
};

TEST_F(Kmx41File, SaveWritesTheDocumentedImage)
{
    const auto path = dir_ / "module.clb";
    // Both answers are given ahead, because the press runs the whole save, including the file
    // choice and the closing message.
    uitest::AnswerFile(path.string());
    uitest::AnswerMessage();
    ASSERT_EQ(uitest::PressButton(SyncTabPanel, KMX41CALIBR_SAVEFILE), 0);
    EXPECT_EQ(LastPopupText(), "File successfully created");
    EXPECT_EQ(ReadAll(path), ClbFixture("KMX41 eeprom", "41001", module_record_));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "module.clb.tmp"));
}

TEST_F(Kmx41File, SaveIntoAnUnwritablePlaceSaysSo)
{
    // SetUp does not create this subdirectory, so the file cannot be opened for writing.
    uitest::AnswerFile((dir_ / "no_such_dir" / "module.clb").string());
    uitest::AnswerMessage();
    ASSERT_EQ(uitest::PressButton(SyncTabPanel, KMX41CALIBR_SAVEFILE), 0);
    EXPECT_EQ(LastPopupText(), "Can't open the specified file for writing ");
}

TEST_F(Kmx41File, LoadReplacesOnlyTheCheckedChannels)
{
    std::uint8_t file_record[72];
    // Values run from 200 to 249 and the module's own from 1 to 72, so each stored byte tells
    // where it came from: byte 64 is 214 from the file and 65 from the module.
    for (int i = 0; i < 72; ++i) file_record[i] = static_cast<std::uint8_t>(200 + i % 50);
    const auto path = dir_ / "other.clb";
    WriteAll(path, ClbFixture("KMX41 eeprom", "41999", file_record));

    // Channels 1 and 3 checked; the file is another module's: No loads it.
    for (int ctrl : {KMX41CALIBR_CHAN1, KMX41CALIBR_CHAN2, KMX41CALIBR_CHAN3, KMX41CALIBR_CHAN4})
        SetCtrlVal(SyncTabPanel, ctrl, ctrl == KMX41CALIBR_CHAN1 || ctrl == KMX41CALIBR_CHAN3 ? 1 : 0);
    uitest::AnswerFile(path.string());
    uitest::AnswerConfirm(0);
    uitest::AnswerMessage();
    ASSERT_EQ(uitest::PressButton(SyncTabPanel, KMX41CALIBR_LOADFILE), 0);
    const auto popups = uitest::Popups();
    ASSERT_GE(popups.size(), 2u);
    // The question about the other module comes before the result message, so it is the last popup
    // but one.
    EXPECT_EQ(popups[popups.size() - 2].text,
              "File containes coefficients from another module (KMX41, #41999). Press Yes to cancel loading file");
    EXPECT_EQ(popups.back().text, "Calibration coefficient loaded successfully");

    std::uint8_t expected[72];
    std::memcpy(expected, module_record_, 72);
    // A channel owns three pieces of the record: four bytes at 4 * ch, four at 32 + 4 * ch and one
    // at 64 + ch. For channel 3 (ch = 2) these are bytes 8-11, 40-43 and 66.
    for (int ch : {0, 2}) {
        std::memcpy(expected + 4 * ch, file_record + 4 * ch, 4);
        std::memcpy(expected + 32 + 4 * ch, file_record + 32 + 4 * ch, 4);
        expected[64 + ch] = file_record[64 + ch];
    }
    std::uint8_t stored[72];
    ASSERT_EQ(ReadKmx41Eeprom(row_, stored), 0);
    // The whole record is compared, so a change to an unticked channel fails as well.
    EXPECT_EQ(std::vector<std::uint8_t>(stored, stored + 72), std::vector<std::uint8_t>(expected, expected + 72));
    ASSERT_EQ(uitest::ChoosePage(HardwarePanel, HwTab, 2), 0);
    EXPECT_GT(uitest::ShownOnScreen(SyncTabPanel, KMX41CALIBR_CHAN3).Tinted(Green), 0);
    EXPECT_EQ(uitest::ShownOnScreen(SyncTabPanel, KMX41CALIBR_CHAN2).Tinted(Green), 0);
}

TEST_F(Kmx41File, LoadRefusesWhatIsNotACalibrationFile)
{
    std::uint8_t record[72] = {};
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    // The first has a foreign header, the second ends inside the serial field, and the third has
    // the right header but only 52 of the 72 record bytes, which gives a different message.
    const Case cases[] = {
        {ClbFixture("KMX42 eeprom", "41001", record), "Wrong file format"},
        {std::vector<std::uint8_t>(40, 'K'), "Wrong file format"},
        {[&] { auto b = ClbFixture("KMX41 eeprom", "41001", record); b.resize(100); return b; }(), "Error reading file"},
    };
    for (const Case& c : cases) {
        const auto path = dir_ / "bad.clb";
        WriteAll(path, c.bytes);
        uitest::AnswerFile(path.string());
        uitest::AnswerMessage();
        ASSERT_EQ(uitest::PressButton(SyncTabPanel, KMX41CALIBR_LOADFILE), 0);
        EXPECT_EQ(LastPopupText(), c.message);
        std::uint8_t stored[72];
        ASSERT_EQ(ReadKmx41Eeprom(row_, stored), 0);
        // A refused file must leave the module's record as SetUp wrote it. The files' own records
        // are zero or cut short, so a partial load would show.
        EXPECT_EQ(std::memcmp(stored, module_record_, 72), 0) << c.message;
    }
}

TEST(Kmx41ClbImage, SerialsAndHeadersStayTerminated)
{
    Kmx41ClbRecord record{};
    const auto bytes = Kmx41ClbBytes("0123456789ABCDEFGHIJ", record);
    // The serial field takes bytes 32 to 47. Its last byte is kept for the terminator, so 15 of
    // the 20 characters remain.
    EXPECT_EQ(bytes[32 + 15], 0); // a serial of 20 characters keeps its NUL
    const auto image = Kmx41ClbParse(bytes);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->serial, "0123456789ABCDE");
    EXPECT_EQ(image->header, "KMX41 eeprom");
    // One byte less than the full 120 is already refused.
    EXPECT_FALSE(Kmx41ClbParse(std::span(bytes).first(119)).has_value());
}

} // namespace
