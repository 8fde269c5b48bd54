// In-memory value list and property table, for tests and the headless front-end.
//
// MemoryValueList owns the items of an editable, sorted drop-down list and its text field.
// Invariants: the items are in ascending compareNoCase order of their texts, an item added
// with a text equal to existing ones going after them; current() is -1 or a valid index; the
// text selection is either none (start -1) or a range 0 <= start <= end <= text length.
//
// MemoryTable owns the cells of a grid, kept row after row in one array so that a table of
// millions of rows costs little more than its cells. Invariants: the array holds rowCount() x
// columnCount() cells; the fixed counts never exceed the row and column counts; currentCell is
// (-1, -1) or a valid cell.
//
// Both change only when told: nothing here calls back into the view.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "view/controls.h"

namespace kvo {

class MemoryValueList : public ValueListControl {
  public:
    // Removes the items and empties the text field, as the drop-down list's reset does.
    void clear() override;
    int add(std::u16string_view text, ObjectRecord* object) override;
    void addAll(std::vector<NewItem> items) override;
    int count() const override { return static_cast<int>(items_.size()); }
    // Empty text and none for an index out of range.
    std::u16string itemText(int index) const override;
    ObjectRecord* itemObject(int index) const override;
    int current() const override { return current_; }
    // An index out of range leaves no item selected.
    void setCurrent(int index) override;
    std::u16string text() const override { return text_; }
    // Replaces the field's text and leaves no selection in it.
    void setText(std::u16string_view text) override;
    void textSelection(int& start, int& end) const override;
    // start -1 removes the selection; the range is clipped to the text.
    void setTextSelection(int start, int end) override;
    // The field receives the keyboard focus and, as an edit field does then, selects its
    // whole text, so that typing replaces it.
    void setFocus() override;

    // What a user does in the text field: a typed character replaces the selection (or goes
    // at its end when there is none, or at the caret); a backspace removes the selection, or
    // the character before the caret.
    void typeChar(char16_t c);
    void backspace();
    bool hasFocus() const { return focused_; }

    // The items in order, "* " before the selected one, then "text: " and the field's text;
    // UTF-8, one line each.
    void print(std::ostream& out) const;

  private:
    struct Item {
        std::u16string text;
        ObjectRecord* object;
    };
    bool valid(int index) const { return index >= 0 && index < count(); }

    std::vector<Item> items_;
    int current_ = -1;
    std::u16string text_;
    int selStart_ = -1;
    int selEnd_ = -1;
    bool focused_ = false;
};

class MemoryTable : public TableControl {
  public:
    static constexpr int kDefaultRowHeight = 20;
    static constexpr int kDefaultColumnWidth = 60;

    // No rows, no columns, nothing fixed, no current cell and no sort order.
    void clear() override;
    // Grows the table to at least the fixed counts.
    void setFixed(int rows, int columns) override;
    int rowCount() const override { return static_cast<int>(heights_.size()); }
    int columnCount() const override { return static_cast<int>(widths_.size()); }
    int appendRow() override;
    int appendRows(int count, int height) override;
    int appendColumn() override;
    void setRowHeight(int row, int pixels) override;
    void setColumnWidth(int column, int pixels) override;
    // Cells outside the table are ignored; reading one gives empty text and none.
    void setCell(int row, int column, std::u16string_view text, ObjectRecord* object) override;
    std::u16string cellText(int row, int column) const override;
    ObjectRecord* cellObject(int row, int column) const override;
    void currentCell(int& row, int& column) const override;
    // A cell outside the table leaves no current cell.
    void setCurrentCell(int row, int column) override;
    void setHeaderSort(bool on) override { headerSort_ = on; }
    void redraw() override { ++redraws_; }

    int fixedRows() const { return fixedRows_; }
    int fixedColumns() const { return fixedColumns_; }
    // 0 for a row or column outside the table.
    int rowHeight(int row) const;
    int columnWidth(int column) const;
    bool headerSort() const { return headerSort_; }
    int redrawCount() const { return redraws_; }

    // A click on a column header while header sorting is on: the data rows (all but row 0)
    // are sorted by that column's text ignoring case, ascending, or descending when the same
    // column was the last one sorted ascending. Equal texts keep their order.
    void clickHeader(int column);

    // One line per row, cells joined by " | "; UTF-8.
    void print(std::ostream& out) const;

  private:
    struct Cell {
        std::u16string text;
        ObjectRecord* object = nullptr;
    };
    bool valid(int row, int column) const {
        return row >= 0 && row < rowCount() && column >= 0 && column < columnCount();
    }
    Cell& cell(int row, int column) { return cells_[index(row, column)]; }
    const Cell& cell(int row, int column) const { return cells_[index(row, column)]; }
    size_t index(int row, int column) const {
        return static_cast<size_t>(row) * widths_.size() + static_cast<size_t>(column);
    }

    std::vector<Cell> cells_;
    std::vector<int> heights_;  // one per row
    std::vector<int> widths_;
    int fixedRows_ = 0;
    int fixedColumns_ = 0;
    int currentRow_ = -1;
    int currentColumn_ = -1;
    bool headerSort_ = false;
    int sortColumn_ = -1;
    bool sortAscending_ = false;
    int redraws_ = 0;
};

}  // namespace kvo
