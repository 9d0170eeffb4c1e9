// Message tables of the run commands, the recording procedure and its waits.
#include "shell/run.h"

// Paired interface texts: entry 0 of each table is Russian and entry 1 English. The waits before a
// run hand a table to Msg and use the result as a snprintf format, so both entries must take the
// same arguments, with the same types and in the same order. Changing a specifier in one language
// means changing the other entry and the calls that fill it. The texts hold Cyrillic, and one
// English entry holds a micro sign, so the encoding of the source matters for both languages.
const char* const Run1String[2] = {
    "В меню настроек окон отключена опция рисования во время ввода данных. При старте записи в файл данные на "
    "экране отображаться не будут",
    "Drawing during data input is disabled in Windows settings menu. After input to file starts,no data will be "
    "displayed "};
const char* const Run2String[2] = {"Пустое имя файла", "Empty file name"};
// The amount comes first and a word from the caller follows it, so that word must already be in
// the language chosen. For example, 12.5 and "s" give "Collected 12.50 s".
const char* const Run3String[2] = {"Сбор данных завершен успешно. Введено %.2f %s",
                                   "Data input completed successfully. Collected %.2f %s"};
// Used for input that broke off midway; the next table says that no input took place.
const char* const Run5String[2] = {"Сбор данных прерван из-за ошибки.", "Error - data collection interrupted."};
const char* const Run6String[2] = {"Сбор данных не осуществлен.", "Data input failed."};
// The port itself could not be opened. The next table covers a module that sends nothing, so the
// two point to different things to check.
const char* const Run7String[2] = {"Не удалось открыть COM порт GPS модуля.",
                                   "Failed to open COM port of the GPS module"};
const char* const Run8String[2] = {"Нет данных от GPS модуля.", "No data from the GPS module"};
// No modules exist at all, whereas the next table is for modules that exist but are not active.
const char* const Run9String[2] = {"Модули АЦП отсутствуют.", "No ADC modules"};
const char* const Run10String[2] = {"Нет активных модулей АЦП.", "No active ADC modules"};
// Ends with a blank in both languages, so that another sentence can follow it directly. The two
// strings identify the module, as in the other texts with "%s (%s)".
const char* const Run11String[2] = {"С модулем %s (%s) нет связи. ", "No connection with module %s (%s). "};
const char* const Run12String[2] = {"Для модуля %s (%s) не выбран ни один канал ",
                                    "No input chanels selected for the module %s (%s). "};
// Takes four strings: the pair for the first module, then the pair for the second. Swapping
// arguments across the pairs would name the wrong modules.
const char* const Run13String[2] = {"У модулей %s (%s) и %s (%s) совпали суффиксы. ",
                                    "Modules %s (%s) and %s (%s) have the same suffixes. "};
const char* const Run14String[2] = {"Периодическое сохранение возможно только при одномодульном вводе.",
                                    "Pariodical saving is supported only for single-module mode."};
const char* const Run15String[2] = {"Во всех модулях отключено сохранение данных.",
                                    "Data write disabled for all modules."};
// The frame limit comes before the list of names, and the limit itself is included: with 3, a
// module that took exactly 3 frames is among those left out.
const char* const Run16String[2] = {"Не вошли в запись, так как ввели не больше %u кадров: %s.",
                                    "Left out of the record, as they took %u frames or fewer: %s."};
const char* const Run17String[2] = {"Запись уже закончилась: сегмент не добавлен.",
                                    "The recording has already ended: the segment was not added."};
// The plugin name comes before the amount, so this format cannot stand in for the other closing
// texts, which start with the number.
const char* const Run18String[2] = {"Сбор данных остановлен плагином %s. Введено %.2f %s",
                                    "Data input stopped by plugin %s. Collected %.2f %s"};
// Needs two strings, an int and two doubles. Both times are in microseconds, and the text holds
// only when the first is the longer: a frame of 120.0 µs cannot fit a period of 100.0 µs.
const char* const Run20String[2] = {
    "Модуль %s (%s) не успевает: кадр из %d точек длится %.1f мкс, а период кадров %.1f мкс. Увеличьте период "
    "кадров или уменьшите размер кадра. ",
    "Module %s (%s) cannot keep up: a frame of %d points lasts %.1f µs, but the frame period is %.1f µs. Lengthen "
    "the frame period or shorten the frame. "};
