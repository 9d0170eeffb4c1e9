#include "platform/os/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::TempDir;

std::span<const std::byte> Bytes(std::string_view text)
{
    return std::as_bytes(std::span(text.data(), text.size()));
}

void WriteText(const std::filesystem::path& path, std::string_view text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
#endif

// ThreadSanitizer marks every byte a write call reads in its shadow memory,
// about four bytes for each: for a block of some GiB of the shared zero page
// that is ten GiB of memory, for reads no other thread can race with.
struct UnwatchedReads {
#if defined(__SANITIZE_THREAD__)
    UnwatchedReads() { AnnotateIgnoreReadsBegin(__FILE__, __LINE__); }
    ~UnwatchedReads() { AnnotateIgnoreReadsEnd(__FILE__, __LINE__); }
#else
    UnwatchedReads() = default;
#endif
    UnwatchedReads(const UnwatchedReads&) = delete;
    UnwatchedReads& operator=(const UnwatchedReads&) = delete;
};

std::vector<std::byte> Pattern(std::size_t size)
{
    std::vector<std::byte> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::byte>((i * 7 + i / 4096) & 0xFF);
    return bytes;
}

TEST(OsFiles, ShortWriteToFullDeviceIsAnError)
{
    os::OwnedFile full;
    ASSERT_EQ(os::OpenForUpdate("/dev/full", full.Ref()), 0);
    const std::vector<std::byte> block(65536);

    const os::IoResult sequential = os::Write(full.Get(), block);
    EXPECT_FALSE(sequential.Ok());
    EXPECT_EQ(sequential.error, ENOSPC);
    EXPECT_LT(sequential.bytes, block.size());

    const os::IoResult positioned = os::WriteAt(full.Get(), block, 1u << 20);
    EXPECT_FALSE(positioned.Ok());
    EXPECT_LT(positioned.bytes, block.size());
}

// Pieces written together land one after the other; a write the system
// cuts short (here at a file-size limit, inside the second piece, as on a
// full disk) leaves exactly the bytes before the cut and says how many.
TEST(OsFiles, GatherWriteKeepsThePiecesInOrderAndStopsWhereTheSystemCutsIt)
{
    const std::vector<std::byte> all = Pattern(12000);
    const std::span<const std::byte> whole(all);
    const std::span<const std::byte> pieces[] = {whole.first(3000), whole.subspan(3000, 0), whole.subspan(3000, 5000),
                                                 whole.subspan(8000)};
    struct Case {
        std::uint64_t limit; // file-size limit, 0 none
        std::uint64_t expected_bytes;
    };
    for (const Case c : {Case{0, 12000}, Case{5500, 5500}}) {
        SCOPED_TRACE(c.limit);
        TempDir dir;
        os::OwnedFile file;
        ASSERT_EQ(os::CreateAlways(dir / "gather.dat", file.Ref()), 0);
        struct rlimit old {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        if (c.limit) small.rlim_cur = c.limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const os::IoResult put = os::WriteGather(file.Get(), pieces);
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, old_handler);

        EXPECT_EQ(put.bytes, c.expected_bytes);
        EXPECT_EQ(put.Ok(), c.limit == 0);
        std::vector<std::byte> back(all.size());
        EXPECT_EQ(os::ReadAt(file.Get(), back, 0).bytes, c.expected_bytes);
        back.resize(c.expected_bytes);
        EXPECT_TRUE(std::equal(back.begin(), back.end(), all.begin()));
    }
    // More pieces than one system call takes: the rest follows in order.
    std::vector<std::span<const std::byte>> many;
    for (std::size_t at = 0; at < all.size(); at += 7) many.push_back(whole.subspan(at, std::min<std::size_t>(7, all.size() - at)));
    ASSERT_GT(many.size(), 1024u);
    TempDir dir;
    os::OwnedFile file;
    ASSERT_EQ(os::CreateAlways(dir / "many.dat", file.Ref()), 0);
    const os::IoResult put = os::WriteGather(file.Get(), many);
    EXPECT_TRUE(put.Ok());
    EXPECT_EQ(put.bytes, all.size());
    std::vector<std::byte> back(all.size() + 1);
    EXPECT_EQ(os::ReadAt(file.Get(), back, 0).bytes, all.size());
    back.pop_back();
    EXPECT_EQ(back, all);
}

// The kernel moves at most about 2 GiB per write call, so a larger block is
// only complete when the loop carries on. The source is untouched anonymous
// memory (the shared zero page) and the sink discards, so this costs
// neither memory nor disk.
TEST(OsFiles, WriteLargerThan2GiBIsCompletedByTheLoop)
{
    const std::size_t size = (5ull << 30) / 2;  // 2.5 GiB
    void* zeros = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(zeros, MAP_FAILED);
    const std::span<const std::byte> block(static_cast<const std::byte*>(zeros), size);

    os::OwnedFile sink;
    ASSERT_EQ(os::OpenForUpdate("/dev/null", sink.Ref()), 0);
    os::IoResult positioned, sequential;
    {
        [[maybe_unused]] const UnwatchedReads unwatched;
        positioned = os::WriteAt(sink.Get(), block, 0);
        sequential = os::Write(sink.Get(), block);
    }
    ::munmap(zeros, size);

    EXPECT_TRUE(positioned.Ok());
    EXPECT_EQ(positioned.bytes, size);
    EXPECT_TRUE(sequential.Ok());
    EXPECT_EQ(sequential.bytes, size);
}

// Offsets beyond 4 GiB reach the right place of a sparse file.
TEST(OsFiles, PositionedAccessBeyond4GiB)
{
    TempDir dir;
    os::OwnedFile file;
    ASSERT_EQ(os::CreateAlways(dir / "big.dat", file.Ref()), 0);
    const std::uint64_t far = (5ull << 30) + 123;
    const std::vector<std::byte> block = Pattern(10000);

    const os::IoResult put = os::WriteAt(file.Get(), block, far);
    ASSERT_TRUE(put.Ok()) << os::ErrorText(put.error);
    EXPECT_EQ(put.bytes, block.size());

    std::uint64_t size = 0;
    ASSERT_EQ(os::SizeOf(file.Get(), size), 0);
    EXPECT_EQ(size, far + block.size());

    std::vector<std::byte> back(block.size());
    const os::IoResult got = os::ReadAt(file.Get(), back, far);
    EXPECT_TRUE(got.Ok());
    EXPECT_EQ(got.bytes, back.size());
    EXPECT_EQ(back, block);

    std::vector<std::byte> hole(16, std::byte{0xFF});
    EXPECT_EQ(os::ReadAt(file.Get(), hole, 3ull << 30).bytes, hole.size());
    EXPECT_EQ(hole, std::vector<std::byte>(16));
}

TEST(OsFiles, CreateAlwaysTruncatesAndReadStopsAtTheEnd)
{
    TempDir dir;
    const auto path = dir / "run.dat";
    WriteText(path, "an older and longer content");

    os::OwnedFile file;
    ASSERT_EQ(os::CreateAlways(path, file.Ref()), 0);
    EXPECT_TRUE(::fcntl(file.Get(), F_GETFL) & O_DSYNC) << "writes must go through to the disk";
    EXPECT_TRUE(::fcntl(file.Get(), F_GETFD) & FD_CLOEXEC) << "launched programs must not inherit it";
    ASSERT_TRUE(os::Write(file.Get(), Bytes("abc")).Ok());
    ASSERT_TRUE(os::Write(file.Get(), Bytes("def")).Ok());
    EXPECT_EQ(ReadText(path), "abcdef");

    std::vector<std::byte> back(100);
    const os::IoResult got = os::ReadAt(file.Get(), back, 2);
    EXPECT_TRUE(got.Ok());
    EXPECT_EQ(got.bytes, 4u);

    os::OwnedFile reader;
    ASSERT_EQ(os::OpenForRead(path, reader.Ref()), 0);
    ASSERT_EQ(os::Seek(reader.Get(), 4), 0);
    EXPECT_EQ(os::Read(reader.Get(), back).bytes, 2u);
    std::uint64_t at = 0;
    ASSERT_EQ(os::Tell(reader.Get(), at), 0);
    EXPECT_EQ(at, 6u);
    EXPECT_FALSE(os::Write(reader.Get(), Bytes("x")).Ok()) << "a read-only handle must refuse writes";
}

TEST(OsFiles, TruncateCutsAndExtends)
{
    TempDir dir;
    const auto path = dir / "t.dat";
    WriteText(path, "0123456789");
    os::OwnedFile file;
    ASSERT_EQ(os::OpenForUpdate(path, file.Ref()), 0);

    ASSERT_EQ(os::Truncate(file.Get(), 4), 0);
    EXPECT_EQ(ReadText(path), "0123");
    ASSERT_EQ(os::Truncate(file.Get(), 6), 0);
    EXPECT_EQ(ReadText(path), std::string("0123\0\0", 6));
}

TEST(OsFiles, MissingFilesGiveTheSystemError)
{
    TempDir dir;
    os::FileHandle handle = os::InvalidFile;
    EXPECT_EQ(os::OpenForRead(dir / "none", handle), ENOENT);
    EXPECT_EQ(handle, os::InvalidFile);
    EXPECT_EQ(os::CreateAlways(dir / "no_dir" / "x", handle), ENOENT);
    EXPECT_EQ(os::DeleteFile(dir / "none"), ENOENT);
    EXPECT_EQ(os::RenameOver(dir / "none", dir / "other"), ENOENT);
    EXPECT_EQ(os::CopyFile(dir / "none", dir / "other", true), ENOENT);
    EXPECT_FALSE(os::ErrorText(ENOENT).empty());
}

TEST(OsFiles, DeleteAndRenameOver)
{
    TempDir dir;
    WriteText(dir / "new.par", "new");
    WriteText(dir / "old.par", "old");

    ASSERT_EQ(os::RenameOver(dir / "new.par", dir / "old.par"), 0);
    EXPECT_EQ(ReadText(dir / "old.par"), "new");
    EXPECT_FALSE(std::filesystem::exists(dir / "new.par"));

    ASSERT_EQ(os::DeleteFile(dir / "old.par"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "old.par"));
}

TEST(OsFiles, CopyFile)
{
    TempDir dir;
    const auto source = dir / "source.dat";
    const std::vector<std::byte> content = Pattern(3 * 1024 * 1024 + 17);
    {
        std::ofstream out(source, std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    }
    const auto copy = dir / "copy.dat";
    ASSERT_EQ(os::CopyFile(source, copy, false), 0);
    const std::string copied = ReadText(copy);
    ASSERT_EQ(copied.size(), content.size());
    EXPECT_EQ(std::memcmp(copied.data(), content.data(), content.size()), 0);

    // An existing target is kept unless overwriting was asked for.
    WriteText(copy, "keep");
    EXPECT_EQ(os::CopyFile(source, copy, false), EEXIST);
    EXPECT_EQ(ReadText(copy), "keep");
    EXPECT_EQ(os::CopyFile(source, copy, true), 0);
    EXPECT_EQ(std::filesystem::file_size(copy), content.size());

    // A file copied onto itself must not be truncated.
    EXPECT_NE(os::CopyFile(source, dir / "." / "source.dat", true), 0);
    EXPECT_EQ(std::filesystem::file_size(source), content.size());
}

// Between two file systems copy_file_range may refuse; the copy still works.
TEST(OsFiles, CopyFileAcrossFileSystems)
{
    if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
    TempDir dir;
    const std::string name = "velmora_copy_" + std::to_string(::getpid());
    const std::filesystem::path source = std::filesystem::path("/dev/shm") / name;
    WriteText(source, "across file systems");
    const int rc = os::CopyFile(source, dir / "copy", false);
    std::filesystem::remove(source);
    ASSERT_EQ(rc, 0) << os::ErrorText(rc);
    EXPECT_EQ(ReadText(dir / "copy"), "across file systems");
}

// Ranges of a file appended to another, within one file system and across
// two (where the copy goes through the buffer); a range past the end stops short.
TEST(OsFiles, CopyRangeAppendsAPartOfAFile)
{
    TempDir dir;
    const std::string name = "velmora_range_" + std::to_string(::getpid());
    const std::filesystem::path sources[] = {dir / "source.dat", std::filesystem::path("/dev/shm") / name};
    for (const auto& source : sources) {
        if (!std::filesystem::is_directory(source.parent_path())) continue;
        SCOPED_TRACE(source.string());
        WriteText(source, "0123456789abcdef");
        os::OwnedFile in, out;
        ASSERT_EQ(os::OpenForRead(source, in.Ref()), 0);
        ASSERT_EQ(os::CreateBuffered(dir / "cut.dat", out.Ref()), 0);
        std::vector<std::byte> buffer(4);
        EXPECT_EQ(os::CopyRange(in.Get(), 0, out.Get(), 3, buffer).bytes, 3u);
        EXPECT_EQ(os::CopyRange(in.Get(), 10, out.Get(), 6, buffer).bytes, 6u);
        EXPECT_EQ(os::CopyRange(in.Get(), 14, out.Get(), 5, buffer).error, ENODATA);
        EXPECT_EQ(os::SyncData(out.Get()), 0);
        ASSERT_EQ(os::CloseFile(out.Ref()), 0);
        EXPECT_EQ(ReadText(dir / "cut.dat").substr(0, 9), "012abcdef");
        std::filesystem::remove(sources[1]);
    }
}

TEST(OsFiles, CloseInBackgroundClosesTheHandle)
{
    TempDir dir;
    WriteText(dir / "a", "x");
    os::FileHandle h = os::InvalidFile;
    ASSERT_EQ(os::OpenForRead(dir / "a", h), 0);
    const int fd = h;
    os::CloseInBackground(h);
    EXPECT_EQ(h, os::InvalidFile);
    os::WaitForBackgroundCloses();
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

// A lock taken by one holder is refused to every other open of the same
// lock file until released; releasing removes the file, and a holder that
// dies loses the lock with its descriptor.
TEST(OsFiles, AnExclusiveLockHasOneHolderAtATime)
{
    TempDir dir;
    const auto path = dir / ".rec.lock";
    os::ExclusiveLock first, second;
    ASSERT_EQ(os::TryLockExclusive(path, first), 0);
    EXPECT_TRUE(first.Held());
    EXPECT_EQ(os::TryLockExclusive(path, second), EWOULDBLOCK);
    EXPECT_FALSE(second.Held());
    first.Release();
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_EQ(os::TryLockExclusive(path, second), 0);
    os::ExclusiveLock moved = std::move(second);
    EXPECT_EQ(os::TryLockExclusive(path, first), EWOULDBLOCK) << "the lock moves with its holder";
}

TEST(OsFiles, ProbeNewFileTellsADirectoryThatTakesFilesAndLeavesNothing)
{
    TempDir dir;
    EXPECT_EQ(os::ProbeNewFile(dir.path()), 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_EQ(os::ProbeNewFile(dir / "absent"), ENOENT);
}

} // namespace
