#include "platform/os/library.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <gnu/libc-version.h>

namespace {

// The C library's own absolute path, as the loader mapped it.
std::filesystem::path CLibraryPath()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&gnu_get_libc_version), &info) == 0 || !info.dli_fname) return {};
    return std::filesystem::absolute(info.dli_fname);
}

TEST(OsLibrary, LoadsByAbsolutePathAndFindsExports)
{
    const std::filesystem::path path = CLibraryPath();
    ASSERT_FALSE(path.empty());
    std::string error;
    os::LibraryHandle library = os::LoadLibrary(path, error);
    ASSERT_NE(library, nullptr) << error;

    using VersionFn = const char* (*)();
    auto version = reinterpret_cast<VersionFn>(os::FindSymbol(library, "gnu_get_libc_version", error));
    ASSERT_NE(version, nullptr) << error;
    EXPECT_STREQ(version(), gnu_get_libc_version());

    error.clear();
    EXPECT_EQ(os::FindSymbol(library, "velmora_no_such_export", error), nullptr);
    EXPECT_NE(error.find("velmora_no_such_export"), std::string::npos) << error;
    os::FreeLibrary(library);
}

TEST(OsLibrary, FailuresCarryTheLoaderText)
{
    std::string error;
    EXPECT_EQ(os::LoadLibrary("/no/such/dir/plugin.so", error), nullptr);
    EXPECT_NE(error.find("/no/such/dir/plugin.so"), std::string::npos) << error;

    // A bare name would be looked up along the search path: refused.
    error.clear();
    EXPECT_EQ(os::LoadLibrary("libc.so.6", error), nullptr);
    EXPECT_FALSE(error.empty());

    // A missing handle must not search the whole process.
    error.clear();
    EXPECT_EQ(os::FindSymbol(nullptr, "gnu_get_libc_version", error), nullptr);
    EXPECT_FALSE(error.empty());
}

// Once every reference is let go, the library's code is still there: a
// thread of its own (here, the caller holding one of its functions) may
// still run in it.
TEST(OsLibrary, ALibraryLetGoOfKeepsItsCode)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string error;
            os::LibraryHandle library = os::LoadLibrary(VELMORA_UNLOAD_PROBE, error);
            using FillFn = void (*)(int);
            auto fill = reinterpret_cast<FillFn>(os::FindSymbol(library, "velmora_probe_fill", error));
            if (!fill) std::_Exit(3);
            os::FreeLibrary(library);
            fill(1000);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
