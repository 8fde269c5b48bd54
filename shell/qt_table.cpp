#include "shell/qt_table.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QStyleOptionHeader>
#include <QStylePainter>
#include <algorithm>

#include "objmodel/text.h"
#include "shell/qt_text.h"

namespace kvo {

namespace {

constexpr Qt::Alignment kHeadingAlignment = Qt::AlignLeft | Qt::AlignVCenter;

QTableWidgetItem* heading() {
    auto* item = new QTableWidgetItem;
    item->setTextAlignment(kHeadingAlignment);
    return item;
}

}  // namespace

QtTable::QtTable(QWidget* parent) : table_(new QTableWidget(parent)) {
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectItems);
    table_->setTabKeyNavigation(false);
    table_->setWordWrap(false);
    QHeaderView* top = table_->horizontalHeader();
    QHeaderView* left = table_->verticalHeader();
    top->setMinimumSectionSize(1);
    left->setMinimumSectionSize(1);
    top->setDefaultSectionSize(kDefaultColumnWidth);
    left->setDefaultSectionSize(kDefaultRowHeight);
    left->setSectionResizeMode(QHeaderView::Fixed);
    top->setSectionsClickable(true);
    top->setHighlightSections(false);
    left->setHighlightSections(false);
    top->setFixedHeight(kDefaultRowHeight);
    left->setFixedWidth(kDefaultColumnWidth);
    QObject::connect(top, &QHeaderView::sectionClicked, this,
                     [this](int section) { clickHeader(section + 1); });
    corner_ = table_->findChild<QAbstractButton*>();
    if (corner_) {
        corner_->installEventFilter(this);
        QObject::connect(corner_, &QAbstractButton::clicked, this, [this] { clickHeader(0); });
    }
    showHeaders();
}

