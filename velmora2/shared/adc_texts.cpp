/*
 * Defines the popup message tables, each holding the Russian text first and the English text
 * second; the first two tables read the same in both languages, so their titles do not change with
 * it.
 */
#include "shared/adc_texts.h"

MessageTable<2> Adc7String = {"ERROR", "ERROR"};
MessageTable<2> Adc8String = {"INFO", "INFO"};
MessageTable<2> Adc11String = {"ОШИБКА ОТКРЫТИЯ ФАЙЛА", "File open error "};
MessageTable<2> Adc26String = {
    "Свободного места для данных (свободной памяти при вводе в ОЗУ) не хватит даже на одну секунду записи или на "
    "один кадр самого медленного модуля. Освободите место или выберите другую директорию данных.",
    "The free space for the data (the free memory when recording to RAM) does not hold even one second of "
    "recording, or one frame of the slowest module. Please free some space or choose another data directory."};
