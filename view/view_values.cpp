// The property table and the value list: showing the selected object's children against
// their class's properties, and changing a property's value or a reference's target by
// choosing or typing a value.
#include "objmodel/value_entry.h"
#include "storage/text.h"
#include "view/kvo_view.h"

namespace kvo {

namespace {

constexpr std::u16string_view kEntityValueRefused = u"Can't change via drop-down list.";
constexpr int kRowHeight = 17;
constexpr int kHeadingColumnWidth = 40;
constexpr size_t kTypedTextMax = 254;

// The blanks that in-place label edits lose at their end too.
bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The typed text as the value list's field gives it, cut and trimmed at its end.
std::u16string typedText(const ValueListControl& values) {
    std::u16string text(prefixWithin(values.text(), kTypedTextMax));
    while (!text.empty() && isBlank(text.back()))
        text.pop_back();
    return text;
}

std::u16string valueText(const Obj& obj, const ObjectRecord* o) {
    std::u16string text;
    obj.ObjData_getAsStr(o, text);
    return text;
}

// The first item whose text equals `text` ignoring case (whole: true) or begins with it.
int findItem(const ValueListControl& values, std::u16string_view text, bool whole) {
    for (int i = 0; i < values.count(); ++i) {
        std::u16string item = values.itemText(i);
        std::u16string_view compared =
            whole ? std::u16string_view(item) : std::u16string_view(item).substr(0, text.size());
        if (compared.size() == text.size() && compareNoCase(compared, text) == 0) return i;
    }
    return -1;
}

// What the value list acts on: a property holder (the selected property, or the one the
// current table cell carries) or a selected reference.
struct ValueTarget {
    ObjectRecord* holder = nullptr;
    ObjectRecord* ref = nullptr;
    bool cell = false;
    int row = -1;
    int column = -1;

    bool empty() const { return !holder && !ref; }
};

// Whether re-pointing a reference also refreshes the label of the property it stands under:
// always, or only when the reference is the property's value (its first child).
enum class RefLabel { kAlways, kIfFirstChild };

}  // namespace

// Setting a value from the value list: the steps choosing and typing share. A friend of the
// view, as it reads the view's modes and moves tree items.
class ValueSetter {
  public:
    explicit ValueSetter(KvoView& view) : view_(view), obj_(view.obj_) {}

    // The property holder or the reference the value list acts on.
    ValueTarget findTarget() const {
        ValueTarget target;
        if (view_.gridCellTarget) {
            if (!view_.hasTable_) return target;
            target.cell = true;
            view_.table_.currentCell(target.row, target.column);
            ObjectRecord* h = view_.table_.cellObject(target.row, target.column);
            if (Obj::isProperty(h)) target.holder = h;
            return target;
        }
        ObjectRecord* s = view_.selectedObject();
        if (Obj::isProperty(s))
            target.holder = s;
        else if (Obj::isRef(s))
            target.ref = s;
        return target;
    }

    // Points the target at v: a holder's value Ref is re-pointed, or made when it has no value
    // yet (an Entity value is refused with a message); a reference is re-pointed.
    void apply(const ValueTarget& target, ObjectRecord* v, RefLabel parentLabel) {
        if (!target.holder) {
            repointRef(target.ref, v, parentLabel);
            return;
        }
        ObjectRecord* h = target.holder;
        ObjectRecord* old = obj_.firstChildOf(h);
        if (!pointAt(h, old, v)) return;
        if (target.cell)
            showInCell(target, v, old);
        else
            showInTree(h, old);
    }

  private:
    bool pointAt(ObjectRecord* h, ObjectRecord* old, ObjectRecord* v) {
        if (!old) return obj_.createRef(h, v, kRef, 1) != nullptr;
        if (Obj::isRef(old)) {
            repoint(old, v);
            return true;
        }
        if (Obj::isEntity(old))
            view_.boxes_.show(kEntityValueRefused, kAppTitle, Buttons::kOk, Icon::kInformation);
        return false;
    }

    // Points the reference r at v. In the class/instance hierarchy an item stands under its
    // class's item, so r's item moves under v's (and r stays selected when it was); in the
    // parent/child hierarchy nothing moves.
    void repoint(ObjectRecord* r, ObjectRecord* v) {
        bool moves = view_.clsHierarchy && view_.itemOf(r);
        bool selected = moves && view_.selectedObject() == r;
        if (moves) view_.removeTreeItem(r);
        obj_.setCls(r, v);
        if (!moves) return;
        view_.insertTreeItem(v, r);
        if (selected) view_.showObject(r);
    }

    void repointRef(ObjectRecord* r, ObjectRecord* v, RefLabel parentLabel) {
        repoint(r, v);
        view_.refreshLabel(r);
        ObjectRecord* parent = obj_.parentOf(r);
        if (Obj::isProperty(parent) && (parentLabel == RefLabel::kAlways || !r->sibPrev))
            view_.refreshLabel(parent);
    }

