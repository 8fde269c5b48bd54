// The dialogs: "Object Data", "PasteX", "FIND", "Resize Db", "New Query", the report lists
// and tables, and "About Kvo".
//
// Each dialog only collects input: it is made afresh for every opening, starts from its
// defaults, and hands back what was entered through its getters once it was closed with OK.
// The validating dialogs refuse OK with a message through the MessageBoxes they are given and
// stay open; Cancel changes nothing.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "view/controls.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace kvo {

// Pixels of a size given in dialog units of the widget's font.
QSize dialogUnits(const QWidget& widget, int width, int height);

class ObjectDataDialog : public QDialog {
  public:
    ObjectDataDialog(const QString& text, MessageBoxes& boxes, QWidget* parent);

    // The text typed, once the dialog closed with OK.
    QString text() const { return text_; }
    QPlainTextEdit* editor() const { return editor_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

    // Refuses a text over kMaxObjectDataText characters with a message and stays open.
    void accept() override;

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Enter in the edit box presses OK, Ctrl+Enter starts a new line.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Places the controls for the client size; only once the dialog has opened.
    void place();

    MessageBoxes& boxes_;
    QPlainTextEdit* editor_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QString text_;
    bool opened_ = false;
};

class PasteXDialog : public QDialog {
  public:
    PasteXDialog(MessageBoxes& boxes, QWidget* parent);

    int copies() const { return copies_; }
    int depth() const { return depth_; }
    QLineEdit* copiesEdit() const { return copiesEdit_; }
    QLineEdit* depthEdit() const { return depthEdit_; }

    // A field without an integer from 1 to 1000000 gets a message and the focus back, and
    // the dialog stays open.
    void accept() override;

  private:
    bool read(QLineEdit* field, int& value);

    MessageBoxes& boxes_;
    QLineEdit* copiesEdit_;
    QLineEdit* depthEdit_;
    int copies_ = 1;
    int depth_ = 1;
};

class ResizeDialog : public QDialog {
  public:
    ResizeDialog(const ResizeFigures& figures, SizeCheck check, MessageBoxes& boxes,
                 QWidget* parent);

    int64_t size() const { return size_; }
    QLineEdit* sizeEdit() const { return sizeEdit_; }

    // A text that is no size (bytes, or megabytes with "MB"), or a size that the check refuses,
    // gets its message and the focus back, and the dialog stays open.
    void accept() override;

  private:
    // Gives the size field the focus with its text selected, for another try.
    void retry();

    SizeCheck check_;
    MessageBoxes& boxes_;
    QLineEdit* sizeEdit_;
    int64_t size_ = 0;
};

class FindDialog : public QDialog {
  public:
    using Properties = std::vector<std::pair<std::u16string, ObjectRecord*>>;

    // The property list offers `properties`, sorted by their labels; none is chosen.
    FindDialog(const Properties& properties, QWidget* parent);

    // What was chosen, once the dialog closed with OK.
    const FindRequest& request() const { return request_; }
    QLineEdit* searchEdit() const { return search_; }
    QCheckBox* exactText() const { return exactText_; }
    QCheckBox* exactCase() const { return exactCase_; }
    // 0 "by object data", 1 "by ID", 2 "by property".
    QRadioButton* methodButton(int method) const;
    // 0 "all children", 1 "all objects", 2 "all but children".
    QRadioButton* locationButton(int location) const;
    QComboBox* propertyList() const { return properties_; }

    void accept() override;

  private:
    QLineEdit* search_;
    QCheckBox* exactText_;
    QCheckBox* exactCase_;
    std::array<QRadioButton*, 3> methods_{};
    std::array<QRadioButton*, 3> locations_{};
    QButtonGroup* methodGroup_;
    QButtonGroup* locationGroup_;
    QComboBox* properties_;
    std::vector<ObjectRecord*> objects_;  // of the property list's items, by index
    FindRequest request_;
};

// "New Query": the query's name, the class to search, and four rows of criteria, each a choice
// of what it tests (nothing, the object's own value, the ObjType, or a property by its class),
// an operator and a value. A draft that the check refuses gets its message and the dialog
// stays open.
class NewQueryDialog : public QDialog {
  public:
    NewQueryDialog(const QueryChoices& choices, DraftCheck check, MessageBoxes& boxes,
                   QWidget* parent);

    const QueryDraft& draft() const { return draft_; }
    QLineEdit* nameEdit() const { return name_; }
    QComboBox* classList() const { return classes_; }
    // Row `row` (0 to 3): what it tests, its operator and its value.
    QComboBox* subjectList(int row) const { return rows_[static_cast<size_t>(row)].subject; }
    QComboBox* operatorList(int row) const { return rows_[static_cast<size_t>(row)].op; }
    QLineEdit* valueEdit(int row) const { return rows_[static_cast<size_t>(row)].value; }

    void accept() override;

  private:
    // The first items of a subject list; the property classes follow them.
    enum Subject { kNothing, kOwnValue, kObjType, kFirstProperty };
    struct Row {
        QComboBox* subject = nullptr;
        QComboBox* op = nullptr;
        QLineEdit* value = nullptr;
    };
    QueryDraft typedDraft() const;

    QueryChoices choices_;
    DraftCheck check_;
    MessageBoxes& boxes_;
    QLineEdit* name_;
    QComboBox* classes_;
    std::array<Row, kMaxDraftCriteria> rows_{};
    QueryDraft draft_;
};

// A list of lines to open one of: a double click or Enter on a line, or Open, accepts it.
class LineListDialog : public QDialog {
  public:
    LineListDialog(const QString& title, const std::vector<std::u16string>& lines, QWidget* parent);
    int chosen() const { return chosen_; }

  private:
    int chosen_ = -1;
};

// A table of texts, its first row the headings; "Save As CSV..." closes it asking for the
// table to be saved.
class TableDialog : public QDialog {
  public:
    TableDialog(const QString& title, const std::vector<std::vector<std::u16string>>& rows,
                QWidget* parent);
};

// The program's icon with its name and version; it closes with the window's own close button.
class AboutDialog : public QDialog {
  public:
    explicit AboutDialog(QWidget* parent);
    static QString productLine();
};

}  // namespace kvo
