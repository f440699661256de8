/*
 * Shows a grid of tiles in a scroll area, in sections whose rows fill from left to right. counts_
 * holds the section sizes read by reloadData, and every frame, row and column is worked out from
 * it, the item size, the insets, the spacings and the viewport width. Only tiles in view plus one
 * row above and below exist. fillVisible asks the data source for the missing ones, and the data
 * source gets them from makeItemWithIdentifier, which reuses discarded items or calls the
 * registered factory. selection_ holds index paths. Clicks, Space, the arrow keys and Tab all go
 * through clickItem, which tells the delegate of deselections before selections.
 */
#include "platform/ui/CollectionView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollBar>
#include <algorithm>
#include <optional>

#include "platform/Dispatch.h"
#include "platform/ui/FocusRing.h"

namespace m2::platform::ui {
namespace {

// Set on every tile's view, so the accessibility factory can tell tiles from other widgets.
constexpr const char* tileProperty = "m2CollectionTile";

// A screen reader hears the grid as a list and each tile as one of its items.
QAccessibleInterface* gridAccessibility(const QString& className, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr) {
        return nullptr;
    }
    if (className == QLatin1String(CollectionViewWidget::staticMetaObject.className())) {
        return new QAccessibleWidget(widget, QAccessible::List);
    }
    if (widget->property(tileProperty).toBool()) {
        return new QAccessibleWidget(widget, QAccessible::ListItem);
    }
    return nullptr;
}

}  // namespace

CollectionViewWidget::CollectionViewWidget(QWidget* parent)
    : QScrollArea(parent), content_(new QWidget) {
    // A function-local static, so the factory is installed once per process however many grids are
    // made.
    static const bool accessibilityInstalled = [] {
        QAccessible::installFactory(gridAccessibility);
        return true;
    }();
    (void)accessibilityInstalled;
    // The tiles take the focus, not the area around them.
    setFocusPolicy(Qt::NoFocus);
    // layoutTiles sets the content's size itself; the scroll area must not stretch it.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(content_);
    content_->installEventFilter(this);
    // Tiles and their buttons show the focus clearly, whatever the style draws.
    new FocusRingFollower(content_);
    // Scrolling creates the tiles that come into view and discards those that leave it.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fillVisible(); });
}

CollectionViewWidget::~CollectionViewWidget() = default;

void CollectionViewWidget::registerItem(const std::string& identifier,
                                        std::function<std::unique_ptr<CollectionViewItem>()> make) {
    // Registering an identifier again replaces its factory.
    factories_[identifier] = std::move(make);
}

CollectionViewItem* CollectionViewWidget::makeItemWithIdentifier(const std::string& identifier,
                                                                 const IndexPath& path) {
    if (auto pool = reusable_.find(identifier); pool != reusable_.end()) {
        // A pooled entry may already have been deleted and read as null; it is skipped. A reused
        // item keeps its parent, view, event filter and identifier from when it was first made.
        while (!pool->second.empty()) {
            CollectionViewItem* item = pool->second.back();
            pool->second.pop_back();
            if (item != nullptr) {
                item->indexPath_ = path;
                item->collectionView_ = this;
                return item;
            }
        }
    }
    const auto factory = factories_.find(identifier);
    if (factory == factories_.end() || !factory->second) {
        return nullptr;
    }
    std::unique_ptr<CollectionViewItem> made = factory->second();
    if (!made) {
        return nullptr;
    }
    // Ownership passes from the unique_ptr to the grid as Qt parent.
    CollectionViewItem* item = made.release();
    item->setParent(this);
    item->identifier_ = identifier;
    item->indexPath_ = path;
    item->collectionView_ = this;
    QWidget* view = item->view();  // the data source fills its outlets next
    view->setParent(content_);
    view->installEventFilter(this);
    // Tiles take the focus, so the arrow keys can move the selection.
    view->setProperty(tileProperty, true);
    view->setFocusPolicy(Qt::StrongFocus);
    return item;
}

void CollectionViewWidget::setItemSize(QSize size) {
    itemSize_ = size;
    layoutTiles();
}

void CollectionViewWidget::setSectionInset(QMargins inset) {
    inset_ = inset;
    layoutTiles();
}

void CollectionViewWidget::setMinimumInteritemSpacing(int spacing) {
    interitem_ = spacing;
    layoutTiles();
}