// Takes the same arguments as Run3String, a double and a string, as do the other "completed, but"
// texts. A caller can therefore pick the table by outcome and keep one argument list.
const char* const Run19String[2] = {"Сбор данных завершен, но плагины потеряли часть данных. Введено %.2f %s",
                                    "Data input completed, but plugins lost data. Collected %.2f %s"};
const char* const Run25String[2] = {
    "Сбор данных завершен, но не все плагины участвовали в записи. Введено %.2f %s",
    "Data input completed, but not all plugins took part in the recording. Collected %.2f %s"};
const char* const Run21String[2] = {"Сбор данных завершен, но не все кадры вошли в запись. Введено %.2f %s",
                                    "Data input completed, but not all frames were recorded. Collected %.2f %s"};
// The count is a lower bound, as the wording says, and %llu needs an unsigned long long. This loss
// happened inside the module, unlike the two cases that follow.
const char* const Run22String[2] = {
    "Модуль %s (%s): память модуля переполнилась, потеряно не менее %llu кадров.",
    "Module %s (%s): the module's memory overflowed, at least %llu frames were lost."};
// These frames were not overwritten or damaged: they were still unread when the input ended.
const char* const Run23String[2] = {
    "Модуль %s (%s): %llu кадров остались в памяти модуля к концу ввода и не вошли в запись.",
    "Module %s (%s): %llu frames were left in the module's memory at the end of input and are not in the record."};
const char* const Run24String[2] = {"Модуль %s (%s): %llu кадров отброшены как повреждённые.",
                                    "Module %s (%s): %llu frames were dropped as damaged."};
// Compares the record with those of other modules. The direction is in the words, so the number
// must be a positive difference; the next table serves the opposite sign.
const char* const Run26String[2] = {
    "Модуль %s (%s): запись модуля на %.2f с короче записей других модулей: он начал ввод позже или закончил раньше.",
    "Module %s (%s): the module's record is %.2f s shorter than the other modules' records: it started input later "
    "or ended it earlier."};
const char* const Run27String[2] = {
    "Модуль %s (%s): запись модуля на %.2f с длиннее записей других модулей: он начал ввод раньше или закончил позже.",
    "Module %s (%s): the module's record is %.2f s longer than the other modules' records: it started input earlier "
    "or ended it later."};
// The delay is counted from the beginning of the input, and the record is shifted by that same
// time: an answer after 0.40 s means a record that starts 0.40 s late.
const char* const Run28String[2] = {
    "Модуль %s (%s): ответ на пуск пришёл через %.2f с после начала ввода: запись модуля начинается на столько же "
    "позже.",
    "Module %s (%s): its start answered %.2f s after the input began: its record starts that much later."};
const char* const Run29String[2] = {
    "Модуль %s (%s): ответ на остановку пришёл поздно: запись модуля продолжается на %.2f с после конца ввода.",
    "Module %s (%s): its stop answered late: its record runs on %.2f s past the end of the input."};
// Here the measure is the module's own input time and not the other records, so a late start or an
// early stop does not explain the gap. That is why the text speaks of lost samples.
const char* const Run30String[2] = {
    "Модуль %s (%s): запись модуля на %.2f с короче, чем длился его ввод: часть отсчётов потеряна.",
    "Module %s (%s): the module's record is %.2f s shorter than its input lasted: samples were lost."};
const char* const Run31String[2] = {"Модуль %s (%s): запись модуля на %.2f с длиннее, чем длился его ввод.",
                                    "Module %s (%s): the module's record is %.2f s longer than its input lasted."};
const char* const Run32String[2] = {
    "Сбор данных завершен, но не все модули вовремя закончили ввод. Введено %.2f %s",
    "Data input completed, but not every module ended its input in time. Collected %.2f %s"};
const char* const Run33String[2] = {
    "Сбор данных завершен, но не все модули вовремя начали ввод. Введено %.2f %s",
    "Data input completed, but not every module started its input in time. Collected %.2f %s"};

