// The adding of an RX910 by its IP address.
#include "hardware_setup/boardmenu_rx910.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "drivers/rx920.h"
#include "engine/device_calls.h"
#include "engine/hardware_search.h"
#include "hardware_setup/dialog_calls.h"
#include "platform/ui/userint.h"

const char* const Board33String[2] = {"Модуль RX910 по адресу %s не ответил за %u с; он не добавлен.",
                                      "The RX910 at %s did not answer within %u s; it was not added."};

namespace {

constexpr int kAddressChars = 32; // longest address the user may type

void Warn(const char* text) { MessagePopup(Msg(Block14String), text); }

void WarnWith(const char* const (&table)[2], const std::string& what)
{
    char text[512];
    std::snprintf(text, sizeof text, Msg(table), what.c_str());
    Warn(text);
}

// The serial of the module at the address, asked on a call thread: nothing
// when it did not answer in time (the user told) or the library gave no
// handle; else the library's code and what it read.
struct Probe {
    int code = Rx910NoHandle;
    std::string serial;
};
std::optional<Probe> ProbeWithinLimit(std::uint32_t address)
{
    // Owned by the call, which may outlive this.
    const auto read = std::make_shared<std::string>();
    const std::optional<int> answer = DialogCallWithinLimit(
        "RX910 " + std::to_string(address), [address, read] { return ProbeRx910(address, read.get()); });
    if (!answer) {
        char at[16];
        std::snprintf(at, sizeof at, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                      address & 0xFF);
        char text[256];
        std::snprintf(text, sizeof text, Msg(Board33String), at, static_cast<unsigned>(DeviceCallLimitMs / 1000));
        Warn(text);
        return std::nullopt;
    }
    return Probe{*answer, *read};
}

} // namespace

void ADD_RX910_BY_IP_F(int, int, void*, int)
{
    char response[4 * kAddressChars + 1] = {};
    if (PromptPopup("", Msg(LanguagePromptRX910), response, kAddressChars, sizeof response) != 0) return;
    std::uint32_t address = 0;
    if (!ParseRx910Address(response, &address)) return;
    const std::optional<Probe> probe = ProbeWithinLimit(address);
    if (!probe || probe->code == Rx910NoHandle) return;
    if (probe->code != RX900_OK) {
        Warn(Msg(Board30String));
        return;
    }
    if (Rx910SerialInTree(probe->serial)) {
        WarnWith(U74_1, probe->serial);
        return;
    }
    if (DevicesN >= MaxDevices) return;
    const int row = AppendRx910Row(probe->serial, response);
    // Opened at once, as the device search opens the rows it finds; an open
    // that does not answer in time is told by the opening itself.
    if (DeviceOpen(row) == 0)
        WarnWith(Board29String, RowText(DevicesTree[row].serial));
    else if (!DeviceCallPending(row))
        Warn(Msg(Board30String));
}

void Rx910RegisterCallbacks() { RegisterMenuCallback("ADD_RX910_BY_IP_F", ADD_RX910_BY_IP_F); }
