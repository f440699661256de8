/*
 * Connects a TableDataSource to a QTableView through a private table model that stores only the
 * column list and a row count, asking the source for each cell as the view draws it. QtTableView
 * keeps the selection twice: as the view's selection ranges, and as the selected entries' row keys
 * plus the current entry's key. The keys are read again from the source when the selection or
 * current row changes, except while changingRows_ marks a change of rows. A reload finds those
 * keys in the source's new rows and selects them again; insertions and removals go to the model as
 * ranges and fall back to a reload when their positions do not fit.
 */
#include "platform/ui/QtTableView.h"

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <QThread>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/ui/Images.h"

namespace m2::platform::ui {
namespace {

// Q_ASSERT checks only in debug builds, and before an application exists any thread passes.
void assertMainThread() {
    Q_ASSERT(QCoreApplication::instance() == nullptr ||
             QThread::currentThread() == QCoreApplication::instance()->thread());
}

// The selected entries' keys, asked once per row of a reload: a bit per number while the
// numbers are dense enough, else a sorted list.
class KeySet {
  public:
    // The bitmap is chosen while it needs at most four words per key plus 1024. For example, 1000
    // keys with largest 300000 need 4688 words, under the limit of 5024, so bits are used; with
    // largest ten million they would need 156250 words, so the keys are sorted instead. No keys
    // give largest 0 and one empty word.
    explicit KeySet(const std::vector<RowKey>& keys) {
        largest_ = keys.empty() ? 0 : *std::max_element(keys.begin(), keys.end());
        if (largest_ / 64 <= 4 * keys.size() + 1024) {
            bits_.assign(largest_ / 64 + 1, 0);
            for (const RowKey key : keys) {
                bits_[key / 64] |= std::uint64_t{1} << (key % 64);
            }
        } else {
            sorted_ = keys;
            std::sort(sorted_.begin(), sorted_.end());
        }
    }
    [[nodiscard]] bool contains(RowKey key) const {
        // Key 0 is never reported as selected, matching the 0 used for no current entry; keys
        // above the largest would index past the bitmap.
        if (key == 0 || key > largest_) {
            return false;
        }
        if (!bits_.empty()) {
            return ((bits_[key / 64] >> (key % 64)) & 1U) != 0;
        }
        return std::binary_search(sorted_.begin(), sorted_.end(), key);
    }

  private:
    RowKey largest_ = 0;
    std::vector<std::uint64_t> bits_;
    std::vector<RowKey> sorted_;
};

}  // namespace

// Holds the columns and its own row count, not the source's, so the view learns of row changes
// only through the begin and end calls below, and each cell is asked of the source whenever the
// view wants it.
class TableItemModel final : public QAbstractTableModel {
  public:
    explicit TableItemModel(std::vector<TableColumn> columns) : columns_(std::move(columns)) {}

