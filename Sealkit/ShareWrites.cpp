/*
 * Detects shares that cannot write a file in place by opening it for writing without truncating or
 * appending; only EOPNOTSUPP counts as that refusal, and the reason text is worded for encrypting
 * or for shredding.
 */
#include "Sealkit/ShareWrites.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace Morvane::Security {

bool noInPlaceWrites(int openError) {
    return openError == EOPNOTSUPP;
}

bool noInPlaceWrites(const std::string& path) {
    // The open never follows a link and never waits on a FIFO, and it leaves the content
    // unchanged. Any other failure, such as a missing file, counts as no such share.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return noInPlaceWrites(errno);
}

std::string noInPlaceWritesReason(bool encrypting) {
    const std::string why =
        "it cannot overwrite a file where it is, so the file's content "
        "would stay on it. The file is unchanged.";
    return encrypting ? "This kind of share cannot hold encrypted files safely: " + why +
                            " Copy it to a folder on this computer and encrypt it there."
                      : "Files cannot be shredded on this kind of share: " + why;
}

}  // namespace Morvane::Security
