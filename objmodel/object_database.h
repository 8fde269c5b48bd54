// ObjectDatabase: the Database that owns its object model, the one every program opens.
//
// A Database moves, creates and checks records; this class gives it what needs the object
// model: the order of values in instance lists (compareObjs and the sort), and the links and
// names of the system objects of a new file. It owns one Obj, bound to itself, for as long
// as it lives; any other Obj over the same database is interchangeable with it.
#pragma once

#include "objmodel/obj.h"
#include "storage/database.h"

namespace kvo {

class ObjectDatabase final : public Database {
  public:
    ObjectDatabase() : obj_(*this) {}
    // Closes the file while the object model is still there to merge what waits for it.
    ~ObjectDatabase() override { closeFile(); }
    ObjectDatabase(const ObjectDatabase&) = delete;
    ObjectDatabase& operator=(const ObjectDatabase&) = delete;

    Obj& obj() { return obj_; }
    const Obj& obj() const { return obj_; }

    double compareRecords(const ObjectRecord* a, const ObjectRecord* b) const override {
        return obj_.compareObjs(a, b);
    }

  private:
    void createSystemObjects() override;
    void orderInstanceLists(bool everyList) override;
    void mergePendingMembers() override { obj_.mergeAllPending(); }
    // Makes record `id` a child of `parentId` and an instance of Root with the given types and
    // (for a Text) name.
    void createSystemObject(ObjId id, ObjId parentId, ObjType objType, DataType dataType,
                            std::u16string_view name);
    // Moves record `id` from Root's instances to those of `classId`.
    void setSystemClass(ObjId id, ObjId classId);

    Obj obj_;
};

}  // namespace kvo
