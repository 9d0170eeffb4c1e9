/*
 * Defines popup titles with one text per language.
 */
#include "core/adc_texts.h"

MessageTable<2> Adc7String = {"ERROR", "ERROR"};
MessageTable<2> Adc8String = {"INFO", "INFO"};
// Slot order matters: Russian first, then English.
MessageTable<2> Adc11String = {"ОШИБКА ОТКРЫТИЯ ФАЙЛА", "File open error "};
