// The cursor over children and instances.
#include "objmodel/obj_iter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/temp_db.h"

namespace kvo {
namespace {

using Records = std::vector<ObjectRecord*>;

// A parent whose children are, in order, an Entity of class one, a PropertyVirtual, a Ref to
// one, a PropertyStatic, an IncRef, an Alias of one and a second Entity of class two.
class Iter : public test::TempDbTest {
  protected:
    void SetUp() override {
        TempDbTest::SetUp();
        one_ = makeClass(u"One");
        two_ = makeClass(u"Two");
        parent_ = makeObject(byId(sys::kMyData), one_);
        entity_ = child(one_, kEntity);
        virtual_ = child(two_, kPropertyVirtual);
        ref_ = child(one_, kRef);
        static_ = child(two_, kPropertyStatic);
        incRef_ = child(two_, kIncRef);
        alias_ = child(one_, kAlias);
        entity2_ = child(two_, kEntity);
    }
    ObjectRecord* child(ObjectRecord* cls, ObjType objType) {
        return makeObject(parent_, cls, objType);
    }
    // Everything the cursor yields from its start on.
    static Records walk(ObjIter& it, ObjectRecord* first) {
        Records got;
        for (ObjectRecord* o = first; o; o = it.next()) {
            EXPECT_EQ(it.current(), o);
            got.push_back(o);
        }
        EXPECT_EQ(it.current(), nullptr);
        EXPECT_EQ(it.next(), nullptr);
        return got;
    }

    ObjectRecord *one_, *two_, *parent_;
    ObjectRecord *entity_, *virtual_, *ref_, *static_, *incRef_, *alias_, *entity2_;
};

TEST_F(Iter, EachModeYieldsItsChildrenInListOrder) {
    ObjIter it(obj_);
    EXPECT_EQ(walk(it, it.setChildren(parent_)),
              (Records{entity_, virtual_, ref_, static_, incRef_, alias_, entity2_}));
    EXPECT_EQ(walk(it, it.setPropChildren(parent_)), (Records{virtual_, static_}));
    EXPECT_EQ(walk(it, it.setMemberChildren(parent_)),
              (Records{entity_, ref_, incRef_, alias_, entity2_}));
    EXPECT_EQ(walk(it, it.setClsChildren(parent_, one_)), (Records{entity_, ref_, alias_}));
    EXPECT_EQ(walk(it, it.setClsChildren(parent_, two_)),
              (Records{virtual_, static_, incRef_, entity2_}));
}

TEST_F(Iter, StartSkipsToTheFirstYieldedChild) {
    // The first child is no property, and the first two are not of class two.
    ObjIter it(obj_);
    EXPECT_EQ(it.setPropChildren(parent_), virtual_);
    EXPECT_EQ(it.setClsChildren(parent_, two_), virtual_);
    ObjectRecord* onlyProps = makeObject(byId(sys::kMyData), one_);
    makeObject(onlyProps, one_, kPropertyStatic);
    EXPECT_EQ(it.setMemberChildren(onlyProps), nullptr);
    EXPECT_EQ(it.current(), nullptr);
}

TEST_F(Iter, InstancesFollowTheClassList) {
    ObjIter it(obj_);
    Records expected;
    for (ObjectRecord* i = obj_.firstInstOf(two_); i; i = obj_.clsSibNextOf(i))
        expected.push_back(i);
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(walk(it, it.setInstances(two_)), expected);
    // A Ref, an IncRef, an Alias or a property pointing at a class is in its list too.
    Records ofOne = walk(it, it.setInstances(one_));
    EXPECT_EQ(ofOne.size(), 4u);
    for (ObjectRecord* o : {parent_, entity_, ref_, alias_})
        EXPECT_NE(std::find(ofOne.begin(), ofOne.end(), o), ofOne.end());
}

TEST_F(Iter, NothingStartsWithoutAnOwnerOrAFilterClass) {
    ObjIter it(obj_);
    EXPECT_EQ(it.setChildren(nullptr), nullptr);
    EXPECT_EQ(it.setInstances(nullptr), nullptr);
    EXPECT_EQ(it.setClsChildren(parent_, nullptr), nullptr);
    EXPECT_EQ(it.next(), nullptr);
    EXPECT_EQ(it.setChildren(entity_), nullptr);  // a childless object
    EXPECT_EQ(it.setInstances(entity2_), nullptr);
    EXPECT_EQ(it.setClsChildren(parent_, byId(sys::kFolder)), nullptr);
}

TEST_F(Iter, TheWalkReadsTheLinksLive) {
    ObjIter it(obj_);
    ASSERT_EQ(it.setMemberChildren(parent_), entity_);
    ObjectRecord* late = makeObject(parent_, one_, kEntity);  // appended during the walk
    // Take the successor, then unlink the current object.
    ObjectRecord* successor = it.next();
    obj_.unlinkChild(entity_);
    EXPECT_EQ(successor, ref_);
    Records rest = walk(it, successor);
    EXPECT_EQ(rest, (Records{ref_, incRef_, alias_, entity2_, late}));
    EXPECT_EQ(obj_.firstChildOf(parent_), virtual_);
}

}  // namespace
}  // namespace kvo
