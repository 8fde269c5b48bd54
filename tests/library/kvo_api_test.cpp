// The library's interface, used as a program outside Kvo uses it: through kvo/kvo.h alone.
#include "kvo/kvo.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_set>

namespace kvo::api {
namespace {

// Each test gets its own new database file, opened in db_. A test that opens the file a second
// time closes db_ first, and TearDown copes with that as well as with a SetUp that stopped early.
class LibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time apart, and the counter does
        // so for the tests within one process. The first test of process 4711 gets
        // kvo_library_4711_0.kvo.
        path_ = ::testing::TempDir() + "kvo_library_" + std::to_string(::getpid()) + "_" +
                std::to_string(counter_++) + ".kvo";
        // Database::create refuses an existing file, so a file left by an earlier run with the
        // same process id has to go first.
        std::filesystem::remove(path_);
        auto made = Database::create(path_);
        ASSERT_TRUE(made) << made.error().message;
        db_ = std::make_unique<Database>(std::move(made).value());
    }
    void TearDown() override {
        // The database is destroyed before its file is deleted, so the deletion never meets a file
        // this fixture still has open. If SetUp failed, db_ is null and reset does nothing.
        db_.reset();
        std::filesystem::remove(path_);
    }
    // The instance folder is a sibling of the class object: the class's parent holds it under the
    // name "Instances". The class must have a parent; if the folder is not found, the result is an
    // empty handle.
    Object instancesOf(const Object& cls) {
        return cls.parent().value().findChild("Instances").value_or(Object());
    }
    // The name goes through setText, which converts it: "Red" stays a text, while "10" becomes a
    // number that a rollup can add up.
    Object named(const Object& cls, const std::string& name) {
        auto made = db_->createInstance(cls, instancesOf(cls));
        EXPECT_TRUE(made);
        EXPECT_TRUE(made.value().setText(name));
        return made.value();
    }

    // Static, because GoogleTest builds a new fixture object for each test and a plain member
    // would start at 0 every time.
    static inline int counter_ = 0;
    std::string path_;
    std::unique_ptr<Database> db_;
};

