// Child lists, instance lists, ancestry, and the order kept in instance lists.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "objmodel/obj.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

using Ids = std::vector<ObjId>;

// Exercises the two doubly linked lists threaded through the records, the children of a parent and
// the instances of a class, together with the ancestry, comparison and sorting built on them.
// Tests start from loose records, link them by hand and read the result back through children and
// instances, which verify back links, owners and ends while they walk. An instance list also
// carries a count and an index state, and much of the file pins down how each operation changes
// that state. Compare adds typed values for compareObjs, and Rebuild a small class graph for
// rebuildInstIndex.
class Links : public test::TempDbTest {
  protected:
    // A record that is in no list yet.
    ObjectRecord* loose(ObjType objType = kEntity) {
        // Lists can hang on any record, so a loose one serves as parent, class or member alike.
        // Tests set the links and the index state they need themselves.
        ObjectRecord* r = db_.newRecord();
        Obj::setObjType(r, objType);
        Obj::setDataType(r, kUnInitialized);
        return r;
    }

    // The child list of p, checked against its reverse chain and its end links.
    Ids children(const ObjectRecord* p) const {
        Ids ids;
        const ObjectRecord* prev = nullptr;
        // Walks forward and checks each back link against the record just left, so a one-sided
        // relink is reported with the id where the chains part.
        for (ObjectRecord* c = obj_.firstChildOf(p); c; c = obj_.sibNextOf(c)) {
            EXPECT_EQ(obj_.sibPrevOf(c), prev) << c->id;
            EXPECT_EQ(obj_.parentOf(c), p) << c->id;
            ids.push_back(c->id);
            prev = c;
        }
        // With no children prev is still null, so an empty list must have no last child either.
        EXPECT_EQ(obj_.lastChildOf(p), prev);
        return ids;
    }
    // The instance list of c, checked likewise, and against instQty.
    Ids instances(const ObjectRecord* c) const {
        Ids ids;
        const ObjectRecord* prev = nullptr;
        for (ObjectRecord* i = obj_.firstInstOf(c); i; i = obj_.clsSibNextOf(i)) {
            EXPECT_EQ(obj_.clsSibPrevOf(i), prev) << i->id;
            EXPECT_EQ(obj_.clsOf(i), c) << i->id;
            ids.push_back(i->id);
            prev = i;
        }
        EXPECT_EQ(obj_.lastInstOf(c), prev);
        // The stored count is kept apart from the links, so any operation that relinks without
        // counting shows up here.
        EXPECT_EQ(c->instQty, static_cast<int32_t>(ids.size()));
        return ids;
    }
    // Whether c's list is in ascending compareObjs order.
    bool inOrder(const ObjectRecord* c) const {
        // Only a positive result breaks the order, so equal neighbours pass: 1, 4, 4 is in order
        // and 4, 1 is not.
        for (ObjectRecord* i = obj_.firstInstOf(c); obj_.clsSibNextOf(i); i = obj_.clsSibNextOf(i))
            if (obj_.compareObjs(i, obj_.clsSibNextOf(i)) > 0) return false;
        return true;
    }

    // An Integer instance appended at the end of cls's list, out of order if need be.
    ObjectRecord* appendInteger(ObjectRecord* cls, int32_t value) {
        ObjectRecord* r = loose();
        obj_.linkChildLast(r, byId(sys::kMyData));
        // insertInstAfter needs a member to go behind, so the first instance goes in through
        // linkInstFirst.
        if (ObjectRecord* last = obj_.lastInstOf(cls))
            obj_.insertInstAfter(r, last);
        else
            obj_.linkInstFirst(r, cls);
        // The value is written after linking, so it has no say in the place. Appending 3, 1, 2
        // leaves the list just so, and the index state does not reflect it; callers mark the state
        // they want afterwards.
        Obj::setDataType(r, kInteger);
        r->data = static_cast<uint32_t>(value);
        return r;
    }
    // A Text object in no instance list yet.
    ObjectRecord* textValue(std::u16string_view text) {
        // makeObject wants a class, so the text object is made under Holder and then taken out of
        // that list. unlinkInst leaves the old class and sibling links in the record, and the
        // later insertion overwrites them.
        if (!holder_) holder_ = makeClass(u"Holder");
        ObjectRecord* r = makeObject(byId(sys::kMyData), holder_, kEntity, kText);
        obj_.setText(r, text);
        obj_.unlinkInst(r);
        return r;
    }

