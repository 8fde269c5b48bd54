// Stored queries: reading the query structure, stepping through its hits, and every criterion
// kind, nested criteria included.
#include "objmodel/query_iter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "objmodel/obj.h"
#include "storage/text.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

using Ids = std::vector<ObjId>;
using Objects = std::vector<ObjectRecord*>;

// A stored query over one class, with its parts as the engine reads them.
struct StoredQuery {
    ObjectRecord* query = nullptr;
    ObjectRecord* modeHolder = nullptr;
    ObjectRecord* mode = nullptr;
    ObjectRecord* target = nullptr;  // the mode's Ref, itself in the target's instance list
    ObjectRecord* criteria = nullptr;
};

class QueryTest : public test::TempDbTest {
  protected:
    ObjectRecord* ref(ObjectRecord* parent, ObjectRecord* target) {
        return obj_.createRef(parent, target, kRef, 1);
    }
    // A criterion of the given kind (or any object as kind) under holder.
    ObjectRecord* criterion(ObjectRecord* holder, ObjId kind) {
        return obj_.createObj(holder, byId(kind), 1, kEntity, kUnInitialized);
    }
    // An argument that holds nested criteria.
    ObjectRecord* nested(ObjectRecord* parent) {
        return obj_.createObj(parent, byId(sys::kCriteria), 1, kEntity, kUnInitialized);
    }
    ObjectRecord* childOfClass(const ObjectRecord* o, ObjId clsId) const {
        for (ObjectRecord* c = obj_.firstChildOf(o); c; c = obj_.sibNextOf(c))
            if (Obj::getId(obj_.clsOf(c)) == clsId) return c;
        return nullptr;
    }
    Ids childClasses(const ObjectRecord* o) const {
        Ids ids;
        for (ObjectRecord* c = obj_.firstChildOf(o); c; c = obj_.sibNextOf(c))
            ids.push_back(Obj::getId(obj_.clsOf(c)));
        return ids;
    }
    void remove(ObjectRecord* o) { ASSERT_EQ(obj_.deleteObj(o), nullptr); }

    // A query made by instantiating Query, then edited to search the instances of target
    // with an empty criteria list.
    StoredQuery makeQuery(ObjectRecord* target) {
        StoredQuery s;
        s.query = obj_.newInstance(byId(sys::kQuery), byId(sys::kQueries), 1);
        s.modeHolder = childOfClass(s.query, sys::kSearchMode);
        remove(childOfClass(s.modeHolder, sys::kSearchChildren));
        s.mode = obj_.firstChildOf(s.modeHolder);
        s.target = ref(s.mode, target);
        s.criteria = childOfClass(s.query, sys::kCriteria);
        while (ObjectRecord* c = obj_.firstChildOf(s.criteria)) {
            if (obj_.deleteObj(c)) {
                ADD_FAILURE() << "criterion copy " << c->id << " cannot be deleted";
                break;
            }
        }
        return s;
    }

    // The hits of q in order; running the query must leave the file untouched.
    Ids hits(const ObjectRecord* q) {
        std::vector<std::byte> before(db_.mappedData(), db_.mappedData() + db_.mappedSize());
        QueryIter it(db_);
        Ids ids;
        for (ObjectRecord* o = it.start(q); o; o = it.next()) {
            EXPECT_EQ(it.current(), o);
            ids.push_back(o->id);
            if (ids.size() > 10000) break;
        }
        EXPECT_EQ(it.current(), nullptr);
        EXPECT_EQ(it.next(), nullptr);
        EXPECT_EQ(std::memcmp(before.data(), db_.mappedData(), before.size()), 0)
            << "running the query changed the database";
        return ids;
    }
    // The members of cls's instance list that are among wanted, in list order.
    Ids inListOrder(const ObjectRecord* cls, const Objects& wanted) const {
        Ids ids;
        for (ObjectRecord* i = obj_.firstInstOf(cls); i; i = obj_.clsSibNextOf(i))
            if (std::find(wanted.begin(), wanted.end(), i) != wanted.end()) ids.push_back(i->id);
        return ids;
    }
    Objects instanceList(const ObjectRecord* cls) const {
        Objects all;
        for (ObjectRecord* i = obj_.firstInstOf(cls); i; i = obj_.clsSibNextOf(i))
            all.push_back(i);
        return all;
    }
};

