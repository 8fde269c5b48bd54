// JSON import: a subtree exported from one database made in another, every value as it was,
// and the files that are refused without a byte of the database changed.
#include "objmodel/json_import.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "objmodel/json_export.h"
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
