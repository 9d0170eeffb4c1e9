// Quitting and the one shut-down routine: the devices are closed, the
// settings written, the records closed and the window thrown away.
#include "shell/main_exit.h"

#include <string>

#include "analysis/block.h"
#include "drivers/vorax.h"
#include "engine/adc.h"
#include "engine/device_calls.h"
#include "engine/hardware_search.h"
#include "platform/ui/idle_call.h"
#include "platform/ui/userint.h"
#include "plugin_host/plugin_wait.h"
#include "record_files/file.h"
#include "record_files/file_new.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "shell/error_log.h"
#include "shell/language_uir_main.h"

bool ShutDownDone = false;

namespace {

// The window was closed while a cut copied the record: the program ends
// once the stopped cut has let go of the record's files.
void DoneAfterRecordEdit(void*)
{
    if (BlockEditRunning()) {
        PostDeferredCall(DoneAfterRecordEdit, nullptr);
        return;
    }
    Done(0, 0, nullptr, 0);
}

// The window was closed while a plug-in call was waited for: the program
// ends once the code that waited has returned, unless it has ended by then
// (a later start of the program in the same process is left alone).
bool DonePendingAfterPluginWait = false;

void DoneAfterPluginWait(void*)
{
    if (!DonePendingAfterPluginWait) return;
    DonePendingAfterPluginWait = false;
    Done(0, 0, nullptr, 0);
}

} // namespace

bool ClosePending() { return DonePendingAfterPluginWait; }

void Done(int, int, void*, int)
{
    // Waiting here for the run to end would nest inside the run's own wait
    // loop and never return; the run procedure quits once the run is over.
    if (run_mode.load()) {
        ExitFlag = 1;
        AskRunToStop(StopAsker::Close);
        return;
    }
    // A close can reach us while the window waits for a plug-in call (its
    // wait box up): the call is given up, as with the box's own button, and
    // the program ends once nothing below waits any more.
    if (PluginWaitUnderWay()) {
        GiveUpPluginWaits();
        if (!DonePendingAfterPluginWait) PostIdleCall(DoneAfterPluginWait, nullptr);
        DonePendingAfterPluginWait = true;
        return;
    }
    // A close can reach us while a cut keeps the window drawn: its files
    // must not be closed under it.
    if (BlockEditRunning()) {
        CancelBlockEdit();
        PostDeferredCall(DoneAfterRecordEdit, nullptr);
        return;
    }
    ExitFrom(0);
}

void ExitFrom(int exit_code)
{
    if (ShutDownDone) return;
    ShutDownDone = true;
    DonePendingAfterPluginWait = false;
    // A device that does not answer its close holds the end for the one
    // limit at most, and is named in the error log: a box now would keep
    // the program from ending. The process then ends without waiting for
    // its call (EndProgramProcess).
    DeviceTreeCloseHardware();
    if (const std::string untold = TakeUntoldUnanswered(); !untold.empty()) AddErrorLog(untold.c_str());
    SaveGraphOption(std::string(VelmoraPath) + DefaultGrbFileName);
    CloseLoadedFiles();
    CloseErrorLog();
    if (MenuHandle > 0) DiscardMenuBar(MenuHandle);
    MenuHandle = 0;
    DiscardPanel(panelHandle);
    panelHandle = 0;
    ForgetMainTexts();
    QuitUserInterface(exit_code);
    // A call given up on may still run in the board library's code: a
    // board's close, a read left to its reader, or a slot probe of the
    // search, which belongs to no row. Unloading the library would take that
    // code from under it: the library is left loaded, and goes with the
    // process, which ends without waiting for the call.
    if (DeviceCallsLeftBehind() == 0) CloseVoraxDll();
}
