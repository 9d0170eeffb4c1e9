// Message tables of the settings module: the names of the time units.
#pragma once

#include "shared/language.h"

// X units 0..6: microseconds ... hours, relative and absolute time (seconds).
extern MessageTable<14> Var1String;
// Record-length units: frames, milliseconds ... hours.
extern MessageTable<10> Var2String;