    // Made on first use and then shared by textValue and by the value helper of Compare.
    ObjectRecord* holder_ = nullptr;
};

// ---- child lists --------------------------------------------------------------------------

TEST_F(Links, LinkingChildrenKeepsBothEnds) {
    ObjectRecord* p = loose();
    ObjectRecord* a = loose();
    ObjectRecord* b = loose();
    ObjectRecord* c = loose();
    // The first child of an empty list has to become both ends at once.
    obj_.linkChildLast(b, p);
    EXPECT_EQ(obj_.firstChildOf(p), b);
    EXPECT_EQ(obj_.lastChildOf(p), b);
    obj_.linkChildFirst(a, p);
    obj_.linkChildLast(c, p);
    EXPECT_EQ(children(p), (Ids{a->id, b->id, c->id}));

    ObjectRecord* q = loose();
    ObjectRecord* only = loose();
    obj_.linkChildFirst(only, q);
    EXPECT_EQ(children(q), (Ids{only->id}));
    // A null child or a null parent makes the call do nothing.
    obj_.linkChildFirst(nullptr, q);
    obj_.linkChildLast(only, nullptr);
    EXPECT_EQ(children(q), (Ids{only->id}));
}

// The three rounds remove the head, the middle and the tail, each of which mends different links:
// the parent's firstChild, two neighbours, or the parent's lastChild.
TEST_F(Links, UnlinkChildFromEveryPosition) {
    for (size_t gone = 0; gone < 3; ++gone) {
        ObjectRecord* p = loose();
        std::vector<ObjectRecord*> kids{loose(), loose(), loose()};
        for (ObjectRecord* k : kids)
            obj_.linkChildLast(k, p);
        // Copied beforehand because unlinkChild changes only the parent and the neighbours. The
        // removed record keeps its own parent and sibling links, so they still tell where it was
        // and must not be taken as a sign that it is linked.
        ObjectRecord before = *kids[gone];
        obj_.unlinkChild(kids[gone]);
        Ids expected;
        for (size_t k = 0; k < kids.size(); ++k)
            if (k != gone) expected.push_back(kids[k]->id);
        EXPECT_EQ(children(p), expected) << gone;
        EXPECT_EQ(kids[gone]->parent, before.parent) << gone;
        EXPECT_EQ(kids[gone]->sibPrev, before.sibPrev) << gone;
        EXPECT_EQ(kids[gone]->sibNext, before.sibNext) << gone;
    }
    ObjectRecord* p = loose();
    ObjectRecord* only = loose();
    obj_.linkChildLast(only, p);
    obj_.unlinkChild(only);
    EXPECT_EQ(p->firstChild, 0u);
    EXPECT_EQ(p->lastChild, 0u);
    obj_.unlinkChild(loose());  // no parent: nothing to do
    obj_.unlinkChild(nullptr);
}

TEST_F(Links, MoveToParentRefusesTheObjectsOwnSubtree) {
    ObjectRecord* top = loose();
    ObjectRecord* o = loose();
    ObjectRecord* child = loose();
    ObjectRecord* grandchild = loose();
    ObjectRecord* other = loose();
    ObjectRecord* sibling = loose();
    obj_.linkChildLast(o, top);
    obj_.linkChildLast(sibling, top);
    obj_.linkChildLast(child, o);
    obj_.linkChildLast(grandchild, child);
    // Gives other a child beforehand, so the checks below can tell that a moved object goes to the
    // front and not to the end.
    obj_.linkChildLast(loose(), other);

    // Moving o below itself, its child or its grandchild would cut a loop off from the tree. Those
    // targets and a null one return false and leave the old parent's list as it was.
    for (ObjectRecord* refused : {o, child, grandchild, static_cast<ObjectRecord*>(nullptr)}) {
        EXPECT_FALSE(obj_.moveToParent(o, refused));
        EXPECT_EQ(children(top), (Ids{o->id, sibling->id}));
    }
    EXPECT_TRUE(obj_.moveToParent(o, other));
    EXPECT_EQ(children(top), (Ids{sibling->id}));
    EXPECT_EQ(children(other).front(), o->id);
    EXPECT_EQ(children(other).size(), 2u);
    // The subtree travels along: only o is relinked, and child stays below it.
    EXPECT_EQ(children(o), (Ids{child->id}));
}

