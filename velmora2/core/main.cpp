// Entry point of velmora2. For now it brings up the main window with the
// settings of the last session; the rest of start-up and shut-down grows here.
#include <string>
#include <string_view>

#include "core/adc_texts.h"
#include "core/language.h"
#include "core/language_uir.h"
#include "core/main_state.h"
#include "core/main_texts.h"
#include "core/var.h"
#include "platform/ui/userint.h"
#include "platform/utility/paths.h"
#include "record_files/file_new.h"

namespace {

// The settings file named on the command line: the last argument that
// contains ".grb" in any letter case. The path itself keeps its case.
std::string NamedSettingsFile(int argc, char** argv)
{
    std::string named;
    for (int i = 1; i < argc; ++i) {
        std::string lower = argv[i];
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (lower.find(".grb") != std::string::npos) named = argv[i];
    }
    return named;
}

} // namespace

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
    const std::string program_dir = util::ProgramDirectory().string() + "/";
    if (VarInit(program_dir.c_str()) != VarInitOk) {
        MessagePopup(Msg(Adc7String), Msg(Main6String));
        return 1;
    }
    LoadStartupSettings(NamedSettingsFile(argc, argv));
    SetActiveTabPage(panelHandle, 42, 0);
    GetPanelHandleFromTabPage(panelHandle, 42, 0, &GraphPanel);
    GetPanelHandleFromTabPage(panelHandle, 42, 1, &StatPanel);
    MenuHandle = LoadMenuBar(panelHandle, "velmora.uir", 1);
    LanguageInit();
    for (const int control : {30, 25, 44, 43, 47, 46, 45})
        SetCtrlAttribute(panelHandle, control, ATTR_VISIBLE, 0);
    DisplayPanel(panelHandle);
    RunUserInterface();
    SaveGraphOption(DefaultGrbPath());
    return 0;
}
