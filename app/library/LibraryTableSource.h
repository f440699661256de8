#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/TableView.h"

namespace m2 {

class FileManager;

// The library table's cells: the columns "favorite", "fileName", "encrypted", "path" and
// "size" of the list the table shows, and sorting by a column's key.
class LibraryTableSource final : public platform::TableDataSource {
  public:
    explicit LibraryTableSource(FileManager& manager) : manager_(manager) {}
    // The five columns with their titles and sort keys.
    [[nodiscard]] static std::vector<platform::TableColumn> columns();

    [[nodiscard]] std::size_t numberOfRows() const override;
    [[nodiscard]] platform::TableCell cell(std::size_t row,
                                           const std::string& columnIdentifier) const override;
    // Sorts by the key's order and reloads the table; a key of no order is ignored.
    void sortDescriptorsDidChange(const std::string& sortKey, bool ascending) override;
    // The entry's number.
    [[nodiscard]] platform::RowKey rowKey(std::size_t row) const override;
    void appendRowKeys(std::size_t first, std::size_t last,
                       std::vector<platform::RowKey>& keys) const override;
    // The entry's id.
    [[nodiscard]] std::string rowIdentifier(std::size_t row) const override;
    [[nodiscard]] platform::RowIndexes rowsWithIdentifiers(
        const platform::RowIdentifiers& identifiers, std::size_t count) const override;

  private:
    FileManager& manager_;
};

}  // namespace m2
