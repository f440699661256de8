/*
 * Removes what the desktop keeps about files. GLib turns paths into file URIs. Thumbnails are
 * deleted by the MD5 hex of each URI plus ".png", in every folder and subfolder of the thumbnail
 * cache. Matching entries are dropped from the recent-files bookmark file, which is rewritten
 * through writeFileAtomically under a process-wide mutex. removeDesktopTracesOf edits the recent
 * list first, so its removed URIs join those of the files still on disk for the thumbnail pass.
 */
#include "platform/DesktopTraces.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "platform/AtomicWrite.h"
#include "platform/Environment.h"

namespace fs = std::filesystem;

namespace m2::platform {
namespace {

using GCharPtr = std::unique_ptr<gchar, decltype(&g_free)>;

// A set HOME is preferred over GLib's idea of the home folder.
fs::path home() {
    const auto value = environmentValue("HOME");
    return value ? fs::path(*value) : fs::path(g_get_home_dir());
}

// Only an absolute value is used; for example, an unset or relative XDG_CACHE_HOME gives
// "$HOME/.cache".
fs::path xdgFolder(const char* variable, const char* fallback) {
    const auto value = environmentValue(variable);
    return value && value->front() == '/' ? fs::path(*value) : home() / fallback;
}

// Gives nullopt when GLib cannot form a URI; the error it reports is freed and not passed on.
std::optional<std::string> uriOf(const fs::path& path) {
    GError* error = nullptr;
    const GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, &error), g_free);
    if (error != nullptr) {
        g_error_free(error);
    }
    return uri ? std::optional<std::string>(uri.get()) : std::nullopt;
}

// For folder "/w": "/w/a/b" gives "a/b" (true), "/x" gives "../x" (false), and "/w" itself gives
// "." (true), so the folder's own entry counts as below it.
bool below(const fs::path& file, const fs::path& folder) {
    const fs::path relative = file.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

// Writers of this process take turns with the recent-files list.
std::mutex g_recentMutex;

}  // namespace

// The normalised spelling comes first, and a spelling whose URI is already present is skipped, so
// the result holds one or two URIs.
std::vector<std::string> fileUris(const fs::path& file) {
    std::vector<std::string> uris;
    for (const fs::path& spelling : {file.lexically_normal(), file}) {
        if (auto uri = uriOf(spelling);
            uri && std::find(uris.begin(), uris.end(), *uri) == uris.end()) {
            uris.push_back(std::move(*uri));
        }
    }
    return uris;
}

void removeThumbnails(const std::vector<std::string>& uris) {
    if (uris.empty()) {
        return;
    }
    const fs::path cache = xdgFolder("XDG_CACHE_HOME", ".cache") / "thumbnails";
    std::vector<std::string> names;
    for (const std::string& uri : uris) {
        const GCharPtr md5(g_compute_checksum_for_string(G_CHECKSUM_MD5, uri.c_str(), -1), g_free);
        names.push_back(std::string(md5.get()) + ".png");
    }
    // Every size folder, and the failure folders one level further down ("fail/<program>").
    std::vector<fs::path> folders;
    std::error_code ec;
    // Errors end the scan quietly, and symlinked folders are not entered.
    for (auto it = fs::directory_iterator(cache, ec); !ec && it != fs::end(it); it.increment(ec)) {
        if (!it->is_directory(ec) || it->is_symlink(ec)) {
            continue;
        }
        folders.push_back(it->path());
        std::error_code inner;
        for (auto sub = fs::directory_iterator(it->path(), inner); !inner && sub != fs::end(sub);
             sub.increment(inner)) {
            if (sub->is_directory(inner) && !sub->is_symlink(inner)) {
                folders.push_back(sub->path());
            }
        }
    }
    // Each name is tried in each folder; a missing file only sets an error that is ignored.
    for (const fs::path& folder : folders) {
        for (const std::string& name : names) {
            std::error_code error;
            fs::remove(folder / name, error);
        }
    }
}

std::vector<std::string> removeRecentEntriesBelow(const fs::path& folder) {
    std::vector<std::string> removed;
    const fs::path list = xdgFolder("XDG_DATA_HOME", ".local/share") / "recently-used.xbel";
    // Taken before the file is read, so two writers in this process cannot each rewrite from a
    // stale copy.
    const std::lock_guard lock(g_recentMutex);
    std::error_code ec;
    if (!fs::is_regular_file(list, ec)) {
        return removed;
    }
    std::unique_ptr<GBookmarkFile, decltype(&g_bookmark_file_free)> bookmarks(g_bookmark_file_new(),
                                                                              g_bookmark_file_free);
    GError* error = nullptr;
    if (!g_bookmark_file_load_from_file(bookmarks.get(), list.c_str(), &error)) {
        g_error_free(error);  // not ours to mend: left as it is
        return removed;
    }
    gsize count = 0;
    std::unique_ptr<gchar*, decltype(&g_strfreev)> uris(
        g_bookmark_file_get_uris(bookmarks.get(), &count), g_strfreev);
    // Entries that do not convert to a local path are kept.
    for (gsize i = 0; i < count; ++i) {
        const GCharPtr path(g_filename_from_uri(uris.get()[i], nullptr, nullptr), g_free);
        if (path && below(path.get(), folder)) {
            removed.emplace_back(uris.get()[i]);
        }
    }
    if (removed.empty()) {
        return removed;
    }
    for (const std::string& uri : removed) {
        (void)g_bookmark_file_remove_item(bookmarks.get(), uri.c_str(), nullptr);
    }
    gsize length = 0;
    const GCharPtr data(g_bookmark_file_to_data(bookmarks.get(), &length, nullptr), g_free);
    // When the list cannot be serialised or written, the answer is empty, as if nothing went, and
    // the file on disk is unchanged.
    if (!data) {
        return {};
    }
    if (const WriteResult written = writeFileAtomically(list, std::string_view(data.get(), length));
        !written) {
        std::fprintf(stderr, "%s\n", written.message.c_str());
        return {};
    }
    return removed;
}

void removeDesktopTracesOf(const fs::path& folder) {
    // Runs first: the URIs it removed may name files already gone, whose thumbnails still need
    // removing.
    std::vector<std::string> uris = removeRecentEntriesBelow(folder);
    std::error_code ec;
    // Every entry of the tree, folders included, adds its URIs; a walk error stops the walk with
    // what was gathered.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        for (std::string& uri : fileUris(it->path())) {
            uris.push_back(std::move(uri));
        }
    }
    removeThumbnails(uris);
}

}  // namespace m2::platform
