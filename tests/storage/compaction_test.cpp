// Compaction of the record index, the record table and the data heap, and the instance index.
//
// The checks below read the file layout on their own (block sizes, the packed run at the end of
// the file, the depth-first order of the instance index) rather than through the engine's own
// helpers, and compare the object graph by ids before and after records move.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "objmodel/obj.h"
#include "storage/database.h"
#include "storage/system_schema.h"
#include "storage/text.h"
#include "storage/verify.h"
#include "support/sample_dbs.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

using test::TempDbTest;

std::vector<std::string> problemTexts(const std::vector<FileProblem>& problems) {
    std::vector<std::string> texts;
    for (const FileProblem& p : problems)
        texts.push_back(p.text());
    return texts;
}

int32_t capacityOf(const ObjectDatabase& db, const ObjectRecord* r) {
    int32_t capacity;
    std::memcpy(&capacity, db.at<std::byte>(r->data) - kTextCapacityBytes, sizeof capacity);
    return capacity;
}

// The characters of a text block up to its terminator, read without the object model.
size_t rawTextLength(const ObjectDatabase& db, const ObjectRecord* r) {
    const auto* chars = db.at<char16_t>(r->data);
    size_t n = 0;
    while (chars[n] != 0)
        ++n;
    return n;
}

// The object graph by ids and values: for every live record its type word, quantities, the ids
// its ten links reach, and its value. Equal shapes mean no link or value was lost when records
// or blocks moved.
std::map<ObjId, std::string> shapeOf(const ObjectDatabase& db, bool withIndexState = true) {
    const Obj& obj = db.obj();
    obj.mergeAllPending();  // the lists' words as their readers see them
    std::map<ObjId, std::string> shape;
    for (const uint32_t* slot = db.slotsBegin(); slot < db.slotsEnd(); ++slot) {
        const ObjectRecord* r = db.rec(*slot);
        if (r->id == 0) continue;
        std::ostringstream s;
        s << (withIndexState ? r->typeWord : r->typeWord & ~kMarkBitsMask) << " qty " << r->qty
          << " inst " << r->instQty << " links";
        const auto* w = reinterpret_cast<const uint32_t*>(r);
        for (uint32_t k = kRecFirstLinkWord; k <= kRecLastLinkWord; ++k)
            s << ' ' << Obj::getId(db.rec(w[k]));
        s << " tree " << r->treeItem << " value ";
        uint32_t type = Obj::getDataType(r);
        if (isTextBearing(type) && r->data) {
            s << '"' << toUtf8(obj.getText(r)) << '"';
        } else if (type == kDecimalPrecise && r->data) {
            s.precision(17);
            s << obj.getDecimalPrecise(r);
        } else if (type == kDateTime && r->data) {
            DateValue v;
            obj.getDateTime(r, v);
            s.precision(17);
            s << v.date << '/' << v.status;
        } else {
            s << r->data;
        }
        shape[r->id] = s.str();
    }
    return shape;
}

// Reports the records whose shape differs, one by one.
void expectSameShape(const std::map<ObjId, std::string>& actual,
                     const std::map<ObjId, std::string>& expected) {
    for (const auto& [id, text] : expected) {
        auto it = actual.find(id);
        if (it == actual.end())
            ADD_FAILURE() << "record " << id << " is missing";
        else
            EXPECT_EQ(it->second, text) << "record " << id;
    }
    for (const auto& [id, text] : actual)
        if (!expected.count(id)) ADD_FAILURE() << "record " << id << " is new: " << text;
}