TEST_F(LibraryTest, OpenAndCreateGiveTheEnginesCodesAndMessages) {
    auto missing = Database::open(path_ + ".missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, kFileMissing);
    EXPECT_EQ(missing.error().message,
              "Can't open '" + path_ + ".missing': No such file or directory.");
    auto small = Database::create(path_ + ".small", 100);
    ASSERT_FALSE(small);
    EXPECT_EQ(small.error().message,
              "Can't create '" + path_ + ".small': the size is too small for a database.");
    EXPECT_FALSE(Database::create(path_)) << "an existing file is not overwritten";
    EXPECT_EQ(version(), "1.0");
}

// A read-only open reads what was committed and refuses every change, leaving the file as it
// was; a writer cannot open the file meanwhile.
TEST_F(LibraryTest, AReadOnlyOpenReadsAndRefusesEveryChange) {
    // Only the id is kept, since a handle ends with its session. The id finds the folder again in
    // the second open.
    const int32_t parts = db_->createFolder(db_->myData(), "Parts").value().id();
    ASSERT_TRUE(db_->commit());
    db_->close();
    auto opened = Database::open(path_, Database::Mode::kReadOnly);
    ASSERT_TRUE(opened) << opened.error().message;
    Database& reader = opened.value();
    Object folder = reader.object(parts).value();
    EXPECT_EQ(folder.text(), "Parts");
    // Without a mode argument the open asks for write access, which the reader still open here
    // denies.
    EXPECT_EQ(Database::open(path_).error().code, kFileLocked) << "a writer waits for the reader";
    const std::string refused = "The database is open read-only.";
    EXPECT_EQ(folder.setText("Other").error().message, refused);
    EXPECT_EQ(folder.setQuantity(3).error().message, refused);
    EXPECT_EQ(reader.createFolder(folder, "Sub").error().message, refused);
    EXPECT_EQ(reader.remove(folder).error().message, refused);
    EXPECT_EQ(reader.optimize().error().message, refused);
    EXPECT_EQ(reader.resize(2048000).error().message, refused);
    // A commit with nothing to write succeeds even on a read-only open, so closing code need not
    // tell the two modes apart.
    EXPECT_TRUE(reader.commit());
    // The reader has to close here, or the open for writing below would be refused as kFileLocked.
    reader.close();
    auto again = Database::open(path_);
    ASSERT_TRUE(again);
    EXPECT_EQ(again.value().object(parts)->text(), "Parts");
}

TEST_F(LibraryTest, ObjectsAreWalkedReadMadeAndChanged) {
    auto color = db_->createClass(db_->myData(), "Color");
    ASSERT_TRUE(color);
    Object red = named(color.value(), "Red");
    auto car = db_->createClass(db_->myData(), "Car");
    Object beetle = named(car.value(), "Beetle");
    ASSERT_TRUE(db_->createProperty(beetle, color.value(), red));
    EXPECT_EQ(beetle.objType(), ObjType::kEntity);
    EXPECT_EQ(beetle.dataType(), DataType::kText);
    EXPECT_EQ(beetle.cls(), car.value());
    EXPECT_EQ(beetle.parent(), instancesOf(car.value()));
    EXPECT_EQ(beetle.propertyValue(color.value()), Value(std::string("Red")));
    EXPECT_EQ(beetle.properties().size(), 1u);
    EXPECT_EQ(beetle.properties()[0].label(), ".Color=Red");
    int entities = 0;
    // The list also holds an alias, which is not of type kEntity. Each comparison adds 0 or 1, so
    // the alias adds nothing to the count.
    for (const Object& o : car.value().instances())
        entities += o.objType() == ObjType::kEntity;
    EXPECT_EQ(entities, 2) << "the Null prototype and Beetle";

    struct Case {
        Value value;
        DataType type;
        std::string text;
    };
    const std::vector<Case> cases = {
        {std::monostate{}, DataType::kNull, "Unknown"},
        {true, DataType::kBoolean1, "true"},
        {-7, DataType::kInteger, "-7"},
        {0.1, DataType::kDecimalPrecise, "0.100"},
        {std::string("naïve"), DataType::kText, "naïve"},
        {DateTime{2001, 3, 7, 13, 5, 9}, DataType::kDateTime, "3/7/2001 13:05:09"},
    };
    for (const Case& c : cases) {
        // All cases run on the same object, so each one also has to replace the data type that the
        // case before it left.
        ASSERT_TRUE(beetle.setValue(c.value));
        EXPECT_EQ(beetle.value(), c.value);
        EXPECT_EQ(beetle.dataType(), c.type);
        EXPECT_EQ(beetle.text(), c.text);
    }
    // setText picks the type from the text: "42" is stored as an integer and "1.5" as a decimal,
    // which then reads back with two places as "1.50".
    EXPECT_TRUE(beetle.setText("42"));
    EXPECT_EQ(beetle.value(), Value(42));
    EXPECT_TRUE(beetle.setText("1.5"));
    EXPECT_EQ(beetle.value(), Value(1.5));
    EXPECT_EQ(beetle.text(), "1.50");
    EXPECT_TRUE(beetle.setQuantity(3));
    EXPECT_EQ(beetle.quantity(), 3);
    auto refused = db_->root().setValue(std::string("x"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Can't edit system object");
}

TEST_F(LibraryTest, RemoveNamesWhatBlocksItAndChangesNothingThen) {
    auto part = db_->createClass(db_->myData(), "Part");
    Object wheel = named(part.value(), "Wheel");
    Object car = named(part.value(), "Car");
    ASSERT_TRUE(db_->createIncRef(car, wheel, 4));
    // Car already includes Wheel, so including Car under Wheel would make Car part of itself, and
    // a walk down the inclusions would not end.
    auto ring = db_->createIncRef(wheel, car);
    ASSERT_FALSE(ring);
    EXPECT_EQ(ring.error().message, "The inclusion would close a ring of inclusions.");

    auto blocked = db_->remove(wheel);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().code, kBlocked);
    // The numbers are object ids given in order of creation: Wheel 261, Car 262, the inclusion
    // 263. Creating another object earlier in this test shifts them. The 4 in brackets is the
    // quantity of the inclusion.
    EXPECT_EQ(blocked.error().message,
              "'Wheel [Part,261]' is still used by +>Wheel(4) [263] under Car [Part,262].");
    EXPECT_TRUE(wheel.valid());
    // A folder whose objects only refer to each other goes whole.
    auto folder = db_->createFolder(db_->myData(), "Kit");
    // Class and parent are separate arguments: the object is a Part but lives in the Kit folder,
    // so it goes when the folder goes. The reference to it lies in the same folder and therefore
    // does not block the removal.
    Object a = db_->createInstance(part.value(), folder.value()).value();
    ASSERT_TRUE(db_->createRef(folder.value(), a));
    EXPECT_TRUE(db_->remove(folder.value()));
    EXPECT_FALSE(a.valid());
    // Reading through the handle of a removed object gives an empty text instead of failing, so
    // callers that must tell the two apart ask valid().
    EXPECT_EQ(a.text(), "");
    EXPECT_FALSE(db_->remove(db_->root()));
}

TEST_F(LibraryTest, RollupQueryAndExports) {
    auto part = db_->createClass(db_->myData(), "Part");
    auto weight = db_->createClass(db_->myData(), "Weight");
    Object ten = named(weight.value(), "10");
    Object car = named(part.value(), "Car");
    Object wheel = named(part.value(), "Wheel");
    ASSERT_TRUE(db_->createProperty(wheel, weight.value(), ten));
    ASSERT_TRUE(db_->createIncRef(car, wheel, 4));
    // The wheel weighs 10 and is included 4 times, so the sum is 4 * 10 = 40, the count 4 and the
    // average 40 / 4 = 10. Car has no Weight of its own and adds to neither sum nor count.
    auto stats = db_->rollup(car, weight.value());
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats.value().sum, 40);
    EXPECT_EQ(stats.value().count, 4);
    EXPECT_EQ(stats.value().average, 10);

    EXPECT_FALSE(db_->runQuery(car));
    auto query = db_->createInstance(db_->object(70).value(), db_->queries());
    ASSERT_TRUE(query);
    auto hits = db_->runQuery(query.value());
    ASSERT_TRUE(hits);
    // Finding nothing is a success with an empty list, unlike the refusal above for an object that
    // is not a query.
    EXPECT_TRUE(hits.value().empty()) << "a fresh query searches Children";

    std::string folder = std::filesystem::path(path_).parent_path();
    auto xml = db_->exportXml(car, folder);
    ASSERT_TRUE(xml) << xml.error().message;
    EXPECT_GT(std::filesystem::file_size(xml.value()), 0u);
    auto json = db_->exportJson(car, folder);
    ASSERT_TRUE(json) << json.error().message;
    // The exports choose their own file names and return the path. TearDown knows only path_, so
    // the test deletes these files itself.
    std::filesystem::remove(xml.value());
    std::filesystem::remove(json.value());
    EXPECT_FALSE(db_->exportXml(car, folder + "/no such folder"));

    // The drawings as DOT text: the car's wheels, and every class with its instances.
    auto assembly = db_->assemblyDot(car);
    ASSERT_TRUE(assembly) << assembly.error().message;
    // Nodes are named "o" plus the object id, and an edge runs from the whole to the part: ids 12
    // and 13 give "o12 -> o13". The label is the quantity of the inclusion.
    std::string edge = "o" + std::to_string(car.id()) + " -> o" + std::to_string(wheel.id());
    EXPECT_NE(assembly.value().find(edge + " [label=\"4\"]"), std::string::npos);
    auto model = db_->classModelDot();
    ASSERT_TRUE(model) << model.error().message;
    // Only Car and Wheel are counted; the alias and the Null prototype in the same list are not.
    EXPECT_NE(model.value().find("<B>Part</B><BR/>2 instances"), std::string::npos);
    auto inMyData = db_->classModelDot(db_->myData());
    ASSERT_TRUE(inMyData);
    // The first line is cut from both texts before comparing, so only the rest has to agree. It
    // does, as limiting the drawing to My Data leaves out no class that the full one shows.
    EXPECT_EQ(inMyData.value().substr(inMyData.value().find('\n')),
              model.value().substr(model.value().find('\n')));
    EXPECT_FALSE(db_->assemblyDot(Object()));
}

// Optimize and resize move the records; handles find their objects again, and a closed
// database leaves every handle invalid.
TEST_F(LibraryTest, HandlesOutliveRecordMovesAndNotTheDatabase) {
    auto part = db_->createClass(db_->myData(), "Part");
    std::vector<Object> kept;
    for (int i = 0; i < 300; ++i) {
        Object o = named(part.value(), "part " + std::to_string(i));
        // The ASSERT macros are built so that an else after them still belongs to the outer if, so
        // this needs no braces. Odd parts are removed and even ones kept, which makes kept[k]
        // "part 2k": kept[10] is "part 20".
        if (i % 2)
            ASSERT_TRUE(db_->remove(o));
        else
            kept.push_back(o);
    }
    ASSERT_TRUE(db_->optimize());
    EXPECT_EQ(kept[10].text(), "part 20");
    ASSERT_TRUE(db_->resize(2048000));
    EXPECT_EQ(kept[20].text(), "part 40");
    EXPECT_EQ(kept[20].cls(), part.value());
    EXPECT_EQ(db_->classNamed("Part"), part.value());
    EXPECT_EQ(db_->classNamed("part 20"), std::nullopt) << "an instance is no class";
    // This size cannot hold what the database contains. The refusal leaves the database usable, as
    // the commit after it shows.
    auto tooSmall = db_->resize(16384);
    ASSERT_FALSE(tooSmall);
    EXPECT_NE(tooSmall.error().message.find("Can't resize"), std::string::npos);
    ASSERT_TRUE(db_->commit());
    db_->close();
    EXPECT_FALSE(kept[0].valid());
    EXPECT_EQ(kept[0].id(), kept[0].id()) << "the id stays";
    EXPECT_FALSE(kept[0].setText("x"));
    auto again = Database::open(path_);
    ASSERT_TRUE(again);
    std::optional<Object> reopened = again.value().object(kept[1].id());
    ASSERT_TRUE(reopened);
    // Equality and hash do not depend on the session or on validity, so a handle from a closed
    // session still equals the new handle of the same object.
    EXPECT_EQ(*reopened, kept[1]) << "the same object of the same file";
    EXPECT_EQ(std::hash<Object>{}(*reopened), std::hash<Object>{}(kept[1]));
    EXPECT_FALSE(kept[1].valid()) << "the old handle stays with its closed session";
    // Being equal is not enough for a change: the handle must come from the session it is used
    // with. After reopening, callers fetch the object again by its id.
    EXPECT_EQ(again.value().remove(kept[1]).error().code, kOtherDatabase);
}

// Refused values change nothing and name their reason, each with its code.
TEST_F(LibraryTest, RefusedValuesLeaveTheObjectAsItWas) {
    Object thing = db_->createFolder(db_->myData(), "thing").value();
    struct Case {
        const char* name;
        std::function<Status()> set;
        int code;
        std::string reason;
    };
    // kBadValue marks values that cannot be stored at all, kLossy marks text that would be stored
    // as something else. The explicit length 3 keeps the NUL inside the string, which would
    // otherwise end at "a". The lambdas hold thing by reference and run only in the loop below.
    const std::vector<Case> cases = {
        {"NaN", [&] { return thing.setValue(std::nan("")); }, kBadValue, "NaN"},
        {"NUL", [&] { return thing.setValue(std::string("a\0b", 3)); }, kBadValue, "NUL"},
        {"year 50",
         [&] {
             return thing.setValue(DateTime{50, 1, 1, 0, 0, 0});
         },
         kBadValue, "years 100 to 9999"},
        {"256 units", [&] { return thing.setValue(std::string(256, 'x')); }, kBadValue, "255"},
        {"128 characters of two units",
         [&] {
             // Each character takes four bytes in UTF-8 and two UTF-16 code units, so 128 of them
             // make 256 units, one above the limit of 255. The limit counts neither bytes nor
             // characters.
             std::string text;
             for (int i = 0; i < 128; ++i)
                 text += "\xF0\x9F\x98\x80";
             return thing.setText(text);
         },
         kBadValue, "UTF-16 code units: 256"},
        {"beyond 32 bits", [&] { return thing.setText("12345678901"); }, kLossy, "32-bit"},
        {"two points", [&] { return thing.setText("1.2.3"); }, kLossy, "stored as 1.2"},
        {"a date with points", [&] { return thing.setText("29.02.2024"); }, kLossy, "29.02"},
        {"negative quantity", [&] { return thing.setQuantity(-3); }, kBadValue, "from 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Status refused = c.set();
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, c.code);
        EXPECT_NE(refused.error().message.find(c.reason), std::string::npos)
            << refused.error().message;
        // The object is shared by all cases, so this check after each refusal also guarantees the
        // next case its starting state.
        EXPECT_EQ(thing.value(), Value(std::string("thing")));
        EXPECT_EQ(thing.quantity(), 1);
    }
    // The text refused above as kLossy is accepted once the caller agrees to the loss: 1.2 is
    // stored and shown with two places.
    ASSERT_TRUE(thing.setText("1.2.3", Object::Conversion::kLossy));
    EXPECT_EQ(thing.text(), "1.20") << "as the program stores it";
}

TEST_F(LibraryTest, PropertiesTakeOnlyValuesOfTheirClassAndOneOfEachClass) {
    Object color = db_->createClass(db_->myData(), "Color").value();
    Object red = named(color, "Red");
    Object steel = named(db_->createClass(db_->myData(), "Material").value(), "Steel");
    Object car = named(db_->createClass(db_->myData(), "Car").value(), "Beetle");
    ASSERT_TRUE(db_->createProperty(car, color, red));
    // The value argument is left out, so the refusal comes from the class alone: the car already
    // has a Color.
    EXPECT_EQ(db_->createProperty(car, color).error().code, kNotAllowed) << "a second Color";
    // Steel is an instance of Material, not of Color. The refusal leaves the earlier Red in place.
    Status wrong = car.setPropertyValue(color, steel);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().code, kBadValue);
    EXPECT_EQ(car.propertyValue(color), Value(std::string("Red")));
}

