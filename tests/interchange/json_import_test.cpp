// JSON import: a subtree exported from one database made in another, every value as it was,
// and the files that are refused without a byte of the database changed.
#include "interchange/json_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "interchange/json_export.h"
#include "objmodel/date_time.h"
#include "storage/verify.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

using nlohmann::json;

std::string exported(const Obj& obj, const ObjectRecord* x) {
    std::string out;
    writeJson(obj, x, [&](std::string_view piece) { out += piece; });
    return out;
}

// The document with every id replaced by its place in a depth-first walk of the objects (ids
// outside the document kept), so that two documents of the same objects under other ids
// compare equal.
json withoutIds(json doc) {
    std::unordered_map<int64_t, int64_t> place;
    std::function<void(const json&)> number = [&](const json& o) {
        place.emplace(o.at("id").get<int64_t>(), static_cast<int64_t>(place.size()) + 1);
        if (o.contains("children"))
            for (const json& c : o.at("children"))
                number(c);
    };
    number(doc.at("objects").at(0));
    std::function<void(json&)> rename = [&](json& o) {
        o["id"] = -place.at(o.at("id").get<int64_t>());
        if (o.contains("cls") && place.count(o.at("cls").get<int64_t>()))
            o["cls"] = -place.at(o.at("cls").get<int64_t>());
        if (o.contains("children"))
            for (json& c : o["children"])
                rename(c);
    };
    rename(doc["objects"][0]);
    doc.erase("root");
    return doc;
}

// A second new database, removed afterwards.
struct SecondDatabase {
    std::string path = test::tempDbPath("second");
    ObjectDatabase db;
    SecondDatabase() {
        db.setPath(path);
        EXPECT_EQ(db.createFile(kDefaultFileSize), kCreateOk);
        EXPECT_EQ(db.openFile(), kOpenOk);
    }
    ~SecondDatabase() {
        db.closeFile();
        std::remove(path.c_str());
    }
};

ImportResult importText(Obj& obj, const std::string& document, ObjectRecord* parent,
                        bool whole = false) {
    std::istringstream in(document);
    return importJson(obj, in, parent, whole);
}

void expectSound(Database& db) {
    std::vector<FileProblem> problems = verifyDatabase(db, kEveryProblem);
    EXPECT_TRUE(problems.empty()) << problems.front().text();
}

class JsonImport : public test::TempDbTest {
  protected:
    // A class Thing with a Color property (value Red) and a folder holding three things of
    // every kind of value, one of them a class of its own with an instance.
    ObjectRecord* makeSubtree() {
        ObjectRecord* color = newCls(u"Color");
        ObjectRecord* red = valued(color, myData(), u"Red");
        ObjectRecord* thing = newCls(u"Thing");
        property(thing, color, red);
        ObjectRecord* box = obj_.createObj(myData(), byId(sys::kFolder), 1, kEntity, kText);
        obj_.setText(box, u"Box");
        valuedAs(thing, box, u"42", kInteger);
        valuedAs(thing, box, u"0.1", kDecimal, 3);
        valuedAs(thing, box, u"2.718281828459045", kDecimalPrecise);
        valuedAs(thing, box, u"3/7/2001 13:05:09", kDateTime);
        valuedAs(thing, box, u"Yes", kBoolean1);
        valuedAs(thing, box, u"a \"quoted\", text \u00e9", kText);
        obj_.setNull(obj_.newInstance(thing, box, 1));
        ObjectRecord* inner = obj_.newClass(byId(sys::kRoot), box, u"Inner");
        valued(inner, box, u"inner one");
        obj_.createRef(box, red, kIncRef, 2);
        return box;
    }
    std::vector<std::byte> bytes() const {
        return {db_.mappedData(), db_.mappedData() + db_.mappedSize()};
    }
    ImportResult import(const std::string& document, ObjectRecord* parent) {
        return importText(obj_, document, parent);
    }
};

