#include "platform/ui/idle_call.h"
#include "platform/ui/ui_gtest.h"
#include "platform/ui/uir_format.h"
#include "platform/ui/userint.h"
#include "velmora_uir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

struct Event {
    int panel, control, event, data1, data2;
};
std::vector<Event> events;

int RecordCtrl(int panel, int control, int event, void*, int d1, int d2)
{
    events.push_back({panel, control, event, d1, d2});
    return 0;
}

int RecordPanel(int panel, int event, void*, int d1, int d2)
{
    events.push_back({panel, 0, event, d1, d2});
    return 0;
}

void RecordMenu(int bar, int item, void*, int panel) { events.push_back({panel, item, -bar, 0, 0}); }

// A small resource file written for each test.
const char* kFixture = R"(
panel 5 DLG
  title "Диалог"
  size 400 300
  callback RecordPanel
  control 2 OK button
    label "OK"
    callback RecordCtrl
  end
  control 3 NUM numeric
    datatype int
    range 0 100
    value 7
    callback RecordCtrl
  end
  control 4 UNIT ring
    item "мс" 10
    item "с" 20
    callback RecordCtrl
  end
  control 6 TABLE table
    column "Имя" 80 string
    column "Значение" 80
    rows 2
    callback RecordCtrl
  end
  control 7 TREE tree
    checkmode
    callback RecordCtrl
  end
  control 8 TEXT string
    maxlength 5
  end
  control 9 TICK timer
    interval 0.5
    callback RecordCtrl
  end
end
panel 6 BROKEN
  control 2 B button
    callback NoSuchCallback
  end
end
menubar 3 BAR
  menu 10 FILE "Файл"
    item 11 OPEN "Открыть" callback RecordMenu
  end
end
)";

class UiTest : public UiHarnessTest {
protected:
    // Stand-ins for every callback a resource file names, so that the
    // program's own file loads without the program's callbacks.
    static bool RegisterStandInsOf(const std::string& uir)
    {
        std::ifstream in(uir);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const uir::ParseResult parsed = uir::Parse(text, uir);
        if (!parsed.ok) return false;
        std::vector<std::string> names;
        for (const uir::Node& node : parsed.doc.panels) uir::CollectCallbackNames(node, names);
        for (const uir::Node& node : parsed.doc.menubars) uir::CollectCallbackNames(node, names);
        for (const std::string& name : names) {
            RegisterCtrlCallback(name.c_str(), RecordCtrl);
            RegisterPanelCallback(name.c_str(), RecordPanel);
            RegisterMenuCallback(name.c_str(), RecordMenu);
        }
        return true;
    }

    void SetUp() override
    {
        UiHarnessTest::SetUp();
        RegisterCtrlCallback("RecordCtrl", RecordCtrl);
        RegisterPanelCallback("RecordPanel", RecordPanel);
        RegisterMenuCallback("RecordMenu", RecordMenu);
        dir_ = std::filesystem::temp_directory_path() / ("velmora_ui_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ / "fixture.uir") << kFixture;
        file_ = (dir_ / "fixture.uir").string();
        panel_ = LoadPanel(0, file_.c_str(), 5);
        ASSERT_GT(panel_, 0) << GetLastUILoadError();
        events.clear();
    }

    void TearDown() override
    {
        DiscardPanel(panel_);
        std::filesystem::remove_all(dir_);
        UiHarnessTest::TearDown();
    }

    std::filesystem::path dir_;
    std::string file_;
    int panel_ = 0;
};

TEST_F(UiTest, MainPanelHasTheControlsOfTheResourceFile)
{
    const std::string uir = std::string(VELMORA_TEST_BIN_DIR) + "/velmora.uir";
    ASSERT_TRUE(RegisterStandInsOf(uir));
    const int main = LoadPanel(0, uir.c_str(), MAINPANEL);
    ASSERT_GT(main, 0) << GetLastUILoadError();
    struct Case {
        int control, style;
    };
    const Case cases[] = {
        {2, CTRL_COMMAND_BUTTON}, {3, CTRL_COMMAND_BUTTON}, {4, CTRL_COMMAND_BUTTON}, {5, CTRL_COMMAND_BUTTON},
        {6, CTRL_NUMERIC_HSLIDE}, {8, CTRL_RING},           {10, CTRL_TEXT_MSG},      {11, CTRL_LED},
        {15, CTRL_COMMAND_BUTTON}, {16, CTRL_COMMAND_BUTTON}, {42, CTRL_TAB},
    };
    for (const Case& c : cases) {
        int style = 0;
        EXPECT_EQ(GetCtrlAttribute(main, c.control, ATTR_CTRL_STYLE, &style), 0) << c.control;
        EXPECT_EQ(style, c.style) << c.control;
    }
    for (int control = 25; control <= 32; ++control)
        EXPECT_EQ(GetCtrlAttribute(main, control, ATTR_CTRL_STYLE, static_cast<int*>(nullptr)), 0) << control;
    int pages = 0, stat = 0, columns = 0, items = 0;
    EXPECT_EQ(GetNumTabPages(main, MAINPANEL_TAB, &pages), 0);
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(GetPanelHandleFromTabPage(main, MAINPANEL_TAB, MAINPANEL_STAT, &stat), 0);
    EXPECT_EQ(GetNumTableColumns(stat, MAINPANEL_STAT_TABLE, &columns), 0);
    EXPECT_EQ(columns, 10);
    EXPECT_EQ(GetNumListItems(main, MAINPANEL_XUNITS, &items), 0);
    EXPECT_EQ(items, 7);
    const int bar1 = LoadMenuBar(main, uir.c_str(), MAINBAR);
    const int bar2 = LoadMenuBar(0, uir.c_str(), RUNBAR);
    EXPECT_GT(bar1, 0) << GetLastUILoadError();
    EXPECT_GT(bar2, 0) << GetLastUILoadError();
    EXPECT_EQ(GetPanelMenuBar(main), bar1);
    DiscardMenuBar(bar2);
    DiscardPanel(main);
}

TEST_F(UiTest, ACellTypeOfItsOwnOverridesItsColumns)
{
    // Column 2 holds numbers; its cell in row 2 becomes a button: a click
    // commits it and typing leaves it as it is, while row 1 stays numeric.
    const Point button = MakePoint(2, 2);
    ASSERT_EQ(SetTableCellAttribute(panel_, 6, button, ATTR_CELL_TYPE, VAL_CELL_BUTTON), 0);
    ASSERT_EQ(SetTableCellVal(panel_, 6, button, "item"), 0);
    int type = 0;
    GetTableCellAttribute(panel_, 6, button, ATTR_CELL_TYPE, &type);
    EXPECT_EQ(type, VAL_CELL_BUTTON);
    GetTableCellAttribute(panel_, 6, MakePoint(2, 1), ATTR_CELL_TYPE, &type);
    EXPECT_EQ(type, VAL_CELL_NUMERIC);

    uitest::EditCell(panel_, 6, button, "7");
    uitest::ClickCell(panel_, 6, MakePoint(2, 1));
    ASSERT_EQ(events.size(), 0u) << "neither typing into a button nor clicking a number commits";
    uitest::ClickCell(panel_, 6, button);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, EVENT_COMMIT);
    EXPECT_EQ(events[0].data1, 2);
    EXPECT_EQ(events[0].data2, 2);
    std::string text;
    GetTableCellVal(panel_, 6, button, &text);
    EXPECT_EQ(text, "item");

    // Back to a number: typed values are taken again.
    ASSERT_EQ(SetTableCellAttribute(panel_, 6, button, ATTR_CELL_TYPE, VAL_CELL_NUMERIC), 0);
    uitest::EditCell(panel_, 6, button, "7");
    double value = 0.0;
    GetTableCellVal(panel_, 6, button, &value);
    EXPECT_DOUBLE_EQ(value, 7.0);
}

