// A program directory like the build's, without a settings file: velmora2
// started from it starts as it does the first time, and nothing it writes
// there touches the build's own settings.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace bench {

// A fresh `<temp>/<prefix><pid>` linking to everything in `bin` but the
// settings file and the logs.
inline std::filesystem::path ScratchProgramDir(const std::filesystem::path& bin, const std::string& prefix)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / (prefix + std::to_string(getpid()));
    fs::create_directories(dir);
    for (const auto& entry : fs::directory_iterator(bin)) {
        const auto name = entry.path().filename();
        if (name == "velmora2.grb" || name.extension() == ".log" || name.extension() == ".txt") continue;
        fs::create_symlink(entry.path(), dir / name);
    }
    return dir;
}

} // namespace bench