// Rollback drops what was made, changed and removed since the last commit; handles of what it
// unmade go invalid, the others find their objects again.
TEST_F(LibraryTest, RollbackGoesBackToTheLastCommit) {
    Object kept = db_->createFolder(db_->myData(), "kept").value();
    Object gone = db_->createFolder(db_->myData(), "removed, then back").value();
    ASSERT_TRUE(db_->commit());
    Object made = db_->createFolder(db_->myData(), "made").value();
    ASSERT_TRUE(kept.setText("changed"));
    ASSERT_TRUE(db_->remove(gone));
    // This moves the point that rollback returns to: kept is now "changed", gone is removed for
    // good and made exists. Only the two changes after it are undone by the first rollback.
    ASSERT_TRUE(db_->optimize()) << "optimize commits";
    ASSERT_TRUE(kept.setText("changed again"));
    ASSERT_TRUE(db_->remove(made));
    ASSERT_TRUE(db_->rollback());
    EXPECT_EQ(kept.text(), "changed");
    EXPECT_FALSE(gone.valid());
    Object after = db_->createFolder(db_->myData(), "after").value();
    // The rollback brought made back, so its old handle works again. The second rollback returns
    // to the same commit, which unmakes after and restores the text "made".
    ASSERT_TRUE(made.setText("made twice"));
    ASSERT_TRUE(db_->rollback());
    EXPECT_FALSE(after.valid());
    EXPECT_EQ(made.text(), "made");
}

