/*
 * Keeps a table of texts, with headings in row 0 and column 0, and shows it in a QTableView. The
 * cells are stored here column by column, their texts in one shared buffer; a small model reads
 * them on request and shifts the indexes by one, so that the headings become Qt's headers and cell
 * (0, 0) its corner button. New rows and columns are announced to the view around the change,
 * while changed cells gather in one rectangle that is reported later. Sorting by a header reorders
 * the stored rows themselves, so a row number then means the row's new place.
 */
#include "shell/qt_table.h"

#include <QAbstractButton>
#include <QAbstractTableModel>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStyleOptionHeader>
#include <QStylePainter>
#include <algorithm>

#include "shell/qt_text.h"
#include "storage/text.h"

namespace kvo {

namespace {

constexpr Qt::Alignment kHeadingAlignment = Qt::AlignLeft | Qt::AlignVCenter;
// The row headings measured for the heading column's width: the longest texts, of which the
// widest is nearly always one, without measuring each of a million.
constexpr size_t kMeasuredHeadings = 32;

}  // namespace

// The table's cells as the view sees them: data cell (r, c) is cell (r + 1, c + 1) of the
// table, the column header is row 0 and the row header column 0.
class TableModel : public QAbstractTableModel {
  public:
    explicit TableModel(const QtTable& table) : table_(table) {}

    // A table of 3 rows has 2 data rows; an empty one would give -1, hence the floor of 0. A valid
    // parent is a cell, and cells have no children.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : std::max(0, table_.rowCount() - 1);
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : std::max(0, table_.columnCount() - 1);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        return text(index.row() + 1, index.column() + 1);
    }
    // A heading's tooltip is its whole text.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role == Qt::TextAlignmentRole) return QVariant::fromValue(kHeadingAlignment);
        // A row heading is shown cut to the column's width, so it takes its own path; its tooltip
        // goes on to the whole text below.
        if (orientation == Qt::Vertical && role == Qt::DisplayRole)
            return table_.shownHeading(section + 1);
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
        return orientation == Qt::Horizontal ? text(0, section + 1) : text(section + 1, 0);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    // What the table changed, passed on to the view.
    void beginRows(int first, int last) { beginInsertRows({}, first - 1, last - 1); }
    void endRows() { endInsertRows(); }
    void beginColumn(int column) { beginInsertColumns({}, column - 1, column - 1); }
    void endColumn() { endInsertColumns(); }
    void beginReset() { beginResetModel(); }
    void endReset() { endResetModel(); }
    // The cells from (top, left) to (bottom, right), header cells included.
    void changed(int top, int left, int bottom, int right) {
        // The model has no index for header cells, so the edges are clipped to the data. A change
        // from (0, 0) to (5, 2) reports column headings 0 to 1, row headings 0 to 4 and data cells
        // (0, 0) to (4, 1).
        int firstRow = std::max(top, 1) - 1;
        int firstColumn = std::max(left, 1) - 1;
        if (top == 0 && right > 0) headerDataChanged(Qt::Horizontal, firstColumn, right - 1);
        if (left == 0 && bottom > 0) headerDataChanged(Qt::Vertical, firstRow, bottom - 1);
        if (bottom > 0 && right > 0)
            dataChanged(index(firstRow, firstColumn), index(bottom - 1, right - 1),
                        {Qt::DisplayRole});
    }
    void sorted() {
        layoutAboutToBeChanged();
        layoutChanged();
    }

  private:
    QString text(int row, int column) const { return toQString(table_.cellText(row, column)); }

    // Read at each request and never copied, so the table must outlive the model.
    const QtTable& table_;
};

