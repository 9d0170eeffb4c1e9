// The simulated hardware's scenario file, read by the crate, board and
// high-speed families.
#include <string_view>

#include "board/wvorax_sim_control.h"
#include "fuzz/fuzz_support.h"
#include "kmx/kmx_sim_control.h"
#include "rx/rx_sim_control.h"
#include "sim/sim_core.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (text.empty()) return 0; // the empty text stands for the built-in scenario
    sim::SetScenarioText(text);
    kmxsim::Reset();
    sim::vorax::Reset();
    sim::rx::Reset();
    return 0;
}