// The heap must be one run at the end of the file holding the block of every live record in
// table order, the first record's block highest, each text cut to its length with zero padding.
void expectPackedHeap(const ObjectDatabase& db) {
    uint32_t top = db.mappedSize();
    for (const ObjectRecord* r = db.recordsBegin(); r < db.recordsEnd(); ++r) {
        uint32_t type = Obj::getDataType(r);
        if (r->id == 0 || !r->data || !dataIsLink(type)) continue;
        uint32_t bytes;
        uint32_t start = db.offsetOf(r->data);
        if (type == kDecimalPrecise) {
            bytes = 8;
        } else if (type == kDateTime) {
            bytes = 12;
        } else if (isTextBearing(type)) {
            size_t n = rawTextLength(db, r);
            bytes = static_cast<uint32_t>(4 + 4 * ((n + 2) / 2));
            start -= 4;
            EXPECT_EQ(capacityOf(db, r), static_cast<int32_t>(n)) << "record " << r->id;
            const std::byte* pad = db.at<std::byte>(r->data) + 2 * (n + 1);
            const std::byte* end = db.mappedData() + start + bytes;
            for (const std::byte* b = pad; b < end; ++b)
                EXPECT_EQ(*b, std::byte{0}) << "padding of record " << r->id;
        } else {
            continue;
        }
        ASSERT_EQ(start, top - bytes) << "block of record " << r->id;
        top -= bytes;
    }
    EXPECT_EQ(db.offsetOf(db.header(kHdrHeapTop)), top);
    EXPECT_EQ(db.offsetOf(db.header(kHdrDataEnd)), db.mappedSize());
}

// Every id is found through the index at its record, and every SystemRefs entry reaches its own.
void expectEveryRecordFound(const ObjectDatabase& db) {
    ObjId previous = 0;
    for (const uint32_t* slot = db.slotsBegin(); slot < db.slotsEnd(); ++slot) {
        const ObjectRecord* r = db.rec(*slot);
        ASSERT_GT(r->id, previous);
        previous = r->id;
        EXPECT_EQ(db.findById(r->id), r) << r->id;
    }
    for (ObjId id : systemRefIds()) {
        ASSERT_NE(db.systemRef(id), nullptr) << id;
        EXPECT_EQ(db.systemRef(id), db.findById(id)) << id;
        EXPECT_EQ(db.systemRef(id)->id, id);
    }
}

class CompactTest : public TempDbTest {
  protected:
    using TempDbTest::TempDbTest;

    // The fixture's objects are linked raw, so the reopen verifies (and repairs) in full.
    void reopen(uint32_t base = 0) {
        db_.closeFile();
        test::forgetCleanCloseOf(path_);
        ASSERT_EQ(db_.openFile(base), kOpenOk)
            << testing::PrintToString(problemTexts(db_.openProblems()));
    }
    // Root, its instances, then depth first over the class graph the instances of each
    // instance: the order the index build gives the table.
    std::vector<ObjId> depthFirstClassOrder() const {
        std::vector<ObjId> ids{sys::kRoot};
        std::function<void(const ObjectRecord*)> visit = [&](const ObjectRecord* x) {
            for (const ObjectRecord* i = obj_.firstInstOf(x); i; i = obj_.clsSibNextOf(i))
                ids.push_back(i->id);
            for (const ObjectRecord* i = obj_.firstInstOf(x); i; i = obj_.clsSibNextOf(i))
                visit(i);
        };
        visit(byId(sys::kRoot));
        return ids;
    }
    std::vector<ObjId> tableOrder() const {
        std::vector<ObjId> ids;
        for (const ObjectRecord* r = db_.recordsBegin(); r < db_.recordsEnd(); ++r)
            ids.push_back(r->id);
        return ids;
    }
    // Replaces the database by a freshly created one, opened.
    void freshDatabase() {
        db_.closeFile();
        ASSERT_EQ(db_.createFile(size_), kCreateOk);
        ASSERT_EQ(db_.openFile(), kOpenOk);
    }
    // Deletes an object that has no children and no instances, leaving a free record.
    void remove(ObjectRecord* r) {
        ASSERT_EQ(r->firstChild, 0u);
        ASSERT_EQ(r->firstInst, 0u);
        obj_.unlinkChild(r);
        obj_.unlinkInst(r);
        std::memset(static_cast<void*>(r), 0, sizeof(ObjectRecord));
    }
    ObjectRecord* textObject(ObjectRecord* parent, ObjectRecord* cls, std::u16string_view text) {
        ObjectRecord* r = makeObject(parent, cls, kEntity, kText);
        obj_.setText(r, text);
        EXPECT_EQ(obj_.getText(r), text);
        return r;
    }
    // FNV-1a over the whole mapping.
    uint64_t mappedHash() const {
        uint64_t hash = 14695981039346656037u;
        for (const std::byte* b = db_.mappedData(); b < db_.mappedData() + db_.mappedSize(); ++b)
            hash = (hash ^ static_cast<uint64_t>(*b)) * 1099511628211u;
        return hash;
    }
    void expectNoProblems() {
        EXPECT_EQ(problemTexts(verifyDatabase(db_)), std::vector<std::string>{});
    }
};

