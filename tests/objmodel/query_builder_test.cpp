// Queries made from a draft: their structure, their hits beside a query built by hand, the
// drafts refused, and a build that runs out of space.
#include "objmodel/query_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objmodel/query_iter.h"
#include "storage/text.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

using Ids = std::vector<ObjId>;

// Four cars with a Color and a Weight each, and one without either.
class QueryBuilder : public test::TempDbTest {
  protected:
    void SetUp() override {
        TempDbTest::SetUp();
        makeCars();
    }
    // Also called by a test that recreates the file, so every pointer and id set here is replaced
    // by one that belongs to the file now open.
    void makeCars() {
        car_ = newCls(u"Car");
        color_ = newCls(u"Color");
        weight_ = newCls(u"Weight");
        ObjectRecord* red = valued(color_, myData(), u"Red");
        ObjectRecord* blue = valued(color_, myData(), u"Blue");
        // Cars of one color share a single Color object, while each car gets a Weight object of
        // its own.
        auto car = [&](std::u16string_view name, ObjectRecord* color, std::u16string_view kg) {
            ObjectRecord* c = valued(car_, myData(), name);
            property(c, color_, color);
            property(c, weight_, valued(weight_, myData(), kg));
            return c->id;
        };
        beetle_ = car(u"Beetle", red, u"800");
        golf_ = car(u"Golf", red, u"1200");
        mini_ = car(u"Mini", blue, u"650");
        polo_ = car(u"Polo", red, u"950");
        // Without properties this car cannot pass a criterion on Color or Weight, not even <>:
        // "not blue" below leaves it out.
        bare_ = valued(car_, myData(), u"Bare")->id;
    }

    // A null property puts the criterion on the object's own value. A property criterion that
    // lacks its property therefore has to be written out field by field, as one refused case below
    // does.
    CriterionDraft on(ObjectRecord* property, std::u16string_view op, std::u16string_view value) {
        return {property ? CriterionOn::kProperty : CriterionOn::kOwnValue, property,
                operatorOfText(op), std::u16string(value)};
    }
    static CriterionDraft objType(std::u16string_view name) {
        return {CriterionOn::kObjType, nullptr, sys::kCritEquals, std::u16string(name)};
    }
    QueryDraft draftOf(std::vector<CriterionDraft> criteria) const {
        return {u"Search", car_, std::move(criteria)};
    }
    // Runs q and gives its hits in the order the iterator yields them. The cap of 100 turns a
    // query that never ends into a failed comparison rather than a hang.
    Ids hits(const ObjectRecord* q) {
        QueryIter it(db_);
        Ids ids;
        for (ObjectRecord* o = it.start(q); o && ids.size() < 100; o = it.next())
            ids.push_back(o->id);
        return ids;
    }
    // The labels of o and everything below it, each object's children in brackets.
    std::string shape(const ObjectRecord* o) const {
        // A leaf is its label alone; otherwise the children follow by recursion, so a Data
        // criterion with two children reads "Data [->red, =]".
        std::u16string label;
        obj_.getLabel(o, label);
        std::string out = toUtf8(label);
        if (!obj_.firstChildOf(o)) return out;
        out += " [";
        for (ObjectRecord* c = obj_.firstChildOf(o); c; c = obj_.sibNextOf(c))
            out += (c == obj_.firstChildOf(o) ? "" : ", ") + shape(c);
        return out + "]";
    }

    // Valid for the file open when makeCars ran; a draft copies these pointers and needs the new
    // ones after the file is recreated.
    ObjectRecord* car_ = nullptr;
    ObjectRecord* color_ = nullptr;
    ObjectRecord* weight_ = nullptr;
    ObjId beetle_ = 0, golf_ = 0, mini_ = 0, polo_ = 0, bare_ = 0;
};

