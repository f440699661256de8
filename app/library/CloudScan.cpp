#include "app/library/CloudScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <unordered_map>
#include <utility>

#include "app/library/FileManager.h"
#include "platform/PathString.h"
#include "platform/Uuid.h"
#include "platform/Workspace.h"

namespace m2 {
namespace {

struct DirId {
    dev_t device;
    ino_t inode;
    friend bool operator==(const DirId&, const DirId&) = default;
};

// The entries filed under a node that stand for files in its folder, by name.
using KnownFiles = std::unordered_map<std::string_view, const FileItem*>;

// A folder's listing, split as the comparison needs it.
struct Listing {
    struct File {
        std::string name;
        std::int64_t size = -1;  // read for known files only; -1 when not read
    };
    std::vector<File> files;
    std::vector<std::pair<std::string, DirId>> folders;
};

// `path` names `folder` (stored without trailing slashes), whatever slashes end it.
bool isSameFolder(std::string_view path, std::string_view folder) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    return path == folder;
}

class Scanner {
  public:
    Scanner(const CloudSnapshot& snapshot, CloudPlan& plan) : snapshot_(snapshot), plan_(plan) {}

    void compareProvider(const CloudScanNode& provider) {
        struct stat info {};
        if (::stat(provider.path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            // An unmounted drive or a sync client moving the folder: keep everything.
            plan_.unreachableRoots.push_back(provider.path);
            return;
        }
        std::vector<DirId> chain;
        compare(provider, chain);
    }

    // Whether the entry's file is gone: answered from the listings read by the comparison
    // where possible, else from the disk. Only "no such file" counts as gone.
    [[nodiscard]] bool isMissing(const FileItem& entry) const {
        const std::string folder = withoutTrailingSlashes(entry.filePath);
        if (const auto listed = names_.find(folder); listed != names_.end()) {
            return !listed->second.contains(entry.fileName);
        }
        return isGone(entry.filePath + "/" + entry.fileName);
    }

  private:
    static bool isGone(const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
    }

    static bool isHidden(const std::string& name) { return !name.empty() && name.front() == '.'; }

    void reload(const std::string& id) {
        if (std::find(plan_.foldersToReload.begin(), plan_.foldersToReload.end(), id) ==
            plan_.foldersToReload.end()) {
            plan_.foldersToReload.push_back(id);
        }
    }

    // Lists the folder; false when it cannot be read. Every name is remembered for the
    // missing-file sweep; hidden ones take no further part. The sizes of known files are
    // read through the open folder, which costs less than a look-up by path.
    bool list(const std::string& path, const KnownFiles& known, Listing& listing, DirId& self) {
        DIR* dir = ::opendir(path.c_str());
        if (dir == nullptr) {
            return false;
        }
        struct stat info {};
        if (::fstat(::dirfd(dir), &info) == 0) {
            self = {info.st_dev, info.st_ino};
        }
        auto& names = names_[path];
        while (const dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            names.insert(name);
            if (isHidden(name)) {
                continue;
            }
            bool folder = false;
            bool statted = false;
            DirId id{};
            if (entry->d_type != DT_REG || known.contains(name)) {
                statted = ::fstatat(::dirfd(dir), entry->d_name, &info, 0) == 0;
                // Directory links count as folders, as they do when a provider is added.
                folder = entry->d_type != DT_REG && statted && S_ISDIR(info.st_mode);
                id = {info.st_dev, info.st_ino};
            }
            if (folder) {
                listing.folders.emplace_back(std::move(name), id);
            } else {
                listing.files.push_back(
                    {std::move(name), statted ? static_cast<std::int64_t>(info.st_size) : -1});
            }
        }
        ::closedir(dir);
        return true;
    }

    void compare(const CloudScanNode& node, std::vector<DirId>& chain) {
        KnownFiles known;
        for (const auto& entry : node.filed) {
            if (isSameFolder(entry->filePath, node.path)) {
                known.emplace(entry->fileName, entry.get());
            }
        }
        Listing listing;
        DirId self{};
        const bool sizes = snapshot_.allSizes || snapshot_.sizesIn.contains(node.path);
        const bool listed = list(node.path, sizes ? known : KnownFiles{}, listing, self);
        if (listed) {
            chain.push_back(self);
            for (const auto& file : listing.files) {
                const auto found = known.find(file.name);
                if (found == known.end()) {
                    plan_.newFiles.push_back({node.id, node.path + "/" + file.name, nullptr});
                    continue;
                }
                if (file.size >= 0) {
                    std::string size = convertToFileSize(file.size);
                    if (size != found->second->size) {
                        plan_.resized.push_back({found->second->id, std::move(size)});
                    }
                }
            }
            for (const auto& [name, id] : listing.folders) {
                const std::string full = node.path + "/" + name;
                const bool known =
                    std::any_of(node.children.begin(), node.children.end(),
                                [&](const CloudScanNode& child) { return child.path == full; });
                if (known || std::find(chain.begin(), chain.end(), id) != chain.end()) {
                    continue;  // compared below, or a link back up the tree
                }
                CloudScanNode fresh;
                fresh.id = platform::newUuidString();
                fresh.path = full;
                plan_.newFolders.push_back({fresh.id, node.id, name, full});
                reload(node.id);
                compare(fresh, chain);
            }
        }
        for (const auto& child : node.children) {
            if (isHidden(platform::lastPathComponent(child.path))) {
                // Listed by an earlier version: hidden folders are left out at every depth.
                dropHidden(child);
                reload(node.id);
            } else if (isGone(child.path)) {
                plan_.foldersToDelete.push_back(child.id);
                reload(node.id);
            } else {
                compare(child, chain);
            }
        }
        if (listed) {
            chain.pop_back();
        }
    }

    // The node goes with everything below it, entries included (their files are there).
    void dropHidden(const CloudScanNode& node) {
        plan_.foldersToDelete.push_back(node.id);
        const std::function<void(const CloudScanNode&)> dropEntries = [&](const CloudScanNode& n) {
            for (const auto& entry : n.filed) {
                plan_.missingEntries.push_back(entry->id);
            }
            for (const auto& child : n.children) {
                dropEntries(child);
            }
        };
        dropEntries(node);
    }

    const CloudSnapshot& snapshot_;
    CloudPlan& plan_;
    std::unordered_map<std::string, std::unordered_set<std::string>> names_;
};

}  // namespace

FileItemPtr makeCloudEntry(const std::string& path, const std::string& folderId) {
    const std::string name = platform::lastPathComponent(path);
    if (FileManager::isSystemName(name)) {
        return nullptr;
    }
    return std::make_shared<FileItem>(platform::fileUrlText(path), name, folderId,
                                      name.find(".m2p") != std::string::npos, false,
                                      platform::deletingLastPathComponent(path), true);
}

void makeCloudEntries(CloudPlan& plan) {
    for (auto& file : plan.newFiles) {
        file.entry = makeCloudEntry(file.path, file.parentId);
    }
}

std::string withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    return std::string(path);
}

bool isAtOrBelow(std::string_view path, std::string_view folder) {
    if (!path.starts_with(folder)) {
        return false;
    }
    return path.size() == folder.size() || folder == "/" || path[folder.size()] == '/';
}

CloudPlan planCloudRescan(const CloudSnapshot& snapshot) {
    CloudPlan plan;
    Scanner scanner(snapshot, plan);
    for (const auto& provider : snapshot.providers) {
        scanner.compareProvider(provider);
    }
    for (const auto& held : snapshot.entries) {
        const FileItem& entry = *held;
        const bool unreachable =
            std::any_of(plan.unreachableRoots.begin(), plan.unreachableRoots.end(),
                        [&](const std::string& root) {
                            return isAtOrBelow(withoutTrailingSlashes(entry.filePath), root);
                        });
        if (!unreachable && scanner.isMissing(entry)) {
            plan.missingEntries.push_back(entry.id);
        }
    }
    return plan;
}

}  // namespace m2