    // The reset reads the new source's row count at once; a null source leaves no rows.
    void setSource(TableDataSource* source) {
        source_ = source;
        reset();
    }
    [[nodiscard]] TableDataSource* source() const { return source_; }
    [[nodiscard]] std::size_t rows() const { return rows_; }
    [[nodiscard]] const std::vector<TableColumn>& columns() const { return columns_; }

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_);
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(columns_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (source_ == nullptr || !index.isValid() || index.row() < 0 || index.column() < 0) {
            return {};
        }
        const auto row = static_cast<std::size_t>(index.row());
        const auto column = static_cast<std::size_t>(index.column());
        // The view may ask for a row that its source has just dropped.
        if (row >= rows_ || row >= source_->numberOfRows() || column >= columns_.size()) {
            return {};
        }
        // Only these four roles reach the source; imageNameRole answers with the image's name as
        // text, the decoration role with the icon made from that name.
        if (role != Qt::DisplayRole && role != QtTableView::imageNameRole &&
            role != Qt::DecorationRole && role != Qt::AccessibleTextRole) {
            return {};
        }
        const TableCell cell = source_->cell(row, columns_[column].identifier);
        if (role == Qt::AccessibleTextRole) {
            // A picture with no text (a set mark) is heard by what its column marks; otherwise
            // the shown text is.
            const std::string& spoken = columns_[column].spokenTitle;
            return cell.text.empty() && !cell.image.empty() && !spoken.empty()
                       ? QVariant(QString::fromStdString(spoken))
                       : QVariant();
        }
        if (role == Qt::DecorationRole) {
            return cell.image.empty() ? QVariant() : QVariant(iconNamed(cell.image));
        }
        const std::string& text = role == Qt::DisplayRole ? cell.text : cell.image;
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        const bool spoken = role == Qt::AccessibleTextRole || role == Qt::ToolTipRole;
        // Vertical headers, other roles and sections out of range get the base class's answer.
        if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && !spoken) || section < 0 ||
            static_cast<std::size_t>(section) >= columns_.size()) {
            return QAbstractTableModel::headerData(section, orientation, role);
        }
        const TableColumn& column = columns_[static_cast<std::size_t>(section)];
        // With no spoken title, the accessible text falls back to the visible title and the
        // tooltip is empty.
        if (spoken && column.spokenTitle.empty()) {
            return role == Qt::AccessibleTextRole ? QString::fromStdString(column.title)
                                                  : QVariant();
        }
        return QString::fromStdString(spoken ? column.spokenTitle : column.title);
    }

    // Inserts at final positions, ascending; answers false (nothing changed) when a position
    // lies beyond the end.
    bool insert(const RowIndexes& positions) {
        // Every position is checked before any change, counting rows as they would grow. With 3
        // rows, positions {1, 4} pass, because the first insert makes 4 rows and 4 then appends;
        // {5} fails with nothing inserted.
        std::size_t count = rows_;
        for (const auto row : positions) {
            if (row > count) {
                return false;
            }
            ++count;
        }
        // Ascending order makes each range's final position valid when it goes in, as every lower
        // range is already in place.
        for (const auto& [first, last] : rangesOf(positions)) {
            beginInsertRows({}, static_cast<int>(first), static_cast<int>(last));
            rows_ += last - first + 1;
            endInsertRows();
        }
        return true;
    }

    // Removes runs of positions counted before the removal, highest first.
    bool remove(const RowRanges& runs) {
        // The runs are taken in ascending order, so the last run's end bounds them all.
        if (!runs.empty() && runs.back().second >= rows_) {
            return false;
        }
        // Highest first, so removing a run never shifts the rows of runs still to go: runs [1,2]
        // and [5,5] of 7 rows remove row 5, then rows 1 and 2, leaving 4.
        for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
            beginRemoveRows({}, static_cast<int>(it->first), static_cast<int>(it->second));
            rows_ -= it->second - it->first + 1;
            endRemoveRows();
        }
        return true;
    }

    void changed(const RowIndexes& rows, const RowIndexes& columns) {
        if (columns_.empty()) {
            return;
        }
        // One dataChanged per cell; rows and columns past the model's size are skipped.
        for (const auto row : rows) {
            if (row >= rows_) {
                continue;
            }
            for (const auto column : columns) {
                if (column < columns_.size()) {
                    const QModelIndex cell = index(static_cast<int>(row), static_cast<int>(column));
                    emit dataChanged(cell, cell);
                }
            }
        }
    }

    void reset() {
        beginResetModel();
        rows_ = source_ != nullptr ? source_->numberOfRows() : 0;
        endResetModel();
    }

  private:
    std::vector<TableColumn> columns_;
    TableDataSource* source_ = nullptr;
    std::size_t rows_ = 0;
};

