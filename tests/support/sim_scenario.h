// The simulated hardware set of a test.
#pragma once

#include <string_view>

#include "board/wvorax_sim_control.h"
#include "kmx_sim_control.h"
#include "rx/rx_sim_control.h"
#include "sim/sim_core.h"

namespace testing_support {

// Replaces the set: every family of simulated devices is rebuilt from
// `text` (empty: the default set), so none keeps devices of the set before.
inline void UseScenario(std::string_view text)
{
    sim::SetScenarioText(text);
    kmxsim::Reset();
    sim::vorax::Reset();
    sim::rx::Reset();
}

} // namespace testing_support
