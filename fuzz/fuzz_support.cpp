/*
 * Lets one process take many inputs: start-up runs once behind a static, and program state is put
 * back before each input. ResetProgram runs that start-up itself, so a target needs only the one
 * call. Readers that want a path get the input through a file in a per-process directory.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "shared/segments_table.h"
#include "shared/hardware.h"
#include "shell/main_start.h"
#include "shared/var.h"
#include "platform/ui/ui_test_harness.h"
#include "platform/ui/userint.h"
#include "record_files/file.h"
#include "shared/file_new_vars.h"

namespace fuzz {

namespace {

std::filesystem::path WorkDir()
{
    static const std::filesystem::path dir = [] {
        // The process id keeps parallel runs from overwriting each other's inputs.
        auto d = std::filesystem::temp_directory_path() / ("velmora-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

} // namespace

void StartProgramOnce()
{
    static const bool started = [] {
        // The last argument 0 keeps a platform already set in the environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        InitUserInterface(0, nullptr);
        uitest::StartScript();
        uitest::OnUnansweredPopup([](const std::string&) {});
        VarInit("");
        InstallProgramCalls();
        return true;
    }();
    (void)started;
}

void ResetProgram()
{
    StartProgramOnce();
    uitest::StartScript();
    CloseLoadedFiles();
    // Clears the whole table, including rows past DevicesN.
    for (auto& row : DevicesTree) row = DeviceTreeStr{};
    DevicesN = 0;
    EraseSegments();
    SetSettingsFileVarDefaults();
    DataOn = 0;
    DiskOn = 0;
    // Windows a reader opened and closed for the input before: without an
    // event loop they would stay until the end of the run.
    uitest::DeleteDiscardedWindows();
}

std::string WriteInput(std::string_view ext, const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path path = WorkDir() / ("fuzz" + std::string(ext));
    // Truncation drops the tail of a longer earlier input with the same extension.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // The stream is flushed and closed on return, before the caller can open the path.
    return path.string();
}

} // namespace fuzz
