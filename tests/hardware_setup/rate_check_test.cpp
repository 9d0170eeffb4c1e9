// The rate checks that ask a device (a board driver's parameter calls, an
// RX920's setting of its rates, a KMX42's filter proposal), through the
// program's own wiring over the simulated devices of the default set: a
// device that never answers its check is told once within one call limit
// for the whole action, keeps its rate, is asked nothing more until it
// answers, and refuses a run's Start; the other devices are checked as
// usual.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "board/wvorax_sim_control.h"
#include "engine/device_calls.h"
#include "outputs_fixture.h"
#include "platform/os/files.h"
#include "platform/utility/clock_manual.h"
#include "rx/rx_sim_control.h"
#include "shell/run.h"
#include "tests/support/let_program_run.h"
#include "tests/support/temp_dir.h"
#include "velmora_uir.h"

namespace {

constexpr std::uint32_t kNeverMs = 3'600'000;
constexpr const char* kOtherBoard = "2007"; // the P12 in slot 1, which always answers

// A rate check that no device of the default set can make as asked, so
// that a check that was made shows in the row.
constexpr double kUnfittedPeriodUs = 1234.567;
// A KMX42's filter rate no filter has: its filter proposal replaces it.
constexpr double kNoFilterRate = -1.0;

// Set by the test once the devices that never answer may answer at last.
std::atomic<bool> g_may_answer{false};
// Device calls that have answered, and how many of the action's calls will
// answer in time.
std::atomic<int> g_answered{0};
int g_answering = 0;

void CountAnswer(int) { g_answered.fetch_add(1); }
// The program's time when the action began, and how many devices never
// answer in it.
std::uint64_t g_action_began_ns = 0;
std::mutex g_clock_mutex;

// A late call waits until the other devices' calls have answered, then moves the
// program's clock to a second past the 10 s one action may wait for all of
// its devices (a fixed moment, so that a wait of a limit for each device
// passes no limit after the first), then waits until the test lets it
// answer.
void AnswerOnlyWhenLetGo(std::uint32_t)
{
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_answered.load() < g_answering && std::chrono::steady_clock::now() < guard)
        testing_support::LetTheProgramRun();
    {
        const std::scoped_lock hold(g_clock_mutex);
        const std::uint64_t past_the_limit = g_action_began_ns + 11'000'000'000;
        if (const std::uint64_t now = util::MonotonicNs(); now < past_the_limit)
            util::AdvanceManualClock(past_the_limit - now);
    }
    while (!g_may_answer.load() && std::chrono::steady_clock::now() < guard)
        testing_support::LetTheProgramRun();
}

// One device that never answers its rate check: how the test makes it so
// (slow(true); slow(false) lifts it), what its calls are logged as, and how
// it is named.
struct NeverAnswering {
    const char* what;
    const char* serial;
    std::function<void(bool)> slow;
    const char* logged;  // how a call of its check begins in the call log
    const char* naming;  // what else the line holds, or ""
    long calls;          // logged for one check, once answered
    std::array<const char*, 2> name; // "Модуль %s (%s)" filled in
};

const NeverAnswering kDevices[] = {
    {"a board", "5T012345", [](bool on) { sim::vorax::SlowParameters(0, on ? kNeverMs : 0); },
     // The board search tries ten conversion periods.
     "wvorax FillDAQparameters slot=0", "", 10, {"U72B", "5T012345"}},
    {"an RX920", "RX920-00117", [](bool on) { sim::rx::SlowRateSetting("RX920-00117", on ? kNeverMs : 0); },
     "rx900api RX900_SetAdcFreq", "RX920-00117", 1, {"RX920", "RX920-00117"}},
    {"a KMX42", "42001", [](bool on) { kmxsim::SlowCall("42001", "KMX42_FillFilterParams", on ? kNeverMs : 0); },
     "KMX42_FillFilterParams 42001", "", 1, {"KMX42", "42001"}},
};

// How the dialog and a Start name a device that did not answer its rate check.
const char* const kDialogSentence[2] = {
    "Модуль %s (%s) не ответил на проверку частоты за 10 с: частота осталась прежней, до его ответа модуль "
    "больше не опрашивается.",
    "Module %s (%s) did not answer its rate check within 10 s: its rate stays as it was, and it is asked "
    "nothing more until it answers."};
