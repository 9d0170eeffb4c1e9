/*
 * Wraps POSIX file calls so that they report 0 or an errno value, or an IoResult where bytes are
 * counted. Reads and writes run through Loop, which hides interruptions and partial transfers from
 * callers. The copies try copy_file_range first and carry on with plain reads and writes where it
 * is refused. Background closes share one process-wide list of threads, guarded by a mutex and
 * joined before the program ends. A lock pairs a locked descriptor with its path: Release unlinks
 * the path before closing, and TryLockExclusive checks that the path still names the file it
 * locked.
 */
#include "platform/os/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace os {

namespace {

int OpenWith(const std::filesystem::path& path, int flags, FileHandle& out)
{
    // Set first, so a failed open leaves `out` invalid. A handle already stored there is
    // overwritten, not closed.
    out = InvalidFile;
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    out = fd;
    return 0;
}

// A transfer call that moved nothing and reported nothing: the device or
// file system refused the rest, which for a write means it is full.
constexpr int ShortWriteError = ENOSPC;

// One loop for the four transfers. `call` moves up to `n` bytes at `done`
// bytes into the request and returns what the system call returned.
template <class Call>
IoResult Loop(std::size_t total, bool writing, Call call)
{
    // A total of 0 makes no system call and succeeds. For 10 bytes of which the first call moves
    // 6, the second call gets done = 6 and n = 4. After an error, `bytes` still holds what was
    // moved before it.
    IoResult result;
    while (result.bytes < total) {
        const ssize_t n = call(static_cast<std::size_t>(result.bytes), total - result.bytes);
        if (n < 0) {
            if (errno == EINTR) continue;
            result.error = errno;
            break;
        }
        if (n == 0) {
            if (writing) result.error = ShortWriteError;
            break;  // reading: the end of the file
        }
        result.bytes += static_cast<std::uint64_t>(n);
    }
    return result;
}

} // namespace

std::string ErrorText(int error)
{
    char buffer[256];
    // GNU strerror_r returns the text, which need not be in `buffer`.
    return ::strerror_r(error, buffer, sizeof buffer);
}

int CreateAlways(const std::filesystem::path& path, FileHandle& out)
{
    return OpenWith(path, O_RDWR | O_CREAT | O_TRUNC | O_DSYNC, out);
}

int CreateBuffered(const std::filesystem::path& path, FileHandle& out)
{
    return OpenWith(path, O_RDWR | O_CREAT | O_TRUNC, out);
}

