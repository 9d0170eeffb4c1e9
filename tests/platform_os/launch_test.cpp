/*
 * Checks starting other programs: arguments and paths must reach the child unchanged, and the
 * launch result and the child's exit code are reported apart from each other. The echo helper
 * writes its arguments to the file named by its first argument, and the tests compare that file
 * with the expected bytes. RunProgram fills in an exit code; LaunchProgram does not, so its test
 * watches for the output file instead.
 */
#include "platform/os/launch.h"
#include "platform/os/threads.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <vector>

namespace {

using testing_support::TempDir;

// What the echo helper wrote: its arguments, each ended by a zero byte.
std::string Expected(const std::vector<std::string>& args)
{
    std::string all;
    // The zero byte keeps borders and empty arguments visible: {"one", ""} becomes "one", zero,
    // zero, five bytes in all.
    for (const std::string& a : args) all += a + '\0';
    return all;
}

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The helper copied to a directory whose name a shell would split and unquote.
std::filesystem::path HelperInAwkwardPlace(const TempDir& dir)
{
    const std::filesystem::path place = dir / "dir with \"double\" and 'single' quotes";
    std::filesystem::create_directory(place);
    const std::filesystem::path helper = place / "echo args $x;.bin";
    std::filesystem::copy_file(VELMORA_ARGS_ECHO, helper);
    return helper;
}

const std::vector<std::string> AwkwardArgs = {
    "plain",       "two words", "\"double quoted\"", "'single quoted'", "$HOME `id` $(id)",
    "a;b|c&d>e<f", "",          "back\\slash\\",      "*?[x]",           "Ошибка выделения памяти",
};

TEST(OsLaunch, ArgumentsArriveVerbatim)
{
    TempDir dir;
    const std::filesystem::path helper = HelperInAwkwardPlace(dir);
    const std::filesystem::path out = dir / "out file 'x'";
    // The output path goes first and is not echoed back, so the comparison below uses AwkwardArgs
    // alone.
    std::vector<std::string> args = {out.string()};
    args.insert(args.end(), AwkwardArgs.begin(), AwkwardArgs.end());

    int exit_code = -1;
    ASSERT_EQ(os::RunProgram(helper, args, exit_code), 0);
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(ReadText(out), Expected(AwkwardArgs));
}

TEST(OsLaunch, LaunchReturnsAtOnceAndTheProgramRuns)
{
    TempDir dir;
    const std::filesystem::path out = dir / "launched";
    const std::vector<std::string> args = {out.string(), "one", "two words"};
    ASSERT_EQ(os::LaunchProgram(VELMORA_ARGS_ECHO, args), 0);

    // A real process runs on its own time; wait for it, bounded.
    for (int i = 0; i < 6000 && !std::filesystem::exists(out); ++i) os::SleepMs(10);
    EXPECT_EQ(ReadText(out), Expected({"one", "two words"}));
}

TEST(OsLaunch, ExitStatusAndFailures)
{
    int exit_code = -1;
    // The return value tells whether the program could be started; its own status, 1 here, arrives
    // through exit_code.
    ASSERT_EQ(os::RunProgram("/bin/false", {}, exit_code), 0);
    EXPECT_EQ(exit_code, 1);

    EXPECT_EQ(os::RunProgram("/no/such/program", {}, exit_code), ENOENT);
    EXPECT_EQ(os::LaunchProgram("/no/such/program", {}), ENOENT);
}

TEST(OsLaunch, DefaultHandlerRefusesOptionLikeTargets)
{
    // EINVAL covers both an empty target and one that starts with a dash.
    EXPECT_EQ(os::OpenWithDefaultHandler(""), EINVAL);
    EXPECT_EQ(os::OpenWithDefaultHandler("--manual"), EINVAL);
}

} // namespace