// ---- space given back ---------------------------------------------------------------------

// Optimize of a database with classes of classes, values of every kind in random order, Refs,
// a rank-indexed long list and freed records gives exactly these bytes: the layout of records
// and blocks, every link and slot, and the index states.
TEST_F(CompactTest, OptimizeGivesTheseBytes) {
    std::mt19937 random(11);
    const std::vector<std::u16string> texts = {u"pear", u"Apple", u"apple",    u"fig", u"7",
                                               u"42",   u"3.5",   u"2/3/2004", u"",    u"kiwi"};
    std::vector<ObjectRecord*> classes;
    for (const char16_t* name : {u"Fruit", u"Colour", u"Crate", u"Empty"})
        classes.push_back(obj_.newClass(byId(sys::kRoot), myData(), name));
    classes.push_back(obj_.newClass(classes[0], myData(), u"Citrus"));
    std::vector<ObjectRecord*> made;
    for (int i = 0; i < 400; ++i) {
        ObjectRecord* cls = classes[random() % 3];
        if (i % 7 == 0) cls = classes[4];
        if (i % 11 == 0 && !made.empty()) cls = made[random() % made.size()];
        ObjectRecord* parent = made.empty() || i % 3 ? myData() : made[random() % made.size()];
        ObjectRecord* o = obj_.newInstance(cls, parent, 1 + i % 4);
        ASSERT_NE(o, nullptr);
        obj_.Data_setAsStr_(o, texts[random() % texts.size()], 0);
        if (i % 13 == 0) obj_.createRef(o, classes[1], kRef, 2);
        made.push_back(o);
    }
    for (size_t i = 0; i < made.size(); i += 9)
        if (!made[i]->firstChild && !made[i]->firstInst) remove(made[i]);
    db_.compact(true);
    EXPECT_EQ(mappedHash(), 13056705445406720056u);
    expectEveryRecordFound(db_);

    // Again: the heap is packed in the new table order, the records stay.
    db_.compact(true);
    EXPECT_EQ(mappedHash(), 530539257740661071u);
    expectEveryRecordFound(db_);

    // Committed and reopened, then optimized: the file is already in its optimized order.
    ASSERT_TRUE(db_.commit());
    reopen();
    uint64_t reopened = mappedHash();
    ASSERT_TRUE(db_.commit());
    db_.compact(true);
    EXPECT_EQ(mappedHash(), reopened);
    EXPECT_EQ(reopened, 530539257740661071u);
    expectNoProblems();
}

TEST_F(CompactTest, DeletingATenCharacterTextGivesBack92DataAnd4IndexBytes) {
    ObjectRecord* cls = makeClass(u"Note");
    ObjectRecord* note = textObject(myData(), cls, u"0123456789");
    ObjId id = note->id;
    int32_t data = db_.dataSpaceAvail();
    int32_t index = db_.indexSpaceAvail();
    remove(note);
    db_.compact(true);
    EXPECT_EQ(db_.dataSpaceAvail() - data, 92);
    EXPECT_EQ(db_.indexSpaceAvail() - index, 4);
    EXPECT_EQ(db_.findById(id), nullptr);
    expectNoProblems();
}

// Objects of every kind of block, made in record order, already stand where packing puts them.
TEST_F(CompactTest, APackedDatabaseKeepsItsSpaceAndOpenWritesNothing) {
    ObjectRecord* cls = makeClass(u"Thing");
    textObject(myData(), cls, u"odd");
    textObject(myData(), cls, u"even");
    ObjectRecord* precise = makeObject(myData(), cls, kEntity, kDecimalPrecise);
    obj_.setDecimalPrecise(precise, 1.0 / 3);
    ObjectRecord* date = makeObject(myData(), cls, kEntity, kDateTime);
    obj_.setDateTime(date, {45123.75, kDateValid});
    ObjectRecord* yes = makeObject(myData(), cls, kEntity, kBoolean1);
    obj_.setText(yes, u"Aye");
    ObjectRecord* count = makeObject(myData(), cls, kEntity, kInteger);
    obj_.setInteger(count, 42);
    reopen();  // the first open settles the file
    expectPackedHeap(db_);

    db_.closeFile();
    std::vector<char> before = sample::readBytes(path_);
    ASSERT_EQ(db_.openFile(), kOpenOk);
    db_.closeFile();
    EXPECT_EQ(sample::readBytes(path_), before);

    ASSERT_EQ(db_.openFile(), kOpenOk);
    for (bool buildIndex : {false, true}) {
        int32_t data = db_.dataSpaceAvail();
        int32_t index = db_.indexSpaceAvail();
        db_.compact(buildIndex);
        EXPECT_EQ(db_.dataSpaceAvail(), data) << buildIndex;
        EXPECT_EQ(db_.indexSpaceAvail(), index) << buildIndex;
    }
    expectNoProblems();
}

