/*
 * Keeps one append-mode log file behind the global ErrorLog: opening again while it is open
 * changes nothing, and writing or closing without an open log does nothing.
 */
#include "shell/error_log.h"

#include "shared/main_state.h"

#include <string>

std::FILE* ErrorLog = nullptr;

int OpenErrorLog()
{
    if (ErrorLog != nullptr)
        return 0;
    // VelmoraPath is joined without a separator, so it must already end in one.
    const std::string path = std::string(VelmoraPath) + "vm_error_log.txt";
    ErrorLog = std::fopen(path.c_str(), "a");
    return ErrorLog != nullptr ? 0 : 1;
}

void AddErrorLog(const char* text)
{
    if (ErrorLog == nullptr || text == nullptr)
        return;
    std::fputs(text, ErrorLog);
    // Flushed after each text, so lines already logged survive a crash.
    std::fflush(ErrorLog);
}

void CloseErrorLog()
{
    if (ErrorLog == nullptr)
        return;
    std::fclose(ErrorLog);
    ErrorLog = nullptr;
}
