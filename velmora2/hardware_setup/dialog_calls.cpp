/*
 * Bounds the calls the dialogs make to a device, so that the window goes on being drawn while a
 * call thread waits for the answer. A call for a row goes through CallRowWithinLimit and ends in a
 * warning box when no answer comes. A call without a row is keyed by its text in a shared set,
 * which turns away a repeat until the first one has finished.
 */
#include "hardware_setup/dialog_calls.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

#include "engine/device_calls.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "platform/ui/userint.h"

const char* const Board31String[2] = {"Модуль %s (%s) не ответил на %s за %u с; действие не выполнено.",
                                      "Module %s (%s) did not answer %s within %u s; it was not done."};

namespace {

const char* const kWarningTitle[2] = {"Предупреждение!", "Warning!"};

// What is being asked of devices without a row, until it answers: written
// by the interface thread and the call threads.
std::mutex g_under_way_mutex;
std::set<std::string> g_under_way;

} // namespace

bool DrawTheWindow()
{
    DrawWindowsOnly();
    return false;
}

std::optional<int> DialogCallWithinLimit(int row, const char* const (&what)[2], std::function<int(int)> call)
{
    if (row < 0 || row >= MaxDevices) return std::nullopt;
    const std::optional<int> answer = CallRowWithinLimit(row, std::move(call), DrawTheWindow);
    if (answer) return answer;
    const DeviceTreeStr& d = DevicesTree[row];
    char text[512];
    std::snprintf(text, sizeof text, Msg(Board31String), CatalogueOf(d).full_name, RowText(d.serial).c_str(),
                  Msg(what), static_cast<unsigned>(DeviceCallLimitMs / 1000));
    MessagePopup(Msg(kWarningTitle), text);
    return std::nullopt;
}

std::optional<int> DialogCallWithinLimit(const std::string& asked, std::function<int()> call)
{
    {
        // The lock ends with this block, before the wait: the call thread needs the same mutex to
        // erase the key and would otherwise be held up by its own caller.
        const std::scoped_lock lock(g_under_way_mutex);
        if (!g_under_way.insert(asked).second) return std::nullopt;
    }
    return CallWithinLimit(
        [asked, call = std::move(call)] {
            const int result = call();
            const std::scoped_lock lock(g_under_way_mutex);
            // Reached after a late answer too, so the same question can then be asked again.
            g_under_way.erase(asked);
            return result;
        },
        DrawTheWindow);
}
