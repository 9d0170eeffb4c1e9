// A library for the unloading test: a global with a destructor, filled by
// whichever thread calls in.
#include <vector>

namespace {
std::vector<int> g_values;
} // namespace

extern "C" void velmora_probe_fill(int count) { g_values.assign(static_cast<std::size_t>(count), 1); }
