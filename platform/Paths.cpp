/*
 * Works out where the program keeps its files (the documents base folder, a private temporary
 * folder, and private cache, working and state folders) from an in-process override, environment
 * variables, GLib's user folders and the password database, and creates them on demand. Each
 * ensure or private folder function answers a FolderResult carrying the path, an errno value (0 on
 * success) and a message. Missing parents are made by makeFolders. Private folders then pass
 * checkedPrivateFolder, which opens them without following links and accepts only a directory
 * owned by the effective user with no group or other permission bits.
 */
#include "platform/Paths.h"

#include <fcntl.h>
#include <glib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

#include "Sealkit/FileOperations.h"
#include "platform/Environment.h"

namespace fs = std::filesystem;

namespace m2::platform {
namespace {

// Guards g_documentsOverride, which setDocumentsFolderOverride may write while documentsFolder
// reads it.
std::mutex g_overrideMutex;
std::optional<fs::path> g_documentsOverride;

// HOME wins, then the password entry for the effective user, then GLib's own lookup.
fs::path homeFolder() {
    if (auto home = environmentValue("HOME")) {
        return *home;
    }
    if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_dir) {
        return entry->pw_dir;
    }
    return g_get_home_dir();
}

// XDG_CACHE_HOME counts only when it starts with '/'; a relative value such as "cache" falls back
// to HOME/.cache.
fs::path cacheFolder() {
    const auto cacheHome = environmentValue("XDG_CACHE_HOME");
    return cacheHome && cacheHome->front() == '/' ? fs::path(*cacheHome) : homeFolder() / ".cache";
}

// For example, ENOENT on "/a/b" gives: Could not create the folder "/a/b": No such file or
// directory.
FolderResult folderFailure(int error, const fs::path& path, const std::string& what) {
    return {path, error, what + " \"" + path.string() + "\": " + std::strerror(error)};
}

// Makes `path` with its missing parents; only the last folder gets `leafMode`. Each folder made
// is synced into its parent: on a file system where one sync does not commit another folder,
// a record written in it later would otherwise vanish with it at a cut.
int makeFolders(const fs::path& path, mode_t leafMode) {
    std::vector<fs::path> missing;
    std::error_code ec;
    // Walks upward, collecting folders until the first one that exists or the root. symlink_status
    // makes a dangling link count as existing. With only /h/u present, the path /h/u/D/M collects
    // [/h/u/D/M, /h/u/D].
    for (fs::path at = path; !at.empty() && at != at.parent_path(); at = at.parent_path()) {
        if (fs::exists(fs::symlink_status(at, ec))) {
            break;
        }
        missing.push_back(at);
    }
    // Creates them in reverse so parents come first; intermediate folders get 0777 less the umask.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        const bool leaf = *it == path;
        if (::mkdir(it->c_str(), leaf ? leafMode : 0777) != 0) {
            if (errno != EEXIST) {
                return errno;
            }
            continue;  // another process made it meanwhile
        }
        // mkdir is narrowed by the umask; make the mode exactly what was asked for.
        if (leaf && ::chmod(it->c_str(), leafMode) != 0) {
            return errno;
        }
        (void)Morvane::FileOperations::syncParentFolder(it->string());
    }
    return 0;
}

}  // namespace

// Precedence is the override, M2_DOCUMENTS_DIR, GLib's non-empty documents folder, then
// HOME/Documents. The lock is released before the environment is read.
fs::path documentsFolder() {
    {
        const std::lock_guard lock(g_overrideMutex);
        if (g_documentsOverride) {
            return *g_documentsOverride;
        }
    }
    if (auto fromEnv = environmentValue("M2_DOCUMENTS_DIR")) {
        return *fromEnv;
    }
    if (const gchar* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
        xdg != nullptr && *xdg != '\0') {
        return xdg;
    }
    return homeFolder() / "Documents";
}

void setDocumentsFolderOverride(std::optional<fs::path> folder) {
    const std::lock_guard lock(g_overrideMutex);
    g_documentsOverride = std::move(folder);
}

// Trailing slashes are trimmed first, so "/home/u/Documents//" becomes
// "/home/u/Documents/Morvane/".
std::string baseFolderText() {
    std::string text = documentsFolder().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text + "/Morvane/";
}

