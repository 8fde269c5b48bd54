// XML export: the bytes of the file, its name and place, and the failures that leave no file.
#include "interchange/xml_export.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "objmodel/object_database.h"
#include "storage/mapped_file.h"
#include "storage/text.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

namespace fs = std::filesystem;

// Line ends are CRLF, here and after closing tags in the expected texts. exported() strips this
// prefix, so most expectations start at the root element.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\"?>\r\n";

// Binary mode keeps CR and LF as stored. A file that cannot be opened reads as an empty string, so
// an empty result does not show that the file exists.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives paths relative to folder, subfolders included, so a leftover at any depth shows up. The
// iteration order is unspecified: sort the result before comparing more than one entry.
std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder))
        names.push_back(e.path().lexically_relative(folder).string());
    return names;
}

// Exports go to a folder of their own, removed afterwards.
class XmlExport : public test::TempDbTest {
  protected:
    void SetUp() override {
        TempDbTest::SetUp();
        // mkdtemp overwrites the six X characters in place, so it needs this writable string,
        // which afterwards holds the real folder name.
        std::string pattern = ::testing::TempDir() + "kvo_xml_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        // The error_code overload does not throw on a file system error, so the base TearDown
        // below still runs.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        TempDbTest::TearDown();
    }

    static std::string id(const ObjectRecord* o) { return std::to_string(o->id); }

    // Exports s into the folder and gives the file's bytes after the declaration.
    std::string exported(const ObjectRecord* s, std::string* name = nullptr) {
        std::string fileName;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile
        // in a function that returns a string.
        EXPECT_EQ(exportXml(obj_, s, &folder_, &fileName), kExportOk);
        if (name) *name = fileName;
        std::string bytes = readFile(fs::path(folder_) / fileName);
        // substr clamps its length, so a file shorter than the declaration takes this branch, and
        // the substr at the end cannot start past the end of bytes.
        if (bytes.substr(0, kDeclaration.size()) != kDeclaration) {
            ADD_FAILURE() << "no declaration: " << bytes.substr(0, 40);
            return bytes;
        }
        return bytes.substr(kDeclaration.size());
    }

    std::string folder_;
};

// Classes Vehicle, Part and Color, a Red colour, a Wheel with a Bolt, and Mass values that
// carry the unit kg through their class.
class CarExport : public XmlExport {
  protected:
    void SetUp() override {
        XmlExport::SetUp();
        vehicle_ = newCls(u"Vehicle");
        part_ = newCls(u"Part");
        color_ = newCls(u"Color");
        red_ = valued(color_, myData(), u"Red");
        wheel_ = valued(part_, myData(), u"Wheel");
        // The Bolt gives wheel_ a child of its own. The case with an IncRef to wheel_ expects an
        // element without a Bolt, so a reference must not pull in the children of its target.
        valued(part_, wheel_, u"Bolt");
        mass_ = newCls(u"Mass");
        ObjectRecord* kg = valued(byId(sys::kUom), byId(sys::kUomInstances), u"kg");
        heavy_ = valued(mass_, myData(), u"1200");
        // The unit hangs on the class Mass, not on heavy_. An attribute with the value heavy_ must
        // therefore find kg through the class and come out as "1200 kg".
        property(mass_, byId(sys::kUom), kg, kPropertyStatic);
    }
    // Makes a fresh Part on each call, so the children and values set in one case do not show in
    // the next.
    ObjectRecord* thing(std::u16string_view text = u"Thing", int32_t qty = 1) {
        return valued(part_, myData(), text, qty);
    }

    ObjectRecord* vehicle_ = nullptr;
    ObjectRecord* part_ = nullptr;
    ObjectRecord* color_ = nullptr;
    ObjectRecord* red_ = nullptr;
    ObjectRecord* wheel_ = nullptr;
    ObjectRecord* mass_ = nullptr;
    ObjectRecord* heavy_ = nullptr;
};

