#include "core/gps.h"

GpsRmcStr OldGpsRmc{};
