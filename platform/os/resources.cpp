/*
 * Answers queries about disk space, file-system type and available memory from system calls and
 * /proc, and offers a guarded memory copy and an owned anonymous mapping. A file system is named
 * in stages: the path's device number is looked up in the mount table, a magic number stands in
 * when that finds nothing, and the kernel's type is then reduced to a volume name. PageBytes gives
 * the unit to which the mapping's size and its releases are rounded.
 */
#include "platform/os/resources.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace os {

std::optional<DiskSpace> DiskSpaceOf(const std::filesystem::path& directory)
{
    struct statvfs vfs {};
    if (::statvfs(directory.c_str(), &vfs) != 0) return std::nullopt;
    DiskSpace space;
    // Block counts are in units of f_frsize, not f_bsize. Widening comes before the
    // multiplication: 1000 blocks of 4096 bytes give 4096000.
    space.total_bytes = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    space.free_bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    return space;
}

namespace {

// The type field of the mount table entry whose device is `dev`; the last
// such entry wins, as later mounts cover earlier ones.
std::string TypeFromMountTable(dev_t dev)
{
    std::ifstream table("/proc/self/mountinfo");
    const std::string wanted = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    std::string found;
    std::string line;
    while (std::getline(table, line)) {
        // id parent major:minor root mount-point options [optional...] - type source ...
        std::istringstream words(line);
        std::string id, parent, device;
        words >> id >> parent >> device;
        if (device != wanted) continue;
        std::string word;
        // The number of optional fields varies, so the lone "-" is the only fixed mark before the
        // type. In "36 35 98:0 / /mnt rw shared:1 - ext4 /dev/sda1 rw" the device is 98:0 and the
        // type ext4.
        while (words >> word && word != "-") {}
        std::string type;
        if (words >> type) found = type;
    }
    return found;
}

// Known file-system magic numbers, for when the mount table is unreadable.
std::string TypeFromMagic(unsigned long magic)
{
    struct Known {
        unsigned long magic;
        std::string_view name;
    };
    constexpr std::array<Known, 10> known{{
        {0xEF53, "ext4"},
        {0x01021994, "tmpfs"},
        {0x58465342, "xfs"},
        {0x9123683E, "btrfs"},
        {0x4D44, "vfat"},
        {0x2011BAB0, "exfat"},
        {0x5346544E, "ntfs"},
        {0x7366746E, "ntfs3"},
        {0x794C7630, "overlay"},
        {0x6969, "nfs"},
    }};
    for (const Known& k : known)
        if (k.magic == magic) return std::string(k.name);
    // An unlisted number is returned as hex text, so the result is never empty here and the caller
    // can still tell it from an unreachable path.
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", magic);
    return hex;
}

} // namespace

// The mount table comes first because it holds the kernel's own type name, while a magic number
// can be shared: ext2, ext3 and ext4 have the same one. The fallback also serves a device number
// that has no entry in the table.
std::string FileSystemType(const std::filesystem::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    std::string type = TypeFromMountTable(st.st_dev);
    if (!type.empty()) return type;
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0) return {};
    return TypeFromMagic(static_cast<unsigned long>(fs.f_type));
}

std::string VolumeFileSystemName(const std::filesystem::path& path)
{
    // The empty type has to be caught here, since VolumeNameForType would turn it into "NTFS".
    const std::string type = FileSystemType(path);
    return type.empty() ? std::string() : VolumeNameForType(type);
}

std::string VolumeNameForType(std::string_view kernel_type)
{
    if (kernel_type == "vfat" || kernel_type == "msdos" || kernel_type == "fat" || kernel_type == "umsdos")
        return "FAT32";
    if (kernel_type == "exfat") return "exFAT";
    return "NTFS";
}

std::optional<std::uint64_t> AvailablePhysicalMemory()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        std::istringstream words(line);
        std::string key;
        std::uint64_t kib = 0;
        // The key is read up to the blank, so it includes the colon. The value is in KiB:
        // "MemAvailable: 2048 kB" gives 2097152 bytes.
        if (words >> key >> kib && key == "MemAvailable:") return kib * 1024;
    }
    // Kernels without the estimate: free memory as sysinfo counts it.
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.freeram) * info.mem_unit;
}

// Returns less than `bytes` when the range becomes unreadable, so a caller must use only the
// returned count of `to`. After a partial transfer the loop asks again from where it stopped, and
// ends once a call brings nothing more.
std::size_t CopyReadableMemory(void* to, const void* from, std::size_t bytes)
{
    // The kernel reads the range on the process's behalf and stops at the
    // first page that is not readable, where a plain copy would fault.
    std::size_t copied = 0;
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    while (copied < bytes) {
        iovec local{out + copied, bytes - copied};
        iovec remote{const_cast<unsigned char*>(in + copied), bytes - copied};
        const ssize_t n = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
        if (n > 0) {
            copied += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == ENOSYS || errno == EPERM)) {
            // A system that forbids the guarded read: copy plainly.
            std::memcpy(out + copied, in + copied, bytes - copied);
            return bytes;
        }
        break;
    }
    return copied;
}

std::size_t PageBytes()
{
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

ReservedMemory::ReservedMemory(std::size_t bytes)
{
    const std::size_t page = PageBytes();
    // Rounds up to whole pages: with 4096-byte pages, 5000 bytes become 8192. Zero bytes stay zero
    // and leave the object empty, as mmap refuses a length of 0.
    const std::size_t size = (bytes + page - 1) / page * page;
    if (size == 0) return;
    // Without a reservation of swap: pages are only backed once written.
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return;
    data_ = static_cast<std::byte*>(p);
    size_ = size;
}

ReservedMemory::ReservedMemory(ReservedMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

ReservedMemory& ReservedMemory::operator=(ReservedMemory&& other) noexcept
{
    if (this != &other) {
        // `old` takes over the present mapping and unmaps it at the end of this block. Without the
        // self-assignment check, that would unmap the very memory being kept.
        ReservedMemory old(std::move(*this));
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

ReservedMemory::~ReservedMemory()
{
    if (data_) ::munmap(data_, size_);
}

// Only pages lying wholly inside the range are dropped, so bytes next to it keep their contents.
// With 4096-byte pages, offset 100 and 10000 bytes in a large enough mapping, first is 4096 and
// end is 8192: one page goes.
void ReservedMemory::Release(std::size_t offset, std::size_t bytes)
{
    if (!data_ || offset >= size_) return;
    const std::size_t page = PageBytes();
    const std::size_t first = (offset + page - 1) / page * page;
    // The length is cut to what remains after `offset` before the addition, so a huge `bytes`
    // cannot overflow the sum.
    const std::size_t end = std::min(size_, offset + std::min(bytes, size_ - offset)) / page * page;
    if (end > first) ::madvise(data_ + first, end - first, MADV_DONTNEED);
}

} // namespace os