QtTableView::QtTableView(QTableView* view, std::vector<TableColumn> columns)
    : view_(view), model_(std::make_unique<TableItemModel>(std::move(columns))) {
    // Sorting off keeps the view from asking the model to sort; the header still shows the
    // indicator and reports clicks.
    view_->setSortingEnabled(false);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setModel(model_.get());
    QHeaderView* header = view_->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // Clicking a header only flips the indicator; the source sorts and reloads.
    QObject::connect(header, &QHeaderView::sortIndicatorChanged, model_.get(),
                     [this](int section, Qt::SortOrder order) {
                         const auto& columns = model_->columns();
                         if (model_->source() == nullptr || section < 0 ||
                             static_cast<std::size_t>(section) >= columns.size()) {
                             return;
                         }
                         model_->source()->sortDescriptorsDidChange(
                             columns[static_cast<std::size_t>(section)].sortKey,
                             order == Qt::AscendingOrder);
                     });
    QItemSelectionModel* selection = view_->selectionModel();
    // Both selection connections use the model as context, so they end with it. While
    // changingRows_ is set, Qt is moving or clearing the selection along with the rows; recording
    // those passing states would overwrite the keys a reload needs to find the entries again.
    QObject::connect(selection, &QItemSelectionModel::selectionChanged, model_.get(), [this] {
        if (!changingRows_) {
            rememberSelectedEntries();
        }
    });
    QObject::connect(selection, &QItemSelectionModel::currentChanged, model_.get(), [this] {
        if (!changingRows_) {
            rememberCurrentEntry();
        }
    });
}

QtTableView::~QtTableView() {
    // The model is detached only while the view still uses it, before model_ is destroyed, so the
    // view keeps no pointer to a deleted model.
    if (view_->model() == model_.get()) {
        view_->setModel(nullptr);
    }
}

void QtTableView::setDataSource(TableDataSource* source) {
    assertMainThread();
    // The reset clears the view's selection; the guard keeps that from being recorded, and
    // deselectAll then drops keys that belonged to the old source.
    changingRows_ = true;
    model_->setSource(source);
    changingRows_ = false;
    deselectAll();
}

void QtTableView::rememberSelectedEntries() {
    selectedKeys_.clear();
    const TableDataSource* source = model_->source();
    if (source != nullptr) {
        const RowRanges runs = selectedRowRanges();
        // The keys are appended run by run in ascending row order, which reloadReordered relies on
        // to pair the k-th selected row with the k-th key.
        selectedKeys_.reserve(rowCountOf(runs));
        for (const auto& [first, last] : runs) {
            source->appendRowKeys(first, last, selectedKeys_);
        }
    }
    rememberCurrentEntry();
}

void QtTableView::rememberCurrentEntry() {
    const TableDataSource* source = model_->source();
    const int current = selectedRow();
    // 0 stands for no current entry, also when no row is selected.
    currentKey_ =
        source != nullptr && current >= 0 ? source->rowKey(static_cast<std::size_t>(current)) : 0;
}

void QtTableView::deselectAll() {
    assertMainThread();
    if (QItemSelectionModel* selection = view_->selectionModel()) {
        selection->clear();
    }
    selectedKeys_.clear();
    currentKey_ = 0;
}

int QtTableView::selectedRow() const {
    const QItemSelectionModel* selection = view_->selectionModel();
    if (selection == nullptr) {
        return -1;
    }
    const QModelIndex current = selection->currentIndex();
    // The current row counts only while it is selected; otherwise the first selected row is used,
    // else -1.
    if (current.isValid() && selection->isRowSelected(current.row(), {})) {
        return current.row();
    }
    const RowRanges runs = selectedRowRanges();
    return runs.empty() ? -1 : static_cast<int>(runs.front().first);
}

RowIndexes QtTableView::selectedRowIndexes() const {
    return indexesOf(selectedRowRanges());
}

