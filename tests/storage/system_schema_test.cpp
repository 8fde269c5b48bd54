/*
 * Checks the system objects, ids 1 to 255, that a new database is given, comparing their records
 * with the table of system rows and with fixed ids and counts. The fixture's tests read an open
 * database through its object model and follow the parent, sibling and instance links. One test
 * stands apart: it creates a file, drops the database object and parses the raw bytes, because
 * opening moves the names. The two heap tests thus pin down both orders, as created and as opened.
 */
#include "storage/system_schema.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include "objmodel/obj_iter.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

class SystemSchema : public test::TempDbTest {
  protected:
    // Follows the sibling links, so comparing the result catches a wrong order as well as a
    // missing or extra child. A parent without children gives an empty list.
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
        // Only a text row has a heap block; with other types a nonzero data word would be a stray
        // link.
        if (row.dataType == kText)
            EXPECT_EQ(obj_.getText(r), row.name) << row.id;
        else
            EXPECT_EQ(r->data, 0u) << row.id;
    }
    // Root is checked apart from the rows, since zero links stand for having neither parent nor
    // class.
    ObjectRecord* root = byId(sys::kRoot);
    EXPECT_EQ(root->parent, 0u);
    EXPECT_EQ(root->cls, 0u);
    EXPECT_EQ(obj_.getText(root), u"Root");
}

TEST_F(SystemSchema, ChildrenStandInTableOrder) {
    std::map<ObjId, std::vector<ObjId>> expected;
    for (const SystemObjectRow& row : systemObjectRows())
        expected[row.parent].push_back(row.id);
    // Spares are not in the table, so their expected order is by rising id. The parent field holds
    // a link, not an id, and is compared with the link of the parent record.
    for (ObjId id = 2; id <= 255; ++id)
        if (byId(id)->parent == db_.linkOf(byId(sys::kSpares)))
            expected[sys::kSpares].push_back(id);
    for (const auto& [parent, ids] : expected)
        EXPECT_EQ(childIds(parent), ids) << parent;
    // Literal ids catch a change in the table itself, which the loop above would simply follow.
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
    // 255 ids less Root and the 68 rows leave 186.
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
    // The counts listed here add up to 68; with the 186 spares that makes 254, one for each record
    // except Root, which has no class.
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
                // Strictly below zero: two neighbours that compare as equal would fail too.
                EXPECT_LT(obj_.compareObjs(prev, i), 0) << id;
            }
            prev = i;
        }
        // After the walk prev is the last instance reached, or null for a class without instances,
        // so this ties the stored end of the list to its links.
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

// The heap as createFile leaves it, read from the file without opening it: the names in
// creation order from the end of the file down, each block cut to its name.
TEST(SystemSchemaFile, NamesFillTheHeapInCreationOrder) {
    std::string path = test::tempDbPath("names");
    {
        // The inner scope destroys the database object before the file is read back.
        ObjectDatabase db;
        db.setPath(path);
        ASSERT_EQ(db.createFile(kDefaultFileSize), kCreateOk);
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::remove(path.c_str());
    auto wordAt = [&](uint32_t offset) {
        uint32_t w;
        std::memcpy(&w, bytes.data() + offset, 4);
        return w;
    };
    // Links are stored as base plus file offset, so each one has the base subtracted before it is
    // used as a position in bytes.
    uint32_t base = wordAt(4);
    uint32_t recordBase = wordAt(16) - base;
    std::vector<std::pair<ObjId, std::u16string_view>> order{{1, u"Root"}};
    for (const SystemObjectRow& row : systemObjectRows())
        if (row.dataType == kText) order.push_back({row.id, row.name});
    ASSERT_EQ(order.size(), 67u);
    EXPECT_EQ(systemNameBytes(), 1360u);

    uint32_t end = static_cast<uint32_t>(bytes.size());
    for (auto [id, name] : order) {
        // Records stand in id order without gaps: id 4 starts three records after the first.
        uint32_t record = recordBase + static_cast<uint32_t>(id - 1) * kRecordBytes;
        ASSERT_EQ(static_cast<ObjId>(wordAt(record)), id);
        uint32_t blockBytes = textBlockBytes(static_cast<uint32_t>(name.size()));
        end -= blockBytes;
        // A link points at the text, four bytes into its block; the word before it holds the
        // length in UTF-16 units.
        ASSERT_EQ(wordAt(record + 60) - base, end + 4) << id;
        EXPECT_EQ(wordAt(end), name.size()) << id;
        std::u16string stored(name.size(), u'\0');
        std::memcpy(stored.data(), bytes.data() + end + 4, 2 * name.size());
        EXPECT_EQ(stored, name) << id;
        // Padding after the text must be zero up to the end of the block.
        for (uint32_t b = end + 4 + 2 * static_cast<uint32_t>(name.size()); b < end + blockBytes;
             ++b)
            EXPECT_EQ(bytes[b], 0) << id;
    }
    // The heap top is the start of the last block placed, so nothing else was allocated below the
    // names.
    EXPECT_EQ(wordAt(28) - base, end);
}

// Once opened, the heap is packed in record order: Root's name highest.
TEST_F(SystemSchema, OpeningPacksTheNamesInRecordOrder) {
    uint32_t end = db_.offsetOf(db_.header(kHdrDataEnd));
    for (ObjectRecord* r = db_.recordsBegin(); r < db_.recordsEnd(); ++r) {
        if (!r->data) continue;
        end -= textBlockBytes(static_cast<uint32_t>(obj_.getText(r).size()));
        EXPECT_EQ(db_.offsetOf(r->data), end + 4) << r->id;
    }
    EXPECT_EQ(end, db_.offsetOf(db_.header(kHdrHeapTop)));
    // 1,024,000 bytes of file less 1,360 bytes of names.
    EXPECT_EQ(end, 1022640u);
}

TEST_F(SystemSchema, SystemRefsReachTheirRecords) {
    ASSERT_EQ(systemRefIds().size(), 50u);
    for (ObjId id : systemRefIds())
        EXPECT_EQ(db_.systemRef(id), byId(id)) << id;
    // Id 8 is a system id without a reference, while 0 and 256 lie just outside the range; all
    // three give null.
    EXPECT_EQ(db_.systemRef(8), nullptr);
    EXPECT_EQ(db_.systemRef(0), nullptr);
    EXPECT_EQ(db_.systemRef(256), nullptr);
}

}  // namespace
}  // namespace kvo