const char* const kStartSentence[2] = {
    "Модуль %s (%s) не ответил на проверку частоты за 10 с: ввод не начат, до его ответа модуль больше не "
    "опрашивается. ",
    "Module %s (%s) did not answer its rate check within 10 s: the input was not started, and the module is "
    "asked nothing more until it answers. "};

std::string Named(const char* const (&sentence)[2], const NeverAnswering& device, int language)
{
    char text[512];
    std::snprintf(text, sizeof text, sentence[language], device.name[0], device.name[1]);
    return text;
}

// What a rate check writes into a row.
struct RateShown {
    double kadr_period, adc_rate, kadr_delay, chan_period, chan_period_set, filter_rate;
    bool operator==(const RateShown&) const = default;
};

RateShown RateOf(int row)
{
    const DeviceTreeStr& d = DevicesTree[row];
    return {d.kadr_period, d.adc_rate, d.kadr_delay, d.chan_period, d.chan_period_set, d.family_table[0]};
}

class RateCheckTest : public OutputsDialogs {
public:
    static int Row(std::string_view serial) { return RowOf(serial); }

protected:
    void SetUp() override
    {
        OutputsDialogs::SetUp();
        g_may_answer = false;
        kmxsim::OnLateAnswer(AnswerOnlyWhenLetGo);
        sim::vorax::OnLateAnswer(AnswerOnlyWhenLetGo);
        sim::rx::OnLateAnswer(AnswerOnlyWhenLetGo);
        // Only the held calls move the program's clock while they are waited for.
        util::HoldManualClockInSleepsWhile(DeviceCallsUnderWay);
        OnDeviceCallAnswered(CountAnswer);
    }

    void TearDown() override
    {
        LetTheCallsAnswer();
        kmxsim::OnLateAnswer(nullptr);
        sim::vorax::OnLateAnswer(nullptr);
        sim::rx::OnLateAnswer(nullptr);
        for (const NeverAnswering& device : kDevices) device.slow(false);
        util::HoldManualClockInSleepsWhile(nullptr);
        OnDeviceCallAnswered(nullptr);
        OutputsDialogs::TearDown();
    }

    static std::vector<int> AllRows()
    {
        std::vector<int> rows(static_cast<std::size_t>(DevicesN));
        for (int r = 0; r < DevicesN; ++r) rows[static_cast<std::size_t>(r)] = r;
        return rows;
    }

    // The devices of `devices` never answer from now on; every row is
    // given a rate its check would change. The checks of the rows the
    // action checks (`checked`) are made once before, to learn how many
    // devices they ask.
    void MakeNeverAnswer(std::span<const NeverAnswering* const> devices, std::span<const int> checked)
    {
        g_answered = 0;
        CheckRatesWithinLimit(checked);
        g_answering = g_answered.load() - static_cast<int>(devices.size());
        g_answered = 0;
        for (int r = 0; r < DevicesN; ++r) {
            DevicesTree[r].kadr_period = kUnfittedPeriodUs;
            DevicesTree[r].family_table[0] = kNoFilterRate;
        }
        for (const NeverAnswering* device : devices) {
            ASSERT_GE(Row(device->serial), 0) << device->what;
            device->slow(true);
        }
        sim::ClearCallLog();
        g_action_began_ns = util::MonotonicNs();
    }

    static void LetTheCallsAnswer()
    {
        g_may_answer = true;
        while (DeviceCallsLeftBehind() > 0) testing_support::LetTheProgramRun();
    }

    static std::vector<std::string> MessagesSince(std::size_t before)
    {
        const std::vector<uitest::PopupSeen> popups = uitest::Popups();
        std::vector<std::string> told;
        for (std::size_t i = before; i < popups.size(); ++i)
            if (popups[i].kind == uitest::PopupKind::Message) told.push_back(popups[i].text);
        return told;
    }

    static long CallsLogged(const NeverAnswering& device)
    {
        const std::vector<std::string> log = sim::CallLog();
        return std::count_if(log.begin(), log.end(), [&](const std::string& line) {
            return line.starts_with(device.logged) && line.find(device.naming) != std::string::npos;
        });
    }