TEST_F(CompactTest, AShortenedTextIsCutToItsLength) {
    ObjectRecord* cls = makeClass(u"Note");
    ObjectRecord* note = textObject(myData(), cls, u"abcdefghij");
    ObjectRecord* later = textObject(myData(), cls, u"later");
    ObjId id = note->id;
    ObjId laterId = later->id;
    obj_.setText(note, u"abc");
    EXPECT_EQ(capacityOf(db_, note), 10);

    reopen();
    note = byId(id);
    EXPECT_EQ(obj_.getText(note), u"abc");
    EXPECT_EQ(capacityOf(db_, note), 3);
    EXPECT_EQ(obj_.getText(byId(laterId)), u"later");
    expectPackedHeap(db_);

    // A longer text no longer fits the cut block and takes a new one of 16 bytes.
    int32_t data = db_.dataSpaceAvail();
    obj_.setText(note, u"abcd");
    EXPECT_EQ(db_.dataSpaceAvail(), data - 16);
    EXPECT_EQ(obj_.getText(note), u"abcd");
}

// ---- the record index and nextId ------------------------------------------------------------

TEST_F(CompactTest, NextIdAfterDeletingAndReopening) {
    struct Case {
        const char* name;
        std::vector<ObjId> deleted;  // of user objects 256 to 258 and spares 250 and 255
        ObjId nextId;
    };
    const std::vector<Case> cases = {
        {"the highest id", {258}, 258},
        {"the two highest ids", {257, 258}, 257},
        {"the lowest user id", {256}, 259},
        {"a middle user id", {257}, 259},
        {"system spares only", {250, 255}, 259},
        {"every user object", {256, 257, 258}, 256},
        {"every user object and spare 255", {255, 256, 257, 258}, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshDatabase();
        for (ObjId expected = 256; expected <= 258; ++expected)
            ASSERT_EQ(makeObject(myData(), byId(sys::kRoot))->id, expected);
        int32_t index = db_.indexSpaceAvail();
        for (ObjId id : c.deleted)
            remove(byId(id));
        reopen();
        EXPECT_EQ(db_.nextId(), c.nextId);
        EXPECT_EQ(db_.indexSpaceAvail() - index, static_cast<int32_t>(4 * c.deleted.size()));
        std::set<ObjId> gone(c.deleted.begin(), c.deleted.end());
        for (ObjId id : {250, 255, 256, 257, 258})
            EXPECT_EQ(byId(id) == nullptr, gone.count(id) == 1) << id;
        expectEveryRecordFound(db_);
        expectNoProblems();
        ObjectRecord* next = makeObject(myData(), byId(sys::kRoot));
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->id, c.nextId);
        EXPECT_EQ(byId(c.nextId), next);
    }
}

// ---- records and blocks move, links and values stay ----------------------------------------