// ---- ancestry -----------------------------------------------------------------------------

TEST_F(Links, AncestryAlongParentAndClassChains) {
    // Parent chain top > mid > low; class chain base < derived < leaf.
    ObjectRecord* top = loose();
    ObjectRecord* mid = loose();
    ObjectRecord* low = loose();
    obj_.linkChildLast(mid, top);
    obj_.linkChildLast(low, mid);
    ObjectRecord* base = loose();
    ObjectRecord* derived = loose();
    ObjectRecord* leaf = loose();
    // Being in a class's instance list is what makes that record the class, so two links give the
    // chain leaf, derived, base. None of these records has a parent, which keeps the two kinds of
    // ancestry apart.
    obj_.linkInstFirst(derived, base);
    obj_.linkInstFirst(leaf, derived);
    ObjectRecord* none = nullptr;

    // The plain forms exclude the object itself, so low of low is true only in the OrSelf columns.
    // A null on either side is false everywhere, even when both are null and thus equal.
    const struct {
        ObjectRecord *a, *x;
        bool par, parOrSelf, cls, clsOrSelf;
    } cases[] = {
        {top, low, true, true, false, false},     {mid, low, true, true, false, false},
        {low, top, false, false, false, false},   {low, low, false, true, false, true},
        {base, leaf, false, false, true, true},   {derived, leaf, false, false, true, true},
        {leaf, base, false, false, false, false}, {none, low, false, false, false, false},
        {top, none, false, false, false, false},  {none, none, false, false, false, false},
    };
    for (const auto& c : cases) {
        std::string label =
            std::to_string(Obj::getId(c.a)) + " of " + std::to_string(Obj::getId(c.x));
        EXPECT_EQ(obj_.isParAncestor(c.a, c.x), c.par) << label;
        EXPECT_EQ(obj_.isParAncestorOrSelf(c.a, c.x), c.parOrSelf) << label;
        EXPECT_EQ(obj_.isClsAncestor(c.a, c.x), c.cls) << label;
        EXPECT_EQ(obj_.isClsAncestorOrSelf(c.a, c.x), c.clsOrSelf) << label;
    }
}

// ---- instance lists -----------------------------------------------------------------------

TEST_F(Links, LinkInstFirstCountsAndLeavesTheState) {
    ObjectRecord* c = loose();
    Obj::markPacked(c);
    ObjectRecord* a = loose();
    ObjectRecord* b = loose();
    obj_.linkInstFirst(b, c);
    obj_.linkInstFirst(a, c);
    EXPECT_EQ(instances(c), (Ids{a->id, b->id}));
    // Linking at the head compares nothing and leaves the state at Packed, so a caller that uses
    // it on an ordered list has to see to the order and the state itself.
    EXPECT_EQ(Obj::getIndexState(c), kPacked);
}

TEST_F(Links, InsertInstAfterInTheMiddleAndAtTheEnd) {
    ObjectRecord* c = loose();
    ObjectRecord* a = appendInteger(c, 1);
    ObjectRecord* b = appendInteger(c, 2);
    Obj::markPacked(c);
    ObjectRecord* mid = loose();
    ObjectRecord* end = loose();
    obj_.insertInstAfter(mid, a);
    // Going in behind a member costs a Packed list its packing but not its claim to be sorted. The
    // call does not compare values, so the caller answers for the place.
    EXPECT_EQ(Obj::getIndexState(c), kSortedUnpacked);
    obj_.insertInstAfter(end, b);
    EXPECT_EQ(instances(c), (Ids{a->id, mid->id, b->id, end->id}));

    // A record without a class is in no instance list, so there is nothing to insert into and the
    // new record stays without a class.
    ObjectRecord* classless = loose();
    ObjectRecord* other = loose();
    obj_.insertInstAfter(other, classless);
    EXPECT_EQ(other->cls, 0u);
    Obj::markSorted(c);
    obj_.insertInstAfter(loose(), a);
    EXPECT_EQ(Obj::getIndexState(c), kSorted);
}

