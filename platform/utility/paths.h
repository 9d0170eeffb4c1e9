// Paths, directories and file queries, in place of the run-time library's
// utility functions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace util {

// --- The program directory -----------------------------------------------

// The directory of the running executable, where the panels file, the
// settings, the plug-ins and the device libraries live. The environment
// variable VELMORA_PROGRAM_DIR, when set and not empty, names it instead
// (test programs live apart from the program they test).
std::filesystem::path ProgramDirectory();

// --- Splitting and joining -----------------------------------------------

struct PathParts {
    std::filesystem::path directory;  // no trailing separator but the root's; empty for a bare name
    std::string file_name;            // the last component, extension included
};
PathParts SplitPath(const std::filesystem::path& path);

// `directory` and `file_name` joined by one separator.
std::filesystem::path MakePathname(const std::filesystem::path& directory, const std::string& file_name);

// The extension of the last component, with its dot ("" when it has none).
// A dot in a directory name is never an extension: "/d/run.2024/test" has
// none.
std::string ExtensionOf(const std::filesystem::path& path);

// `path` with the extension of its last component replaced by `extension`
// (given with its dot, or empty to remove it).
std::filesystem::path ReplaceExtension(const std::filesystem::path& path, const std::string& extension);

// `path` as it is when its last component has an extension, else with
// `extension` (given with its dot) added: what a save dialog does with a
// name typed without one.
std::filesystem::path WithDefaultExtension(const std::filesystem::path& path, const std::string& extension);

// --- Directories and files -----------------------------------------------

// Creates one directory. 0 when created, EEXIST when something of that name
// exists already, otherwise the errno value.
int MakeDirectory(const std::filesystem::path& path);

bool IsDirectory(const std::filesystem::path& path);

// True for an existing file that is not a directory.
bool FileExists(const std::filesystem::path& path);

// The size in bytes of an existing file; nothing when there is none.
std::optional<std::uint64_t> FileSize(const std::filesystem::path& path);

} // namespace util