// Read from the selection's ranges, never row by row: a million selected rows are one range.
RowRanges QtTableView::selectedRowRanges() const {
    RowRanges runs;
    const QItemSelectionModel* selection = view_->selectionModel();
    const std::size_t rows = model_->rows();
    const int lastColumn = static_cast<int>(model_->columns().size()) - 1;
    if (selection == nullptr || rows == 0 || lastColumn < 0) {
        return runs;
    }
    for (const QItemSelectionRange& range : selection->selection()) {
        if (!range.isValid() || range.bottom() < 0) {
            continue;
        }
        // Ranges are clipped to the model's rows; a range spanning every column is a run of whole
        // rows.
        const auto top = static_cast<std::size_t>(std::max(range.top(), 0));
        const auto bottom = std::min(static_cast<std::size_t>(range.bottom()), rows - 1);
        if (top > bottom) {
            continue;
        }
        if (range.left() == 0 && range.right() == lastColumn) {
            runs.emplace_back(top, bottom);
            continue;
        }
        // Part of a row's cells: the row counts once all of them are selected.
        for (auto row = top; row <= bottom; ++row) {
            // isRowSelected asks whether every cell of the row is selected across all the
            // selection's ranges.
            if (selection->isRowSelected(static_cast<int>(row), {})) {
                runs.emplace_back(row, row);
            }
        }
    }
    // Sorting and then merging joins overlapping and adjacent runs: [4,6], [0,3] and [10,10]
    // become [0,6] and [10,10].
    std::sort(runs.begin(), runs.end());
    RowRanges merged;
    for (const auto& run : runs) {
        if (!merged.empty() && run.first <= merged.back().second + 1) {
            merged.back().second = std::max(merged.back().second, run.second);
        } else {
            merged.push_back(run);
        }
    }
    return merged;
}

void QtTableView::selectRowIndexes(const RowIndexes& rows, bool extendSelection) {
    assertMainThread();
    selectRanges(rangesOf(rows), extendSelection);
}

void QtTableView::selectRowRanges(const RowRanges& rows, bool extendSelection) {
    assertMainThread();
    selectRanges(rows, extendSelection);
}

void QtTableView::selectRanges(const RowRanges& runs, bool extend, int current) {
    QItemSelectionModel* selection = view_->selectionModel();
    QItemSelection chosen;
    int last = -1;
    const int lastColumn = static_cast<int>(model_->columns().size()) - 1;
    // Runs are taken in ascending order: the first run starting past the last row ends the loop,
    // each run's end is clipped to the last row, and with no columns nothing is selected.
    for (const auto& [first, end] : runs) {
        if (first >= model_->rows() || lastColumn < 0) {
            break;
        }
        const auto clipped = std::min(end, model_->rows() - 1);
        chosen.select(model_->index(static_cast<int>(first), 0),
                      model_->index(static_cast<int>(clipped), lastColumn));
        last = static_cast<int>(clipped);
    }
    // Without extend, ClearAndSelect replaces the selection, so empty runs clear it.
    const auto flags = extend ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect;
    selection->select(chosen, flags | QItemSelectionModel::Rows);
    // With no current row given, it becomes the end of the last selected run; NoUpdate moves it
    // without touching the selection.
    if (current < 0) {
        current = last;
    }
    if (current >= 0) {
        selection->setCurrentIndex(model_->index(current, 0), QItemSelectionModel::NoUpdate);
    }
}

std::size_t QtTableView::numberOfRows() const {
    return model_->rows();
}

void QtTableView::beginUpdates() {
    assertMainThread();
    // Nested pairs count depth: only the outermost begin turns painting off and only its matching
    // end turns it back on; an end without a begin is ignored.
    if (depth_++ == 0) {
        view_->setUpdatesEnabled(false);
    }
}

void QtTableView::endUpdates() {
    assertMainThread();
    if (depth_ == 0) {
        return;
    }
    if (--depth_ == 0) {
        view_->setUpdatesEnabled(true);
    }
}

void QtTableView::insertRows(const RowIndexes& rows, TableAnimation) {
    assertMainThread();
    // Inserting rows shifts the view's selection and emits its signals mid-change; the guard keeps
    // those from being recorded.
    changingRows_ = true;
    const bool inserted = model_->insert(rows);
    changingRows_ = false;
    // A position beyond the end changed nothing; a reload rebuilds the rows and finds the
    // selection again by its keys.
    if (!inserted) {
        reloadData();
        return;
    }
    // The view moved the selection with the rows: the same entries, now readable again.
    rememberSelectedEntries();
}