void CollectionViewWidget::setMinimumLineSpacing(int spacing) {
    line_ = spacing;
    layoutTiles();
}

void CollectionViewWidget::setBackgroundColor(const QColor& color) {
    QPalette palette = content_->palette();
    palette.setColor(QPalette::Window, color);
    content_->setPalette(palette);
    content_->setAutoFillBackground(true);
    viewport()->setPalette(palette);
    viewport()->setAutoFillBackground(true);
}

// The pool holds items only until the end of the fillVisible pass that follows, which deletes
// whatever was not reused.
void CollectionViewWidget::discard(CollectionViewItem* item) {
    if (item == nullptr) {
        return;
    }
    if (item->isViewLoaded()) {
        item->view()->hide();
    }
    item->collectionView_ = nullptr;
    item->selected_ = false;
    reusable_[item->identifier_].push_back(item);
}

// Discards every shown tile and reads the counts again; selected paths that no longer exist are
// dropped, and layoutTiles then creates the tiles in view.
void CollectionViewWidget::reloadData() {
    M2_ASSERT_MAIN_THREAD();
    for (auto& [path, item] : items_) {
        discard(item);
    }
    items_.clear();
    counts_.clear();
    if (source_ != nullptr) {
        const std::size_t sections = source_->numberOfSections(*this);
        for (std::size_t section = 0; section < sections; ++section) {
            counts_.push_back(source_->numberOfItemsInSection(*this, section));
        }
    }
    std::erase_if(selection_, [this](const IndexPath& path) { return !contains(path); });
    layoutTiles();
    // Once there are tiles they take the focus, not the grid around them.
    if (firstItem().has_value() && focusPolicy() != Qt::NoFocus) {
        const bool focused = hasFocus();
        setFocusPolicy(Qt::NoFocus);
        if (focused) {
            takeFocus();
        }
    }
}

std::optional<IndexPath> CollectionViewWidget::firstItem() const {
    for (std::size_t section = 0; section < counts_.size(); ++section) {
        if (counts_[section] > 0) {
            return IndexPath{section, 0};
        }
    }
    return std::nullopt;
}

// The focus goes to the smallest selected path, or to the first tile when nothing is selected; a
// grid with no tiles takes the focus itself so the keyboard still reaches it.
void CollectionViewWidget::takeFocus() {
    std::optional<IndexPath> target = firstItem();
    if (!selection_.empty()) {
        target = *std::min_element(selection_.begin(), selection_.end());
    }
    if (target.has_value()) {
        setFocusPolicy(Qt::NoFocus);
        focusItem(*target, Qt::OtherFocusReason);  // the focus only, the selection stays
        return;
    }
    setFocusPolicy(Qt::StrongFocus);
    setFocus(Qt::OtherFocusReason);
}

