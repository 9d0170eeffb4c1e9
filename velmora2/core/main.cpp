// Entry point of velmora2. For now it brings up the main window; the rest of
// start-up and shut-down grows here.
#include "core/adc_texts.h"
#include "core/language.h"
#include "core/language_uir.h"
#include "core/main_state.h"
#include "core/main_texts.h"
#include "platform/ui/userint.h"

int main(int argc, char** argv)
{
    if (InitUserInterface(argc, argv) == 0)
        return -1;
    LanguageRegisterCallbacks();
    panelHandle = LoadPanel(0, "velmora.uir", 46);
    if (panelHandle == UIE_RESOURCE_NOT_FOUND) {
        MessagePopup(Msg(Adc8String), Msg(Main1String));
        return 0;
    }
    if (panelHandle < 0)
        return -1;
    SetActiveTabPage(panelHandle, 42, 0);
    GetPanelHandleFromTabPage(panelHandle, 42, 0, &GraphPanel);
    GetPanelHandleFromTabPage(panelHandle, 42, 1, &StatPanel);
    MenuHandle = LoadMenuBar(panelHandle, "velmora.uir", 1);
    LanguageInit();
    for (const int control : {30, 25, 44, 43, 47, 46, 45})
        SetCtrlAttribute(panelHandle, control, ATTR_VISIBLE, 0);
    DisplayPanel(panelHandle);
    RunUserInterface();
    return 0;
}