TEST_F(UiTest, LoadFailuresAreReportedWithTheirCause)
{
    EXPECT_EQ(LoadPanel(0, (dir_ / "missing.uir").c_str(), 5), UIE_RESOURCE_NOT_FOUND);
    EXPECT_NE(GetLastUILoadError().find("missing.uir"), std::string::npos);

    EXPECT_EQ(LoadPanel(0, file_.c_str(), 6), UIE_UNKNOWN_CALLBACK);
    EXPECT_NE(GetLastUILoadError().find("NoSuchCallback"), std::string::npos);

    EXPECT_EQ(LoadPanel(0, file_.c_str(), 99), UIE_NO_SUCH_RESOURCE);
    EXPECT_EQ(LoadMenuBar(0, file_.c_str(), 99), UIE_NO_SUCH_RESOURCE);
}

// A file parsed once is used again for the next panel, but a file changed
// on the disk in between (same length, or broken) is read anew.
TEST_F(UiTest, AResourceFileChangedSinceTheLastLoadIsReadAnew)
{
    std::string text = kFixture;
    text.replace(text.find("panel 5 DLG"), 11, "panel 7 DLG");
    std::ofstream(file_, std::ios::trunc) << text;
    EXPECT_EQ(LoadPanel(0, file_.c_str(), 5), UIE_NO_SUCH_RESOURCE);
    const int renumbered = LoadPanel(0, file_.c_str(), 7);
    EXPECT_GT(renumbered, 0) << GetLastUILoadError();
    DiscardPanel(renumbered);

    std::ofstream(file_, std::ios::trunc) << "panel 7 DLG\n  control\n";
    EXPECT_EQ(LoadPanel(0, file_.c_str(), 7), UIE_RESOURCE_SYNTAX);
}

// A file read ahead serves the first load only while it is what the disk
// holds: changed, broken or gone by then, the load sees what is there now.
TEST_F(UiTest, AResourceFileReadAheadServesOnlyWhatTheDiskStillHolds)
{
    const std::string ahead = (dir_ / "ahead.uir").string();
    std::ofstream(ahead) << kFixture;
    PreloadUIResource(ahead.c_str());
    const int panel = LoadPanel(0, ahead.c_str(), 5);
    EXPECT_GT(panel, 0) << GetLastUILoadError();
    DiscardPanel(panel);

    std::string renumbered = kFixture;
    renumbered.replace(renumbered.find("panel 5 DLG"), 11, "panel 7 DLG");
    const std::string changed = (dir_ / "changed.uir").string();
    std::ofstream(changed) << kFixture;
    PreloadUIResource(changed.c_str());
    uitest::WaitForResourceReadAhead();
    std::ofstream(changed, std::ios::trunc) << renumbered;
    EXPECT_EQ(LoadPanel(0, changed.c_str(), 5), UIE_NO_SUCH_RESOURCE);

    const std::string broken = (dir_ / "broken.uir").string();
    std::ofstream(broken) << "panel 7 DLG\n  control\n";
    PreloadUIResource(broken.c_str());
    uitest::WaitForResourceReadAhead();
    std::ofstream(broken, std::ios::trunc) << kFixture;
    const int mended = LoadPanel(0, broken.c_str(), 5);
    EXPECT_GT(mended, 0) << GetLastUILoadError();
    DiscardPanel(mended);

    const std::string gone = (dir_ / "gone.uir").string();
    std::ofstream(gone) << kFixture;
    PreloadUIResource(gone.c_str());
    uitest::WaitForResourceReadAhead();
    std::filesystem::remove(gone);
    EXPECT_EQ(LoadPanel(0, gone.c_str(), 5), UIE_RESOURCE_NOT_FOUND);
}

TEST_F(UiTest, UserActionsReachTheCallbacksWithTheirEvents)
{
    uitest::PressButton(panel_, 2);
    uitest::EnterValue(panel_, 3, "250");   // beyond the range: kept at its maximum
    uitest::ChooseItem(panel_, 4, 1);
    uitest::EditCell(panel_, 6, MakePoint(2, 1), "3.5");
    uitest::RequestClose(panel_);
    uitest::PressKey(panel_, VAL_F8_VKEY);
    uitest::TickTimer(panel_, 9);
    ASSERT_EQ(events.size(), 10u);
    const Event expected[] = {
        {panel_, 2, EVENT_COMMIT, 0, 0},     {panel_, 3, EVENT_VAL_CHANGED, 0, 0}, {panel_, 3, EVENT_COMMIT, 0, 0},
        {panel_, 4, EVENT_VAL_CHANGED, 0, 0}, {panel_, 4, EVENT_COMMIT, 0, 0},     {panel_, 6, EVENT_VAL_CHANGED, 1, 2},
        {panel_, 6, EVENT_COMMIT, 1, 2},     {panel_, 0, EVENT_CLOSE, 0, 0},       {panel_, 0, EVENT_KEYPRESS, VAL_F8_VKEY, VAL_F8_VKEY},
        {panel_, 9, EVENT_TIMER_TICK, 0, 0},
    };
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(events[i].panel, expected[i].panel) << i;
        EXPECT_EQ(events[i].control, expected[i].control) << i;
        EXPECT_EQ(events[i].event, expected[i].event) << i;
        EXPECT_EQ(events[i].data1, expected[i].data1) << i;
        EXPECT_EQ(events[i].data2, expected[i].data2) << i;
    }
    int num = 0, unit = 0;
    double cell = 0;
    GetCtrlVal(panel_, 3, &num);
    GetCtrlVal(panel_, 4, &unit);
    GetTableCellVal(panel_, 6, MakePoint(2, 1), &cell);
    EXPECT_EQ(num, 100);
    EXPECT_EQ(unit, 20);
    EXPECT_DOUBLE_EQ(cell, 3.5);
}

// A dialog that names its exit button as its close control: the close box
// tells the panel and then presses that button, unless it is dimmed.
TEST_F(UiTest, TheCloseBoxPressesTheCloseControl)
{
    std::string text = kFixture;
    text.insert(text.find("  callback RecordPanel\n"), "  closectrl 2\n");
    std::ofstream(file_, std::ios::trunc) << text;
    const int dialog = LoadPanel(0, file_.c_str(), 5);
    ASSERT_GT(dialog, 0) << GetLastUILoadError();
    for (const bool dimmed : {false, true}) {
        SCOPED_TRACE(dimmed ? "dimmed" : "enabled");
        events.clear();
        SetInputMode(dialog, 2, dimmed ? 0 : 1);
        uitest::RequestClose(dialog);
        ASSERT_EQ(events.size(), dimmed ? 1u : 2u);
        EXPECT_EQ(events[0].control, 0);
        EXPECT_EQ(events[0].event, EVENT_CLOSE);
        if (!dimmed) {
            EXPECT_EQ(events[1].control, 2);
            EXPECT_EQ(events[1].event, EVENT_COMMIT);
        }
    }
    DiscardPanel(dialog);
}

TEST_F(UiTest, TimersAndDimmedControlsStayQuiet)
{
    SetCtrlAttribute(panel_, 9, ATTR_ENABLED, 0);
    SetInputMode(panel_, 2, 0);
    uitest::TickTimer(panel_, 9);
    uitest::PressButton(panel_, 2);
    EXPECT_TRUE(events.empty());
}

TEST_F(UiTest, TreeMarksCommitAndSelectionChanges)
{
    const int crate = InsertTreeItem(panel_, 7, VAL_SIBLING, -1, VAL_LAST, "Крейт", 10);
    const int module = InsertTreeItem(panel_, 7, VAL_CHILD, crate, VAL_LAST, "Модуль", 11);
    const int board = InsertTreeItem(panel_, 7, VAL_SIBLING, -1, VAL_LAST, "Плата", 12);
    EXPECT_EQ(std::vector<int>({crate, module, board}), std::vector<int>({0, 1, 2}));
    uitest::ToggleMark(panel_, 7, module, true);
    uitest::SelectTreeItem(panel_, 7, board);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, EVENT_COMMIT);
    EXPECT_EQ(events[1].event, EVENT_VAL_CHANGED);
    int mark = 0, active = -1, value = 0, parent = 0;
    GetTreeItemAttribute(panel_, 7, module, ATTR_MARK_STATE, &mark);
    GetActiveTreeItem(panel_, 7, &active);
    GetCtrlVal(panel_, 7, &value);
    GetTreeItemParent(panel_, 7, module, &parent);
    EXPECT_EQ(mark, 1);
    EXPECT_EQ(active, board);
    EXPECT_EQ(value, 12);
    EXPECT_EQ(parent, crate);
    DeleteListItem(panel_, 7, crate, 1);   // with its child
    int count = 0;
    GetNumListItems(panel_, 7, &count);
    EXPECT_EQ(count, 1);
}

