// The rank index of instance lists: its sequence operations, and that sorted insertion over it
// chooses exactly the places the halving walk along the links chooses, for sorted and unsorted
// lists, equal values, mixed types and copies that went out of date. Also that sorting a list
// in memory orders it exactly as merging along its links does.
#include "storage/instance_ranks.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "objmodel/obj.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

constexpr int32_t kDbBytes = 8 * 1024 * 1024;

class Ranks : public test::TempDbTest {
  protected:
    Ranks() : TempDbTest(kDbBytes) {}

    // A value of a random kind: mostly Integers from a small range (so that many are equal),
    // also Decimals, texts equal but for case, Nulls (ordered by id) and Refs (another
    // ObjType). It is in no instance list.
    ObjectRecord* randomValue() {
        ObjectRecord* r = db_.newRecord();
        EXPECT_NE(r, nullptr);
        obj_.linkChildLast(r, byId(sys::kMyData));
        obj_.linkInstFirst(r, holder());
        Obj::setObjType(r, kEntity);
        switch (random_() % 8) {
            case 0:
                Obj::setDataType(r, kDecimal);
                obj_.setDecimal(r, static_cast<float>(random_() % 40) / 2);
                break;
            case 1:
                Obj::setDataType(r, kText);
                obj_.setText(r, kTexts[random_() % std::size(kTexts)]);
                break;
            case 2:
                Obj::setDataType(r, kNull);
                break;
            case 3:
                Obj::setObjType(r, kRef);
                Obj::setDataType(r, kUnInitialized);
                break;
            default:
                Obj::setDataType(r, kInteger);
                obj_.setInteger(r, static_cast<int32_t>(random_() % 20));
                break;
        }
        obj_.unlinkInst(r);
        return r;
    }

    // A class whose list holds n random values: in list order as they come (an unsorted
    // list), or sorted.
    ObjectRecord* randomList(int n, bool sorted) {
        ObjectRecord* cls = makeClass(u"List");
        for (int i = 0; i < n; ++i) {
            ObjectRecord* r = randomValue();
            ObjectRecord* last = obj_.lastInstOf(cls);
            if (last && random_() % 2)
                obj_.insertInstAfter(r, last);
            else
                obj_.linkInstFirst(r, cls);
        }
        if (sorted) obj_.sortInstances(cls);
        return cls;
    }

    std::vector<ObjectRecord*> members(const ObjectRecord* cls) const {
        std::vector<ObjectRecord*> list;
        for (ObjectRecord* i = obj_.firstInstOf(cls); i; i = obj_.clsSibNextOf(i))
            list.push_back(i);
        return list;
    }

    // The place the rank walk chooses, as the instance o would go after.
    ObjectRecord* rankedPlace(const ObjectRecord* o, const ObjectRecord* cls, RankedList& ranks) {
        int64_t place = -2;
        ObjectRecord* after = nullptr;
        EXPECT_TRUE(obj_.sortedPlaceByRanks(o, cls, ranks, place, after));
        EXPECT_EQ(place < 0 ? nullptr : ranks.at(static_cast<size_t>(place)), after);
        return after;
    }

    ObjectRecord* holder() {
        if (!holder_) holder_ = makeClass(u"Holder");
        return holder_;
    }

    static constexpr std::u16string_view kTexts[] = {u"apple", u"Apple", u"pear", u"PEAR", u"z"};
    std::mt19937 random_{20240};
    ObjectRecord* holder_ = nullptr;
};

TEST_F(Ranks, InsertAndEraseKeepTheSequence) {
    std::vector<ObjectRecord*> pool;
    for (int i = 0; i < 40; ++i)
        pool.push_back(db_.newRecord());
    std::vector<ObjectRecord*> model(pool.begin(), pool.begin() + 10);
    RankedList ranks(model);
    for (int step = 0; step < 4000; ++step) {
        bool grow = model.empty() || random_() % 3 != 0;
        size_t k = random_() % (model.size() + (grow ? 1 : 0));
        if (step % 7 == 0) k = 0;
        if (grow) {
            ObjectRecord* r = pool[random_() % pool.size()];
            model.insert(model.begin() + static_cast<ptrdiff_t>(k), r);
            ranks.insert(k, r);
        } else {
            model.erase(model.begin() + static_cast<ptrdiff_t>(k));
            ranks.erase(k);
        }
        ASSERT_EQ(ranks.size(), model.size()) << step;
        if (model.empty()) continue;
        ASSERT_EQ(ranks.front(), model.front()) << step;
        ASSERT_EQ(ranks.back(), model.back()) << step;
        for (size_t probe : {size_t{0}, model.size() / 3, model.size() - 1}) {
            ASSERT_EQ(ranks.at(probe), model[probe]) << step;
            ASSERT_EQ(ranks.probe(probe, step % 5).entry->record, model[probe]) << step;
        }
    }
    for (size_t k = 0; k < model.size(); ++k)
        EXPECT_EQ(ranks.at(k), model[k]) << k;
}

