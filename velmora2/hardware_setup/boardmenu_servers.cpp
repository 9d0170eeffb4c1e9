// The crate-server address dialog.
#include "hardware_setup/boardmenu_servers.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "shared/ctrl_values.h"
#include "shared/var.h"
#include "drivers/kmx.h"
#include "engine/device_calls.h"
#include "hardware_setup/dialog_calls.h"
#include "platform/ui/userint.h"
#include "velmora_uir.h"

// Lets the user edit the crate-server table in place: the controls are a view of KmxServerIp, and
// no separate draft is kept. Opening the dialog copies the table to KmxServerIpBackup and fills
// the controls. A committed edit is then read into the table and shown again, so a refused value
// visibly falls back to the stored one. Saving therefore only closes the window, while leaving
// without saving copies the backup over the table. The link test works on the table too, so it
// tries edits that are not yet confirmed.
const LanguageItemStr LanguageKmxAddress[LanguagePanelTableSize] = {
    {0, ATTR_LABEL_TEXT, 2, "Настройка адресов kmxserver", "Kmxserver address configuration"},
    {KMXADDRESS_IPTITLE, ATTR_LABEL_TEXT, 5, "IP адрес", "IP address"},
    {KMXADDRESS_PORTTITLE, ATTR_LABEL_TEXT, 5, "порт", "port"},
    {KmxAddressDefault, ATTR_LABEL_TEXT, 9, "по умолчанию", "by default"},
    {KmxAddressTest, ATTR_LABEL_TEXT, 9, "Тест", "Test"},
    {KmxAddressExitSave, ATTR_LABEL_TEXT, 9, "Сохранить и выйти", "Save and exit"},
    {KmxAddressExit, ATTR_LABEL_TEXT, 9, "Выйти без сохранения", "Exit without saving"},
    {-1, 0, 0, "", ""},
};

// Both languages must keep the order %s, then %u, since one snprintf call fills either text.
const char* const Board32String[2] = {"Сервер крейтов %s не ответил на проверку связи за %u с.",
                                      "Crate server %s did not answer the connection test within %u s."};

namespace {

// Handle of the open dialog, -1 while closed; the handlers use it instead of their panel argument.
int KmxAddressPanel = -1;

// Whether the server answers its test: nothing when it did not answer
// within the call limit (added to `silent`, to be told), or has not
// answered an earlier test yet.
std::optional<bool> TestServerWithinLimit(std::uint32_t address, std::int32_t port, std::string& silent)
{
    const std::string name = ServerName(address, port);
    // Address and port are captured by value because the call may still be running after this
    // function has returned.
    const std::optional<int> answer =
        DialogCallWithinLimit("link test " + name, [address, port] { return TestLinkWithServer(address, port); });
    // The link test reports success as 0, so 0 becomes true and any other code false.
    if (answer) return *answer == 0;
    char line[256];
    std::snprintf(line, sizeof line, Msg(Board32String), name.c_str(),
                  static_cast<unsigned>(DeviceCallLimitMs / 1000));
    silent += std::string(line) + "\n";
    return std::nullopt;
}

constexpr int DefaultPort = 11111;
constexpr std::uint8_t DefaultAddress[4] = {127, 0, 0, 1};

// The popup is taken down before its panel is discarded, and the handle is reset so that it
// doesn't name a dead panel.
void CloseDialog()
{
    RemovePopup(0);
    DiscardPanel(KmxAddressPanel);
    KmxAddressPanel = -1;
}

} // namespace

void ShowKmxAddresses()
{
    for (int r = 0; r < CrateServerRows; ++r) {
        const CrateServerStr& server = KmxServerIp[r];
        const KmxAddressRowCtrls& c = KmxAddressRows[r];
        // A disabled row keeps its values on show but greyed; its enable box is not dimmed, so the
        // row can be switched on again.
        const int dim = server.enabled ? 0 : 1;
        SetCtrlVal(KmxAddressPanel, c.enabled, server.enabled ? 1 : 0);
        SetCtrlVal(KmxAddressPanel, c.port, server.port);
        SetCtrlAttribute(KmxAddressPanel, c.port, ATTR_DIMMED, dim);
        for (int k = 0; k < 4; ++k) {
            SetCtrlVal(KmxAddressPanel, c.octets[k], static_cast<int>(server.ip[k]));
            SetCtrlAttribute(KmxAddressPanel, c.octets[k], ATTR_DIMMED, dim);
        }
    }
}

