// The one-object clipboard: Cut, Copy, Paste and PasteX.
#include "commands/command_support.h"
#include "commands/commands.h"

namespace kvo {

// Cutting changes nothing in the model: this only notes the object and the mode, and paste or
// pasteX does the work later. A cut object therefore stays where it is until it is pasted.
void cutOrCopy(CommandServices& view, bool cut) {
    ObjectRecord* s = view.selectedObject();
    if (!s) return;
    CommandState& state = view.state();
    // Cleared before the root test, so a refused cut or copy also ends the earlier choice and the
    // next Paste asks for a new one.
    state.clipMode = ClipNone;
    if (s->id == sys::kRoot) {
        view.info(cut ? u"Can't cut this object" : u"Can't copy this obj", Icon::kInformation);
        return;
    }
    state.clipObj = s;
    state.clipMode = cut ? ClipCut : ClipCopy;
}

namespace {

// Paste in the class/instance hierarchy: only a cut object moves, to another class.
void pasteIntoClass(CommandServices& view, ObjectRecord* h, ObjectRecord* t) {
    CommandState& state = view.state();
    if (state.clipMode != ClipCut) {
        clsHierarchyGuard(view);
        return;
    }
    // Refuses a target that is the held object or lies below it by class, since the move would
    // close a loop in the hierarchy.
    if (view.obj().isClsAncestorOrSelf(h, t)) {
        view.info(u"Can't paste under itself.", Icon::kInformation);
        return;
    }
    view.removeTreeItem(h);
    view.obj().moveToCls(h, t);
    view.insertTreeItem(t, h);
    view.selectTreeItem(h);
    // One paste uses up a cut. The copy branch of paste leaves the clipboard filled, so a copy can
    // be pasted again.
    state.clipObj = nullptr;
    state.clipMode = ClipNone;
}

}  // namespace

void paste(CommandServices& view) {
    ObjectRecord* t = view.selectedObject();
    if (!t) return;
    CommandState& state = view.state();
    ObjectRecord* h = state.heldObject();
    if (state.clipMode == ClipNone || !h) {
        view.info(u"Please Cut/Copy/Inst/Ref prior to Paste", Icon::kInformation);
        return;
    }
    // Decided before the switch, so copies and the creation modes never run while the class
    // hierarchy is shown.
    if (view.classHierarchyShown()) {
        pasteIntoClass(view, h, t);
        return;
    }
    Obj& obj = view.obj();
    switch (state.clipMode) {
        case ClipCut:
            if (obj.isParAncestorOrSelf(h, t)) {
                view.info(u"Can't paste under itself.", Icon::kInformation);
                return;
            }
            // All refusals come before removeTreeItem, so a refused paste leaves the tree, the
            // model and the clipboard as they were.
            if (checkPropertyChild(view, t, h, Obj::getObjType(h))) return;
            // The ring test takes the class of the held inclusion reference, not the reference
            // itself: the target must not end up including itself through what h includes.
            if (Obj::isIncRef(h) && inclusionRingGuard(view, t, obj.clsOf(h))) return;
            view.removeTreeItem(h);
            obj.moveToParent(h, t);
            offerPropagation(view, h);
            view.insertTreeItem(t, h);
            view.selectTreeItem(h);
            state.clipObj = nullptr;
            state.clipMode = ClipNone;
            return;
        case ClipCopy: {
            if (checkPropertyChild(view, t, h, Obj::getObjType(h))) return;
            if (Obj::isIncRef(h) && inclusionRingGuard(view, t, obj.clsOf(h))) return;
            ObjectRecord* copy = obj.deepCopy(h, t, Obj::kUnlimitedDepth, nullptr);
            if (!copy) return;
            offerPropagation(view, copy);
            view.insertTreeItem(t, copy);
            view.selectTreeItem(copy);
            return;
        }
        default:
            // The remaining modes are those set by copyAs; pasteCreation makes a new object from h
            // under t.
            pasteCreation(view, state.clipMode, h, t);
            return;
    }
}

void pasteX(CommandServices& view) {
    ObjectRecord* t = view.selectedObject();
    ObjectRecord* h = view.state().heldObject();
    if (!t || !h) return;
    if (clsHierarchyGuard(view)) return;
    if (view.state().clipMode != ClipCopy) {
        view.info(u"Invalid PasteX");
        return;
    }
    if (t->id == sys::kRoot) return;
    Obj& obj = view.obj();
    if (Obj::isIncRef(h) && inclusionRingGuard(view, t, obj.clsOf(h))) return;
    int copies = 1;
    int depth = 1;
    Dialogs& dialogs = view.dialogs();
    if (!dialogs.pasteX(copies, depth)) return;
    ObjectRecord* last = nullptr;
    constexpr int kCopiesPerStep = 1000;
    for (int i = 0; i < copies; ++i) {
        // Progress is reported once per thousand copies: for 2500 copies at 0, 1000 and 2000, then
        // at 2500 after the loop. With a count of zero the loop makes nothing and last stays null.
        if (i % kCopiesPerStep == 0) dialogs.progress(u"Pasting copies...", i, copies);
        last = obj.deepCopy(h, t, depth, nullptr);
        if (!last) break;  // out of space: the copies made stay, the tree is left alone
    }
    dialogs.progress(u"Pasting copies...", copies, copies);
    if (!last) return;
    offerPropagation(view, last);
    // A single copy gets its own tree item; after several, the children of t are filled again once
    // instead of being inserted one by one.
    if (copies == 1)
        view.insertTreeItem(t, last);
    else
        view.refillChildren(t);
    view.selectTreeItem(last);
}

}  // namespace kvo