TEST_F(CarExport, TheCarWithItsWheelByteForByte) {
    // Uses up ids until the next one is 300, so that the expected text can hold literal ids. If
    // the fixture ever creates objects past that id, the loop does nothing and the assertion on
    // car->id fails.
    while (db_.nextId() < 300)
        makeObject(myData(), byId(sys::kSpare));
    ObjectRecord* car = valued(vehicle_, myData(), u"Car");
    ASSERT_EQ(car->id, 300);
    ObjectRecord* wheel = valued(part_, car, u"Wheel", 4);
    ASSERT_EQ(wheel->id, 301);
    // Added after the wheel, yet expected inside the opening tag: a property becomes an attribute
    // of its parent, named by its class and filled with the text of its value object.
    property(car, color_, red_);

    std::string name;
    std::string bytes = exported(car, &name);
    EXPECT_EQ(name, "Car_300.xml");
    // CRLF follows closing tags only. The Wheel element therefore starts right behind the opening
    // tag of Car, on the same line.
    EXPECT_EQ(bytes,
              "<Car id=\"300\" Class=\"Vehicle\" Qty=\"1\" Color=\"Red\">"
              "<Wheel id=\"301\" Class=\"Part\" Qty=\"4\"></Wheel>\r\n"
              "</Car>\r\n");
    EXPECT_EQ(readFile(fs::path(folder_) / name).substr(0, kDeclaration.size()), kDeclaration);
}