// The corner shows cell (0, 0) as a header section.
bool QtTable::eventFilter(QObject* watched, QEvent* event) {
    if (watched == corner_ && event->type() == QEvent::Paint) {
        paintCorner();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void QtTable::paintCorner() {
    QStyleOptionHeader option;
    option.initFrom(corner_);
    option.rect = corner_->rect();
    option.text = toQString(cellText(0, 0));
    option.textAlignment = kHeadingAlignment;
    option.position = QStyleOptionHeader::OnlyOneSection;
    option.orientation = Qt::Horizontal;
    QStylePainter painter(corner_);
    painter.drawControl(QStyle::CE_Header, option);
}

void QtTable::showHeaders() {
    bool shown = rowCount() > 0 && columnCount() > 0;
    table_->horizontalHeader()->setVisible(shown);
    table_->verticalHeader()->setVisible(shown);
    if (corner_) corner_->update();
}

void QtTable::showCell(int row, int column) {
    const Cell& cell = rows_[static_cast<size_t>(row)].cells[static_cast<size_t>(column)];
    QString text = toQString(cell.text);
    if (row == 0 && column == 0) {
        if (corner_) corner_->update();
    } else if (row == 0) {
        table_->horizontalHeaderItem(column - 1)->setText(text);
    } else if (column == 0) {
        table_->verticalHeaderItem(row - 1)->setText(text);
    } else {
        table_->item(row - 1, column - 1)->setText(text);
    }
}

void QtTable::showRowHeight(int row) {
    int height = rows_[static_cast<size_t>(row)].height;
    if (row == 0)
        table_->horizontalHeader()->setFixedHeight(height);
    else
        table_->verticalHeader()->resizeSection(row - 1, height);
}

void QtTable::clear() {
    QSignalBlocker blocker(table_);
    rows_.clear();
    widths_.clear();
    currentRow_ = currentColumn_ = -1;
    headerSort_ = false;
    sortColumn_ = -1;
    sortAscending_ = false;
    table_->clear();
    table_->setRowCount(0);
    table_->setColumnCount(0);
    table_->horizontalHeader()->setSortIndicatorShown(false);
    showHeaders();
}

void QtTable::setFixed(int rows, int columns) {
    while (rowCount() < rows)
        appendRow();
    while (columnCount() < columns)
        appendColumn();
}

int QtTable::appendRow() {
    QSignalBlocker blocker(table_);
    int row = rowCount();
    rows_.push_back(Row{std::vector<Cell>(widths_.size()), kDefaultRowHeight});
    if (row > 0) {
        table_->insertRow(row - 1);
        table_->setVerticalHeaderItem(row - 1, heading());
        for (int c = 1; c < columnCount(); ++c)
            table_->setItem(row - 1, c - 1, new QTableWidgetItem);
    }
    showRowHeight(row);
    showHeaders();
    return row;
}

// The widget takes its new row count once and the rows their height from the header's default,
// instead of one insertion and one resize per row.
int QtTable::appendRows(int count, int height) {
    int first = rowCount();
    if (count <= 0) return first;
    if (first == 0) {
        appendRow();
        setRowHeight(0, height);
        return first + appendRows(count - 1, height);
    }
    QSignalBlocker blocker(table_);
    for (int i = 0; i < count; ++i)
        rows_.push_back(Row{std::vector<Cell>(widths_.size()), height});
    QHeaderView* left = table_->verticalHeader();
    if (left->defaultSectionSize() != height && table_->rowCount() == 0)
        left->setDefaultSectionSize(height);
    table_->setRowCount(rowCount() - 1);
    for (int row = first; row < rowCount(); ++row) {
        table_->setVerticalHeaderItem(row - 1, heading());
        for (int c = 1; c < columnCount(); ++c)
            table_->setItem(row - 1, c - 1, new QTableWidgetItem);
        if (left->sectionSize(row - 1) != height) showRowHeight(row);
    }
    showHeaders();
    return first;
}

int QtTable::appendColumn() {
    QSignalBlocker blocker(table_);
    int column = columnCount();
    widths_.push_back(kDefaultColumnWidth);
    for (Row& r : rows_)
        r.cells.emplace_back();
    if (column > 0) {
        table_->insertColumn(column - 1);
        table_->setHorizontalHeaderItem(column - 1, heading());
        for (int r = 1; r < rowCount(); ++r)
            table_->setItem(r - 1, column - 1, new QTableWidgetItem);
    }
    setColumnWidth(column, kDefaultColumnWidth);
    showHeaders();
    return column;
}

void QtTable::setRowHeight(int row, int pixels) {
    if (row < 0 || row >= rowCount()) return;
    rows_[static_cast<size_t>(row)].height = pixels;
    showRowHeight(row);
}

void QtTable::setColumnWidth(int column, int pixels) {
    if (column < 0 || column >= columnCount()) return;
    widths_[static_cast<size_t>(column)] = pixels;
    if (column == 0)
        table_->verticalHeader()->setFixedWidth(pixels);
    else
        table_->horizontalHeader()->resizeSection(column - 1, pixels);
}

void QtTable::setCell(int row, int column, std::u16string_view text, ObjectRecord* object) {
    if (!valid(row, column)) return;
    QSignalBlocker blocker(table_);
    rows_[static_cast<size_t>(row)].cells[static_cast<size_t>(column)] = {std::u16string(text),
                                                                          object};
    showCell(row, column);
}

std::u16string QtTable::cellText(int row, int column) const {
    return valid(row, column)
               ? rows_[static_cast<size_t>(row)].cells[static_cast<size_t>(column)].text
               : std::u16string();
}

ObjectRecord* QtTable::cellObject(int row, int column) const {
    return valid(row, column)
               ? rows_[static_cast<size_t>(row)].cells[static_cast<size_t>(column)].object
               : nullptr;
}

void QtTable::currentCell(int& row, int& column) const {
    row = currentRow_;
    column = currentColumn_;
}

void QtTable::setCurrentCell(int row, int column) {
    QSignalBlocker blocker(table_);
    bool inside = valid(row, column);
    currentRow_ = inside ? row : -1;
    currentColumn_ = inside ? column : -1;
    if (inside && row > 0 && column > 0)
        table_->setCurrentCell(row - 1, column - 1);
    else
        table_->setCurrentCell(-1, -1);
}

void QtTable::redraw() {
    table_->viewport()->update();
    if (corner_) corner_->update();
}

void QtTable::clickHeader(int column) {
    if (!headerSort_ || column < 0 || column >= columnCount() || rows_.empty()) return;
    bool ascending = !(column == sortColumn_ && sortAscending_);
    std::stable_sort(rows_.begin() + 1, rows_.end(), [&](const Row& a, const Row& b) {
        int order = compareNoCase(a.cells[static_cast<size_t>(column)].text,
                                  b.cells[static_cast<size_t>(column)].text);
        return ascending ? order < 0 : order > 0;
    });
    sortColumn_ = column;
    sortAscending_ = ascending;
    QSignalBlocker blocker(table_);
    for (int r = 1; r < rowCount(); ++r) {
        showRowHeight(r);
        for (int c = 0; c < columnCount(); ++c)
            showCell(r, c);
    }
    QHeaderView* top = table_->horizontalHeader();
    top->setSortIndicatorShown(column > 0);
    if (column > 0)
        top->setSortIndicator(column - 1, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

}  // namespace kvo
