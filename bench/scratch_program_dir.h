// A program directory like the build's, without a settings file: velmora2
// started from it starts as it does the first time, and nothing it writes
// there touches the build's own settings.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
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

// A new directory `<temp>/<prefix>XXXXXX` that this user alone reads; empty
// when none could be made.
inline std::filesystem::path PrivateTempDir(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

// The toolkit keeps its per-user runtime files in XDG_RUNTIME_DIR, and warns
// when it is not set, as on a machine where nobody has logged in: it then
// gets a private directory of its own, returned for the caller to remove
// (empty when the variable was set).
inline std::filesystem::path PrivateRuntimeDir(const std::string& prefix)
{
    if (const char* set = std::getenv("XDG_RUNTIME_DIR"); set != nullptr && *set != '\0') return {};
    std::filesystem::path dir = PrivateTempDir(prefix);
    if (!dir.empty()) setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    return dir;
}

} // namespace bench
