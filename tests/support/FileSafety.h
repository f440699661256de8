#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Sealkit/MorvaneResult.h"

// What the engine's file-safety tests share, with and without root.
namespace m2::test::safety {

inline const std::string kPassword = "safety password";
using Names = std::vector<std::string>;

// The engine's text for a system error, as its results carry it.
inline std::string systemText(int error) {
    using Morvane::Security::CMorvaneResult;
    return CMorvaneResult::getStringResult(CMorvaneResult::systemErrorCode(error));
}

// A record of an unfinished file naming `file` as another user could forge it from what stat
// shows: its device, inode and birth time, then its path.
inline std::string forgedRecord(const std::filesystem::path& file) {
    struct statx info {};
    if (::statx(AT_FDCWD, file.c_str(), 0, STATX_INO | STATX_BTIME, &info) != 0) {
        return {};
    }
    std::string identity = std::to_string(::makedev(info.stx_dev_major, info.stx_dev_minor)) + " " +
                           std::to_string(info.stx_ino) + " " +
                           std::to_string(info.stx_btime.tv_sec) + " " +
                           std::to_string(info.stx_btime.tv_nsec);
    identity.resize(47, ' ');
    return identity + "\n" + file.string();
}

}  // namespace m2::test::safety
