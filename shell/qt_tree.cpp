/*
 * Shows the items of a TreeStore in a QTreeView and keeps the two in step. The model reads labels,
 * icons and rows from the store on demand; a change of rows is announced to the model, made in the
 * store and then closed on the model, in that order. A Quiet guard around such changes keeps the
 * widget's signals from reaching the hooks as if the user had caused them. A label edit runs from
 * the begin hook through the delegate's line editor to the end hook, and the model is not written
 * on the way. Changes that may shift rows, except removeAll, first note the item at the top of the
 * view, so that keepTopItem can scroll back to it.
 */
#include "shell/qt_tree.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <vector>

#include "shell/pictures.h"
#include "shell/qt_text.h"
#include "storage/text.h"

namespace kvo {

namespace {

constexpr int kIconSize = 16;

bool isEnter(const QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    int key = static_cast<const QKeyEvent*>(event)->key();
    // Qt reports the main key as Key_Return and the keypad's as Key_Enter, so both are tested.
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

// The items of the store as the view sees them: one column, each index carrying its item's
// slot. The view asks for what it shows, so nothing here is made per item.
class TreeModel : public QAbstractItemModel {
  public:
    // Runs while the QtTree is still being constructed, so it may only keep the reference and must
    // not read through it.
    explicit TreeModel(const QtTree& tree) : tree_(tree) {}

    // Qt names the root by an invalid index, which stands for kTop here; QtTree::indexOfSlot is
    // the way back.
    static TreeStore::Slot slotOf(const QModelIndex& index) {
        return index.isValid() ? static_cast<TreeStore::Slot>(index.internalId()) : TreeStore::kTop;
    }
    // The index carries the slot, not the row, as its identity. When siblings move, an index to
    // one of them needs a new row but keeps its slot, which is how reorderChildren can find the
    // item again.
    QModelIndex indexAt(size_t row, TreeStore::Slot slot) const {
        return createIndex(static_cast<int>(row), 0, quintptr{slot});
    }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override {
        const std::vector<TreeStore::Slot>& children = store().children(slotOf(parent));
        if (column != 0 || row < 0 || static_cast<size_t>(row) >= children.size()) return {};
        return indexAt(static_cast<size_t>(row), children[static_cast<size_t>(row)]);
    }
    // The row in the result is the parent's own row among its siblings, not the child's. Qt
    // compares indexes by row, column and id, so a wrong row would make two indexes of one item
    // differ.
    QModelIndex parent(const QModelIndex& child) const override {
        if (!child.isValid()) return {};
        TreeStore::Slot p = store().parent(slotOf(child));
        return p == TreeStore::kTop ? QModelIndex() : indexAt(store().rowOf(p), p);
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        // By Qt's convention only column 0 has children. The root's invalid index has column -1,
        // so it passes this test and the one in hasChildren.
        if (parent.column() > 0) return 0;
        return static_cast<int>(store().children(slotOf(parent)).size());
    }
    int columnCount(const QModelIndex& = {}) const override { return 1; }
    bool hasChildren(const QModelIndex& parent = {}) const override {
        return parent.column() <= 0 && store().hasChildren(slotOf(parent));
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return toQString(store().label(slotOf(index)));
        // Asked again at each repaint, so a change of iconsShown_ needs no more than an update of
        // the viewport.
        if (role == Qt::DecorationRole) return tree_.iconOf(slotOf(index));
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        // Every item is editable as far as the model goes; whether an edit by the user opens is
        // decided in TreeWidget::edit.
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    }

    // What the control changed, passed on to the view.
    using QAbstractItemModel::beginInsertRows;
    using QAbstractItemModel::beginMoveRows;
    using QAbstractItemModel::beginRemoveRows;
    using QAbstractItemModel::beginResetModel;
    using QAbstractItemModel::changePersistentIndex;
    using QAbstractItemModel::endInsertRows;
    using QAbstractItemModel::endMoveRows;
    using QAbstractItemModel::endRemoveRows;
    using QAbstractItemModel::endResetModel;
    using QAbstractItemModel::persistentIndexList;

  private:
    const TreeStore& store() const { return tree_.store_; }

    const QtTree& tree_;
};

// The tree view with a label editor that the view opens and closes: the user's edits ask the
// begin hook first, and a committed edit reports its text instead of writing the item.
class TreeWidget : public QTreeView {
  public:
    explicit TreeWidget(QWidget* parent);

    // Points at the hooks_ member of the QtTree, and is null once that is destroyed, so each use
    // tests it first.
    const QtTree::Hooks* hooks = nullptr;

    // The text must be set before the edit starts, because the delegate fills the editor during
    // the call. QTreeView::edit(index) comes back through the override below with AllEditTriggers,
    // the same trigger as a user's delayed click; programmatic_ tells them apart, so the begin
    // hook is not asked.
    void openEditor(const QModelIndex& index, std::u16string_view text) {
        pendingText_ = toQString(text);
        programmatic_ = true;
        QTreeView::edit(index);
        programmatic_ = false;
    }
    QLineEdit* editor() const { return editor_; }
    // Valid only while an editor is open; after a commit or a close, edited_ may still hold an old
    // index.
    QModelIndex editedIndex() const { return editor_ ? QModelIndex(edited_) : QModelIndex(); }
    // Closes the open edit, if there is one. Any hint but RevertModelCache commits first, which
    // runs the end hook by way of the delegate's setModelData; a revert drops the typed text
    // without calling it.
    void finishEdit(QAbstractItemDelegate::EndEditHint hint) {
        if (!editor_) return;
        // The commit sets editor_ to null, so the pointer is kept here for closeEditor.
        QLineEdit* e = editor_;
        if (hint != QAbstractItemDelegate::RevertModelCache) commitData(e);
        closeEditor(e, hint);
    }

    // Called by the delegate.
    void editorCreated(QLineEdit* editor, const QModelIndex& index) {
        // Set while the delegate creates the editor, before the view asks for it to be filled:
        // fillEditor accepts no editor but this one.
        editor_ = editor;
        edited_ = index;
    }
    // Fills an editor once. The view asks again whenever the item's data changes, as after
    // setLabel, and a second fill would overwrite what the user has typed. The mark sits on the
    // editor itself, so the next editor starts unfilled.
    void fillEditor(QLineEdit* editor) const {
        if (editor != editor_ || editor->property("kvoFilled").toBool()) return;
        editor->setText(pendingText_);
        editor->setProperty("kvoFilled", true);
    }
    void editorCommitted(QLineEdit* editor) {
        if (editor != editor_) return;
        // Cleared before the hook runs, so a second commit of the same editor, or a hook that
        // calls commitEdit, finds no open edit and the end hook gets each edit once.
        editor_ = nullptr;
        if (hooks && hooks->end) hooks->end(toU16(editor->text()));
    }
    void enterInEditor() {
        if (hooks && hooks->enter) hooks->enter();
    }

  protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
        // A cancelled edit arrives here without a commit, so this is where its editor is
        // forgotten; the end hook is not called for it.
        if (editor == editor_) editor_ = nullptr;
        // Tab does not move the edit on to the next item.
        if (hint == QAbstractItemDelegate::EditNextItem ||
            hint == QAbstractItemDelegate::EditPreviousItem)
            hint = QAbstractItemDelegate::NoHint;
        QTreeView::closeEditor(editor, hint);
    }

  private:
    // Becomes null by itself when the view destroys the editor, so the tests of editor_ hold then
    // too.
    QPointer<QLineEdit> editor_;
    // Persistent, so it follows the item when rows are inserted, removed or reordered during the
    // edit.
    QPersistentModelIndex edited_;
    // What the next editor opens with: the text given to openEditor or the one the begin hook
    // supplies, which need not be the item's label.
    QString pendingText_;
    bool programmatic_ = false;
};

namespace {

// Passes the stages of an editor's life (created, filled, committed) on to the TreeWidget, which
// holds the state of the edit.
class LabelDelegate : public QStyledItemDelegate {
  public:
    explicit LabelDelegate(TreeWidget* tree) : QStyledItemDelegate(tree), tree_(tree) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        // The base class chooses the editor by the type of the EditRole value; the model gives a
        // string there, for which Qt makes a QLineEdit.
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) tree_->editorCreated(line, index);
        return editor;
    }
    void setEditorData(QWidget* editor, const QModelIndex&) const override {
        if (auto* line = qobject_cast<QLineEdit*>(editor)) tree_->fillEditor(line);
    }
    // The model is left alone on purpose: the text goes to the end hook, and the label changes
    // only if someone then calls setLabel.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const override {
        if (auto* line = qobject_cast<QLineEdit*>(editor)) tree_->editorCommitted(line);
    }

