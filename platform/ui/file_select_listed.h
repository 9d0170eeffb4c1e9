// A file dialog that lists only the files a caller accepts.
#pragma once

#include <string>

// As FileSelectPopup with the load button, but the dialog lists only the
// files for which `listed(path)` holds (folders always show), whichever
// pattern of `filter` the user picks. Under the test harness the popup's
// text is the names it lists in its start directory, one a line, in order.
int FileSelectListedPopup(const char* defaultDirectory, const char* filter, const char* title,
                          bool (*listed)(const char* path), std::string* path);
