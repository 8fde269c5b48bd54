// In-place editing of a tree item's label: how a new object is named, an object renamed and
// a quantity typed.
#include <utility>

#include "storage/text.h"
#include "view/kvo_view.h"

namespace kvo {

namespace {

constexpr size_t kMaxEditLength = kMaxTextLength;  // a label edits a text value

// Edited texts lose their trailing white space, as the platform's string trimming does.
std::u16string_view trimEnd(std::u16string_view t) {
    while (!t.empty() &&
           (t.back() == u' ' || t.back() == u'\t' || t.back() == u'\r' || t.back() == u'\n'))
        t.remove_suffix(1);
    return t;
}

// The number formed by the leading decimal digits of t; false when t does not start with one.
bool leadingQuantity(std::u16string_view t, int32_t& qty) {
    if (t.empty() || t.front() < u'0' || t.front() > u'9') return false;
    qty = parseLeadingInt(t);
    return true;
}

}  // namespace

bool KvoView::beginLabelEdit(std::u16string& text) {
    ObjectRecord* s = selectedObject();
    if (!s) return false;
    if ((Obj::isProperty(s) || Obj::isRef(s)) && !state_.qtyEditMode) {
        focusValueList();
        return false;
    }
    if (Obj::isSystem(s)) {
        info(u"Sys obj not editable");
        return false;
    }
    if (Obj::isAlias(s))
        obj_.ObjData_getAsStr(s, text);
    else if (Obj::isRef(s) || Obj::isIncRef(s) || state_.qtyEditMode)
        text = formatInt(s->qty);
    else
        obj_.ObjData_getAsStr(s, text);
    labelEditStart_ = text;
    return true;
}

void KvoView::endLabelEdit(std::u16string_view typed) {
    ObjectRecord* s = selectedObject();
    if (!s || Obj::isSystem(s)) return;
    bool editsQty = !Obj::isAlias(s) && (Obj::isRef(s) || Obj::isIncRef(s) || state_.qtyEditMode);
    bool namesFolder = std::exchange(state_.newClassPending, false);
    if (state_.qtyEditMode && Obj::isEntity(s)) state_.qtyEditMode = false;
    std::u16string_view t = trimEnd(typed);
    // Closed on the text it started with, the editor changes nothing.
    if (t == trimEnd(labelEditStart_)) return;
    noteAction(u"Edit");
    if (t.size() > kMaxEditLength) {
        boxes_.show(
            u"Text limited to " + formatInt(static_cast<int32_t>(kMaxEditLength)) + u" chars.",
            kAppTitle, Buttons::kOk, Icon::kNone);
        t = prefixWithin(t, kMaxEditLength);
    }
    if (editsQty) {
        int32_t qty;
        if (leadingQuantity(t, qty)) s->qty = qty;
    } else {
        obj_.Data_setAsStr_(s, t, 0);
    }
    refreshLabel(s);
    if (!namesFolder) return;
    if (ObjectRecord* folder = obj_.parentOf(s)) {
        obj_.Data_setAsStr_(folder, t, 0);
        refreshLabel(folder);
    }
}

}  // namespace kvo
