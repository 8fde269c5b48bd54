// CSV import: how files are read (separators, line ends, BOM, quotes), how their columns map
// onto a class, what the cells resolve to, and the files that are refused, each naming its
// line and column, with not a byte of the database changed.
#include "interchange/csv_import.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "objmodel/obj_iter.h"
#include "storage/text.h"
#include "storage/verify.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

// A class Part with the properties Color (Red, Green; starting at Red), Weight (Integers in kg:
// 900, 1200; starting at 900), Bought (a date) and InStock (yes, no), and a static Note.
class CsvImport : public test::TempDbTest {
  protected:
    // The order matters: a class and its values must exist before property() can make one of them
    // the value a new Part starts with. The values go into the folder that holds their class's
    // alias, which is where colorPlace() and the tests look for them.
    void SetUp() override {
        TempDbTest::SetUp();
        color_ = newCls(u"Color");
        red_ = valued(color_, colorPlace(), u"Red");
        green_ = valued(color_, colorPlace(), u"Green");
        weight_ = newCls(u"Weight");
        ObjectRecord* uom = byId(sys::kUom);
        // Weight has a unit of its own, an instance kg of the unit class, so a cell may read '1200
        // KG' and the preview shows '900 kg'.
        property(weight_, uom, valued(uom, obj_.parentOf(obj_.findClsAlias(uom)), u"kg"));
        ObjectRecord* weights = obj_.parentOf(obj_.findClsAlias(weight_));
        w900_ = valued(weight_, weights, u"900");
        w1200_ = valued(weight_, weights, u"1200");
        bought_ = newCls(u"Bought");
        // The month comes first, so this is the date that the cells '2001-03-07' and '3/7/2001
        // 0:00' must both resolve to.
        march_ = valued(bought_, obj_.parentOf(obj_.findClsAlias(bought_)), u"3/7/2001");
        inStock_ = newCls(u"InStock");
        yes_ = valued(inStock_, obj_.parentOf(obj_.findClsAlias(inStock_)), u"yes");
        no_ = valued(inStock_, obj_.parentOf(obj_.findClsAlias(inStock_)), u"no");
        ObjectRecord* note = newCls(u"Note");
        part_ = newCls(u"Part");
        property(part_, color_, red_);
        property(part_, weight_, w900_);
        property(part_, bought_, march_);
        property(part_, inStock_, yes_);
        // Static and without a value, so a column headed Note matches a property and is still left
        // out of the import.
        property(part_, note, nullptr, kPropertyStatic);
        parts_ = obj_.parentOf(obj_.findClsAlias(part_));
    }
    ObjectRecord* colorPlace() const { return obj_.parentOf(obj_.findClsAlias(color_)); }

    // Each call reads its text through a new stream, so a test can import the same text twice with
    // different options.
    CsvImportResult import(const std::string& text, CsvImportOptions options = {}) {
        std::istringstream in(text);
        return importCsv(obj_, in, part_, options);
    }
    // A copy of the whole mapped database, not a view of it: an import writes into the same
    // mapping, so only a copy taken beforehand can show that a byte has changed.
    std::vector<std::byte> bytes() const {
        return {db_.mappedData(), db_.mappedData() + db_.mappedSize()};
    }
    // The parts made, in child order after the alias and the prototype.
    std::vector<ObjectRecord*> made() const {
        std::vector<ObjectRecord*> out;
        // The data type test drops entities without a value. A part without a label would be
        // dropped too, so the tests that use made() give each row a label.
        for (ObjectRecord* c = obj_.firstChildOf(parts_); c; c = obj_.sibNextOf(c))
            if (Obj::isEntity(c) && Obj::getDataType(c) != kNull) out.push_back(c);
        return out;
    }
    std::u16string label(const ObjectRecord* o) const {
        std::u16string text;
        obj_.ObjData_getAsStr(o, text);
        return text;
    }
    // The value part o's property of class k points at.
    ObjectRecord* value(const ObjectRecord* o, ObjectRecord* k) const {
        // Goes from the part to its property child for class k, then to that child's first child,
        // a reference whose class is the value. The tests compare the result by pointer, which
        // proves that a cell led to an existing object and not to a second one with the same text.
        return obj_.clsOf(obj_.firstChildOf(obj_.findPropChild(o, obj_.findClsAlias(k))));
    }

