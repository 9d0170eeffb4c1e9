#include "platform/os/resources.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

TEST(OsResources, DiskSpaceOfADirectory)
{
    testing_support::TempDir dir;
    const auto space = os::DiskSpaceOf(dir.path());
    ASSERT_TRUE(space.has_value());
    EXPECT_GT(space->total_bytes, 0u);
    EXPECT_LE(space->free_bytes, space->total_bytes);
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

TEST(OsResources, AvailablePhysicalMemory)
{
    const auto bytes = os::AvailablePhysicalMemory();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_GT(*bytes, 1u << 20);
}

} // namespace
