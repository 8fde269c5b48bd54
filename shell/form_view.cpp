/*
 * Wires the Qt controls to the view and carries out the view's requests on them. Clicks, edits and
 * keys go to a handler of view_ and then to userActed(), which runs the hook set from outside;
 * focus, resize and paint events reach the view without that hook. In the other direction the view
 * works through place(), raise() and focusTree(), where controlWidget() turns a control into its
 * widget. The constructor builds the view on references to the control wrappers first and connects
 * their signals afterwards.
 */
#include "shell/form_view.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <array>

#include "commands/commands.h"
#include "shell/modal.h"
#include "shell/qt_text.h"
#include "view/command_table.h"

namespace kvo {

FormView::FormView(QWidget* parent)
    : QWidget(parent),
      tree_(this),
      values_(this),
      table_(this),
      boxes_(this, &tree_),
      dialogs_(this, boxes_),
      view_({tree_, values_, table_, *this, boxes_, dialogs_}, runCommand) {
    // The hook captures this and uses boxes_, so it must not be called once the form is gone.
    view_.database().setMessageHook([this](std::u16string_view text, std::u16string_view caption) {
        boxes_.show(text, caption, Buttons::kOk, Icon::kNone);
    });
    createButtons();
    connectTree();
    connectValueList();
    connectTable();
    setFocusProxy(tree_.widget());
}

// The view and its database go first; the widgets follow with the QWidget base, and nothing
// they report on their way may reach the view.
FormView::~FormView() {
    // The search is recursive, so the controls' inner objects, such as the line edit of the value
    // list, fall silent too.
    const QList<QObject*> all = findChildren<QObject*>();
    for (QObject* o : all)
        o->blockSignals(true);
}

void FormView::createButtons() {
    for (const FormControlRow& row : formControlRows()) {
        if (!row.isButton()) continue;
        auto* b = new QPushButton(toQString(row.caption), this);
        b->setToolTip(toQString(row.tooltip));
        b->setAutoDefault(false);
        // Copied out of the row so that the click handler holds its own value, not a reference to
        // the loop's row.
        int id = row.id;
        connect(b, &QPushButton::clicked, this, [this, id] {
            view_.onCommand(id);
            userActed();
        });
        // The map is for lookup only; the form owns the button as its Qt parent.
        buttons_[id] = b;
    }
}

void FormView::connectTree() {
    tree_.setHooks({
        [this](std::u16string& text) { return view_.beginLabelEdit(text); },
        [this](std::u16string_view typed) {
            view_.endLabelEdit(typed);
            userActed();
        },
        [this] { focusTree(); },
        [this](ItemHandle item, bool expanding) {
            {
                // The inner block ends the busy cursor before the after-action hook runs.
                BusyCursor busy;  // a big item takes a moment to fill
                view_.onItemExpanding(item, expanding);
            }
            userActed();
        },
        [this] {
            view_.onSelectionChanged();
            userActed();
        },
    });
    tree_.widget()->installEventFilter(this);
}

void FormView::connectValueList() {
    QComboBox* combo = values_.widget();
    // Qt emits activated and textEdited only for what the user does, so filling the list from code
    // does not come back to the view as an action.
    connect(combo, &QComboBox::activated, this, [this](int index) {
        view_.onValueListChosen(index);
        userActed();
    });
    connect(combo->lineEdit(), &QLineEdit::textEdited, this, [this] {
        view_.onValueListEdited();
        userActed();
    });
    values_.setKeyHandler([this](ListKey key) {
        bool taken = view_.onValueListKey(key);
        // A key the view did not take counts as no action; the result tells the list which case it
        // was.
        if (taken) userActed();
        return taken;
    });
}

void FormView::connectTable() {
    table_.setCellChosen([this](int row, int column) {
        view_.onCellSelected(row, column);
        userActed();
    });
}

void FormView::userActed() {
    // The hook is empty until the frame sets it, and again while the frame is being destroyed.
    if (afterUserAction_) afterUserAction_();
}

QPushButton* FormView::button(int id) const {
    auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

QWidget* FormView::controlWidget(FormControl control) const {
    switch (control) {
        case FormControl::kValueList:
            return values_.widget();
        case FormControl::kTree:
            return tree_.widget();
        case FormControl::kTable:
            return table_.widget();
        default:
            // The remaining controls are buttons, found by command id; the result is null if none
            // was created for it.
            return button(formControlRow(control).id);
    }
}

void FormView::setModalRunner(const ModalRunner& runner) {
    boxes_.setRunner(runner);
    dialogs_.setRunner(runner);
}

void FormView::place(FormControl control, const Rect& rect, bool visible) {
    QWidget* w = controlWidget(control);
    if (!w) return;
    // Qt does nothing for an unchanged geometry, which lets a layout run inside a paint event
    // without causing endless repaints.
    w->setGeometry(rect.left, rect.top, rect.width, rect.height);
    w->setVisible(visible);
}

// Raising a control that is already on top would repaint it, and the form lays itself out
// on every paint.
void FormView::raise(FormControl control) {
    QWidget* w = controlWidget(control);
    if (!w) return;
    // Qt keeps child widgets in stacking order, so the last widget among the children is the
    // topmost; children that are not widgets are skipped.
    QWidget* top = nullptr;
    for (QObject* child : children())
        if (auto* c = qobject_cast<QWidget*>(child)) top = c;
    if (top != w) w->raise();
}

void FormView::focusTree() {
    tree_.commitEdit();
    tree_.widget()->setFocus(Qt::OtherFocusReason);
    raise(FormControl::kTree);
}

void FormView::paintEvent(QPaintEvent* event) {
    view_.layoutView();
    QWidget::paintEvent(event);
}

void FormView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    view_.layoutView();
}

void FormView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        QPoint at = event->position().toPoint();
        view_.onFormTap(at.x(), at.y());
        userActed();
    }
    QWidget::mouseReleaseEvent(event);
}

// Focus-in is only observed and still reaches the tree, whereas a plain Delete is consumed here by
// returning true. Delete with a modifier, such as Shift+Delete, goes on to the tree.
bool FormView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tree_.widget() && event->type() == QEvent::FocusIn) view_.onTreeFocus();
    // The Delete key in the tree deletes the selected object, as the Delete command does.
    if (watched == tree_.widget() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            view_.onCommand(cmd::kDelete);
            userActed();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kvo