TEST_F(JsonImport, ASubtreeComesBackWithEveryValueUnderNewIds) {
    ObjectRecord* box = makeSubtree();
    std::string document = exported(obj_, box);
    ImportResult result = import(document, myData());
    ASSERT_TRUE(result.ok) << result.problem;
    EXPECT_NE(result.top, box->id);
    ObjectRecord* copy = byId(result.top);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->parent, db_.linkOf(myData()));
    EXPECT_EQ(withoutIds(json::parse(exported(obj_, copy))), withoutIds(json::parse(document)));
    // Each copy is an instance of the class it was one of, at its sorted place, and the file
    // stays sound.
    expectSound(db_);
}

TEST_F(JsonImport, RefusedFilesChangeNothing) {
    ObjectRecord* box = makeSubtree();
    json good = json::parse(exported(obj_, box));
    auto with = [&](const std::function<void(json&)>& change) {
        json doc = good;
        change(doc);
        return doc.dump();
    };
    struct Case {
        const char* name;
        std::string document;
        std::string problem;
    };
    ObjId first = good["objects"][0]["children"][0]["id"];
    const std::vector<Case> cases = {
        {"not JSON", "{\"format\": ", "the file is not JSON"},
        {"another format", with([](json& d) { d["format"] = "other"; }),
         "the file is no kvo-json document"},
        {"a newer version", with([](json& d) { d["version"] = 2; }),
         "the file's version 2 is not one this Kvo reads"},
        {"no object", with([](json& d) { d["objects"] = json::array(); }),
         "the file does not hold one object"},
        {"a value of another type", with([](json& d) {
             d["objects"][0]["children"][0]["dataType"] = "Integer";
             d["objects"][0]["children"][0]["value"] = "x";
         }),
         "object " + std::to_string(first) + ": its value does not fit its DataType"},
        {"a link to nothing", with([](json& d) { d["objects"][0]["children"][0]["cls"] = 99999; }),
         "object " + std::to_string(first) +
             ": its cls 99999 is not in the file, and the database has no such object"},
        {"an outside object that is another one here", with([](json& d) {
             for (json& o : d["outside"])
                 o["value"] = "Something else";
         }),
         "is not in the file, and the database has no such object"},
        {"an unknown ObjType", with([](json& d) { d["objects"][0]["objType"] = "Thing"; }),
         "unknown objType 'Thing'"},
    };
    std::vector<std::byte> before = bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImportResult result = import(c.document, myData());
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.problem.find(c.problem), std::string::npos) << result.problem;
        EXPECT_TRUE(bytes() == before) << "the refused import changed the database";
    }
}