TEST_F(Links, UnlinkInstUpdatesTheIndexState) {
    // Removing a member never upsets the order, so three packed members leave a sorted but
    // unpacked list. When one member is left, packed and unpacked lists alike fall back to Sorted,
    // while an Unsorted one stays Unsorted. An emptied list is Unsorted whatever it was before.
    const struct {
        int count;
        IndexState before, after;
    } cases[] = {
        {3, kPacked, kSortedUnpacked}, {3, kSorted, kSorted},
        {3, kUnsorted, kUnsorted},     {3, kSortedUnpacked, kSortedUnpacked},
        {2, kPacked, kSorted},         {2, kSortedUnpacked, kSorted},
        {2, kUnsorted, kUnsorted},     {2, kSorted, kSorted},
        {1, kPacked, kUnsorted},       {1, kSorted, kUnsorted},
    };
    for (const auto& c : cases) {
        std::string label = std::to_string(c.count) + " in state " + std::to_string(c.before);
        ObjectRecord* cls = loose();
        std::vector<ObjectRecord*> members;
        for (int k = 0; k < c.count; ++k)
            members.push_back(appendInteger(cls, k));
        // Set after the appends, since insertInstAfter can change the state itself.
        Obj::setIndexState(cls, c.before);
        // Index 1 of three is the middle, 1 of two the tail, and 0 of one the only member.
        ObjectRecord* gone = members[members.size() / 2];
        ObjectRecord before = *gone;
        obj_.unlinkInst(gone);
        EXPECT_EQ(Obj::getIndexState(cls), c.after) << label;
        Ids expected;
        for (ObjectRecord* m : members)
            if (m != gone) expected.push_back(m->id);
        EXPECT_EQ(instances(cls), expected) << label;
        // As with unlinkChild, the removed record keeps its class and sibling links.
        EXPECT_EQ(gone->cls, before.cls) << label;
        EXPECT_EQ(gone->clsSibPrev, before.clsSibPrev) << label;
        EXPECT_EQ(gone->clsSibNext, before.clsSibNext) << label;
        if (c.count == 1) {
            EXPECT_EQ(cls->firstInst, 0u);
            EXPECT_EQ(cls->lastInst, 0u);
        }
    }
    obj_.unlinkInst(loose());  // no class: nothing to do
}

// ---- sorted insertion ---------------------------------------------------------------------

TEST_F(Links, InsertSortedTextsIgnoreCaseAndEqualGoesAfterExceptAtTheHead) {
    ObjectRecord* c = loose();
    auto insert = [&](std::u16string_view text) {
        ObjectRecord* r = textValue(text);
        obj_.insertInstSorted(r, c);
        return r->id;
    };
    ObjId b = insert(u"b");
    // The first insertion into an empty list already marks it Sorted, since one member cannot be
    // out of order.
    EXPECT_EQ(Obj::getIndexState(c), kSorted);
    ObjId a = insert(u"a");
    ObjId cc = insert(u"c");
    EXPECT_EQ(instances(c), (Ids{a, b, cc}));
    ObjId bigB = insert(u"B");
    EXPECT_EQ(instances(c), (Ids{a, b, bigB, cc}));
    // An equal text normally goes behind its match, as B does behind b. A matches the head of the
    // list, and there the new record goes in front, so it ends before a.
    ObjId bigA = insert(u"A");
    EXPECT_EQ(instances(c), (Ids{bigA, a, b, bigB, cc}));
    ObjId bigC = insert(u"C");
    EXPECT_EQ(instances(c), (Ids{bigA, a, b, bigB, cc, bigC}));
    EXPECT_EQ(Obj::getIndexState(c), kSorted);
}