// A class with instances of every kind of block, some deleted, some texts grown and shortened
// so that the heap holds abandoned blocks and cut-down texts.
class CompactGraph : public CompactTest {
  protected:
    // With indexFirst the records are laid out by the instance index before the deletions and
    // edits, so that the table is no longer in id order.
    void build(bool indexFirst) {
        ObjectRecord* cls = makeClass(u"Kind");
        ObjectRecord* group = textObject(myData(), cls, u"group");
        ObjId groupId = group->id;
        std::vector<ObjId> made;
        for (int i = 0; i < 12; ++i) {
            ObjectRecord* r = nullptr;
            switch (i % 4) {
                case 0:
                    r = textObject(
                        group, cls,
                        u"text " + std::u16string(i + 1, static_cast<char16_t>(u'a' + i)));
                    break;
                case 1:
                    r = makeObject(group, group, kEntity, kDecimalPrecise);
                    obj_.setDecimalPrecise(r, 0.1 * i);
                    break;
                case 2:
                    r = makeObject(i < 6 ? group : myData(), cls, kEntity, kDateTime);
                    obj_.setDateTime(r, {40000.5 + i, kDateValid});
                    break;
                default:
                    r = makeObject(group, group, kEntity, kInteger);
                    obj_.setInteger(r, -i);
                    break;
            }
            made.push_back(r->id);
        }
        if (indexFirst) db_.compact(true);
        obj_.setText(byId(made[0]), u"a text grown well beyond its first block");
        obj_.setText(byId(made[4]), u"cut");
        obj_.setText(byId(groupId), u"group, renamed");
        for (size_t i : {1u, 3u, 6u, 11u})
            remove(byId(made[i]));
        obj_.rebuildInstIndex(byId(sys::kRoot), true);
    }
    // The ids of the live records in table order.
    std::vector<ObjId> tableOrder() const {
        std::vector<ObjId> ids;
        for (const ObjectRecord* r = db_.recordsBegin(); r < db_.recordsEnd(); ++r)
            if (r->id) ids.push_back(r->id);
        return ids;
    }
};

