// The rules that refuse placing an object somewhere, and the offer to propagate a new member.
#include "commands/command_support.h"
#include "storage/text.h"

namespace kvo {

bool clsHierarchyGuard(CommandServices& view) {
    if (!view.classHierarchyShown()) return false;
    view.info(u"Invalid in class hierarchy.");
    return true;
}

bool checkPropertyChild(CommandServices& view, ObjectRecord* t, ObjectRecord* x, uint32_t k) {
    if (!Obj::isProperty(t)) return false;
    if (k != kEntity && k != kRef) {
        view.info(u"Invalid child for Property.");
        return true;
    }
    Obj& obj = view.obj();
    ObjectRecord* alias = obj.clsOf(t);
    ObjectRecord* propertyClass = Obj::isAlias(alias) ? obj.clsOf(alias) : nullptr;
    if (!propertyClass) return true;
    if (obj.isClsAncestorOrSelf(propertyClass, x)) return false;
    view.info(u"Invalid child for Property.");
    return true;
}

bool inclusionRingGuard(CommandServices& view, ObjectRecord* t, ObjectRecord* target) {
    if (!view.obj().inclusionClosesRing(t, target)) return false;
    view.info(kCircularReference);
    return true;
}

// Root's children are members of no class: offering to add them to "instances of Root"
// would copy them into every class and object of the database.
void offerPropagation(CommandServices& view, ObjectRecord* member) {
    if (!member || !member->parent) return;
    Obj& obj = view.obj();
    ObjectRecord* owner = obj.ownerOf(member);
    if (!owner || owner->id == sys::kRoot || !obj.firstValuedInst(owner)) return;
    std::u16string memberText, ownerText;
    obj.ObjData_getAsStr(member, memberText);
    obj.ObjData_getAsStr(owner, ownerText);
    if (view.ask(
            u"Add " + quoted(memberText) + u" to instances of " + quoted(ownerText) + u" also?",
            Buttons::kYesNo) == Answer::kYes)
        obj.propagate(member, nullptr);
}

}  // namespace kvo