// Every place in every sorted list of up to 17 members: below the first, equal to each
// member, between each two and above the last.
TEST_F(Links, InsertSortedFindsEveryPlaceInListsOfEverySize) {
    for (int32_t n = 1; n <= 17; ++n) {
        // Members are 10, 20 and so on up to 10 * n, and v moves in steps of 5. For n = 2 it takes
        // 5, 10, 15, 20 and 25: below, equal, between, equal and above.
        for (int32_t v = 5; v <= 10 * n + 5; v += 5) {
            std::string label = std::to_string(v) + " into " + std::to_string(n);
            ObjectRecord* c = loose();
            std::vector<ObjectRecord*> members;
            for (int32_t k = 1; k <= n; ++k)
                members.push_back(appendInteger(c, 10 * k));
            Obj::markSorted(c);
            ObjectRecord* r = loose();
            // Unlike in appendInteger, the value must be there before the insertion, because it
            // decides the place.
            Obj::setDataType(r, kInteger);
            r->data = static_cast<uint32_t>(v);
            obj_.insertInstSorted(r, c);

            // Equal values go after the member, except that one equal to the first goes
            // before it.
            size_t place = 0;
            // Counts the members that stay in front of the new one. With members 10, 20, 30, a v
            // of 20 counts 10 and 20 and lands at index 2, while a v of 10 counts none and lands
            // at 0.
            for (ObjectRecord* m : members)
                if (obj_.getInteger(m) < v || (obj_.getInteger(m) == v && v != 10)) ++place;
            Ids expected;
            for (ObjectRecord* m : members)
                expected.push_back(m->id);
            expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(place), r->id);
            ASSERT_EQ(instances(c), expected) << label;
            EXPECT_EQ(obj_.clsOf(r), c) << label;
        }
    }
}

TEST_F(Links, InsertSortedKeepsOrMovesTheIndexState) {
    // An insertion in order breaks the packing and nothing else. An Unsorted list stays Unsorted,
    // as one well-placed member does not order the rest.
    const struct {
        IndexState before, after;
    } cases[] = {
        {kPacked, kSortedUnpacked},
        {kSorted, kSorted},
        {kSortedUnpacked, kSortedUnpacked},
        {kUnsorted, kUnsorted},
    };
    for (const auto& c : cases) {
        ObjectRecord* cls = loose();
        appendInteger(cls, 1);
        appendInteger(cls, 3);
        Obj::setIndexState(cls, c.before);
        ObjectRecord* r = loose();
        Obj::setDataType(r, kInteger);
        r->data = 2;
        obj_.insertInstSorted(r, cls);
        EXPECT_EQ(Obj::getIndexState(cls), c.after) << c.before;
        EXPECT_EQ(instances(cls).size(), 3u);
    }
}

TEST_F(Links, SetClsAndMoveToClsResortIntoTheNewClass) {
    ObjectRecord* from = loose();
    ObjectRecord* to = loose();
    ObjectRecord* o = appendInteger(from, 5);
    ObjectRecord* stays = appendInteger(from, 6);
    ObjectRecord* low = appendInteger(to, 1);
    ObjectRecord* high = appendInteger(to, 9);
    Obj::markSorted(to);
    obj_.setCls(o, to);
    // setCls unlinks o from its old class and places it by value: 5 goes between 1 and 9.
    EXPECT_EQ(instances(to), (Ids{low->id, o->id, high->id}));
    EXPECT_EQ(instances(from), (Ids{stays->id}));

    // 0 means the move was made. Back in its first class, 5 goes in front of 6 again.
    EXPECT_EQ(obj_.moveToCls(o, from), 0);
    EXPECT_EQ(instances(from), (Ids{o->id, stays->id}));
    EXPECT_EQ(instances(to), (Ids{low->id, high->id}));
}

TEST_F(Links, MoveToClsRefusesToMakeAClassAnInstanceOfItsOwnInstances) {
    ObjectRecord* top = loose();
    ObjectRecord* c = loose();
    ObjectRecord* inst = loose();
    ObjectRecord* instOfInst = loose();
    obj_.linkInstFirst(c, top);
    obj_.linkInstFirst(inst, c);
    obj_.linkInstFirst(instOfInst, inst);
    // With c as an instance of itself, of inst or of instOfInst, the class chain would close into
    // a loop with no end for a walk upwards. These and a null class give a nonzero result, and c
    // stays in the list of top.
    for (ObjectRecord* refused : {c, inst, instOfInst, static_cast<ObjectRecord*>(nullptr)}) {
        EXPECT_NE(obj_.moveToCls(c, refused), 0);
        EXPECT_EQ(obj_.clsOf(c), top);
        EXPECT_EQ(instances(top), (Ids{c->id}));
    }
}

// ---- compareObjs --------------------------------------------------------------------------