// Each case builds an object and gives the element it must be exported as.
TEST_F(CarExport, ElementRule) {
    struct Case {
        const char* name;
        // Building is deferred to a call because the expected text contains ids that exist only
        // once the objects are created.
        std::function<std::pair<ObjectRecord*, std::string>()> build;
    };
    const std::vector<Case> cases = {
        {"quantity 0",
         [&] {
             ObjectRecord* t = thing(u"Thing", 0);
             return std::pair{t,
                              "<Thing id=\"" + id(t) + "\" Class=\"Part\" Qty=\"0\"></Thing>\r\n"};
         }},
        {"a negative quantity",
         [&] {
             ObjectRecord* t = thing();
             // Changes the quantity after creation, so the export has to show the stored value and
             // not the one the object was made with.
             Obj::setQty(t, -3);
             return std::pair{t,
                              "<Thing id=\"" + id(t) + "\" Class=\"Part\" Qty=\"-3\"></Thing>\r\n"};
         }},
        {"a property without value",
         [&] {
             ObjectRecord* t = thing();
             // A property whose value is null still gives its attribute, with empty text, instead
             // of being left out.
             property(t, color_, nullptr);
             return std::pair{
                 t, "<Thing id=\"" + id(t) + "\" Class=\"Part\" Qty=\"1\" Color=\"\"></Thing>\r\n"};
         }},
        {"properties in child order, one with a unit, around a child",
         [&] {
             ObjectRecord* t = thing();
             property(t, color_, red_);
             ObjectRecord* bolt = valued(part_, t, u"Bolt", 8);
             // The children are now Color, Bolt, Mass. Both properties must land in the opening
             // tag, so the exporter has to look past the Bolt for further properties before it
             // ends the tag. The static property is exported like the default kind.
             property(t, mass_, heavy_, kPropertyStatic);
             return std::pair{t, "<Thing id=\"" + id(t) +
                                     "\" Class=\"Part\" Qty=\"1\" Color=\"Red\" Mass=\"1200 kg\">"
                                     "<Bolt id=\"" +
                                     id(bolt) +
                                     "\" Class=\"Part\" Qty=\"8\"></Bolt>\r\n"
                                     "</Thing>\r\n"};
         }},
        {"references and aliases",
         [&] {
             ObjectRecord* t = thing();
             // For a reference the tag is a fixed word, and Class holds the text of the target
             // ("Red"), not the target's class ("Color"). Qty is the reference's own quantity.
             ObjectRecord* r = obj_.createRef(t, red_, kRef, 2);
             ObjectRecord* i = obj_.createIncRef(t, wheel_, 4);
             // The alias gets no value of its own, and its tag then shows the text of its class,
             // so tag and Class are both "Color".
             ObjectRecord* a = obj_.createObj(t, color_, 1, kAlias, kUnInitialized);
             return std::pair{t, "<Thing id=\"" + id(t) +
                                     "\" Class=\"Part\" Qty=\"1\">"
                                     "<ObjRef id=\"" +
                                     id(r) +
                                     "\" Class=\"Red\" Qty=\"2\"></ObjRef>\r\n"
                                     "<IncRef id=\"" +
                                     id(i) +
                                     "\" Class=\"Wheel\" Qty=\"4\"></IncRef>\r\n"
                                     "<Color id=\"" +
                                     id(a) +
                                     "\" Class=\"Color\" Qty=\"1\"></Color>\r\n"
                                     "</Thing>\r\n"};
         }},
        {"a property's further children are not exported",
         [&] {
             ObjectRecord* t = thing();
             ObjectRecord* p = property(t, color_, red_);
             // Placed below the property itself, not below t. The attribute takes only the
             // property's value, so this object must appear neither as an element nor as text.
             valued(part_, p, u"Hidden");
             return std::pair{t, "<Thing id=\"" + id(t) +
                                     "\" Class=\"Part\" Qty=\"1\" Color=\"Red\"></Thing>\r\n"};
         }},
        {"characters above U+00FF keep their low byte",
         [&] {
             // U+00E9 stays E9, U+0141 becomes 41, which is the letter A, and U+20AC becomes AC.
             // The opening and closing tags must agree on these bytes.
             ObjectRecord* t = thing(u"Caf\u00e9\u0141\u20ac");
             // U+4E2D becomes 2D, a hyphen, so the attribute reads "-x". In the expected literal
             // the escape \x2d ends before x because x is not a hex digit.
             property(t, color_, valued(color_, myData(), u"\u4e2dx"));
             return std::pair{
                 t, "<Caf\xe9\x41\xac id=\"" + id(t) +
                        "\" Class=\"Part\" Qty=\"1\" Color=\"\x2dx\"></Caf\xe9\x41\xac>\r\n"};
         }},
        {"texts are not escaped",
         [&] {
             ObjectRecord* t = thing(u"a&b<\"c'>");
             property(t, color_, valued(color_, myData(), u"\"&<>"));
             return std::pair{t,
                              "<a&b<\"c'> id=\"" + id(t) +
                                  "\" Class=\"Part\" Qty=\"1\" Color=\"\"&<>\"></a&b<\"c'>>\r\n"};
         }},
        {"an empty value gives an empty tag name",
         [&] {
             ObjectRecord* t = thing();
             obj_.Data_setAsStr_(t, u"", kText);
             return std::pair{t, "< id=\"" + id(t) + "\" Class=\"Part\" Qty=\"1\"></>\r\n"};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one database and one folder. They do not disturb each other because only
        // the subject's subtree is exported and each file name carries the subject's id.
        auto [subject, element] = c.build();
        EXPECT_EQ(exported(subject), element);
    }
}

TEST_F(CarExport, FileNames) {
    ObjectRecord* t = thing();
    std::string idText = id(t);
    struct Case {
        std::u16string value;
        std::string expected;
    };
    // Folder, kept part of the value and id digits together make 254; "_" and ".xml" are not in
    // this sum. With a folder of 30 characters and a three-digit id, 221 units are kept. In the
    // case with the emoji the value has kept + 1 units, the cut falls between the two surrogates,
    // and kept - 1 letters remain. The folder must be short, or this unsigned subtraction wraps.
    size_t kept = 254 - idText.size() - folder_.size();
    const std::vector<Case> cases = {
        {u"Car", "Car_" + idText + ".xml"},
        {u"", "_" + idText + ".xml"},
        {std::u16string(255, u'v'), std::string(kept, 'v') + "_" + idText + ".xml"},
        // The cut leaves out a pair it would split, rather than naming the file with half.
        {std::u16string(kept - 1, u'v') + u"\U0001F600",
         std::string(kept - 1, 'v') + "_" + idText + ".xml"},
        {u"x.y z", "x.y z_" + idText + ".xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The same object is renamed for each case, so the id part of the expected names stays
        // constant while the value part changes.
        obj_.Data_setAsStr_(t, c.value, kText);
        std::string name;
        exported(t, &name);
        EXPECT_EQ(name, c.expected);
        EXPECT_TRUE(fs::exists(fs::path(folder_) / c.expected));
    }

    // A folder as long as the whole budget leaves no room for the value.
    fs::path deep = fs::path(folder_) / std::string(120, 'd') / std::string(120, 'e');
    // The two levels add 242 characters to folder_, which has at least the 14 of its own pattern.
    // That makes 256 or more, past the 254 in the sum above, so the value left by the last case,
    // "x.y z", disappears from the name entirely.
    fs::create_directories(deep);
    std::string deepFolder = deep.string();
    std::string name;
    ASSERT_EQ(exportXml(obj_, t, &deepFolder, &name), kExportOk);
    EXPECT_EQ(name, "_" + idText + ".xml");
    EXPECT_TRUE(fs::exists(deep / name));

    // No folder: the current one.
    std::string here = fs::current_path().string();
    ASSERT_EQ(::chdir(folder_.c_str()), 0);
    // An empty folder string is a valid argument and differs from a null pointer, which gives
    // kExportNoFolder.
    std::string noFolder;
    obj_.Data_setAsStr_(t, u"Here", kText);
    // The result is only stored here and checked after changing back. The working directory
    // belongs to the whole process, and an early return would leave later tests in a folder that
    // TearDown deletes.
    int result = exportXml(obj_, t, &noFolder, &name);
    ASSERT_EQ(::chdir(here.c_str()), 0);
    EXPECT_EQ(result, kExportOk);
    EXPECT_EQ(name, "Here_" + idText + ".xml");
    EXPECT_TRUE(fs::exists(fs::path(folder_) / name));
}

TEST_F(CarExport, AValueThatCannotNameAFileFailsAndWritesNothing) {
    // With this subfolder present, "a/b" plus the id would be a path that can be created. The
    // failure must therefore come from the slash in the value, not from a missing directory.
    fs::create_directory(fs::path(folder_) / "a");
    const std::vector<std::u16string> values = {u"a/b", u"/", u"a/"};
    for (const std::u16string& value : values) {
        SCOPED_TRACE(toUtf8(value));
        ObjectRecord* t = thing();
        obj_.Data_setAsStr_(t, value, kText);
        std::string name = "untouched";
        EXPECT_EQ(exportXml(obj_, t, &folder_, &name), kExportCannotCreate);
        EXPECT_EQ(name, "untouched");
        // The listing is recursive, so a file written inside "a" would be noticed as well.
        EXPECT_EQ(filesIn(folder_), std::vector<std::string>{"a"});
    }
}

TEST_F(CarExport, FailuresAndMissingArguments) {
    ObjectRecord* t = thing();
    std::string name = "untouched";
    // The export must not create a missing folder; the check for an empty folder_ at the end
    // covers this too.
    std::string missing = folder_ + "/missing";
    EXPECT_EQ(exportXml(obj_, t, &missing, &name), kExportCannotCreate);
    EXPECT_EQ(exportXml(obj_, nullptr, &folder_, &name), kExportNoObject);
    EXPECT_EQ(exportXml(obj_, t, nullptr, &name), kExportNoFolder);
    EXPECT_EQ(exportXml(obj_, t, &folder_, nullptr), kExportNoNamePlace);
    // A database object that was never given a file. The other arguments are valid, so the result
    // can only be about the database.
    ObjectDatabase closed;
    EXPECT_EQ(exportXml(closed.obj(), t, &folder_, &name), kExportNoDatabase);
    // One name is shared by all the calls above that take one, so this single check shows that
    // none of them wrote to it.
    EXPECT_EQ(name, "untouched");
    EXPECT_TRUE(filesIn(folder_).empty());
}

TEST_F(CarExport, ExportingAgainReplacesTheFile) {
    ObjectRecord* car = valued(vehicle_, myData(), u"Car");
    ObjectRecord* wheel = valued(part_, car, u"Wheel", 4);
    // The first export is the longer one. If the second only overwrote its start, the rest of the
    // old text would show in the comparison below.
    std::string first = exported(car);
    ASSERT_NE(first.find("Wheel"), std::string::npos);
    // deleteObj gives null when the deletion worked.
    ASSERT_EQ(obj_.deleteObj(wheel), nullptr);
    EXPECT_EQ(exported(car), "<Car id=\"" + id(car) + "\" Class=\"Vehicle\" Qty=\"1\"></Car>\r\n");
    // Value and id are unchanged, so both exports use the same file name, and one entry also means
    // that no temporary file remains.
    EXPECT_EQ(filesIn(folder_).size(), 1u);
}

TEST_F(CarExport, AStandardParserReadsTheExport) {
    ObjectRecord* car = valued(vehicle_, myData(), u"Car");
    property(car, color_, red_);
    property(car, mass_, heavy_);
    ObjectRecord* axle = valued(part_, car, u"Axle", 2);
    obj_.createIncRef(axle, wheel_, 2);
    obj_.createRef(car, red_, kRef, 1);
    obj_.createObj(car, color_, 1, kAlias, kUnInitialized);
    std::string name;
    exported(car, &name);
    // Parsing raises an exception on malformed input, which makes python exit with a nonzero
    // status. Otherwise sys.exit gets False, which counts as 0, when the root tag is Car. The path
    // stands in single quotes for the shell, so it must not contain one itself.
    std::string command =
        "python3 -c \"import sys, xml.dom.minidom as m; "
        "d = m.parse(sys.argv[1]); "
        "sys.exit(d.documentElement.tagName != 'Car')\" '" +
        (fs::path(folder_) / name).string() + "'";
    // Probes for the interpreter first, so that a machine without it skips the test rather than
    // failing it. The checks inside exported() have already run by then.
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(XmlExport, TheWholeDatabaseFromRoot) {
    std::string name;
    std::string bytes = exported(byId(sys::kRoot), &name);
    EXPECT_EQ(name, "Root_1.xml");
    std::string_view head =
        "<Root id=\"1\" Class=\"Unknown\" Qty=\"1\">"
        "<MyData id=\"15\" Class=\"Folder\" Qty=\"1\">"
        "<Uom id=\"16\" Class=\"Folder\" Qty=\"1\">"
        "<Uom id=\"6\" Class=\"Root\" Qty=\"1\"></Uom>\r\n";
    std::string_view tail = "</Spares>\r\n</System>\r\n</Root>\r\n";
    EXPECT_EQ(bytes.substr(0, head.size()), head);
    // Must stop the test when it fails: with fewer bytes than tail the subtraction below would
    // wrap, and substr would throw.
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
    // One line per object: every system object is an element.
    size_t lines = 0;
    // Each element ends with exactly one CRLF after its closing tag, so counting them counts
    // objects. The step of 2 skips the pair just found. The CRLF of the declaration is already
    // stripped and does not add one.
    for (size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2))
        ++lines;
    // Ids start at 1 for Root, so the last system id equals the number of objects only while each
    // id up to it is in use and the fixture adds no objects.
    EXPECT_EQ(lines, static_cast<size_t>(sys::kLastSystemId));
}

// Far more than one buffer of output, written without loss at the seams.
TEST_F(XmlExport, ALargeSubtreeIsWrittenCompletely) {
    ObjectRecord* item = newCls(u"Item");
    ObjectRecord* box = valued(item, myData(), u"Box");
    std::string expected = "<Box id=\"" + id(box) + "\" Class=\"Item\" Qty=\"1\">";
    for (int i = 0; i < 3000; ++i) {
        std::string text = "Item" + std::to_string(i);
        ObjectRecord* o = valued(item, box, fromUtf8(text));
        // Stops at the first object that could not be created, before id(o) reads through a null
        // pointer.
        ASSERT_NE(o, nullptr);
        expected +=
            "<" + text + " id=\"" + id(o) + "\" Class=\"Item\" Qty=\"1\"></" + text + ">\r\n";
    }
    expected += "</Box>\r\n";
    // Guards the size of the test data: 131072 bytes. An element with a four-digit number and a
    // four-digit id takes 54 bytes, so 3000 of them come to about 160000.
    ASSERT_GT(expected.size(), size_t{2} << 16);
    EXPECT_EQ(exported(box), expected);
}

// Runs body in a child process whose files cannot grow beyond maxBytes (a write past it fails
// instead of raising a signal) and gives body's exit status.
int inChildWithFileLimit(rlim_t maxBytes, const std::function<int()>& body) {
    // The child works on a copy of the parent's memory. Nothing that body changes in variables,
    // including recorded test failures, reaches the parent, so body must report through its exit
    // status. Files it writes are visible to both.
    pid_t child = ::fork();
    if (child == 0) {
        // The child ends with _exit, which runs no exit handlers and flushes no stdio buffers, so
        // output pending in the parent is not printed twice.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{maxBytes, maxBytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(body());
    }
    // If fork or waitpid fails, status keeps this value, which does not count as a normal exit,
    // and the function returns -1.
    int status = -1;
    ::waitpid(child, &status, 0);
    // A child killed by a signal also gives -1, which differs from the 0 that the callers expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A store that takes no more than 200 bytes: the export fails, the folder holds what it held
// before (no file, or the old export with its bytes) and no temporary file.
TEST_F(CarExport, AFailedWriteReportsTheFailureAndLeavesTheFolderAsItWas) {
    ObjectRecord* car = valued(vehicle_, myData(), u"Car");
    // With a three-digit id each Wheel element takes 47 bytes, so the twenty of them need 940, far
    // beyond the limit of 200.
    for (int i = 0; i < 20; ++i)
        valued(part_, car, u"Wheel");
    const std::string name = "Car_" + id(car) + ".xml";
    // The order matters: the round without a file must come first, since the second one leaves its
    // old export in the folder.
    for (bool oldFile : {false, true}) {
        SCOPED_TRACE(oldFile ? "over an old export" : "no file before");
        // The temporary stream is destroyed at the end of the statement, so the bytes are on file
        // before the export starts.
        if (oldFile) std::ofstream(fs::path(folder_) / name) << "<old/>\r\n";
        int result = inChildWithFileLimit(200, [&] {
            std::string given = "untouched";
            int code = exportXml(obj_, car, &folder_, &given);
            // Both conditions are checked inside the child, because the parent cannot see given.
            return code == kExportCannotCreate && given == "untouched" ? 0 : 1;
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(filesIn(folder_),
                  oldFile ? std::vector<std::string>{name} : std::vector<std::string>{});
        if (oldFile) {
            EXPECT_EQ(readFile(fs::path(folder_) / name), "<old/>\r\n");
        }
    }
}

// The old file is replaced by a new one, never rewritten in place: another name for the old
// file keeps the old bytes, and the new file has the old one's permissions.
TEST_F(CarExport, AnOldFileIsReplacedNotRewritten) {
    ObjectRecord* car = valued(vehicle_, myData(), u"Car");
    const fs::path target = fs::path(folder_) / ("Car_" + id(car) + ".xml");
    const fs::path other = fs::path(folder_) / "other-name";
    std::ofstream(target) << "<old/>\r\n";
    // Usually narrower than what a newly created file gets, so equal permissions at the end show
    // that they were taken over from the old file.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    // Both names now lead to the same file. Writing in place would change what other reads, while
    // replacing only moves the name target to a new file.
    fs::create_hard_link(target, other);
    EXPECT_EQ(exported(car), "<Car id=\"" + id(car) + "\" Class=\"Vehicle\" Qty=\"1\"></Car>\r\n");
    EXPECT_EQ(readFile(other), "<old/>\r\n");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    std::vector<std::string> files = filesIn(folder_);
    // "Car_" sorts before "other-name" because capitals come first in byte order, which matches
    // the expected list.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{target.filename().string(), "other-name"}));
}

// A file that a Kvo program holds, for writing or only for reading, is a database in use:
// the export is refused and the file keeps every byte. Once it is let go, it is replaced.
TEST_F(CarExport, AFileHeldByAKvoProgramIsNotReplaced) {
    ObjectRecord* car = valued(vehicle_, myData(), u"Car");
    const std::string name = "Car_" + id(car) + ".xml";
    const std::string target = folder_ + "/" + name;
    {
        ObjectDatabase other;
        other.setPath(target);
        // Creates a real database under exactly the name the export will choose. The scope ends
        // this object before the file is read and opened again below.
        ASSERT_EQ(other.createFile(kDefaultFileSize), kCreateOk);
    }
    const std::string database = readFile(target);
    {
        MappedFile held;
        ASSERT_TRUE(held.open(target, MappedFile::Mode::kReadWrite));
        ASSERT_TRUE(held.map(static_cast<uint32_t>(held.fileSize())));
        std::string given = "untouched";
        EXPECT_EQ(exportXml(obj_, car, &folder_, &given), kExportCannotCreate);
        EXPECT_EQ(given, "untouched");
        EXPECT_EQ(held.fileSize(), static_cast<int64_t>(database.size()));
        // Compared with EXPECT_TRUE so that a failure does not print the whole binary file.
        EXPECT_TRUE(readFile(target) == database);
        EXPECT_EQ(filesIn(folder_), std::vector<std::string>{name});
    }
    // The same call succeeds once held is destroyed, so the refusal came from the hold and not
    // from the file's content.
    EXPECT_EQ(exported(car), "<Car id=\"" + id(car) + "\" Class=\"Vehicle\" Qty=\"1\"></Car>\r\n");
}

// Pieces of every size, short and longer than the buffer, through each way of writing, come
// out in the order written across many buffers.
TEST_F(XmlExport, ExportFileKeepsTheOrderOfAllPieces) {
    std::string path = folder_ + "/pieces";
    std::string expected;
    ExportFile file;
    ASSERT_TRUE(file.create(path));
    for (int i = 0; i < 4000; ++i) {
        // Lengths run from 1 to 97 and letters from a to z in cycles of different length. For i =
        // 100 the piece is four times 'w'. A lost or swapped piece thus changes the text.
        std::string piece(static_cast<size_t>(1 + i % 97), static_cast<char>('a' + i % 26));
        if (i % 1000 == 999)
            piece.assign(ExportFile::kBufferBytes + 17, static_cast<char>('0' + i / 1000));
        // The oversized pieces fall at i = 999, 1999, 2999 and 3999, with remainders 0, 1, 2 and
        // 0. So write and writeNarrow each get one directly, and the third goes to the default
        // branch.
        switch (i % 3) {
            case 0:
                file.write(piece);
                break;
            case 1:
                // The pieces are plain ASCII, so widening gives one unit per byte and narrowing
                // brings back the same bytes.
                file.writeNarrow(fromUtf8(piece));
                break;
            default:
                // reserve is only asked for sizes that fit into one buffer, so the piece for i =
                // 2999 goes through write.
                if (piece.size() > ExportFile::kBufferBytes) {
                    file.write(piece);
                    break;
                }
                char* at = file.reserve(piece.size());
                std::memcpy(at, piece.data(), piece.size());
                // commit takes the position just past the last byte filled in, not a count.
                file.commit(at + piece.size());
        }
        expected += piece;
    }
    ASSERT_TRUE(file.close());
    // The four oversized pieces alone make four buffers plus 68 bytes.
    ASSERT_GT(expected.size(), 4 * ExportFile::kBufferBytes);
    EXPECT_TRUE(readFile(path) == expected);
}

// A file dropped before close leaves the old file with its bytes and no temporary file.
TEST_F(XmlExport, AFileNeverClosedChangesNothing) {
    std::string path = folder_ + "/dropped.xml";
    std::ofstream(path) << "old";
    {
        ExportFile file;
        ASSERT_TRUE(file.create(path));
        // Three buffers cannot all stay in memory, so output has already been written out when the
        // object is dropped without close.
        file.write(std::string(3 * ExportFile::kBufferBytes, 'x'));
    }
    EXPECT_EQ(readFile(path), "old");
    EXPECT_EQ(filesIn(folder_), std::vector<std::string>{"dropped.xml"});
}

TEST(ExportFile, AWriteBeyondWhatTheStoreTakesMakesCloseFail) {
    // The process id keeps test runs at the same time apart. The path is built before the fork, so
    // the parent can remove the same file afterwards.
    std::string path = ::testing::TempDir() + "kvo_xml_limited_" + std::to_string(::getpid());
    int result = inChildWithFileLimit(ExportFile::kBufferBytes, [&] {
        ExportFile file;
        if (!file.create(path)) return 2;
        // Five halves make two and a half buffers against a limit of one. The writes themselves
        // report nothing here; the failure has to surface in close.
        for (int i = 0; i < 5; ++i)
            file.write(std::string(ExportFile::kBufferBytes / 2, 'x'));
        // Exit status 0 means that close failed as expected, 1 that it claimed success, and 2 that
        // the file could not be created at all.
        return file.close() ? 1 : 0;
    });
    std::remove(path.c_str());
    EXPECT_EQ(result, 0);
}

TEST(NarrowText, KeepsTheLowByteOfEachUnit) {
    EXPECT_EQ(narrowText(u""), "");
    EXPECT_EQ(narrowText(u"Abc"), "Abc");
    // The explicit length is needed because the text contains a null unit, at which the view would
    // otherwise end after two units. The low bytes of the five units are FF, 00, 00, FF and 2D.
    EXPECT_EQ(narrowText(std::u16string_view(u"\u00ff\u0100\0\uffff\u4e2d", 5)),
              std::string("\xff\x00\x00\xff\x2d", 5));
}

}  // namespace
}  // namespace kvo
