// Files with 64-bit offsets, in place of the operating system's file calls.
//
// Handles are plain ints so that records can hold them; every open file is
// close-on-exec, so launched programs never inherit one. Status results are
// 0 for success or the errno value of the failure (text: os::ErrorText).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace os {

using FileHandle = int;
inline constexpr FileHandle InvalidFile = -1;

// The text of an errno value, for messages.
std::string ErrorText(int error);

// --- Opening and closing -------------------------------------------------

// Creates the file for reading and writing, truncating an existing one.
// Every write goes through to the disk before it returns (write-through);
// other processes may read the file meanwhile.
int CreateAlways(const std::filesystem::path& path, FileHandle& out);

// Creates the file for reading and writing, truncating an existing one,
// with ordinary buffered writes: a caller that needs the data on the disk
// calls SyncData once at the end (cheaper than writing through).
int CreateBuffered(const std::filesystem::path& path, FileHandle& out);

// Waits until the file's data are on the disk (fdatasync).
int SyncData(FileHandle handle);

// Opens an existing file for reading only.
int OpenForRead(const std::filesystem::path& path, FileHandle& out);

// Opens an existing file for reading and writing, without truncating it.
int OpenForUpdate(const std::filesystem::path& path, FileHandle& out);

// Closes the handle (InvalidFile is ignored) and sets it to InvalidFile.
int CloseFile(FileHandle& handle);

// Closes the handle on a thread of its own and sets it to InvalidFile:
// closing the last descriptor of a large file that was replaced or removed
// makes the file system free its blocks, which can take a good part of a
// second that nobody needs to wait for. WaitForBackgroundCloses returns
// once every such close is done (also at the end of the program).
void CloseInBackground(FileHandle& handle);
void WaitForBackgroundCloses();

// Owns a handle inside a function: closes it on every return.
class OwnedFile {
public:
    OwnedFile() = default;
    explicit OwnedFile(FileHandle handle) : handle_(handle) {}
    OwnedFile(const OwnedFile&) = delete;
    OwnedFile& operator=(const OwnedFile&) = delete;
    OwnedFile(OwnedFile&& other) noexcept : handle_(other.Release()) {}
    OwnedFile& operator=(OwnedFile&& other) noexcept;
    ~OwnedFile() { CloseFile(handle_); }

    FileHandle Get() const { return handle_; }
    FileHandle& Ref() { return handle_; }
    FileHandle Release();

private:
    FileHandle handle_ = InvalidFile;
};

// --- Reading and writing -------------------------------------------------

// The outcome of a transfer: the bytes moved and 0 or the errno value.
struct IoResult {
    std::uint64_t bytes = 0;
    int error = 0;
    bool Ok() const { return error == 0; }
};

// Writes all of `data`, looping over the kernel's partial transfers (a
// single call moves at most about 2 GiB). A write that stops short, for
// example on a full disk, is an error (ENOSPC when the system gave none).
IoResult Write(FileHandle handle, std::span<const std::byte> data);
IoResult WriteAt(FileHandle handle, std::span<const std::byte> data, std::uint64_t offset);
// Writes the pieces one after the other as Write writes one piece, with as
// few system calls as the kernel allows: on a write-through file they reach
// the disk together instead of one after the other.
IoResult WriteGather(FileHandle handle, std::span<const std::span<const std::byte>> pieces);

// Reads until `out` is full or the file ends; fewer bytes than asked with
// error 0 means the end of the file came first.
IoResult Read(FileHandle handle, std::span<std::byte> out);
IoResult ReadAt(FileHandle handle, std::span<std::byte> out, std::uint64_t offset);

// Copies `bytes` from `in` at `offset` to `out` at its current position,
// inside the kernel where the file systems allow it, else through
// `buffer`. A copy that stops short (end of `in`, full disk) is an error
// (ENODATA at the end of `in`, ENOSPC when the system gave none).
IoResult CopyRange(FileHandle in, std::uint64_t offset, FileHandle out, std::uint64_t bytes,
                   std::span<std::byte> buffer);

// --- Position and size ---------------------------------------------------

int Seek(FileHandle handle, std::uint64_t offset);
int Tell(FileHandle handle, std::uint64_t& offset);
int SizeOf(FileHandle handle, std::uint64_t& size);
// Cuts or extends (with zeros) the file to `size` bytes.
int Truncate(FileHandle handle, std::uint64_t size);

// --- Whole files ---------------------------------------------------------

// Removes the file; a missing file gives ENOENT.
int DeleteFile(const std::filesystem::path& path);

// Renames `from` to `to`, replacing `to` atomically when it exists (both on
// the same file system).
int RenameOver(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies the contents of `from` to `to` (created with the source's
// permissions, or truncated when it exists and `overwrite` is set; EEXIST
// otherwise). Uses copy_file_range, falling back to a read/write loop where
// the file systems cannot. A failed copy removes what it wrote.
int CopyFile(const std::filesystem::path& from, const std::filesystem::path& to, bool overwrite);

// 0 when a new file can be made in `directory` (one is made and removed at
// once), else the errno value: a directory may exist and still refuse
// files (read-only file system, no permission).
int ProbeNewFile(const std::filesystem::path& directory);

// --- Locks between processes ---------------------------------------------

// An exclusive advisory lock held on a lock file (flock): the kernel drops
// it when the process ends, however it ends. Releasing removes the file.
class ExclusiveLock {
public:
    ExclusiveLock() = default;
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;
    ExclusiveLock(ExclusiveLock&& other) noexcept;
    ExclusiveLock& operator=(ExclusiveLock&& other) noexcept;
    ~ExclusiveLock() { Release(); }

    bool Held() const { return handle_ != InvalidFile; }
    void Release();

private:
    friend int TryLockExclusive(const std::filesystem::path& lock_path, ExclusiveLock& out);
    FileHandle handle_ = InvalidFile;
    std::filesystem::path path_;
};

// Takes the lock of `lock_path` (the file is made when missing) without
// waiting: 0 held, EWOULDBLOCK when another holder has it, else the errno
// value of the failure.
int TryLockExclusive(const std::filesystem::path& lock_path, ExclusiveLock& out);

} // namespace os
