/*
 * Feeds the library table from the file manager's shown list, which every call reads afresh, so
 * row counts, cells and keys follow what the list holds at that moment. Cells map a column
 * identifier to text and an icon name. A row past the list's end gives an empty cell, key 0 or an
 * empty id. Sorting passes the column's key to the shown list, which sorts in the background and
 * then reloads the table.
 */
#include "app/library/LibraryTableSource.h"

#include "app/library/FileManager.h"

namespace m2 {

using platform::RowIndexes;

std::vector<platform::TableColumn> LibraryTableSource::columns() {
    // Each column is identifier, title, sort key; the key, not the identifier, is what
    // sortDescriptorsDidChange receives, so "path" sorts by "filePath".
    return {{"favorite", "", "favourite"},
            {"fileName", "Name", "fileName"},
            {"encrypted", "", "encrypted"},
            {"path", "Path", "filePath"},
            {"size", "Size", "filesize"}};
}

std::size_t LibraryTableSource::numberOfRows() const {
    return manager_.shown.shownList().size();
}

platform::TableCell LibraryTableSource::cell(std::size_t row,
                                             const std::string& columnIdentifier) const {
    const auto& shown = manager_.shown.shownList();
    if (row >= shown.size()) {
        return {};
    }
    const FileItem& entry = *shown[row];
    if (columnIdentifier == "favorite") {
        // The "-" text gives unmarked rows a value of their own, beside the icon name.
        return entry.favorite ? platform::TableCell{"", "favorite-16"}
                              : platform::TableCell{"-", "favorite-off-16"};
    }
    if (columnIdentifier == "fileName") {
        return {entry.fileName, ""};
    }
    if (columnIdentifier == "encrypted") {
        return entry.encrypted ? platform::TableCell{"", "lock-16"} : platform::TableCell{"-", ""};
    }
    if (columnIdentifier == "path") {
        return {entry.filePath, ""};
    }
    if (columnIdentifier == "size") {
        return {entry.size, ""};
    }
    return {};
}

platform::RowKey LibraryTableSource::rowKey(std::size_t row) const {
    const auto& shown = manager_.shown.shownList();
    return row < shown.size() ? shown[row]->number.value() : 0;
}

void LibraryTableSource::appendRowKeys(std::size_t first, std::size_t last,
                                       std::vector<platform::RowKey>& keys) const {
    const auto& shown = manager_.shown.shownList();
    // The range is inclusive: first 3 and last 5 append three keys, for rows 3, 4 and 5.
    for (auto row = first; row <= last; ++row) {
        keys.push_back(row < shown.size() ? shown[row]->number.value() : 0);
    }
}

std::string LibraryTableSource::rowIdentifier(std::size_t row) const {
    const auto& shown = manager_.shown.shownList();
    return row < shown.size() ? shown[row]->id : std::string();
}

RowIndexes LibraryTableSource::rowsWithIdentifiers(const platform::RowIdentifiers& identifiers,
                                                   std::size_t count) const {
    return manager_.shown.shownRowsWithIds(identifiers, count);
}

void LibraryTableSource::sortDescriptorsDidChange(const std::string& sortKey, bool ascending) {
    const auto order = ShownList::sortOrderFromRawValue(sortKey);
    // A key that names no order leaves the list and table untouched.
    if (!order) {
        return;
    }
    // The manager is captured by reference and its table view is checked when sorting ends, since
    // the view may be gone by then.
    manager_.shown.sortInBackground(*order, ascending, [&manager = manager_] {
        if (manager.tableView == nullptr) {
            return;
        }
        // Rows only put in a new order carry their selection over without being read again.
        if (const auto* reordered = manager.shown.reorderedFrom()) {
            manager.tableView->reloadReordered(*reordered);
        } else {
            manager.tableView->reloadData();
        }
    });
}

}  // namespace m2
