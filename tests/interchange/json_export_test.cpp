// JSON export: the document a JSON reader gets, value by value, and the file beside the
// database.
#include "interchange/json_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "interchange/export_file.h"
#include "objmodel/date_time.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

using nlohmann::json;

// Exports objects with writeJson, parses the output with nlohmann's reader and compares the result
// with the records in the temporary database. Each test builds its objects under MyData, exports
// one of them and looks up single objects in the parsed tree by id. The tests cover the order and
// completeness of the tree, the JSON form of each kind of value, and the references with the list
// of outside objects they need. The last one goes through exportJson and checks the file's name
// and content on disk.
class JsonExport : public test::TempDbTest {
  protected:
    // The writer hands its output to the callback piece by piece, so the document exists only once
    // the pieces are joined in call order.
    std::string text(const ObjectRecord* x) {
        std::string out;
        size_t pieces = 0;
        writeJson(obj_, x, [&](std::string_view piece) {
            out += piece;
            ++pieces;
        });
        EXPECT_GE(pieces, 1u);
        return out;
    }
    json document(const ObjectRecord* x) { return json::parse(text(x)); }
    // The object of the document with this id, searched depth first.
    static const json* find(const json& o, ObjId id) {
        if (o.at("id") == id) return &o;
        if (o.contains("children"))
            for (const json& c : o.at("children"))
                if (const json* found = find(c, id)) return found;
        return nullptr;
    }
    // The result refers into doc, so the caller must keep doc alive. An id that is not found fails
    // the test and yields an empty object, on which a later at() throws instead of following a
    // null pointer.
    const json& objectOf(const json& doc, const ObjectRecord* o) {
        const json* found = find(doc.at("objects").at(0), o->id);
        EXPECT_NE(found, nullptr) << o->id;
        // Static, so that the returned reference stays valid after the call.
        static const json none = json::object();
        return found ? *found : none;
    }
};

TEST_F(JsonExport, TheDocumentNamesItsFormatAndHoldsEveryObjectBelowInChildOrder) {
    ObjectRecord* car = newCls(u"Car");
    ObjectRecord* mine = valued(car, myData(), u"Mine");
    // The texts b and a are created against their alphabetical order and with different
    // quantities, so the two objects cannot be mistaken for each other below.
    ObjectRecord* first = valued(car, mine, u"b", 4);
    ObjectRecord* second = valued(car, mine, u"a", 2);
    json doc = document(mine);
    EXPECT_EQ(doc.at("format"), "kvo-json");
    EXPECT_EQ(doc.at("version"), 1);
    EXPECT_EQ(doc.at("root"), mine->id);
    ASSERT_EQ(doc.at("objects").size(), 1u);
    const json& top = doc.at("objects").at(0);
    EXPECT_EQ(top.at("value"), "Mine");
    EXPECT_EQ(top.at("cls"), car->id);
    EXPECT_EQ(top.at("objType"), "Entity");
    std::vector<ObjId> children;
    for (const json& c : top.at("children"))
        children.push_back(c.at("id"));
    // The expected order is read from the sibling links, not spelled out, so the test holds for
    // whichever order the database gives children.
    std::vector<ObjId> expected;
    for (ObjectRecord* c = obj_.firstChildOf(mine); c; c = obj_.sibNextOf(c))
        expected.push_back(c->id);
    EXPECT_EQ(children, expected);
    EXPECT_EQ(objectOf(doc, first).at("qty"), 4);
    EXPECT_EQ(objectOf(doc, second).at("qty"), 2);
    // An object with no children leaves the key out instead of writing an empty array.
    EXPECT_FALSE(objectOf(doc, second).contains("children"));

    // Root's document holds every live record once.
    json whole = document(byId(sys::kRoot));
    size_t count = 0;
    std::function<void(const json&)> visit = [&](const json& o) {
        ++count;
        if (o.contains("children"))
            for (const json& c : o.at("children"))
                visit(c);
    };
    visit(whole.at("objects").at(0));
    size_t live = 0;
    // A record with id 0 is not live and adds nothing to the count.
    for (const ObjectRecord* r = db_.recordsBegin(); r < db_.recordsEnd(); ++r)
        live += r->id != 0;
    EXPECT_EQ(count, live);
    // Root is an instance of nothing, so its object has no cls key.
    EXPECT_FALSE(whole.at("objects").at(0).contains("cls"));
}

