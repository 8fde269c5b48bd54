#include "shell/qt_tree.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <vector>

#include "commands/kvo_view.h"
#include "objmodel/text.h"
#include "shell/pictures.h"
#include "shell/qt_text.h"

namespace kvo {

namespace {

constexpr int kHandleRole = Qt::UserRole;
constexpr int kIconSize = 16;

bool isEnter(const QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

// The tree widget with a label editor that the view opens and closes: the user's edits ask the
// begin hook first, and a committed edit reports its text instead of writing the item.
class TreeWidget : public QTreeWidget {
  public:
    explicit TreeWidget(QWidget* parent);

    QtTree::EditHooks hooks;

    void openEditor(QTreeWidgetItem* item, std::u16string_view text) {
        pendingText_ = toQString(text);
        programmatic_ = true;
        editItem(item);
        programmatic_ = false;
    }
    QLineEdit* editor() const { return editor_; }
    QTreeWidgetItem* editedItem() const { return editor_ ? edited_ : nullptr; }
    void finishEdit(QAbstractItemDelegate::EndEditHint hint) {
        if (!editor_) return;
        QLineEdit* e = editor_;
        if (hint != QAbstractItemDelegate::RevertModelCache) commitData(e);
        closeEditor(e, hint);
    }

    // Called by the delegate.
    void editorCreated(QLineEdit* editor, const QModelIndex& index) {
        editor_ = editor;
        edited_ = itemFromIndex(index);
    }
    void fillEditor(QLineEdit* editor) const {
        if (editor != editor_ || editor->property("kvoFilled").toBool()) return;
        editor->setText(pendingText_);
        editor->setProperty("kvoFilled", true);
    }
    void editorCommitted(QLineEdit* editor) {
        if (editor != editor_) return;
        editor_ = nullptr;
        if (hooks.end) hooks.end(toU16(editor->text()));
    }

  protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
        if (editor == editor_) editor_ = nullptr;
        // Tab does not move the edit on to the next item.
        if (hint == QAbstractItemDelegate::EditNextItem ||
            hint == QAbstractItemDelegate::EditPreviousItem)
            hint = QAbstractItemDelegate::NoHint;
        QTreeWidget::closeEditor(editor, hint);
    }

  private:
    QPointer<QLineEdit> editor_;
    QTreeWidgetItem* edited_ = nullptr;
    QString pendingText_;
    bool programmatic_ = false;
};

namespace {

class LabelDelegate : public QStyledItemDelegate {
  public:
    explicit LabelDelegate(TreeWidget* tree) : QStyledItemDelegate(tree), tree_(tree) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) tree_->editorCreated(line, index);
        return editor;
    }
    void setEditorData(QWidget* editor, const QModelIndex&) const override {
        if (auto* line = qobject_cast<QLineEdit*>(editor)) tree_->fillEditor(line);
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const override {
        if (auto* line = qobject_cast<QLineEdit*>(editor)) tree_->editorCommitted(line);
    }

  protected:
    // Enter is taken before the editor sees it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (isEnter(event) && watched == tree_->editor()) {
            if (tree_->hooks.enter) tree_->hooks.enter();
            return true;
        }
        return QStyledItemDelegate::eventFilter(watched, event);
    }

  private:
    TreeWidget* tree_;
};

}  // namespace

TreeWidget::TreeWidget(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(1);
    header()->hide();
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setIconSize(QSize(kIconSize, kIconSize));
    setItemDelegate(new LabelDelegate(this));
}

// An edit that is about to open on the user's request asks the begin hook. A click on the
// selected item only arms a timer here; the timer's edit comes back as AllEditTriggers.
bool TreeWidget::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    bool opensNow = trigger == AllEditTriggers || trigger == EditKeyPressed;
    if (opensNow && !programmatic_ && index.isValid() && state() != EditingState) {
        std::u16string text;
        if (itemFromIndex(index) != currentItem() || !hooks.begin || !hooks.begin(text))
            return false;
        pendingText_ = toQString(text);
    }
    return QTreeWidget::edit(index, trigger, event);
}

