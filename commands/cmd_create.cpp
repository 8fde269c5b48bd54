// The object creation commands: the copy-as commands that fill the clipboard, the creation
// steps Paste runs for them, New Folder and the switch of a property's type.
#include "commands/command_support.h"
#include "commands/commands.h"

namespace kvo {

namespace {

// The message that refuses s as the base of an instance, reference or alias; empty when s
// can be instantiated (an Entity or an Alias).
std::u16string_view notInstantiable(const ObjectRecord* s) {
    if (Obj::isProperty(s)) return u"Can't instantiate a property.";
    if (Obj::isRef(s)) return u"Can't instantiate a obj ref.";
    if (Obj::isIncRef(s)) return u"Can't instantiate a obj inc ref.";
    return {};
}

// Builds a property from two records: one of kind k under t with the alias as its base, and below
// it a plain reference to the value. The alias's class decides which values the property can start
// with.
void addProperty(CommandServices& view, ObjectRecord* t, ObjectRecord* alias, uint32_t k) {
    if (!t || !Obj::isAlias(alias)) return;
    if (checkPropertyChild(view, t, view.state().clipObj, k)) return;
    Obj& obj = view.obj();
    ObjectRecord* propertyClass = obj.clsOf(alias);
    if (!propertyClass) return;
    // The first entity instance of the property class becomes the starting value. Without one
    // nothing is created, as the property would have nothing to refer to.
    ObjectRecord* value = obj.firstEntityInst(propertyClass);
    if (!value) {
        view.info(u"Can't add property. No inst of propCls exists.");
        return;
    }
    // A target holds at most one property for an alias made this way, so a second paste onto the
    // same target is refused here.
    if (obj.findPropChild(t, alias)) {
        std::u16string targetText, aliasText;
        obj.ObjData_getAsStr(t, targetText);
        obj.ObjData_getAsStr(alias, aliasText);
        view.info(targetText + u" already has the property " + aliasText);
        return;
    }
    ObjectRecord* property = obj.createRef(t, alias, k, 1);
    if (!property) return;
    obj.createRef(property, value, kRef, 1);
    // Offered only after the value reference has been made, so the property already has its value
    // when it is propagated.
    offerPropagation(view, property);
    view.insertTreeItem(t, property);
    view.selectTreeItem(property);
}

// Holding the root means making a new class; holding anything else means making an instance of it.
// Both paths end in label editing, so the user can name the new object at once.
void addInstanceAndEdit(CommandServices& view, ObjectRecord* cls, ObjectRecord* parent) {
    if (!cls || !parent || checkPropertyChild(view, parent, cls, kEntity)) return;
    Obj& obj = view.obj();
    if (cls->id != sys::kRoot) {
        ObjectRecord* instance = obj.newInstance(cls, parent, 1);
        if (!instance) return;
        obj.Data_setAsStr_(instance, u"", 0);
        view.insertTreeItem(parent, instance);
        view.selectTreeItem(instance);
        view.editLabel(instance);
        return;
    }
    ObjectRecord* newCls = obj.newClass(cls, parent, u"");
    if (!newCls || !newCls->parent) return;
    view.revealObject(newCls);
    view.selectTreeItem(newCls);
    view.editLabel(newCls);
    // Set for a new class only, once its label is being edited; the instance path has returned
    // before this.
    view.state().newClassPending = true;
}

// An alias carries text of its own, so its label opens for editing, which addReference does not
// do. No propagation is offered for it either.
void addAlias(CommandServices& view, ObjectRecord* held, ObjectRecord* target) {
    if (checkPropertyChild(view, target, held, kAlias)) return;
    ObjectRecord* alias = view.obj().createRef(target, held, kAlias, 1);
    if (!alias) return;
    view.insertTreeItem(target, alias);
    view.selectTreeItem(alias);
    view.editLabel(alias);
}

// Serves both kinds of reference. Any mode but ClipObjRef counts as an inclusion here, so callers
// must pass one of the two.
void addReference(CommandServices& view, int mode, ObjectRecord* held, ObjectRecord* target) {
    uint32_t k = mode == ClipObjRef ? kRef : kIncRef;
    if (checkPropertyChild(view, target, held, k)) return;
    Obj& obj = view.obj();
    if (obj.isParAncestor(target, held)) {
        view.info(kCircularReference);
        return;
    }
    // Only inclusions can form a ring of this kind. The held object itself is tested, as it is
    // what would be included; paste, which holds a finished reference, tests that reference's
    // class.
    if (mode == ClipIncRef && inclusionRingGuard(view, target, held)) return;
    ObjectRecord* ref = mode == ClipObjRef ? obj.createRef(target, held, kRef, 1)
                                           : obj.createIncRef(target, held, 1);
    if (!ref) return;
    offerPropagation(view, ref);
    view.insertTreeItem(target, ref);
    view.selectTreeItem(ref);
}

}  // namespace

// Creates nothing: it checks the selection and notes it with the mode for pasteCreation. Both
// fields are written at the very end, so a refusal leaves the earlier clipboard in place, unlike
// cutOrCopy.
void copyAs(CommandServices& view, int mode) {
    ObjectRecord* s = view.selectedObject();
    if (!s) {
        view.info(u"Please select object.");
        return;
    }
    ObjectRecord* held = s;
    // Needed beside notInstantiable, which lets an alias through: an alias can be the base of an
    // instance or a reference, but not of an inclusion.
    if (mode == ClipIncRef && !Obj::isEntity(s)) {
        view.info(u"Can't use obj to make inc ref. Select entity.");
        return;
    }
    if (mode == ClipPropVirtual || mode == ClipPropStatic) {
        // A property is made from an alias. When something else is selected, the alias found for
        // it is held instead, so the held object may differ from the selection.
        held = Obj::isAlias(s) ? s : view.obj().findClsAlias(s);
        if (!held) {
            view.info(u"Can't use obj to make property. Select alias.");
            return;
        }
    } else if (std::u16string_view refusal = notInstantiable(s); !refusal.empty()) {
        view.info(refusal);
        return;
    }
    view.state().clipObj = held;
    view.state().clipMode = mode;
}

// Called by paste for each mode that is neither cut nor copy. The clipboard stays filled, so one
// choice can be pasted under several targets. An unknown mode does nothing.
void pasteCreation(CommandServices& view, int mode, ObjectRecord* held, ObjectRecord* target) {
    switch (mode) {
        case ClipInstance:
            addInstanceAndEdit(view, held, target);
            return;
        case ClipPropVirtual:
            addProperty(view, target, held, kPropertyVirtual);
            return;
        case ClipPropStatic:
            addProperty(view, target, held, kPropertyStatic);
            return;
        case ClipAlias:
            addAlias(view, held, target);
            return;
        case ClipObjRef:
        case ClipIncRef:
            addReference(view, mode, held, target);
            return;
        default:
            return;
    }
}

// Works without the clipboard: a folder is an ordinary instance of the system folder class, made
// directly under the selection, and what was held for Paste stays held.
void addFolder(CommandServices& view) {
    if (clsHierarchyGuard(view)) return;
    ObjectRecord* s = view.selectedObject();
    ObjectRecord* folderCls = view.database().systemRef(sys::kFolder);
    if (!s || checkPropertyChild(view, s, folderCls, kEntity)) return;
    ObjectRecord* folder = view.obj().newInstance(folderCls, s, 1);
    if (!folder) return;
    view.insertTreeItem(s, folder);
    view.selectTreeItem(folder);
    view.editLabel(folder);
}

void togglePropertyType(CommandServices& view) {
    ObjectRecord* s = view.selectedObject();
    if (!Obj::isProperty(s)) return;
    view.obj().togglePropType(s);
    // The property keeps its place in the tree, so its item is refreshed and nothing is inserted
    // or selected anew.
    view.refreshItem(s);
}

}  // namespace kvo
