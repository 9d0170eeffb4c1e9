// GPS state shared with the record files.
#pragma once

#include "hardware_records.h"

// The GPS record taken at the start of the last run; its sentence count is
// 0 when the run had no GPS position. Every parameter file carries it.
extern GpsRmcStr OldGpsRmc;