// Cities in France and elsewhere, with colours as properties:
//   France (a Country) > Paris (Color = Red), France > Provence (a folder) > Lyon (a Color
//   property without value), PARIS, Twin (qty 2, a Sister property whose value is Paris) and
//   Ghost (qty 0) directly under MyData, and a Ref to City. City itself carries a static
//   Color property with value Blue, which every member of its instance list inherits.
class CityQuery : public QueryTest {
  protected:
    void SetUp() override {
        QueryTest::SetUp();
        city_ = newCls(u"City");
        country_ = newCls(u"Country");
        color_ = newCls(u"Color");
        word_ = newCls(u"Word");
        cityAlias_ = obj_.findClsAlias(city_);
        colorAlias_ = obj_.findClsAlias(color_);
        prototype_ = obj_.lastChildOf(obj_.sibNextOf(city_));
        ASSERT_EQ(Obj::getDataType(prototype_), kNull);
        red_ = valued(color_, myData(), u"Red");
        blue_ = valued(color_, myData(), u"Blue");

        france_ = valued(country_, myData(), u"France");
        provence_ = obj_.createObj(france_, byId(sys::kFolder), 1, kEntity, kUnInitialized);
        obj_.Data_setAsStr_(provence_, u"Provence", 0);
        paris_ = valued(city_, france_, u"Paris");
        lyon_ = valued(city_, provence_, u"Lyon");
        shouting_ = valued(city_, myData(), u"PARIS");
        twin_ = valued(city_, myData(), u"Twin", 2);
        ghost_ = valued(city_, myData(), u"Ghost", 0);
        cityRef_ = ref(myData(), city_);

        property(paris_, color_, red_);
        property(lyon_, color_, nullptr);
        property(twin_, city_, paris_);
        property(city_, color_, blue_, kPropertyStatic);
        all_ = instanceList(city_);
        ASSERT_EQ(all_.size(), 8u);
    }

    // A value object to point arguments at; it is in no list a query searches.
    ObjectRecord* word(std::u16string_view text, uint32_t type = 0) {
        return valuedAs(word_, myData(), text, type);
    }
    Objects allBut(const Objects& excluded) const {
        Objects rest;
        for (ObjectRecord* o : all_)
            if (std::find(excluded.begin(), excluded.end(), o) == excluded.end()) rest.push_back(o);
        return rest;
    }

    ObjectRecord* city_ = nullptr;
    ObjectRecord* country_ = nullptr;
    ObjectRecord* color_ = nullptr;
    ObjectRecord* word_ = nullptr;
    ObjectRecord* cityAlias_ = nullptr;
    ObjectRecord* colorAlias_ = nullptr;
    ObjectRecord* prototype_ = nullptr;
    ObjectRecord* red_ = nullptr;
    ObjectRecord* blue_ = nullptr;
    ObjectRecord* france_ = nullptr;
    ObjectRecord* provence_ = nullptr;
    ObjectRecord* paris_ = nullptr;
    ObjectRecord* lyon_ = nullptr;
    ObjectRecord* shouting_ = nullptr;
    ObjectRecord* twin_ = nullptr;
    ObjectRecord* ghost_ = nullptr;
    ObjectRecord* cityRef_ = nullptr;
    Objects all_;
};

TEST_F(CityQuery, AnInstantiatedQuerySearchesChildrenAndYieldsNothing) {
    ObjectRecord* q = obj_.newInstance(byId(sys::kQuery), byId(sys::kQueries), 1);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(childClasses(q), (Ids{sys::kQueryType, sys::kSearchMode, sys::kCriteria}));
    ObjectRecord* modeHolder = childOfClass(q, sys::kSearchMode);
    EXPECT_EQ(childClasses(modeHolder), (Ids{sys::kSearchChildren, sys::kSearchInstances}));
    ObjectRecord* criteria = childOfClass(q, sys::kCriteria);
    EXPECT_EQ(childClasses(criteria), (Ids{79, 80, 81, 82, 83, 84, 91, 92, 93, 94, 95, 96}));

    // Instances pointed at City, but Children is the mode: it comes first.
    ref(childOfClass(modeHolder, sys::kSearchInstances), city_);
    EXPECT_EQ(hits(q), Ids{});
    // With Children gone the mode is Instances, but the full criteria list holds NavChild.
    remove(childOfClass(modeHolder, sys::kSearchChildren));
    EXPECT_EQ(hits(q), Ids{});
    remove(childOfClass(criteria, sys::kCritNavChild));
    remove(childOfClass(criteria, sys::kCritData));  // holds the operators, which never pass
    EXPECT_EQ(hits(q), Ids{});                       // AncestCls and the rest have no argument
}