  protected:
    // Enter is taken before the editor sees it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returning true also keeps the key from the base class, which would commit and close the
        // editor. Enter therefore ends the edit only if the enter hook does so, for instance
        // through commitEdit.
        if (isEnter(event) && watched == tree_->editor()) {
            tree_->enterInEditor();
            return true;
        }
        return QStyledItemDelegate::eventFilter(watched, event);
    }

  private:
    TreeWidget* tree_;
};

}  // namespace

TreeWidget::TreeWidget(QWidget* parent) : QTreeView(parent) {
    header()->hide();
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Double clicks are not among the triggers, so they keep their usual meaning of expanding and
    // collapsing.
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setRootIsDecorated(true);
    // Lets the view measure one row instead of all of them; it holds only as long as every row has
    // the same height.
    setUniformRowHeights(true);
    setIconSize(QSize(kIconSize, kIconSize));
    // The view does not own its delegate; the delegate is freed because it is made a child of this
    // widget.
    setItemDelegate(new LabelDelegate(this));
}

// An edit that is about to open on the user's request asks the begin hook. A click on the
// selected item only arms a timer here; the timer's edit comes back as AllEditTriggers.
bool TreeWidget::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    bool opensNow = trigger == AllEditTriggers || trigger == EditKeyPressed;
    // While an editor is open the base class refuses another, so the hook is not asked for an edit
    // that could not start.
    if (opensNow && !programmatic_ && index.isValid() && state() != EditingState) {
        std::u16string text;
        // The hook is asked last, and only about the current item. Without a begin hook the user
        // cannot edit at all.
        if (index != currentIndex() || !hooks || !hooks->begin || !hooks->begin(text)) return false;
        pendingText_ = toQString(text);
    }
    return QTreeView::edit(index, trigger, event);
}