    ObjectRecord* color_ = nullptr;
    ObjectRecord* red_ = nullptr;
    ObjectRecord* green_ = nullptr;
    ObjectRecord* weight_ = nullptr;
    ObjectRecord* w900_ = nullptr;
    ObjectRecord* w1200_ = nullptr;
    ObjectRecord* bought_ = nullptr;
    ObjectRecord* march_ = nullptr;
    ObjectRecord* inStock_ = nullptr;
    ObjectRecord* yes_ = nullptr;
    ObjectRecord* no_ = nullptr;
    ObjectRecord* part_ = nullptr;
    ObjectRecord* parts_ = nullptr;
};

TEST_F(CsvImport, RowsBecomeInstancesInFileOrderWithTheValuesTheyName) {
    // Each cell is written differently from the value it must find: 'green' differs in case, '1200
    // KG' carries the unit, '900.0' has a decimal, and TRUE stands for yes. With no new values
    // allowed, all of them must resolve to the objects made in SetUp.
    CsvImportResult r = import(
        "Part,Color,Weight,Bought,InStock\r\n"
        "Bolt,green,1200 KG,2001-03-07,TRUE\r\n"
        "Nut,,1200,,no\r\n"
        "0042,RED,900.0,3/7/2001 0:00,No\r\n");
    ASSERT_TRUE(r.ok) << (r.problems.empty() ? "" : r.problems[0]);
    EXPECT_EQ(r.made, 3);
    EXPECT_EQ(r.newValues, 0);
    std::vector<ObjectRecord*> parts = made();
    ASSERT_EQ(parts.size(), 3u);
    // The result's first instance is the one from the first data row, 'Bolt', not the latest made.
    EXPECT_EQ(r.first, parts[0]);
    EXPECT_EQ(label(parts[0]), u"Bolt");
    EXPECT_EQ(label(parts[2]), u"42");  // read as the label edit reads it
    struct Expected {
        ObjectRecord* color;
        ObjectRecord* weight;
        ObjectRecord* bought;
        ObjectRecord* inStock;
    };
    // An empty cell keeps the value the class gave the instance.
    const Expected expected[] = {
        {green_, w1200_, march_, yes_}, {red_, w1200_, march_, no_}, {red_, w900_, march_, no_}};
    // The size asserted above is 3, the length of expected, so the index stays within both.
    for (size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(value(parts[i], color_), expected[i].color);
        EXPECT_EQ(value(parts[i], weight_), expected[i].weight);
        EXPECT_EQ(value(parts[i], bought_), expected[i].bought);
        EXPECT_EQ(value(parts[i], inStock_), expected[i].inStock);
    }
    // verifyDatabase lists what it finds wrong, so an empty list means that the import left a
    // sound structure.
    EXPECT_TRUE(verifyDatabase(db_).empty());
}

TEST_F(CsvImport, FilesAreReadWhateverTheirSeparatorLineEndsAndBom) {
    struct Case {
        const char* name;
        std::string text;
        char separator;  // chosen; 0: detected
        char used;
        std::u16string color = u"Green";
    };
    // In the case with a chosen separator the header holds two semicolons and two commas, a tie
    // that detection could not settle by counting. The blank line and the row of empty cells must
    // not count as rows, which is why each case expects exactly one.
    const std::vector<Case> cases = {
        {"commas and LF", "Part,Color\nBolt,Green\n", 0, ','},
        {"semicolons, CR LF and a BOM", "\xEF\xBB\xBFPart;Color\r\nBolt;Green\r\n", 0, ';'},
        {"tabs, no line end at the end", "Part\tColor\nBolt\tGreen", 0, '\t'},
        {"a semicolon chosen over as many commas", "Part;Color;x,y,z\nBolt;Green;\n", ';', ';'},
        {"blank lines and a row of empty cells", "Part,Color\n\nBolt,Green\n,\n", 0, ','},
        {"quotes, doubled quotes", "\"Part\",\"Color\"\n\"Bolt\",\"Gr\"\"een\"\"\"\n", 0, ',',
         u"Gr\"een\""},
    };
    // The cell \"Gr\"\"een\"\"\" unquotes to Gr"een", and a Color of that name must exist before
    // the loop, because a name that no instance has makes the check fail.
    valued(color_, colorPlace(), u"Gr\"een\"");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CsvImportOptions options;
        options.separator = c.separator;
        std::istringstream in(c.text);
        CsvImportResult r = checkCsv(obj_, in, part_, options, 5);
        ASSERT_TRUE(r.ok) << (r.problems.empty() ? "" : r.problems[0]);
        EXPECT_EQ(r.separator, c.used);
        EXPECT_EQ(r.rows, 1);
        ASSERT_EQ(r.preview.size(), 1u);
        EXPECT_EQ(r.preview[0][0], u"Bolt");
        EXPECT_EQ(r.preview[0][1], c.color);
    }
}

