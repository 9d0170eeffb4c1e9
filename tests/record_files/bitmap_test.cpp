// Pictures of the main panel and of a graph window, through the headless
// harness.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/main_start.h"
#include "shared/main_state.h"
#include "display/graph.h"
#include "display/graph_new.h"
#include "platform/ui/ui_gtest.h"
#include "record_files/file_save.h"
#include "record_files/print.h"
#include "tests/support/temp_dir.h"
#include "velmora_uir.h"

namespace {

// Saves pictures of the main panel through the headless harness, directly and from the export
// dialog, and checks the files left in a temporary directory. The fixture loads the panel and
// resets the picture settings, which are globals shared with the dialog. Header numbers are read
// straight from the file's bytes, so a check on the file's size has to come before them.
std::uint32_t Le32(const std::string& b, std::size_t at)
{
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

class BitmapTest : public UiHarnessTest {
protected:
    void SetUp() override
    {
        UiHarnessTest::SetUp();
        SetUIResourceDirectory(VELMORA_TEST_BIN_DIR);
        // Both registrations come before LoadPanel, which looks up by name the callbacks the panel
        // refers to.
        RegisterMainCallbacks(); // every callback the main panel names
        RecordFilesRegisterCallbacks();
        panelHandle = LoadPanel(0, "velmora.uir", MAINPANEL);
        ASSERT_GT(panelHandle, 0) << GetLastUILoadError();
        DisplayPanel(panelHandle);
        NWindow = 1;
        // The setting outlives a test, and the next one would otherwise inherit its single_window
        // choice.
        BitmapSetting = PictureDialogSetting{};
    }
    void TearDown() override
    {
        DiscardPanel(panelHandle);
        panelHandle = 0;
        UiHarnessTest::TearDown();
    }
    testing_support::TempDir dir;
};

TEST_F(BitmapTest, MainPanelPictureHasThePanelsSize)
{
    int height = 0, width = 0;
    GetPanelAttribute(panelHandle, ATTR_HEIGHT, &height);
    GetPanelAttribute(panelHandle, ATTR_WIDTH, &width);
    const std::string path = (dir.path() / "main.bmp").string();
    ASSERT_EQ(SavePicture(path.c_str()), 0);
    std::ifstream in(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A bitmap's two headers take 14 + 40 = 54 bytes, so anything longer also has pixels, and the
    // reads at 18 and 22 stay inside the data.
    ASSERT_GT(b.size(), 54u);
    EXPECT_EQ(b.substr(0, 2), "BM");
    EXPECT_EQ(static_cast<int>(Le32(b, 18)), width);
    // The height is signed in this format: a negative one means rows stored from the top down, so
    // only its size is compared.
    EXPECT_EQ(static_cast<int>(std::abs(static_cast<std::int32_t>(Le32(b, 22)))), height);
}

TEST_F(BitmapTest, WindowBeyondTheGraphsIsRefusedAndTheDialogsKeepTheirOwnSettings)
{
    BitmapSetting.single_window = 1;
    // SetUp leaves NWindow at 1, so window 3 does not exist; the save must return 1 and leave no
    // file.
    BitmapSetting.window_number = 3;
    uitest::AnswerMessage();
    EXPECT_EQ(SavePicture((dir.path() / "w.bmp").string().c_str()), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "w.bmp"));

    EXPORT_TO_BMP_F();
    const int panel = GetActivePanel();
    uitest::PressButton(panel, BMPPNL_SINGLE);
    // The button turns the 1 set above into 0, and with no single window chosen the window number
    // is dimmed.
    EXPECT_EQ(BitmapSetting.single_window, 0);
    EXPECT_EQ(PrintSetting.single_window, 0);
    int dimmed = 0;
    GetCtrlAttribute(panel, BMPPNL_WINDOW, ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 1);
    uitest::PressButton(panel, BMPPNL_EXIT);
}

// The dialog saves under the name chosen, and a name typed without an
// extension gets the picture's one.
TEST_F(BitmapTest, ThePictureGoesUnderTheChosenNameWithItsExtension)
{
    struct Case {
        const char* typed;
        const char* written;
    };
    const Case cases[] = {{"screen", "screen.bmp"}, {"screen.bmp", "screen.bmp"}, {"shot.BMP", "shot.BMP"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPORT_TO_BMP_F();
        const int panel = GetActivePanel();
        uitest::AnswerFile((dir.path() / c.typed).string());
        uitest::PressButton(panel, BMPPNL_ACTION);
        std::ifstream in(dir.path() / c.written, std::ios::binary);
        // If the file is missing the read fails and these two null characters stay, so the
        // comparison with "BM" fails too.
        std::string magic(2, '\0');
        in.read(magic.data(), 2);
        EXPECT_EQ(magic, "BM");
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
        // Exactly one file may exist, which rules out a stray "screen" or "shot.BMP.bmp" beside
        // the expected name.
        EXPECT_EQ(names, std::vector<std::string>{c.written});
        // The next case lists the same directory, so it has to start empty.
        std::filesystem::remove(dir.path() / c.written);
    }
}

} // namespace
