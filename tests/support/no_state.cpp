// Test programs that do not link the program: their fixtures hold all the
// state they share.
#include "tests/support/program_state.h"

namespace testing_support {

std::vector<StateLayer>& StateLayers()
{
    static std::vector<StateLayer> none;
    return none;
}

} // namespace testing_support
