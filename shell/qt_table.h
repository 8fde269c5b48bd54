// QtTable: the read-only property table on a QTableView.
//
// Owns the cells (text and the object each carries), the row heights and the sort order; the
// view reads them through a model on demand, so a table of a million rows holds no widget item
// per cell, and the header keeps the column widths. The cells' texts share one buffer, so a cell
// costs 16 bytes and its text. Row 0 is shown as the table's column header and column 0 as its
// row header, so both stay in place while the data cells scroll; cell (0, 0) is the header's
// corner. The widget belongs to its parent widget.
//
// Invariants:
//  1. Every column has rowCount() cells; the current cell is (-1, -1) or a cell of the table.
//  2. Every cell's text lies in texts_; at most half of texts_ is text that no cell holds.
//  3. The widget shows exactly the cells held here: every change is passed on at once.
//  4. Changes made through TableControl never reach the view; a click on a data cell is
//     reported to the handler given to setCellChosen, with the data cell (r, c) of the widget
//     standing for cell (r + 1, c + 1) here.
//  5. A header click sorts only while header sorting is on, and tells the view nothing.
//  6. The heading column is as wide as the view set it, or as its widest heading needs, up to
//     half the table; a heading cut there is cut in the middle. A heading's tooltip is its text.
#pragma once

#include <QObject>
#include <QTableView>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "view/controls.h"

class QAbstractButton;

namespace kvo {

class TableModel;

class QtTable : public QObject, public TableControl {
  public:
    static constexpr int kDefaultRowHeight = 20;
    static constexpr int kDefaultColumnWidth = 60;

    explicit QtTable(QWidget* parent);
    ~QtTable() override;

    QTableView* widget() const { return table_; }
    // The handler of a data cell the user makes current: its row and column here.
    void setCellChosen(std::function<void(int row, int column)> chosen) {
        chosen_ = std::move(chosen);
    }
    // The text the widget shows for cell (row, column) of this table, header cells included.
    QString shownText(int row, int column) const;
    // What row's heading shows: its text, cut in the middle when it is wider than the heading
    // column's room.
    QString shownHeading(int row) const;
    // The header corner, which holds cell (0, 0).
    QAbstractButton* corner() const { return corner_; }

    void clear() override;
    // Grows the table to at least the fixed counts; row 0 and column 0 are always the fixed ones.
    void setFixed(int rows, int columns) override;
    int rowCount() const override { return static_cast<int>(heights_.size()); }
    int columnCount() const override { return static_cast<int>(columns_.size()); }
    int appendRow() override;
    int appendRows(int count, int height) override;
    int appendColumn() override;
    void setRowHeight(int row, int pixels) override;
    void setColumnWidth(int column, int pixels) override;
    void setCell(int row, int column, std::u16string_view text, ObjectRecord* object) override;
    std::u16string cellText(int row, int column) const override;
    ObjectRecord* cellObject(int row, int column) const override;
    void currentCell(int& row, int& column) const override;
    void setCurrentCell(int row, int column) override;
    void setHeaderSort(bool on) override { headerSort_ = on; }
    void redraw() override;

    // A click on the heading of a column (0: the corner): the data rows are sorted by that
    // column's text ignoring case, ascending, or descending when the same column was the last
    // one sorted ascending. Equal texts keep their order.
    void clickHeader(int column);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    struct Cell {
        uint32_t text = 0;  // where its text starts in texts_, and its length
        uint32_t length = 0;
        ObjectRecord* object = nullptr;
    };
    using Column = std::vector<Cell>;  // a cell per row; the header keeps the width

  private:
    friend class TableModel;
    bool valid(int row, int column) const {
        return row >= 0 && row < rowCount() && column >= 0 && column < columnCount();
    }
    const Cell& cell(int row, int column) const {
        return columns_[static_cast<size_t>(column)][static_cast<size_t>(row)];
    }
    std::u16string_view textOf(const Cell& c) const {
        return std::u16string_view(texts_).substr(c.text, c.length);
    }
    // Copies the texts that cells hold into a new buffer once half of it is held by none.
    void dropUnheldTexts();
    void showCell(int row, int column);
    void showChangedCells();
    void showRowHeight(int row);
    void showHeaders();
    void paintCorner();
    // The width of a row heading's section that shows all of text.
    int headingWidth(const QString& text) const;
    // Measures the row headings, then fits the heading column to them.
    void measureHeadings();
    void fitHeadingColumn();

    TableModel* model_;
    QTableView* table_;
    QAbstractButton* corner_;
    std::function<void(int, int)> chosen_;
    bool reporting_ = true;  // whether current-cell changes come from the user
    std::vector<Column> columns_;
    std::vector<int> heights_;
    std::u16string texts_;
    size_t unheld_ = 0;                       // units of texts_ that no cell holds
    int headingFloor_ = kDefaultColumnWidth;  // the heading column's width as the view set it
    int headingsWidth_ = 0;                   // what the row headings need
    int currentRow_ = -1;
    int currentColumn_ = -1;
    bool headerSort_ = false;
    int sortColumn_ = -1;
    bool sortAscending_ = false;
    // The cells set since the view last heard of changes; none while top > bottom.
    struct CellRange {
        int top = INT_MAX;
        int left = INT_MAX;
        int bottom = -1;
        int right = -1;
    };
    CellRange changed_;
    bool changesQueued_ = false;
};

}  // namespace kvo