class Compare : public Links {
  protected:
    // An object of the given types whose value is typed in with that DataType forced; with
    // no text it gets no value at all.
    ObjectRecord* value(DataType dataType, std::u16string_view text = {},
                        ObjType objType = kEntity) {
        if (!holder_) holder_ = makeClass(u"Holder");
        ObjectRecord* r = makeObject(byId(sys::kMyData), holder_);
        // An absent text and an empty one differ here: a default string_view has a null data
        // pointer, while u"" has not. That lets a case compare a Text that never got a value with
        // one typed in as empty.
        if (text.data())
            obj_.Data_setAsStr_(r, text, dataType);
        else
            Obj::setDataType(r, dataType);
        // Set last, when the value is already stored, so a Ref can carry an Integer that the
        // comparison has to leave out of account.
        Obj::setObjType(r, objType);
        return r;
    }
};

TEST_F(Compare, ObjTypeFirstThenValue) {
    // ObjType outranks any value, so the Entity "z" comes before a Ref holding 1. Among Entities
    // the number types compare by value across types, and other mixed types by kind. For the early
    // dates, 6:00 and 12:00 on 1/1/1800 are stored as -36522.25 and -36522.5, so plain subtraction
    // would put noon first.
    const struct {
        const char* name;
        DataType ta;
        std::u16string_view va;
        ObjType oa;
        DataType tb;
        std::u16string_view vb;
        ObjType ob;
        int sign;
    } cases[] = {
        {"entity before ref", kText, u"z", kEntity, kInteger, u"1", kRef, -1},
        {"ref after entity", kInteger, u"1", kRef, kText, u"z", kEntity, 1},
        {"alias after incref", kInteger, u"1", kAlias, kInteger, u"9", kIncRef, 1},
        {"integer vs decimal above", kInteger, u"10", kEntity, kDecimal, u"10.5", kEntity, -1},
        {"integer vs decimal below", kInteger, u"10", kEntity, kDecimal, u"9.9", kEntity, 1},
        {"integer equals decimal", kInteger, u"5", kEntity, kDecimal, u"5.0", kEntity, 0},
        {"precise vs integer", kDecimalPrecise, u"3.5", kEntity, kInteger, u"4", kEntity, -1},
        {"integer before text", kInteger, u"999", kEntity, kText, u"a", kEntity, -1},
        {"null before boolean", kNull, u"", kEntity, kBoolean0, u"no", kEntity, -1},
        {"texts ignore case", kText, u"apple", kEntity, kText, u"APPLE", kEntity, 0},
        {"texts in order", kText, u"Apple", kEntity, kText, u"banana", kEntity, -1},
        {"prefix first", kText, u"ban", kEntity, kText, u"banana", kEntity, -1},
        {"booleans by text", kBoolean1, u"yes", kEntity, kBoolean1, u"TRUE", kEntity, 1},
        {"blockless text is empty", kText, {}, kEntity, kText, u"", kEntity, 0},
        {"blockless before a text", kText, {}, kEntity, kText, u"a", kEntity, -1},
        {"dates", kDateTime, u"3/1/2001", kEntity, kDateTime, u"3/2/2001", kEntity, -1},
        // Before 30 Dec 1899 the stored number's time part runs against its day part.
        {"times of an early day", kDateTime, u"1/1/1800 6:00", kEntity, kDateTime,
         u"1/1/1800 12:00", kEntity, -1},
        {"early days", kDateTime, u"1/1/1800 23:00", kEntity, kDateTime, u"1/2/1800 1:00", kEntity,
         -1},
        {"across day zero", kDateTime, u"12/29/1899 18:00", kEntity, kDateTime, u"12/30/1899 6:00",
         kEntity, -1},
        {"the same moment", kDateTime, u"1/1/1800 12:00", kEntity, kDateTime, u"1/1/1800 12:00",
         kEntity, 0},
        {"uninitialized by id", kUnInitialized, {}, kEntity, kUnInitialized, {}, kEntity, -1},
        {"null by id", kNull, u"", kEntity, kNull, u"", kEntity, -1},
        {"blob by id", kBlob, {}, kEntity, kBlob, {}, kEntity, -1},
        {"refs compare as zero", kInteger, u"9", kRef, kInteger, u"1", kRef, 0},
    };
    for (const auto& c : cases) {
        // a is made before b and so has the lower id, which is what the cases ordered by id expect
        // with their -1.
        ObjectRecord* a = value(c.ta, c.va, c.oa);
        ObjectRecord* b = value(c.tb, c.vb, c.ob);
        double ab = obj_.compareObjs(a, b);
        double ba = obj_.compareObjs(b, a);
        // Reduces the result to -1, 0 or 1, since its size depends on the values.
        EXPECT_EQ((ab > 0) - (ab < 0), c.sign) << c.name;
        // Values ordered by id never compare equal, so both directions give +1 for a later id.
        if (c.ta == c.tb && (c.ta == kUnInitialized || c.ta == kNull || c.ta == kBlob))
            EXPECT_GT(ba, 0) << c.name;
        else
            EXPECT_EQ((ba > 0) - (ba < 0), -c.sign) << c.name;
    }
}