// ---- QtTree -------------------------------------------------------------------------------

QtTree::QtTree(QWidget* parent) : widget_(new TreeWidget(parent)) {
    for (size_t i = 0; i < icons_.size(); ++i)
        icons_[i] = treeIcon(static_cast<int>(i));
}

QTreeWidget* QtTree::widget() const {
    return widget_;
}

void QtTree::setEditHooks(EditHooks hooks) {
    widget_->hooks = std::move(hooks);
}

const QtTree::Entry* QtTree::find(ItemHandle item) const {
    auto it = items_.find(item);
    return it == items_.end() ? nullptr : &it->second;
}

ItemHandle QtTree::handleOf(const QTreeWidgetItem* item) const {
    return item ? item->data(0, kHandleRole).toUInt() : 0;
}

QTreeWidgetItem* QtTree::itemOf(ItemHandle item) const {
    const Entry* e = find(item);
    return e ? e->item : nullptr;
}

QTreeWidgetItem* QtTree::parentOrTop(ItemHandle parent) const {
    return parent ? itemOf(parent) : widget_->invisibleRootItem();
}

void QtTree::showIcon(const Entry& entry) const {
    bool valid = entry.icon >= 0 && entry.icon < static_cast<int>(icons_.size());
    entry.item->setIcon(0,
                        iconsShown_ && valid ? icons_[static_cast<size_t>(entry.icon)] : QIcon());
}

ItemHandle QtTree::insert(ItemHandle parent, std::u16string_view label, int icon,
                          ObjectRecord* object, InsertAt where) {
    QTreeWidgetItem* above = parentOrTop(parent);
    if (!above) return 0;
    QSignalBlocker blocker(widget_);
    int index = 0;
    if (where == InsertAt::kLast) index = above->childCount();
    if (where == InsertAt::kSorted)
        while (index < above->childCount() &&
               compareNoCase(toU16(above->child(index)->text(0)), label) <= 0)
            ++index;
    ItemHandle handle = nextHandle_++;
    above->insertChild(index, newItem(handle, {std::u16string(label), icon, object}));
    return handle;
}

QTreeWidgetItem* QtTree::newItem(ItemHandle handle, const NewItem& n) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, toQString(n.label));
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    item->setData(0, kHandleRole, handle);
    Entry& entry = items_[handle] = Entry{item, n.object, n.icon};
    showIcon(entry);
    return item;
}

// Under a parent without sub-items the batch becomes widget items first and joins the tree in
// one call, instead of one insertion (and one search of the siblings) per item.
std::vector<ItemHandle> QtTree::insertAll(ItemHandle parent, const std::vector<NewItem>& items,
                                          bool sorted) {
    std::vector<ItemHandle> handles(items.size(), 0);
    QTreeWidgetItem* above = parentOrTop(parent);
    if (!above) return handles;
    if (above->childCount() > 0) {
        for (size_t i = 0; i < items.size(); ++i)
            handles[i] = insert(parent, items[i].label, items[i].icon, items[i].object,
                                sorted ? InsertAt::kSorted : InsertAt::kLast);
        return handles;
    }
    QSignalBlocker blocker(widget_);
    items_.reserve(items_.size() + items.size());
    QList<QTreeWidgetItem*> made;
    made.reserve(static_cast<qsizetype>(items.size()));
    for (size_t i : insertionOrder(items, sorted)) {
        handles[i] = nextHandle_++;
        made.append(newItem(handles[i], items[i]));
    }
    above->addChildren(made);
    return handles;
}

// Drops the handles of item and of everything below it.
void QtTree::forget(QTreeWidgetItem* item) {
    std::vector<QTreeWidgetItem*> pending{item};
    while (!pending.empty()) {
        QTreeWidgetItem* x = pending.back();
        pending.pop_back();
        items_.erase(handleOf(x));
        for (int i = 0; i < x->childCount(); ++i)
            pending.push_back(x->child(i));
    }
}