// With tiles 100 high and a line spacing of 10, rowStep is 110; scrolled to 0 in a viewport 300
// high, top is -110 and bottom 410, so rows 0 to 3 of a first section without a top inset are
// wanted.
void CollectionViewWidget::fillVisible() {
    M2_ASSERT_MAIN_THREAD();
    // The rows in view and one more above and below, so a small scroll shows tiles at once.
    const int perRow = columns();
    const int rowStep = itemSize_.height() + line_;
    const int scrolled = verticalScrollBar()->value();
    const int top = scrolled - rowStep;
    const int bottom = scrolled + viewport()->height() + rowStep;
    std::vector<IndexPath> wanted;
    int sectionTop = 0;
    // Sections that start below the wanted band are never looked at.
    for (std::size_t section = 0; section < counts_.size() && sectionTop < bottom; ++section) {
        const int height = sectionHeight(counts_[section], perRow);
        const int rowsTop = sectionTop + inset_.top();
        sectionTop += height;
        // Sections wholly above the band, empty ones and a zero row step, which the divisions
        // below cannot take, add nothing.
        if (sectionTop <= top || counts_[section] == 0 || rowStep <= 0) {
            continue;
        }
        const std::size_t rows = (counts_[section] + perRow - 1) / perRow;
        // A negative offset divides toward zero, and max makes it row 0.
        const int firstRow = std::max(0, (top - rowsTop) / rowStep);
        const int lastRow = std::min(static_cast<int>(rows) - 1, (bottom - rowsTop) / rowStep);
        for (int row = firstRow; row <= lastRow; ++row) {
            for (int column = 0; column < perRow; ++column) {
                // wanted is filled in increasing section and item order; binary_search below
                // relies on that order matching IndexPath's comparison.
                const std::size_t index = static_cast<std::size_t>(row) * perRow + column;
                if (index < counts_[section]) {
                    wanted.push_back({section, index});
                }
            }
        }
    }
    // Tiles that left the view go; the ones still in view stay as they are.
    for (auto it = items_.begin(); it != items_.end();) {
        if (!std::binary_search(wanted.begin(), wanted.end(), it->first)) {
            discard(it->second);
            it = items_.erase(it);
        } else {
            ++it;
        }
    }
    // Without a data source, tiles are only removed.
    if (source_ == nullptr) {
        return;
    }
    for (const IndexPath& path : wanted) {
        if (items_.contains(path)) {
            continue;
        }
        CollectionViewItem* item = source_->itemForIndexPath(*this, path);
        if (item == nullptr) {
            continue;
        }
        items_[path] = item;
        // A tile made or reused again shows whether its path is selected.
        item->selected_ = selection_.contains(path);
        // Only a tile whose view is loaded is placed and shown.
        if (item->isViewLoaded()) {
            item->view()->setGeometry(frameForItemAtIndexPath(path));
            item->view()->show();
        }
    }
    // Tiles no row needs now go on the next turn: a hidden tile would keep the text of a
    // note that may have left memory (at a lock), and its own click may still be running.
    for (auto& [identifier, pool] : reusable_) {
        // Entries already deleted read as null and are skipped; the pool is cleared afterwards so
        // no item is scheduled for deletion twice.
        for (const QPointer<CollectionViewItem>& item : pool) {
            if (item != nullptr) {
                if (item->isViewLoaded()) {
                    item->view()->deleteLater();
                }
                item->deleteLater();
            }
        }
        pool.clear();
    }
}

std::size_t CollectionViewWidget::numberOfItemsInSection(std::size_t section) const {
    return section < counts_.size() ? counts_[section] : 0;
}

CollectionViewItem* CollectionViewWidget::itemAtIndexPath(const IndexPath& path) const {
    const auto found = items_.find(path);
    return found == items_.end() ? nullptr : found->second.data();
}

// With a viewport 500 wide, insets of 10, tiles 100 wide and a spacing of 20: width 480, step 120,
// (480 + 20) / 120 = 4 columns. The extra spacing allows for the last tile having no gap after it.
int CollectionViewWidget::columns() const {
    const int width = viewport()->width() - inset_.left() - inset_.right();
    const int step = itemSize_.width() + interitem_;
    if (step <= 0) {
        return 1;
    }
    return std::max(1, (width + interitem_) / step);
}

// Seven tiles in rows of 3 take 3 rows: both insets, three tile heights and two line spacings. An
// empty section still takes its insets.
int CollectionViewWidget::sectionHeight(std::size_t count, int perRow) const {
    const int rows = static_cast<int>((count + perRow - 1) / perRow);
    return inset_.top() + inset_.bottom() + rows * itemSize_.height() +
           std::max(rows - 1, 0) * line_;
}

// An empty rectangle for a path outside the counts; the heights of all earlier sections are added
// each time.
QRect CollectionViewWidget::frameForItemAtIndexPath(const IndexPath& path) const {
    if (!contains(path)) {
        return {};
    }
    const int perRow = columns();
    int top = 0;
    for (std::size_t section = 0; section < path.section; ++section) {
        top += sectionHeight(counts_[section], perRow);
    }
    const int row = static_cast<int>(path.item) / perRow;
    const int column = static_cast<int>(path.item) % perRow;
    return {inset_.left() + column * (itemSize_.width() + interitem_),
            top + inset_.top() + row * (itemSize_.height() + line_), itemSize_.width(),
            itemSize_.height()};
}

int CollectionViewWidget::contentHeight() const {
    const int perRow = columns();
    int height = 0;
    for (const std::size_t count : counts_) {
        height += sectionHeight(count, perRow);
    }
    return height;
}

// When only one tile may be selected, each valid path clears the selection first, so the last
// valid path wins. The delegate is not told.
void CollectionViewWidget::selectItemsAtIndexPaths(const IndexPathSet& paths,
                                                   bool byExtendingSelection) {
    M2_ASSERT_MAIN_THREAD();
    if (!byExtendingSelection) {
        selection_.clear();
    }
    for (const IndexPath& path : paths) {
        if (!contains(path)) {
            continue;
        }
        if (!allowsMultiple_) {
            selection_.clear();
        }
        selection_.insert(path);
    }
    markSelection();
}