TEST_F(UiTest, MenuItemsCallTheirCallbackAndKeepTheirMarks)
{
    const int bar = LoadMenuBar(panel_, file_.c_str(), 3);
    ASSERT_GT(bar, 0);
    SetMenuBarAttribute(bar, 11, ATTR_CHECKED, 1);
    uitest::ChooseMenuItem(bar, 11);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, -bar);
    EXPECT_EQ(events[0].control, 11);
    EXPECT_EQ(events[0].panel, panel_);
    int checked = 0;
    GetMenuBarAttribute(bar, 11, ATTR_CHECKED, &checked);
    EXPECT_EQ(checked, 1);
    SetMenuBarAttribute(bar, 11, ATTR_DIMMED, 1);
    uitest::ChooseMenuItem(bar, 11);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(UiTest, PopupsAreRecordedAndAnsweredFromTheScript)
{
    uitest::AnswerMessage();
    uitest::AnswerConfirm(1);
    uitest::AnswerPrompt("abcdefgh");
    uitest::AnswerFile((dir_ / "new.par").string());
    uitest::AnswerGeneric(2);
    MessagePopup("INFO", "Сообщение");
    EXPECT_EQ(ConfirmPopup("ERROR", "Перезаписать?"), 1);
    char text[16];
    EXPECT_EQ(PromptPopup("Имя", "Введите имя", text, 5, sizeof text), 0);
    EXPECT_STREQ(text, "abcde");
    std::string path;
    EXPECT_EQ(FileSelectPopup(dir_.c_str(), "*.par", "*.par", "Сохранить", VAL_SAVE_BUTTON, &path),
              VAL_NEW_FILE_SELECTED);
    EXPECT_EQ(path, (dir_ / "new.par").string());
    EXPECT_EQ(GenericMessagePopup("T", "M", "A", "B", ""), 2);
    const auto seen = uitest::Popups();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].title, "INFO");
    EXPECT_EQ(seen[0].text, "Сообщение");
    EXPECT_EQ(seen[1].kind, uitest::PopupKind::Confirm);
    EXPECT_EQ(seen[1].text, "Перезаписать?");
}

TEST_F(UiTest, UnansweredPopupIsReportedAndCancelled)
{
    std::vector<std::string> complaints;
    uitest::OnUnansweredPopup([&](const std::string& what) { complaints.push_back(what); });
    uitest::AnswerMessage();
    EXPECT_EQ(ConfirmPopup("Вопрос", "Удалить?"), 0);   // the next answer is for another kind
    ASSERT_EQ(complaints.size(), 1u);
    EXPECT_NE(complaints[0].find("Удалить?"), std::string::npos);
    MessagePopup("INFO", "ok");
    EXPECT_EQ(uitest::Popups().size(), 2u);
}

TEST_F(UiTest, WorkerThreadCallsLandOnTheUserInterfaceThread)
{
    std::atomic<bool> popupReturned{false};
    std::thread worker([&] {
        EXPECT_EQ(IsUserInterfaceThread(), 0);
        SetCtrlVal(panel_, 3, 42);
        SetCtrlAttribute(panel_, 2, ATTR_LABEL_TEXT, "Готово");
        // A worker never waits for the user: the popup is shown later.
        MessagePopup("ERROR", "Ошибка приёма");
        popupReturned = true;
    });
    worker.join();
    EXPECT_TRUE(popupReturned);
    EXPECT_TRUE(uitest::Popups().empty());   // nothing happened off the interface thread

    uitest::AnswerMessage();
    ProcessSystemEvents();
    int value = 0;
    std::string label;
    GetCtrlVal(panel_, 3, &value);
    GetCtrlAttribute(panel_, 2, ATTR_LABEL_TEXT, &label);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(label, "Готово");
    ASSERT_EQ(uitest::Popups().size(), 1u);
    EXPECT_EQ(uitest::Popups()[0].text, "Ошибка приёма");
}

// A worker's calls land in the order it made them, and a call that answers
// (reading a value) waits until the interface thread has run it.
TEST_F(UiTest, AWorkersCallsLandInOrderAndItsReadsWaitForTheInterfaceThread)
{
    std::atomic<bool> done{false};
    int read = -1;
    std::thread worker([&] {
        for (int v = 1; v <= 50; ++v) SetCtrlVal(panel_, 3, v);
        GetCtrlVal(panel_, 3, &read);
        done = true;
    });
    while (!done) ProcessSystemEvents();
    worker.join();
    EXPECT_EQ(read, 50);
}

// A message nobody waits for holds no window back: one from a worker
// thread, and one of the interface thread while messages are modeless;
// every other popup keeps holding the windows until its answer.
TEST_F(UiTest, MessagesNobodyWaitsForHoldNoWindowBack)
{
    std::thread worker([] { MessagePopup("ERROR", "from a worker"); });
    worker.join();
    uitest::AnswerMessage();
    ProcessSystemEvents();
    SetMessagePopupsModeless(1);
    uitest::AnswerMessage();
    uitest::AnswerConfirm(1);
    MessagePopup("INFO", "while modeless");
    EXPECT_EQ(ConfirmPopup("INFO", "a question"), 1);
    SetMessagePopupsModeless(0);
    uitest::AnswerMessage();
    MessagePopup("INFO", "modal again");
    const auto seen = uitest::Popups();
    ASSERT_EQ(seen.size(), 4u);
    const bool modal[] = {false, false, true, true};
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].modal, modal[i]) << seen[i].text;
}

// A message nobody waits for is a window in front of the main window; when
// the window it stands in front of goes, the box stays on the screen in
// front of the main window then, whether a worker or the interface thread
// asked for it.
TEST_F(UiTest, AMessageNobodyWaitsForOutlivesTheWindowItStoodInFrontOf)
{
    struct Case {
        const char* text;
        bool from_worker;
    };
    const Case cases[] = {{"from a worker", true}, {"while modeless", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DisplayPanel(panel_);
        const int next = LoadPanel(0, file_.c_str(), 5);
        ASSERT_GT(next, 0);
        DisplayPanel(next);
        uitest::ShowMessageWindows(true);
        if (c.from_worker) {
            std::thread worker([&c] { MessagePopup("ERROR", c.text); });
            worker.join();
        } else {
            SetMessagePopupsModeless(1);
            MessagePopup("INFO", c.text);
            SetMessagePopupsModeless(0);
        }
        ProcessSystemEvents();
        DiscardPanel(panel_);
        panel_ = next;
        const std::vector<uitest::MessageWindowSeen> seen = uitest::MessageWindowsSeen();
        uitest::ShowMessageWindows(false);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text, c.text);
        EXPECT_FALSE(seen[0].modal);
        EXPECT_TRUE(seen[0].stayed);
        EXPECT_EQ(seen[0].owner, next);
        EXPECT_TRUE(seen[0].owner_shown);
    }
}

