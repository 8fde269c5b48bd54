// The in-memory value list and property table.
#include "headless/memory_lists.h"

#include <algorithm>
#include <iterator>
#include <numeric>

#include "storage/text.h"

namespace kvo {

// ---- MemoryValueList ----------------------------------------------------------------------

void MemoryValueList::clear() {
    items_.clear();
    current_ = -1;
    setText(u"");
}

int MemoryValueList::add(std::u16string_view text, ObjectRecord* object) {
    auto place = std::upper_bound(
        items_.begin(), items_.end(), text,
        [](std::u16string_view t, const Item& item) { return compareNoCase(t, item.text) < 0; });
    int index = static_cast<int>(place - items_.begin());
    items_.insert(place, Item{std::u16string(text), object});
    if (current_ >= index) ++current_;  // the selection stays on its item
    return index;
}

void MemoryValueList::addAll(std::vector<NewItem> items) {
    if (!items_.empty()) {
        for (const NewItem& n : items)
            add(n.label, n.object);
        return;
    }
    items_.reserve(items.size());
    for (size_t i : insertionOrder(items, true))
        items_.push_back(Item{std::move(items[i].label), items[i].object});
}

std::u16string MemoryValueList::itemText(int index) const {
    return valid(index) ? items_[index].text : std::u16string();
}

ObjectRecord* MemoryValueList::itemObject(int index) const {
    return valid(index) ? items_[index].object : nullptr;
}

void MemoryValueList::setCurrent(int index) {
    current_ = valid(index) ? index : -1;
}

void MemoryValueList::setText(std::u16string_view text) {
    text_ = text;
    selStart_ = selEnd_ = -1;
}

void MemoryValueList::textSelection(int& start, int& end) const {
    start = selStart_;
    end = selEnd_;
}

void MemoryValueList::setTextSelection(int start, int end) {
    if (start < 0) {
        selStart_ = selEnd_ = -1;
        return;
    }
    int length = static_cast<int>(text_.size());
    selStart_ = std::min(start, length);
    selEnd_ = std::clamp(end, selStart_, length);
}

void MemoryValueList::setFocus() {
    focused_ = true;
    setTextSelection(0, static_cast<int>(text_.size()));
}

void MemoryValueList::typeChar(char16_t c) {
    int at = selStart_ < 0 ? static_cast<int>(text_.size()) : selStart_;
    int upTo = selStart_ < 0 ? at : selEnd_;
    text_.replace(at, upTo - at, 1, c);
    selStart_ = selEnd_ = at + 1;
}

void MemoryValueList::backspace() {
    int at = selStart_ < 0 ? static_cast<int>(text_.size()) : selStart_;
    int upTo = selStart_ < 0 ? at : selEnd_;
    if (at == upTo && at > 0) --at;
    text_.erase(at, upTo - at);
    selStart_ = selEnd_ = at;
}

void MemoryValueList::print(std::ostream& out) const {
    for (int i = 0; i < count(); ++i)
        out << (i == current_ ? "* " : "") << toUtf8(items_[i].text) << '\n';
    out << "text: " << toUtf8(text_) << '\n';
}

// ---- MemoryTable --------------------------------------------------------------------------

void MemoryTable::clear() {
    cells_.clear();
    heights_.clear();
    widths_.clear();
    fixedRows_ = fixedColumns_ = 0;
    currentRow_ = currentColumn_ = -1;
    sortColumn_ = -1;
}

void MemoryTable::setFixed(int rows, int columns) {
    fixedRows_ = std::max(rows, 0);
    fixedColumns_ = std::max(columns, 0);
    while (rowCount() < fixedRows_)
        appendRow();
    while (columnCount() < fixedColumns_)
        appendColumn();
}

int MemoryTable::appendRow() {
    return appendRows(1, kDefaultRowHeight);
}

int MemoryTable::appendRows(int count, int height) {
    int first = rowCount();
    if (count <= 0) return first;
    heights_.resize(heights_.size() + static_cast<size_t>(count), height);
    cells_.resize(heights_.size() * widths_.size());
    return first;
}

// Each row gets its new cell at its end: the cells move to a wider array.
int MemoryTable::appendColumn() {
    size_t columns = widths_.size();
    std::vector<Cell> wider;
    wider.reserve(heights_.size() * (columns + 1));
    for (size_t row = 0; row < heights_.size(); ++row) {
        auto first = cells_.begin() + static_cast<ptrdiff_t>(row * columns);
        wider.insert(wider.end(), std::make_move_iterator(first),
                     std::make_move_iterator(first + static_cast<ptrdiff_t>(columns)));
        wider.emplace_back();
    }
    cells_.swap(wider);
    widths_.push_back(kDefaultColumnWidth);
    return columnCount() - 1;
}

void MemoryTable::setRowHeight(int row, int pixels) {
    if (row >= 0 && row < rowCount()) heights_[static_cast<size_t>(row)] = pixels;
}

void MemoryTable::setColumnWidth(int column, int pixels) {
    if (column >= 0 && column < columnCount()) widths_[column] = pixels;
}

void MemoryTable::setCell(int row, int column, std::u16string_view text, ObjectRecord* object) {
    if (!valid(row, column)) return;
    cell(row, column) = Cell{std::u16string(text), object};
}

std::u16string MemoryTable::cellText(int row, int column) const {
    return valid(row, column) ? cell(row, column).text : std::u16string();
}

ObjectRecord* MemoryTable::cellObject(int row, int column) const {
    return valid(row, column) ? cell(row, column).object : nullptr;
}

void MemoryTable::currentCell(int& row, int& column) const {
    row = currentRow_;
    column = currentColumn_;
}

void MemoryTable::setCurrentCell(int row, int column) {
    bool ok = valid(row, column);
    currentRow_ = ok ? row : -1;
    currentColumn_ = ok ? column : -1;
}

int MemoryTable::rowHeight(int row) const {
    return row >= 0 && row < rowCount() ? heights_[static_cast<size_t>(row)] : 0;
}

int MemoryTable::columnWidth(int column) const {
    return column >= 0 && column < columnCount() ? widths_[column] : 0;
}

// The data rows are ordered by their indexes first, then moved into that order.
void MemoryTable::clickHeader(int column) {
    if (!headerSort_ || column < 0 || column >= columnCount() || heights_.empty()) return;
    bool ascending = !(column == sortColumn_ && sortAscending_);
    std::vector<int> order(heights_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin() + 1, order.end(), [&](int a, int b) {
        int compared = compareNoCase(cell(a, column).text, cell(b, column).text);
        return ascending ? compared < 0 : compared > 0;
    });
    size_t columns = widths_.size();
    std::vector<Cell> cells;
    cells.reserve(cells_.size());
    std::vector<int> heights;
    heights.reserve(heights_.size());
    for (int row : order) {
        auto first = cells_.begin() + static_cast<ptrdiff_t>(index(row, 0));
        cells.insert(cells.end(), std::make_move_iterator(first),
                     std::make_move_iterator(first + static_cast<ptrdiff_t>(columns)));
        heights.push_back(heights_[static_cast<size_t>(row)]);
    }
    cells_.swap(cells);
    heights_.swap(heights);
    sortColumn_ = column;
    sortAscending_ = ascending;
}

void MemoryTable::print(std::ostream& out) const {
    for (int row = 0; row < rowCount(); ++row) {
        for (int c = 0; c < columnCount(); ++c)
            out << (c > 0 ? " | " : "") << toUtf8(cell(row, c).text);
        out << '\n';
    }
}

}  // namespace kvo
