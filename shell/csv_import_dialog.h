// "Import CSV": the choices of how a CSV file is read against a class (its separator, the
// column of the labels, whether names no instance has make new values, whether columns that
// match no property refuse the file), what each column of the file becomes, and the first
// rows as they will be stored, or the problems that refuse the file. The file is read again
// whenever a choice changes; OK is offered only while the file can be imported.
#pragma once

#include <QDialog>

#include "view/controls.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace kvo {

class CsvImportDialog : public QDialog {
  public:
    CsvImportDialog(const QString& className, CsvCheck check, const CsvImportOptions& options,
                    QWidget* parent);

    // The choices, once the dialog closed with OK.
    const CsvImportOptions& options() const { return options_; }
    // Detected, comma, semicolon, tab.
    QComboBox* separatorList() const { return separator_; }
    // The first column headed with the class's name (else the first), then each column.
    QComboBox* labelList() const { return label_; }
    QCheckBox* createValuesBox() const { return createValues_; }
    QCheckBox* refuseUnmatchedBox() const { return refuseUnmatched_; }
    // A row per column of the file: its heading and what it becomes.
    QTableWidget* mappingTable() const { return mapping_; }
    // The file's first rows as they will be stored, headed by the file's headings.
    QTableWidget* rowsTable() const { return rows_; }
    QLabel* problemsLabel() const { return problems_; }
    QPushButton* okButton() const { return ok_; }

  private:
    // Reads the choices, checks the file with them and shows the result.
    void refresh();
    void showCheck(const CsvImportResult& result);

    CsvCheck check_;
    CsvImportOptions options_;
    QComboBox* separator_;
    QComboBox* label_;
    QCheckBox* createValues_;
    QCheckBox* refuseUnmatched_;
    QTableWidget* mapping_;
    QTableWidget* rows_;
    QLabel* problems_;
    QPushButton* ok_;
};

}  // namespace kvo
