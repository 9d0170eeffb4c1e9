// A tmpfs of its own for a test of a full or read-only disk, mounted when
// the process may mount (it runs as root); unmounted at the end with
// whatever the test left in it.
#pragma once

#include <filesystem>

#include <sys/mount.h>

class SmallFileSystem {
public:
    SmallFileSystem(const std::filesystem::path& at, const char* options, unsigned long flags = 0)
    {
        std::filesystem::create_directories(at);
        if (::mount("tmpfs", at.c_str(), "tmpfs", flags, options) == 0) path_ = at;
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    ~SmallFileSystem()
    {
        if (!path_.empty()) ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return !path_.empty(); }

private:
    std::filesystem::path path_;
};