TEST_F(CityQuery, WithoutCriteriaEveryMemberOfTheInstanceListIsAHit) {
    StoredQuery s = makeQuery(city_);
    Objects members = all_;
    members.push_back(s.target);
    Ids everything = inListOrder(city_, members);
    ASSERT_EQ(everything.size(), static_cast<size_t>(city_->instQty));
    EXPECT_EQ(hits(s.query), everything);
    remove(s.criteria);  // no criteria object at all
    EXPECT_EQ(hits(s.query), everything);
}

TEST_F(CityQuery, StartReadsOnlyTheGivenQuery) {
    StoredQuery narrow = makeQuery(city_);
    ref(criterion(narrow.criteria, sys::kCritDataType), byId(kNull));
    StoredQuery wide = makeQuery(city_);

    QueryIter it(db_);
    EXPECT_EQ(it.start(narrow.query), prototype_);
    EXPECT_EQ(it.next(), nullptr);
    EXPECT_EQ(it.start(wide.query), obj_.firstInstOf(city_));
    EXPECT_EQ(it.start(paris_), nullptr);
    EXPECT_EQ(it.current(), nullptr);

    QueryIter unbound;
    EXPECT_EQ(unbound.start(wide.query), nullptr);
    EXPECT_EQ(unbound.next(), nullptr);
    EXPECT_FALSE(unbound.matchCriteria(paris_, wide.criteria));
}

