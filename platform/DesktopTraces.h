#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace m2::platform {

// What the desktop keeps of files it has shown: thumbnails in the freedesktop thumbnail cache
// ("$XDG_CACHE_HOME/thumbnails/<size>/<MD5 of the file's URI>.png") and entries of the list of
// recent files ("$XDG_DATA_HOME/recently-used.xbel"). For a plain copy these are copies and
// names of the user's secret, so they go with it. Safe from any thread.

// The URIs a thumbnailer names `file` by: of its normalised path (and of the path as written,
// when that differs).
[[nodiscard]] std::vector<std::string> fileUris(const std::filesystem::path& file);

// Removes the thumbnails of each URI in every size folder of the thumbnail cache ("fail/"
// folders of every thumbnailer included).
void removeThumbnails(const std::vector<std::string>& uris);
inline void removeThumbnailsOf(const std::filesystem::path& file) {
    removeThumbnails(fileUris(file));
}

// Removes every entry of the recent-files list that names `folder` or a file below it, keeping
// all others; the list is rewritten atomically, and only when something went. Answers the
// URIs removed.
std::vector<std::string> removeRecentEntriesBelow(const std::filesystem::path& folder);

// Both for a working folder about to go: the thumbnails of every file in it (and of every file
// the recent-files list names in it, since gone), and those recent-files entries.
void removeDesktopTracesOf(const std::filesystem::path& folder);

}  // namespace m2::platform