TEST_F(Compare, DifferencesAreInValueUnits) {
    // The result is the difference itself and not just a sign: 12 - 2.5 = 9.5, and for dates the
    // number of days.
    EXPECT_DOUBLE_EQ(obj_.compareObjs(value(kInteger, u"12"), value(kDecimal, u"2.5")), 9.5);
    EXPECT_DOUBLE_EQ(
        obj_.compareObjs(value(kDateTime, u"3/11/2001"), value(kDateTime, u"3/1/2001")), 10);
}

TEST_F(Compare, MissingSameAndUnknownDataType) {
    ObjectRecord* a = value(kInteger, u"1");
    ObjectRecord* odd1 = value(static_cast<DataType>(50));
    ObjectRecord* odd2 = value(static_cast<DataType>(50));
    // A missing object gives -1 on whichever side it stands, and so do two objects of an unknown
    // DataType. In these cases the result tells no order, as swapping the arguments does not
    // change its sign.
    EXPECT_EQ(obj_.compareObjs(nullptr, a), -1);
    EXPECT_EQ(obj_.compareObjs(a, nullptr), -1);
    EXPECT_EQ(obj_.compareObjs(a, a), 0);
    EXPECT_EQ(obj_.compareObjs(odd1, odd2), -1);
    EXPECT_EQ(obj_.compareObjs(odd2, odd1), -1);
}

// ---- sorting, counting and the rebuild ----------------------------------------------------

TEST_F(Links, SortInstancesOrdersRelinksBothChainsAndMarksSorted) {
    ObjectRecord* c = loose();
    std::vector<ObjectRecord*> m;
    for (int32_t v : {4, 4, 2, 3, 1})
        m.push_back(appendInteger(c, v));
    // The values 4, 4, 2, 3, 1 belong to m[0] to m[4], so the sorted list starts with m[4] and
    // ends with the two fours, m[0] before m[1].
    obj_.sortInstances(c);
    // Equal values keep the order they had.
    EXPECT_EQ(instances(c), (Ids{m[4]->id, m[2]->id, m[3]->id, m[0]->id, m[1]->id}));
    EXPECT_EQ(Obj::getIndexState(c), kSorted);
    // Reads the list from its tail through the previous links alone, which a sort has to rebuild
    // along with the forward chain.
    Ids backwards;
    for (ObjectRecord* i = obj_.lastInstOf(c); i; i = obj_.clsSibPrevOf(i))
        backwards.push_back(i->id);
    EXPECT_EQ(backwards, (Ids{m[1]->id, m[0]->id, m[3]->id, m[2]->id, m[4]->id}));
}

TEST_F(Links, SortInstancesOfListsOfManySizes) {
    // A fixed seed gives the same values on each run, so a failure can be repeated.
    uint32_t seed = 12345;
    auto random = [&] {
        seed = seed * 1103515245u + 12345u;
        // Only 20 different values, so a list of more than 20 members must hold equal ones and
        // puts the stability check to work.
        return static_cast<int32_t>((seed >> 16) % 20);
    };
    for (int n = 1; n <= 40; ++n) {
        ObjectRecord* c = loose();
        std::vector<ObjectRecord*> members;
        for (int k = 0; k < n; ++k)
            members.push_back(appendInteger(c, random()));
        obj_.sortInstances(c);
        Ids got = instances(c);
        ASSERT_EQ(got.size(), static_cast<size_t>(n));
        EXPECT_TRUE(inOrder(c)) << n;
        // Stable: equal values stay in the order of their ids, which is the order they had.
        for (ObjectRecord* i = obj_.firstInstOf(c); obj_.clsSibNextOf(i);
             i = obj_.clsSibNextOf(i)) {
            if (obj_.getInteger(i) == obj_.getInteger(obj_.clsSibNextOf(i))) {
                EXPECT_LT(i->id, obj_.clsSibNextOf(i)->id) << n;
            }
        }
    }
}