// A floating panel stands in front of the main window, which stays within
// the user's reach; it outlives the main window as a window of its own.
TEST_F(UiTest, AFloatingPanelStandsInFrontWithoutHoldingTheMainWindow)
{
    DisplayPanel(panel_);
    const int floating = LoadPanel(0, file_.c_str(), 5);
    ASSERT_GT(floating, 0);
    SetPanelAttribute(floating, ATTR_FLOATING, 1);
    DisplayPanel(floating);
    EXPECT_TRUE(uitest::KeptInFrontOf(floating, panel_));
    EXPECT_TRUE(uitest::Reachable(panel_));
    EXPECT_TRUE(uitest::IsShown(floating));
    const int popup = LoadPanel(0, file_.c_str(), 5);
    InstallPopup(popup);
    EXPECT_FALSE(uitest::Reachable(panel_)) << "a popup holds the main window back";
    RemovePopup(0);
    DiscardPanel(popup);

    DiscardPanel(panel_);
    panel_ = 0;
    uitest::DeleteDiscardedWindows();
    EXPECT_TRUE(uitest::IsShown(floating)) << "the panel went with the main window";
    EXPECT_EQ(SetCtrlVal(floating, 8, "ok"), 0);
    std::string text;
    GetCtrlVal(floating, 8, &text);
    EXPECT_EQ(text, "ok");
    DiscardPanel(floating);
}

TEST_F(UiTest, DeferredCallsRunLaterOnTheInterfaceThread)
{
    static int calls = 0;
    static bool onUiThread = false;
    calls = 0;
    PostDeferredCall(
        [](void* data) {
            ++*static_cast<int*>(data);
            onUiThread = IsUserInterfaceThread() != 0;
        },
        &calls);
    EXPECT_EQ(calls, 0);
    ProcessSystemEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onUiThread);
}

// An idle call waits while no event loop runs, while a modal popup is
// installed and while a callback handles events itself; it runs once the
// event loop has nothing left to do.
TEST_F(UiTest, AnIdleCallWaitsUntilTheInterfaceIsIdle)
{
    static int idle_runs = 0;
    static int runs_while_held = -1; // seen by a callback while the popup was up
    static int popup = 0;
    idle_runs = 0;
    runs_while_held = -1;
    popup = NewPanel(0, "popup", 10, 10, 50, 100);
    ASSERT_GT(popup, 0);
    PostIdleCall(
        [](void*) {
            ++idle_runs;
            QuitUserInterface(1);
        },
        nullptr);
    ProcessSystemEvents();
    EXPECT_EQ(idle_runs, 0) << "ran with no event loop";
    InstallPopup(popup);
    // The event loop waits for the worker's call with the popup up.
    std::thread worker([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        PostDeferredCall(
            [](void*) {
                ProcessSystemEvents();
                runs_while_held = idle_runs;
                RemovePopup(0);
            },
            nullptr);
    });
    // A loop the idle call never ends is ended after a minute.
    std::mutex mutex;
    std::condition_variable ended_cv;
    bool ended = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!ended_cv.wait_for(lock, std::chrono::minutes(1), [&] { return ended; })) QuitUserInterface(2);
    });
    EXPECT_EQ(RunUserInterface(), 1);
    {
        const std::lock_guard lock(mutex);
        ended = true;
    }
    ended_cv.notify_all();
    watchdog.join();
    worker.join();
    EXPECT_EQ(runs_while_held, 0);
    EXPECT_EQ(idle_runs, 1);
    DiscardPanel(popup);
}

TEST_F(UiTest, UserEventsQueueAndQuitEndsTheLoop)
{
    QueueUserEvent(EVENT_USER, panel_, 2);
    int panel = 0, control = 0;
    EXPECT_EQ(GetUserEvent(0, &panel, &control), EVENT_USER);
    EXPECT_EQ(panel, panel_);
    EXPECT_EQ(control, 2);
    EXPECT_EQ(GetUserEvent(0, &panel, &control), 0);
    EXPECT_EQ(panel, -1);
    PostDeferredCall([](void*) { QuitUserInterface(7); }, nullptr);
    EXPECT_EQ(RunUserInterface(), 7);
}

TEST_F(UiTest, TabPagesArePanelsAndCopiesCanBeInserted)
{
    const std::string uir = std::string(VELMORA_TEST_BIN_DIR) + "/velmora.uir";
    ASSERT_TRUE(RegisterStandInsOf(uir));
    const int main = LoadPanel(0, uir.c_str(), MAINPANEL);
    ASSERT_GT(main, 0);
    const int copy = InsertPanelAsTabPage(main, MAINPANEL_TAB, -1, panel_);
    EXPECT_EQ(copy, 2);
    int page = 0;
    GetPanelHandleFromTabPage(main, MAINPANEL_TAB, copy, &page);
    uitest::PressButton(page, 2);   // the copy has the controls and callbacks of the original
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].panel, page);
    uitest::ChoosePage(main, MAINPANEL_TAB, copy);
    EXPECT_TRUE(uitest::IsShown(page));
    EXPECT_EQ(DeleteTabPage(main, MAINPANEL_TAB, copy, 1), 0);
    int pages = 0;
    GetNumTabPages(main, MAINPANEL_TAB, &pages);
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(GetCtrlVal(page, 2, &pages), UIE_BAD_PANEL);
    DiscardPanel(main);
}

// A page built straight from a panel's definition is the page a copy of the
// loaded panel gives: its controls with their callbacks, the panel's title on
// its tab; a panel the file lacks adds no page.
TEST_F(UiTest, PagesAreBuiltStraightFromAPanelsDefinition)
{
    const int main = NewPanel(0, "main", 0, 0, 400, 600);
    const int tab = NewCtrl(main, CTRL_TAB, "", 10, 10);
    EXPECT_EQ(InsertPanelResourceAsTabPage(main, tab, -1, file_.c_str(), 99), UIE_NO_SUCH_RESOURCE);
    EXPECT_EQ(InsertPanelResourceAsTabPage(main, tab, -1, file_.c_str(), 6), UIE_UNKNOWN_CALLBACK);
    int pages = -1;
    GetNumTabPages(main, tab, &pages);
    EXPECT_EQ(pages, 0);

    const int at = InsertPanelResourceAsTabPage(main, tab, -1, file_.c_str(), 5);
    ASSERT_EQ(at, 0) << GetLastUILoadError();
    int page = 0;
    GetPanelHandleFromTabPage(main, tab, at, &page);
    ASSERT_GT(page, 0);
    EXPECT_NE(page, panel_);
    std::string label;
    GetTabPageAttribute(main, tab, at, ATTR_LABEL_TEXT, &label);
    EXPECT_EQ(label, "Диалог");
    uitest::ChoosePage(main, tab, at);
    EXPECT_TRUE(uitest::IsShown(page));
    uitest::PressButton(page, 2);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].panel, page);
    EXPECT_EQ(events[0].control, 2);
    DiscardPanel(main);
}

} // namespace

