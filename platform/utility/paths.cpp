/*
 * Handles paths in two ways: std::filesystem does the splitting, joining and extension work on the
 * path's text alone, while mkdir and stat ask the system about the disk. The disk queries keep no
 * state, so each answer holds only for the moment of the call. Disk errors come back as an error
 * number, false or an empty optional, not as exceptions.
 */
#include "platform/utility/paths.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace util {

std::filesystem::path ProgramDirectory()
{
    if (const char* dir = std::getenv("VELMORA_PROGRAM_DIR"); dir && *dir) return dir;
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Reusing `ec` keeps this call from throwing too; if it also fails, the result is an empty
    // path.
    if (ec) return std::filesystem::current_path(ec);
    return exe.parent_path();
}

PathParts SplitPath(const std::filesystem::path& path)
{
    PathParts parts;
    parts.file_name = path.filename().string();
    parts.directory = path.parent_path();
    return parts;
}

std::filesystem::path MakePathname(const std::filesystem::path& directory, const std::string& file_name)
{
    // An absolute `file_name` replaces `directory` altogether, as operator/ does.
    return directory / file_name;
}

std::string ExtensionOf(const std::filesystem::path& path)
{
    return path.filename().extension().string();
}

std::filesystem::path ReplaceExtension(const std::filesystem::path& path, const std::string& extension)
{
    // std::filesystem looks at the last component only, so "/d/run.2024/test"
    // keeps its directory whole.
    std::filesystem::path result = path;
    result.replace_extension(extension);
    return result;
}

std::filesystem::path WithDefaultExtension(const std::filesystem::path& path, const std::string& extension)
{
    if (!ExtensionOf(path).empty()) return path;
    std::filesystem::path result = path;
    // Appends to the text without a separator: "/d/run" with ".gfl" gives "/d/run.gfl", where /=
    // would give "/d/run/.gfl".
    result += extension;
    return result;
}

int MakeDirectory(const std::filesystem::path& path)
{
    return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

bool IsDirectory(const std::filesystem::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::filesystem::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::optional<std::uint64_t> FileSize(const std::filesystem::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

} // namespace util