// An empty list ends up Unsorted even if it was marked Packed, the same state unlinkInst leaves
// after removing the last member. A null class is accepted and does nothing.
TEST_F(Links, SortInstancesOfAnEmptyListMarksItUnsorted) {
    ObjectRecord* c = loose();
    Obj::markPacked(c);
    obj_.sortInstances(c);
    EXPECT_EQ(Obj::getIndexState(c), kUnsorted);
    EXPECT_TRUE(instances(c).empty());
    obj_.sortInstances(nullptr);
}

TEST_F(Links, RecountInstancesCountsTheList) {
    ObjectRecord* c = loose();
    for (int32_t v : {1, 2, 3})
        appendInteger(c, v);
    // A count that is plainly wrong shows that the new one comes from walking the list and not
    // from adjusting the old number.
    c->instQty = 17;
    obj_.recountInstances(c);
    EXPECT_EQ(c->instQty, 3);
    ObjectRecord* empty = loose();
    empty->instQty = 2;
    obj_.recountInstances(empty);
    EXPECT_EQ(empty->instQty, 0);
}

// top's instances are the classes a and b; a's instances are unsorted, b's are marked
// sorted but are not; below a sits a class c, itself with unsorted instances.
class Rebuild : public Links {
  protected:
    void SetUp() override {
        Links::SetUp();
        top_ = loose();
        a_ = appendInteger(top_, 1);
        b_ = appendInteger(top_, 2);
        // c_ is both an instance of a_ and a class with instances of its own, so it is reached
        // only by going down through a_. With 3, 1 and 2 added below, a_ holds four instances.
        c_ = appendInteger(a_, 0);
        for (int32_t v : {3, 1, 2}) {
            appendInteger(a_, v);
            appendInteger(b_, v);
            appendInteger(c_, v);
        }
        // The marks come after the appends and decide what a rebuild without force may skip. b_
        // claims to be sorted while holding 3, 1, 2, so its order afterwards tells whether its
        // list was touched.
        Obj::markSorted(top_);
        Obj::markUnsorted(a_);
        Obj::markSorted(b_);
        Obj::markUnsorted(c_);
        a_->instQty = 99;
    }
    ObjectRecord *top_, *a_, *b_, *c_;
};

TEST_F(Rebuild, WithoutForceSortsOnlyUnsortedListsDownTheClassGraph) {
    // top_ is marked Sorted and its own list needs no work, yet the walk still goes on to its
    // instances. It sorts a_, corrects its count from 99 to 4, and reaches c_ below it, while b_
    // is taken at its mark and keeps 3, 1, 2.
    obj_.rebuildInstIndex(top_, false);
    EXPECT_TRUE(inOrder(a_));
    EXPECT_EQ(a_->instQty, 4);
    EXPECT_EQ(Obj::getIndexState(a_), kSorted);
    EXPECT_TRUE(inOrder(c_));
    EXPECT_EQ(Obj::getIndexState(c_), kSorted);
    EXPECT_FALSE(inOrder(b_));
    EXPECT_EQ(Obj::getIndexState(b_), kSorted);
}

TEST_F(Rebuild, WithForceSortsEveryList) {
    // With force the marks are not consulted, so b_ is put in order too.
    obj_.rebuildInstIndex(top_, true);
    for (ObjectRecord* c : {top_, a_, b_, c_}) {
        EXPECT_TRUE(inOrder(c)) << c->id;
        EXPECT_EQ(Obj::getIndexState(c), kSorted) << c->id;
        // Called for the checks it makes on links, ends and count; the ids are not needed.
        instances(c);
    }
    // A null class is accepted, with force as well.
    obj_.rebuildInstIndex(nullptr, true);
}

}  // namespace
}  // namespace kvo
