#include "platform/os/library.h"

#include <atomic>
#include <thread>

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

// A thread calls into a library and lets go of it; later, with nothing
// else between them, another thread's unload is the last one and runs the
// library's destructors over what the first thread wrote. The loader
// orders the two; under the thread-race checker this shows whether the
// checker sees that order too (it reports a race when it does not).
TEST(OsLibrary, TheLastUnloadComesAfterWhatAnotherThreadDidInTheLibrary)
{
    std::string error;
    os::LibraryHandle kept = os::LoadLibrary(VELMORA_UNLOAD_PROBE, error);
    ASSERT_NE(kept, nullptr) << error;
    // Relaxed on purpose: the test's own signal must not order anything.
    std::atomic<bool> let_go{false};
    std::thread caller([&] {
        std::string ignored;
        os::LibraryHandle own = os::LoadLibrary(VELMORA_UNLOAD_PROBE, ignored);
        using FillFn = void (*)(int);
        if (auto fill = reinterpret_cast<FillFn>(os::FindSymbol(own, "velmora_probe_fill", ignored))) fill(1000);
        os::FreeLibrary(own);
        let_go.store(true, std::memory_order_relaxed);
    });
    while (!let_go.load(std::memory_order_relaxed)) std::this_thread::yield();
    os::FreeLibrary(kept);
    caller.join();
}

} // namespace
