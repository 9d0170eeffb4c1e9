// The calls the hardware-setup dialogs make to an open device, bounded as
// the recording's are.
#pragma once

#include <functional>
#include <optional>
#include <string>

extern const char* const Board31String[2]; // a device did not answer a dialog's call (%s, %s, %s what, %u s)

// The `meanwhile` of the dialogs' device calls: draws the window, and lets
// no click through, so that no control reaches a device while one of its
// calls is under way.
bool DrawTheWindow();

// Makes `call` of the row's device on a call thread and waits for it at
// most DeviceCallLimitMs while the window is drawn; the user's clicks wait
// for it meanwhile, so that no control of a dialog reaches a device while
// one of its calls is under way. Its result, or nothing when the device
// did not answer in time: then the user is told, naming the device and
// `what` it was asked ("the offset tare"), the call goes on alone, and the
// device is asked nothing more until it has answered (a device still in
// such a call is told the same at once).
std::optional<int> DialogCallWithinLimit(int row, const char* const (&what)[2], std::function<int(int)> call);
// Makes `call`, which asks a device that has no row (a crate server's link
// test), as the above makes a row's: its result, or nothing when it has not
// answered in time or the same `asked` (what it asks of which device) has
// not answered since it was made before; then it is not made again. The
// caller tells the user.
std::optional<int> DialogCallWithinLimit(const std::string& asked, std::function<int()> call);