TEST_F(JsonExport, ValuesKeepTheirTypes) {
    ObjectRecord* v = newCls(u"V");
    // make runs only when the loop reaches its case; check then gets the exported object together
    // with the record it came from.
    struct Case {
        const char* name;
        std::function<ObjectRecord*()> make;
        std::function<void(const json&, const ObjectRecord*)> check;
    };
    const std::vector<Case> cases = {
        {"integer", [&] { return valuedAs(v, myData(), u"-42", kInteger); },
         [](const json& o, const ObjectRecord*) {
             EXPECT_EQ(o.at("dataType"), "Integer");
             EXPECT_TRUE(o.at("value").is_number_integer());
             EXPECT_EQ(o.at("value"), -42);
         }},
        {"decimal", [&] { return valuedAs(v, myData(), u"0.1", kDecimal); },
         [&](const json& o, const ObjectRecord* r) {
             // 0.1 has no exact binary form, so the written digits are read back as a float and
             // must give exactly the number the record returns. If nothing could be read, back
             // would stay 0 and the comparison would fail.
             std::string written = o.at("value").dump();
             float back = 0;
             std::from_chars(written.data(), written.data() + written.size(), back);
             EXPECT_EQ(back, obj_.getDecimal(r)) << written;
         }},
        {"precise", [&] { return valuedAs(v, myData(), u"1234567.0123456789", kDecimalPrecise); },
         [&](const json& o, const ObjectRecord* r) {
             EXPECT_EQ(o.at("value").get<double>(), obj_.getDecimalPrecise(r));
         }},
        {"text with quotes, controls and other scripts",
         [&] { return valuedAs(v, myData(), u"a \"q\" \\ \t\u00e9\u4e2d\U0001F600", kText); },
         [](const json& o, const ObjectRecord*) {
             EXPECT_EQ(o.at("value"), "a \"q\" \\ \t\u00e9\u4e2d\U0001F600");
         }},
        {"date and time", [&] { return valuedAs(v, myData(), u"3/7/2001 13:05:09", kDateTime); },
         [](const json& o, const ObjectRecord*) {
             // The input has the month first: 3/7/2001 is 7 March.
             EXPECT_EQ(o.at("value"), "2001-03-07T13:05:09");
             EXPECT_FALSE(o.contains("oleDate"));
         }},
        {"boolean", [&] { return valuedAs(v, myData(), u"Yes", kBoolean1); },
         [](const json& o, const ObjectRecord*) {
             // A Boolean is written twice: as a JSON true and, under text, as the word it was
             // entered with.
             EXPECT_EQ(o.at("value"), true);
             EXPECT_EQ(o.at("text"), "Yes");
         }},
        {"null",
         [&] {
             // A null object has a value key holding null, while the uninitialized one in the next
             // case has no value key.
             ObjectRecord* r = obj_.newInstance(v, myData(), 1);
             obj_.setNull(r);
             return r;
         },
         [](const json& o, const ObjectRecord*) { EXPECT_TRUE(o.at("value").is_null()); }},
        {"uninitialized", [&] { return obj_.newInstance(v, myData(), 1); },
         [](const json& o, const ObjectRecord*) { EXPECT_FALSE(o.contains("value")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectRecord* r = c.make();
        ASSERT_NE(r, nullptr);
        json doc = document(r);
        c.check(doc.at("objects").at(0), r);
    }
}

TEST_F(JsonExport, ADateOffTheSecondAlsoGivesItsNumber) {
    ObjectRecord* r = valuedAs(newCls(u"D"), myData(), u"2001-03-07", kDateTime);
    DateValue d;
    ASSERT_TRUE(obj_.getDateTime(r, d));
    // Dates count in days, so 0.25 / 86400 is a quarter of a second past midnight.
    obj_.setDateTime(r, {d.date + 0.25 / 86400, kDateValid});
    json o = document(r).at("objects").at(0);
    // The text stops at whole seconds, so only oleDate carries the quarter second; it must come
    // back exactly equal, without a tolerance.
    EXPECT_EQ(o.at("value"), "2001-03-07T00:00:00");
    EXPECT_EQ(o.at("oleDate").get<double>(), d.date + 0.25 / 86400);
}

TEST_F(JsonExport, ReferencesNameWhatTheyPointTo) {
    ObjectRecord* color = newCls(u"Color");
    ObjectRecord* red = valued(color, myData(), u"Red");
    ObjectRecord* car = valued(newCls(u"Car"), myData(), u"Car");
    ObjectRecord* prop = property(car, color, red);
    ObjectRecord* inc = obj_.createRef(car, red, kIncRef, 3);
    json doc = document(car);
    const json& p = objectOf(doc, prop);
    EXPECT_EQ(p.at("objType"), "PropertyVirtual");
    EXPECT_EQ(p.at("cls"), Obj::getId(obj_.clsOf(prop)));
    // The property's value is its first child, a Ref whose cls is the object referred to.
    const json& ref = p.at("children").at(0);
    EXPECT_EQ(ref.at("objType"), "Ref");
    EXPECT_EQ(ref.at("cls"), red->id);
    const json& i = objectOf(doc, inc);
    EXPECT_EQ(i.at("objType"), "IncRef");
    EXPECT_EQ(i.at("cls"), red->id);
    EXPECT_EQ(i.at("qty"), 3);

    // What the references point to outside the document is listed once each, in id order.
    std::vector<ObjId> outside;
    for (const json& o : doc.at("outside"))
        outside.push_back(o.at("id"));
    // Both the Ref and the IncRef point to red, yet it is expected once. Car itself is in the
    // document, but its class is not.
    std::vector<ObjId> expected = {Obj::getId(obj_.clsOf(car)), Obj::getId(obj_.clsOf(prop)),
                                   red->id};
    // Sorted here so that the test need not assume in which order the ids were given.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(outside, expected);
    for (const json& o : doc.at("outside"))
        if (o.at("id") == red->id) {
            EXPECT_EQ(o.at("objType"), "Entity");
            EXPECT_EQ(o.at("value"), "Red");
        }
    // Everything lies below Root, so the list is empty, but the key is still there.
    EXPECT_TRUE(document(byId(sys::kRoot)).at("outside").empty());
}

TEST_F(JsonExport, TheFileGoesBesideTheDatabaseNamedAfterTheObject) {
    std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "kvo_json_out";
    std::filesystem::create_directories(folder);
    std::string where = folder.string();
    ObjectRecord* car = valued(newCls(u"Car"), myData(), u"Car");
    std::string name;
    ASSERT_EQ(exportJson(obj_, car, &where, &name), kExportOk);
    // For example, a Car with id 120 would give Car_120.json.
    EXPECT_EQ(name, "Car_" + std::to_string(car->id) + ".json");
    std::ifstream in(folder / name);
    json doc = json::parse(in);
    EXPECT_EQ(doc.at("root"), car->id);
    // The name starts with the object's text, and a slash in it cannot be part of a file name, so
    // the export reports that it cannot create the file.
    ObjectRecord* slash = valued(newCls(u"S"), myData(), u"a/b");
    EXPECT_EQ(exportJson(obj_, slash, &where, &name), kExportCannotCreate);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kvo
