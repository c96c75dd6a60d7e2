// Folders that cannot be written, for the tests of what a full disk or a read-only folder does:
// a tmpfs of a few KiB mounted over a test's folder, filled up, or a folder made read-only in
// place. Mounting needs root (CI runs as root); each helper says why it could not, so that a
// test can skip with that reason. Whatever is mounted must be unmounted again by the test, in
// its TearDown, before its folder is removed.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

// Mounts an empty tmpfs of `kib` KiB at `at` (made when missing). Empty when done, otherwise
// why not.
inline std::string small_disk_mount(const std::filesystem::path &at, int kib)
{
    std::filesystem::create_directories(at);
    std::string options = "size=" + std::to_string(kib) + "k";
    if (mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) < 0)
        return "cannot mount a small tmpfs at " + at.string() + " (" + strerror(errno) +
               "): run as root to test a full disk";
    return "";
}

// Makes the folder at `at` read-only in place, contents kept: a read-only bind mount of itself.
inline std::string small_disk_read_only(const std::filesystem::path &at)
{
    if (mount(at.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) < 0 ||
        mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) < 0) {
        std::string why = strerror(errno);
        umount2(at.c_str(), MNT_DETACH);
        return "cannot mount " + at.string() + " read-only (" + why +
               "): run as root to test a read-only folder";
    }
    return "";
}

// Fills the file system holding `folder` with one file, to its last byte.
inline void small_disk_fill(const std::filesystem::path &folder)
{
    int fd = open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    static const char block[65536] = {};
    // Smaller and smaller writes once a write fails, down to a single byte.
    std::size_t size = sizeof block;
    while (size > 0) {
        if (write(fd, block, size) < 0 && errno != EINTR)
            size /= 2;
    }
    close(fd);
}

inline void small_disk_unmount(const std::filesystem::path &at)
{
    umount2(at.c_str(), MNT_DETACH);
}