// The addresses are typed by the user and go to the network: an octet
// outside 0..255 or a port outside 1..65535 is refused and the stored value
// stays.
void ReadKmxAddresses()
{
    for (int r = 0; r < CrateServerRows; ++r) {
        CrateServerStr& server = KmxServerIp[r];
        const KmxAddressRowCtrls& c = KmxAddressRows[r];
        server.enabled = CtrlInt(KmxAddressPanel, c.enabled) != 0 ? 1 : 0;
        const int port = CtrlInt(KmxAddressPanel, c.port);
        if (port >= 1 && port <= 65535) server.port = port;
        for (int k = 0; k < 4; ++k) {
            const int octet = CtrlInt(KmxAddressPanel, c.octets[k]);
            // The range is checked before the narrowing cast, which would otherwise wrap: 300
            // would be stored as 44.
            if (octet >= 0 && octet <= 255) server.ip[k] = static_cast<std::uint8_t>(octet);
        }
    }
}

int HARDWARE_KMXADDRESS_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    const int panel = LoadPanel(0, "velmora.uir", KmxAddressPanelNumber);
    if (panel < 0) return 0;
    KmxAddressPanel = panel;
    SetPanelLanguage(KmxAddressPanel, LanguageKmxAddress);
    // Must come before any edit, as this copy is what leaving without saving brings back.
    std::copy_n(KmxServerIp, CrateServerRows, KmxServerIpBackup);
    ShowKmxAddresses();
    InstallPopup(KmxAddressPanel);
    return 0;
}

int HARD_GET_IP_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    ReadKmxAddresses();
    ShowKmxAddresses();
    return 0;
}

int HARD_DEF_ADDRESS_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    CrateServerStr& first = KmxServerIp[0];
    first.enabled = 1;
    first.port = DefaultPort;
    std::copy_n(DefaultAddress, 4, first.ip);
    ShowKmxAddresses();
    return 0;
}

// Tries each enabled server in turn, each waited for at most the call limit
// while the window is drawn; the ones that did not answer in time are told
// in one box at the end.
int TEST_KMX_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    std::string silent;
    for (int r = 0; r < CrateServerRows; ++r) {
        int colour = KmxServerDisabled;
        // No answer in time counts as silent through value_or(false), the same colour as a failed
        // test.
        if (KmxServerIp[r].enabled)
            colour = TestServerWithinLimit(KmxServerAddress(r), KmxServerIp[r].port, silent).value_or(false)
                         ? KmxServerAnswered
                         : KmxServerSilent;
        const int indicator = KmxAddressRows[r].indicator;
        // Both colours are set so the indicator shows the result whether it is on or off.
        SetCtrlAttribute(KmxAddressPanel, indicator, ATTR_ON_COLOR, colour);
        SetCtrlAttribute(KmxAddressPanel, indicator, ATTR_OFF_COLOR, colour);
    }
    if (!silent.empty()) MessagePopup(Msg(Block14String), silent.c_str());
    return 0;
}

int KMXADDRES_EXIT_SAVE_F(int, int, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) CloseDialog();
    return 0;
}

int KMXADDRESS_EXIT_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    CloseDialog();
    // Restores all rows, including those changed by the default button.
    std::copy_n(KmxServerIpBackup, CrateServerRows, KmxServerIp);
    return 0;
}

// The strings are lookup keys and must match the panel file's callback names exactly, including
// the spelling KMXADDRES_EXIT_SAVE_F.
void KmxAddressRegisterCallbacks()
{
    RegisterPanelLanguage(KmxAddressPanelNumber, LanguageKmxAddress);
    RegisterCtrlCallback("HARDWARE_KMXADDRESS_F", HARDWARE_KMXADDRESS_F);
    RegisterCtrlCallback("HARD_GET_IP_F", HARD_GET_IP_F);
    RegisterCtrlCallback("HARD_DEF_ADDRESS_F", HARD_DEF_ADDRESS_F);
    RegisterCtrlCallback("TEST_KMX_F", TEST_KMX_F);
    RegisterCtrlCallback("KMXADDRES_EXIT_SAVE_F", KMXADDRES_EXIT_SAVE_F);
    RegisterCtrlCallback("KMXADDRESS_EXIT_F", KMXADDRESS_EXIT_F);
}