    // The other board was checked: it took the rate and delay its driver
    // makes, and the frame period they give.
    static void ExpectTheOtherBoardChecked()
    {
        const DeviceTreeStr& d = DevicesTree[Row(kOtherBoard)];
        EXPECT_NE(d.kadr_period, kUnfittedPeriodUs) << "the other board's rate was checked";
        EXPECT_NEAR(d.kadr_period, (std::max(d.nch, 1) - 1) * (1000.0 / d.adc_rate) + 1000.0 * d.kadr_delay, 1e-9);
    }

    static std::uint64_t WaitedNs() { return util::MonotonicNs() - g_action_began_ns; }
};

// Parameters: the device (kDevices) and the language.
class OneDeviceNeverAnswers : public RateCheckTest, public ::testing::WithParamInterface<std::tuple<int, int>> {
protected:
    void SetUp() override
    {
        RateCheckTest::SetUp();
        Language = std::get<1>(GetParam());
    }
    const NeverAnswering& Device() const { return kDevices[std::get<0>(GetParam())]; }
};

// The hardware dialog opens within one limit, naming the device once; its
// row keeps its rate (also once its call answers), it is asked nothing
// more meanwhile (not when its pages are shown, nor when a rate is
// entered), and the other board's rate is checked as usual.
TEST_P(OneDeviceNeverAnswers, TheDialogOpensWithinTheLimitNamingItOnce)
{
    const NeverAnswering& device = Device();
    SCOPED_TRACE(device.what);
    const NeverAnswering* const never[] = {&device};
    MakeNeverAnswer(never, AllRows());
    const int row = Row(device.serial);
    const RateShown before = RateOf(row);
    const std::size_t popups = uitest::Popups().size();

    uitest::AnswerMessage();
    OpenHardwareSetupOn(row, 0);
    const std::uint64_t waited_ns = WaitedNs();
    const bool under_way = DeviceCallPending(row);
    // Its pages shown again while its call is under way.
    const std::string_view other = kOtherBoard;
    EXPECT_EQ(uitest::SelectTreeItem(HardwarePanel, HwTree, TreeNodeOf(Row(other))), 0);
    EXPECT_EQ(uitest::SelectTreeItem(HardwarePanel, HwTree, TreeNodeOf(row)), 0);
    const RateShown while_under_way = RateOf(row);
    LetTheCallsAnswer();
    const long calls = CallsLogged(device);

    EXPECT_TRUE(under_way) << "told while the call was still under way";
    EXPECT_LE(waited_ns, 11'000'000'000u) << "one limit for the dialog";
    EXPECT_EQ(calls, device.calls) << "the device was asked nothing more meanwhile";
    EXPECT_EQ(MessagesSince(popups), std::vector<std::string>{Named(kDialogSentence, device, Language)});
    EXPECT_EQ(while_under_way, before);
    EXPECT_EQ(RateOf(row), before) << "nothing of the row written once the call answered";
    ExpectTheOtherBoardChecked();
}

// A rate entered for the device is taken back when its check does not
// answer: the row and the rate control keep the rate it had, and the
// device is named once; a rate entered while the check is under way is
// refused at once.
TEST_P(OneDeviceNeverAnswers, ARateEnteredIsTakenBackWithinTheLimit)
{
    const NeverAnswering& device = Device();
    SCOPED_TRACE(device.what);
    const int row = Row(device.serial);
    OpenHardwareSetupOn(row, 0);
    const NeverAnswering* const never[] = {&device};
    const int checked[] = {row};
    MakeNeverAnswer(never, checked);
    const RateShown before = RateOf(row);
    const std::size_t popups = uitest::Popups().size();
    const int rate_control = HARDWARE_CHAN_RATE; // none of them divides its rate

    uitest::AnswerMessage();
    uitest::EnterValue(SetupChanTabPanel(), rate_control, "777");
    const std::uint64_t waited_ns = WaitedNs();
    double shown = 0.0;
    GetCtrlVal(SetupChanTabPanel(), rate_control, &shown);
    const RateShown after = RateOf(row);
    // Another rate entered while the check is under way: not taken, told
    // at once, the device not asked.
    uitest::AnswerMessage();
    uitest::EnterValue(SetupChanTabPanel(), rate_control, "555");
    const RateShown after_again = RateOf(row);
    LetTheCallsAnswer();
    const long calls = CallsLogged(device);

    EXPECT_LE(waited_ns, 11'000'000'000u);
    const char* const busy[2] = {"Модуль %s (%s) ещё не ответил на прошлый вызов: частота не изменена.",
                                 "Module %s (%s) has not yet answered an earlier call: its rate was not changed."};
    EXPECT_EQ(MessagesSince(popups),
              (std::vector<std::string>{Named(kDialogSentence, device, Language), Named(busy, device, Language)}));
    EXPECT_EQ(after, before);
    EXPECT_EQ(after_again, before);
    EXPECT_EQ(calls, device.calls) << "asked nothing more meanwhile";
    EXPECT_DOUBLE_EQ(shown, GetRateForMenu(row)) << "the control shows the rate kept";
}

// A Start with the device in the run is refused within one limit, naming
// it, before any file is made or any device started; while its call is
// under way a Start is refused at once without asking it again.
TEST_P(OneDeviceNeverAnswers, AStartIsRefusedNamingIt)
{
    const NeverAnswering& device = Device();
    SCOPED_TRACE(device.what);
    const int row = Row(device.serial);
    for (int r = 0; r < DevicesN; ++r) DevicesTree[r].in_run = 0;
    const int in_run[] = {row, Row(kOtherBoard)};
    for (const int r : in_run) DevicesTree[r].in_run = 1;
    testing_support::TempDir dir;
    std::snprintf(AdcSetting.data_dir, sizeof AdcSetting.data_dir, "%s", dir.path().c_str());
    const std::string record = (dir.path() / "test").string();
    const NeverAnswering* const never[] = {&device};
    MakeNeverAnswer(never, in_run);
    const RateShown before = RateOf(row);

    char text[2048] = {};
    os::ExclusiveLock lock;
    const int refused = CheckRecordingMayStart(record.c_str(), lock, text, sizeof text);
    const std::uint64_t waited_ns = WaitedNs();
    const std::string told = text;
    char again[2048] = {};
    os::ExclusiveLock lock_again;
    const int refused_again = CheckRecordingMayStart(record.c_str(), lock_again, again, sizeof again);
    const RateShown after = RateOf(row);
    LetTheCallsAnswer();
    const long calls = CallsLogged(device);

    EXPECT_EQ(refused, 1);
    EXPECT_LE(waited_ns, 11'000'000'000u);
    EXPECT_EQ(told, Named(kStartSentence, device, Language));
    EXPECT_EQ(refused_again, 1);
    EXPECT_NE(std::string(again).find(device.name[1]), std::string::npos) << again;
    EXPECT_EQ(calls, device.calls) << "asked nothing more meanwhile";
    EXPECT_EQ(after, before);
    ExpectTheOtherBoardChecked();
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no record begun";
    for (const std::string& line : sim::CallLog())
        EXPECT_EQ(line.find("Start"), std::string::npos) << "no device started: " << line;
}

INSTANTIATE_TEST_SUITE_P(EachDeviceBothLanguages, OneDeviceNeverAnswers,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kDevices))),
                                            ::testing::Values(0, 1)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return "Device" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) == 0 ? "Russian" : "English");
                         });

// Several devices that never answer hold the dialog one limit in all, and
// are named together in one box.
TEST_F(RateCheckTest, SeveralDevicesNeverAnsweringHoldTheDialogOneLimit)
{
    Language = 1;
    std::vector<const NeverAnswering*> never;
    for (const NeverAnswering& device : kDevices) never.push_back(&device);
    MakeNeverAnswer(never, AllRows());
    const std::size_t popups = uitest::Popups().size();

    uitest::AnswerMessage();
    OpenHardwareSetupOn(Row(kOtherBoard), 0);
    const std::uint64_t waited_ns = WaitedNs();
    LetTheCallsAnswer();

    EXPECT_LE(waited_ns, 11'000'000'000u) << "one limit for the dialog, not one a device";
    std::string named;
    for (const NeverAnswering& device : kDevices) {
        if (!named.empty()) named += "\n";
        named += Named(kDialogSentence, device, Language);
    }
    EXPECT_EQ(MessagesSince(popups), std::vector<std::string>{named});
    ExpectTheOtherBoardChecked();
}

} // namespace