void QtTableView::removeRows(const RowIndexes& rows, TableAnimation animation) {
    removeRowRanges(rangesOf(rows), animation);
}

void QtTableView::removeRowRanges(const RowRanges& rows, TableAnimation) {
    assertMainThread();
    changingRows_ = true;
    const bool removed = model_->remove(rows);
    changingRows_ = false;
    if (!removed) {
        reloadData();
        return;
    }
    // Removed rows have left the view's selection, so the keys read now belong to the rows that
    // remain selected.
    rememberSelectedEntries();
}

void QtTableView::reloadRows(const RowIndexes& rows, const RowIndexes& columns) {
    assertMainThread();
    // Rows and selection stay as they are; only the named cells are signalled as changed.
    model_->changed(rows, columns);
}

void QtTableView::reloadData() {
    assertMainThread();
    changingRows_ = true;
    // The reset clears the view's selection, while the guard keeps selectedKeys_ and currentKey_
    // as they were.
    model_->reset();
    RowRanges runs;
    int current = -1;
    // The entries found selected, in their new rows: read once, here.
    std::vector<RowKey> found;
    const TableDataSource* source = model_->source();
    if (source != nullptr && !selectedKeys_.empty() && model_->rows() > 0) {
        const KeySet chosen(selectedKeys_);
        found.reserve(selectedKeys_.size());
        // Keys are read in blocks of 65536 rows so the buffer stays bounded: with 100000 rows,
        // rows 0 to 65535 are read, then 65536 to 99999.
        constexpr std::size_t kStep = 65536;
        std::vector<RowKey> keys;
        keys.reserve(kStep);
        for (std::size_t first = 0; first < model_->rows(); first += kStep) {
            const std::size_t last = std::min(first + kStep, model_->rows()) - 1;
            keys.clear();
            source->appendRowKeys(first, last, keys);
            for (std::size_t at = 0; at < keys.size(); ++at) {
                if (!chosen.contains(keys[at])) {
                    continue;
                }
                // Rows are visited in order, so runs grow ascending. For example, selected keys
                // {7, 9} and new rows holding keys 9, 3, 7, 8 give runs [0,0] and [2,2] with found
                // 9 then 7; with current key 7, the current row is 2.
                const std::size_t row = first + at;
                found.push_back(keys[at]);
                if (!runs.empty() && runs.back().second + 1 == row) {
                    runs.back().second = row;
                } else {
                    runs.emplace_back(row, row);
                }
                if (keys[at] == currentKey_) {
                    current = static_cast<int>(row);
                }
            }
        }
    }
    // Empty runs clear the selection, as when no remembered entry is still there.
    selectRanges(runs, false, current);
    changingRows_ = false;
    // Entries that vanished drop out; the others are kept in their new row order.
    selectedKeys_ = std::move(found);
    rememberCurrentEntry();
}