// A document of hand-made objects under MyData: a folder Box (1000) holding the texts a, b and
// c (1001 to 1003), all of the class Folder.
json textObject(int64_t id, const std::string& value) {
    return {{"id", id}, {"objType", "Entity"}, {"dataType", "Text"}, {"value", value},
            {"qty", 1}, {"cls", sys::kFolder}};
}
json boxDocument() {
    json box = textObject(1000, "Box");
    box["children"] = {textObject(1001, "a"), textObject(1002, "b"), textObject(1003, "c")};
    return {{"format", "kvo-json"},
            {"version", 1},
            {"root", 1000},
            {"objects", {box}},
            {"outside", {{{"id", sys::kFolder}, {"objType", "Entity"}, {"value", "Folder"}}}}};
}
json& child(json& doc, size_t k) {
    return doc["objects"][0]["children"][k];
}
// Child k of the box made a DateTime with the value and the fields given.
void makeDate(json& doc, size_t k, const json& value, const json& fields = json::object()) {
    json& o = child(doc, k);
    o["dataType"] = "DateTime";
    o["value"] = value;
    o.update(fields);
}
// The box document, changed.
std::string boxWith(const std::function<void(json&)>& change) {
    json doc = boxDocument();
    change(doc);
    return doc.dump();
}
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// What the file's invariants need is refused before anything is made: a class chain that never
// reaches Root, a key or an id given twice, an id no database holds, a value that does not read
// as its DataType.
TEST_F(JsonImport, HostileDocumentsAreRefusedAndChangeNothing) {
    struct Case {
        const char* name;
        std::string document;
        std::string problem;
    };
    const std::string box = boxDocument().dump();
    const std::vector<Case> cases = {
        {"an object its own class", boxWith([](json& d) { child(d, 0)["cls"] = 1001; }),
         "object 1001 is its own class"},
        {"a ring of two", boxWith([](json& d) {
             child(d, 0)["cls"] = 1002;
             child(d, 1)["cls"] = 1001;
         }),
         "object 1001: its cls chain comes back to it"},
        {"a ring of three below a chain that ends", boxWith([](json& d) {
             d["objects"][0]["cls"] = 1001;
             child(d, 0)["cls"] = 1002;
             child(d, 1)["cls"] = 1003;
             child(d, 2)["cls"] = 1001;
         }),
         "object 1001: its cls chain comes back to it"},
        {"a second id that would make a ring",
         replaced(box, "\"id\":1001,", "\"id\":1001,\"id\":1000,"),
         "object 1001 has the key \"id\" twice"},
        {"a second cls", replaced(box, "\"cls\":5,", "\"cls\":5,\"cls\":5,"),
         "an object has the key \"cls\" twice"},
        {"a second objects array", replaced(box, "\"format\":", "\"objects\":[],\"format\":"),
         "the document has the key \"objects\" twice"},
        {"an id twice", boxWith([](json& d) { child(d, 1)["id"] = 1001; }),
         "object 1001: its id is in the file twice"},
        {"an id above 2^31 - 1", boxWith([](json& d) { child(d, 0)["id"] = 2147483648LL; }),
         "object 2147483648: its id is out of range (the largest is 2147483647)"},
        {"a NUL in a text", boxWith([](json& d) { child(d, 0)["value"] = std::string("a\0b", 3); }),
         "object 1001: its text holds a NUL character"},
        {"a NUL in a Boolean's text", boxWith([](json& d) {
             child(d, 0).update({{"dataType", "Boolean1"}, {"value", true}});
             child(d, 0)["text"] = std::string("y\0", 2);
         }),
         "object 1001: its text holds a NUL character"},
        {"a lone surrogate", replaced(box, "\"value\":\"a\"", "\"value\":\"\\ud800\""),
         "the file is not JSON"},
        {"a date that does not read", boxWith([](json& d) {
             makeDate(d, 0, "not a date", {{"oleDate", 1.5}});
         }),
         "object 1001: its value does not read as a date"},
        {"a date text and a number of other days", boxWith([](json& d) {
             makeDate(d, 0, "2001-03-07T13:05:09", {{"oleDate", 1.5}});
         }),
         "object 1001: its value and its oleDate are not the same date"},
        {"no date text for a number that has one", boxWith([](json& d) {
             makeDate(d, 0, nullptr, {{"oleDate", 1.5}});
         }),
         "object 1001: its value and its oleDate are not the same date"},
        {"no date at all", boxWith([](json& d) { makeDate(d, 0, nullptr); }),
         "object 1001: its value does not fit its DataType"},
        {"an oleDate that is no number", boxWith([](json& d) {
             makeDate(d, 0, nullptr, {{"oleDate", "soon"}});
         }),
         "object field oleDate is no number"},
        {"an unknown dateStatus", boxWith([](json& d) {
             makeDate(d, 0, "2001-03-07", {{"dateStatus", "maybe"}});
         }),
         "unknown dateStatus 'maybe'"},
    };
    std::vector<std::byte> before = bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImportResult result = import(c.document, myData());
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.problem.substr(0, c.problem.size()), c.problem);
        EXPECT_TRUE(bytes() == before) << "the refused import changed the database";
    }
}