// ---- QtTree -------------------------------------------------------------------------------

// Marks a change of ours: what the widget reports meanwhile is not the user's.
class QtTree::Quiet {
  public:
    // A count rather than a flag lets guards nest: with two alive it stands two higher, and it is
    // back at its old value only when both have ended.
    explicit Quiet(QtTree& tree) : tree_(tree) { ++tree_.quiet_; }
    ~Quiet() { --tree_.quiet_; }
    // A copy would lower the count on its destruction without having raised it.
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

  private:
    QtTree& tree_;
};

QtTree::QtTree(QWidget* parent)
    : model_(std::make_unique<TreeModel>(*this)), widget_(new TreeWidget(parent)) {
    for (size_t i = 0; i < icons_.size(); ++i)
        icons_[i] = treeIcon(static_cast<int>(i));
    widget_->hooks = &hooks_;
    // Must come before connectWidget: setModel gives the view a new selection model, and a
    // connection made earlier would listen to the old one.
    widget_->setModel(model_.get());
    connectWidget();
}

// The widget may outlive the control (it belongs to its parent): it lets go of the model and
// the hooks first.
QtTree::~QtTree() {
    if (!widget_) return;
    widget_->hooks = nullptr;
    widget_->setModel(nullptr);
}

// The model is the connections' context, so they end with the control.
void QtTree::connectWidget() {
    QObject::connect(widget_, &QTreeView::expanded, model_.get(), [this](const QModelIndex& i) {
        if (reporting() && hooks_.expanding) hooks_.expanding(handleOf(i), true);
    });
    QObject::connect(widget_, &QTreeView::collapsed, model_.get(), [this](const QModelIndex& i) {
        if (reporting() && hooks_.expanding) hooks_.expanding(handleOf(i), false);
    });
    QObject::connect(widget_->selectionModel(), &QItemSelectionModel::selectionChanged,
                     model_.get(), [this] {
                         if (reporting() && hooks_.selectionChanged) hooks_.selectionChanged();
                     });
}

