// The board driver library over its simulated boards, opened as start-up
// opens it: from the program directory, since a board family's BIOS file is
// named without a directory and looked up there. Made after the scenario is
// set (the simulated boards come from it) and dropped after the device rows
// are closed, so a test holds it in a std::optional it fills in SetUp.
#pragma once

#include <cstdio>
#include <filesystem>

#include "board/wvorax_sim_control.h"
#include "shared/main_state.h"
#include "drivers/vorax.h"
#include "shared/file_new_vars.h"

namespace testing_support {

class BoardDriver {
public:
    BoardDriver()
    {
        std::filesystem::current_path(VELMORA_TEST_BIN_DIR);
        std::snprintf(VelmoraPath, sizeof VelmoraPath, "%s/", VELMORA_TEST_BIN_DIR);
        sim::vorax::Reset();
        OpenVoraxDll();
        VoraxBufferSizeMs = 1000;
    }
    BoardDriver(const BoardDriver&) = delete;
    BoardDriver& operator=(const BoardDriver&) = delete;
    ~BoardDriver()
    {
        CloseVoraxDll();
        sim::vorax::Reset();
        std::filesystem::current_path(old_cwd_);
        VelmoraPath[0] = '\0';
    }

private:
    std::filesystem::path old_cwd_ = std::filesystem::current_path();
};

} // namespace testing_support
