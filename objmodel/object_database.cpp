/*
 * Gives a new file its system objects and hands the sorting of instance lists to the object model.
 * The objects are made in two passes: first each is linked under its parent as an instance of
 * Root, then each is moved to its own class, when all the classes are in place.
 */
#include "objmodel/object_database.h"

#include "storage/system_schema.h"

namespace kvo {

void ObjectDatabase::orderInstanceLists(bool everyList) {
    obj_.rebuildInstIndex(findById(sys::kRoot), everyList);
}

void ObjectDatabase::createSystemObject(ObjId id, ObjId parentId, ObjType objType,
                                        DataType dataType, std::u16string_view name) {
    ObjectRecord* r = findById(id);
    ObjectRecord* parent = findById(parentId);
    if (!r || !parent) return;
    obj_.linkChildLast(r, parent);
    obj_.linkInstFirst(r, systemRef(sys::kRoot));
    r->id = id;
    r->qty = 1;
    Obj::setObjType(r, objType);
    Obj::setDataType(r, dataType);
    // The name comes last, because setText refuses an object that has no class or no text DataType
    // yet.
    if (dataType == kText) obj_.setText(r, name);
}

void ObjectDatabase::setSystemClass(ObjId id, ObjId classId) {
    ObjectRecord* r = findById(id);
    ObjectRecord* cls = findById(classId);
    if (!r || !cls) return;
    obj_.unlinkInst(r);
    obj_.linkInstFirst(r, cls);
}

// Runs with the instance index off, so naming the objects leaves their lists unsorted for
// createFile to sort in one pass afterwards.
void ObjectDatabase::createSystemObjects() {
    ObjectRecord* root = systemRef(sys::kRoot);
    root->qty = 1;
    Obj::setObjType(root, kEntity);
    Obj::setDataType(root, kText);
    obj_.setText(root, kRootName);

    for (const SystemObjectRow& r : systemObjectRows())
        createSystemObject(r.id, r.parent, r.objType, r.dataType, r.name);
    // Ids that no row gave a parent are filed under kSpares. Each id in the range must already
    // have a record, as the result of findById is used unchecked.
    for (ObjId id = 2; id <= sys::kLastSystemId; ++id)
        if (!findById(id)->parent)
            createSystemObject(id, sys::kSpares, kEntity, kUnInitialized, {});

    for (const SystemObjectRow& r : systemObjectRows())
        setSystemClass(r.id, r.cls);
    uint32_t sparesLink = linkOf(findById(sys::kSpares));
    for (ObjId id = 2; id <= sys::kLastSystemId; ++id)
        if (findById(id)->parent == sparesLink) setSystemClass(id, sys::kSpare);
}

}  // namespace kvo
