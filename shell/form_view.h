// FormView: the view's form, the widget that holds the object tree, the value list with its
// "S" button, the property table and the eight navigation buttons, and the KvoView that drives
// them.
//
// Owns the Qt controls, the message boxes and dialogs, and the KvoView (which owns the open
// database). The form only shows and forwards: every user action on a control is handed to the
// view's handler for it, and then to the after-action hook (the frame refreshes its commands
// there). The form lays itself out through the view on every resize and paint, and a left
// button released on the form itself (between the controls) moves the split.
#pragma once

#include <QWidget>
#include <functional>
#include <map>

#include "shell/modal.h"
#include "shell/qt_boxes.h"
#include "shell/qt_dialogs.h"
#include "shell/qt_table.h"
#include "shell/qt_tree.h"
#include "shell/qt_value_list.h"
#include "view/controls.h"
#include "view/kvo_view.h"

class QPushButton;

namespace kvo {

class FormView : public QWidget, public FormControlHost {
  public:
    explicit FormView(QWidget* parent);
    ~FormView() override;
    FormView(const FormView&) = delete;
    FormView& operator=(const FormView&) = delete;

    KvoView& view() { return view_; }
    QtTree& tree() { return tree_; }
    QtValueList& values() { return values_; }
    QtTable& table() { return table_; }
    // The button of a navigation command id or of the "S" button (kApplyButton); none else.
    QPushButton* button(int id) const;
    QWidget* controlWidget(FormControl control) const;

    void setModalRunner(const ModalRunner& runner);
    void setAfterUserAction(std::function<void()> hook) { afterUserAction_ = std::move(hook); }

    // Ends a label edit in progress, storing what was typed.
    void commitLabelEdit() { tree_.commitEdit(); }

    int clientWidth() const override { return width(); }
    int clientHeight() const override { return height(); }
    void place(FormControl control, const Rect& rect, bool visible) override;
    void raise(FormControl control) override;
    // Commits a label edit in progress, then gives the tree the keyboard focus.
    void focusTree() override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void createButtons();
    void connectTree();
    void connectValueList();
    void connectTable();
    void userActed();

    QtTree tree_;
    QtValueList values_;
    QtTable table_;
    QtMessageBoxes boxes_;
    QtDialogs dialogs_;
    KvoView view_;
    std::map<int, QPushButton*> buttons_;
    std::function<void()> afterUserAction_;
};

}  // namespace kvo
