// Entry point of velmora2. Start-up and shut-down grow here.
#include <string>
#include <string_view>

#include "core/var.h"
#include "platform/utility/paths.h"
#include "record_files/file_new.h"

namespace {

// The settings file named on the command line: the last argument that
// contains ".grb" in any letter case. The path itself keeps its case.
std::string NamedSettingsFile(int argc, char** argv)
{
    std::string named;
    for (int i = 1; i < argc; ++i) {
        std::string lower = argv[i];
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (lower.find(".grb") != std::string::npos) named = argv[i];
    }
    return named;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string program_dir = util::ProgramDirectory().string() + "/";
    if (VarInit(program_dir.c_str()) != VarInitOk) return 1;
    LoadStartupSettings(NamedSettingsFile(argc, argv));
    SaveGraphOption(DefaultGrbPath());
    return 0;
}