TEST_F(QueryBuilder, ABuiltQueryHasTheStructureOfOneEditedByHandAndItsHits) {
    // Red leaves Beetle, Golf and Polo; a weight above 900 drops Beetle at 800; <> golf drops Golf
    // whatever its letter case. Polo at 950 remains.
    QueryDraft draft = draftOf({on(color_, u"=", u"red"), on(weight_, u">", u"900"),
                                objType(u"Entity"), on(nullptr, u"<>", u"golf")});
    // An empty text means that the draft can be built.
    ASSERT_EQ(queryDraftProblem(obj_, draft), u"");
    ObjectRecord* q = buildQuery(obj_, byId(sys::kQueries), draft);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(obj_.parentOf(q), byId(sys::kQueries));
    // The values red, 900 and golf are the query's own children and the criteria refer to them, so
    // they go when the query is deleted. ObjType refers to the existing Entity and needs no value.
    EXPECT_EQ(shape(q),
              "Search [red, 900, golf, Type [Select, Update, Delete], SearchMode [Instances "
              "[->Car]], Criteria [NavProp [->Color [Criteria [Data [->red, =]]]], NavProp "
              "[->Weight [Criteria [Data [->900, >]]]], ObjType [->Entity], Data [->golf, <>]]]");
    EXPECT_EQ(hits(q), Ids{polo_});

    struct Case {
        const char* name;
        std::vector<CriterionDraft> criteria;
        Ids expected;
    };
    const std::vector<Case> cases = {
        {"red cars", {on(color_, u"=", u"RED")}, {beetle_, golf_, polo_}},
        {"light cars", {on(weight_, u"<=", u"800")}, {beetle_, mini_}},
        {"not blue", {on(color_, u"<>", u"blue")}, {beetle_, golf_, polo_}},
        {"named after M", {on(nullptr, u">=", u"m"), objType(u"Entity")}, {mini_, polo_}},
        {"a class without values takes any value", {on(nullptr, u"=", u"Bare")}, {bare_}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The built queries stay, and the search Ref of each joins the instances of Car, so later
        // cases also show that such Refs are not hits.
        ObjectRecord* built = buildQuery(obj_, myData(), draftOf(c.criteria));
        ASSERT_NE(built, nullptr);
        Ids expected = c.expected;
        // Hits are compared as a sequence, so the expected ids are first put in the order
        // compareObjs gives their objects.
        std::sort(expected.begin(), expected.end(),
                  [&](ObjId a, ObjId b) { return obj_.compareObjs(byId(a), byId(b)) < 0; });
        EXPECT_EQ(hits(built), expected);
    }
}

// A refused draft changes nothing; a built one is deleted whole, its values with it.
TEST_F(QueryBuilder, DraftsWithProblemsAreRefusedAndBuiltQueriesDeleteWhole) {
    ObjectRecord* plain = newCls(u"Plain");
    ObjectRecord* day = newCls(u"Day");
    ObjectRecord* flag = newCls(u"Flag");
    // A single value is enough to fix what a class accepts: Day now refuses "soon" and Flag
    // refuses "7", while Plain, left without values, takes any text.
    valued(day, myData(), u"3/1/2001");
    valued(flag, myData(), u"yes");
    struct Case {
        QueryDraft draft;
        std::u16string problem;
    };
    auto draftFor = [&](ObjectRecord* target, CriterionDraft c) {
        return QueryDraft{u"", target, {std::move(c)}};
    };
    // The limits are tested one step beyond: five criteria where four are allowed, 256 characters
    // where 255 are. Messages count criteria from 1, so the bad weight in second place is
    // "Criterion 2".
    const std::vector<Case> cases = {
        {QueryDraft{}, u"Choose the class to search."},
        {draftOf({objType(u"Entity"), objType(u"Entity"), objType(u"Entity"), objType(u"Entity"),
                  objType(u"Entity")}),
         u"A query made here takes at most 4 criteria."},
        {draftOf({objType(u"Entity"), on(weight_, u">", u"heavy")}),
         u"Criterion 2: 'heavy' is not a number, as the values of 'Weight' are."},
        {draftFor(day, on(nullptr, u"<", u"soon")),
         u"Criterion 1: 'soon' is not a date, as the values of 'Day' are."},
        {draftFor(flag, on(nullptr, u"=", u"7")),
         u"Criterion 1: '7' is not yes or no, as the values of 'Flag' are."},
        {draftOf({on(nullptr, u"=", u"")}), u"Criterion 1: enter a value."},
        {draftOf({on(nullptr, u"=", std::u16string(256, u'x'))}),
         u"Criterion 1: the value is longer than 255 characters."},
        {draftOf({on(nullptr, u"~", u"x")}),
         u"Criterion 1: choose one of the operators =, <, <=, >, >= and <>."},
        {draftOf({{CriterionOn::kProperty, nullptr, sys::kCritEquals, u"x"}}),
         u"Criterion 1: choose the property."},
        {draftOf({objType(u"Thing")}),
         u"Criterion 1: 'Thing' is no ObjType (Entity, Ref, IncRef, Alias, PropertyVirtual or "
         u"PropertyStatic)."},
        {draftOf({{CriterionOn::kObjType, nullptr, sys::kCritLess, u"Entity"}}),
         u"Criterion 1: an ObjType takes only =."},
    };
    db_.settleLists();  // the bytes the lists have once a reader has merged their new members
    std::vector<std::byte> before(db_.mappedData(), db_.mappedData() + db_.mappedSize());
    for (const Case& c : cases) {
        EXPECT_EQ(queryDraftProblem(obj_, c.draft), c.problem);
        // buildQuery is called in spite of the reported problem, to show that it refuses the draft
        // by itself.
        EXPECT_EQ(buildQuery(obj_, myData(), c.draft), nullptr);
    }
    // Compared once after all cases: a byte changed by any refused draft fails here, without
    // telling which one.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), db_.mappedData()));

    // Numbers of any type for a class of numbers, any text for a class of texts, yes or no.
    for (const QueryDraft& fine :
         {draftOf({on(weight_, u"<", u"9.5")}), draftOf({on(nullptr, u"=", u"42")}),
          draftFor(flag, on(nullptr, u"<>", u"FALSE")), draftFor(plain, on(nullptr, u"=", u"x")),
          draftFor(day, on(nullptr, u">", u"1/1/2001"))}) {
        int64_t inUse = db_.bytesInUse();
        ObjectRecord* q = buildQuery(obj_, myData(), fine);
        ASSERT_NE(q, nullptr);
        // deleteObj gives nullptr when it succeeds. The byte count must then return to its value
        // before the build, so a value or criterion left behind would show.
        EXPECT_EQ(obj_.deleteObj(q), nullptr);
        EXPECT_EQ(db_.bytesInUse(), inUse);
    }
}

class SmallQueryBuilder : public QueryBuilder {
  protected:
    // Set in the constructor because gtest runs it before SetUp; the test creates its later files
    // with the same size.
    SmallQueryBuilder() { size_ = 60000; }
};

// A database is filled to `room` records short of full, for room = 0, 1, 2 ...: each build
// that runs out of space leaves the database as it found it, until one succeeds whole.
TEST_F(SmallQueryBuilder, ABuildThatRunsOutOfSpaceLeavesNothing) {
    // Makes up to `most` objects and stops early when createObj gives null for lack of space. The
    // Filler class takes space too, but in the measuring run and the refills alike.
    auto fill = [&](size_t most) {
        ObjectRecord* filler = newCls(u"Filler");
        size_t made = 0;
        while (made < most && obj_.createObj(myData(), filler, 1, kEntity, kUnInitialized))
            ++made;
        return made;
    };
    // How many fillers fit beside the cars; it holds for the later files because they have the
    // same size and are filled in the same order.
    size_t capacity = fill(SIZE_MAX);
    QueryDraft draft = draftOf({on(color_, u"=", u"red"), on(nullptr, u"<>", u"golf")});
    bool built = false;
    // The bound of 60 ends the loop if no build ever succeeds, and the check after it then fails.
    for (size_t room = 0; !built && room < 60; ++room) {
        SCOPED_TRACE(room);
        db_.closeFile();
        ASSERT_EQ(db_.createFile(size_), kCreateOk);
        ASSERT_EQ(db_.openFile(), kOpenOk);
        makeCars();
        // The draft still points into the previous file. Its second criterion has no property, so
        // these two pointers are the ones to renew.
        draft.target = car_;
        draft.criteria[0].property = color_;
        ASSERT_EQ(fill(capacity - room), capacity - room);
        // Taken after the fill, so that a failed build is measured by what it alone left behind.
        int64_t inUse = db_.bytesInUse();
        ObjectRecord* q = buildQuery(obj_, myData(), draft);
        built = q != nullptr;
        if (built)
            EXPECT_EQ(hits(q), (Ids{beetle_, polo_}));
        else
            EXPECT_EQ(db_.bytesInUse(), inUse);
    }
    EXPECT_TRUE(built);
}

}  // namespace
}  // namespace kvo