// oldRowOfNewRow[n] is the row that the entry now in row n held before; the view still shows the
// old rows when this starts.
void QtTableView::reloadReordered(const std::vector<std::uint32_t>& oldRowOfNewRow) {
    assertMainThread();
    const TableDataSource* source = model_->source();
    const std::size_t rows = oldRowOfNewRow.size();
    const RowRanges before = selectedRowRanges();
    // The order is trusted only for the rows and the selection this table holds; anything
    // else is found again by the entries' keys.
    if (source == nullptr || rows != model_->rows() || rows != source->numberOfRows() ||
        before.empty() || rowCountOf(before) != selectedKeys_.size()) {
        // The selected row count must equal the remembered key count so the k-th selected old row
        // pairs with selectedKeys_[k]; an empty selection also takes the plain reload.
        reloadData();
        return;
    }
    const int oldCurrent = selectedRow();
    // The old selected rows, a bit each, with the count of selected rows before each word:
    // the k-th selected old row holds selectedKeys_[k].
    std::vector<std::uint64_t> chosen(rows / 64 + 1, 0);
    // Each run is set bit by bit up to a word boundary, then a word at a time, then bit by bit.
    // For example, run [60, 200] sets bits 60 to 63 singly, the words for 64 to 127 and 128 to
    // 191, then bits 192 to 200.
    for (const auto& [first, last] : before) {
        auto row = first;
        for (; row <= last && row % 64 != 0; ++row) {
            chosen[row / 64] |= std::uint64_t{1} << (row % 64);
        }
        for (; row + 63 <= last; row += 64) {
            chosen[row / 64] = ~std::uint64_t{0};  // a whole word of selected rows at once
        }
        for (; row <= last; ++row) {
            chosen[row / 64] |= std::uint64_t{1} << (row % 64);
        }
    }
    // rankBefore[w] counts the selected rows in all words before word w.
    std::vector<std::uint32_t> rankBefore(chosen.size());
    std::uint32_t counted = 0;
    for (std::size_t word = 0; word < chosen.size(); ++word) {
        rankBefore[word] = counted;
        counted += static_cast<std::uint32_t>(std::popcount(chosen[word]));
    }
    // seen marks each old row once; with as many entries as rows, none repeated and none out of
    // range means the list is a true reordering.
    std::vector<std::uint64_t> seen(chosen.size(), 0);
    RowRanges runs;
    std::vector<RowKey> found;
    found.reserve(selectedKeys_.size());
    int current = -1;
    for (std::size_t row = 0; row < rows; ++row) {
        const std::uint32_t old = oldRowOfNewRow[row];
        const std::uint64_t bit = std::uint64_t{1} << (old % 64);
        // Not a reordering of these rows: a row out of range or taken twice.
        if (old >= rows || (seen[old / 64] & bit) != 0) {
            reloadData();
            return;
        }
        seen[old / 64] |= bit;
        if ((chosen[old / 64] & bit) == 0) {
            continue;
        }
        // An old row's place among the selected rows is the count before its word plus the set
        // bits below it in the word: row 70, with 5 selected in rows 0 to 63 and 2 in rows 64 to
        // 69, holds selectedKeys_[7].
        const RowKey key =
            selectedKeys_[rankBefore[old / 64] +
                          static_cast<std::uint32_t>(std::popcount(chosen[old / 64] & (bit - 1)))];
        if (key == 0) {
            continue;  // as a reload drops a row without a key
        }
        found.push_back(key);
        if (!runs.empty() && runs.back().second + 1 == row) {
            runs.back().second = row;
        } else {
            runs.emplace_back(row, row);
        }
        // The current row follows its entry when that entry was among the selected.
        if (static_cast<int>(old) == oldCurrent) {
            current = static_cast<int>(row);
        }
    }
    // A few rows read back: the source's rows must show the entries the order says.
    const auto agrees = [&] {
        // The row now current must hold the remembered current key.
        if (current >= 0 && source->rowKey(static_cast<std::size_t>(current)) != currentKey_) {
            return false;
        }
        if (found.empty()) {
            return true;
        }
        constexpr std::size_t kSamples = 16;
        // Spread over the selected entries, the first and the last among them.
        std::size_t k = 0;
        auto run = runs.begin();
        for (std::size_t sample = 0; sample <= kSamples; ++sample) {
            // wanted steps across found from its first index to its last over 17 samples; with 33
            // found entries it takes 0, 2, 4 up to 32. Since wanted never decreases, the run
            // iterator only moves forward, with k counting the entries in the runs already passed.
            const std::size_t wanted = sample * (found.size() - 1) / kSamples;
            while (wanted >= k + (run->second - run->first + 1)) {
                k += run->second - run->first + 1;
                ++run;
            }
            if (source->rowKey(run->first + (wanted - k)) != found[wanted]) {
                return false;
            }
        }
        return true;
    };
    if (!agrees()) {
        reloadData();
        return;
    }
    changingRows_ = true;
    // The reset makes the view read every row again in the new order; the selection is then set
    // from the mapped runs without searching for the keys.
    model_->reset();
    selectRanges(runs, false, current);
    changingRows_ = false;
    selectedKeys_ = std::move(found);
    rememberCurrentEntry();
}

}  // namespace m2::platform::ui
