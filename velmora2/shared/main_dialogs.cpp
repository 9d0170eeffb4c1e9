// Dialogs of the main window beside a run.
#include "shared/main_dialogs.h"

#include "platform/ui/userint.h"
#include "shared/var.h"

bool ShowDialogBesideRun(int panel)
{
    if (run_mode.load() == 0) {
        InstallPopup(panel);
        return true;
    }
    // A popup would hold back Stop and Pause until it is answered.
    SetPanelAttribute(panel, ATTR_FLOATING, 1);
    DisplayPanel(panel);
    return false;
}

void RemoveDialog(int panel, bool popup)
{
    if (popup) RemovePopup(0);
    DiscardPanel(panel);
}