// The core equivalence: on many lists, for many values, both walks pick the same place.
// Short lists are walked on their records, long ones planned on the copies first.
TEST_F(Ranks, RankWalkChoosesTheLinkWalksPlace) {
    struct Case {
        int lists;
        int minLength;
        int extraLength;
        int probes;
    };
    for (Case c : {Case{24, Obj::kMinRankedList, 500, 60},
                   Case{2, static_cast<int>(Obj::kPlannedWalkLength), 600, 300}}) {
        for (int list = 0; list < c.lists; ++list) {
            bool sorted = list % 3 != 1;
            int length = c.minLength + static_cast<int>(random_() % c.extraLength);
            ObjectRecord* cls = randomList(length, sorted);
            RankedList ranks(members(cls));
            for (int probe = 0; probe < c.probes; ++probe) {
                ObjectRecord* o = randomValue();
                ASSERT_EQ(rankedPlace(o, cls, ranks), obj_.sortedPlaceByLinks(o, cls))
                    << "length " << length << (sorted ? " sorted" : " unsorted") << ", probe "
                    << probe;
            }
        }
    }
}

// Values changed behind the index's back leave its copies out of date; the walk planned on
// them still chooses the link walk's place.
TEST_F(Ranks, OutOfDateCopiesDoNotChangeThePlace) {
    ObjectRecord* cls = randomList(static_cast<int>(Obj::kPlannedWalkLength) + 100, true);
    RankedList ranks(members(cls));
    std::vector<ObjectRecord*> list = members(cls);
    for (int round = 0; round < 300; ++round) {
        for (int k = 0; k < 50; ++k) {
            ObjectRecord* changed = list[random_() % list.size()];
            if (Obj::getDataType(changed) == kInteger)
                changed->data = static_cast<uint32_t>(random_() % 20);
            else if (random_() % 4 == 0)
                Obj::setObjType(changed, kAlias);
        }
        ObjectRecord* o = randomValue();
        ASSERT_EQ(rankedPlace(o, cls, ranks), obj_.sortedPlaceByLinks(o, cls)) << round;
    }
}

TEST_F(Ranks, AnIndexThatDoesNotMatchTheListIsRefused) {
    ObjectRecord* cls = randomList(100, true);
    std::vector<ObjectRecord*> list = members(cls);
    ObjectRecord* o = randomValue();
    int64_t place = -2;
    ObjectRecord* after = o;
    RankedList shorter(std::vector<ObjectRecord*>(list.begin(), list.end() - 1));
    EXPECT_FALSE(obj_.sortedPlaceByRanks(o, cls, shorter, place, after));
    RankedList matching(list);
    cls->instQty += 1;
    EXPECT_FALSE(obj_.sortedPlaceByRanks(o, cls, matching, place, after));
    EXPECT_EQ(place, -2);
    EXPECT_EQ(after, o);
}