QTreeView* QtTree::widget() const {
    return widget_;
}

void QtTree::setHooks(Hooks hooks) {
    // Assigned in place, so the widget's pointer to hooks_ stays right and sees the new hooks at
    // once.
    hooks_ = std::move(hooks);
}

ItemHandle QtTree::handleOf(const QModelIndex& index) const {
    // Without the first test an invalid index would be taken for kTop; 0 stands for no item.
    if (!index.isValid() || index.model() != model_.get()) return 0;
    return store_.handle(TreeModel::slotOf(index));
}

QModelIndex QtTree::indexOfSlot(Slot slot) const {
    return slot == TreeStore::kTop ? QModelIndex() : model_->indexAt(store_.rowOf(slot), slot);
}

QModelIndex QtTree::indexOf(ItemHandle item) const {
    Slot s = find(item);
    return s == TreeStore::kNoSlot ? QModelIndex() : indexOfSlot(s);
}

// The part of the item's row that can be seen, in screen coordinates, or an empty rectangle if
// there is none. A row 20 pixels high that starts at y = -5 in the viewport gives a rectangle from
// y = 0 that is 15 high.
QRect QtTree::screenRect(ItemHandle item) const {
    QModelIndex index = indexOf(item);
    if (!index.isValid() || !widget_ || !widget_->isVisible()) return {};
    QWidget* port = widget_->viewport();
    QRect shown = widget_->visualRect(index) & port->rect();
    return shown.isEmpty() ? QRect() : QRect(port->mapToGlobal(shown.topLeft()), shown.size());
}

QIcon QtTree::iconOf(Slot slot) const {
    int i = store_.icon(slot);
    // A number outside the icon list, such as -1, gives an item without an icon.
    bool valid = i >= 0 && i < static_cast<int>(icons_.size());
    return iconsShown_ && valid ? icons_[static_cast<size_t>(i)] : QIcon();
}

QIcon QtTree::shownIcon(ItemHandle item) const {
    Slot s = find(item);
    return s == TreeStore::kNoSlot ? QIcon() : iconOf(s);
}

// ---- structure ----------------------------------------------------------------------------

ItemHandle QtTree::insert(ItemHandle parent, std::u16string_view label, int icon,
                          ObjectRecord* object, InsertAt where) {
    noteTopItem();
    Slot p = store_.slotOf(parent);
    if (p == TreeStore::kNoSlot || !store_.canInsert(1)) return 0;
    Quiet quiet(*this);
    // The row is found before anything changes, because the model has to announce it in advance;
    // the store then gets the same row, so view and store agree.
    size_t row = store_.placeFor(p, label, where);
    model_->beginInsertRows(indexOfSlot(p), static_cast<int>(row), static_cast<int>(row));
    ItemHandle h = store_.insertAt(p, row, {std::u16string(label), icon, object});
    model_->endInsertRows();
    return h;
}