TEST_F(CsvImport, ColumnsMapOntoTheLabelAndTheProperties) {
    // The column headed with the class's name gives the labels wherever it stands; a column
    // of a static property, of a property whose value is an object of its own, or of no
    // property is left out.
    ObjectRecord* shape = newCls(u"Shape");
    ObjectRecord* round = valued(shape, obj_.parentOf(obj_.findClsAlias(shape)), u"Round");
    // The property is made without a value and then gets an object created directly under it. That
    // makes its value an object of its own instead of a reference to Round, the kind of value a
    // cell cannot replace.
    ASSERT_NE(obj_.createObj(property(part_, shape, nullptr), round, 1, kEntity, kUnInitialized),
              nullptr);
    std::istringstream in("Weight, color ,Part,Note,Size,Shape\n900,Red,Bolt,x,y,Round\n");
    CsvImportResult r = checkCsv(obj_, in, part_, {}, 1);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.columns.size(), 6u);
    EXPECT_EQ(r.columns[5].note, u"the property's value is an object of its own");
    EXPECT_EQ(r.columns[0].role, CsvColumnRole::kProperty);
    EXPECT_EQ(r.columns[1].role, CsvColumnRole::kProperty);
    // The heading ' color ' is reported without its blanks, and it matches the class Color
    // although the case differs.
    EXPECT_EQ(r.columns[1].heading, u"color");
    EXPECT_EQ(r.columns[2].role, CsvColumnRole::kLabel);
    EXPECT_EQ(r.columns[3].role, CsvColumnRole::kLeftOut);
    EXPECT_EQ(r.columns[3].note, u"a static property, which stays on the class");
    EXPECT_EQ(r.columns[4].note, u"matches no property of Part");
    // The preview shows what a cell resolved to, so '900' appears as '900 kg'. A column that is
    // left out keeps an empty cell, so the preview's cells stay in line with the file's columns.
    EXPECT_EQ(r.preview[0],
              (std::vector<std::u16string>{u"900 kg", u"Red", u"Bolt", u"", u"", u""}));

    // Chosen, another column gives the labels; refusing unmatched columns refuses Size.
    CsvImportOptions chosen;
    // Columns count from 0, so 4 is Size. The column Part is then looked up among the properties
    // like any other and matches none, which makes it the one refused. Note is no problem here,
    // since it does match a property, if a static one.
    chosen.labelColumn = 4;
    chosen.refuseUnmatched = true;
    in.str("Weight, color ,Part,Note,Size\n900,Red,Bolt,x,y\n");
    // Giving a stream new text with str() does not clear the end-of-file state that the first
    // check left, so the second check reads from a new stream.
    std::istringstream again(in.str());
    r = checkCsv(obj_, again, part_, chosen, 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.columns[4].role, CsvColumnRole::kLabel);
    EXPECT_EQ(r.problems, (std::vector<std::string>{"column Part: matches no property of Part"}));
}

