// Placement rules, property attachment and the object creation commands: the copy-as
// commands that fill the clipboard, and the creation steps Paste runs for them.
#include "storage/text.h"
#include "view/kvo_view.h"

namespace kvo {

namespace {

constexpr std::u16string_view kAppTitle = u"Kvo";
constexpr std::u16string_view kCircularReference = u"Can't add circular reference";

// The message that refuses s as the base of an instance, reference or alias; empty when s
// can be instantiated (an Entity or an Alias).
std::u16string_view notInstantiable(const ObjectRecord* s) {
    if (Obj::isProperty(s)) return u"Can't instantiate a property.";
    if (Obj::isRef(s)) return u"Can't instantiate a obj ref.";
    if (Obj::isIncRef(s)) return u"Can't instantiate a obj inc ref.";
    return {};
}

}  // namespace

void KvoView::info(std::u16string_view text, Icon icon) {
    boxes_.show(text, kAppTitle, Buttons::kOk, icon);
}

Answer KvoView::ask(std::u16string_view text, Buttons buttons, std::u16string_view caption) {
    return boxes_.show(text, caption, buttons, Icon::kQuestion);
}

// ---- placement rules ----------------------------------------------------------------------

bool KvoView::clsHierarchyGuard() {
    if (!clsHierarchy) return false;
    info(u"Invalid in class hierarchy.");
    return true;
}

bool KvoView::checkPropertyChild(ObjectRecord* t, ObjectRecord* x, uint32_t k) {
    if (!Obj::isProperty(t)) return false;
    if (k != kEntity && k != kRef) {
        info(u"Invalid child for Property.");
        return true;
    }
    ObjectRecord* alias = obj_.clsOf(t);
    ObjectRecord* propertyClass = Obj::isAlias(alias) ? obj_.clsOf(alias) : nullptr;
    if (!propertyClass) return true;
    if (obj_.isClsAncestorOrSelf(propertyClass, x)) return false;
    info(u"Invalid child for Property.");
    return true;
}

// Root's children are members of no class: offering to add them to "instances of Root"
// would copy them into every class and object of the database.
void KvoView::offerPropagation(ObjectRecord* member) {
    if (!member || !member->parent) return;
    ObjectRecord* owner = obj_.ownerOf(member);
    if (!owner || owner->id == sys::kRoot || !obj_.firstValuedInst(owner)) return;
    std::u16string memberText, ownerText;
    obj_.ObjData_getAsStr(member, memberText);
    obj_.ObjData_getAsStr(owner, ownerText);
    if (ask(u"Add " + quoted(memberText) + u" to instances of " + quoted(ownerText) + u" also?",
            Buttons::kYesNo) == Answer::kYes)
        obj_.propagate(member, nullptr);
}

void KvoView::addProperty(ObjectRecord* t, ObjectRecord* alias, uint32_t k) {
    if (!t || !Obj::isAlias(alias)) return;
    if (checkPropertyChild(t, clipObj, k)) return;
    ObjectRecord* propertyClass = obj_.clsOf(alias);
    if (!propertyClass) return;
    ObjectRecord* value = obj_.firstEntityInst(propertyClass);
    if (!value) {
        info(u"Can't add property. No inst of propCls exists.");
        return;
    }
    if (obj_.findPropChild(t, alias)) {
        std::u16string targetText, aliasText;
        obj_.ObjData_getAsStr(t, targetText);
        obj_.ObjData_getAsStr(alias, aliasText);
        info(targetText + u" already has the property " + aliasText);
        return;
    }
    ObjectRecord* property = obj_.createRef(t, alias, k, 1);
    if (!property) return;
    obj_.createRef(property, value, kRef, 1);
    offerPropagation(property);
    insertTreeItem(t, property);
    selectTreeItem(property);
}

void KvoView::addInstanceAndEdit(ObjectRecord* cls, ObjectRecord* parent) {
    if (!cls || !parent || checkPropertyChild(parent, cls, kEntity)) return;
    if (cls->id != sys::kRoot) {
        ObjectRecord* instance = obj_.newInstance(cls, parent, 1);
        if (!instance) return;
        obj_.Data_setAsStr_(instance, u"", 0);
        insertTreeItem(parent, instance);
        selectTreeItem(instance);
        editLabel(instance);
        return;
    }
    ObjectRecord* newCls = obj_.newClass(cls, parent, u"");
    if (!newCls || !newCls->parent) return;
    revealObject(newCls);
    selectTreeItem(newCls);
    editLabel(newCls);
    newClassPending = true;
}

// ---- copy-as commands ---------------------------------------------------------------------

void KvoView::copyAs(int mode) {
    ObjectRecord* s = selectedObject();
    if (!s) {
        info(u"Please select object.");
        return;
    }
    ObjectRecord* held = s;
    if (mode == ClipIncRef && !Obj::isEntity(s)) {
        info(u"Can't use obj to make inc ref. Select entity.");
        return;
    }
    if (mode == ClipPropVirtual || mode == ClipPropStatic) {
        held = Obj::isAlias(s) ? s : obj_.findClsAlias(s);
        if (!held) {
            info(u"Can't use obj to make property. Select alias.");
            return;
        }
    } else if (std::u16string_view refusal = notInstantiable(s); !refusal.empty()) {
        info(refusal);
        return;
    }
    clipObj = held;
    clipMode = mode;
}

void KvoView::pasteCreation(int mode, ObjectRecord* held, ObjectRecord* target) {
    switch (mode) {
        case ClipInstance:
            addInstanceAndEdit(held, target);
            return;
        case ClipPropVirtual:
            addProperty(target, held, kPropertyVirtual);
            return;
        case ClipPropStatic:
            addProperty(target, held, kPropertyStatic);
            return;
        case ClipAlias: {
            if (checkPropertyChild(target, held, kAlias)) return;
            ObjectRecord* alias = obj_.createRef(target, held, kAlias, 1);
            if (!alias) return;
            insertTreeItem(target, alias);
            selectTreeItem(alias);
            editLabel(alias);
            return;
        }
        case ClipObjRef:
        case ClipIncRef: {
            uint32_t k = mode == ClipObjRef ? kRef : kIncRef;
            if (checkPropertyChild(target, held, k)) return;
            if (obj_.isParAncestor(target, held)) {
                info(kCircularReference);
                return;
            }
            if (mode == ClipIncRef && inclusionRingGuard(target, held)) return;
            ObjectRecord* ref = mode == ClipObjRef ? obj_.createRef(target, held, kRef, 1)
                                                   : obj_.createIncRef(target, held, 1);
            if (!ref) return;
            offerPropagation(ref);
            insertTreeItem(target, ref);
            selectTreeItem(ref);
            return;
        }
        default:
            return;
    }
}

bool KvoView::inclusionRingGuard(ObjectRecord* t, ObjectRecord* target) {
    if (!obj_.inclusionClosesRing(t, target)) return false;
    info(kCircularReference);
    return true;
}

void KvoView::addFolder() {
    if (clsHierarchyGuard()) return;
    ObjectRecord* s = selectedObject();
    ObjectRecord* folderCls = db_.systemRef(sys::kFolder);
    if (!s || checkPropertyChild(s, folderCls, kEntity)) return;
    ObjectRecord* folder = obj_.newInstance(folderCls, s, 1);
    if (!folder) return;
    insertTreeItem(s, folder);
    selectTreeItem(folder);
    editLabel(folder);
}

void KvoView::togglePropertyType() {
    ObjectRecord* s = selectedObject();
    if (!Obj::isProperty(s)) return;
    obj_.togglePropType(s);
    if (ItemHandle item = itemOf(s)) {
        refreshLabel(s);
        tree_.setIcon(item, itemIcon(s));
    }
}

}  // namespace kvo
