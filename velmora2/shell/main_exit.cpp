// Quitting and the one shut-down routine: the devices are closed, the
// settings written, the records closed and the window thrown away.
#include "shell/main_exit.h"

#include <string>

#include "drivers/vorax.h"
#include "engine/hardware_search.h"
#include "platform/ui/userint.h"
#include "record_files/file.h"
#include "record_files/file_new.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "shell/error_log.h"
#include "shell/language_uir_main.h"

bool ShutDownDone = false;

void Done(int, int, void*, int)
{
    // Waiting here for the run to end would nest inside the run's own wait
    // loop and never return; the run procedure quits once the run is over.
    if (run_mode.load()) {
        ExitFlag = 1;
        StopEvent = 1;
        return;
    }
    ExitFrom(0);
}

void ExitFrom(int exit_code)
{
    if (ShutDownDone) return;
    ShutDownDone = true;
    DeviceTreeCloseHardware();
    SaveGraphOption(std::string(VelmoraPath) + DefaultGrbFileName);
    CloseLoadedFiles();
    CloseErrorLog();
    if (MenuHandle > 0) DiscardMenuBar(MenuHandle);
    MenuHandle = 0;
    DiscardPanel(panelHandle);
    panelHandle = 0;
    ForgetMainTexts();
    QuitUserInterface(exit_code);
    CloseVoraxDll();
}
