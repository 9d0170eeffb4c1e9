// The digital-line panel (TTL_P).
#include "hardware_setup/ttl.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "shared/ctrl_values.h"
#include "shared/hardware.h"
#include "engine/u70.h"
#include "shared/var.h"
#include "display/window.h"
#include "drivers/kmx_dio.h"
#include "hardware_setup/boardmenu.h"
#include "hardware_setup/dialog_calls.h"
#include "platform/ui/userint.h"
#include "hardware_setup/menu_adc_parm.h"
#include "velmora_uir.h"

// Shows the digital output and input words of one device bit by bit and carries them between the
// panel, AdcSetting and the device. RunTtlPanel or TTL_MENU_F settles TtlRow, loads the panel and
// pops it up. After that the control handlers change or fetch a word through the two WithinLimit
// functions, and ShowTtlWords redraws the lines from AdcSetting. Cyclic input is split in two:
// TTL_LOOP flips TtlLoopOn, and the timer handler does the reading while it is set. TtlRow also
// decides whether the lines are treated as 16 outputs and 16 inputs or as 32 lines in four groups.
MessageTable<2> Ttl1String = {"Чтение ТТЛ прошло успешно.", "TTL input completed successfully."};
MessageTable<2> Ttl2String = {"Включен циклический опрос ТТЛ", "Cyclic TTL input"};
MessageTable<2> Ttl3String = {"Циклический опрос выключен", "Cyclic input is off"};
MessageTable<2> Ttl4String = {"СТОП", "STOP"};
MessageTable<2> Ttl5String = {"ЦИКЛИЧЕСКИЙ ОПРОС", "CYCLIC INPUT"};
MessageTable<2> Ttl6String = {"Установка ТТЛ прошла успешно.", "TTL set successfully."};
MessageTable<2> Ttl7String = {"Цикл %u", "Cycle %u"};

// What a device that does not answer was asked (Board31String).
const char* const TtlWriteCall[2] = {"установку выходов ТТЛ", "the setting of its TTL outputs"};
const char* const TtlReadCall[2] = {"опрос входов ТТЛ", "the reading of its TTL inputs"};
const char* const Kmx82ConfigCall[2] = {"настройку групп линий", "the configuration of its line groups"};

// The entry with control -1 ends the table. The caption of TtlCyclicInput repeats Ttl5String,
// which the code puts back when cycling stops, so the two texts have to change together.
const LanguageItemStr LanguageTTL_P[LanguagePanelTableSize] = {
    {0, ATTR_LABEL_TEXT, 2, "Управление линиями TTL", "Digital lines control"},
    {TtlSingleInput, ATTR_LABEL_TEXT, 9, "ОДИНОЧНЫЙ ОПРОС", "SINGLE INPUT"},
    {TtlCyclicInput, ATTR_LABEL_TEXT, 9, "ЦИКЛИЧЕСКИЙ ОПРОС", "CYCLIC INPUT"},
    {TtlExit, ATTR_LABEL_TEXT, 9, "ВЫХОД", "EXIT"},
    {TTL_P_OUTTITLE, 0, 5, "Выходы", "Outputs"},
    {TTL_P_INTITLE, 0, 5, "Входы", "Inputs"},
    {TTL_P_KMX82CFG, ATTR_LABEL_TEXT, 9, "Применить конфигурацию групп", "Apply the group configuration"},
    {TTL_P_DEFERWRITE, ATTR_LABEL_TEXT, 9, "Устанавливать выходы при опросе", "Set the outputs at each input"},
    {TTL_P_GROUP1, ATTR_LABEL_TEXT, 9, "Группа 1", "Group 1"},
    {TTL_P_GROUP2, ATTR_LABEL_TEXT, 9, "Группа 2", "Group 2"},
    {TTL_P_GROUP3, ATTR_LABEL_TEXT, 9, "Группа 3", "Group 3"},
    {TTL_P_GROUP4, ATTR_LABEL_TEXT, 9, "Группа 4", "Group 4"},
    {-1, 0, 0, "", ""},
};

std::int32_t TtlPanel = -1;
std::int32_t TtlRow = 0;
char TtlSerial[16] = {};
std::int32_t TtlLoopOn = 0;
std::int32_t TtlCycle = 0;

