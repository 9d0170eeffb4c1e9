// What the benchmarks that drive velmora2 itself share: a scratch directory,
// the main window on the offscreen platform as start-up builds it, and the
// parameter file of a generated one-device record.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "shared/hardware.h"
#include "shell/main_start.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "platform/ui/ui_test_harness.h"
#include "platform/ui/userint.h"
#include "record_files/file.h"
#include "velmora_uir.h"

namespace bench {

// $VELMORA_BENCH_DIR (else the current directory) / `name`, made.
inline std::filesystem::path BenchDir(const char* name)
{
    const char* dir = std::getenv("VELMORA_BENCH_DIR");
    std::filesystem::path p = dir && *dir ? dir : std::filesystem::current_path();
    p /= name;
    std::filesystem::create_directories(p);
    return p;
}

// Start-up's wiring and the main window, 1600 x 1000 and shown, with `dir`
// as the program's directory for its buffers; popups are reported, never
// waited for. False after a message on stderr.
inline bool StartMainWindow(const char* bench, const std::filesystem::path& dir)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static std::string name;
    name = bench;
    const std::filesystem::path bin = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bin";
    if (InitUserInterface(0, nullptr) == 0) return false;
    uitest::StartScript();
    uitest::OnUnansweredPopup([](const std::string& what) { std::fprintf(stderr, "%s: popup %s\n", name.c_str(), what.c_str()); });
    SetUIResourceDirectory(bin.c_str());
    InstallProgramCalls();
    RegisterMainCallbacks();
    panelHandle = LoadPanel(0, "velmora.uir", MAINPANEL);
    if (panelHandle <= 0) {
        std::fprintf(stderr, "%s: no main panel in %s\n", bench, bin.c_str());
        return false;
    }
    GetPanelHandleFromTabPage(panelHandle, MAINPANEL_TAB, MAINPANEL_GRAPHS, &GraphPanel);
    if (VarInit(dir.c_str()) != VarInitOk) return false;
    uitest::ResizePanel(panelHandle, 1600, 1000);
    DisplayPanel(panelHandle);
    return true;
}

// The parameter file of a one-device record: a board row with the
// catalogue's defaults that `describe` fills; the tree is left empty.
template <class F>
bool WriteDeviceParFile(const std::filesystem::path& path, const char* serial, F describe)
{
    DeviceTreeStr& d = DevicesTree[0];
    d = DeviceTreeStr{};
    d.type_index = 1;
    std::snprintf(d.serial, sizeof d.serial, "%s", serial);
    SetHardwareDefault(0);
    d.used = 1;
    describe(d);
    std::strcpy(d.start_time, "05-03-2024 14:07:09");
    DevicesN = 1;
    const bool ok = WriteParFile(path.c_str(), 0) == 0;
    DevicesTree[0] = DeviceTreeStr{};
    DevicesN = 0;
    return ok;
}

} // namespace bench
