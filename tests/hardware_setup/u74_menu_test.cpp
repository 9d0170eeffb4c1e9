// Manual addition of a U74 module from the Settings menu, and its pages in
// the hardware-setup dialog.
#include "hardware_setup/u74_menu.h"
#include "setup_fixture.h"
#include "velmora_uir.h"

namespace {

class U74Menu : public SetupFixture {
protected:
    // The command as the menu item calls it.
    void Run() { HARDWARE_U74_F(0, MAINBAR_SETTINGS_U74, nullptr, 0); }
};

TEST_F(U74Menu, AddsARowByTypedSerialAndRefusesItTwice)
{
    const int before = DevicesN;
    uitest::AnswerPrompt("ab1");
    Run();
    ASSERT_EQ(DevicesN, before + 1);
    const DeviceTreeStr& d = DevicesTree[before];
    EXPECT_EQ(Serial(before), "AB1");
    EXPECT_EQ(CatalogueOf(d).type_code, TypeCodeU74);
    EXPECT_EQ(uitest::Popups().back().kind, uitest::PopupKind::Prompt);
    EXPECT_EQ(uitest::Popups().back().text, "Введите серийный номер подключаемого модуля U74");

    struct Case {
        const char* typed;
        bool cancel;
        const char* warning; // null: no message
    };
    const Case cases[] = {
        {"ab1", false, "Module with serial number AB1 already connected"},
        {"41001", false, "Module with serial number 41001 already connected"}, // another family's serial
        {"ab", false, nullptr},
        {"", true, nullptr},
    };
    for (const Case& c : cases) {
        if (c.cancel) uitest::AnswerPromptCancel();
        else uitest::AnswerPrompt(c.typed);
        if (c.warning) uitest::AnswerMessage();
        const std::size_t seen = uitest::Popups().size();
        Run();
        EXPECT_EQ(DevicesN, before + 1) << c.typed;
        if (c.warning) {
            EXPECT_EQ(uitest::Popups().back().title, "Warning!");
            EXPECT_EQ(uitest::Popups().back().text, c.warning);
        } else {
            EXPECT_EQ(uitest::Popups().size(), seen + 1) << c.typed; // the prompt only
        }
    }
}

// A serial typed in Cyrillic (a keyboard left in the Russian layout) is held
// in code page 1251 like the other texts of a row, cut by letters, and is
// found again when typed a second time.
TEST_F(U74Menu, ACyrillicSerialIsHeldInCodePage1251)
{
    struct Case {
        const char* typed;
        const char* stored; // code page 1251
        const char* shown;  // in the warning when typed again
    };
    const Case cases[] = {
        {"ав1", "\xE0\xE2" "1", "ав1"},
        // 16 letters: the field keeps 15.
        {"ЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁ", "\xA8\xA8\xA8\xA8\xA8\xA8\xA8\xA8\xA8\xA8\xA8\xA8\xA8\xA8\xA8", "ЁЁЁЁЁЁЁЁЁЁЁЁЁЁЁ"},
    };
    for (const Case& c : cases) {
        const int row = DevicesN;
        uitest::AnswerPrompt(c.typed);
        Run();
        ASSERT_EQ(DevicesN, row + 1) << c.shown;
        EXPECT_EQ(Serial(row), c.stored) << c.shown;
        uitest::AnswerPrompt(c.typed);
        uitest::AnswerMessage();
        Run();
        EXPECT_EQ(DevicesN, row + 1) << c.shown;
        EXPECT_EQ(uitest::Popups().back().text, std::string("Module with serial number ") + c.shown + " already connected");
    }
}

TEST_F(U74Menu, AFullTableTakesNoMoreAndSaysNothing)
{
    const int before = DevicesN;
    for (int r = before; r < MaxDevices; ++r) {
        DevicesTree[r] = DevicesTree[0];
        std::snprintf(DevicesTree[r].serial, sizeof DevicesTree[r].serial, "X%d", r);
    }
    DevicesN = MaxDevices;
    uitest::AnswerPrompt("NEW1");
    Run();
    EXPECT_EQ(DevicesN, MaxDevices);
    DevicesN = before;
}

TEST_F(U74Menu, TheModuleShowsItsTwoPages)
{
    uitest::AnswerPrompt("u74x");
    Run();
    Open("U74X");
    int pages = 0;
    GetNumTabPages(HardwarePanel, HwTab, &pages);
    ASSERT_EQ(pages, 4);
    int page = -1;
    GetPanelHandleFromTabPage(HardwarePanel, HwTab, 2, &page);
    EXPECT_EQ(uitest::PressButton(page, U74PAGE1_CONNECT), 0); // the button does nothing
    EXPECT_EQ(DevicesTree[RowOf("U74X")].opened, 0);
}

} // namespace