FolderResult ensureBaseFolder() {
    fs::path base = baseFolderText();
    base = base.parent_path();  // drop the trailing "/"
    if (const int error = makeFolders(base, 0700); error != 0) {
        return folderFailure(error, base, "Could not create the folder");
    }
    // stat follows links, so a link to a folder passes here, unlike in checkedPrivateFolder.
    struct stat info {};
    if (::stat(base.c_str(), &info) != 0) {
        return folderFailure(errno, base, "Could not open the folder");
    }
    if (!S_ISDIR(info.st_mode)) {
        return folderFailure(ENOTDIR, base, "Could not open the folder");
    }
    return {base, 0, {}};
}

// An empty path means XDG_RUNTIME_DIR is unset or relative; privateTemporaryFolder then uses the
// fallback location.
fs::path privateRuntimeFolderLocation() {
    if (auto runtime = environmentValue("XDG_RUNTIME_DIR"); runtime && runtime->front() == '/') {
        return fs::path(*runtime) / "morvane2";
    }
    return {};
}

// The name carries the effective uid, so uid 1000 gives /tmp/morvane2-1000 when TMPDIR is not
// absolute.
fs::path privateFallbackFolderLocation() {
    auto tmp = environmentValue("TMPDIR");
    const fs::path parent = tmp && tmp->front() == '/' ? fs::path(*tmp) : fs::path("/tmp");
    return parent / ("morvane2-" + std::to_string(::geteuid()));
}

fs::path privateDiskFolderLocation() {
    return cacheFolder() / "morvane2" / "working";
}

fs::path privateStateFolderLocation() {
    const auto stateHome = environmentValue("XDG_STATE_HOME");
    const fs::path state = stateHome && stateHome->front() == '/' ? fs::path(*stateHome)
                                                                  : homeFolder() / ".local/state";
    return state / "morvane2";
}

// mkdir makes only the last component, and an existing folder is accepted and checked below. A
// foreign owner gets its own message. Otherwise any group or other bit fails: mode 0750 leaves 050
// after masking with 077.
FolderResult checkedPrivateFolder(const fs::path& folder, bool create) {
    if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return folderFailure(errno, folder, "Could not create the private temporary folder");
    }
    // Check what is really there through a descriptor, so a link swapped in is never followed.
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        return folderFailure(errno, folder, "Could not open the private temporary folder");
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return folderFailure(errno, folder, "Could not open the private temporary folder");
    }
    if (S_ISDIR(info.st_mode) && info.st_uid != ::geteuid()) {
        return {folder, EPERM,
                "The folder \"" + folder.string() +
                    "\" belongs to another user, so plain copies cannot be kept there safely. "
                    "Remove it, or ask its owner to, then try again."};
    }
    if (!S_ISDIR(info.st_mode) || (info.st_mode & 077) != 0) {
        return {
            folder, EPERM,
            "The private temporary folder \"" + folder.string() +
                "\" is not safe to use: it must be a folder of your own that only you can open."};
    }
    return {folder, 0, {}};
}

FolderResult privateTemporaryFolder() {
    const fs::path runtime = privateRuntimeFolderLocation();
    return checkedPrivateFolder(runtime.empty() ? privateFallbackFolderLocation() : runtime, true);
}

// Creates the cache folder and its parents first, because checkedPrivateFolder makes only one
// level.
FolderResult privateInstanceFolder() {
    const fs::path cache = cacheFolder();
    if (const int error = makeFolders(cache, 0700); error != 0) {
        return folderFailure(error, cache, "Could not create the folder");
    }
    return checkedPrivateFolder(cache / "morvane2", true);
}

// The order matters: "working" can only be made once cache/morvane2 exists and has passed the
// checks.
FolderResult privateDiskFolder() {
    if (FolderResult parent = privateInstanceFolder(); !parent) {
        return parent;
    }
    return checkedPrivateFolder(privateDiskFolderLocation(), true);
}

FolderResult privateStateFolder() {
    const fs::path folder = privateStateFolderLocation();
    if (const int error = makeFolders(folder.parent_path(), 0700); error != 0) {
        return folderFailure(error, folder.parent_path(), "Could not create the folder");
    }
    return checkedPrivateFolder(folder, true);
}

// O_EXCL refuses an existing file or link. fchmod sets 0600 regardless of the umask. If fchmod
// fails, the new file is removed and fchmod's errno is restored, and the empty descriptor is
// answered.
UniqueFd createPlainFile(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       S_IRUSR | S_IWUSR));
    if (fd && ::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0) {
        const int error = errno;
        fd.reset();
        ::unlink(path.c_str());
        errno = error;
    }
    return fd;
}

}  // namespace m2::platform