// insertInstSorted keeps its index in step through the list changes that tell it (the removal
// of the member it placed last among them) and drops it on the others; each object lands where
// the walk along the links would put it.
TEST_F(Ranks, InsertInstSortedPlacesAsTheLinkWalk) {
    ObjectRecord* cls = randomList(Obj::kMinRankedList + 10, true);
    std::vector<ObjectRecord*> list = members(cls);
    for (int step = 0; step < 3000; ++step) {
        ObjectRecord* o = nullptr;
        switch (random_() % 6) {
            case 0:  // a member changes its value and moves
                o = list[random_() % list.size()];
                obj_.unlinkInst(o);
                if (Obj::getDataType(o) == kInteger) o->data = random_() % 20;
                break;
            case 1:  // a new instance joins at the head, then takes its place
                o = randomValue();
                obj_.linkInstFirst(o, cls);
                obj_.unlinkInst(o);
                list.push_back(o);
                break;
            case 2:  // the last member leaves for another class and comes back
                o = obj_.lastInstOf(cls);
                obj_.unlinkInst(o);
                break;
            case 3:  // a new instance takes its place, then gets its value and moves
                o = randomValue();
                obj_.insertInstSorted(o, cls);
                obj_.unlinkInst(o);
                ASSERT_NE(db_.instanceRanks().find(cls), nullptr) << step;
                if (Obj::getDataType(o) == kInteger) o->data = random_() % 20;
                list.push_back(o);
                break;
            default:
                o = randomValue();
                list.push_back(o);
                break;
        }
        ObjectRecord* expected = obj_.sortedPlaceByLinks(o, cls);
        obj_.insertInstSorted(o, cls);
        ASSERT_EQ(obj_.clsSibPrevOf(o), expected) << step;
        ASSERT_EQ(obj_.clsOf(o), cls) << step;
        ASSERT_NE(db_.instanceRanks().find(cls), nullptr) << step;
    }
    EXPECT_EQ(members(cls).size(), list.size());
    EXPECT_EQ(cls->instQty, static_cast<int32_t>(list.size()));
}

// The bottom-up merge sort along the links, as the list was sorted before its members were
// copied into memory; sortInstances must give exactly its order, also where compareObjs is
// not a consistent order (NaN values).
void mergeAlongLinks(const Obj& obj, const Database& db, ObjectRecord* cls) {
    ObjectRecord* head = obj.firstInstOf(cls);
    int64_t length = 0;
    for (ObjectRecord* i = head; i; i = obj.clsSibNextOf(i))
        ++length;
    for (int64_t width = 1; width < length; width *= 2) {
        ObjectRecord* rest = head;
        ObjectRecord* tail = nullptr;
        head = nullptr;
        while (rest) {
            ObjectRecord* left = rest;
            ObjectRecord* right = left;
            for (int64_t k = 1; k < width && obj.clsSibNextOf(right); ++k)
                right = obj.clsSibNextOf(right);
            ObjectRecord* leftEnd = right;
            right = obj.clsSibNextOf(leftEnd);
            leftEnd->clsSibNext = 0;
            ObjectRecord* rightEnd = right;
            for (int64_t k = 1; k < width && rightEnd && obj.clsSibNextOf(rightEnd); ++k)
                rightEnd = obj.clsSibNextOf(rightEnd);
            rest = rightEnd ? obj.clsSibNextOf(rightEnd) : nullptr;
            if (rightEnd) rightEnd->clsSibNext = 0;
            while (left || right) {
                ObjectRecord* take;
                if (!right || (left && obj.compareObjs(left, right) <= 0)) {
                    take = left;
                    left = obj.clsSibNextOf(left);
                } else {
                    take = right;
                    right = obj.clsSibNextOf(right);
                }
                if (tail)
                    tail->clsSibNext = db.linkOf(take);
                else
                    head = take;
                tail = take;
            }
            tail->clsSibNext = 0;
        }
    }
    ObjectRecord* prev = nullptr;
    for (ObjectRecord* i = head; i; i = obj.clsSibNextOf(i)) {
        i->clsSibPrev = db.linkOf(prev);
        prev = i;
    }
    cls->firstInst = db.linkOf(head);
    cls->lastInst = db.linkOf(prev);
}

TEST_F(Ranks, SortInstancesOrdersAsTheMergeAlongTheLinks) {
    for (int list = 0; list < 12; ++list) {
        ObjectRecord* cls = randomList(1 + static_cast<int>(random_() % 700), false);
        std::vector<ObjectRecord*> original = members(cls);
        for (ObjectRecord* r : original)
            if (Obj::getDataType(r) == kDecimal && random_() % 5 == 0)
                r->data = std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN());
        mergeAlongLinks(obj_, db_, cls);
        std::vector<ObjectRecord*> expected = members(cls);
        for (size_t k = 0; k < original.size(); ++k) {
            original[k]->clsSibPrev = k > 0 ? db_.linkOf(original[k - 1]) : 0;
            original[k]->clsSibNext = k + 1 < original.size() ? db_.linkOf(original[k + 1]) : 0;
        }
        cls->firstInst = db_.linkOf(original.front());
        cls->lastInst = db_.linkOf(original.back());
        obj_.sortInstances(cls);
        EXPECT_EQ(members(cls), expected) << list;
        EXPECT_EQ(Obj::getIndexState(cls), kSorted);
    }
}

}  // namespace
}  // namespace kvo