// Under a parent without sub-items the batch joins the tree as one insertion of rows, instead
// of one insertion (and one search of the siblings) per item.
std::vector<ItemHandle> QtTree::insertAll(ItemHandle parent, std::vector<NewItem> items,
                                          bool sorted) {
    noteTopItem();
    Slot p = store_.slotOf(parent);
    // A refused batch still gives one handle per item, all 0, so the caller can pair results with
    // items.
    if (p == TreeStore::kNoSlot || items.empty() || !store_.canInsert(items.size()))
        return std::vector<ItemHandle>(items.size(), 0);
    if (!store_.children(p).empty()) return insertEach(parent, items, sorted);
    Quiet quiet(*this);
    std::vector<size_t> order = insertionOrder(items, sorted);
    // Both rows are inclusive: three items are announced as rows 0 to 2. An empty batch would give
    // 0 to -1, which the test above rules out.
    model_->beginInsertRows(indexOfSlot(p), 0, static_cast<int>(items.size()) - 1);
    std::vector<ItemHandle> handles = store_.appendAll(p, items, order, sorted);
    model_->endInsertRows();
    return handles;
}

std::vector<ItemHandle> QtTree::insertRun(ItemHandle parent, size_t row,
                                          std::vector<NewItem> items) {
    noteTopItem();
    Slot p = store_.slotOf(parent);
    if (p == TreeStore::kNoSlot || items.empty() || !store_.canInsert(items.size()))
        return std::vector<ItemHandle>(items.size(), 0);
    Quiet quiet(*this);
    // A row past the end means appending: with 5 children, row 9 and 2 items, the new rows are 5
    // and 6.
    int first = static_cast<int>(std::min(row, store_.children(p).size()));
    model_->beginInsertRows(indexOfSlot(p), first, first + static_cast<int>(items.size()) - 1);
    std::vector<ItemHandle> handles = store_.insertRows(p, static_cast<size_t>(first), items);
    model_->endInsertRows();
    return handles;
}

// Cancels the open edit if its item lies below slot, or is slot itself when itself is true. It
// climbs from the edited item towards the top, so the cost is the depth of that item and not the
// size of the branch.
void QtTree::dropEditBelow(Slot slot, bool itself) {
    QModelIndex edited = widget_->editedIndex();
    if (!edited.isValid()) return;
    Slot first = TreeModel::slotOf(edited);
    if (!itself && first == slot) return;
    for (Slot s = first;; s = store_.parent(s)) {
        // Tested before the top, so that kTop as slot matches an edit anywhere in the tree.
        if (s == slot) {
            widget_->finishEdit(QAbstractItemDelegate::RevertModelCache);
            return;
        }
        if (s == TreeStore::kTop) return;
    }
}

void QtTree::remove(ItemHandle item) {
    noteTopItem();
    Slot s = find(item);
    if (s == TreeStore::kNoSlot) return;
    Quiet quiet(*this);
    // Done while the item is still in the store, since the search climbs through the parents; the
    // edit is reverted, so no end hook runs for an item about to vanish.
    dropEditBelow(s, true);
    Slot p = store_.parent(s);
    int row = static_cast<int>(store_.rowOf(s));
    model_->beginRemoveRows(indexOfSlot(p), row, row);
    store_.removeAt(p, static_cast<size_t>(row));
    model_->endRemoveRows();
}

void QtTree::removeChildren(ItemHandle item) {
    noteTopItem();
    Slot s = store_.slotOf(item);
    if (s == TreeStore::kNoSlot || store_.children(s).empty()) return;
    Quiet quiet(*this);
    dropEditBelow(s, false);
    model_->beginRemoveRows(indexOfSlot(s), 0, static_cast<int>(store_.children(s).size()) - 1);
    store_.removeChildren(s);
    model_->endRemoveRows();
}

