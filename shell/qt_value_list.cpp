#include "shell/qt_value_list.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <algorithm>

#include "shell/qt_text.h"
#include "storage/text.h"

namespace kvo {

namespace {

// insertItem stores its user data under Qt::UserRole, so add, addAll and itemObject agree on the
// place only while this is that role.
constexpr int kObjectRole = Qt::UserRole;
constexpr int kVisibleItems = 12;

ListKey listKey(int key) {
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return ListKey::kEnter;
        case Qt::Key_Delete:
            return ListKey::kDelete;
        case Qt::Key_Backspace:
            return ListKey::kBackspace;
        default:
            return ListKey::kOther;
    }
}

}  // namespace

QtValueList::QtValueList(QWidget* parent) : combo_(new QComboBox(parent)) {
    // Comes first because it creates the line edit that the completer, the disconnects and the
    // event filter need.
    combo_->setEditable(true);
    combo_->setInsertPolicy(QComboBox::NoInsert);
    combo_->setCompleter(nullptr);
    combo_->setMaxVisibleItems(kVisibleItems);
    combo_->setFocusPolicy(Qt::StrongFocus);
    // The combo box would choose a matching item when the field loses the focus or on Enter.
    QLineEdit* line = combo_->lineEdit();
    QObject::disconnect(line, &QLineEdit::editingFinished, combo_, nullptr);
    QObject::disconnect(line, &QLineEdit::returnPressed, combo_, nullptr);
    combo_->installEventFilter(this);
    line->installEventFilter(this);
}

// The combo box has the focus while the user types (the field's focus goes to it) and hands
// the keys to the field past the field's filters, so the keys are seen on both.
bool QtValueList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == combo_ && event->type() == QEvent::Wheel) return true;
    bool ours = watched == combo_ || watched == combo_->lineEdit();
    if (ours && event->type() == QEvent::KeyPress && onKey_)
        return onKey_(listKey(static_cast<QKeyEvent*>(event)->key()));
    return QObject::eventFilter(watched, event);
}

// Needed because an editable combo box writes the chosen item's text into its field. The blocker
// lasts until the text is back, so the passing change of text is not signalled by the combo
// either.
template <typename Change>
void QtValueList::keepingField(Change change) {
    QLineEdit* line = combo_->lineEdit();
    QString text = line->text();
    int start = 0;
    int end = 0;
    textSelection(start, end);
    QSignalBlocker blocker(combo_);
    change();
    line->setText(text);
    setTextSelection(start, end);
}

void QtValueList::clear() {
    QSignalBlocker blocker(combo_);
    combo_->clear();
    combo_->clearEditText();
}

// The items are only ever added at their places, so they stand sorted and a halving search
// finds the place after the last equal text.
int QtValueList::add(std::u16string_view text, ObjectRecord* object) {
    // Items before low sort at or before the text, those from high on after it. Adding "BEE" to
    // Ant, bee, Cat: middle 1 gives low 2, middle 2 gives high 2, so it goes in at 2, after "bee".
    int low = 0;
    int high = combo_->count();
    while (low < high) {
        int middle = low + (high - low) / 2;
        if (compareNoCase(toU16(combo_->itemText(middle)), text) <= 0)
            low = middle + 1;
        else
            high = middle;
    }
    int index = low;
    int before = combo_->currentIndex();
    keepingField([&] {
        combo_->insertItem(index, toQString(text),
                           QVariant::fromValue(reinterpret_cast<quintptr>(object)));
        // A first item would otherwise become the chosen one.
        if (before < 0) combo_->setCurrentIndex(-1);
    });
    return index;
}

// Into an empty list the texts go in one insertion, their objects after them.
void QtValueList::addAll(std::vector<NewItem> items) {
    if (combo_->count() > 0) {
        for (const NewItem& n : items)
            add(n.label, n.object);
        return;
    }
    std::vector<size_t> order = insertionOrder(items, true);
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(items.size()));
    for (size_t i : order)
        texts.append(toQString(items[i].label));
    keepingField([&] {
        combo_->insertItems(0, texts);
        // Rows match order because the list was empty: with order {1, 0}, row 0 gets the object of
        // items[1].
        for (size_t row = 0; row < order.size(); ++row)
            combo_->setItemData(
                static_cast<int>(row),
                QVariant::fromValue(reinterpret_cast<quintptr>(items[order[row]].object)),
                kObjectRole);
        combo_->setCurrentIndex(-1);
    });
}

int QtValueList::count() const {
    return combo_->count();
}

std::u16string QtValueList::itemText(int index) const {
    return index >= 0 && index < count() ? toU16(combo_->itemText(index)) : std::u16string();
}

// Null means either a bad index, such as the -1 of no choice, or an item added without an object.
ObjectRecord* QtValueList::itemObject(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return reinterpret_cast<ObjectRecord*>(combo_->itemData(index, kObjectRole).value<quintptr>());
}

int QtValueList::current() const {
    return combo_->currentIndex();
}

// An index out of range removes the choice.
void QtValueList::setCurrent(int index) {
    keepingField([&] { combo_->setCurrentIndex(index >= 0 && index < count() ? index : -1); });
}

std::u16string QtValueList::text() const {
    return toU16(combo_->lineEdit()->text());
}

void QtValueList::setText(std::u16string_view text) {
    QSignalBlocker blocker(combo_);
    combo_->lineEdit()->setText(toQString(text));
}

// Without a selection the caret stands for an empty one.
void QtValueList::textSelection(int& start, int& end) const {
    QLineEdit* line = combo_->lineEdit();
    // Qt gives -1 as the selection start when nothing is selected, hence the separate branch for
    // the caret.
    if (line->hasSelectedText()) {
        start = line->selectionStart();
        end = line->selectionEnd();
    } else {
        start = end = line->cursorPosition();
    }
}

void QtValueList::setTextSelection(int start, int end) {
    QLineEdit* line = combo_->lineEdit();
    if (start < 0) {
        line->deselect();
        return;
    }
    int length = static_cast<int>(line->text().size());
    // start is limited first so that end's range is valid. In a text of 5, (3, 9) selects 3 to 5,
    // and (4, 2) becomes a caret at 4.
    start = std::min(start, length);
    end = std::clamp(end, start, length);
    if (start == end)
        line->setCursorPosition(start);
    else
        line->setSelection(start, end - start);
}

// As an edit field does when it receives the focus, the whole text is selected, so that
// typing replaces it.
void QtValueList::setFocus() {
    combo_->setFocus(Qt::OtherFocusReason);
    combo_->lineEdit()->selectAll();
}

}  // namespace kvo