TEST_F(CompactGraph, StorageCompactionKeepsEveryLinkAndValue) {
    struct Case {
        const char* name;
        bool indexFirst;
        std::function<void()> compact;
    };
    const std::vector<Case> cases = {
        {"compactStorage", false, [&] { db_.compactStorage(); }},
        {"compactStorage after an index build", true, [&] { db_.compactStorage(); }},
        {"reopening at another base", false, [&] { reopen(0x4000'0000u); }},
        {"reopening after an index build", true, [&] { reopen(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshDatabase();
        build(c.indexFirst);
        std::map<ObjId, std::string> before = shapeOf(db_);
        std::vector<ObjId> order = tableOrder();
        c.compact();
        expectSameShape(shapeOf(db_), before);
        EXPECT_EQ(db_.slotsEnd() - db_.slotsBegin(), static_cast<ptrdiff_t>(order.size()));
        EXPECT_EQ(db_.recordsEnd() - db_.recordsBegin(), static_cast<ptrdiff_t>(order.size()));
        EXPECT_EQ(tableOrder(), order);
        expectPackedHeap(db_);
        expectEveryRecordFound(db_);
        expectNoProblems();
    }
}

// Packing needs 255 bytes of gap after the free records are dropped; records are always
// compacted. Gaps are whole words, so 252 and 256 are the values on either side.
TEST_F(CompactTest, TheHeapIsPackedOnlyWith255BytesOfGap) {
    struct Case {
        int32_t gap;
        bool deleteRecord;  // a free record gives 64 more bytes once records are compacted
        bool packed;
    };
    for (Case c : {Case{252, false, false}, Case{256, false, true}, Case{188, true, false},
                   Case{192, true, true}}) {
        SCOPED_TRACE(testing::Message() << "gap " << c.gap << (c.deleteRecord ? " + record" : ""));
        freshDatabase();
        ObjectRecord* cls = makeClass(u"Note");
        ObjectRecord* first = textObject(myData(), cls, u"first");
        textObject(myData(), cls, u"second");
        ObjectRecord* spare = makeObject(myData(), cls);
        obj_.setText(first, u"the first value, grown");  // leaves its old block behind
        ObjId firstId = first->id;
        ASSERT_NE(db_.allocBlock(static_cast<uint32_t>(db_.dataSpaceAvail() - 512)), nullptr);
        ASSERT_NE(db_.allocBlock(static_cast<uint32_t>(512 - c.gap)), nullptr);
        ASSERT_EQ(db_.dataSpaceAvail(), c.gap);
        if (c.deleteRecord) remove(spare);
        std::map<ObjId, std::string> before = shapeOf(db_);
        uint32_t heapTop = db_.offsetOf(db_.header(kHdrHeapTop));
        uint32_t firstData = db_.offsetOf(first->data);
        uint32_t recordCursor = db_.offsetOf(db_.header(kHdrRecordCursor));
        int32_t index = db_.indexSpaceAvail();

        reopen();
        expectSameShape(shapeOf(db_), before);
        int32_t freed = c.deleteRecord ? 64 : 0;
        EXPECT_EQ(db_.offsetOf(db_.header(kHdrRecordCursor)), recordCursor - freed);
        EXPECT_EQ(db_.indexSpaceAvail(), index + (c.deleteRecord ? 4 : 0));
        if (c.packed) {
            expectPackedHeap(db_);
            EXPECT_GT(db_.dataSpaceAvail(), 900'000);
        } else {
            EXPECT_EQ(db_.offsetOf(db_.header(kHdrHeapTop)), heapTop);
            EXPECT_EQ(db_.offsetOf(byId(firstId)->data), firstData);
            EXPECT_EQ(db_.dataSpaceAvail(), c.gap + freed);
        }
        expectNoProblems();
    }
}

// A database of about 38 KB: 297 index slots, so room for 40 user records, and a heap that
// fills up before the index does.
constexpr int32_t kSmallFileSize = 38016;

class CompactSmallDb : public CompactTest {
  protected:
    CompactSmallDb() : CompactTest(kSmallFileSize) {}
};

// When the blocks to pack are larger than the free gap, copying them into the gap would write
// over blocks not yet copied; every value must still come through.
TEST_F(CompactSmallDb, PackingKeepsEveryBlockWhenTheLiveDataExceedTheGap) {
    struct Case {
        const char* name;
        size_t editedLength;  // the new length of the first three texts (made 200 long)
    };
    for (Case c : {Case{"longer texts in new blocks", 240}, Case{"shortened texts", 20}}) {
        SCOPED_TRACE(c.name);
        freshDatabase();
        ObjectRecord* cls = makeClass(u"Note");
        ObjectRecord* precise = makeObject(myData(), cls, kEntity, kDecimalPrecise);
        obj_.setDecimalPrecise(precise, 2.5);
        ObjectRecord* date = makeObject(myData(), cls, kEntity, kDateTime);
        obj_.setDateTime(date, {45000.25, kDateValid});
        std::vector<ObjId> texts;
        for (int i = 0; db_.dataSpaceAvail() > 2400 && db_.indexSpaceAvail() >= 12; ++i) {
            std::u16string text = u"note " + formatInt(i) + u" " +
                                  std::u16string(200, static_cast<char16_t>(u'a' + i % 26));
            texts.push_back(textObject(myData(), cls, text.substr(0, 200))->id);
        }
        ASSERT_GE(texts.size(), 20u);
        for (size_t k = 0; k < 3; ++k) {
            std::u16string text = u"edited " + formatInt(static_cast<int32_t>(k)) +
                                  std::u16string(c.editedLength, static_cast<char16_t>(u'z' - k));
            obj_.setText(byId(texts[k]), text.substr(0, c.editedLength));
            ASSERT_EQ(obj_.getText(byId(texts[k])).size(), c.editedLength);
        }
        uint32_t liveBlocks = 0;
        for (ObjId id : texts)
            liveBlocks += textBlockBytes(static_cast<uint32_t>(obj_.getText(byId(id)).size()));
        ASSERT_GT(liveBlocks, static_cast<uint32_t>(db_.dataSpaceAvail()));
        ASSERT_GE(db_.dataSpaceAvail(), 255);
        std::map<ObjId, std::string> before = shapeOf(db_);

        reopen();
        expectSameShape(shapeOf(db_), before);
        expectPackedHeap(db_);
        expectNoProblems();
    }
}

// ---- the instance index ---------------------------------------------------------------------

// Records made so that no instance list is contiguous: a class with three instances made
// between other records, one of which is itself a class of two; a class with one instance and
// a class with none.
class InstanceIndexTest : public CompactTest {
  protected:
    void SetUp() override {
        CompactTest::SetUp();
        three_ = makeClass(u"Three")->id;
        one_ = makeClass(u"One")->id;
        none_ = makeClass(u"None")->id;
        ObjectRecord* three = byId(three_);
        textObject(myData(), three, u"banana");
        textObject(myData(), byId(one_), u"single");
        ObjectRecord* apple = textObject(myData(), three, u"apple");
        textObject(apple, apple, u"green");
        textObject(myData(), three, u"cherry");
        textObject(apple, apple, u"red");
        apple_ = apple->id;
    }
    std::vector<ObjId> instanceIds(ObjId cls) const {
        std::vector<ObjId> ids;
        for (ObjectRecord* i = obj_.firstInstOf(byId(cls)); i; i = obj_.clsSibNextOf(i))
            ids.push_back(i->id);
        return ids;
    }
    std::u16string textOf(ObjId id) const { return std::u16string(obj_.getText(byId(id))); }
    ObjId three_ = 0, one_ = 0, none_ = 0, apple_ = 0;
};

TEST_F(InstanceIndexTest, ListsBecomePackedSortedOrUnsorted) {
    db_.compact(true);
    std::vector<ObjId> three = instanceIds(three_);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(textOf(three[0]), u"apple");
    EXPECT_EQ(textOf(three[1]), u"banana");
    EXPECT_EQ(textOf(three[2]), u"cherry");
    EXPECT_EQ(byId(three[1]), byId(three[0]) + 1);
    EXPECT_EQ(byId(three[2]), byId(three[0]) + 2);
    EXPECT_EQ(Obj::getIndexState(byId(three_)), kPacked);
    EXPECT_EQ(Obj::getIndexState(byId(one_)), kSorted);
    EXPECT_EQ(Obj::getIndexState(byId(none_)), kUnsorted);
    EXPECT_EQ(Obj::getIndexState(byId(apple_)), kPacked);

    // The same holds for every list of the database, system ones included.
    for (const ObjectRecord* x = db_.recordsBegin(); x < db_.recordsEnd(); ++x) {
        int32_t count = 0;
        const ObjectRecord* previous = nullptr;
        for (const ObjectRecord* i = obj_.firstInstOf(x); i; i = obj_.clsSibNextOf(i), ++count) {
            if (previous) {
                EXPECT_EQ(i, previous + 1) << "instances of " << x->id;
            }
            previous = i;
        }
        EXPECT_EQ(x->instQty, count) << x->id;
        uint32_t expected = count == 0 ? kUnsorted : count == 1 ? kSorted : kPacked;
        EXPECT_EQ(Obj::getIndexState(x), expected) << x->id;
    }
    expectEveryRecordFound(db_);
    expectNoProblems();
}

// The table holds Root, Root's instances, then depth first the instances of each instance.
TEST_F(InstanceIndexTest, RecordsStandInDepthFirstClassOrder) {
    obj_.rebuildInstIndex(byId(sys::kRoot), true);
    std::map<ObjId, std::string> before = shapeOf(db_, false);
    db_.buildInstanceIndex();
    db_.refreshSystemRefs();
    expectSameShape(shapeOf(db_, false), before);

    std::vector<ObjId> expected = depthFirstClassOrder();
    EXPECT_EQ(tableOrder(), expected);
    expectEveryRecordFound(db_);

    // Reopening packs the heap in the new table order and keeps the index.
    reopen();
    expectSameShape(shapeOf(db_, false), before);
    EXPECT_EQ(Obj::getIndexState(byId(three_)), kPacked);
    expectPackedHeap(db_);
    expectNoProblems();
}

// ---- swapping records -------------------------------------------------------------------------

// A list long enough to be followed along many runs at once ends in the same order as one
// followed member by member, whatever the table order of its members; the larger count is
// enough for its runs, the check of the lists' order and the gathering to be split in parts
// over threads.
class LongListTest : public CompactTest, public ::testing::WithParamInterface<int> {
  protected:
    LongListTest() : CompactTest(16 << 20) {}
};

TEST_P(LongListTest, OptimizeKeepsTheOrderOfALongList) {
    ObjectRecord* many = makeClass(u"Many");
    ObjId manyId = many->id;
    std::mt19937 random(5);
    for (int i = 0; i < GetParam(); ++i)
        obj_.setInteger(obj_.newInstance(byId(manyId), myData(), 1),
                        static_cast<int32_t>(random() % 5000));
    db_.compact(false);
    std::vector<ObjId> expected = depthFirstClassOrder();
    db_.compact(true);
    EXPECT_EQ(tableOrder(), expected);
    EXPECT_EQ(Obj::getIndexState(byId(manyId)), kPacked);
    expectNoProblems();
}

INSTANTIATE_TEST_SUITE_P(Counts, LongListTest, ::testing::Values(17000, 140000));

}  // namespace
}  // namespace kvo