namespace {

// TtlRow can be -1 once the remembered device is gone, so a row outside the table gives 0 here
// instead of indexing DevicesTree out of bounds.
int TypeCodeOfRow(int row)
{
    if (row < 0 || row >= MaxDevices) return 0;
    return CatalogueOf(DevicesTree[row]).type_code;
}

bool IsKmx82() { return TypeCodeOfRow(TtlRow) == TypeCodeKmx82; }

// Line n (0 to 31) of a KMX82: outputs' controls below 16, inputs' above.
int FirstCtrlOfLine(int n) { return n < 16 ? TtlOutCtrls[n] : TtlInCtrls[n - 16]; }
int SecondCtrlOfLine(int n) { return n < 16 ? TtlOutCtrls2[n] : TtlInCtrls2[n - 16]; }

bool DeferWrite() { return CtrlInt(TtlPanel, TtlDeferWrite) != 0; }

void SetStatus(const std::string& text) { SetCtrlVal(TtlPanel, TtlStatus, text.c_str()); }

// The word is unsigned so that bit 31, the last line of a KMX82, shifts down to a plain 1. With
// word 0x28, bits 3 and 5 give 1 and the others 0.
void SetBit(int control, std::uint32_t word, int bit)
{
    SetCtrlVal(TtlPanel, control, static_cast<int>((word >> bit) & 1u));
}

template <std::size_t N>
void SetAll(const std::array<int, N>& controls, int attribute, int value)
{
    for (int c : controls) SetCtrlAttribute(TtlPanel, c, attribute, value);
}

void MaximizeTtlWindow()
{
    MaximizeWindow(TtlPanel);
}

// Loads and localises the panel with the cyclic input off.
bool LoadTtlPanel()
{
    // Reset before the load, so that cycling is off even when the panel cannot be loaded.
    TtlCycle = 0;
    TtlLoopOn = 0;
    TtlPanel = LoadPanel(0, "velmora.uir", TtlPanelNumber);
    // Any negative load result is stored as -1, the value that means closed; the timer handler
    // tests for it.
    if (TtlPanel < 0) {
        TtlPanel = -1;
        return false;
    }
    SetPanelLanguage(TtlPanel, LanguageTTL_P);
    return true;
}

void ShowPanel()
{
    MaximizeTtlWindow();
    // The lines are filled before the popup is installed, so the panel opens with the words
    // already in AdcSetting; the device is not asked here.
    ShowTtlWords();
    InstallPopup(TtlPanel);
}

void StopCyclicCaption() { SetCtrlAttribute(TtlPanel, TtlCyclicInput, ATTR_LABEL_TEXT, Msg(Ttl5String)); }

// The device's input word: the word read, or nothing when the device did
// not answer in time (the user told), ttl_in then kept as it was.
std::optional<std::int32_t> ReadInputsWithinLimit(int row)
{
    // Owned by the call, which may outlive this.
    const auto read = std::make_shared<std::int32_t>(AdcSetting.ttl_in);
    if (!DialogCallWithinLimit(row, TtlReadCall, [read](int r) { return ReadTtlWord(r, read.get()); })) return {};
    return *read;
}

// A read or write that did not answer leaves no word shown as read or set.
void ForgetStatus() { SetStatus(""); }

} // namespace

int SetTtlOutputsWithinLimit(int row)
{
    if (!OutputsOpenOrSay(row)) return TtlNotOpen;
    // Copied first, because the call may still be running after the limit, when a click may
    // already have changed ttl_out.
    const std::int32_t word = AdcSetting.ttl_out;
    if (!DialogCallWithinLimit(row, TtlWriteCall, [word](int r) { return WriteTtlWord(r, word); }))
        return TtlNotAnswered;
    return TtlDone;
}

int GetTtlInputsWithinLimit(int row)
{
    if (!OutputsOpenOrSay(row)) return TtlNotOpen;
    const std::optional<std::int32_t> word = ReadInputsWithinLimit(row);
    if (!word) return TtlNotAnswered;
    // Stored only once the device has answered; both early returns leave the previous input word
    // in place.
    AdcSetting.ttl_in = *word;
    return TtlDone;
}

void ShowTtlWords()
{
    const auto out = static_cast<std::uint32_t>(AdcSetting.ttl_out);
    const auto in = static_cast<std::uint32_t>(AdcSetting.ttl_in);
    if (IsKmx82()) {
        for (int n = 0; n < 32; ++n) {
            const std::uint32_t word = CtrlInt(TtlPanel, TtlGroupCtrls[n / 8]) != 0 ? out : in;
            SetBit(FirstCtrlOfLine(n), word, n);
            SetBit(SecondCtrlOfLine(n), word, n);
        }
        return;
    }
    for (int n = 0; n < 16; ++n) {
        SetBit(TtlOutCtrls[n], out, n);
        SetBit(TtlOutCtrls2[n], out, n);
        SetBit(TtlInCtrls[n], in, n);
        SetBit(TtlInCtrls2[n], in, n);
    }
}

