/*
 * Lets the user tune how a CSV file is read and shows the outcome at once. A change in one of the
 * four controls runs refresh, which copies the controls into options_, passes them to the check_
 * callback and hands the result to showCheck. The result flows back into the controls too: it
 * names the detected separator and refills the label list, so that refill must not start another
 * refresh. options_ is therefore both the input of the check and what the caller reads after OK.
 */
#include "shell/csv_import_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>
#include <array>

#include "shell/dialogs.h"
#include "shell/qt_text.h"

namespace kvo {

namespace {

// The separator list's items, in order: detected, then the three a file may use.
constexpr std::array<char, 4> kSeparators = {0, ',', ';', '\t'};

QTableWidget* readOnlyTable(QWidget* parent) {
    auto* table = new QTableWidget(parent);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

QTableWidgetItem* cell(std::u16string_view text) {
    return new QTableWidgetItem(toQString(text));
}

}  // namespace

CsvImportDialog::CsvImportDialog(const QString& className, CsvCheck check,
                                 const CsvImportOptions& options, QWidget* parent)
    : QDialog(parent),
      check_(std::move(check)),
      options_(options),
      separator_(new QComboBox(this)),
      label_(new QComboBox(this)),
      createValues_(new QCheckBox(QStringLiteral("&Make values that no instance has"), this)),
      refuseUnmatched_(
          new QCheckBox(QStringLiteral("&Refuse columns that match no property"), this)),
      mapping_(readOnlyTable(this)),
      rows_(readOnlyTable(this)),
      problems_(new QLabel(this)) {
    setWindowTitle(QStringLiteral("Import CSV into ") + className);
    separator_->addItems({QStringLiteral("Detected"), QStringLiteral("Comma"),
                          QStringLiteral("Semicolon"), QStringLiteral("Tab")});
    // A separator of ';' is found at index 2 and selects Semicolon. One that is not in the array
    // leaves the list at its first item, so the first refresh turns it into 0, detection.
    for (size_t i = 0; i < kSeparators.size(); ++i)
        if (kSeparators[i] == options_.separator) separator_->setCurrentIndex(static_cast<int>(i));
    createValues_->setChecked(options_.createValues);
    refuseUnmatched_->setChecked(options_.refuseUnmatched);
    mapping_->setColumnCount(2);
    mapping_->setHorizontalHeaderLabels({QStringLiteral("Column"), QStringLiteral("Becomes")});
    problems_->setWordWrap(true);
    problems_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Separator:"), separator_);
    form->addRow(QStringLiteral("&Labels from:"), label_);
    form->addRow(createValues_);
    form->addRow(refuseUnmatched_);
    auto* box = new QVBoxLayout(this);
    box->addLayout(form);
    box->addWidget(new QLabel(QStringLiteral("Columns:"), this));
    box->addWidget(mapping_);
    box->addWidget(new QLabel(QStringLiteral("First rows, as they will be stored:"), this));
    box->addWidget(rows_);
    box->addWidget(problems_);
    box->addWidget(buttons);
    resize(dialogUnits(*this, 300, 260));

    // The first check runs by hand before the signals are connected, so setting the controls above
    // does not start checks of its own. It must come after ok_ is set, because showCheck enables
    // or disables that button.
    refresh();
    connect(separator_, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(label_, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(createValues_, &QCheckBox::toggled, this, [this] { refresh(); });
    connect(refuseUnmatched_, &QCheckBox::toggled, this, [this] { refresh(); });
}

void CsvImportDialog::refresh() {
    // An index of -1, meaning no current item, is raised to 0 before the cast, which would
    // otherwise turn it into a huge array index.
    options_.separator = kSeparators[static_cast<size_t>(std::max(0, separator_->currentIndex()))];
    // Item 0 of the label list is the automatic choice and is stored as -1; item 3 is stored as
    // column 2. On the first call the list is still empty, so the column given by the caller is
    // kept.
    options_.labelColumn = label_->count() == 0 ? options_.labelColumn : label_->currentIndex() - 1;
    options_.createValues = createValues_->isChecked();
    options_.refuseUnmatched = refuseUnmatched_->isChecked();
    showCheck(check_(options_));
}

void CsvImportDialog::showCheck(const CsvImportResult& result) {
    // The name is renewed only while detection is in use; with a fixed separator the first item
    // keeps the name last detected. Changing an item's text leaves the current index alone, so
    // this starts no refresh.
    if (options_.separator == 0)
        separator_->setItemText(
            0, QStringLiteral("Detected: ") + toQString(csvSeparatorName(result.separator)));
    // The label list offers the columns of the file as read now, keeping the choice.
    {
        // Clearing and refilling the list changes its current index. Unblocked, that would call
        // refresh from inside itself with a half-filled list.
        QSignalBlocker blocker(label_);
        label_->clear();
        label_->addItem(QStringLiteral("The column headed with the class's name, else the first"));
        for (const CsvColumn& column : result.columns)
            label_->addItem(toQString(column.heading));
        // The inverse of the step in refresh: column 2 is item 3. If another separator leaves the
        // file with two columns, the list has only three items, so the automatic item 0 is shown
        // instead.
        int chosen = options_.labelColumn + 1;
        label_->setCurrentIndex(chosen < label_->count() ? chosen : 0);
    }
    const int columns = static_cast<int>(result.columns.size());
    // The tables are sized before they are filled, since setItem needs a row and column that
    // exist.
    mapping_->setRowCount(columns);
    rows_->setColumnCount(columns);
    rows_->setRowCount(static_cast<int>(result.preview.size()));
    for (int c = 0; c < columns; ++c) {
        const CsvColumn& column = result.columns[static_cast<size_t>(c)];
        mapping_->setItem(c, 0, cell(column.heading));
        mapping_->setItem(c, 1, cell(csvColumnRole(column)));
        rows_->setHorizontalHeaderItem(c, cell(column.heading));
    }
    for (size_t r = 0; r < result.preview.size(); ++r)
        for (size_t c = 0; c < result.preview[r].size(); ++c)
            rows_->setItem(static_cast<int>(r), static_cast<int>(c), cell(result.preview[r][c]));
    QString problems;
    for (const std::string& problem : result.problems)
        problems += (problems.isEmpty() ? QString() : QStringLiteral("\n")) +
                    QString::fromStdString(problem);
    problems_->setText(problems.isEmpty()
                           ? QStringLiteral("%1 rows to import.").arg(result.rows)
                           : QStringLiteral("The file cannot be imported:\n") + problems);
    // The button follows the ok flag of the result, not whether the problem list is empty.
    ok_->setEnabled(result.ok);
}

}  // namespace kvo