void QtTree::removeItems(const std::vector<ItemHandle>& items) {
    noteTopItem();
    Quiet quiet(*this);
    // All edits are dropped before the first run goes, while the handles can still be found.
    for (ItemHandle item : items)
        if (Slot s = find(item); s != TreeStore::kNoSlot) dropEditBelow(s, true);
    // The runs are worked out once and their rows are not adjusted in the loop. Of two runs under
    // one parent, rows 1 to 1 and 4 to 5, the later must come first, or removing row 1 would shift
    // the other to 3 to 4.
    for (const RowRun& run : runsOf(items)) {
        Slot p = store_.slotOf(run.parent);
        // The parent is looked up again for each run, as an earlier run may have taken it away.
        if (p == TreeStore::kNoSlot) continue;
        int first = static_cast<int>(run.row);
        model_->beginRemoveRows(indexOfSlot(p), first, first + static_cast<int>(run.count) - 1);
        store_.removeRows(p, run.row, run.count);
        model_->endRemoveRows();
    }
}

void QtTree::removeAll() {
    Quiet quiet(*this);
    widget_->finishEdit(QAbstractItemDelegate::RevertModelCache);
    // A reset makes the view drop its expansion and selection, so nothing has to be carried over.
    model_->beginResetModel();
    store_.clear();
    model_->endResetModel();
}

// The rows move as one change of layout: the widget's indexes into them (expansion, selection,
// the label editor) follow their items to their new rows.
void QtTree::reorderChildren(ItemHandle item, const std::vector<ItemHandle>& order) {
    noteTopItem();
    Slot s = store_.slotOf(item);
    if (s == TreeStore::kNoSlot) return;
    std::vector<Slot> slots = childSlots(s, order);
    if (slots.empty()) return;
    Quiet quiet(*this);
    QPersistentModelIndex parent(indexOfSlot(s));
    model_->layoutAboutToBeChanged({parent}, QAbstractItemModel::VerticalSortHint);
    // Taken after the announcement, because the selection makes its indexes persistent in answer
    // to that signal.
    const QModelIndexList kept = model_->persistentIndexList();
    store_.reorder(s, std::move(slots));
    for (const QModelIndex& index : kept) {
        Slot x = TreeModel::slotOf(index);
        // Only direct children of s change their row. An item further down keeps its row and its
        // parent's slot, so its index stays right even when its parent moves.
        if (store_.parent(x) == s) model_->changePersistentIndex(index, indexOfSlot(x));
    }
    model_->layoutChanged({parent}, QAbstractItemModel::VerticalSortHint);
}

// The model counts the row it goes to before the move, so moving down goes before the row after.
void QtTree::moveItem(ItemHandle item, size_t row) {
    noteTopItem();
    Slot s = find(item);
    if (s == TreeStore::kNoSlot) return;
    Slot p = store_.parent(s);
    size_t from = store_.rowOf(s);
    // row is the place the item has after the move, held to the last row. The item itself is a
    // child of p, so the size is at least 1 and the subtraction cannot wrap.
    size_t to = std::min(row, store_.children(p).size() - 1);
    // Qt refuses a move of a row to its own place, and endMoveRows must not follow a refused
    // beginMoveRows.
    if (from == to) return;
    Quiet quiet(*this);
    QModelIndex parent = indexOfSlot(p);
    int first = static_cast<int>(from);
    // From row 1 to row 3 the model is told 4; from row 3 to row 1 it is told 1.
    model_->beginMoveRows(parent, first, first, parent, static_cast<int>(to > from ? to + 1 : to));
    store_.moveRow(p, from, to);
    model_->endMoveRows();
}

// ---- item data ----------------------------------------------------------------------------

void QtTree::setLabel(ItemHandle item, std::u16string_view label) {
    Slot s = find(item);
    if (s == TreeStore::kNoSlot) return;
    Quiet quiet(*this);
    store_.setLabel(s, label);
    QModelIndex index = indexOfSlot(s);
    // Announces new data only, so a new label does not move the item among its siblings in the
    // view.
    model_->dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
}

void QtTree::setIcon(ItemHandle item, int icon) {
    Slot s = find(item);
    if (s == TreeStore::kNoSlot) return;
    Quiet quiet(*this);
    store_.setIcon(s, icon);
    QModelIndex index = indexOfSlot(s);
    model_->dataChanged(index, index, {Qt::DecorationRole});
}