void CollectionViewWidget::deselectAll() {
    selection_.clear();
    markSelection();
}

// With extend and multiple selection allowed, the path is toggled; otherwise it becomes the only
// selected path. The delegate hears only real changes, so clicking the sole selected tile again
// tells it nothing.
void CollectionViewWidget::clickItem(const IndexPath& path, bool extend) {
    M2_ASSERT_MAIN_THREAD();
    if (!contains(path)) {
        return;
    }
    IndexPathSet selected;
    IndexPathSet deselected;
    if (extend && allowsMultiple_) {
        if (selection_.erase(path) > 0) {
            deselected.insert(path);
        } else {
            selection_.insert(path);
            selected.insert(path);
        }
    } else {
        for (const IndexPath& other : selection_) {
            if (other != path) {
                deselected.insert(other);
            }
        }
        if (!selection_.contains(path)) {
            selected.insert(path);
        }
        selection_ = {path};
    }
    markSelection();
    if (delegate_ != nullptr && !deselected.empty()) {
        delegate_->didDeselectItemsAtIndexPaths(*this, deselected);
    }
    if (delegate_ != nullptr && !selected.empty()) {
        delegate_->didSelectItemsAtIndexPaths(*this, selected);
    }
}

void CollectionViewWidget::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    layoutTiles();
}

// A pointer into items_: it stops being valid once items_ changes, which is why callers copy the
// path before clickItem.
const IndexPath* CollectionViewWidget::pathOfView(const QObject* view) const {
    for (const auto& [path, item] : items_) {
        if (item != nullptr && item->isViewLoaded() && item->view() == view) {
            return &path;
        }
    }
    return nullptr;
}

IndexPath CollectionViewWidget::neighbour(const IndexPath& from, int key) const {
    // Worked out from the counts alone, so a key costs the same in a grid of any size.
    const auto nonEmpty = [this](std::size_t section, bool forward) -> std::optional<std::size_t> {
        for (std::size_t at = section; at < counts_.size(); forward ? ++at : --at) {
            if (counts_[at] > 0) {
                return at;
            }
            if (!forward && at == 0) {
                break;
            }
        }
        return std::nullopt;
    };
    if (!contains(from)) {
        return from;
    }
    const std::size_t perRow = static_cast<std::size_t>(columns());
    const std::size_t count = counts_[from.section];
    const std::size_t column = from.item % perRow;
    const auto before = from.section == 0 ? std::nullopt : nonEmpty(from.section - 1, false);
    const auto after = nonEmpty(from.section + 1, true);
    switch (key) {
        // `from` is a valid path here, so at least one section has tiles and both searches find
        // one.
        case Qt::Key_Home:
            return {*nonEmpty(0, true), 0};
        case Qt::Key_End: {
            const std::size_t last = *nonEmpty(counts_.size() - 1, false);
            return {last, counts_[last] - 1};
        }
        case Qt::Key_Left:
            if (from.item > 0) {
                return {from.section, from.item - 1};
            }
            return before ? IndexPath{*before, counts_[*before] - 1} : from;
        case Qt::Key_Right:
            if (from.item + 1 < count) {
                return {from.section, from.item + 1};
            }
            return after ? IndexPath{*after, 0} : from;
        case Qt::Key_Up:
            if (from.item >= perRow) {
                return {from.section, from.item - perRow};
            }
            if (before) {
                // The same column of the last row above, or that row's last tile.
                const std::size_t above = counts_[*before];
                // Rows of 4 with 6 tiles above: the last row starts at tile 4, and column 3
                // becomes min(7, 5) = 5, that row's last tile.
                const std::size_t lastRowStart = (above - 1) / perRow * perRow;
                return {*before, std::min(lastRowStart + column, above - 1)};
            }
            return from;
        case Qt::Key_Down:
            if (from.item + perRow < count) {
                return {from.section, from.item + perRow};
            }
            // Rows of 4 with 7 tiles: from tile 3, tile 7 does not exist, but row 0 lies above
            // last row 1, so tile 6 is taken.
            if ((from.item / perRow) < (count - 1) / perRow) {
                return {from.section, count - 1};  // a shorter last row below
            }
            return after ? IndexPath{*after, std::min(column, counts_[*after] - 1)} : from;
        default:
            return from;
    }
}

