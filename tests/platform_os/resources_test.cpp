#include "platform/os/resources.h"
#include "tests/support/disk_space.h"
#include "tests/support/meminfo.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <vector>

namespace {

// Bytes, as the file system counts them for a program that is not root: a
// figure in kibibytes, or one counting the blocks kept for root, is off the
// file system's own.
TEST(OsResources, DiskSpaceOfADirectoryIsTheFileSystemsInBytes)
{
    testing_support::TempDir dir;
    const auto space = os::DiskSpaceOf(dir.path());
    const auto system = testing_support::StatvfsBytesOf(dir.path());
    ASSERT_TRUE(space.has_value());
    ASSERT_TRUE(system.has_value());
    EXPECT_EQ(space->total_bytes, system->total);
    EXPECT_NEAR(static_cast<double>(space->free_bytes), static_cast<double>(system->available),
                testing_support::DiskDriftBytes(system->available));
    EXPECT_FALSE(os::DiskSpaceOf(dir / "missing").has_value());
}

TEST(OsResources, FileSystemTypeOfAPath)
{
    EXPECT_EQ(os::FileSystemType("/proc"), "proc");
    EXPECT_EQ(os::FileSystemType("/proc/self/status"), "proc");
    EXPECT_EQ(os::FileSystemType("/no/such/path"), "");
    EXPECT_EQ(os::VolumeFileSystemName("/no/such/path"), "");
    EXPECT_EQ(os::VolumeFileSystemName("/proc"), "NTFS");
}

// Only FAT-family volumes must come out as something other than "NTFS":
// their files stop at 4 GiB.
TEST(OsResources, VolumeNameForKernelTypes)
{
    struct Case {
        const char* kernel;
        const char* volume;
    };
    const Case cases[] = {
        {"ext4", "NTFS"}, {"xfs", "NTFS"},    {"btrfs", "NTFS"}, {"tmpfs", "NTFS"}, {"ntfs3", "NTFS"},
        {"vfat", "FAT32"}, {"msdos", "FAT32"}, {"exfat", "exFAT"},
    };
    for (const Case& c : cases) EXPECT_EQ(os::VolumeNameForType(c.kernel), c.volume) << c.kernel;
}

// Bytes, as the kernel estimates them: a figure in kibibytes, or one cut to
// 32 bits, is far off the kernel's own.
TEST(OsResources, AvailablePhysicalMemoryIsTheKernelsEstimateInBytes)
{
    const auto bytes = os::AvailablePhysicalMemory();
    const auto kernel = testing_support::MemAvailableBytes();
    ASSERT_TRUE(bytes.has_value());
    ASSERT_TRUE(kernel.has_value());
    const double expected = static_cast<double>(*kernel);
    EXPECT_NEAR(static_cast<double>(*bytes), expected, testing_support::MemoryDriftShare * expected);
}

// A range that runs off the end of readable memory is copied up to where it
// stops being readable; one that starts in unreadable memory copies nothing.
TEST(OsResources, CopyReadableMemoryStopsWhereMemoryEnds)
{
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    auto* area = static_cast<unsigned char*>(
        ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(area, MAP_FAILED);
    std::memset(area, 0x5A, page);
    ASSERT_EQ(::munmap(area + page, page), 0);

    std::vector<unsigned char> out(3 * page, 0);
    EXPECT_EQ(os::CopyReadableMemory(out.data(), area + page - 10, 10), 10u);
    EXPECT_EQ(out[9], 0x5A);
    EXPECT_EQ(os::CopyReadableMemory(out.data(), area + 100, 2 * page), page - 100);
    EXPECT_EQ(out[page - 101], 0x5A);
    EXPECT_EQ(out[page - 100], 0);
    EXPECT_EQ(os::CopyReadableMemory(out.data(), area + page, 16), 0u);
    EXPECT_EQ(os::CopyReadableMemory(out.data(), nullptr, 16), 0u);
    ::munmap(area, page);
}

} // namespace