// A process that still holds a menu bar when it ends exits cleanly: the bar
// is not torn down after Qt's own static objects have gone.
TEST_F(UiTest, AProcessEndingWithAMenuBarExitsWithItsCode)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string file = file_;
    const int panel = panel_;
    EXPECT_EXIT(
        {
            const int bar = LoadMenuBar(panel, file.c_str(), 3);
            DisplayPanel(panel);
            ProcessSystemEvents();
            std::exit(bar > 0 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

namespace {

// Button texts: a double underscore marks the access key and is not shown,
// a plain "&" is shown as it is; a text too wide for its button widens it.
TEST_F(UiTest, ButtonTextsAreShownWholeWithTheirAccessKeys)
{
    const int ok = NewCtrl(panel_, CTRL_COMMAND_BUTTON, "__OK", 200, 10);
    const int amp = NewCtrl(panel_, CTRL_COMMAND_BUTTON, "offset & scale", 240, 10);
    const int narrow = NewCtrl(panel_, CTRL_COMMAND_BUTTON, "A rather long command text", 280, 10);
    SetCtrlAttribute(panel_, narrow, ATTR_WIDTH, 30);
    SetCtrlAttribute(panel_, narrow, ATTR_LABEL_TEXT, "A rather long command text");
    EXPECT_EQ(uitest::ShownText(panel_, ok), "OK");
    EXPECT_EQ(uitest::AccessKey(panel_, ok), 'O');
    EXPECT_EQ(uitest::ShownText(panel_, amp), "offset & scale");
    EXPECT_EQ(uitest::AccessKey(panel_, amp), 0);
    // The same conversions when a language table sets the texts later.
    const int check = NewCtrl(panel_, CTRL_CHECK_BOX, "", 320, 10);
    SetCtrlAttribute(panel_, check, ATTR_LABEL_TEXT, "use user's coefficents for offset & scale");
    EXPECT_EQ(uitest::ShownText(panel_, check), "use user's coefficents for offset & scale");
    SetCtrlAttribute(panel_, amp, ATTR_LABEL_TEXT, "__Apply");
    EXPECT_EQ(uitest::ShownText(panel_, amp), "Apply");
    EXPECT_EQ(uitest::AccessKey(panel_, amp), 'A');
    // A text message shows its label as its text.
    const int message = NewCtrl(panel_, CTRL_TEXT_MSG, "Статус", 360, 10);
    SetCtrlAttribute(panel_, message, ATTR_LABEL_TEXT, "Status");
    std::string shown;
    GetCtrlVal(panel_, message, &shown);
    EXPECT_EQ(shown, "Status");
    int width = 0;
    GetCtrlAttribute(panel_, narrow, ATTR_WIDTH, &width);
    EXPECT_GT(width, 100);
    for (const std::string& problem : uitest::LayoutProblems(panel_))
        EXPECT_EQ(problem.find("wider than its control"), std::string::npos) << problem;
}

// A ring narrower than its chosen item cuts it; the check follows the choice.
TEST_F(UiTest, ARingNarrowerThanItsChosenItemCutsIt)
{
    const int ring = NewCtrl(panel_, CTRL_RING, "", 200, 10);
    EXPECT_TRUE(uitest::RingShowsItemWhole(panel_, ring)) << "no items";
    InsertListItem(panel_, ring, -1, "Discrimnator1", 0);
    InsertListItem(panel_, ring, -1, "Di", 1);
    for (const auto& [width, item, whole] : {std::tuple{40, 0, false}, std::tuple{40, 1, true},
                                              std::tuple{160, 0, true}}) {
        SetCtrlAttribute(panel_, ring, ATTR_WIDTH, width);
        SetCtrlIndex(panel_, ring, item);
        EXPECT_EQ(uitest::RingShowsItemWhole(panel_, ring), whole) << width << " pixels, item " << item;
    }
}

// The layout check judges a tab page by the page area its tab control gives
// it, whether or not the panel was ever shown, and reports a column header
// its column cuts.
TEST_F(UiTest, LayoutCheckSeesPagesAtTheirSizeAndCutColumnHeaders)
{
    std::ofstream(dir_ / "pages.uir") << R"(
panel 7 PAGES
  size 700 500
  control 2 TAB tab
    at 10 10
    size 300 200
    page ONE "One"
      control 2 INSIDE button
        label "In"
        at 100 10
        size 100 30
      end
      control 3 LOW button
        label "Low"
        at 150 120
        size 100 30
      end
      control 4 WIDE button
        label "Wide"
        at 10 10
        size 400 30
      end
    end
  end
  control 3 TABLE table
    at 300 10
    size 400 100
    column "Name" 80 string
    column "A header much wider than its column" 60
  end
end
)";
    const int panel = LoadPanel(0, (dir_ / "pages.uir").string().c_str(), 7);
    ASSERT_GT(panel, 0) << GetLastUILoadError();
    int page = 0;
    ASSERT_EQ(GetPanelHandleFromTabPage(panel, 2, 0, &page), 0);
    std::string onPage;
    for (const std::string& p : uitest::LayoutProblems(page)) onPage += p + "\n";
    EXPECT_NE(onPage.find("WIDE control \"Wide\" reaches past"), std::string::npos) << onPage;
    EXPECT_NE(onPage.find("LOW control \"Low\" reaches past"), std::string::npos) << onPage;
    EXPECT_EQ(onPage.find("INSIDE"), std::string::npos) << onPage;
    std::string onPanel;
    for (const std::string& p : uitest::LayoutProblems(panel)) onPanel += p + "\n";
    EXPECT_NE(onPanel.find("column \"A header much wider than its column\" is wider than its column"),
              std::string::npos)
        << onPanel;
    EXPECT_EQ(onPanel.find("\"Name\""), std::string::npos) << onPanel;
    DiscardPanel(panel);
}

// On a screen of a given size: a dialog opens centred over the main window,
// wherever that stands, and a dialog larger than the screen opens with its
// top left corner on the screen.
TEST_F(UiTest, DialogsOpenOverTheMainWindowOnTheScreenTheyHave)
{
    constexpr int ScreenWidth = 1600, ScreenHeight = 1000;
    uitest::PretendScreen(ScreenWidth, ScreenHeight);
    int height = 0, width = 0;
    GetScreenSize(&height, &width);
    EXPECT_EQ(width, ScreenWidth);
    EXPECT_EQ(height, ScreenHeight);
    struct Case {
        int main_left, main_top, dialog_width, dialog_height;
    };
    const Case cases[] = {
        {200, 90, 400, 300},    // the main window in the middle
        {0, 0, 400, 300},       // in the top left corner: the dialog still over its centre
        {1100, 600, 800, 600},  // near the bottom right: the dialog kept on the screen
        {100, 50, 1800, 1200},  // a dialog larger than the screen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.main_left) + "," + std::to_string(c.main_top));
        HidePanel(panel_);
        SetPanelAttribute(panel_, ATTR_LEFT, c.main_left);
        SetPanelAttribute(panel_, ATTR_TOP, c.main_top);
        DisplayPanel(panel_);
        const Rect main = uitest::ScreenRect(panel_);
        const int dialog = LoadPanel(0, file_.c_str(), 5);
        ASSERT_GT(dialog, 0);
        SetPanelAttribute(dialog, ATTR_WIDTH, c.dialog_width);
        SetPanelAttribute(dialog, ATTR_HEIGHT, c.dialog_height);
        InstallPopup(dialog);
        const Rect r = uitest::ScreenRect(dialog);
        const bool fits = r.width <= ScreenWidth && r.height <= ScreenHeight;
        if (fits) {
            EXPECT_GE(r.left, 0);
            EXPECT_GE(r.top, 0);
            EXPECT_LE(r.left + r.width, ScreenWidth);
            EXPECT_LE(r.top + r.height, ScreenHeight);
            const int wanted_left = std::clamp(main.left + main.width / 2 - r.width / 2, 0, ScreenWidth - r.width);
            const int wanted_top = std::clamp(main.top + main.height / 2 - r.height / 2, 0, ScreenHeight - r.height);
            EXPECT_NEAR(r.left, wanted_left, 2);
            EXPECT_NEAR(r.top, wanted_top, 2);
        } else {
            EXPECT_EQ(r.left, 0);
            EXPECT_EQ(r.top, 0);
        }
        RemovePopup(0);
        DiscardPanel(dialog);
    }
    uitest::PretendScreen(0, 0);
}

// A message of a few lines and one of hundreds both open on a 1000 px
// screen with their OK button on it, and keep the whole text.
TEST_F(UiTest, MessagePopupsStayOnTheScreenWhateverTheirLength)
{
    constexpr int ScreenWidth = 1600, ScreenHeight = 1000;
    uitest::PretendScreen(ScreenWidth, ScreenHeight);
    for (const int lines : {3, 300}) {
        std::string text;
        for (int i = 0; i < lines; ++i) {
            if (i) text += '\n';
            text += "Line ";
            text += std::to_string(i + 1);
        }
        const uitest::MessageLook look = uitest::MessagePopupLook("INFO", text);
        SCOPED_TRACE(lines);
        EXPECT_GE(look.window.top, 0);
        EXPECT_LE(look.window.top + look.window.height, ScreenHeight);
        EXPECT_LE(look.window.left + look.window.width, ScreenWidth);
        ASSERT_GT(look.ok.height, 0);
        EXPECT_GE(look.ok.top, look.window.top);
        EXPECT_LE(look.ok.top + look.ok.height, ScreenHeight);
        EXPECT_EQ(look.text, text);
    }
    uitest::PretendScreen(0, 0);
}

// A window the user sizes stops at the smallest size the program allows;
// the menu band comes on top of it.
TEST_F(UiTest, AWindowIsNotSizedBelowItsSmallest)
{
    LoadMenuBar(panel_, file_.c_str(), 3);
    SetPanelAttribute(panel_, ATTR_MIN_SIZING_WIDTH, 300);
    SetPanelAttribute(panel_, ATTR_MIN_SIZING_HEIGHT, 200);
    DisplayPanel(panel_);
    uitest::ResizePanel(panel_, 100, 100);
    int width = 0, height = 0, smallest = 0;
    GetPanelAttribute(panel_, ATTR_WIDTH, &width);
    GetPanelAttribute(panel_, ATTR_HEIGHT, &height);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 200);
    GetPanelAttribute(panel_, ATTR_MIN_SIZING_HEIGHT, &smallest);
    EXPECT_EQ(smallest, 200);
}

// A dialog opens centred over the main window, and a window never opens
// partly off the screen.
TEST_F(UiTest, WindowsOpenOverTheMainWindowAndOnTheScreen)
{
    SetPanelAttribute(panel_, ATTR_LEFT, 100);
    SetPanelAttribute(panel_, ATTR_TOP, 80);
    DisplayPanel(panel_);
    const Rect main = uitest::ScreenRect(panel_);
    const int dialog = NewPanel(0, "dialog", 0, 0, 120, 200);
    // NewPanel places it where asked; a panel loaded from the file is not placed.
    const int loaded = LoadPanel(0, file_.c_str(), 5);
    ASSERT_GT(loaded, 0);
    InstallPopup(loaded);
    const Rect popup = uitest::ScreenRect(loaded);
    EXPECT_NEAR(popup.left + popup.width / 2, main.left + main.width / 2, 2);
    EXPECT_NEAR(popup.top + popup.height / 2, main.top + main.height / 2, 2);
    RemovePopup(0);
    DiscardPanel(loaded);
    DiscardPanel(dialog);
    // A main window pushed off the screen comes back onto it when shown again.
    HidePanel(panel_);
    SetPanelAttribute(panel_, ATTR_LEFT, 100000);
    DisplayPanel(panel_);
    const Rect back = uitest::ScreenRect(panel_);
    int screen_width = 0;
    GetScreenSize(nullptr, &screen_width);
    EXPECT_LE(back.left + back.width, std::max(screen_width, back.width));
}

// A frame's label is the title of its group: shown inside the frame's top
// left corner, so a control just above the frame is clear of it and a
// control put over it is told.
TEST_F(UiTest, AFrameShowsItsTitleInsideItsTopLeftCorner)
{
    const int panel = NewPanel(0, "frames", 0, 0, 200, 300);
    const int frame = NewCtrl(panel, CTRL_DECORATION, "Group", 30, 10);
    SetCtrlAttribute(panel, frame, ATTR_WIDTH, 200);
    SetCtrlAttribute(panel, frame, ATTR_HEIGHT, 100);
    NewCtrl(panel, CTRL_CHECK_BOX, "above", 8, 10);
    const int inside = NewCtrl(panel, CTRL_CHECK_BOX, "inside", 56, 20);
    EXPECT_EQ(uitest::ShownText(panel, frame), "Group");
    std::string all;
    for (const std::string& problem : uitest::LayoutProblems(panel)) all += problem + "\n";
    EXPECT_TRUE(all.empty()) << all;
    SetCtrlAttribute(panel, inside, ATTR_TOP, 34);
    all.clear();
    for (const std::string& problem : uitest::LayoutProblems(panel)) all += problem + "\n";
    EXPECT_NE(all.find("\"Group\""), std::string::npos) << all;
    DiscardPanel(panel);
}

// Every page of a tab control has the room of the page shown, also a page
// that has never been shown: a control wider than that room is told.
TEST_F(UiTest, APageNotShownHasTheRoomOfTheTabControl)
{
    const int panel = NewPanel(0, "pages", 0, 0, 300, 500);
    const int tab = NewCtrl(panel, CTRL_TAB, "", 10, 10);
    SetCtrlAttribute(panel, tab, ATTR_WIDTH, 480);
    SetCtrlAttribute(panel, tab, ATTR_HEIGHT, 260);
    InsertTabPage(panel, tab, -1, "one");
    InsertTabPage(panel, tab, -1, "two");
    int second = 0;
    GetPanelHandleFromTabPage(panel, tab, 1, &second);
    ASSERT_GT(second, 0);
    const int wide = NewCtrl(second, CTRL_COMMAND_BUTTON, "wide", 10, 10);
    SetCtrlAttribute(second, wide, ATTR_WIDTH, 440);
    DisplayPanel(panel);
    EXPECT_TRUE(uitest::LayoutProblems(second).empty());
    SetCtrlAttribute(second, wide, ATTR_WIDTH, 560);
    const std::vector<std::string> problems = uitest::LayoutProblems(second);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("reaches past"), std::string::npos) << problems[0];
    DiscardPanel(panel);
}

// A page built on a tab control that has not laid out its pages yet (a
// window not shown, or a page inserted a moment ago) reports the room the
// tab control gives it, with or without its tabs, and follows a new size of
// the tab control at once.
TEST_F(UiTest, APageHasTheSizeOfItsTabControlFromTheStart)
{
    const int panel = NewPanel(0, "pages", 0, 0, 900, 1300);
    struct Case {
        int tabs_visible, width, height;
    };
    for (const Case c : {Case{1, 1184, 646}, Case{0, 1184, 646}, Case{0, 300, 200}}) {
        const int tab = NewCtrl(panel, CTRL_TAB, "", 10, 10);
        SetCtrlAttribute(panel, tab, ATTR_WIDTH, c.width);
        SetCtrlAttribute(panel, tab, ATTR_HEIGHT, c.height);
        SetCtrlAttribute(panel, tab, ATTR_TABS_VISIBLE, c.tabs_visible);
        ASSERT_EQ(InsertPanelAsTabPage(panel, tab, -1, panel_), 0);
        int page = 0, width = 0, height = 0;
        GetPanelHandleFromTabPage(panel, tab, 0, &page);
        GetPanelAttribute(page, ATTR_WIDTH, &width);
        GetPanelAttribute(page, ATTR_HEIGHT, &height);
        const std::string what = "tabs " + std::to_string(c.tabs_visible) + ", " + std::to_string(c.width);
        // Only the frame, and the tabs when shown, take room from the page.
        EXPECT_GE(width, c.width - 10) << what;
        EXPECT_LE(width, c.width) << what;
        EXPECT_GE(height, c.height - (c.tabs_visible ? 45 : 10)) << what;
        EXPECT_LE(height, c.height - (c.tabs_visible ? 15 : 0)) << what;

        SetCtrlAttribute(panel, tab, ATTR_WIDTH, c.width + 100);
        int wider = 0;
        GetPanelAttribute(page, ATTR_WIDTH, &wider);
        EXPECT_EQ(wider, width + 100) << what;
        DiscardCtrl(panel, tab);
    }
    DiscardPanel(panel);
}

// A text message sized to its text follows its text and its font; other
// controls have no such size.
TEST_F(UiTest, ATextMessageSizedToItsTextFollowsIt)
{
    const int panel = NewPanel(0, "texts", 0, 0, 200, 1000);
    const int text = NewCtrl(panel, CTRL_TEXT_MSG, "", 10, 10);
    auto width = [&] {
        int w = 0;
        GetCtrlAttribute(panel, text, ATTR_WIDTH, &w);
        return w;
    };
    // Given a width of its own, it keeps it whatever its text.
    SetCtrlAttribute(panel, text, ATTR_WIDTH, 150);
    const int unsized = width();
    SetCtrlVal(panel, text, "A:");
    EXPECT_EQ(width(), unsized);
    ASSERT_EQ(SetCtrlAttribute(panel, text, ATTR_SIZE_TO_TEXT, 1), 0);
    const int short_text = width();
    EXPECT_LT(short_text, unsized);
    SetCtrlVal(panel, text, "A caption far longer than the box it was made with");
    const int long_text = width();
    EXPECT_GT(long_text, unsized);
    SetCtrlAttribute(panel, text, ATTR_TEXT_POINT_SIZE, 20);
    EXPECT_GT(width(), long_text);
    for (const std::string& problem : uitest::LayoutProblems(panel)) ADD_FAILURE() << problem;
    const int button = NewCtrl(panel, CTRL_COMMAND_BUTTON, "B", 100, 10);
    EXPECT_EQ(SetCtrlAttribute(panel, button, ATTR_SIZE_TO_TEXT, 1), UIE_BAD_ATTRIBUTE);
    DiscardPanel(panel);
}

// With contents scaling on, a smaller panel takes its controls and the
// controls of its tab pages along; with it off, a new size leaves
// them where they are.
TEST_F(UiTest, APanelScaledDownTakesItsControlsAlong)
{
    const int panel = NewPanel(0, "scaled", 0, 0, 400, 800);
    const int button = NewCtrl(panel, CTRL_COMMAND_BUTTON, "Go", 100, 200);
    SetCtrlAttribute(panel, button, ATTR_WIDTH, 120);
    SetCtrlAttribute(panel, button, ATTR_HEIGHT, 40);
    const int tab = NewCtrl(panel, CTRL_TAB, "", 200, 10);
    SetCtrlAttribute(panel, tab, ATTR_WIDTH, 600);
    SetCtrlAttribute(panel, tab, ATTR_HEIGHT, 180);
    InsertTabPage(panel, tab, -1, "one");
    int page = 0;
    GetPanelHandleFromTabPage(panel, tab, 0, &page);
    const int inside = NewCtrl(page, CTRL_COMMAND_BUTTON, "In", 20, 400);
    const int table = NewCtrl(panel, CTRL_TABLE, "", 10, 500);
    InsertTableColumns(panel, table, -1, 1, VAL_CELL_NUMERIC);
    SetTableColumnAttribute(panel, table, 1, ATTR_COLUMN_WIDTH, 200);
    DisplayPanel(panel);

    SetPanelAttribute(panel, ATTR_SCALE_CONTENTS_ON_RESIZE, 1);
    SetPanelAttribute(panel, ATTR_WIDTH, 400);
    SetPanelAttribute(panel, ATTR_HEIGHT, 200);
    SetPanelAttribute(panel, ATTR_SCALE_CONTENTS_ON_RESIZE, 0);
    struct Expected {
        int panel, control, attribute, value;
    };
    const Expected cases[] = {
        {panel, button, ATTR_LEFT, 100}, {panel, button, ATTR_TOP, 50},    {panel, button, ATTR_WIDTH, 60},
        {panel, button, ATTR_HEIGHT, 20}, {panel, tab, ATTR_WIDTH, 300},    {page, inside, ATTR_LEFT, 200},
        {page, inside, ATTR_TOP, 10},
    };
    for (const Expected& e : cases) {
        int v = 0;
        GetCtrlAttribute(e.panel, e.control, e.attribute, &v);
        EXPECT_EQ(v, e.value) << "control " << e.control << " attribute " << e.attribute;
    }

    int column = 0;
    GetTableColumnAttribute(panel, table, 1, ATTR_COLUMN_WIDTH, &column);
    EXPECT_EQ(column, 100) << "a table's columns scale with it";

    SetPanelAttribute(panel, ATTR_WIDTH, 800);
    int left = 0;
    GetCtrlAttribute(panel, button, ATTR_LEFT, &left);
    EXPECT_EQ(left, 100) << "scaling is off again";
    DiscardPanel(panel);
}

// One tab takes a label font of its own; its neighbours keep the bar's, and
// every tab's text stays what the program gave it.
TEST_F(UiTest, ATabLabelHasAFontOfItsOwn)
{
    const int panel = NewPanel(0, "tabs", 0, 0, 300, 500);
    const int tab = NewCtrl(panel, CTRL_TAB, "", 10, 10);
    SetCtrlAttribute(panel, tab, ATTR_WIDTH, 480);
    SetCtrlAttribute(panel, tab, ATTR_HEIGHT, 260);
    InsertTabPage(panel, tab, -1, "host");
    InsertTabPage(panel, tab, -1, "Plug");
    std::string hostFont;
    int hostSize = 0;
    GetTabPageAttribute(panel, tab, 0, ATTR_LABEL_FONT, &hostFont);
    GetTabPageAttribute(panel, tab, 0, ATTR_LABEL_POINT_SIZE, &hostSize);
    ASSERT_NE(hostSize, 29);

    EXPECT_EQ(SetTabPageAttribute(panel, tab, 1, ATTR_LABEL_FONT, "Courier"), 0);
    EXPECT_EQ(SetTabPageAttribute(panel, tab, 1, ATTR_LABEL_POINT_SIZE, 29), 0);
    EXPECT_EQ(SetTabPageAttribute(panel, tab, 1, ATTR_LABEL_BOLD, 1), 0);
    // An empty family keeps the font; a size of 0 is no size.
    EXPECT_EQ(SetTabPageAttribute(panel, tab, 1, ATTR_LABEL_FONT, ""), 0);
    EXPECT_EQ(SetTabPageAttribute(panel, tab, 1, ATTR_LABEL_POINT_SIZE, 0), UIE_BAD_ATTRIBUTE);
    EXPECT_EQ(SetTabPageAttribute(panel, tab, 2, ATTR_LABEL_BOLD, 1), UIE_INDEX_OUT_OF_RANGE);

    std::string font;
    int size = 0, bold = 0;
    GetTabPageAttribute(panel, tab, 1, ATTR_LABEL_FONT, &font);
    GetTabPageAttribute(panel, tab, 1, ATTR_LABEL_POINT_SIZE, &size);
    GetTabPageAttribute(panel, tab, 1, ATTR_LABEL_BOLD, &bold);
    EXPECT_EQ(font, "Courier");
    EXPECT_EQ(size, 29);
    EXPECT_EQ(bold, 1);
    GetTabPageAttribute(panel, tab, 0, ATTR_LABEL_FONT, &font);
    GetTabPageAttribute(panel, tab, 0, ATTR_LABEL_POINT_SIZE, &size);
    GetTabPageAttribute(panel, tab, 0, ATTR_LABEL_BOLD, &bold);
    EXPECT_EQ(font, hostFont);
    EXPECT_EQ(size, hostSize);
    EXPECT_EQ(bold, 0);

    // Shown and drawn, the tab reads as before and the larger label fits its tab.
    DisplayPanel(panel);
    ProcessDrawEvents();
    std::string label;
    GetTabPageAttribute(panel, tab, 1, ATTR_LABEL_TEXT, &label);
    EXPECT_EQ(label, "Plug");
    const std::vector<uitest::TextSeen> seen = uitest::VisibleTexts(panel);
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const uitest::TextSeen& t) {
        return t.where == "page 1" && t.text == "Plug";
    }));
    std::string all;
    for (const std::string& problem : uitest::LayoutProblems(panel)) all += problem + "\n";
    EXPECT_TRUE(all.empty()) << all;
    DiscardPanel(panel);
}