// Removing the object a walk is at, or the next one, skips nothing; instances(true) leaves
// out the alias and the Null prototype.
TEST_F(LibraryTest, WalksGoOnPastRemovals) {
    Object part = db_->createClass(db_->myData(), "Part").value();
    std::vector<Object> made;
    for (int i = 0; i < 6; ++i)
        made.push_back(named(part, "p" + std::to_string(i)));
    // Six parts plus the alias and the Null prototype make 8.
    EXPECT_EQ(part.instances().size(), 8u);
    EXPECT_EQ(part.instances(true).size(), 6u);
    Object folder = instancesOf(part);
    std::vector<std::string> seen;
    for (const Object& o : folder.children()) {
        // The text is noted before the removal, because a removed object reads as empty.
        seen.push_back(o.text());
        // At p1 the walk removes the object it stands on, at p3 the one that comes next. So p1 is
        // still seen, p4 never is, and p5 follows p3.
        const Object* removed = o == made[1] ? &o : o == made[3] ? &made[4] : nullptr;
        if (removed) {
            ASSERT_TRUE(db_->remove(*removed));
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Part", "Unknown", "p0", "p1", "p2", "p3", "p5"}));
    // Left: Part, Unknown, p0, p2, p3, p5.
    Objects::iterator it = ++folder.children().begin();
    ASSERT_TRUE(db_->remove(made[0]));
    EXPECT_EQ((++it)->text(), "p2") << "past the removed next";
    ASSERT_TRUE(db_->remove(made[2]));
    EXPECT_EQ((++it)->text(), "p3") << "past the removed current";
    ASSERT_TRUE(db_->remove(made[3]));
    ASSERT_TRUE(db_->remove(made[5]));
    // The iterator stands on p3 with p5 next. It can lose either one and go on, but not both, so
    // it ends here. A loop that removes objects has to ask lost() to tell this from a real end of
    // the list.
    EXPECT_EQ(++it, folder.children().end());
    EXPECT_TRUE(it.lost()) << "both gone: the walk cannot tell where it was";
    std::unordered_set<Object> set(made.begin(), made.end());
    // The hash must not change on removal, or the handle could no longer be found in, or erased
    // from, a set that holds it.
    EXPECT_EQ(set.count(made[1]), 1u) << "a removed object's handle keeps its hash";
}

}  // namespace
}  // namespace kvo::api