QtTable::QtTable(QWidget* parent) : model_(new TableModel(*this)), table_(new QTableView(parent)) {
    table_->setModel(model_);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectItems);
    table_->setTabKeyNavigation(false);
    table_->setWordWrap(false);
    QHeaderView* top = table_->horizontalHeader();
    QHeaderView* left = table_->verticalHeader();
    // Qt's own minimum would otherwise override small widths and heights the view asks for.
    top->setMinimumSectionSize(1);
    left->setMinimumSectionSize(1);
    top->setDefaultSectionSize(kDefaultColumnWidth);
    left->setDefaultSectionSize(kDefaultRowHeight);
    left->setSectionResizeMode(QHeaderView::Fixed);
    top->setSectionsClickable(true);
    // The value columns share the width the window gives them; the heading column keeps its own.
    top->setSectionResizeMode(QHeaderView::Stretch);
    top->setHighlightSections(false);
    left->setHighlightSections(false);
    top->setFixedHeight(kDefaultRowHeight);
    left->setFixedWidth(kDefaultColumnWidth);
    // The filter hears of the view's resizes, on which the heading column's widest share depends.
    table_->installEventFilter(this);
    QObject::connect(top, &QHeaderView::sectionClicked, this,
                     [this](int section) { clickHeader(section + 1); });
    // Only moves made in the view reach chosen_, as reporting_ is off while setCurrentCell() moves
    // the index. The first data cell is reported as (1, 1).
    QObject::connect(table_->selectionModel(), &QItemSelectionModel::currentChanged, this,
                     [this](const QModelIndex& current) {
                         if (!reporting_ || !current.isValid() || !chosen_) return;
                         chosen_(current.row() + 1, current.column() + 1);
                     });
    // QTableView has no accessor for its corner button, so it is looked up among the children. It
    // may be null, and the code that updates it checks for that.
    corner_ = table_->findChild<QAbstractButton*>();
    if (corner_) {
        corner_->setToolTip(QStringLiteral("Sort by Row Headings"));
        corner_->installEventFilter(this);
        QObject::connect(corner_, &QAbstractButton::clicked, this, [this] { clickHeader(0); });
    }
    showHeaders();
}

QtTable::~QtTable() {
    // The view lets go of the model before the model is deleted, so it is not left asking a dead
    // one for cells.
    table_->setModel(nullptr);
    delete model_;
}

// The corner shows cell (0, 0) as a header section; the heading column's widest share
// follows the table's width.
bool QtTable::eventFilter(QObject* watched, QEvent* event) {
    // Returning true keeps the button from painting itself over the cell.
    if (watched == corner_ && event->type() == QEvent::Paint) {
        paintCorner();
        return true;
    }
    if (watched == table_ && event->type() == QEvent::Resize) fitHeadingColumn();
    return QObject::eventFilter(watched, event);
}

// What a header section takes beside its text: the style's label margins, and the margins
// the header takes off the label's room once more before it cuts the text.
int QtTable::headingWidth(const QString& text) const {
    QHeaderView* left = table_->verticalHeader();
    QStyleOptionHeader option;
    option.initFrom(left);
    option.rect = QRect(0, 0, kDefaultColumnWidth, kDefaultRowHeight);
    QRect label = left->style()->subElementRect(QStyle::SE_HeaderLabel, &option, left);
    // If the style leaves a label 8 pixels narrower than the section and its header margin is 4,
    // the margins are 8 + 2 * 4 = 16, and a text 50 wide needs 66.
    int margins = option.rect.width() - label.width() +
                  2 * left->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, left);
    return left->fontMetrics().horizontalAdvance(text) + margins;
}

// Measured as headingWidth() measures: a heading the column was made wide enough for is whole.
QString QtTable::shownHeading(int row) const {
    QHeaderView* left = table_->verticalHeader();
    QString text = toQString(cellText(row, 0));
    // The same measure decides here and in measureHeadings(); two different ones could cut a
    // heading the column was sized for. Measuring an empty text gives the margins alone, and the
    // rest of the column is left for the cut text.
    if (headingWidth(text) <= left->width()) return text;
    return left->fontMetrics().elidedText(text, Qt::ElideMiddle,
                                          left->width() - headingWidth(QString()));
}