// A gauge or meter with digits on writes its scale numbers and its value;
// with them off, none.
TEST_F(UiTest, GaugesAndMetersShowTheirDigitsWhenAsked)
{
    struct Case {
        int style;
        double low, high, value;
        int precision;
        std::vector<std::string> scale;
        std::string reading;
    };
    const Case cases[] = {
        {CTRL_GAUGE, 0.0, 10.0, 2.5, 2, {"0", "2.5", "5", "7.5", "10"}, "2.50"},
        {CTRL_METER, -1.0, 1.0, -0.4, 1, {"-1", "-0.5", "0", "0.5", "1"}, "-0.4"},
        {CTRL_GAUGE, 0.0, 300.0, 300.0, 0, {"0", "75", "150", "225", "300"}, "300"},
    };
    const int panel = NewPanel(0, "dials", 0, 0, 300, 500);
    for (const Case& k : cases) {
        const int dial = NewCtrl(panel, k.style, "", 20, 20);
        SetCtrlAttribute(panel, dial, ATTR_MIN_VALUE, k.low);
        SetCtrlAttribute(panel, dial, ATTR_MAX_VALUE, k.high);
        SetCtrlAttribute(panel, dial, ATTR_PRECISION, k.precision);
        SetCtrlVal(panel, dial, k.value);
        EXPECT_FALSE(uitest::DialDigits(panel, dial).shown) << k.reading;

        SetCtrlAttribute(panel, dial, ATTR_SHOW_DIG_DISP, 1);
        DisplayPanel(panel);
        ProcessDrawEvents();
        uitest::DialDigitsSeen seen = uitest::DialDigits(panel, dial);
        EXPECT_TRUE(seen.shown);
        EXPECT_EQ(seen.scale, k.scale);
        EXPECT_EQ(seen.value, k.reading);

        SetCtrlAttribute(panel, dial, ATTR_SHOW_DIG_DISP, 0);
        seen = uitest::DialDigits(panel, dial);
        EXPECT_FALSE(seen.shown);
        EXPECT_TRUE(seen.scale.empty());
        EXPECT_TRUE(seen.value.empty());
        DiscardCtrl(panel, dial);
    }
    const int tank = NewCtrl(panel, CTRL_TANK, "", 20, 20);
    SetCtrlAttribute(panel, tank, ATTR_SHOW_DIG_DISP, 1);
    EXPECT_FALSE(uitest::DialDigits(panel, tank).shown);
    DiscardPanel(panel);
}