TEST_F(CsvImport, ANameNoInstanceHasIsRefusedOrMadeOnceAsTheValueListMakesIt) {
    const std::string text = "Part,Color,Weight\nA,Cyan,12.5 kg\nB,cyan,12.50\nC,Red,12.5\n";
    std::vector<std::byte> before = bytes();
    // Without createValues each failing cell is a problem of its own, quoted as written: 'Cyan'
    // and 'cyan' are both listed although they would name one value.
    CsvImportResult refused = import(text);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.problems,
              (std::vector<std::string>{"line 2, column Color: no Color is named 'Cyan'",
                                        "line 2, column Weight: no Weight is named '12.5 kg'",
                                        "line 3, column Color: no Color is named 'cyan'",
                                        "line 3, column Weight: no Weight is named '12.50'",
                                        "line 4, column Weight: no Weight is named '12.5'"}));
    EXPECT_TRUE(bytes() == before);

    CsvImportOptions create;
    create.createValues = true;
    // The same text now passes. The first cell with an unknown name makes the value and the later
    // ones find it, so five failing cells give only two new values.
    CsvImportResult r = import(text, create);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.newValues, 2);  // Cyan, and the weight 12.5 however it is written
    std::vector<ObjectRecord*> parts = made();
    ASSERT_EQ(parts.size(), 3u);
    ObjectRecord* cyan = value(parts[0], color_);
    EXPECT_EQ(label(cyan), u"Cyan");
    EXPECT_EQ(obj_.parentOf(cyan), colorPlace());  // beside the class's first Entity instance
    EXPECT_EQ(value(parts[1], color_), cyan);
    ObjectRecord* w = value(parts[0], weight_);
    // 12.5 does not fit an Integer, so the new weight is a Decimal although the weights beside it
    // are Integers.
    EXPECT_EQ(Obj::getDataType(w), kDecimal);
    std::u16string shown;
    // The unit shows that the new weight took kg from its class, not from the cell: the later rows
    // write the number without it.
    obj_.getAsStrWithUom(w, shown);
    EXPECT_EQ(shown, u"12.50 kg");
    EXPECT_EQ(value(parts[1], weight_), w);
    EXPECT_EQ(value(parts[2], weight_), w);
    EXPECT_TRUE(verifyDatabase(db_).empty());
}

// Every refusal names its line (counting the lines inside quoted fields) and column, and
// changes nothing.
TEST_F(CsvImport, RefusedFilesNameTheirProblemsAndChangeNothing) {
    struct Case {
        const char* name;
        std::string text;
        std::string problem;  // the first one
    };
    // One character more than the 255 that a label may have.
    const std::string longText(256, 'x');
    const std::vector<Case> cases = {
        {"a decimal comma", "Part;Weight\nA;12,5 kg\n",
         "line 2, column Weight: '12,5 kg' is not a number"},
        {"a number no Integer holds", "Part,Weight\nA,12345678901\n",
         "line 2, column Weight: '12345678901' is beyond the 32-bit range of an Integer (to "
         "2147483647)."},
        {"digits and points", "Part,Weight\nA,1.2.3\n",
         "line 2, column Weight: '1.2.3' is no number: it would be stored as 1.2."},
        {"no date", "Part,Bought\nA,someday\n", "line 2, column Bought: 'someday' is not a date"},
        {"no truth value", "Part,InStock\nA,maybe\n",
         "line 2, column InStock: 'maybe' is not yes or no"},
        {"a line break in quotes before", "Part,Color\n\"A\nB\",Red\nC,Blue\n",
         "line 4, column Color: no Color is named 'Blue'"},
        {"too many fields", "Part,Color\nA,Red,x\n",
         "line 2: 3 fields, where the header row has 2"},
        {"an open quote", "Part,Color\nA,\"Red\n", "line 2: the file is not CSV"},
        {"a stray quote", "Part,Color\nA,Re\"d\n", "line 2: the file is not CSV"},
        {"not UTF-8", "Part,Color\nA\xFF,Red\n", "line 2, column Part: the text is not UTF-8"},
        {"a long label", "Part\n" + longText + "\n",
         "line 2, column Part: the label is longer than 255 characters"},
        {"no header row", "\r\n\r\n", "the file has no header row"},
        {"an empty file", "", "the file has no header row"},
    };
    // Taken once for all cases, since none of them may change anything; SCOPED_TRACE names the
    // case that does.
    std::vector<std::byte> before = bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CsvImportResult r = import(c.text);
        EXPECT_FALSE(r.ok);
        ASSERT_FALSE(r.problems.empty());
        // Only the start of the message is compared, so a case may leave out how the message goes
        // on.
        EXPECT_EQ(r.problems[0].substr(0, c.problem.size()), c.problem);
        EXPECT_TRUE(bytes() == before) << "the refused import changed the database";
    }
}

