#pragma once

#include <string>

namespace Morvane::PathUtils {

// The text after the last "." of the last path component; empty when that component
// has no "." (a "." in a folder name is no extension).
[[nodiscard]] std::string GetFileExtension(const std::string& path);
// The path before that "."; the whole path when the last component has none.
[[nodiscard]] std::string RemoveExtension(const std::string& path);
// Anything at the path counts, decided without following a link: an unreadable file or
// a dangling link exists and must not be replaced; so does a name whose folder cannot
// be searched.
// A name too long for its folder cannot exist, so it is free (creating it then fails
// with the file system's own reason).
[[nodiscard]] bool doesFileExist(const std::string& path);

// Everything before the last "/": "." for a bare name, which is in the current folder,
// and "" for a name at the root.
[[nodiscard]] std::string FolderOf(const std::string& path);
// The last component: everything after the last "/".
[[nodiscard]] std::string FileNameOf(const std::string& path);
// Whether the last component is short enough for the folder's file system, as that file
// system counts it (NTFS and exFAT take 255 UTF-16 units, which can be far more bytes): only
// a name it answers "too long" for does not fit.
[[nodiscard]] bool NameFits(const std::string& path);

// A name like `name` that the file systems of sticks and shares accept: the characters they
// refuse (\ : * ? " < > |, control characters, a trailing dot or blank) become "_", and a
// name longer than maxBytes is cut at a character boundary, its extension kept.
[[nodiscard]] std::string StandInName(const std::string& name, std::size_t maxBytes);

}  // namespace Morvane::PathUtils
