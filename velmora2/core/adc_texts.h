// Message tables of the acquisition module used as popup titles everywhere.
#pragma once

#include "core/language.h"

extern MessageTable<2> Adc7String;   // "ERROR"
extern MessageTable<2> Adc8String;   // "INFO"
extern MessageTable<2> Adc11String;  // "File open error "
