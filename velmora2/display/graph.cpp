#include "display/graph.h"

WindowSettingStr WindowSetting{};
GraphSettingStr GraphSetting{};

std::int32_t ZoomType = 0;
std::int32_t WindowLastXAxe = 0;
std::int32_t WindowNameRight = 0;
std::int32_t PreLookSizeMb = 64; // until the window settings or a settings file change it
std::int32_t AxeYLeft = 0;
std::int32_t ShowTimeMs = 0;
std::int32_t NotEqualWindows = 0;
double NotEqualK[MaxGraphWindows] = {};

std::int32_t GraphHandle[MaxGraphWindows] = {};
std::int32_t SplitCtrlHandle[20] = {};
std::int32_t CursorGraphHandle = 0;
std::int32_t NWindow = 1;
std::int32_t SpecWindow = 0;
