#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace m2::platform {

// Row or column positions, ascending, without repeats.
using RowIndexes = std::set<std::size_t>;
// Rows as runs of consecutive positions, (first, last) pairs, ascending, neither overlapping
// nor touching: a selection of a million rows is one pair.
using RowRanges = std::vector<std::pair<std::size_t, std::size_t>>;

// The runs of these positions.
[[nodiscard]] inline RowRanges rangesOf(const RowIndexes& rows) {
    RowRanges runs;
    for (const auto row : rows) {
        if (!runs.empty() && runs.back().second + 1 == row) {
            runs.back().second = row;
        } else {
            runs.emplace_back(row, row);
        }
    }
    return runs;
}

// The positions of these runs, one by one.
[[nodiscard]] inline RowIndexes indexesOf(const RowRanges& runs) {
    RowIndexes rows;
    for (const auto& [first, last] : runs) {
        for (auto row = first; row <= last; ++row) {
            rows.insert(rows.end(), row);
        }
    }
    return rows;
}

// Calls `visit(row)` for every row of the runs below `limit`, in order.
template <typename Visit>
void forEachRow(const RowRanges& runs, std::size_t limit, Visit visit) {
    for (const auto& [first, last] : runs) {
        for (auto row = first; row <= last && row < limit; ++row) {
            visit(row);
        }
    }
}

// How many rows the runs hold.
[[nodiscard]] inline std::size_t rowCountOf(const RowRanges& runs) {
    std::size_t count = 0;
    for (const auto& [first, last] : runs) {
        count += last - first + 1;
    }
    return count;
}

// A number for the entry a row shows; 0 for none.
using RowKey = std::uint32_t;

// How inserted or removed rows are animated; the values are those of the original table
// options, kept so callers state what they asked for. Implementations may ignore them.
enum class TableAnimation : unsigned { none = 0x0, fade = 0x1, slideDown = 0x20 };

// One column: its identifier (also the cell kind), the header title, and the key handed
// back when the user sorts by it.
struct TableColumn {
    std::string identifier;
    std::string title;
    std::string sortKey;
    // What a screen reader and the header's tooltip say of a column whose title is empty
    // (a column of pictures); empty: the title.
    std::string spokenTitle = {};
};

// What one cell shows; an empty image means none.
struct TableCell {
    std::string text;
    std::string image;

    friend bool operator==(const TableCell&, const TableCell&) = default;
};

// Identifiers of rows, as a source gives them.
using RowIdentifiers = std::unordered_set<std::string>;

// The model behind a table. The table pulls rows and cells from it on the main thread; a
// row the source no longer has is answered with an empty cell.
class TableDataSource {
  public:
    virtual ~TableDataSource() = default;
    [[nodiscard]] virtual std::size_t numberOfRows() const = 0;
    [[nodiscard]] virtual TableCell cell(std::size_t row,
                                         const std::string& columnIdentifier) const = 0;
    // The user asked to sort by the column with this key; the source sorts itself and
    // reloads the table when it did.
    virtual void sortDescriptorsDidChange(const std::string& sortKey, bool ascending) = 0;
    // The entry the row shows, as a number that stays with it wherever sorts and reloads move
    // it and that no other entry of the source ever has: the table keeps the selection of
    // entries by it, never of row numbers, a bit per number. 0 (the default) lets a reload
    // drop the row's selection.
    [[nodiscard]] virtual RowKey rowKey(std::size_t /*row*/) const { return 0; }
    // Appends the keys of the rows first to last (each below numberOfRows()), in order. This
    // asks every row; a source can answer a run at once.
    virtual void appendRowKeys(std::size_t first, std::size_t last,
                               std::vector<RowKey>& keys) const {
        for (auto row = first; row <= last; ++row) {
            keys.push_back(rowKey(row));
        }
    }
    // What the row shows, stable across sorts and reloads, for tables that keep the selection
    // by text. Empty (the default) lets a reload drop the row's selection.
    [[nodiscard]] virtual std::string rowIdentifier(std::size_t /*row*/) const { return {}; }
    // The rows among the first `count` (at most numberOfRows()) whose identifier is one of
    // `identifiers`, which is not empty. This asks every row; a source that can find rows by
    // identifier answers at the cost of the identifiers instead.
    [[nodiscard]] virtual RowIndexes rowsWithIdentifiers(const RowIdentifiers& identifiers,
                                                         std::size_t count) const {
        RowIndexes rows;
        for (std::size_t row = 0; row < count; ++row) {
            if (identifiers.contains(rowIdentifier(row))) {
                rows.insert(row);
            }
        }
        return rows;
    }
};

