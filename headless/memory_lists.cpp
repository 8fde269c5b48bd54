// The in-memory value list and property table.
#include "headless/memory_lists.h"

#include <algorithm>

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
    rows_.clear();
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
    rows_.push_back(Row{std::vector<Cell>(widths_.size()), kDefaultRowHeight});
    return rowCount() - 1;
}

int MemoryTable::appendRows(int count, int height) {
    int first = rowCount();
    for (int i = 0; i < count; ++i)
        rows_.push_back(Row{std::vector<Cell>(widths_.size()), height});
    return first;
}

int MemoryTable::appendColumn() {
    widths_.push_back(kDefaultColumnWidth);
    for (Row& row : rows_)
        row.cells.emplace_back();
    return columnCount() - 1;
}

void MemoryTable::setRowHeight(int row, int pixels) {
    if (row >= 0 && row < rowCount()) rows_[row].height = pixels;
}

void MemoryTable::setColumnWidth(int column, int pixels) {
    if (column >= 0 && column < columnCount()) widths_[column] = pixels;
}

void MemoryTable::setCell(int row, int column, std::u16string_view text, ObjectRecord* object) {
    if (!valid(row, column)) return;
    rows_[row].cells[column] = Cell{std::u16string(text), object};
}

std::u16string MemoryTable::cellText(int row, int column) const {
    return valid(row, column) ? rows_[row].cells[column].text : std::u16string();
}

ObjectRecord* MemoryTable::cellObject(int row, int column) const {
    return valid(row, column) ? rows_[row].cells[column].object : nullptr;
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
    return row >= 0 && row < rowCount() ? rows_[row].height : 0;
}

int MemoryTable::columnWidth(int column) const {
    return column >= 0 && column < columnCount() ? widths_[column] : 0;
}

void MemoryTable::clickHeader(int column) {
    if (!headerSort_ || column < 0 || column >= columnCount() || rows_.empty()) return;
    bool ascending = !(column == sortColumn_ && sortAscending_);
    std::stable_sort(rows_.begin() + 1, rows_.end(), [&](const Row& a, const Row& b) {
        int order = compareNoCase(a.cells[column].text, b.cells[column].text);
        return ascending ? order < 0 : order > 0;
    });
    sortColumn_ = column;
    sortAscending_ = ascending;
}

void MemoryTable::print(std::ostream& out) const {
    for (const Row& row : rows_) {
        for (size_t c = 0; c < row.cells.size(); ++c)
            out << (c > 0 ? " | " : "") << toUtf8(row.cells[c].text);
        out << '\n';
    }
}

}  // namespace kvo