void QtTable::measureHeadings() {
    // A heap with the shortest kept heading in front, so each further row is compared with that
    // one alone.
    std::vector<std::pair<uint32_t, int>> longest;  // length and row, shortest first
    auto shorter = [](const auto& a, const auto& b) { return a.first > b.first; };
    for (int row = 1; row < rowCount(); ++row) {
        uint32_t length = cell(row, 0).length;
        // With 32 kept and the shortest 5 long, a heading of 5 is passed over; one of 6 goes in,
        // and the shortest then drops out.
        if (longest.size() == kMeasuredHeadings && length <= longest.front().first) continue;
        longest.push_back({length, row});
        std::push_heap(longest.begin(), longest.end(), shorter);
        if (longest.size() > kMeasuredHeadings) {
            std::pop_heap(longest.begin(), longest.end(), shorter);
            longest.pop_back();
        }
    }
    // Starts again from 0, so the column can also get narrower when long headings are gone.
    headingsWidth_ = 0;
    for (const auto& [length, row] : longest)
        headingsWidth_ = std::max(headingsWidth_, headingWidth(toQString(cellText(row, 0))));
    fitHeadingColumn();
}

// As wide as the view asks, and wider for the headings up to half the table; past that the
// header cuts them in the middle.
void QtTable::fitHeadingColumn() {
    // With a floor of 80 and headings needing 250, a table 400 wide gives 200 and one 100 wide
    // gives 80. Taking the larger value keeps the upper bound from falling below the floor, which
    // std::clamp requires.
    int widest = std::max(headingFloor_, table_->width() / 2);
    table_->verticalHeader()->setFixedWidth(std::clamp(headingsWidth_, headingFloor_, widest));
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

QString QtTable::shownText(int row, int column) const {
    // The other cells are read through the model, so the answer is what the view is given, a cut
    // row heading included.
    if (row == 0 && column == 0) return toQString(cellText(0, 0));
    if (row == 0) return model_->headerData(column - 1, Qt::Horizontal, Qt::DisplayRole).toString();
    if (column == 0) return model_->headerData(row - 1, Qt::Vertical, Qt::DisplayRole).toString();
    return model_->index(row - 1, column - 1).data().toString();
}

void QtTable::showHeaders() {
    // Headers without any cells would show as empty bars.
    bool shown = rowCount() > 0 && columnCount() > 0;
    table_->horizontalHeader()->setVisible(shown);
    table_->verticalHeader()->setVisible(shown);
    if (corner_) corner_->update();
}

// The view hears of the changed cells once, when the program next waits for events or the
// table is redrawn: a fill sets every cell of up to a million rows, and the view's work for a
// notification per cell took longer than the fill itself.
void QtTable::showCell(int row, int column) {
    if (row == 0 && column == 0) {
        if (corner_) corner_->update();
        return;
    }
    // The rectangle grows to hold each changed cell: (0, 2) and then (5, 0) make rows 0 to 5 and
    // columns 0 to 2. Unchanged cells inside it are reported too, which costs a repaint at most.
    // The corner cell is left out above, as the model does not know it.
    changed_.top = std::min(changed_.top, row);
    changed_.left = std::min(changed_.left, column);
    changed_.bottom = std::max(changed_.bottom, row);
    changed_.right = std::max(changed_.right, column);
    if (changesQueued_) return;
    changesQueued_ = true;
    QMetaObject::invokeMethod(
        this, [this] { showChangedCells(); }, Qt::QueuedConnection);
}

void QtTable::showChangedCells() {
    // Cleared first, so a cell changed after this queues a new call.
    changesQueued_ = false;
    if (changed_.top <= changed_.bottom && changed_.bottom < rowCount() &&
        changed_.right < columnCount()) {
        model_->changed(changed_.top, changed_.left, changed_.bottom, changed_.right);
        // A row heading may have changed, so the width measured for the heading column may no
        // longer hold.
        if (changed_.left == 0 && changed_.bottom > 0) measureHeadings();
    }
    changed_ = {};
}

void QtTable::showRowHeight(int row) {
    // Row 0 is the horizontal header itself. A data row is resized only when its height differs,
    // which spares the view a resize for each appended row that already has the default height.
    int height = heights_[static_cast<size_t>(row)];
    if (row == 0)
        table_->horizontalHeader()->setFixedHeight(height);
    else if (table_->verticalHeader()->sectionSize(row - 1) != height)
        table_->verticalHeader()->resizeSection(row - 1, height);
}

void QtTable::clear() {
    // The cells are emptied between the two calls, as the view must not read the model while its
    // size changes.
    model_->beginReset();
    columns_.clear();
    heights_.clear();
    texts_.clear();
    unheld_ = 0;
    // A queued report is not withdrawn: it finds this rectangle empty, or reports the cells set
    // since.
    changed_ = {};
    model_->endReset();
    currentRow_ = currentColumn_ = -1;
    headerSort_ = false;
    sortColumn_ = -1;
    sortAscending_ = false;
    headingsWidth_ = 0;
    table_->horizontalHeader()->setSortIndicatorShown(false);
    showHeaders();
}

void QtTable::setFixed(int rows, int columns) {
    // Only grows the table; rows and columns beyond the numbers asked for stay.
    while (rowCount() < rows)
        appendRow();
    while (columnCount() < columns)
        appendColumn();
}

int QtTable::appendRow() {
    return appendRows(1, kDefaultRowHeight);
}

// The view takes the new rows in one insertion, their height from the header's default.
int QtTable::appendRows(int count, int height) {
    int first = rowCount();
    if (count <= 0) return first;
    // The first row of an empty table is the header, which is no model row. Appending 5 rows to an
    // empty table thus inserts 4 data rows, table rows 1 to 4, and appending 3 to a table of 1 row
    // inserts all 3.
    bool header = first == 0;
    int dataRows = count - (header ? 1 : 0);
    if (dataRows > 0) model_->beginRows(first + (header ? 1 : 0), first + count - 1);
    // The heights and each column grow together, so every column has one cell per row. This must
    // happen between beginRows() and endRows(), because the model's row count follows the table's
    // at once.
    heights_.resize(heights_.size() + static_cast<size_t>(count), height);
    for (Column& c : columns_)
        c.resize(heights_.size());
    if (dataRows > 0) model_->endRows();
    QHeaderView* left = table_->verticalHeader();
    if (header) {
        showRowHeight(0);
    } else if (dataRows == rowCount() - 1) {
        // These are the first data rows, so no earlier row depends on the old default height.
        left->setDefaultSectionSize(height);
    }
    for (int row = std::max(first, 1); row < rowCount(); ++row)
        showRowHeight(row);
    showHeaders();
    return first;
}

int QtTable::appendColumn() {
    int column = columnCount();
    // Column 0 holds the row headings and is no model column, so adding it announces nothing.
    if (column > 0) model_->beginColumn(column);
    // The new column gets an empty cell for each row there is.
    columns_.push_back(Column(heights_.size()));
    if (column > 0) model_->endColumn();
    setColumnWidth(column, kDefaultColumnWidth);
    showHeaders();
    return column;
}

void QtTable::setRowHeight(int row, int pixels) {
    if (row < 0 || row >= rowCount()) return;
    heights_[static_cast<size_t>(row)] = pixels;
    showRowHeight(row);
}

void QtTable::setColumnWidth(int column, int pixels) {
    if (column < 0 || column >= columnCount()) return;
    if (column == 0) {
        // For the heading column the width asked for is a lower limit, which long headings may
        // exceed.
        headingFloor_ = pixels;
        fitHeadingColumn();
    } else {
        table_->horizontalHeader()->resizeSection(column - 1, pixels);
    }
}

void QtTable::setCell(int row, int column, std::u16string_view text, ObjectRecord* object) {
    // Offsets into the buffer are 32 bits wide. A text that would take it past that limit is not
    // stored, and the cell keeps what it had.
    if (!valid(row, column) || texts_.size() + text.size() > UINT32_MAX) return;
    Cell& c = columns_[static_cast<size_t>(column)][static_cast<size_t>(row)];
    // The new text is appended and the old one stays in the buffer unused, so its length is added
    // to the waste.
    unheld_ += c.length;
    c = {static_cast<uint32_t>(texts_.size()), static_cast<uint32_t>(text.size()), object};
    texts_ += text;
    dropUnheldTexts();
    showCell(row, column);
}

void QtTable::dropUnheldTexts() {
    // Rebuilds the buffer only once more than half of it is waste: with 10 characters, 5 unused
    // ones are left alone and 6 lead to a buffer of 4. The cost of copying is so spread over many
    // changes.
    if (unheld_ * 2 <= texts_.size()) return;
    std::u16string held;
    held.reserve(texts_.size() - unheld_);
    for (Column& column : columns_)
        for (Cell& c : column) {
            // The view of the text is taken before the offset changes, and the old buffer stays in
            // place until the swap.
            std::u16string_view text = textOf(c);
            c.text = static_cast<uint32_t>(held.size());
            held += text;
        }
    texts_.swap(held);
    unheld_ = 0;
}

std::u16string QtTable::cellText(int row, int column) const {
    return valid(row, column) ? std::u16string(textOf(cell(row, column))) : std::u16string();
}

ObjectRecord* QtTable::cellObject(int row, int column) const {
    return valid(row, column) ? cell(row, column).object : nullptr;
}

void QtTable::currentCell(int& row, int& column) const {
    row = currentRow_;
    column = currentColumn_;
}

void QtTable::setCurrentCell(int row, int column) {
    bool inside = valid(row, column);
    // A position outside the table is recorded as -1, -1, meaning no current cell.
    currentRow_ = inside ? row : -1;
    currentColumn_ = inside ? column : -1;
    // Off during the move, so that setting the cell from the program does not come back as a
    // choice by the user.
    reporting_ = false;
    // A header cell can be the recorded current cell, but the view then gets no current index, as
    // the model has none for it.
    QModelIndex index =
        inside && row > 0 && column > 0 ? model_->index(row - 1, column - 1) : QModelIndex();
    table_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    reporting_ = true;
}

void QtTable::redraw() {
    // Reports the gathered changes now rather than at the next wait for events; a call still
    // queued then finds nothing left to report.
    showChangedCells();
    table_->viewport()->update();
    if (corner_) corner_->update();
}

void QtTable::clickHeader(int column) {
    // An empty table stops here, as the sort below starts after row 0 and needs that row to exist.
    if (!headerSort_ || column < 0 || column >= columnCount() || heights_.empty()) return;
    // The first click on a column sorts upwards, the second downwards, the third upwards again; a
    // click on another column starts upwards.
    bool ascending = !(column == sortColumn_ && sortAscending_);
    // The data rows' new order, then every column and the heights put in it.
    std::vector<size_t> order(heights_.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const Column& keys = columns_[static_cast<size_t>(column)];
    // Row 0 keeps its place. The sort is stable, so rows with equal texts keep their order in both
    // directions, and sorting by one column and then another leaves ties in the earlier order.
    std::stable_sort(order.begin() + 1, order.end(), [&](size_t a, size_t b) {
        int o = compareNoCase(textOf(keys[a]), textOf(keys[b]));
        return ascending ? o < 0 : o > 0;
    });
    auto reorder = [&order](auto& v) {
        // order[i] is the old row that moves to place i: with order 0, 2, 1 the values h, b, a
        // become h, a, b.
        std::remove_reference_t<decltype(v)> sorted;
        sorted.reserve(v.size());
        for (size_t i : order)
            sorted.push_back(v[i]);
        v.swap(sorted);
    };
    for (Column& c : columns_)
        reorder(c);
    // Heights move with their rows, so a tall row stays tall at its new place; the loop below
    // passes them on to the view.
    reorder(heights_);
    sortColumn_ = column;
    sortAscending_ = ascending;
    model_->sorted();
    for (int r = 1; r < rowCount(); ++r)
        showRowHeight(r);
    QHeaderView* top = table_->horizontalHeader();
    // Sorting by the row headings comes from the corner, which is no section of the header, so no
    // indicator is shown.
    top->setSortIndicatorShown(column > 0);
    if (column > 0)
        top->setSortIndicator(column - 1, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

}  // namespace kvo
