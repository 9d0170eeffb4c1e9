// Message tables of the acquisition module used as popup titles everywhere,
// and the one the record-length check and the recording both show.
#pragma once

#include "shared/language.h"

extern MessageTable<2> Adc7String;   // "ERROR"
extern MessageTable<2> Adc8String;   // "INFO"
extern MessageTable<2> Adc11String;  // "File open error "
// The free space (or memory) does not hold even the shortest recording
// worth making.
extern MessageTable<2> Adc26String;
