/*
 * Explains, in the user's words, disk problems behind a failed file operation. DiskWatch records
 * the device of the folder holding a path when it is built. Its explain() later stats that folder
 * again: a failed stat or a different device means the disk went away. For kDiskFull on a disk
 * other than the home disk, explain() names the mount that findMount locates by scanning
 * /proc/self/mountinfo for the device's major:minor pair. unescaped() decodes the octal escapes in
 * that file's fields.
 */
#include "Sealkit/Disks.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Sealkit/FileOperations.h"
#include "Sealkit/MorvaneResult.h"

namespace Morvane::Security {

namespace {

// The mount points in /proc/self/mountinfo write a space, tab, newline and backslash as octal.
std::string unescaped(const std::string& field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A leading digit of 0 to 3 keeps the value within one byte; for example "my\040disk"
        // becomes "my disk", since octal 040 is 32, a space.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3') {
            text += static_cast<char>(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8));
            // Skips the three digits; the loop's ++i then steps past the last one.
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

}  // namespace

bool findMount(dev_t device, Mount& mount) {
    FILE* mounts = std::fopen("/proc/self/mountinfo", "re");
    if (mounts == nullptr) {
        return false;
    }
    // Field three of mountinfo holds the device in decimal, so device 8:1 is matched as the text
    // "8:1".
    const std::string wanted =
        std::to_string(::major(device)) + ":" + std::to_string(::minor(device));
    bool found = false;
    char* line = nullptr;
    std::size_t capacity = 0;
    // id parent major:minor root mount-point options... - type source super-options
    while (::getline(&line, &capacity, mounts) > 0) {
        char id[32], parent[32], numbers[64], root[4096], point[4096];
        char type[256], source[4096];
        // A varying number of optional fields comes before " - ", so the type and source are read
        // after that separator rather than by position.
        const char* separator = std::strstr(line, " - ");
        if (std::sscanf(line, "%31s %31s %63s %4095s %4095s", id, parent, numbers, root, point) ==
                5 &&
            wanted == numbers && separator != nullptr &&
            std::sscanf(separator + 3, "%255s %4095s", type, source) == 2) {
            mount = {unescaped(root), unescaped(point), type, unescaped(source)};
            // The loop does not stop here, so a later matching line overwrites mount and the last
            // match is the one answered.
            found = true;
        }
    }
    std::free(line);
    std::fclose(mounts);
    return found;
}

DiskWatch::DiskWatch(const std::string& path) : folder(FileOperations::parentFolder(path)) {
    struct stat st {};
    // When this stat fails, known stays false and explain() always answers empty.
    known = ::stat(folder.c_str(), &st) == 0;
    device = st.st_dev;
}

std::string DiskWatch::explain(int code) const {
    if (!known) {
        return {};
    }
    struct stat now {};
    // This runs before the code is looked at, so any failure on a vanished disk gets this message.
    if (::stat(folder.c_str(), &now) != 0 || now.st_dev != device) {
        // Nothing is destroyed before its result is complete and on disk, so nothing is lost.
        return "The disk holding " + folder +
               " was removed or can no longer be reached. Nothing was lost: try again once it "
               "is back.";
    }
    if (code != kDiskFull) {
        return {};
    }
    const char* home = std::getenv("HOME");
    struct stat homeDisk {};
    // The home disk being full is left to the result's own text; when HOME is unset or cannot be
    // stat'ed, the disk is named instead.
    if (home != nullptr && ::stat(home, &homeDisk) == 0 && homeDisk.st_dev == device) {
        return {};
    }
    Mount disk;
    return "The disk " + (findMount(device, disk) ? "at " + disk.point : "holding " + folder) +
           " is full.";
}

}  // namespace Morvane::Security
