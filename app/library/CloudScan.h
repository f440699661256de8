#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/library/FileItem.h"

namespace m2 {

// The cloud rescan in three steps: the main thread takes a CloudSnapshot of the cloud
// subtree and the library, a background queue turns it into a CloudPlan by reading the
// disk only, and the main thread applies the plan. Nothing here touches the models.
// The snapshot shares the entries rather than copying them: while a rescan runs, no process
// runs, so nothing renames an entry or changes its size until the plan is applied.

using CloudEntry = std::shared_ptr<const FileItem>;

// One cloud folder node as the main thread saw it.
struct CloudScanNode {
    std::string id;
    std::string path;  // its folder on disk, without trailing slashes
    // The entries filed under the node (those whose directory is `path` count as known).
    std::vector<CloudEntry> filed;
    std::vector<CloudScanNode> children;
};

struct CloudSnapshot {
    std::vector<CloudScanNode> providers;  // the cloud root's children, in order
    // Every library entry, cloud or not, kept alive by `pin` (see LibraryList::pinned).
    std::span<const FileItem* const> entries;
    std::shared_ptr<const void> pin;
    // Where the sizes of known files are read again: the folders in which changes were
    // seen, or every folder.
    std::unordered_set<std::string> sizesIn;
    bool allSizes = true;
};

struct CloudPlan {
    struct NewFolder {
        std::string id;  // made in the background, so files below can name their folder
        std::string parentId;
        std::string name;
        std::string path;
    };
    struct NewFile {
        std::string parentId;
        std::string path;   // the file's full path
        FileItemPtr entry;  // made by makeCloudEntries, off the main thread
    };
    struct Resized {
        std::string id;
        std::string size;  // the new size text
    };

    // Ids of nodes whose folder is gone, in the order found.
    std::vector<std::string> foldersToDelete;
    // Parents before their children.
    std::vector<NewFolder> newFolders;
    std::vector<NewFile> newFiles;
    // Ids of nodes whose children changed, without repeats.
    std::vector<std::string> foldersToReload;
    // Known entries whose file's size is no longer the one shown.
    std::vector<Resized> resized;
    // Ids of library entries whose file is gone.
    std::vector<std::string> missingEntries;
    // Provider roots that could not be reached; nothing below them was compared or swept.
    std::vector<std::string> unreachableRoots;
};

// Compares every provider folder with the disk and finds the library entries whose files
// are gone. Hidden names are never added; directory links are followed, but never into a
// folder that is already on the way down (a link cycle). Safe on any thread.
[[nodiscard]] CloudPlan planCloudRescan(const CloudSnapshot& snapshot);

// The library entry of a file in a cloud folder, filed under `folderId`; none for a hidden
// or system name. Reads the file's size; safe on any thread.
[[nodiscard]] FileItemPtr makeCloudEntry(const std::string& path, const std::string& folderId);

// Makes the entry of every new file of the plan, so the main thread only files them.
void makeCloudEntries(CloudPlan& plan);

// A folder path as the cloud code stores and compares it: trailing slashes removed, "/"
// kept.
[[nodiscard]] std::string withoutTrailingSlashes(std::string_view path);

// True when `path` is `folder` itself or lies below it; `folder` without trailing slash.
[[nodiscard]] bool isAtOrBelow(std::string_view path, std::string_view folder);

}  // namespace m2
