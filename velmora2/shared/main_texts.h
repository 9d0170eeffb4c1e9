// Message tables of start-up and the main window.
#pragma once

#include "shared/language.h"

extern MessageTable<2> Main1String;   // "velmora.uir" missing
extern MessageTable<2> Main2String;   // the fonts question, bilingual in both entries
extern MessageTable<2> Main3String;   // window title with the version
extern MessageTable<2> Main6String;   // allocation failure
extern MessageTable<2> Main7String;   // About box with the version
extern MessageTable<2> ArgumentNotUsedString; // a command-line argument that opened nothing, and why
extern MessageTable<2> Graph13String; // "Empty": a list of channels or modules without entries