    void showInTree(ObjectRecord* h, ObjectRecord* old) {
        view_.refreshLabel(h);
        ItemHandle item = view_.itemOf(h);
        ItemHandle first = item ? view_.tree_.firstChild(item) : 0;
        if (old && first && view_.tree_.object(first)) view_.refreshLabel(old);
    }

    void showInCell(const ValueTarget& target, ObjectRecord* v, ObjectRecord* old) {
        view_.table_.setCell(target.row, target.column, valueText(obj_, v), target.holder);
        view_.refreshLabel(target.holder);
        if (old) view_.refreshLabel(old);
        view_.table_.redraw();
    }

    KvoView& view_;
    Obj& obj_;
};

// ---- showing the selection ----------------------------------------------------------------

void KvoView::updateForSelection() {
    fillSelectionViews(values_, table_, -1, -1);
}

void KvoView::fillSelectionViews(ValueListControl& list, TableControl& table) {
    int row = -1;
    int column = -1;
    if (hasTable_ && gridCellTarget) table_.currentCell(row, column);
    fillSelectionViews(list, table, row, column);
}

void KvoView::fillSelectionViews(ValueListControl& list, TableControl& table, int row, int column) {
    ObjectRecord* s = selectedObject();
    if (!s) return;
    if (Obj::isProperty(s)) {
        ObjectRecord* first = obj_.firstChildOf(s);
        if (!first || Obj::isRef(first)) {
            ObjectRecord* k = obj_.entityCls(s);
            if (!k) return;
            fillValueList(list, k, obj_.clsOf(first));
        }
    } else if (Obj::isRef(s)) {
        ObjectRecord* k = obj_.entityCls(obj_.entityCls(s));
        if (!k) return;
        fillValueList(list, k, obj_.clsOf(s));
    } else {
        list.clear();
    }
    ObjIter it(obj_);
    ObjectRecord* c = obj_.clsOf(it.setMemberChildren(s));
    if (c)
        fillTable(table, s, c);
    else
        clearTable(table);
    // The cell the list acted on stays current, and the list its property's.
    if (row >= 0 && row < table.rowCount() && column >= 0 && column < table.columnCount()) {
        table.setCurrentCell(row, column);
        fillCellValueList(list, table.cellObject(row, column));
    }
}

// ---- value list ---------------------------------------------------------------------------

void KvoView::fillValueList(ObjectRecord* cls) {
    fillValueList(values_, cls, nullptr);
}

// The text field shows the value, as the list holds it.
void KvoView::fillValueList(ValueListControl& list, ObjectRecord* cls, ObjectRecord* value) {
    if (!cls) return;
    list.clear();
    std::vector<NewItem> items;
    ObjIter it(obj_);
    for (ObjectRecord* o = it.setInstances(cls); o; o = it.next())
        if (Obj::isEntity(o)) items.push_back({valueItemText(o), 0, o});
    list.addAll(std::move(items));
    if (value) list.setText(valueItemText(value));
}

void KvoView::fillCellValueList(ValueListControl& list, ObjectRecord* holder) {
    if (Obj::isProperty(holder))
        fillValueList(list, obj_.clsOf(obj_.clsOf(holder)), obj_.clsOf(obj_.firstChildOf(holder)));
}

std::u16string KvoView::valueItemText(ObjectRecord* obj) const {
    return valueListText(obj_, obj);
}

void KvoView::addValueItem(ObjectRecord* obj) {
    if (obj) values_.add(valueItemText(obj), obj);
}

ObjectRecord* KvoView::chosenValue() const {
    int index = values_.current();
    return index < 0 ? nullptr : values_.itemObject(index);
}

void KvoView::focusValueList() {
    values_.setFocus();
}

// ---- property table -----------------------------------------------------------------------

void KvoView::clearTable(TableControl& table) {
    if (!hasTable_) return;
    table.clear();
    table.redraw();
}

void KvoView::fillTable(TableControl& table, ObjectRecord* s, ObjectRecord* c) {
    if (!hasTable_ || !s || !c) return;
    clearTable(table);
    table.setFixed(1, 1);
    table.setRowHeight(0, kRowHeight);
    std::u16string heading = valueText(obj_, c);
    table.setCell(0, 0, heading, nullptr);

    ObjIter props(obj_);
    for (ObjectRecord* p = props.setPropChildren(c); p; p = props.next()) {
        ObjectRecord* valueCls = obj_.clsOf(obj_.clsOf(p));
        if (valueCls) heading = valueText(obj_, valueCls);
        table.setCell(0, table.appendColumn(), heading, nullptr);
    }
    if (table.columnCount() > 1) table.setColumnWidth(0, kHeadingColumnWidth);

    // The rows are counted first and appended at once. A property without a class ends the
    // fill at the first row.
    std::vector<ObjectRecord*> shown;
    ObjIter rows(obj_);
    for (ObjectRecord* r = rows.setClsChildren(s, c); r; r = rows.next())
        if (!Obj::isAlias(r)) shown.push_back(r);
    bool classless = false;
    for (ObjectRecord* p = props.setPropChildren(c); p; p = props.next())
        classless = classless || !obj_.clsOf(p);
    if (classless && shown.size() > 1) shown.erase(shown.begin() + 1, shown.end());
    int firstRow = table.appendRows(static_cast<int>(shown.size()), kRowHeight);
    // A fill that ends early has one row, too few to report progress on.
    for (size_t i = 0; i < shown.size(); ++i) {
        if (&table == &table_) fillProgress(u"Filling the table...", i, shown.size());
        ObjectRecord* r = shown[i];
        int row = firstRow + static_cast<int>(i);
        table.setCell(row, 0, valueText(obj_, r), nullptr);
        int column = 1;
        for (ObjectRecord* p = props.setPropChildren(c); p; p = props.next(), ++column) {
            ObjectRecord* propCls = obj_.clsOf(p);
            if (!propCls) return;  // ends the fill: no redraw, no header sorting
            ObjectRecord* h = obj_.findPropChild(r, propCls);
            ObjectRecord* value = obj_.firstChildOf(h);
            if (!value) continue;
            std::u16string text;
            obj_.getAsStrWithUom(value, text);
            table.setCell(row, column, text, h);
        }
    }
    if (&table == &table_) fillProgress(u"Filling the table...", shown.size(), shown.size());
    table.redraw();
    table.setHeaderSort(true);
}

// ---- applying a value ---------------------------------------------------------------------

void KvoView::applyChosenValue() {
    noteAction(u"Value");
    ValueSetter setter(*this);
    ValueTarget target = setter.findTarget();
    ObjectRecord* v = chosenValue();
    if (target.empty() || !v) return;
    setter.apply(target, v, RefLabel::kIfFirstChild);
}

void KvoView::applyTypedValue() {
    std::u16string text = typedText(values_);
    if (text.empty()) return;
    ValueSetter setter(*this);
    ValueTarget target = setter.findTarget();
    if (target.empty()) return;
    ObjectRecord* k =
        target.holder ? obj_.aliasedCls(target.holder) : obj_.clsOf(obj_.entityCls(target.ref));
    if (!k) return;

    ObjectRecord* v = nullptr;
    int index = findItem(values_, text, true);
    if (index >= 0) {
        values_.setCurrent(index);
        if (values_.current() != index) return;
        v = chosenValue();
        if (!v) return;
    } else {
        // A new value goes beside the class's first Entity instance, and stays even when
        // the holder then refuses it.
        ObjectRecord* place = obj_.parentOf(obj_.firstEntityInst(k));
        if (!place) return;
        v = obj_.newInstance(k, place, 1);
        if (!v) return;
        obj_.Data_setAsStr_(v, text, 0);
        addValueItem(v);
    }
    setter.apply(target, v, RefLabel::kAlways);
}

// ---- typing in the value list -------------------------------------------------------------

void KvoView::autoCompleteValue() {
    std::u16string typed = values_.text();
    int n = static_cast<int>(typed.size());
    int start = -1;
    int end = -1;
    values_.textSelection(start, end);
    int index = findItem(values_, typed, false);
    if (index >= 0) {
        values_.setCurrent(index);
        values_.setText(values_.itemText(index));
    } else {
        values_.setText(typed);
        if (start >= 0) values_.setTextSelection(start, end);
    }
    if (start < 0 || end >= n)
        values_.setTextSelection(n, static_cast<int>(values_.text().size()));
    else
        values_.setTextSelection(start, end);
}

void KvoView::onCellSelected(int row, int column) {
    if (!hasTable_) return;
    table_.setCurrentCell(row, column);
    ObjectRecord* h = table_.cellObject(row, column);
    if (!h) return;
    fillCellValueList(values_, h);
    gridCellTarget = true;
}

void KvoView::onValueListChosen(int index) {
    values_.setCurrent(index);
    if (values_.current() >= 0) values_.setText(values_.itemText(values_.current()));
    applyChosenValue();
}

void KvoView::onValueListEdited() {
    if (autoComplete) autoCompleteValue();
}

bool KvoView::onValueListKey(ListKey key) {
    autoComplete = true;
    switch (key) {
        case ListKey::kDelete:
        case ListKey::kBackspace:
            autoComplete = false;
            return false;
        case ListKey::kEnter:
            onCommand(cmd::kApplyButton);  // as the "S" button does
            return true;
        default:
            return false;
    }
}

}  // namespace kvo
