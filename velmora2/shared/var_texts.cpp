/*
 * Holds time-unit names in two halves, Russian then English, with the units in the same order in
 * both.
 */
#include "shared/var_texts.h"

MessageTable<14> Var1String = {
    "микросекунды", "миллисекунды", "секунды", "минуты", "часы", "секунды", "секунды",
    "microseconds", "milliseconds", "seconds", "minutes", "hours", "seconds", "seconds",
};

MessageTable<10> Var2String = {
    "Кадры", "миллисекунды", "секунды", "минуты", "часы",
    "Frames", "milliseconds", "seconds", "minutes", "hours",
};
