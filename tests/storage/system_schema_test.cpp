#include "storage/system_schema.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "objmodel/obj_iter.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

class SystemSchema : public test::TempDbTest {
  protected:
    std::vector<ObjId> childIds(ObjId parent) {
        std::vector<ObjId> ids;
        ObjIter it(obj_);
        for (ObjectRecord* c = it.setChildren(byId(parent)); c; c = it.next())
            ids.push_back(c->id);
        return ids;
    }
    std::u16string text(ObjId id) {
        std::u16string out;
        obj_.ObjData_getAsStr(byId(id), out);
        return out;
    }
};

TEST_F(SystemSchema, EveryRowHasItsParentClassTypesAndName) {
    for (const SystemObjectRow& row : systemObjectRows()) {
        ObjectRecord* r = byId(row.id);
        ASSERT_NE(r, nullptr) << row.id;
        EXPECT_EQ(obj_.parentOf(r), byId(row.parent)) << row.id;
        EXPECT_EQ(obj_.clsOf(r), byId(row.cls)) << row.id;
        EXPECT_EQ(Obj::getObjType(r), row.objType) << row.id;
        EXPECT_EQ(Obj::getDataType(r), row.dataType) << row.id;
        EXPECT_EQ(r->qty, 1) << row.id;
        EXPECT_EQ(r->treeItem, 0u) << row.id;
        if (row.dataType == kText)
            EXPECT_EQ(obj_.getText(r), row.name) << row.id;
        else
            EXPECT_EQ(r->data, 0u) << row.id;
    }
    ObjectRecord* root = byId(sys::kRoot);
    EXPECT_EQ(root->parent, 0u);
    EXPECT_EQ(root->cls, 0u);
    EXPECT_EQ(obj_.getText(root), u"Root");
}

TEST_F(SystemSchema, ChildrenStandInTableOrder) {
    std::map<ObjId, std::vector<ObjId>> expected;
    for (const SystemObjectRow& row : systemObjectRows())
        expected[row.parent].push_back(row.id);
    for (ObjId id = 2; id <= 255; ++id)
        if (byId(id)->parent == db_.linkOf(byId(sys::kSpares)))
            expected[sys::kSpares].push_back(id);
    for (const auto& [parent, ids] : expected)
        EXPECT_EQ(childIds(parent), ids) << parent;
    EXPECT_EQ(childIds(sys::kRoot), (std::vector<ObjId>{15, 19, 11}));
    EXPECT_EQ(childIds(sys::kSystem), (std::vector<ObjId>{10, 13, 12, 14, 18, 20}));
    EXPECT_EQ(childIds(sys::kUomInstances), (std::vector<ObjId>{38, 37}));
}

TEST_F(SystemSchema, SparesAreTheRemainingIds) {
    std::set<ObjId> named{1};
    for (const SystemObjectRow& row : systemObjectRows())
        named.insert(row.id);
    std::vector<ObjId> spares;
    for (ObjId id = 2; id <= 255; ++id)
        if (!named.count(id)) spares.push_back(id);
    ASSERT_EQ(spares.size(), 186u);
    EXPECT_EQ(childIds(sys::kSpares), spares);
    for (ObjId id : spares) {
        ObjectRecord* r = byId(id);
        EXPECT_EQ(obj_.clsOf(r), byId(sys::kSpare));
        EXPECT_EQ(Obj::getObjType(r), kEntity);
        EXPECT_EQ(Obj::getDataType(r), kUnInitialized);
        EXPECT_EQ(r->data, 0u);
        EXPECT_EQ(r->qty, 1);
    }
    EXPECT_EQ(byId(sys::kSpare)->instQty, 186);
}

TEST_F(SystemSchema, InstanceListsAreCountedAndSorted) {
    struct Case {
        ObjId cls;
        int32_t count;
    };
    for (Case c : {Case{sys::kRoot, 7}, Case{sys::kFolder, 11}, Case{sys::kObjType, 6},
                   Case{sys::kDataType, 10}, Case{sys::kPrimitive, 6}, Case{sys::kQuery, 26},
                   Case{sys::kUom, 2}, Case{sys::kMyData, 0}})
        EXPECT_EQ(byId(c.cls)->instQty, c.count) << c.cls;

    for (ObjId id = 1; id <= 255; ++id) {
        ObjectRecord* cls = byId(id);
        int32_t count = 0;
        ObjectRecord* prev = nullptr;
        ObjIter it(obj_);
        for (ObjectRecord* i = it.setInstances(cls); i; i = it.next(), ++count) {
            EXPECT_EQ(obj_.clsSibPrevOf(i), prev) << id;
            if (prev) {
                EXPECT_LT(obj_.compareObjs(prev, i), 0) << id;
            }
            prev = i;
        }
        EXPECT_EQ(obj_.lastInstOf(cls), prev) << id;
        EXPECT_EQ(cls->instQty, count) << id;
        EXPECT_EQ(Obj::getIndexState(cls), count ? kSorted : kUnsorted) << id;
    }
    // Root's instances in value order: DataType, Folder, ObjType, Primitive, Query, Spare, Uom.
    std::vector<ObjId> rootOrder;
    ObjIter it(obj_);
    for (ObjectRecord* i = it.setInstances(byId(sys::kRoot)); i; i = it.next())
        rootOrder.push_back(i->id);
    EXPECT_EQ(rootOrder, (std::vector<ObjId>{4, 5, 3, 2, 70, 7, 6}));
    // Uom's list: the Entity 37 before the Alias 38.
    EXPECT_EQ(obj_.firstInstOf(byId(sys::kUom)), byId(sys::kUomNull));
}

TEST_F(SystemSchema, NamesFillTheHeapInCreationOrder) {
    EXPECT_EQ(systemNameBytes(), 1360u);
    uint32_t end = db_.offsetOf(db_.header(kHdrDataEnd));
    std::vector<ObjId> order{1};
    for (const SystemObjectRow& row : systemObjectRows())
        if (row.dataType == kText) order.push_back(row.id);
    ASSERT_EQ(order.size(), 67u);
    for (ObjId id : order) {
        ObjectRecord* r = byId(id);
        std::u16string_view name = obj_.getText(r);
        uint32_t bytes = textBlockBytes(static_cast<uint32_t>(name.size()));
        end -= bytes;
        ASSERT_EQ(db_.offsetOf(r->data), end + 4) << id;
        int32_t capacity;
        std::memcpy(&capacity, db_.at<std::byte>(r->data - 4), 4);
        EXPECT_EQ(capacity, static_cast<int32_t>(name.size())) << id;
        // Terminator and padding are zero.
        auto* tail = db_.at<std::byte>(r->data) + 2 * name.size();
        for (uint32_t b = 0; b < bytes - 4 - 2 * name.size(); ++b)
            EXPECT_EQ(tail[b], std::byte{0}) << id;
    }
    EXPECT_EQ(end, db_.offsetOf(db_.header(kHdrHeapTop)));
}

TEST_F(SystemSchema, SystemRefsReachTheirRecords) {
    ASSERT_EQ(systemRefIds().size(), 50u);
    for (ObjId id : systemRefIds())
        EXPECT_EQ(db_.systemRef(id), byId(id)) << id;
    EXPECT_EQ(db_.systemRef(8), nullptr);
    EXPECT_EQ(db_.systemRef(0), nullptr);
    EXPECT_EQ(db_.systemRef(256), nullptr);
}

}  // namespace
}  // namespace kvo