// Inputs only: both sets of output controls are dimmed, and the group and upper controls are out
// of use.
void SetTtlPageKmx80()
{
    SetAll(TtlGroupCtrls, ATTR_DIMMED, 1);
    SetAll(TtlGroupCtrls2, ATTR_VISIBLE, 0);
    SetAll(TtlOutCtrls, ATTR_DIMMED, 1);
    SetAll(TtlOutCtrls2, ATTR_DIMMED, 1);
    SetAll(TtlInCtrls, ATTR_DIMMED, 0);
    SetAll(TtlUpperCtrls, ATTR_VISIBLE, 0);
}

// The reverse of the KMX80 page: outputs stay usable and both sets of input controls are dimmed.
void SetTtlPageKmx81()
{
    SetAll(TtlGroupCtrls, ATTR_DIMMED, 1);
    SetAll(TtlGroupCtrls2, ATTR_VISIBLE, 0);
    SetAll(TtlOutCtrls, ATTR_DIMMED, 0);
    SetAll(TtlInCtrls, ATTR_DIMMED, 1);
    SetAll(TtlInCtrls2, ATTR_DIMMED, 1);
    SetAll(TtlUpperCtrls, ATTR_VISIBLE, 0);
}

void SetTtlPageBoard()
{
    SetAll(TtlGroupCtrls, ATTR_DIMMED, 1);
    SetAll(TtlGroupCtrls2, ATTR_VISIBLE, 0);
    SetAll(TtlOutCtrls, ATTR_DIMMED, 0);
    SetAll(TtlInCtrls, ATTR_DIMMED, 0);
    SetAll(TtlUpperCtrls, ATTR_VISIBLE, 0);
}

void SetTtlPageKmx82()
{
    SetAll(TtlGroupCtrls, ATTR_DIMMED, 0);
    SetAll(TtlGroupCtrls2, ATTR_VISIBLE, 1);
    SetAll(TtlUpperCtrls, ATTR_VISIBLE, 1);
    SetAll(TtlOutCtrls, ATTR_DIMMED, 0);
    SetAll(TtlInCtrls, ATTR_DIMMED, 0);
    for (int g = 0; g < 4; ++g) {
        const int mode = CtrlInt(TtlPanel, TtlGroupCtrls[g]) != 0 ? VAL_HOT : VAL_INDICATOR;
        for (int n = 8 * g; n < 8 * g + 8; ++n) SetCtrlAttribute(TtlPanel, SecondCtrlOfLine(n), ATTR_CTRL_MODE, mode);
    }
}

int RunTtlPanel(int row)
{
    TtlRow = row;
    std::memset(TtlSerial, 0, sizeof TtlSerial);
    // A row outside the table leaves the serial empty, and TTL_MENU_F then keeps TtlRow instead of
    // searching for a device.
    if (row >= 0 && row < MaxDevices) std::memcpy(TtlSerial, DevicesTree[row].serial, sizeof TtlSerial);
    if (!LoadTtlPanel()) return 1;
    // Comes after the load because the page functions set attributes on the loaded panel. An
    // out-of-range row has type code 0.
    switch (TypeCodeOfRow(row)) {
    case TypeCodeKmx80: SetTtlPageKmx80(); break;
    case TypeCodeKmx81: SetTtlPageKmx81(); break;
    case TypeCodeKmx82:
        // A KMX82 line can be either direction, so one common title replaces the separate output
        // and input titles.
        SetCtrlAttribute(TtlPanel, TtlInTitle, ATTR_VISIBLE, 0);
        SetCtrlAttribute(TtlPanel, TtlOutTitle, ATTR_VISIBLE, 0);
        SetCtrlAttribute(TtlPanel, TtlLinesTitle, ATTR_VISIBLE, 1);
        SetTtlPageKmx82();
        break;
    default:
        SetCtrlAttribute(TtlPanel, TtlInTitle, ATTR_VISIBLE, 1);
        SetCtrlAttribute(TtlPanel, TtlOutTitle, ATTR_VISIBLE, 1);
        SetCtrlAttribute(TtlPanel, TtlLinesTitle, ATTR_VISIBLE, 0);
        SetTtlPageBoard();
        break;
    }
    ShowPanel();
    return 0;
}

void TTL_MENU_F(int, int, void*, int)
{
    if (TtlSerial[0] != '\0') TtlRow = RowOfDevice(TtlSerial);
    if (LoadTtlPanel()) ShowPanel();
}

int TTL_EXIT_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // The popup is taken down before its panel is discarded. Setting TtlPanel to -1 then makes
    // later timer ticks return at once, even if cycling was still on.
    RemovePopup(0);
    DiscardPanel(TtlPanel);
    TtlPanel = -1;
    return 0;
}

