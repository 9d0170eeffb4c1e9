// Record files: message tables and the calls into the user interface.
#include "record_files/file.h"

// Defines the texts shown while record files are opened, checked and written, and the one shared
// set of user interface calls. Each text is a pair, Russian at index 0 and English at 1. One list
// of arguments serves both, so the two must keep the same conversions in the same order.
const char* const Filenew2String[2] = {"Файл %s неизвестного формата", "Unknown file format %s"};
const char* const Filenew3String[2] = {"Неизвестная плата (файл %s)", "Unknown ADC (file %s)"};
const char* const Filenew4String[2] = {
    "В настройке оборудования слишком много устройств. Удалите, пожалуйста, ненужные.",
    "Too many devices in hardware settings list. Please remove unnecessary devices."};
// Takes the path, then the frames found in the data file, then the count in the parameter file;
// both counts must be passed as unsigned long long.
const char* const Filenew7String[2] = {
    "Файл данных %s содержит %llu кадров, а файл параметров называет %llu. Показано то, что содержит файл данных.",
    "The data file %s holds %llu frames, but its parameter file names %llu. What the data file holds is shown."};
// Takes its arguments in the same order as Filenew7String, although the wording differs.
const char* const Filenew8String[2] = {
    "Запись %s не была закрыта: ввод не завершился. Показаны все %llu кадров файла данных (файл параметров "
    "называет %llu).",
    "The record %s was not closed: its recording did not end. All %llu frames of the data file are shown (its "
    "parameter file names %llu)."};
const char* const Filenew5String[2] = {"В процессе чтения возникли ошибки.", "Errors occured during files loading."};
const char* const Filenew6String[2] = {
    "Разметка сегментов в загруженных par файлах отличается. Внимание! При изменении сегментов данные будут "
    "приведены в соответствие с последним par файлом",
    "Segments marks are different in loaded par files. Attention! If segment structure is changed, information "
    "from the last *.par file will be used"};
const char* const FileDamagedString[2] = {"Файл %s повреждён или неполон", "File %s is damaged or truncated"};
const char* const FileWriteString[2] = {"Ошибка записи файла %s", "Error writing file %s"};
const char* const File1String[2] = {"Выберите имя файла", "Choose file name"};
const char* const SelectDirectoryString[2] = {"Выберите папку", "Select Directory"};
const char* const File5String[2] = {
    "Калибровочные коэффициенты в файле отличаются от текущих коэффициентов. Перезаписать текущие коэффициенты "
    "из файла?",
    "Calibration coefficients in the requested file are different from those in the current file. Overwrite the "
    "current coefficients? "};
// The three answers to File5String, in the order ask_calibration numbers them: 1 yes, 2 no, 3
// cancel.
const char* const File6String[2] = {"Да", "Yes"};
const char* const File7String[2] = {"Нет", "No"};
const char* const File8String[2] = {"Отменить загрузку", "Cancel file open"};

// Every entry starts empty, and calling an empty std::function throws, so a caller must test an
// entry first and otherwise take the default named beside its declaration.
RecordFileHooks RecordFileCalls;