// Scrolls the tile into view with half its height plus a line spacing of margin, then creates it
// if needed before giving it the focus; an invalid path does nothing.
void CollectionViewWidget::focusItem(const IndexPath& path, Qt::FocusReason reason) {
    const QRect frame = frameForItemAtIndexPath(path);
    if (frame.isEmpty()) {
        return;
    }
    ensureVisible(frame.center().x(), frame.center().y(), 0, frame.height() / 2 + line_);
    fillVisible();
    if (CollectionViewItem* item = itemAtIndexPath(path); item != nullptr && item->isViewLoaded()) {
        item->view()->setFocus(reason);
    }
}

// The filter watches the content widget and the view of every tile ever made; anything it does not
// take goes on to the scroll area's own filter.
bool CollectionViewWidget::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn && watched != content_) {
        // Tab entering a grid with nothing selected selects the tile it reaches.
        const auto* focus = static_cast<QFocusEvent*>(event);
        const IndexPath* path = pathOfView(watched);
        const bool byTab =
            focus->reason() == Qt::TabFocusReason || focus->reason() == Qt::BacktabFocusReason;
        if (path != nullptr && byTab && selection_.empty()) {
            const IndexPath focused = *path;
            clickItem(focused, false);
        }
        return QScrollArea::eventFilter(watched, event);
    }
    if (event->type() == QEvent::KeyPress && watched != content_) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const IndexPath* path = pathOfView(watched);
        if (path != nullptr && key == Qt::Key_Space) {
            const IndexPath focused = *path;
            clickItem(focused, false);
            return true;
        }
        // Arrow keys, Home and End on a tile are always taken, even when there is no tile further
        // on.
        if (path != nullptr && (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up ||
                                key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_End)) {
            const IndexPath next = neighbour(*path, key);
            if (next != *path) {
                clickItem(next, false);
                focusItem(next);
            }
            return true;
        }
        return QScrollArea::eventFilter(watched, event);
    }
    if (event->type() != QEvent::MouseButtonPress) {
        return QScrollArea::eventFilter(watched, event);
    }
    const auto* press = static_cast<QMouseEvent*>(event);
    // Ctrl and Shift both extend the selection: each toggles the clicked tile.
    const bool extend = (press->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) != 0;
    if (watched == content_) {
        // A click between tiles clears the selection, as the user expects of a grid.
        IndexPathSet deselected = selection_;
        deselectAll();
        if (delegate_ != nullptr && !deselected.empty()) {
            delegate_->didDeselectItemsAtIndexPaths(*this, deselected);
        }
        // The press on the background goes on after the selection is cleared.
        return false;
    }
    for (const auto& [path, item] : items_) {
        if (item != nullptr && item->isViewLoaded() && item->view() == watched) {
            const IndexPath clicked = path;  // the delegate may reload and clear items_
            clickItem(clicked, extend);
            // Taken here, so the click does not go on to the space between the tiles.
            event->accept();
            return true;
        }
    }
    return false;
}

bool CollectionViewWidget::contains(const IndexPath& path) const {
    return path.section < counts_.size() && path.item < counts_[path.section];
}

void CollectionViewWidget::markSelection() {
    for (auto& [path, item] : items_) {
        if (item != nullptr) {
            item->selected_ = selection_.contains(path);
        }
    }
}

void CollectionViewWidget::layoutTiles() {
    // The content is at least as tall as the viewport, so a click anywhere below the tiles lands
    // on it and clears the selection.
    content_->resize(viewport()->width(), std::max(contentHeight(), viewport()->height()));
    for (const auto& [path, item] : items_) {
        if (item != nullptr && item->isViewLoaded()) {
            item->view()->setGeometry(frameForItemAtIndexPath(path));
        }
    }
    fillVisible();
}

// Without a widget, reloading does nothing and the selection is empty.
void QtCollectionView::reloadData() {
    if (widget_ != nullptr) {
        widget_->reloadData();
    }
}

IndexPathSet QtCollectionView::selectionIndexPaths() const {
    return widget_ != nullptr ? widget_->selectionIndexPaths() : IndexPathSet{};
}

}  // namespace m2::platform::ui
