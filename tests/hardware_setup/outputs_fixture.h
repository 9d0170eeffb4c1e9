// The hardware-setup tests of the DAC and digital-line dialogs, through the
// program's own wiring over the simulated devices of the default set with
// the board driver loaded; both dialogs are closed again after each test.
#pragma once

#include <optional>

#include "hardware_setup/dac.h"
#include "hardware_setup/ttl.h"
#include "program_wiring.h"
#include "tests/support/board_driver.h"

class OutputsDialogs : public ProgramWiring {
protected:
    void SetUp() override
    {
        ProgramWiring::SetUp();
        board_driver_.emplace();
        GlobalHardwareInitDisable = 0;
        DiscoverAndOpen();
    }

    void TearDown() override
    {
        if (DacPanel > 0) uitest::PressButton(DacPanel, DacExit);
        if (TtlPanel > 0) uitest::PressButton(TtlPanel, TtlExit);
        DacRow = TtlRow = 0;
        DacSerial[0] = TtlSerial[0] = '\0';
        ProgramWiring::TearDown();
        board_driver_.reset();
    }

    std::optional<testing_support::BoardDriver> board_driver_;
};