// The identifiers the source gives these rows; rows without one are left out.
[[nodiscard]] inline RowIdentifiers identifiersOfRows(const TableDataSource& source,
                                                      const RowIndexes& rows) {
    RowIdentifiers identifiers;
    for (const auto row : rows) {
        if (row < source.numberOfRows()) {
            if (std::string identifier = source.rowIdentifier(row); !identifier.empty()) {
                identifiers.insert(std::move(identifier));
            }
        }
    }
    return identifiers;
}

// The rows among the first `count` whose identifier is one of `identifiers`.
[[nodiscard]] inline RowIndexes rowsWithIdentifiers(const TableDataSource& source,
                                                    std::size_t count,
                                                    const RowIdentifiers& identifiers) {
    if (identifiers.empty()) {
        return {};
    }
    return source.rowsWithIdentifiers(identifiers, std::min(count, source.numberOfRows()));
}

// A table view, driven the way the library model drives it: the model changes its lists
// first, then tells the table which rows appeared, went away or changed. All calls on the
// main thread. Row positions outside the table are ignored, never trusted.
class TableView {
  public:
    virtual ~TableView() = default;

    // The source is not owned and must outlive its use by the table; nullptr detaches it.
    virtual void setDataSource(TableDataSource* source) = 0;

    // The most recently selected row still selected; -1 when none is.
    [[nodiscard]] virtual int selectedRow() const = 0;
    [[nodiscard]] virtual RowIndexes selectedRowIndexes() const = 0;
    // The same rows as runs; what a large selection is read as.
    [[nodiscard]] virtual RowRanges selectedRowRanges() const {
        return rangesOf(selectedRowIndexes());
    }
    virtual void selectRowIndexes(const RowIndexes& rows, bool extendSelection) = 0;
    // The same for runs of rows; what a large selection is made of.
    virtual void selectRowRanges(const RowRanges& rows, bool extendSelection) {
        selectRowIndexes(indexesOf(rows), extendSelection);
    }
    // Selects no row; the selected entries are forgotten too.
    virtual void deselectAll() = 0;
    [[nodiscard]] virtual std::size_t numberOfRows() const = 0;

    // Brackets a group of row changes; an end without a begin is ignored.
    virtual void beginUpdates() = 0;
    virtual void endUpdates() = 0;
    // `rows` are positions after the insertion.
    virtual void insertRows(const RowIndexes& rows, TableAnimation animation) = 0;
    // `rows` are positions before the removal.
    virtual void removeRows(const RowIndexes& rows, TableAnimation animation) = 0;
    // The same for runs of rows; what a large removal is made of.
    virtual void removeRowRanges(const RowRanges& rows, TableAnimation animation) {
        removeRows(indexesOf(rows), animation);
    }
    // Redraws the given cells; columns are positions in the table's column list.
    virtual void reloadRows(const RowIndexes& rows, const RowIndexes& columns) = 0;
    // Reads the row count and every row again; keeps selected the rows whose source
    // identifier was selected before (wherever a sort moved them), and no other.
    virtual void reloadData() = 0;
    // The source put the same rows in a new order (nothing added, removed or replaced): new
    // row i shows what row oldRowOfNewRow[i] showed. The selection and the current row follow
    // their entries as reloadData() keeps them, without reading the rows; a table that cannot
    // trust the order (its row count or selection differs from what it says) reloads.
    virtual void reloadReordered(const std::vector<std::uint32_t>& /*oldRowOfNewRow*/) {
        reloadData();
    }
};

}  // namespace m2::platform
