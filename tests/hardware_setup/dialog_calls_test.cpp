// The device calls of the digital-line and DAC dialogs, the TTL word of
// start-up, the crate-server test, the KMX3 calibration after a rate change
// and the adding of an RX910 by its address, through the program's own
// wiring over the simulated devices of the default set: a call that never
// answers is told within the call limit.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "board/wvorax_sim_control.h"
#include "engine/device_calls.h"
#include "hardware_setup/boardmenu_rx910.h"
#include "hardware_setup/boardmenu_servers.h"
#include "outputs_fixture.h"
#include "rx/rx_sim_control.h"
#include "tests/support/let_program_run.h"
#include "velmora_uir.h"

namespace {

constexpr const char* kBoard = "5T012345"; // U72B in slot 0
constexpr int kBoardSlot = 0;

// Set by the test once the device that never answers may answer at last.
std::atomic<bool> g_may_answer{false};

// A late call moves the program's clock a second past the 10 s a call is
// promised at most (a fixed time, so that a longer limit fails), then waits
// until the test lets it answer.
void AnswerOnlyWhenLetGo(std::uint32_t)
{
    util::AdvanceManualClock(11'000'000'000);
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!g_may_answer.load() && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The crate-server dialog while a case has it open.
int g_servers_panel = -1;
// The rows of the tree before a module is added.
int g_rows_before = 0;

std::string StatusOf(int panel, int control)
{
    std::string text;
    if (panel > 0) GetCtrlVal(panel, control, &text);
    return text;
}

// Parameters: the case (kSlowCases) and the language.
class DialogCallsTest : public OutputsDialogs, public ::testing::WithParamInterface<std::tuple<int, int>> {
public:
    static int Row(std::string_view serial) { return RowOf(serial); }
    void OpenSetup(const std::string& serial) { Open(serial); }

protected:
    void SetUp() override
    {
        OutputsDialogs::SetUp();
        Language = std::get<1>(GetParam());
    }

    void TearDown() override
    {
        if (g_servers_panel > 0) uitest::PressButton(g_servers_panel, KmxAddressExit);
        g_servers_panel = -1;
        OutputsDialogs::TearDown();
    }
};

// One device call the interface thread makes: how the test makes it never
// answer (slow(true); slow(false) lifts it), opens its window and asks for
// it (answering `prompt` first when not null), how many calls the device
// takes for the one asked (in the call record, from `logged`, once it has
// answered), what the user is told, and what the window shows once told
// (an empty status: no earlier success stays shown as this one's; no row
// added to the tree).
struct SlowCase {
    const char* what;
    std::function<void(bool)> slow;
    std::function<void(DialogCallsTest&)> open;
    const char* prompt;
    std::function<void()> ask;
    const char* logged;
    long calls;
    std::array<const char*, 2> told;
    std::function<std::string()> shown; // nullptr: nothing shown
};

constexpr std::uint32_t kNeverMs = 3'600'000;

// A crate module's call made slow.
std::function<void(bool)> SlowKmx(const char* serial, const char* call)
{
    return [serial, call](bool on) { kmxsim::SlowCall(serial, call, on ? kNeverMs : 0); };
}

// Opens the panel and asks once while the device answers, so that the
// status shows a success.
void OpenTtlPanelAfter(const char* serial, int control)
{
    RunTtlPanel(DialogCallsTest::Row(serial));
    uitest::PressButton(TtlPanel, control);
}
std::string TtlStatusShown() { return StatusOf(TtlPanel, TtlStatus); }

const std::array<const char*, 2> kKmx81Write = {
    "Модуль KMX81 (81001) не ответил на установку выходов ТТЛ за 10 с; действие не выполнено.",
    "Module KMX81 (81001) did not answer the setting of its TTL outputs within 10 s; it was not done."};
const std::array<const char*, 2> kKmx82Read = {
    "Модуль KMX82 (82002) не ответил на опрос входов ТТЛ за 10 с; действие не выполнено.",
    "Module KMX82 (82002) did not answer the reading of its TTL inputs within 10 s; it was not done."};

const SlowCase kSlowCases[] = {
    {"a line switched in the TTL panel", SlowKmx("81001", "KMX81_WritePort"),
     [](DialogCallsTest&) { OpenTtlPanelAfter("81001", TtlOutCtrls[1]); }, nullptr,
     [] { uitest::PressButton(TtlPanel, TtlOutCtrls[2]); }, "KMX81_WritePort 81001", 1, kKmx81Write, TtlStatusShown},
    {"the TTL panel's single input", SlowKmx("82002", "KMX82_ReadPort"),
     [](DialogCallsTest&) { OpenTtlPanelAfter("82002", TtlSingleInput); }, nullptr,
     [] { uitest::PressButton(TtlPanel, TtlSingleInput); }, "KMX82_ReadPort 82002", 1, kKmx82Read, TtlStatusShown},
    {"the TTL panel's cyclic input", SlowKmx("82002", "KMX82_ReadPort"),
     [](DialogCallsTest&) { OpenTtlPanelAfter("82002", TtlSingleInput); }, nullptr,
     [] {
         uitest::PressButton(TtlPanel, TtlCyclicInput);
         uitest::TickTimer(TtlPanel, TTL_P_TTLTIMER);
     },
     "KMX82_ReadPort 82002", 1, kKmx82Read, TtlStatusShown},
    {"the KMX82 group configuration", SlowKmx("82002", "KMX82_Config"),
     [](DialogCallsTest&) { RunTtlPanel(DialogCallsTest::Row("82002")); }, nullptr,
     [] { uitest::PressButton(TtlPanel, TTL_P_KMX82CFG); }, "KMX82_Config 82002", 1,
     {"Модуль KMX82 (82002) не ответил на настройку групп линий за 10 с; действие не выполнено.",
      "Module KMX82 (82002) did not answer the configuration of its line groups within 10 s; it was not done."},
     nullptr},
    {"the TTL word at the end of start-up", SlowKmx("81001", "KMX81_WritePort"), [](DialogCallsTest&) {}, nullptr,
     [] { StartUpCalls.board_set_ttl(DialogCallsTest::Row("81001")); }, "KMX81_WritePort 81001", 1, kKmx81Write,
     nullptr},
    // The board's DAC request writes both of its outputs.
    {"the DAC dialog", [](bool on) { sim::vorax::SlowIo(kBoardSlot, on ? kNeverMs : 0); },
     [](DialogCallsTest&) {
         RunDacPanel(DialogCallsTest::Row(kBoard));
         uitest::PressButton(DacPanel, DacSet);
     },
     nullptr, [] { uitest::PressButton(DacPanel, DacSet); }, "wvorax IoAsync slot=0", 2,
     {"Модуль U72B (5T012345) не ответил на установку ЦАП за 10 с; действие не выполнено.",
      "Module U72B (5T012345) did not answer the setting of its DAC outputs within 10 s; it was not done."},
     [] { return StatusOf(DacPanel, DacStatus); }},
    {"the crate-server test", SlowKmx("", "KMX_OpenEx"),
     [](DialogCallsTest& test) {
         test.OpenSetup(kBoard);
         uitest::PressButton(HardwarePanel, HARDWARE_SERVERS);
         g_servers_panel = GetActivePanel();
     },
     nullptr, [] { uitest::PressButton(g_servers_panel, KmxAddressTest); }, "KMX_OpenEx", 1,
     {"Сервер крейтов 127.0.0.1:11111 не ответил на проверку связи за 10 с.\n",
      "Crate server 127.0.0.1:11111 did not answer the connection test within 10 s.\n"},
     nullptr},
    {"the KMX3 calibration after a rate change", SlowKmx("3001", "KMX3_Calibrate"),
     [](DialogCallsTest& test) {
         DevicesTree[DialogCallsTest::Row("3001")].family_mode[1] = 0; // calibrated after each rate change
         test.OpenSetup("3001");
     },
     nullptr,
     [] {
         // Another rate each time, so that each entry is a change.
         static int entries = 0;
         uitest::EnterValue(SetupChanTabPanel(), HARDWARE_CHAN_RATE, std::to_string(1000 * ++entries));
     },
     "KMX3_Calibrate 3001", 1,
     {"Модуль KMX3 (3001) не ответил на самокалибровку за 10 с; действие не выполнено.",
      "Module KMX3 (3001) did not answer its self-calibration within 10 s; it was not done."},
     nullptr},
    {"the RX910 added by its address", [](bool on) { sim::rx::SlowOpenByAddress("RX910-00051", on ? kNeverMs : 0); },
     [](DialogCallsTest&) { g_rows_before = DevicesN; }, "192.168.1.51", [] { ADD_RX910_BY_IP_F(0, 0, nullptr, 0); },
     "rx900api RX910_OpenByIpAddr", 1,
     {"Модуль RX910 по адресу 192.168.1.51 не ответил за 10 с; он не добавлен.",
      "The RX910 at 192.168.1.51 did not answer within 10 s; it was not added."},
     [] { return DevicesN == g_rows_before ? std::string() : std::string("a row added"); }},
};

// Each call that never answers: the user is told within the limit, naming
// the device and what it was asked, the window shows nothing as done, and
// asking again while the call is still under way tells the same at once
// without asking the device.
TEST_P(DialogCallsTest, ACallThatNeverAnswersIsToldWithinTheLimit)
{
    const SlowCase& c = kSlowCases[std::get<0>(GetParam())];
    SCOPED_TRACE(c.what);
    c.open(*this);
    g_may_answer = false;
    c.slow(true);
    kmxsim::OnLateAnswer(AnswerOnlyWhenLetGo);
    sim::vorax::OnLateAnswer(AnswerOnlyWhenLetGo);
    sim::rx::OnLateAnswer(AnswerOnlyWhenLetGo);
    // Only the held call moves the program's clock while it is waited for.
    util::HoldManualClockInSleepsWhile(DeviceCallsUnderWay);
    sim::ClearCallLog();
    const std::size_t before = uitest::Popups().size();
    const auto ask = [&c] {
        if (c.prompt) uitest::AnswerPrompt(c.prompt);
        uitest::AnswerMessage();
        c.ask();
    };
    ask();
    const bool under_way = DeviceCallsLeftBehind() > 0;
    const std::string shown = c.shown ? c.shown() : std::string();
    ask();
    g_may_answer = true;
    while (DeviceCallsLeftBehind() > 0) testing_support::LetTheProgramRun();
    const std::vector<std::string> log = sim::CallLog();
    const long calls =
        std::count_if(log.begin(), log.end(), [&](const std::string& line) { return line.starts_with(c.logged); });
    kmxsim::OnLateAnswer(nullptr);
    sim::vorax::OnLateAnswer(nullptr);
    sim::rx::OnLateAnswer(nullptr);
    c.slow(false);
    util::HoldManualClockInSleepsWhile(nullptr);

    EXPECT_TRUE(under_way) << "told while the call was still under way";
    EXPECT_EQ(calls, c.calls) << "the device was asked nothing more meanwhile";
    EXPECT_EQ(shown, "");
    const std::vector<uitest::PopupSeen> popups = uitest::Popups();
    std::vector<std::string> told;
    for (std::size_t i = before; i < popups.size(); ++i)
        if (popups[i].kind == uitest::PopupKind::Message) told.push_back(popups[i].text);
    EXPECT_EQ(told, (std::vector<std::string>{c.told[Language], c.told[Language]}));
}

INSTANTIATE_TEST_SUITE_P(EachCallBothLanguages, DialogCallsTest,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kSlowCases))),
                                            ::testing::Values(0, 1)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return "Case" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) == 0 ? "Russian" : "English");
                         });

} // namespace