int GET_LED_TTL_F(int, int control, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // A KMX82 builds its output word from all 32 lines, other devices from the 16 output controls
    // alone.
    const int lines = IsKmx82() ? 32 : 16;
    // A second control that can be operated stands for its line too.
    for (int n = 0; n < lines; ++n)
        if (control == SecondCtrlOfLine(n)) SetCtrlVal(TtlPanel, FirstCtrlOfLine(n), CtrlInt(TtlPanel, control));
    std::uint32_t word = 0;
    for (int n = 0; n < lines; ++n)
        if (CtrlInt(TtlPanel, FirstCtrlOfLine(n)) != 0) word |= 1u << n;
    AdcSetting.ttl_out = static_cast<std::int32_t>(word);
    // With deferred writing the click only changes ttl_out; TTL_IN_F sends it after its next
    // answered or refused read.
    if (DeferWrite()) return 0;
    const int set = SetTtlOutputsWithinLimit(TtlRow);
    if (set == TtlNotAnswered) {
        ForgetStatus();
        return 0;
    }
    SetStatus(set != TtlDone ? "error" : Msg(Ttl6String));
    // Brings both controls of each line back in step with ttl_out, whichever of the two was
    // clicked.
    ShowTtlWords();
    return 0;
}

int TTL_IN_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // Inputs are read before deferred outputs are written, so the word shown is the state before
    // the new outputs take effect. A device that did not answer is not sent the write as well.
    const int read = GetTtlInputsWithinLimit(TtlRow);
    if (read == TtlNotAnswered) {
        ForgetStatus();
        return 0;
    }
    // The read's result opens the status and the deferred write's result is appended, so one line
    // reports both.
    std::string status = read != TtlDone ? "Ttl in update error" : Msg(Ttl1String);
    status += " ";
    if (DeferWrite()) {
        const int set = SetTtlOutputsWithinLimit(TtlRow);
        // A write that did not answer is told in its box, not in the status.
        if (set != TtlNotAnswered) status += set != TtlDone ? "Ttl out set error" : Msg(Ttl6String);
    }
    SetStatus(status);
    ShowTtlWords();
    return 0;
}

int TTL_LOOP(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // Only the flag, the count and the texts change here; the first read comes with the next timer
    // tick.
    TtlLoopOn = TtlLoopOn ? 0 : 1;
    TtlCycle = 0;
    SetStatus(Msg(TtlLoopOn ? Ttl2String : Ttl3String));
    SetCtrlAttribute(TtlPanel, TtlCyclicInput, ATTR_LABEL_TEXT, Msg(TtlLoopOn ? Ttl4String : Ttl5String));
    return 0;
}

int TIMER_TTL_F(int, int, int event, void*, int, int)
{
    // Ticks also arrive while cycling is off or the panel is closed, and must not reach the device
    // then.
    if (event != EVENT_TIMER_TICK || TtlLoopOn == 0 || TtlPanel < 0) return 0;
    // Any failed read ends the cycling and restores the button caption, otherwise the user would
    // be told of the same failure at tick after tick.
    if (const int read = GetTtlInputsWithinLimit(TtlRow); read != TtlDone) {
        if (read == TtlNotAnswered) ForgetStatus();
        else SetStatus("error");
        TtlLoopOn = 0;
        StopCyclicCaption();
        return 0;
    }
    ShowTtlWords();
    // Counted after a completed read, so the first success after switching on shows cycle 1.
    ++TtlCycle;
    char text[64];
    std::snprintf(text, sizeof text, Msg(Ttl7String), static_cast<unsigned>(TtlCycle));
    SetStatus(text);
    return 0;
}

int KMX82_CONFIG(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    // The four settings are copied into an array the lambda captures by value, as the call may
    // outlast this handler. A nonzero value is the same setting ShowTtlWords treats as an output
    // group.
    std::array<std::int32_t, 4> groups{};
    for (std::size_t g = 0; g < groups.size(); ++g) groups[g] = CtrlInt(TtlPanel, TtlGroupCtrls[g]);
    DialogCallWithinLimit(TtlRow, Kmx82ConfigCall,
                          [groups](int r) { return Kmx82Config(r, groups[0], groups[1], groups[2], groups[3]); });
    return 0;
}

// Handlers are entered under text names, separate from the C++ identifiers, so renaming a function
// must not change its string.
void TtlRegisterCallbacks()
{
    RegisterPanelLanguage(TtlPanelNumber, LanguageTTL_P);
    RegisterCtrlCallback("TTL_EXIT_F", TTL_EXIT_F);
    RegisterCtrlCallback("TTL_IN_F", TTL_IN_F);
    RegisterCtrlCallback("TTL_LOOP", TTL_LOOP);
    RegisterCtrlCallback("GET_LED_TTL_F", GET_LED_TTL_F);
    RegisterCtrlCallback("KMX82_CONFIG", KMX82_CONFIG);
    RegisterCtrlCallback("TIMER_TTL_F", TIMER_TTL_F);
    RegisterMenuCallback("TTL_MENU_F", TTL_MENU_F);
}