// The number shown counts from one: the scheduled wait passes run + 1, so run 0 is shown as block
// 1.
const char* const Adc12String[2] = {"Начинаем ввод блока %u", "Starting input block %u"};
// The seconds left come first, then hour, minute and second of GPS time. Two digits are a minimum
// width, so 5 appears as 05 and 290 in full.
const char* const Adc13String[2] = {
    "Ждем GPS синхронизацию, осталось %02u секунд, GPS время %02u-%02u-%02u",
    "Wait for GPS synchronization - %02u seconds left, GPS time %02u-%02u-%02u"};
// Twelve unsigned numbers: time then date for the present moment, and the same six for the target.
// Dates run day, month, year, unlike the year-first order used to compare them.
const char* const Adc14String[2] = {
    "Время по GPS %02u:%02u:%02u %02u-%02u-%02u, ждем %02u:%02u:%02u %02u-%02u-%02u",
    "GPS time: %02u:%02u:%02u %02u-%02u-%02u, waiting for %02u:%02u:%02u %02u-%02u-%02u"};
const char* const Adc15String[2] = {
    "Ввод остановлен из-за недостатка места. Пожалуйста, измените длительность ввода.",
    "Input stopped - insufficient disk space. Please, decrease input duration."};
const char* const Adc16String[2] = {
    "Отключите, пожалуйста, ввод в ОЗУ. Периодическое сохранение при вводе в ОЗУ невозможно.",
    "Please switch off input to RAM. Periodical saving isn't possible in RAM mode"};
const char* const Adc17String[2] = {"Указанный диск отсутствует", "The specified disk not found"};
const char* const Adc18String[2] = {"Указанная директория отсутствует", "The specified directory not found"};
// This is a question, so it has to be shown with a way to decline; the files are overwritten
// without any further prompt.
const char* const Adc19String[2] = {
    "Директория %s уже существует, при совпадении имен файлов они будут перезаписаны без подтверждения, "
    "продолжить?",
    "Directory %s exists, coinciding files will be overwritten without prompt, continue?"};
const char* const Adc20String[2] = {"Не могу создать директорию %s.", "Can't create directory %s"};
const char* const Adc21String[2] = {"Не могу открыть файл для записи GPS информации",
                                    "Can't open file to store GPS information"};
// Block, number of blocks, then hours, minutes and seconds left. The start time in brackets
// arrives as ready-made text.
const char* const Adc22String[2] = {"До ввода блока %u из %u ждем %02u:%02u:%02u (%s)",
                                    "Before starting input of block %u from %u wait for %02u:%02u:%02u (%s)"};
// Needs a double for the seconds, which %.0f rounds for display: 2.6 seconds left appears as 3.
const char* const Adc23String[2] = {"Перед вводом блока %u ждем %.0f секунд",
                                    "Before starting input of block %u wait %.0f seconds"};
const char* const Adc24String[2] = {
    "Указанной в настройках имени файла директории \"%s\" не существует. Необходимо выбрать существующую "
    "директорию в настройках имени файла.",
    "Directory %s specified in File name options does not exist. Please select an existing directory in File "
    "name options."};
// Says that the earlier data are kept, as does the overflow text after it; the two differ in the
// cause of the interruption.
const char* const Adc25String[2] = {
    "Потеряна связь с модулем %s (%s): ввод прерван. Данные, введённые до этого, сохранены.",
    "Connection with module %s (%s) was lost: data input interrupted. The data received before are kept."};
const char* const Adc32String[2] = {
    "Буфер модуля %s (%s) переполнился, часть данных потеряна: ввод прерван. Данные, введённые до этого, сохранены.",
    "The buffer of module %s (%s) overflowed and data were lost: data input interrupted. The data received before "
    "are kept."};
// The number is the only argument: the module is not named, so the text makes sense only where the
// reader already knows which module is meant.
const char* const Adc33String[2] = {"Запись модуля короче записей других модулей на %.2f с.",
                                    "The module's record is %.2f s shorter than the other modules' records."};