bool QtTree::isExpanded(ItemHandle item) const {
    QModelIndex index = indexOf(item);
    return index.isValid() && widget_->isExpanded(index);
}

void QtTree::setExpanded(ItemHandle item, bool expanded) {
    noteTopItem();
    QModelIndex index = indexOf(item);
    if (!index.isValid()) return;
    Quiet quiet(*this);
    widget_->setExpanded(index, expanded);
}

// ---- selection, scrolling and editing -----------------------------------------------------

void QtTree::select(ItemHandle item) {
    Quiet quiet(*this);
    QModelIndex index = indexOf(item);
    if (index.isValid()) {
        widget_->setCurrentIndex(index);
    } else {
        // Clearing the selection leaves the current item in place, so that is cleared separately;
        // otherwise the edit key would still act on it.
        widget_->clearSelection();
        widget_->setCurrentIndex(QModelIndex());
    }
}

ItemHandle QtTree::selected() const {
    const QModelIndexList indexes = widget_->selectionModel()->selectedIndexes();
    return indexes.isEmpty() ? 0 : handleOf(indexes.first());
}

void QtTree::ensureVisible(ItemHandle item) {
    QModelIndex index = indexOf(item);
    if (!index.isValid()) return;
    // Noted before scrolling, so that the top item is the one seen before this call; the target is
    // remembered because keepTopItem may scroll away from it.
    noteTopItem();
    scrolledTo_ = item;
    Quiet quiet(*this);
    widget_->scrollTo(index);
}

// Only the first call of a batch of changes records the top item; later ones would see a view that
// has already shifted. The queued call ends the batch once control is back in the event loop, and
// is dropped if the model is destroyed first.
void QtTree::noteTopItem() {
    if (topNoted_) return;
    topNoted_ = true;
    // A handle is kept rather than an index, so it can be looked up again after rows have moved.
    // An empty view gives 0.
    topItem_ = handleOf(widget_->indexAt(QPoint(0, 0)));
    // What the user does next starts from what they see then.
    QMetaObject::invokeMethod(
        model_.get(),
        [this] {
            topNoted_ = false;
            scrolledTo_ = 0;
        },
        Qt::QueuedConnection);
}

// Whether the item has a row in the view, that is, whether all its ancestors are expanded.
// keepTopItem needs this because QTreeView::scrollTo expands collapsed ancestors, which would undo
// a collapse just made.
bool QtTree::hasRow(const QModelIndex& index) const {
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        if (!widget_->isExpanded(p)) return false;
    return index.isValid();
}

void QtTree::keepTopItem() {
    if (!topNoted_) return;
    Quiet quiet(*this);
    QModelIndex top = indexOf(topItem_);
    if (hasRow(top)) widget_->scrollTo(top, QAbstractItemView::PositionAtTop);
    QModelIndex shown = indexOf(scrolledTo_);
    // Comes second so that the target of ensureVisible wins over the old top item. It scrolls only
    // as far as needed: with rows 10 to 29 in view, a target at row 15 moves nothing and one at
    // row 35 does.
    if (hasRow(shown)) widget_->scrollTo(shown);
    topNoted_ = false;
    topItem_ = scrolledTo_ = 0;
}

void QtTree::beginEdit(ItemHandle item, std::u16string_view text) {
    QModelIndex index = indexOf(item);
    if (!index.isValid()) return;
    Quiet quiet(*this);
    // Unlike an edit by the user, this one need not be on the current item.
    widget_->openEditor(index, text);
}

void QtTree::setIconsShown(bool shown) {
    iconsShown_ = shown;
    // The items' data is unchanged, so a repaint is enough: the view asks the model for the icons
    // again.
    widget_->viewport()->update();
}

QLineEdit* QtTree::editor() const {
    return widget_->editor();
}

void QtTree::commitEdit() {
    // Does nothing when no edit is open; otherwise the end hook runs before this returns.
    widget_->finishEdit(QAbstractItemDelegate::SubmitModelCache);
}

}  // namespace kvo