// A check box and a button show their label as their own text: the label
// colour is drawn there.
TEST_F(UiTest, ACheckBoxAndAButtonDrawTheirLabelInItsColour)
{
    const int panel = NewPanel(0, "labels", 0, 0, 200, 300);
    const int box = NewCtrl(panel, CTRL_CHECK_BOX, "Channel 1", 10, 10);
    const int button = NewCtrl(panel, CTRL_COMMAND_BUTTON, "Calibrate", 40, 10);
    DisplayPanel(panel);
    EXPECT_EQ(uitest::ShownOnScreen(panel, box).Tinted(0x008000), 0);
    SetCtrlAttribute(panel, box, ATTR_LABEL_COLOR, 0x008000);
    SetCtrlAttribute(panel, button, ATTR_LABEL_COLOR, 0xFF0000);
    EXPECT_GT(uitest::ShownOnScreen(panel, box).Tinted(0x008000), 0);
    EXPECT_EQ(uitest::ShownOnScreen(panel, box).Tinted(0xFF0000), 0);
    EXPECT_GT(uitest::ShownOnScreen(panel, button).Tinted(0xFF0000), 0);
    DiscardPanel(panel);
}

// A control's look reaches the screen when it changes, and going back
// shows the control as it was: bold text on a ring, a button, a numeric
// control and a text message.
TEST_F(UiTest, ALookChangedAndChangedBackShowsAsBefore)
{
    const int panel = NewPanel(0, "looks", 0, 0, 200, 400);
    struct Case {
        int style;
        const char* label;
        int attribute;
        int changed;
        int back;
    };
    const Case cases[] = {
        {CTRL_RING, "Units", ATTR_TEXT_BOLD, 1, 0},
        {CTRL_COMMAND_BUTTON, "Calibrate", ATTR_TEXT_BOLD, 1, 0},
        {CTRL_NUMERIC, "Rate", ATTR_TEXT_BOLD, 1, 0},
        {CTRL_TEXT_MSG, "Ready", ATTR_TEXT_BOLD, 1, 0},
    };
    for (const Case& c : cases) {
        const int control = NewCtrl(panel, c.style, c.label, 40, 10);
        if (c.style == CTRL_RING) InsertListItem(panel, control, -1, "seconds", 1);
        DisplayPanel(panel);
        if (c.style == CTRL_NUMERIC) SetCtrlVal(panel, control, 12.5);
        if (c.style == CTRL_TEXT_MSG) SetCtrlVal(panel, control, "Ready to record");
        const uitest::ShownPixels before = uitest::ShownOnScreen(panel, control);
        SetCtrlAttribute(panel, control, c.attribute, c.changed);
        EXPECT_NE(uitest::ShownOnScreen(panel, control), before) << c.label;
        SetCtrlAttribute(panel, control, c.attribute, c.back);
        EXPECT_EQ(uitest::ShownOnScreen(panel, control), before) << c.label;
        DiscardCtrl(panel, control);
    }
    DiscardPanel(panel);
}

