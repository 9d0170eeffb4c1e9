/*
 * Holds the language number that Msg reads on each call.
 */
#include "shared/language.h"

std::int32_t Language = 0;
