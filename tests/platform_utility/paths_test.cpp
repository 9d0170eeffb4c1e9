/*
 * Checks the path helpers: changing and defaulting extensions, splitting and joining, creating and
 * querying files and directories, and finding the program directory. The first three tests work on
 * text alone; the others use a temporary directory, the environment and the running executable.
 */
#include "platform/utility/paths.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace {

using testing_support::TempDir;

TEST(UtilPaths, ExtensionIsCutFromTheLastComponentOnly)
{
    struct Case {
        const char* path;
        const char* extension;
        const char* expected;
    };
    // The dot in "run.2024" belongs to a directory, so cutting at the last dot of the whole path
    // would turn the first case into "/d/run.par". An empty extension removes the old one, and
    // "a.b.dat" loses only its last part.
    const Case cases[] = {
        {"/d/run.2024/test", ".par", "/d/run.2024/test.par"},
        {"/d/run.2024/test.dat", ".par", "/d/run.2024/test.par"},
        {"/d/run.2024/test.dat", "", "/d/run.2024/test"},
        {"/d/run.2024/a.b.dat", ".gfl", "/d/run.2024/a.b.gfl"},
        {"run.2024/test", ".dat", "run.2024/test.dat"},
        {"test", ".dat", "test.dat"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(util::ReplaceExtension(c.path, c.extension).string(), c.expected) << c.path;
    }
    EXPECT_EQ(util::ExtensionOf("/d/run.2024/test"), "");
    EXPECT_EQ(util::ExtensionOf("/d/run.2024/test.DAT"), ".DAT");
}

TEST(UtilPaths, ADefaultExtensionGoesOnlyToANameWithoutOne)
{
    struct Case {
        const char* path;
        const char* expected;
    };
    // An extension already there stays, whatever it is and in whatever case; ".old" is not
    // replaced by ".grb".
    const Case cases[] = {
        {"/d/run.2024/setup", "/d/run.2024/setup.grb"},
        {"/d/run.2024/setup.grb", "/d/run.2024/setup.grb"},
        {"/d/run.2024/setup.GRB", "/d/run.2024/setup.GRB"},
        {"/d/setup.old", "/d/setup.old"},
    };
    for (const Case& c : cases) EXPECT_EQ(util::WithDefaultExtension(c.path, ".grb").string(), c.expected) << c.path;
}

TEST(UtilPaths, SplitAndJoin)
{
    struct Case {
        const char* path;
        const char* directory;
        const char* file_name;
    };
    // A file in the root keeps "/" as its directory, while a bare name has an empty one.
    const Case cases[] = {
        {"/d/run.2024/test.par", "/d/run.2024", "test.par"},
        {"/test.par", "/", "test.par"},
        {"test.par", "", "test.par"},
        {"data dir/with space.dat", "data dir", "with space.dat"},
    };
    for (const Case& c : cases) {
        const util::PathParts parts = util::SplitPath(c.path);
        EXPECT_EQ(parts.directory.string(), c.directory) << c.path;
        EXPECT_EQ(parts.file_name, c.file_name) << c.path;
    }
    EXPECT_EQ(util::MakePathname("/d/run.2024", "test.par").string(), "/d/run.2024/test.par");
    // A separator at the end of the directory is not doubled.
    EXPECT_EQ(util::MakePathname("/d/run.2024/", "test.par").string(), "/d/run.2024/test.par");
}

TEST(UtilPaths, DirectoriesAndFiles)
{
    TempDir dir;
    const auto series = dir / "series.1";
    // MakeDirectory returns 0 or an errno value, and creates one level only: with "a" absent,
    // "a/b" gives ENOENT.
    EXPECT_EQ(util::MakeDirectory(series), 0);
    EXPECT_EQ(util::MakeDirectory(series), EEXIST);
    EXPECT_EQ(util::MakeDirectory(dir / "a" / "b"), ENOENT);
    EXPECT_TRUE(util::IsDirectory(series));
    EXPECT_FALSE(util::FileExists(series)) << "a directory is not a file";
    // No value means there is no file to measure, which keeps it apart from a file of size 0.
    EXPECT_FALSE(util::FileSize(series).has_value());

    const auto file = series / "x.dat";
    EXPECT_FALSE(util::FileExists(file));
    EXPECT_FALSE(util::FileSize(file).has_value());
    // The temporary stream is closed at the end of this statement, so the five bytes are in the
    // file before its size is taken.
    std::ofstream(file, std::ios::binary) << "12345";
    EXPECT_TRUE(util::FileExists(file));
    EXPECT_EQ(util::FileSize(file), 5u);
}

// The test build points the program directory at the build's program
// directory; without the variable it is the directory of the executable.
TEST(UtilPaths, ProgramDirectory)
{
    const char* configured = std::getenv("VELMORA_PROGRAM_DIR");
    // A copy is needed because the setenv below may invalidate the pointer from getenv.
    const std::string saved = configured ? configured : "";

    ::setenv("VELMORA_PROGRAM_DIR", "/opt/velmora test", 1);
    EXPECT_EQ(util::ProgramDirectory(), "/opt/velmora test");

    ::unsetenv("VELMORA_PROGRAM_DIR");
    const std::filesystem::path own = std::filesystem::canonical("/proc/self/exe").parent_path();
    // The variable is looked up on each call: an answer remembered from the call above would still
    // be "/opt/velmora test".
    EXPECT_EQ(util::ProgramDirectory(), own);

    // The environment is shared by the whole test program, so the build's setting is put back for
    // later tests.
    if (configured) ::setenv("VELMORA_PROGRAM_DIR", saved.c_str(), 1);
}

} // namespace
