/*
 * Keeps the folder tree that the outline shows: Home at position 0 of `folders`, a cloud root at
 * position 1 once there is one, and each folder's children below it. Lookups walk the tree depth
 * first, parent before children. Row numbers count only the folders the outline can show, reading
 * each folder's expanded state from the view as they go. Each change that must outlive quitting
 * ends in save(), which hands a new text to the writer. FolderOutlineSource answers the outline's
 * questions straight from this tree.
 */
#include "app/library/FolderManager.h"

#include <algorithm>

#include "app/library/FolderReader.h"

namespace m2 {

void FolderManager::initItems() {
    // A loaded file with no folders is treated like a missing one, so the tree always has a Home
    // at position 0.
    if (auto loaded = FolderReader::load(); loaded && !loaded->empty()) {
        folders = std::move(*loaded);
        return;
    }
    // No usable file, or one without any folder: every operation needs Home at position 0.
    auto root = std::make_shared<FolderItem>("Home", "", "home-16", home);
    root->children.push_back(
        std::make_shared<FolderItem>("Favourite", home, "favorite-16", favourite));
    root->children.push_back(std::make_shared<FolderItem>("Encrypted", home, "lock-16", encrypted));
    root->children.push_back(
        std::make_shared<FolderItem>("Documents", home, "documents-16", document));
    folders.push_back(std::move(root));
}

// The writer asks for text_ when it writes, so it writes whatever snapshot the latest save() left
// there.
FolderManager::FolderManager()
    : writer_(std::make_unique<CatalogueWriter>(&FolderReader::location, "your folders",
                                                [this] { return text_; })) {}

FolderManager::~FolderManager() = default;

void FolderManager::save() {
    // The text is built now, from the tree, the view and the current folder as they stand; later
    // changes need another save().
    text_ =
        std::make_shared<const CatalogueText>(FolderReader::text(folderView, current.get(), *this));
    writer_->request();
}

void FolderManager::setCurrent(FolderItemPtr folder) {
    current = std::move(folder);
}

std::string FolderManager::currentFolder() const {
    return current ? current->id : std::string();
}

namespace {

// Preorder, first match wins. A folder matches on its id or on its cloud path, so a cloud path can
// also find a folder.
FolderItemPtr findBelow(const std::vector<FolderItemPtr>& list, const std::string& text) {
    for (const auto& folder : list) {
        if (folder->id == text || folder->cloudPath == text) {
            return folder;
        }
        if (auto found = findBelow(folder->children, text)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

FolderItemPtr FolderManager::find(const std::string& id) const {
    return findBelow(folders, id);
}

FolderItemPtr FolderManager::getRoot() const {
    return folders.empty() ? nullptr : folders.front();
}

FolderItemPtr FolderManager::getCloudRoot() const {
    // With only Home there is no cloud root, and this returns null.
    return folders.size() >= 2 ? folders[1] : nullptr;
}

void FolderManager::createCloudRoot(FolderItemPtr folder) {
    // Only a tree holding just Home takes a cloud root. A second cloud root is ignored, and so is
    // a tree with no Home.
    if (folders.size() == 1) {
        folders.push_back(std::move(folder));
    }
}

bool FolderManager::addFolder(FolderItem& parent, FolderItemPtr folder) {
    // The new folder always goes last among the parent's children; newLibraryFolder relies on this
    // for its row.
    parent.children.push_back(std::move(folder));
    return true;
}

// Preorder and recursive; the folder itself is not included.
void FolderManager::getAllChildren(const FolderItem& folder,
                                   std::vector<FolderItemPtr>& children) const {
    for (const auto& child : folder.children) {
        children.push_back(child);
        getAllChildren(*child, children);
    }
}

bool FolderManager::deleteFolder(const FolderItem& folder) {
    // Only the subtree of the folder's own kind is searched, and the file is saved only when
    // something was removed.
    const FolderItemPtr subtree = folder.isCloudFolder ? getCloudRoot() : getRoot();
    if (!subtree || !deleteFolder(*subtree, folder)) {
        return false;
    }
    save();
    return true;
}

// Each level is checked before any child is descended into, and any_of stops at the first subtree
// that removed the folder. The subtree's root itself can never be removed.
bool FolderManager::deleteFolder(FolderItem& parent, const FolderItem& folder) {
    auto& children = parent.children;
    const auto match = std::find_if(children.begin(), children.end(),
                                    [&](const FolderItemPtr& c) { return c->id == folder.id; });
    if (match != children.end()) {
        children.erase(match);
        return true;
    }
    return std::any_of(children.begin(), children.end(),
                       [&](const FolderItemPtr& c) { return deleteFolder(*c, folder); });
}

// The answer is the folder's row among the visible rows. For example, with Home expanded over
// Favourite, Encrypted and Documents, the cloud root is row 4 when includeAll is set, and row 0
// within its own subtree when it is not. A folder that is not found also gives 0.
int FolderManager::currentIndexOf(const FolderItem& folder, bool includeAll) {
    std::vector<FolderItem*> rows;
    if (includeAll) {
        for (const auto& top : folders) {
            currentIndexOf(*top, folder, rows);
        }
    } else if (const FolderItemPtr subtree = folder.isCloudFolder ? getCloudRoot() : getRoot()) {
        currentIndexOf(*subtree, folder, rows);
    }
    const auto match = std::find_if(rows.begin(), rows.end(),
                                    [&](const FolderItem* row) { return row->id == folder.id; });
    return match == rows.end() ? 0 : static_cast<int>(match - rows.begin());
}

void FolderManager::currentIndexOf(FolderItem& visit, const FolderItem& folder,
                                   std::vector<FolderItem*>& allfolders) {
    allfolders.push_back(&visit);
    if (folderView != nullptr) {
        // As a side effect, each visited folder's stored expanded flag is refreshed from the view;
        // without a view the stored flag decides.
        visit.expanded = folderView->isItemExpanded(&visit);
    }
    if (visit.expanded) {
        for (const auto& child : visit.children) {
            currentIndexOf(*child, folder, allfolders);
        }
    }
}

// Gives the position among the folder's own parent's children, not a row in the tree; -1 when the
// folder is absent.
int FolderManager::indexOf(const FolderItem& parent, const FolderItem& folder) const {
    const auto& children = parent.children;
    const auto match = std::find_if(children.begin(), children.end(),
                                    [&](const FolderItemPtr& c) { return c->id == folder.id; });
    if (match != children.end()) {
        return static_cast<int>(match - children.begin());
    }
    for (const auto& child : children) {
        if (const int index = indexOf(*child, folder); index != -1) {
            return index;
        }
    }
    return -1;
}

bool FolderManager::isSpecial(const FolderItem& folder) const {
    // Documents is not counted among these.
    return folder.id == home || folder.id == favourite || folder.id == encrypted;
}

// Every top-level folder is expanded, and below them only folders stored as expanded are. The last
// selected folder in preorder becomes current, and Home is current when none is selected.
void FolderManager::resumeState() {
    FolderItemPtr selected = getRoot();
    if (!selected) {
        return;
    }
    for (const auto& folder : folders) {
        if (folderView != nullptr) {
            folderView->expandItem(folder.get());
        }
        resumeState(folder, selected);
    }
    current = selected;
    // This must come after the expansion: the row count reads the expanded state back from the
    // view.
    currentIndex = currentIndexOf(*current, true);
    if (folderView != nullptr) {
        folderView->selectRowIndexes({static_cast<std::size_t>(*currentIndex)}, false);
    }
}

void FolderManager::resumeState(const FolderItemPtr& folder, FolderItemPtr& selected) {
    if (folder->expanded && folderView != nullptr) {
        folderView->expandItem(folder.get());
    }
    if (folder->selected) {
        selected = folder;
    }
    for (const auto& child : folder->children) {
        resumeState(child, selected);
    }
}

// The flag is ignored. The result is null without a view, without a selected row, or when the
// row's item is not a FolderItem.
FolderItemPtr FolderManager::getSelectedFolder(bool /*flag*/) const {
    if (folderView == nullptr) {
        return nullptr;
    }
    const int row = folderView->selectedRow();
    if (row == -1) {
        return nullptr;
    }
    return std::dynamic_pointer_cast<FolderItem>(folderView->itemAtRow(row));
}

void FolderManager::editLibraryFolder(const FolderItem& folder) {
    if (folderView != nullptr) {
        folderView->beginUpdates();
    }
    if (const FolderItemPtr target = find(folder.id)) {
        target->label = folder.label;
        if (folderView != nullptr) {
            // A row over every top-level folder: for a cloud folder the row within its own
            // subtree would name some other row.
            const int row = currentIndexOf(*target, true);
            folderView->reloadRows({static_cast<std::size_t>(row)}, {0});
        }
    }
    if (folderView != nullptr) {
        folderView->endUpdates();
    }
    // Nothing else saves the new name before quitting.
    save();
}

void FolderManager::newLibraryFolder(FolderItemPtr folder, const FolderItemPtr& parent) {
    if (folderView != nullptr) {
        folderView->beginUpdates();
    }
    // The parent must not be null; it is dereferenced here.
    addFolder(*parent, folder);
    // Its own position among the parent's children, wherever the parent is in the tree.
    const auto index = static_cast<std::size_t>(parent->children.size() - 1);
    if (folderView != nullptr) {
        folderView->insertItems({index}, parent.get(), platform::OutlineAnimation::slideLeft);
        folderView->endUpdates();
        folderView->expandItem(parent.get());
    }
    save();
}

const std::vector<FolderItemPtr>* FolderOutlineSource::childrenOf(
    const platform::OutlineItem* item) const {
    // A null item stands for the outline's top level, which is `folders`.
    if (item == nullptr) {
        return &manager_.folders;
    }
    const auto* folder = dynamic_cast<const FolderItem*>(item);
    // An item that is not a FolderItem has no children list, so it reports zero children.
    return folder != nullptr ? &folder->children : nullptr;
}

std::size_t FolderOutlineSource::numberOfChildren(const platform::OutlineItem* item) const {
    const auto* children = childrenOf(item);
    return children != nullptr ? children->size() : 0;
}

platform::OutlineItemPtr FolderOutlineSource::child(std::size_t index,
                                                    const platform::OutlineItem* item) const {
    const auto* children = childrenOf(item);
    // An index past the children, or an item without children, gives no child.
    if (children == nullptr || index >= children->size()) {
        return nullptr;
    }
    return (*children)[index];
}

std::string FolderOutlineSource::label(const platform::OutlineItem& item) const {
    const auto* folder = dynamic_cast<const FolderItem*>(&item);
    return folder != nullptr ? folder->label : std::string();
}

std::string FolderOutlineSource::icon(const platform::OutlineItem& item) const {
    const auto* folder = dynamic_cast<const FolderItem*>(&item);
    return folder != nullptr ? folder->icon : std::string();
}

}  // namespace m2