TEST_F(CsvImport, ARefusalListsTheFirstProblemsOnly) {
    std::string text = "Part,Color\n";
    // Each of the 50 rows gives one problem, so the list reaches its limit only if kMaxCsvProblems
    // is at most 50. Raising it above that needs more rows here.
    for (int i = 0; i < 50; ++i)
        text += "A,Nothing\n";
    CsvImportResult r = import(text);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.problems.size(), kMaxCsvProblems);
}

TEST_F(CsvImport, TheInstancesGoIntoAFolderThatHoldsThem) {
    CsvImportOptions options;
    options.parent = myData();
    EXPECT_TRUE(import("Part\nA\n", options).ok);
    // The new instance is added after the children the folder already has.
    EXPECT_EQ(obj_.clsOf(obj_.lastChildOf(myData())), part_);
    struct Case {
        ObjectRecord* parent;
        const char* problem;
    };
    // The second parent is a property inside Part, an object that exists but takes no instances.
    const Case cases[] = {
        {part_, "the instances cannot go inside the class itself"},
        {obj_.findPropChild(part_, obj_.findClsAlias(color_)), "holds no instances"},
    };
    // Taken after the import above, which succeeds and so changes the database.
    std::vector<std::byte> before = bytes();
    for (const Case& c : cases) {
        options.parent = c.parent;
        CsvImportResult r = import("Part\nB\n", options);
        ASSERT_FALSE(r.ok);
        EXPECT_NE(r.problems[0].find(c.problem), std::string::npos) << r.problems[0];
    }
    EXPECT_TRUE(bytes() == before);
}

// The class and a folder of its instances are what the window imports into.
TEST_F(CsvImport, TheWindowImportsIntoAClassOrAFolderOfItsInstances) {
    // The class is returned and the folder comes back through this argument. It stays null when
    // the class itself is chosen, which leaves the place to the import.
    ObjectRecord* folder = nullptr;
    EXPECT_EQ(csvImportClass(obj_, part_, folder), part_);
    EXPECT_EQ(folder, nullptr);
    EXPECT_EQ(csvImportClass(obj_, colorPlace(), folder), color_);
    EXPECT_EQ(folder, colorPlace());
    // A single value is neither a class nor a folder of instances, and the root holds more than
    // one class's instances, so neither gives a class to import into.
    EXPECT_EQ(csvImportClass(obj_, red_, folder), nullptr);
    EXPECT_EQ(csvImportClass(obj_, byId(sys::kRoot), folder), nullptr);
}

class CsvImportSmall : public CsvImport {
  protected:
    // Set in the constructor because gtest runs it before SetUp, where the database is made.
    CsvImportSmall() : CsvImport() { size_ = 65536; }
};

TEST_F(CsvImportSmall, AFileTooLargeForTheDatabaseIsRefusedWhole) {
    std::string text = "Part,Color\n";
    // The classes and values from SetUp fit into the 65536 bytes, but 200 more parts do not.
    for (int i = 0; i < 200; ++i)
        text += "P" + std::to_string(i) + ",Red\n";
    std::vector<std::byte> before = bytes();
    CsvImportResult r = import(text);
    EXPECT_FALSE(r.ok);
    // The lack of room is one problem of the whole file, not one for each row that did not fit.
    // The comparison of the bytes then shows that no part made before the space ran out is left
    // behind.
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_NE(r.problems[0].find("too full"), std::string::npos);
    EXPECT_TRUE(bytes() == before);
}

}  // namespace
}  // namespace kvo
