/*
 * Defines the message tables of start-up and the main window, each with one Russian text followed
 * by its English one, so Msg finds either at entry 0. Those with % conversions are format strings,
 * and both languages must keep the same conversions in the same order.
 */
#include "shared/main_texts.h"

MessageTable<2> Main1String = {"Отсутствует файл velmora.uir.", "Can't find velmora.uir."};

namespace {
// Shown before the language is known, so it speaks both.
constexpr const char* kFontsQuestion =
    "Если русские буквы корректно не отображаются, нажмите <YES>. Если Вы видите нормальные русские меню, нажмите "
    "<NO>.\nIf Cyrillic letters are not displayed correctly, press <YES>. Ifyou can see normal Russian text in menu, "
    "press <NO>";
} // namespace

// The same text fills both halves, so Msg returns it whatever Language holds.
MessageTable<2> Main2String = {kFontsQuestion, kFontsQuestion};

MessageTable<2> Main3String = {"Velmora2, версия %2u.%02u.%02u", "Velmora2, version %2u.%02u.%02u"};
MessageTable<2> Main6String = {"Ошибка выделения памяти", "Error allocating memory"};
// The width in %2u supplies the blank after the word: 2, 36 and 2 give " 2.36.02".
MessageTable<2> Main7String = {"Velmora2\nВерсия%2u.%02u.%02u", "Velmora2\nVersion%2u.%02u.%02u"};
MessageTable<2> ArgumentNotUsedString = {
    "Аргумент командной строки \"%s\" не использован: из командной строки открываются только файлы настроек "
    "(.grb) и записи по их файлу параметров (.par) или данных (.dat), а из слов принимаются start, exit_on_error, "
    "runbat= и ttlout=.",
    "The command-line argument \"%s\" was not used: the command line opens only settings files (.grb) and records "
    "by their parameter file (.par) or data file (.dat), and takes the words start, exit_on_error, runbat= and "
    "ttlout=."};
MessageTable<2> Graph13String = {"Пусто", "Empty"};