// What the screen shows of a graph drawn only when refreshed changes with
// the refresh, not before.
TEST_F(UiTest, TheScreenShowsAGraphAsItWasLastDrawn)
{
    const int panel = NewPanel(0, "screen", 0, 0, 200, 300);
    const int graph = NewCtrl(panel, CTRL_GRAPH, "", 10, 10);
    SetCtrlAttribute(panel, graph, ATTR_REFRESH_GRAPH, 0);
    DisplayPanel(panel);
    RefreshGraph(panel, graph);
    const uitest::ShownPixels empty = uitest::ShownOnScreen(panel, graph);
    ASSERT_FALSE(empty.rgb.empty());
    const double xs[] = {0.0, 5.0, 10.0}, ys[] = {0.0, 10.0, 0.0};
    PlotXY(panel, graph, xs, ys, 3, VAL_DOUBLE, VAL_DOUBLE, VAL_THIN_LINE, VAL_EMPTY_SQUARE, VAL_SOLID, 1, 0xFF0000);
    EXPECT_EQ(uitest::ShownOnScreen(panel, graph), empty);
    RefreshGraph(panel, graph);
    EXPECT_GT(uitest::ShownOnScreen(panel, graph).Tinted(0xFF0000), 0);
    DiscardPanel(panel);
    EXPECT_TRUE(uitest::ShownOnScreen(panel, graph).rgb.empty()) << "a control that is gone shows nothing";
}

} // namespace

// A family stands in a font of its own or of its metrics that holds
// Cyrillic letters (Arial's by Liberation Sans, which the install script
// brings), never in the fall-back any unknown name gets.
TEST(ToolkitFonts, AFamilyStandsOnlyInItsOwnOrItsMetricsFont)
{
    struct Case {
        const char* family;
        const char* standing;
    };
    for (const Case& c : {Case{"Arial", "Liberation Sans"}, Case{"Liberation Sans", "Liberation Sans"},
                          Case{"DejaVu Sans", "DejaVu Sans"}, Case{"No Such Family Of Fonts", ""}, Case{"", ""}})
        EXPECT_EQ(FontStandingFor(c.family), c.standing) << c.family;
}

// The toolkit's own texts follow the language chosen for them (Russian from
// the toolkit's translations, which the install script brings), and a
// popup asked for without a title shows a blank one, not the program's name.
TEST(ToolkitLanguage, PromptButtonsFollowTheLanguageAndAnEmptyTitleStaysBlank)
{
    struct Case {
        const char* language;
        const char* cancel;
    };
    for (const Case& c : {Case{"ru", "Отмена"}, Case{"en", "Cancel"}}) {
        ASSERT_EQ(SetToolkitLanguage(c.language), 0) << c.language;
        const uitest::DialogLook look = uitest::PromptLook("", "Serial number?");
        EXPECT_NE(std::find(look.buttons.begin(), look.buttons.end(), c.cancel), look.buttons.end()) << c.language;
        EXPECT_EQ(look.title, " ");
    }
}

