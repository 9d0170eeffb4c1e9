// Manual addition of a U74 module by its serial number.
#include "hardware_setup/u74_menu.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "drivers/rx920.h" // U74_1
#include "platform/ui/userint.h"


namespace {

// The prompt is Russian in both languages.
constexpr const char* U74Prompt = "Введите серийный номер подключаемого модуля U74";
constexpr int SerialChars = 15; // serial is char[16]

bool SameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

bool SerialInUse(std::string_view serial)
{
    for (int r = 0; r < DevicesN; ++r)
        if (SameText(RowText(DevicesTree[r].serial), serial))
            return true;
    return false;
}

} // namespace

void HARDWARE_U74_F(int, int, void*, int)
{
    char answer[64] = {};
    if (PromptPopup("", U74Prompt, answer, SerialChars, sizeof answer) < 0) return;
    std::string serial(answer, strnlen(answer, sizeof answer));
    if (serial.size() < 3) return;
    std::transform(serial.begin(), serial.end(), serial.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    // The row holds code page 1251: the typed text is cut by letters to the
    // field and compared with the other rows in UTF-8.
    char field[sizeof DeviceTreeStr::serial] = {};
    StoreRowText(field, serial);
    serial = RowText(field);
    if (SerialInUse(serial)) {
        char text[256];
        std::snprintf(text, sizeof text, Msg(U74_1), serial.c_str());
        MessagePopup(Msg(Block14String), text);
        return;
    }
    const int type = FindCatalogueRowByCode(TypeCodeU74);
    if (DevicesN >= MaxDevices || DevicesN < 0 || type < 0) return;
    const int row = DevicesN;
    DevicesTree[row] = DeviceTreeStr{};
    DevicesTree[row].type_index = type;
    std::memcpy(DevicesTree[row].serial, field, sizeof field);
    SetHardwareDefault(row);
    ++DevicesN;
    CheckDeviceTreeVars();
}

int cb_connect_u74(int, int, int, void*, int, int) { return 0; }

void U74RegisterCallbacks()
{
    RegisterMenuCallback("HARDWARE_U74_F", HARDWARE_U74_F);
    RegisterCtrlCallback("cb_connect_u74", cb_connect_u74);
}
