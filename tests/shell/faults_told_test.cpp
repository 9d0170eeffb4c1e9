// Faults the user must hear of at once and truly, through the whole
// program: a record name too long for its field, and a settings file that
// cannot be written at exit.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "shell/main_exit.h"
#include "tests/support/file_bytes.h"
#include "tests/support/program_fixture.h"
#include "tests/support/small_file_system.h"
#include "velmora_uir.h"

namespace {

namespace fs = std::filesystem;
using namespace program_test;
using testing_support::FileBytes;

std::string Repeated(const std::string& letter, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i) text += letter;
    return text;
}

int g_language_item = 0;

void ChooseLanguageAndQuit(void*)
{
    uitest::ChooseMenuItem(MenuHandle, g_language_item);
    Done(0, 0, nullptr, 0);
}

// ---- A record name longer than its field ------------------------------------

struct NameSeen {
    std::vector<uitest::PopupSeen> popups;
    std::string kept;
};
std::vector<NameSeen> g_names;

struct NameCase {
    int language_item;
    const char* told; // %s: the name kept
};
const NameCase kNameCases[] = {
    {MAINBAR_LANGUAGE_RUSSIAN,
     "Имя файла длиннее 127 байт (63 русских или 127 латинских букв) и укорочено до \"%s\"."},
    {MAINBAR_LANGUAGE_ENGLISH,
     "The file name is longer than 127 bytes (127 Latin or 63 Cyrillic letters) and was shortened to \"%s\"."},
};

// File -> File name options: a name of 200 Cyrillic letters typed in each
// language.
void TypeALongNameAndQuit(void*)
{
    for (const NameCase& c : kNameCases) {
        uitest::ChooseMenuItem(MenuHandle, c.language_item);
        uitest::ChooseMenuItem(MenuHandle, MAINBAR_FILE_FILENAMES);
        const int naming = GetActivePanel();
        const std::size_t before = uitest::Popups().size();
        uitest::AnswerMessage();
        uitest::EnterValue(naming, FILENAME_P_BASE, Repeated("Я", 200));
        NameSeen seen;
        seen.popups = PopupsSince(before);
        seen.kept = AdcSetting.file_name_base;
        uitest::PressButton(naming, FILENAME_P_EXIT);
        g_names.push_back(seen);
    }
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_LANGUAGE_RUSSIAN);
    Done(0, 0, nullptr, 0);
}

TEST_F(ProgramTest, ARecordNameCutToItsFieldIsToldWithWhatIsKept)
{
    g_names.clear();
    EXPECT_EQ(RunAFirstStartDoing(TypeALongNameAndQuit), 0);

    ASSERT_EQ(g_names.size(), std::size(kNameCases));
    for (std::size_t i = 0; i < g_names.size(); ++i) {
        const NameSeen& seen = g_names[i];
        EXPECT_EQ(seen.kept, Repeated("Я", 63)) << "cut on a whole letter";
        ASSERT_EQ(seen.popups.size(), 1u) << "the cut is told";
        char told[1024];
        std::snprintf(told, sizeof told, kNameCases[i].told, seen.kept.c_str());
        EXPECT_EQ(seen.popups[0].text, told);
    }
}

// ---- Settings that cannot be written at exit --------------------------------

// Another program takes every free byte of the disk.
void FillTheDisk(const fs::path& filler)
{
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    std::vector<char> chunk(16 * 1024, 'x');
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    // Whatever room is left is smaller than a chunk: taken byte by byte.
    while (::write(fd, chunk.data(), 1) > 0) {
    }
    ::close(fd);
}

// The program directory on a disk that is full when the program ends: at a
// first start there was no settings file to keep; later the one from
// before is kept as it was. Either way the user is told, with the file and
// the cause, in the language of the moment.
TEST_F(ProgramTest, SettingsNotSavedAtExitAreToldTrulyWithTheirCause)
{
    struct Case {
        bool earlier_file;
        int language_item;
        const char* told; // %s: the settings file
    };
    const Case cases[] = {
        {false, MAINBAR_LANGUAGE_RUSSIAN,
         "Ошибка записи файла настроек %s; настройки не сохранены. Нет места на диске."},
        {false, MAINBAR_LANGUAGE_ENGLISH,
         "Error writing the settings file %s; the settings are not saved. No free space on the disk."},
        {true, MAINBAR_LANGUAGE_RUSSIAN,
         "Ошибка записи файла настроек %s; прежний файл сохранён. Нет места на диске."},
        {true, MAINBAR_LANGUAGE_ENGLISH,
         "Error writing the settings file %s; the previous file is kept. No free space on the disk."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.told);
        const fs::path disk = dir_ / ("disk" + std::to_string(n++));
        SmallFileSystem small(disk, "size=1m");
        if (!small.Mounted()) GTEST_SKIP() << "a small file system needs the right to mount";
        fs::copy_file(dir_ / "velmora.uir", disk / "velmora.uir");
        SetUIResourceDirectory(disk.c_str());
        const fs::path settings = disk / "velmora2.grb";
        for (auto& row : DevicesTree) row = DeviceTreeStr{};
        DevicesN = 0;
        ActiveDevices = OpenedDevices = 0;
        uitest::AnswerConfirm(0); // the fonts question of a first start
        uitest::AnswerMessage();  // the devices found
        if (c.earlier_file) {
            g_language_item = MAINBAR_LANGUAGE_RUSSIAN;
            PostDeferredCall(ChooseLanguageAndQuit, nullptr);
            ASSERT_EQ(Run({}), 0);
            ASSERT_TRUE(fs::exists(settings));
            for (auto& row : DevicesTree) row = DeviceTreeStr{};
            DevicesN = 0;
            ActiveDevices = OpenedDevices = 0;
        }
        const std::string before = c.earlier_file ? FileBytes(settings) : std::string();
        FillTheDisk(disk / "filler");
        g_language_item = c.language_item;
        PostDeferredCall(ChooseLanguageAndQuit, nullptr);
        const std::size_t earlier = uitest::Popups().size();
        uitest::AnswerMessage();
        EXPECT_EQ(Run({}), 0);

        std::vector<uitest::PopupSeen> errors;
        for (const uitest::PopupSeen& popup : PopupsSince(earlier))
            if (popup.title == "ERROR") errors.push_back(popup);
        ASSERT_EQ(errors.size(), 1u) << "one message at exit";
        char told[2048];
        std::snprintf(told, sizeof told, c.told, settings.c_str());
        EXPECT_EQ(errors[0].text, told);
        EXPECT_EQ(errors[0].kind, uitest::PopupKind::Message);
        EXPECT_TRUE(errors[0].modal) << "the program waits for it to be read";
        EXPECT_EQ(fs::exists(settings), c.earlier_file);
        if (c.earlier_file) {
            EXPECT_EQ(FileBytes(settings), before) << "the earlier settings are kept byte for byte";
        }
        EXPECT_FALSE(fs::exists(disk / "velmora2.grb.tmp"));
        fs::current_path(dir_.path());
        SetUIResourceDirectory(dir_.path().c_str());
    }
    Language = 0;
}

} // namespace
