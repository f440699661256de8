/*
 * Tells from an open() error whether a share cannot overwrite a file in place, and words the
 * message for that case, for encrypting or for shredding.
 */
#include "Sealkit/InPlaceWrites.h"

#include <cerrno>

namespace Morvane::Security {

// Only EOPNOTSUPP counts; every other error number answers false.
bool noInPlaceWrites(int openError) {
    return openError == EOPNOTSUPP;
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