int SyncData(FileHandle handle)
{
    while (::fdatasync(handle) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

namespace {

// Swapping the list out under the lock lets Join wait without holding it, so CloseInBackground can
// add threads meanwhile; those are left for the next Join. The destructor must join because
// destroying a joinable std::thread terminates the program.
struct BackgroundCloses {
    std::mutex lock;
    std::vector<std::thread> threads;
    ~BackgroundCloses() { Join(); }
    void Join()
    {
        std::vector<std::thread> done;
        {
            const std::lock_guard<std::mutex> guard(lock);
            done.swap(threads);
        }
        for (std::thread& t : done) t.join();
    }
};

BackgroundCloses& Closes()
{
    // Built on first use and destroyed at normal program exit, which is when closes still pending
    // are waited for.
    static BackgroundCloses closes;
    return closes;
}

} // namespace

void CloseInBackground(FileHandle& handle)
{
    if (handle == InvalidFile) return;
    // The caller's handle is invalid before the thread starts, so the descriptor has one owner.
    // The result of this close is dropped; a caller that needs it uses CloseFile.
    const FileHandle fd = std::exchange(handle, InvalidFile);
    BackgroundCloses& c = Closes();
    const std::lock_guard<std::mutex> guard(c.lock);
    c.threads.emplace_back([fd] { ::close(fd); });
}

void WaitForBackgroundCloses() { Closes().Join(); }

int OpenForRead(const std::filesystem::path& path, FileHandle& out)
{
    return OpenWith(path, O_RDONLY, out);
}

int OpenForUpdate(const std::filesystem::path& path, FileHandle& out)
{
    return OpenWith(path, O_RDWR, out);
}

int CloseFile(FileHandle& handle)
{
    if (handle == InvalidFile) return 0;
    // The descriptor is gone after close even when it reports an error, so
    // close is never retried.
    const int rc = ::close(handle);
    handle = InvalidFile;
    return rc == 0 ? 0 : errno;
}

OwnedFile& OwnedFile::operator=(OwnedFile&& other) noexcept
{
    // Without this test a self-assignment would close the file it is meant to keep.
    if (this != &other) {
        CloseFile(handle_);
        handle_ = other.Release();
    }
    return *this;
}

FileHandle OwnedFile::Release()
{
    // The caller must close the returned handle; the destructor now finds InvalidFile and does
    // nothing.
    return std::exchange(handle_, InvalidFile);
}

IoResult Write(FileHandle handle, std::span<const std::byte> data)
{
    return Loop(data.size(), true, [&](std::size_t done, std::size_t n) {
        return ::write(handle, data.data() + done, n);
    });
}

IoResult WriteAt(FileHandle handle, std::span<const std::byte> data, std::uint64_t offset)
{
    return Loop(data.size(), true, [&](std::size_t done, std::size_t n) {
        // pwrite takes its own offset and leaves the file position alone, so WriteAt does not
        // disturb a Write on the same handle.
        return ::pwrite(handle, data.data() + done, n, static_cast<off_t>(offset + done));
    });
}

IoResult WriteGather(FileHandle handle, std::span<const std::span<const std::byte>> pieces)
{
    std::vector<iovec> vectors;
    vectors.reserve(pieces.size());
    std::size_t total = 0;
    for (const auto& piece : pieces) {
        // Empty pieces are dropped because a batch made up only of them would move 0 bytes, which
        // Loop reports as a full disk.
        if (piece.empty()) continue;
        vectors.push_back(iovec{const_cast<std::byte*>(piece.data()), piece.size()});
        total += piece.size();
    }
    // A call that moved part of the pieces leaves `first` at the first piece
    // not yet whole, already advanced past its written bytes.
    std::size_t first = 0;
    // Loop's two arguments are unused, as `vectors` and `first` hold the position. Loop still
    // counts against `total`, so pieces beyond IOV_MAX go out in later rounds.
    return Loop(total, true, [&](std::size_t, std::size_t) {
        const int count = static_cast<int>(std::min<std::size_t>(vectors.size() - first, IOV_MAX));
        const ssize_t n = ::writev(handle, vectors.data() + first, count);
        // With pieces of 4 and 6 bytes and n = 5, the first is used up and `first` becomes 1, then
        // the second moves on by 1 and keeps 5. When n is negative this loop does not run, so
        // errno reaches Loop unchanged.
        for (std::size_t moved = n > 0 ? static_cast<std::size_t>(n) : 0; moved > 0;) {
            iovec& v = vectors[first];
            const std::size_t step = std::min(moved, v.iov_len);
            v.iov_base = static_cast<std::byte*>(v.iov_base) + step;
            v.iov_len -= step;
            moved -= step;
            if (v.iov_len == 0) ++first;
        }
        return n;
    });
}

IoResult Read(FileHandle handle, std::span<std::byte> out)
{
    return Loop(out.size(), false, [&](std::size_t done, std::size_t n) {
        return ::read(handle, out.data() + done, n);
    });
}

IoResult ReadAt(FileHandle handle, std::span<std::byte> out, std::uint64_t offset)
{
    return Loop(out.size(), false, [&](std::size_t done, std::size_t n) {
        return ::pread(handle, out.data() + done, n, static_cast<off_t>(offset + done));
    });
}

int Seek(FileHandle handle, std::uint64_t offset)
{
    return ::lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

int Tell(FileHandle handle, std::uint64_t& offset)
{
    const off_t at = ::lseek(handle, 0, SEEK_CUR);
    if (at < 0) return errno;
    offset = static_cast<std::uint64_t>(at);
    return 0;
}

int SizeOf(FileHandle handle, std::uint64_t& size)
{
    struct stat st {};
    if (::fstat(handle, &st) != 0) return errno;
    size = static_cast<std::uint64_t>(st.st_size);
    return 0;
}

int Truncate(FileHandle handle, std::uint64_t size)
{
    int rc;
    do {
        rc = ::ftruncate(handle, static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

int DeleteFile(const std::filesystem::path& path)
{
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int RenameOver(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

namespace {

// Copies with plain reads and writes, for file systems copy_file_range
// cannot serve.
int CopyByReading(FileHandle in, FileHandle out)
{
    // Starts at the current positions of both files, so it can finish a copy that copy_file_range
    // began.
    std::vector<std::byte> buffer(1 << 20);
    for (;;) {
        const IoResult got = Read(in, buffer);
        if (!got.Ok()) return got.error;
        if (got.bytes == 0) return 0;
        const IoResult put = Write(out, std::span(buffer).first(got.bytes));
        if (!put.Ok()) return put.error;
        // Read fills the buffer unless the file ends, so a short block is the last one and saves a
        // further read.
        if (got.bytes < buffer.size()) return 0;
    }
}

int CopyContents(FileHandle in, FileHandle out)
{
    for (;;) {
        // Null offsets make the kernel use and advance both file positions, which CopyByReading
        // depends on. Each call asks for at most 1 GiB.
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n > 0) continue;
        if (n == 0) return 0;
        switch (errno) {
        case EINTR:
            continue;
        case EXDEV:
        case ENOSYS:
        case EINVAL:
        case EOPNOTSUPP:
        case EBADF:  // some special files
            // Nothing was copied by the failing call; both offsets stand
            // where the last successful call left them.
            return CopyByReading(in, out);
        default:
            return errno;
        }
    }
}

} // namespace

IoResult CopyRange(FileHandle in, std::uint64_t offset, FileHandle out, std::uint64_t bytes,
                   std::span<std::byte> buffer)
{
    IoResult r;
    while (r.bytes < bytes) {
        // The offset is passed in a local variable, so the position of `in` stays put while that
        // of `out` advances.
        auto from = static_cast<off_t>(offset + r.bytes);
        const ssize_t n = ::copy_file_range(in, &from, out, nullptr, static_cast<std::size_t>(bytes - r.bytes), 0);
        if (n > 0) {
            r.bytes += static_cast<std::uint64_t>(n);
            continue;
        }
        if (n == 0) {
            r.error = ENODATA;
            return r;
        }
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EBADF) {
            r.error = errno;
            return r;
        }
        // The file systems cannot copy in the kernel: through the buffer.
        if (buffer.empty()) {
            r.error = EINVAL;
            return r;
        }
        // Goes on from what the kernel already copied: if 4 MiB of 10 went through, reading
        // resumes at offset + 4 MiB. With a 1 MiB buffer, a remaining 2.5 MiB goes as 1, 1 and
        // 0.5. The loop ends with r.bytes equal to `bytes`, which ends the outer loop too.
        while (r.bytes < bytes) {
            const auto part = buffer.first(static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), bytes - r.bytes)));
            const IoResult got = ReadAt(in, part, offset + r.bytes);
            // ReadAt stops short without an error only at the end of the file, so a short part
            // means `in` is smaller than the requested range.
            if (!got.Ok() || got.bytes != part.size()) {
                r.error = got.Ok() ? ENODATA : got.error;
                return r;
            }
            const IoResult put = Write(out, part);
            if (!put.Ok()) {
                r.error = put.error;
                return r;
            }
            r.bytes += part.size();
        }
    }
    return r;
}

int CopyFile(const std::filesystem::path& from, const std::filesystem::path& to, bool overwrite)
{
    OwnedFile in;
    if (const int rc = OpenForRead(from, in.Ref())) return rc;
    struct stat source {};
    if (::fstat(in.Get(), &source) != 0) return errno;
    // Opening a directory read-only succeeds, so it has to be refused here, before the target is
    // created.
    if (S_ISDIR(source.st_mode)) return EISDIR;

    // Copying a file onto itself would truncate the source before reading it.
    struct stat target {};
    if (::stat(to.c_str(), &target) == 0) {
        if (!overwrite) return EEXIST;
        // Device and inode together identify the file, so hard links and symbolic links to the
        // source are caught as well as equal paths.
        if (target.st_dev == source.st_dev && target.st_ino == source.st_ino) return EINVAL;
    }

    // O_EXCL still gives EEXIST if the target appears after the stat above.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
    OwnedFile out(::open(to.c_str(), flags, source.st_mode & 07777));
    if (out.Get() < 0) return errno;
    int rc = CopyContents(in.Get(), out.Get());
    // Closed explicitly because some file systems report a failed write only at close, and the
    // destructor would drop that error.
    if (rc == 0) rc = CloseFile(out.Ref());
    if (rc != 0) {
        out = OwnedFile();
        ::unlink(to.c_str());
    }
    return rc;
}

int ProbeNewFile(const std::filesystem::path& directory)
{
    std::string pattern = (directory / ".velmora-probe-XXXXXX").string();
    // mkostemp writes the chosen name into `pattern`, which is why it is a mutable string and is
    // the name unlinked afterwards.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    ::unlink(pattern.c_str());
    ::close(fd);
    return 0;
}

ExclusiveLock::ExclusiveLock(ExclusiveLock&& other) noexcept
    : handle_(std::exchange(other.handle_, InvalidFile)), path_(std::move(other.path_))
{
}

ExclusiveLock& ExclusiveLock::operator=(ExclusiveLock&& other) noexcept
{
    if (this != &other) {
        // Gives up the lock held so far, removing its file, before taking over the other one. The
        // source is left without a handle, so its destructor removes nothing.
        Release();
        handle_ = std::exchange(other.handle_, InvalidFile);
        path_ = std::move(other.path_);
    }
    return *this;
}

void ExclusiveLock::Release()
{
    if (handle_ == InvalidFile) return;
    // Removed while still locked: a process that opens the name from now on
    // makes a new file and locks that, never this one.
    ::unlink(path_.c_str());
    CloseFile(handle_);
    path_.clear();
}

int TryLockExclusive(const std::filesystem::path& lock_path, ExclusiveLock& out)
{
    // Whatever `out` held is released even if the new attempt fails. It also lets a caller retake
    // the same path, since flock on a second open of the file would conflict with its own first
    // lock.
    out.Release();
    // A holder that releases between our open and our lock has removed the
    // file we opened: lock again on the file now under the name.
    constexpr int Attempts = 8;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        OwnedFile file;
        if (const int rc = OpenWith(lock_path, O_RDWR | O_CREAT, file.Ref()); rc != 0) return rc;
        while (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EINTR) return errno;
        }
        struct stat held {}, named {};
        if (::fstat(file.Get(), &held) != 0) return errno;
        // Suppose we opened inode 10, its holder unlinked it, and another process made inode 11
        // under the name: our lock on 10 excludes nobody. The next attempt closes this file, which
        // drops the useless lock, and opens the name again.
        if (::stat(lock_path.c_str(), &named) != 0 || held.st_dev != named.st_dev || held.st_ino != named.st_ino)
            continue;
        out.handle_ = file.Release();
        out.path_ = lock_path;
        return 0;
    }
    // Losing the race in all the attempts is reported like a lock held elsewhere, so the call
    // never loops without end.
    return EWOULDBLOCK;
}

} // namespace os
