// The command line: keywords are matched on a lower-cased copy, paths keep
// their case.
#include "shell/command_line.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

// Sorts each argument by a keyword found anywhere in it and stores the result in globals.
// ReadArgument stops at the first match, and file extensions are tested first, so "start.par"
// names a record and does not request a start. ReadCommandLine clears nothing beforehand;
// ClearCommandLine does that.
char arg_grb[1024] = {};
char arg_data_file[1024] = {};
std::uint8_t arg_start = 0;
std::uint8_t arg_exit_on_error = 0;
char ExternalProgramPath[1024] = {};
std::int32_t StartExternalProgramFlag = 0;
std::int32_t TtlOnStart = 0;
std::int32_t TtlOnStartFlag = 0;
std::vector<std::string> ArgumentsNotUsed;

namespace {

void CopyField(char* dst, std::size_t size, std::string_view text)
{
    // One byte is kept for the terminator: a 1024-byte field takes 1023 characters and longer text
    // is cut.
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

void ReadArgument(const std::string& arg)
{
    std::string lower = arg;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::size_t at = 0;
    if (lower.find(".grb") != std::string::npos) {
        CopyField(arg_grb, sizeof arg_grb, arg);
    } else if (lower.find(".par") != std::string::npos) {
        CopyField(arg_data_file, sizeof arg_data_file, arg);
    } else if ((at = lower.find(".dat")) != std::string::npos) {
        // Lowering keeps the length, so the position also fits arg. "Run1.dat" becomes "Run1.par";
        // text after the first ".dat" is dropped.
        CopyField(arg_data_file, sizeof arg_data_file, arg.substr(0, at) + ".par");
    } else if (lower.find("start") != std::string::npos) {
        arg_start = 1;
    } else if (lower.find("exit_on_error") != std::string::npos) {
        arg_exit_on_error = 1;
    } else if ((at = lower.find("runbat=")) != std::string::npos) {
        // Skips the 7 characters of "runbat=".
        CopyField(ExternalProgramPath, sizeof ExternalProgramPath, std::string_view(arg).substr(at + 7));
        // A later empty "runbat=" switches the launch off again.
        StartExternalProgramFlag = ExternalProgramPath[0] != '\0';
    } else if ((at = lower.find("ttlout=")) != std::string::npos) {
        unsigned word = 0;
        // The word is hexadecimal: "ttlout=1F" gives 31. Without a digit both globals keep their
        // values.
        if (std::sscanf(lower.c_str() + at, "ttlout=%X", &word) == 1) {
            TtlOnStart = static_cast<std::int32_t>(word);
            TtlOnStartFlag = 1;
        }
    } else {
        ArgumentsNotUsed.push_back(arg);
    }
}

} // namespace

void ClearCommandLine()
{
    arg_grb[0] = arg_data_file[0] = ExternalProgramPath[0] = '\0';
    arg_start = arg_exit_on_error = 0;
    StartExternalProgramFlag = TtlOnStart = TtlOnStartFlag = 0;
    ArgumentsNotUsed.clear();
}

void ReadCommandLine(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i]) ReadArgument(argv[i]);
}
