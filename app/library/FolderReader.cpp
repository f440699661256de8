/*
 * Reads and writes the library folder tree as XML. text builds a "folderRoot" element with a
 * version attribute and nests each folder's element under its parent's through the element-level
 * save; the file-level save hands that text to CatalogueFile. load turns each top-level "folder"
 * element into a FolderItem and recurses over nested ones, counting depth so that levels past
 * maximumDepth are dropped and the file is kept aside before the next save.
 */
#include "app/library/FolderReader.h"

#include "app/library/CatalogueFile.h"
#include "app/library/FolderManager.h"
#include "app/library/LibraryManager.h"
#include "app/library/XmlUtils.h"
#include "platform/Paths.h"

namespace m2 {

namespace {
constexpr const char* rootName = "folderRoot";
constexpr const char* folderName = "folder";
}  // namespace

std::filesystem::path FolderReader::location() {
    return platform::documentsFolder().string() + LibraryManager::folderViewFilename;
}

CatalogueText FolderReader::text(const platform::OutlineView* folderView,
                                 const FolderItem* currentSelected,
                                 const FolderManager& folderManager) {
    platform::XmlDocument document;
    platform::XmlElement root = document.setRoot(platform::XmlElement::create(rootName));
    root.addAttribute(XmlUtils::createAttribute("version", "1"));
    for (const auto& folder : folderManager.folders) {
        save(root, *folder, folderView, currentSelected);
    }
    CatalogueText text;
    text.pieces.push_back(document.serialize());
    return text;
}

bool FolderReader::save(const platform::OutlineView* folderView, const FolderItem* currentSelected,
                        const FolderManager& folderManager, std::string* reason) {
    return CatalogueFile::save(location(), text(folderView, currentSelected, folderManager),
                               reason);
}

void FolderReader::save(platform::XmlElement& parent, FolderItem& child,
                        const platform::OutlineView* folderView,
                        const FolderItem* currentSelected) {
    // Without an outline, `expanded` keeps the value read from the file.
    if (folderView != nullptr) {
        child.expanded = folderView->isItemExpanded(&child);
    }
    // Matched by id, not by object, so a separate copy of the selected folder still marks the
    // tree's folder.
    child.selected = currentSelected != nullptr && child.id == currentSelected->id;
    // Children are appended to the copy just added, so the XML nesting follows the tree.
    platform::XmlElement element = parent.appendCopy(child.xmlElement());
    for (const auto& grandChild : child.children) {
        save(element, *grandChild, folderView, currentSelected);
    }
}

std::optional<std::vector<FolderItemPtr>> FolderReader::load() {
    const std::filesystem::path path = location();
    // The depth limit is applied here by the recursive load instead.
    const auto document = CatalogueFile::load(path, CatalogueFile::unlimitedDepth);
    if (!document) {
        return std::nullopt;
    }
    std::vector<FolderItemPtr> folders;
    bool complete = true;
    for (const auto& element : document->root().childElements(folderName)) {
        auto folder = std::make_shared<FolderItem>(element);
        for (const auto& childElement : element.childElements(folderName)) {
            // Top-level folders count as depth 1, so their children start at 2. The call comes
            // before `&& complete` so that every sibling is still read after one subtree was cut
            // short.
            complete = load(*folder, childElement, 2) && complete;
        }
        folders.push_back(std::move(folder));
    }
    if (!complete) {
        CatalogueFile::keepOriginalBeforeNextSave(path);
    }
    return folders;
}

void FolderReader::load(FolderItem& parent, const platform::XmlElement& childElement) {
    (void)load(parent, childElement, 1);
}

bool FolderReader::load(FolderItem& parent, const platform::XmlElement& childElement, int depth) {
    // With a limit of 1000, a folder at depth 1001 is never created: its parent stays and its
    // subtree is dropped.
    if (depth > maximumDepth) {
        return false;
    }
    auto folder = std::make_shared<FolderItem>(childElement);
    parent.children.push_back(folder);
    bool complete = true;
    for (const auto& grandChild : childElement.childElements(folderName)) {
        complete = load(*folder, grandChild, depth + 1) && complete;
    }
    return complete;
}

}  // namespace m2