// What is near those edges and still sound comes in, and the file stays sound.
TEST_F(JsonImport, DocumentsAtTheEdgesComeInSound) {
    DateFields moment{2001, 3, 7, 13, 5, 9};
    double second = 0;
    ASSERT_TRUE(fieldsToOleDate(moment, second));
    struct Case {
        const char* name;
        std::string document;
    };
    const std::vector<Case> cases = {
        {"a chain of three classes that ends", boxWith([](json& d) {
             child(d, 0)["cls"] = 1002;
             child(d, 1)["cls"] = 1003;
         })},
        {"the largest ids a file holds, renumbered", boxWith([](json& d) {
             d["objects"][0]["id"] = 2147483647;
             child(d, 0)["cls"] = 2147483647;
         })},
        {"a date off the second", boxWith([&](json& d) {
             makeDate(d, 0, "2001-03-07T13:05:09", {{"oleDate", second + 0.3 / 86400}});
         })},
        {"a date without a calendar form", boxWith([](json& d) {
             makeDate(d, 0, nullptr, {{"oleDate", "nan"}, {"dateStatus", "invalid"}});
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImportResult result = import(c.document, myData());
        EXPECT_TRUE(result.ok) << result.problem;
        expectSound(db_);
    }
}

// The top object goes only where members go: not under a reference, a property or an ObjType.
TEST_F(JsonImport, NothingIsImportedUnderAReferenceAPropertyOrAnObjType) {
    ObjectRecord* color = newCls(u"Color");
    ObjectRecord* red = valued(color, myData(), u"Red");
    ObjectRecord* car = newCls(u"Car");
    struct Case {
        ObjectRecord* parent;
        std::string kind;
    };
    const std::vector<Case> cases = {
        {obj_.createRef(myData(), red, kRef, 1), "a Ref"},
        {obj_.createIncRef(myData(), car, 1), "an IncRef"},
        {property(car, color, red), "a property"},
        {property(car, color, red, kPropertyStatic), "a property"},
        {byId(kRef), "an ObjType"},
    };
    std::vector<std::byte> before = bytes();
    for (const Case& c : cases) {
        ImportResult result = import(boxDocument().dump(), c.parent);
        EXPECT_EQ(result.problem, "object " + std::to_string(c.parent->id) + " is " + c.kind +
                                      ": nothing is imported under it");
        EXPECT_TRUE(bytes() == before) << c.kind;
    }
    EXPECT_TRUE(import(boxDocument().dump(), obj_.findClsAlias(color)).ok);
}

// A subtree that holds its own classes (MyData with everything in it) goes into another
// database: what it points to outside is the system schema, which every database has.
TEST_F(JsonImport, ASubtreeGoesIntoAnotherDatabase) {
    makeSubtree();
    std::string document = exported(obj_, myData());
    SecondDatabase second;
    ObjectDatabase& other = second.db;
    ImportResult result = importText(other.obj(), document, other.findById(sys::kQueries));
    ASSERT_TRUE(result.ok) << result.problem;
    ObjectRecord* copy = other.findById(result.top);
    EXPECT_EQ(copy->parent, other.linkOf(other.findById(sys::kQueries)));
    EXPECT_EQ(withoutIds(json::parse(exported(other.obj(), copy))),
              withoutIds(json::parse(document)));
    expectSound(other);
}

// A whole database exported from Root and imported into a new one comes back under the same
// ids, in the same tree with the same values: the new database's export is the old one's, byte
// for byte, gaps in the ids (a deleted object) included.
TEST_F(JsonImport, AWholeDatabaseComesBackUnderItsOwnIds) {
    ObjectRecord* box = makeSubtree();
    ObjectRecord* gone = valued(newCls(u"Gone"), myData(), u"soon deleted");
    ASSERT_EQ(obj_.deleteObj(gone), nullptr);
    std::string document = exported(obj_, byId(sys::kRoot));
    std::string subtree = exported(obj_, box);

    SecondDatabase second;
    ObjectDatabase& fresh = second.db;
    EXPECT_EQ(importText(fresh.obj(), subtree, nullptr, true).problem,
              "the file does not hold a whole database");
    ImportResult result = importText(fresh.obj(), document, nullptr, true);
    ASSERT_TRUE(result.ok) << result.problem;
    EXPECT_EQ(result.top, sys::kRoot);
    EXPECT_EQ(exported(fresh.obj(), fresh.findById(sys::kRoot)), document);
    expectSound(fresh);

    EXPECT_EQ(importText(fresh.obj(), document, nullptr, true).problem,
              "the database is not a new one");
}

// The object of the document with the given id, found below o.
json* findObject(json& o, int64_t id) {
    if (o.at("id") == id) return &o;
    if (o.contains("children"))
        for (json& c : o["children"])
            if (json* found = findObject(c, id)) return found;
    return nullptr;
}
json& objectOf(json& doc, int64_t id) {
    json* found = findObject(doc["objects"][0], id);
    EXPECT_NE(found, nullptr) << id;
    return found ? *found : doc;
}

// A whole database whose system objects were moved and re-classed (Spares cut and pasted into
// MyData and into a user folder that was pasted first under Root, one made an instance of a
// user class, one given another quantity) comes back with each where it was: the new
// database's export is the old one's.
TEST_F(JsonImport, AWholeDatabaseKeepsItsSystemObjectsWhereTheyWere) {
    ObjectRecord* color = newCls(u"Color");
    ObjectRecord* first = obj_.createObj(myData(), byId(sys::kFolder), 1, kEntity, kText);
    obj_.setText(first, u"First");
    ASSERT_TRUE(obj_.moveToParent(first, byId(sys::kRoot)));
    ASSERT_TRUE(obj_.moveToParent(byId(21), myData()));
    ASSERT_TRUE(obj_.moveToParent(byId(22), first));
    ASSERT_EQ(obj_.moveToCls(byId(23), color), 0);
    byId(24)->qty = 5;
    std::string document = exported(obj_, byId(sys::kRoot));

    SecondDatabase second;
    ImportResult result = importText(second.db.obj(), document, nullptr, true);
    ASSERT_TRUE(result.ok) << result.problem;
    EXPECT_EQ(exported(second.db.obj(), second.db.findById(sys::kRoot)), document);
    expectSound(second.db);
}

// A whole document must fit a new database: each of its system objects there once and the same,
// its classes in chains that end, its ids ones the database gives.
TEST_F(JsonImport, WholeDocumentsThatDoNotFitANewDatabaseAreRefused) {
    newCls(u"Color");
    const json good = json::parse(exported(obj_, byId(sys::kRoot)));
    auto with = [&](const std::function<void(json&)>& change) {
        json doc = good;
        change(doc);
        return doc.dump();
    };
    auto addToMyData = [](json& d, int64_t id) {
        objectOf(d, sys::kMyData)["children"].push_back(textObject(id, "far"));
    };
    const std::string last = std::to_string(sys::kLastUserId);
    struct Case {
        const char* name;
        std::string document;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"a system object left out", with([](json& d) {
             json& spares = objectOf(d, sys::kSpares)["children"];
             spares.erase(std::find_if(spares.begin(), spares.end(),
                                       [](const json& o) { return o["id"] == 21; }));
         }),
         "object 21: the system object is not in the file"},
        {"a system object of another type", with([](json& d) {
             objectOf(d, 21).update({{"dataType", "Text"}, {"value", "x"}});
         }),
         "object 21: the system object differs from this database's"},
        {"Root with a class", with([](json& d) { d["objects"][0]["cls"] = sys::kFolder; }),
         "object 1: Root has a cls"},
        {"a system object its own class", with([](json& d) { objectOf(d, 21)["cls"] = 21; }),
         "object 21 is its own class"},
        {"a ring through a user object", with([&](json& d) {
             addToMyData(d, 5000);
             objectOf(d, 5000)["cls"] = 21;
             objectOf(d, 21)["cls"] = 5000;
         }),
         "object 5000: its cls chain comes back to it"},
        {"an id above the last", with([&](json& d) { addToMyData(d, sys::kLastUserId + 1LL); }),
         "object " + std::to_string(sys::kLastUserId + 1LL) +
             ": its id is out of range (the largest is " + last + ")"},
        {"the largest id a file holds", with([&](json& d) { addToMyData(d, INT32_MAX); }),
         "object 2147483647: its id is out of range (the largest is " + last + ")"},
    };
    SecondDatabase second;
    const std::vector<std::byte> before(second.db.mappedData(),
                                        second.db.mappedData() + second.db.mappedSize());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImportResult result = importText(second.db.obj(), c.document, nullptr, true);
        EXPECT_EQ(result.problem, c.problem);
        EXPECT_TRUE(std::memcmp(before.data(), second.db.mappedData(), before.size()) == 0);
    }
}

// Ids end at the last one a database gives: a whole document may take it, and after it an
// import that needs a new id and a creation are refused and change nothing.
TEST_F(JsonImport, IdsStopAtTheLastOneADatabaseGives) {
    json doc = json::parse(exported(obj_, byId(sys::kRoot)));
    objectOf(doc, sys::kMyData)["children"].push_back(textObject(sys::kLastUserId - 1, "late"));
    SecondDatabase second;
    Database& db = second.db;
    Obj& obj = second.db.obj();
    ASSERT_TRUE(importText(obj, doc.dump(), nullptr, true).ok);
    EXPECT_EQ(db.nextId(), sys::kLastUserId);

    json one = boxDocument();
    one["objects"][0].erase("children");
    ObjectRecord* into = db.findById(sys::kMyData);
    EXPECT_EQ(importText(obj, boxDocument().dump(), into).problem,
              "the database has no ids left for the file's objects");
    ImportResult last = importText(obj, one.dump(), into);
    ASSERT_TRUE(last.ok) << last.problem;
    EXPECT_EQ(last.top, sys::kLastUserId);
    expectSound(db);

    const std::vector<std::byte> before(db.mappedData(), db.mappedData() + db.mappedSize());
    EXPECT_EQ(importText(obj, one.dump(), into).problem,
              "the database has no ids left for the file's objects");
    EXPECT_EQ(obj.createObj(into, db.findById(sys::kFolder), 1, kEntity, kText), nullptr);
    EXPECT_TRUE(db.takeIdsRanOut());
    EXPECT_FALSE(db.takeSpaceRanOut());
    EXPECT_TRUE(std::memcmp(before.data(), db.mappedData(), before.size()) == 0);
}

class SmallJsonImport : public test::TempDbTest {
  protected:
    SmallJsonImport() : TempDbTest(38016) {}
};

TEST_F(SmallJsonImport, AFileTooLargeForTheSpaceLeftChangesNothing) {
    json doc = {{"format", "kvo-json"}, {"version", 1}, {"root", 1000}, {"outside", json::array()}};
    json top = {{"id", 1000},
                {"objType", "Entity"},
                {"dataType", "Text"},
                {"value", "Many"},
                {"qty", 1},
                {"cls", 5},
                {"children", json::array()}};
    for (int i = 0; i < 2000; ++i)
        top["children"].push_back({{"id", 2000 + i},
                                   {"objType", "Entity"},
                                   {"dataType", "Text"},
                                   {"value", std::string(200, 'x')},
                                   {"qty", 1},
                                   {"cls", 5}});
    doc["objects"] = json::array({top});
    doc["outside"].push_back({{"id", 5}, {"objType", "Entity"}, {"value", "Folder"}});
    std::vector<std::byte> before(db_.mappedData(), db_.mappedData() + db_.mappedSize());
    ImportResult result = importText(obj_, doc.dump(), myData());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.problem, "the database is too full for the file's objects");
    EXPECT_TRUE(std::memcmp(before.data(), db_.mappedData(), before.size()) == 0);
}

}  // namespace
}  // namespace kvo