const char* const Adc34String[2] = {"Запись модуля на %.2f с короче, чем длился его ввод.",
                                    "The module's record is %.2f s shorter than its input lasted."};
// The module answered with a refusal, hence an error code. The texts about a module that did not
// answer carry a time limit instead.
const char* const Adc35String[2] = {
    "Модуль %s (%s) отказался остановить ввод (код ошибки %d) и, возможно, продолжает преобразование. Его запись "
    "прочитана до момента остановки.",
    "Module %s (%s) refused to stop its input (error code %d) and may still be converting. Its record was read up "
    "to the moment it was asked to stop."};
// The limit is an argument, so the wording stays true when the limit changes. The input continued
// without this module.
const char* const Adc36String[2] = {"Модуль %s (%s) не ответил на пуск за %u с: ввод шёл без него.",
                                    "Module %s (%s) did not answer its start within %u s: the input went on without it."};
// The record is cut at the data read before the stop. Adc41String also reports an unanswered stop,
// but with a whole record, so mixing them up would misinform the user about the data.
const char* const Adc37String[2] = {
    "Модуль %s (%s) не ответил на остановку за %u с: его запись кончается на данных, прочитанных до того, и он, "
    "возможно, продолжает преобразование.",
    "Module %s (%s) did not answer its stop within %u s: its record ends with the data read before, and it may "
    "still be converting."};
const char* const Adc38String[2] = {
    "Модуль %s (%s) не ответил на запрос конца ввода за %u с: его запись кончается на данных, прочитанных до того.",
    "Module %s (%s) did not answer the call that ends its input within %u s: its record ends with the data read "
    "before."};
// A read went unanswered here, and this ended the input itself, not just the record of one module.
const char* const Adc39String[2] = {
    "Модуль %s (%s) не ответил на чтение данных за %u с: ввод прекращён, его запись кончается на данных, "
    "прочитанных до того.",
    "Module %s (%s) did not answer a read of its data within %u s: the input was ended, and its record ends with "
    "the data read before."};
const char* const Adc41String[2] = {
    "Модуль %s (%s) не ответил на остановку за %u с, отведённые остановке ввода: его запись полна, но он, "
    "возможно, продолжает преобразование.",
    "Module %s (%s) did not answer its stop within the %u s of the Stop: its record is whole, but it may still be "
    "converting."};
// Names a crate and not a module, because one common start covers several modules and a late
// answer delays them all.
const char* const Adc40String[2] = {
    "Крейт %s (%s) не ответил на общий пуск за %u с: его модули начали ввод, лишь когда он ответил, или не начали "
    "его вовсе.",
    "Crate %s (%s) did not answer its common start within %u s: its modules began their input only once it "
    "answered, or not at all."};
// The limit is one frame of the named module, so a longer frame needs a longer period. The next
// table applies the same limit to the whole input.
const char* const Adc27String[2] = {
    "Период периодического сохранения короче одного кадра модуля %s (%s). Увеличьте период.",
    "The period of periodical saving is shorter than one frame of the module %s (%s). Please lengthen the period."};
const char* const Adc28String[2] = {
    "Длительность ввода короче одного кадра модуля %s (%s). Увеличьте длительность ввода.",
    "The input duration is shorter than one frame of the module %s (%s). Please lengthen the input duration."};
// For a directory that does not accept a file, as opposed to Adc24String, where the directory does
// not exist.
const char* const Adc29String[2] = {
    "В директорию данных %s нельзя записать файл. Необходимо выбрать другую директорию в настройках имени файла.",
    "No file can be written into the data directory %s. Please select another directory in File name options."};
const char* const Adc30String[2] = {
    "Запись %s уже ведёт другая копия программы; её файлы не тронуты. Выберите другое имя файла.",
    "The record %s is being written by another copy of the program; its files are left as they are. Please "
    "choose another file name."};
// The count is printed signed, so that a rejected value such as 0 or -1 is shown as it was set.
const char* const Adc31String[2] = {
    "Число запусков в настройках режима запуска (%d) должно быть больше нуля. Исправьте настройки режима запуска.",
    "The number of starts in the start mode settings (%d) must be greater than zero. Please correct the start mode "
    "settings."};