void QtTree::remove(ItemHandle item) {
    QTreeWidgetItem* x = itemOf(item);
    if (!x) return;
    QSignalBlocker blocker(widget_);
    // An edit on the item or below it ends without being stored.
    for (QTreeWidgetItem* e = widget_->editedItem(); e; e = e->parent())
        if (e == x) widget_->finishEdit(QAbstractItemDelegate::RevertModelCache);
    forget(x);
    delete x;
}

void QtTree::removeAll() {
    QSignalBlocker blocker(widget_);
    widget_->finishEdit(QAbstractItemDelegate::RevertModelCache);
    items_.clear();
    widget_->clear();
}

ItemHandle QtTree::topItem() const {
    return handleOf(widget_->topLevelItem(0));
}

ItemHandle QtTree::firstChild(ItemHandle item) const {
    QTreeWidgetItem* x = parentOrTop(item);
    return x ? handleOf(x->child(0)) : 0;
}

ItemHandle QtTree::nextSibling(ItemHandle item) const {
    QTreeWidgetItem* x = itemOf(item);
    if (!x) return 0;
    QTreeWidgetItem* above = x->parent() ? x->parent() : widget_->invisibleRootItem();
    return handleOf(above->child(above->indexOfChild(x) + 1));
}

ItemHandle QtTree::parentItem(ItemHandle item) const {
    QTreeWidgetItem* x = itemOf(item);
    return x ? handleOf(x->parent()) : 0;
}

ObjectRecord* QtTree::object(ItemHandle item) const {
    const Entry* e = find(item);
    return e ? e->object : nullptr;
}

std::u16string QtTree::label(ItemHandle item) const {
    QTreeWidgetItem* x = itemOf(item);
    return x ? toU16(x->text(0)) : std::u16string();
}

void QtTree::setLabel(ItemHandle item, std::u16string_view label) {
    QTreeWidgetItem* x = itemOf(item);
    if (!x) return;
    QSignalBlocker blocker(widget_);
    x->setText(0, toQString(label));
}

int QtTree::icon(ItemHandle item) const {
    const Entry* e = find(item);
    return e ? e->icon : 0;
}

void QtTree::setIcon(ItemHandle item, int icon) {
    auto it = items_.find(item);
    if (it == items_.end()) return;
    QSignalBlocker blocker(widget_);
    it->second.icon = icon;
    showIcon(it->second);
}

bool QtTree::isExpanded(ItemHandle item) const {
    QTreeWidgetItem* x = itemOf(item);
    return x && x->isExpanded();
}

void QtTree::setExpanded(ItemHandle item, bool expanded) {
    QTreeWidgetItem* x = itemOf(item);
    if (!x) return;
    QSignalBlocker blocker(widget_);
    x->setExpanded(expanded);
}

void QtTree::select(ItemHandle item) {
    QSignalBlocker blocker(widget_);
    QTreeWidgetItem* x = itemOf(item);
    if (x) {
        widget_->setCurrentItem(x);
    } else {
        widget_->clearSelection();
        widget_->setCurrentItem(nullptr);
    }
}

ItemHandle QtTree::selected() const {
    const QList<QTreeWidgetItem*> items = widget_->selectedItems();
    return items.isEmpty() ? 0 : handleOf(items.first());
}

void QtTree::ensureVisible(ItemHandle item) {
    QTreeWidgetItem* x = itemOf(item);
    if (!x) return;
    QSignalBlocker blocker(widget_);
    widget_->scrollToItem(x);
}

void QtTree::beginEdit(ItemHandle item, std::u16string_view text) {
    QTreeWidgetItem* x = itemOf(item);
    if (!x) return;
    QSignalBlocker blocker(widget_);
    widget_->openEditor(x, text);
}

void QtTree::setIconsShown(bool shown) {
    iconsShown_ = shown;
    QSignalBlocker blocker(widget_);
    for (const auto& [handle, entry] : items_)
        showIcon(entry);
}

QLineEdit* QtTree::editor() const {
    return widget_->editor();
}

void QtTree::commitEdit() {
    widget_->finishEdit(QAbstractItemDelegate::SubmitModelCache);
}

}  // namespace kvo
