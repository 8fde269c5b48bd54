// The one-object clipboard: Cut, Copy, Paste and PasteX.
#include "view/kvo_view.h"

namespace kvo {

void KvoView::cutOrCopy(bool cut) {
    ObjectRecord* s = selectedObject();
    if (!s) return;
    clipMode = ClipNone;
    if (s->id == sys::kRoot) {
        info(cut ? u"Can't cut this object" : u"Can't copy this obj", Icon::kInformation);
        return;
    }
    clipObj = s;
    clipMode = cut ? ClipCut : ClipCopy;
}

void KvoView::paste() {
    ObjectRecord* t = selectedObject();
    if (!t) return;
    ObjectRecord* h = heldObject();
    if (clipMode == ClipNone || !h) {
        info(u"Please Cut/Copy/Inst/Ref prior to Paste", Icon::kInformation);
        return;
    }
    if (clsHierarchy) {
        if (clipMode != ClipCut) {
            clsHierarchyGuard();
            return;
        }
        if (obj_.isClsAncestorOrSelf(h, t)) {
            info(u"Can't paste under itself.", Icon::kInformation);
            return;
        }
        removeTreeItem(h);
        obj_.moveToCls(h, t);
        insertTreeItem(t, h);
        selectTreeItem(h);
        clipObj = nullptr;
        clipMode = ClipNone;
        return;
    }
    switch (clipMode) {
        case ClipCut:
            if (obj_.isParAncestorOrSelf(h, t)) {
                info(u"Can't paste under itself.", Icon::kInformation);
                return;
            }
            if (checkPropertyChild(t, h, Obj::getObjType(h))) return;
            if (Obj::isIncRef(h) && inclusionRingGuard(t, obj_.clsOf(h))) return;
            removeTreeItem(h);
            obj_.moveToParent(h, t);
            offerPropagation(h);
            insertTreeItem(t, h);
            selectTreeItem(h);
            clipObj = nullptr;
            clipMode = ClipNone;
            return;
        case ClipCopy: {
            if (checkPropertyChild(t, h, Obj::getObjType(h))) return;
            if (Obj::isIncRef(h) && inclusionRingGuard(t, obj_.clsOf(h))) return;
            ObjectRecord* copy = obj_.deepCopy(h, t, Obj::kUnlimitedDepth, nullptr);
            if (!copy) return;
            offerPropagation(copy);
            insertTreeItem(t, copy);
            selectTreeItem(copy);
            return;
        }
        default:
            pasteCreation(clipMode, h, t);
            return;
    }
}

void KvoView::pasteX() {
    ObjectRecord* t = selectedObject();
    ObjectRecord* h = heldObject();
    if (!t || !h) return;
    if (clsHierarchyGuard()) return;
    if (clipMode != ClipCopy) {
        info(u"Invalid PasteX");
        return;
    }
    if (t->id == sys::kRoot) return;
    if (Obj::isIncRef(h) && inclusionRingGuard(t, obj_.clsOf(h))) return;
    int copies = 1;
    int depth = 1;
    if (!dialogs_.pasteX(copies, depth)) return;
    ObjectRecord* last = nullptr;
    constexpr int kCopiesPerStep = 1000;
    for (int i = 0; i < copies; ++i) {
        if (i % kCopiesPerStep == 0) dialogs_.progress(u"Pasting copies...", i, copies);
        last = obj_.deepCopy(h, t, depth, nullptr);
        if (!last) break;  // out of space: the copies made stay, the tree is left alone
    }
    dialogs_.progress(u"Pasting copies...", copies, copies);
    if (!last) return;
    offerPropagation(last);
    if (copies == 1)
        insertTreeItem(t, last);
    else
        refillChildren(t);
    selectTreeItem(last);
}

}  // namespace kvo
