#pragma once

#include <string>

namespace Morvane::Security {

// Shares whose files cannot be written where they are: a GVFS mount (the SFTP and SMB shares
// GNOME gives programs under /run/user/UID/gvfs) answers "operation not supported" to an open
// for writing that neither truncates nor appends. A plain file there could never be
// overwritten, so its content would stay behind: nothing is encrypted or shredded there.
[[nodiscard]] bool noInPlaceWrites(int openError);
// Whether the file at path is on such a share (asked by opening it for writing in place).
[[nodiscard]] bool noInPlaceWrites(const std::string& path);

// The user's words for it, when encrypting or when shredding.
[[nodiscard]] std::string noInPlaceWritesReason(bool encrypting);

}  // namespace Morvane::Security