TEST_F(CityQuery, IncompleteQueriesYieldNothing) {
    struct Case {
        const char* name;
        std::function<const ObjectRecord*(StoredQuery&)> edit;  // gives the object to start
    };
    const std::vector<Case> cases = {
        {"no object", [](StoredQuery&) { return nullptr; }},
        {"no query", [&](StoredQuery&) { return paris_; }},
        {"a query schema object", [&](StoredQuery&) { return byId(sys::kQueryType); }},
        {"no mode object",
         [&](StoredQuery& s) {
             remove(s.modeHolder);
             return s.query;
         }},
        {"a mode object without mode",
         [&](StoredQuery& s) {
             remove(s.mode);
             return s.query;
         }},
        {"a mode without target",
         [&](StoredQuery& s) {
             remove(obj_.firstChildOf(s.mode));
             return s.query;
         }},
        {"a mode that is neither Children nor Instances",
         [&](StoredQuery& s) {
             ObjectRecord* other = criterion(s.modeHolder, sys::kSelect);
             EXPECT_TRUE(obj_.moveToParent(other, s.modeHolder));
             return s.query;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoredQuery s = makeQuery(city_);
        const ObjectRecord* start = c.edit(s);
        EXPECT_EQ(hits(start), Ids{});
    }
}

// Each case adds criteria to an empty criteria list and names the hits.
TEST_F(CityQuery, CriteriaSelectTheirHits) {
    using Build = std::function<void(ObjectRecord * criteria)>;
    struct Case {
        const char* name;
        Build build;
        Objects expected;
        bool queryRefToo = false;  // the query's own Ref to City is a hit as well
    };
    constexpr bool kQueryRefToo = true;
    auto objType = [&](ObjectRecord* h, ObjId t) { ref(criterion(h, sys::kCritObjType), byId(t)); };
    auto data = [&](ObjectRecord* h, ObjectRecord* v) { ref(criterion(h, sys::kCritData), v); };
    auto ancestCls = [&](ObjectRecord* h, ObjectRecord* k) {
        ref(criterion(h, sys::kCritAncestCls), k);
    };
    // A navigation criterion of the given kind whose argument refers to `arg` and holds the
    // nested criteria that `inner` builds (none: the argument has no child).
    auto navigate = [&](ObjectRecord* h, ObjId kind, ObjectRecord* arg,
                        std::function<void(ObjectRecord*)> inner) {
        ObjectRecord* a = ref(criterion(h, kind), arg);
        if (inner) inner(nested(a));
    };
    auto navParent = [&](ObjectRecord* h, ObjId kind, std::function<void(ObjectRecord*)> inner) {
        inner(nested(criterion(h, kind)));
    };
    auto prop = [&](ObjectRecord* h, ObjectRecord* k, ObjectRecord* value) {
        ObjectRecord* a = ref(criterion(h, sys::kCritProp), k);
        if (value) ref(a, value);
    };
    const std::vector<Case> cases = {
        {"an empty criteria list", [](ObjectRecord*) {}, all_, kQueryRefToo},
        {"ObjType Entity and Data paris",
         [&](ObjectRecord* h) {
             objType(h, kEntity);
             data(h, word(u"paris"));
         },
         {paris_, shouting_}},
        {"ObjType Ref", [&](ObjectRecord* h) { objType(h, kRef); }, {cityRef_}, kQueryRefToo},
        {"ObjType Alias", [&](ObjectRecord* h) { objType(h, kAlias); }, {cityAlias_}},
        {"DataType Null",
         [&](ObjectRecord* h) { ref(criterion(h, sys::kCritDataType), byId(kNull)); },
         {prototype_}},
        {"DataType Text",
         [&](ObjectRecord* h) { ref(criterion(h, sys::kCritDataType), byId(kText)); },
         {paris_, lyon_, shouting_, twin_, ghost_}},
        {"ObjQty 2",
         [&](ObjectRecord* h) {
             obj_.Data_setAsStr_(criterion(criterion(h, sys::kCritObjQty), word_->id), u"2",
                                 kInteger);
         },
         {twin_}},
        {"ObjQty with an argument that is no Integer compares with 0",
         [&](ObjectRecord* h) {
             obj_.Data_setAsStr_(criterion(criterion(h, sys::kCritObjQty), word_->id), u"two",
                                 kText);
         },
         {ghost_}},
        {"ObjQty without argument", [&](ObjectRecord* h) { criterion(h, sys::kCritObjQty); }, all_,
         kQueryRefToo},
        {"Data without argument", [&](ObjectRecord* h) { criterion(h, sys::kCritData); }, all_,
         kQueryRefToo},
        {"AncestCls Root", [&](ObjectRecord* h) { ancestCls(h, byId(sys::kRoot)); }, all_,
         kQueryRefToo},
        {"AncestCls Country", [&](ObjectRecord* h) { ancestCls(h, country_); }, {}},
        {"AncestPar France",
         [&](ObjectRecord* h) { ref(criterion(h, sys::kCritAncestPar), france_); },
         {paris_, lyon_}},
        {"NavPar to an instance of Country",
         [&](ObjectRecord* h) {
             navParent(h, sys::kCritNavPar, [&](ObjectRecord* a) { ancestCls(a, country_); });
         },
         {paris_}},
        {"NavParAny to an instance of Country",
         [&](ObjectRecord* h) {
             navParent(h, sys::kCritNavParAny, [&](ObjectRecord* a) { ancestCls(a, country_); });
         },
         {paris_, lyon_}},
        {"NavParAny starts with the object itself",
         [&](ObjectRecord* h) {
             navParent(h, sys::kCritNavParAny, [&](ObjectRecord* a) { data(a, word(u"Paris")); });
         },
         {paris_, shouting_}},
        {"NavParAny stops below Root",
         [&](ObjectRecord* h) {
             navParent(h, sys::kCritNavParAny, [&](ObjectRecord* a) { data(a, byId(sys::kRoot)); });
         },
         {}},
        {"NavPar without argument", [&](ObjectRecord* h) { criterion(h, sys::kCritNavPar); }, all_,
         kQueryRefToo},
        {"NavParAny without argument", [&](ObjectRecord* h) { criterion(h, sys::kCritNavParAny); },
         all_, kQueryRefToo},
        {"Prop Color Red", [&](ObjectRecord* h) { prop(h, colorAlias_, red_); }, {paris_}},
        {"Prop Color Blue, inherited from City",
         [&](ObjectRecord* h) { prop(h, colorAlias_, blue_); }, allBut({paris_, lyon_}),
         kQueryRefToo},
        {"Prop Color with any value", [&](ObjectRecord* h) { prop(h, colorAlias_, nullptr); }, all_,
         kQueryRefToo},
        {"Prop of a class nobody has",
         [&](ObjectRecord* h) { prop(h, obj_.findClsAlias(country_), nullptr); },
         {}},
        {"Prop without argument", [&](ObjectRecord* h) { criterion(h, sys::kCritProp); }, {}},
        {"NavProp Color",
         [&](ObjectRecord* h) { navigate(h, sys::kCritNavProp, colorAlias_, nullptr); },
         {paris_, lyon_}},
        {"NavProp Color to red",
         [&](ObjectRecord* h) {
             navigate(h, sys::kCritNavProp, colorAlias_,
                      [&](ObjectRecord* s) { data(s, word(u"RED")); });
         },
         {paris_}},
        {"NavProp Color to blue ignores the inherited property",
         [&](ObjectRecord* h) {
             navigate(h, sys::kCritNavProp, colorAlias_, [&](ObjectRecord* s) { data(s, blue_); });
         },
         {}},
        {"NavPropAny Color to red looks through other property values",
         [&](ObjectRecord* h) {
             navigate(h, sys::kCritNavPropAny, colorAlias_,
                      [&](ObjectRecord* s) { data(s, word(u"red")); });
         },
         {paris_, twin_}},
        {"NavProp without argument", [&](ObjectRecord* h) { criterion(h, sys::kCritNavProp); },
         all_, kQueryRefToo},
        {"NavPropAny without argument",
         [&](ObjectRecord* h) { criterion(h, sys::kCritNavPropAny); }, all_, kQueryRefToo},
        {"NavChild", [&](ObjectRecord* h) { ref(criterion(h, sys::kCritNavChild), paris_); }, {}},
        {"an operator in the criteria list",
         [&](ObjectRecord* h) { ref(criterion(h, sys::kCritEquals), paris_); },
         {}},
        {"an ordinary object in the criteria list",
         [&](ObjectRecord* h) { criterion(h, country_->id); },
         {}},
        {"all criteria must hold",
         [&](ObjectRecord* h) {
             objType(h, kEntity);
             criterion(h, sys::kCritNavChild);
         },
         {}},
        {"AncestCls without argument",
         [&](ObjectRecord* h) { criterion(h, sys::kCritAncestCls); },
         {}},
        {"AncestPar without argument",
         [&](ObjectRecord* h) { criterion(h, sys::kCritAncestPar); },
         {}},
        {"ObjType without argument", [&](ObjectRecord* h) { criterion(h, sys::kCritObjType); }, {}},
        {"DataType without argument",
         [&](ObjectRecord* h) { criterion(h, sys::kCritDataType); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoredQuery s = makeQuery(city_);
        c.build(s.criteria);
        Objects expected = c.expected;
        if (c.queryRefToo) expected.push_back(s.target);
        EXPECT_EQ(hits(s.query), inListOrder(city_, expected));
        remove(s.query);
    }
}

TEST_F(CityQuery, DataComparesNumbersAcrossTheirTypes) {
    ObjectRecord* amount = newCls(u"Amount");
    ObjectRecord* i5 = valued(amount, myData(), u"5");
    ObjectRecord* d5 = valuedAs(amount, myData(), u"5.0", kDecimal);
    ObjectRecord* p5 = valuedAs(amount, myData(), u"5.0", kDecimalPrecise);
    ObjectRecord* t5 = valuedAs(amount, myData(), u"5", kText);
    valued(amount, myData(), u"6");
    ASSERT_EQ(Obj::getDataType(i5), kInteger);
    ASSERT_EQ(Obj::getDataType(p5), kDecimalPrecise);
    ASSERT_EQ(obj_.getAsDouble(p5), 5.0);
    ASSERT_EQ(obj_.getAsDouble(d5), 5.0);
    struct Case {
        std::u16string_view text;
        uint32_t type;
        Objects expected;
    };
    const std::vector<Case> cases = {
        {u"5", kInteger, {i5, d5, p5}},
        {u"5.0", kDecimal, {i5, d5, p5}},
        {u"5.000000000", kDecimalPrecise, {i5, d5, p5}},
        {u"5", kText, {t5}},
        {u"5.5", kDecimal, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        StoredQuery s = makeQuery(amount);
        ref(criterion(s.criteria, sys::kCritData), word(c.text, c.type));
        EXPECT_EQ(hits(s.query), inListOrder(amount, c.expected));
    }
}

// A Data criterion whose second child is an instance of an operator compares by it; the
// orderings hold only between values of one kind and one ObjType, over a list in order as
// over any other. A criterion that holds the operators themselves reads its first as before.
TEST_F(CityQuery, DataOperatorsCompareValuesOfOneKind) {
    ObjectRecord* mixed = newCls(u"Mixed");
    ObjectRecord* i3 = valued(mixed, myData(), u"3");
    ObjectRecord* d5 = valuedAs(mixed, myData(), u"5.0", kDecimal);
    ObjectRecord* i8 = valued(mixed, myData(), u"8");
    ObjectRecord* t5 = valuedAs(mixed, myData(), u"5", kText);
    ObjectRecord* apple = valued(mixed, myData(), u"apple");
    ObjectRecord* pear = valued(mixed, myData(), u"Pear");
    ObjectRecord* date = valued(mixed, myData(), u"3/1/2001");
    ObjectRecord* yes = valued(mixed, myData(), u"yes");
    ObjectRecord* no = valued(mixed, myData(), u"no");
    obj_.newInstance(mixed, myData(), 1);
    makeObject(myData(), mixed, kAlias, kText);
    ASSERT_EQ(Obj::getDataType(date), kDateTime);
    ASSERT_EQ(Obj::getDataType(yes), kBoolean1);
    struct Case {
        ObjId op;
        std::u16string_view text;
        uint32_t type;
        Objects expected;
    };
    const std::vector<Case> cases = {
        {sys::kCritEquals, u"5", kInteger, {d5}},
        {sys::kCritEquals, u"APPLE", kText, {apple}},
        {sys::kCritLess, u"5", kInteger, {i3}},
        {sys::kCritLessOrEqual, u"5", kInteger, {i3, d5}},
        {sys::kCritGreater, u"4.5", kDecimal, {d5, i8}},
        {sys::kCritGreaterOrEqual, u"8", kDecimalPrecise, {i8}},
        {sys::kCritNotEqual, u"5", kInteger, {i3, i8}},
        {sys::kCritLess, u"b", kText, {t5, apple}},
        {sys::kCritGreater, u"APPLE", kText, {pear}},
        {sys::kCritNotEqual, u"apple", kText, {t5, pear}},
        {sys::kCritGreater, u"1/1/2001", kDateTime, {date}},
        {sys::kCritLess, u"1/1/2001", kDateTime, {}},
        {sys::kCritNotEqual, u"true", kBoolean1, {no}},
        {sys::kCritGreaterOrEqual, u"false", kBoolean0, {yes, no}},
        {sys::kCritNotEqual, u"", kNull, {}},
    };
    std::vector<std::pair<ObjId, const Case*>> queries;
    for (const Case& c : cases) {
        StoredQuery s = makeQuery(mixed);
        ObjectRecord* data = criterion(s.criteria, sys::kCritData);
        ObjectRecord* value = c.type == kNull ? word(u"x") : word(c.text, c.type);
        if (c.type == kNull) obj_.setNull(value);
        ref(data, value);
        criterion(data, c.op);
        queries.push_back({s.query->id, &c});
    }
    StoredQuery operators = makeQuery(mixed);
    ObjectRecord* data = criterion(operators.criteria, sys::kCritData);
    criterion(data, sys::kCritEquals);
    criterion(data, sys::kCritLess);
    for (bool sorted : {false, true}) {
        SCOPED_TRACE(sorted ? "sorted" : "as made");
        if (sorted) db_.compact(false);
        for (auto [query, c] : queries) {
            SCOPED_TRACE(std::to_string(c->op) + " " + std::string(c->text.begin(), c->text.end()));
            EXPECT_EQ(hits(byId(query)), inListOrder(mixed, c->expected));
        }
        EXPECT_EQ(hits(operators.query), Ids{});
    }
}

// An object whose Loop property refers to itself lets NavProp nest on the same object.
TEST_F(CityQuery, CriteriaNestedTooDeeplyFail) {
    ObjectRecord* loop = word(u"Loop");
    property(loop, word_, loop);
    ObjectRecord* wordAlias = obj_.findClsAlias(word_);
    std::vector<ObjectRecord*> holders{nested(myData())};
    for (int level = 0; level <= QueryIter::kMaxNesting; ++level)
        holders.push_back(nested(ref(criterion(holders.back(), sys::kCritNavProp), wordAlias)));
    // holders[i] is the top of a nesting kMaxNesting + 1 - i levels deep.
    QueryIter it(db_);
    EXPECT_TRUE(it.matchCriteria(loop, holders[1]));
    EXPECT_FALSE(it.matchCriteria(loop, holders[0]));
}

// A Data criterion over a list in order walks only the run of equal members: the hits, and
// their order, are those of a walk of the whole list, for lists long enough for a rank index
// and short ones, Packed and not, with values of every DataType, equal texts in other letter
// cases, equal numbers of different types, and a second criterion inside the run.
TEST_F(QueryTest, DataCriteriaOverOrderedListsFindWhatTheWholeWalkFinds) {
    struct Value {
        std::u16string_view text;
        uint32_t type;
    };
    const std::vector<Value> pool = {
        {u"a", kText},
        {u"A", kText},
        {u"b", kText},
        {u"ab", kText},
        {u"5", kText},
        {u"1", kInteger},
        {u"5", kInteger},
        {u"5.0", kDecimal},
        {u"1.5", kDecimal},
        {u"5.0", kDecimalPrecise},
        {u"2.25", kDecimalPrecise},
        {u"3/1/2001", kDateTime},
        {u"4/1/2001", kDateTime},
        {u"", kNull},
        {u"", kUnInitialized},
    };
    std::mt19937 random(7);
    auto fill = [&](ObjectRecord* cls, int count) {
        for (int i = 0; i < count; ++i) {
            const Value& v = pool[random() % pool.size()];
            if (v.type == kUnInitialized) {
                obj_.newInstance(cls, myData(), 1);
            } else if (v.type == kNull) {
                obj_.setNull(obj_.newInstance(cls, myData(), 1));
            } else {
                valuedAs(cls, myData(), v.text, v.type);
            }
            if (i % 50 == 0) makeObject(myData(), cls, kAlias, kText);
        }
    };
    ObjectRecord* longList = newCls(u"Long");
    ObjectRecord* shortList = newCls(u"Short");
    ObjectRecord* other = newCls(u"Other");
    fill(longList, 300);
    fill(shortList, 20);
    fill(other, 30);
    ASSERT_GE(longList->instQty, Obj::kMinRankedList);

    // For each list a query with a Data criterion, and one with an ObjType criterion beside
    // it, made before the lists are sorted and packed (a query's mode Ref is a member of its
    // target's list); their Data values are pointed at each probe in turn.
    struct Probed {
        ObjId list;
        ObjId query[2];
        ObjId value[2];
    };
    std::vector<Probed> probed;
    for (ObjectRecord* cls : {longList, shortList}) {
        Probed p{cls->id, {}, {}};
        for (int withObjType : {0, 1}) {
            StoredQuery s = makeQuery(cls);
            p.query[withObjType] = s.query->id;
            p.value[withObjType] = ref(criterion(s.criteria, sys::kCritData), cls)->id;
            if (withObjType) ref(criterion(s.criteria, sys::kCritObjType), byId(kEntity));
        }
        probed.push_back(p);
    }
    ObjId otherId = other->id;
    auto check = [&](const char* state, uint32_t listState) {
        SCOPED_TRACE(state);
        for (const Probed& p : probed) {
            ObjectRecord* cls = byId(p.list);
            ASSERT_EQ(Obj::getIndexState(cls), listState);
            Objects probes = instanceList(cls);
            for (ObjectRecord* o : instanceList(byId(otherId)))
                probes.push_back(o);
            for (int withObjType : {0, 1}) {
                ObjectRecord* query = byId(p.query[withObjType]);
                ObjectRecord* criteria = childOfClass(query, sys::kCriteria);
                for (ObjectRecord* probe : probes) {
                    obj_.setCls(byId(p.value[withObjType]), probe);
                    ObjectRecord* first = nullptr;
                    EXPECT_TRUE(obj_.firstNotBefore(cls, probe, first));
                    QueryIter it(db_);
                    Ids walked;
                    for (ObjectRecord* x : instanceList(cls))
                        if (it.matchCriteria(x, criteria)) walked.push_back(x->id);
                    EXPECT_EQ(hits(query), walked) << "probe " << probe->id;
                }
            }
        }
    };
    db_.compact(false);  // sorts the lists, which their new members left unsorted
    check("sorted", kSorted);
    db_.compact(true);
    check("packed", kPacked);
}

}  // namespace
}  // namespace kvo
