// Runs the kvo-tool binary and checks what it prints and how it exits.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "objmodel/obj.h"
#include "objmodel/object_database.h"
#include "storage/journal.h"
#include "support/run_command.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

using ToolRun = test::CommandRun;

// Runs kvo-tool with args, in the folder `in` when one is given; out holds its standard output,
// then its standard error. A run that hangs is ended after a minute, with the status of
// timeout(1), 124.
ToolRun runTool(const std::string& args, const std::string& in = {}) {
    std::string errFile = test::tempDbPath("stderr") + ".txt";
    std::string cd = in.empty() ? std::string() : "cd '" + in + "' && ";
    ToolRun run = test::runCommand(cd + "timeout 60 " + std::string(KVO_TOOL_PATH) + " " + args +
                                   " 2>" + errFile);
    std::ifstream err(errFile);
    run.out += std::string(std::istreambuf_iterator<char>(err), {});
    std::remove(errFile.c_str());
    return run;
}

// Binary mode keeps carriage returns, which the XML and database comparisons need. A file that
// cannot be opened gives an empty string, not an error.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file whole. The stream is a temporary that ends with the statement, so the bytes
// are written and the file closed before a tool run that follows.
void writeText(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The bytes with the word at offset changed.
template <typename Change>
std::string withWord(std::string bytes, size_t offset, Change change) {
    // Copies the word out and back with memcpy, since the offset into a string need not be aligned
    // for a uint32_t. The caller must leave at least four bytes from offset to the end. The string
    // is taken by value, so the caller's bytes stay as they were.
    uint32_t w;
    std::memcpy(&w, &bytes[offset], 4);
    w = change(w);
    std::memcpy(&bytes[offset], &w, 4);
    return bytes;
}

// Record n of a new default file lies at 33,024 + 64 (n - 1).
size_t typeWord(ObjId id) {
    // The type word is 4 bytes into the record: for record 20 that is 33,024 + 64 * 19 + 4 =
    // 34,244. This holds for the default size alone, because a larger file has a different
    // recordBase.
    return 33024 + 64 * static_cast<size_t>(id - 1) + 4;
}
// As typeWord, but 56 bytes into the record: for record 15 that is 33,024 + 64 * 14 + 56 = 33,976.
size_t treeItemWord(ObjId id) {
    return 33024 + 64 * static_cast<size_t>(id - 1) + 56;
}
// Replaces the low byte and keeps the other three, so what check reports is the type and not a
// side effect elsewhere in the word: 0x0105 becomes 0x013B.
uint32_t unknownObjType(uint32_t w) {
    return (w & ~0xFFu) | 59u;
}

// Gives a test a path but no file there; the test creates what it needs. TearDown ignores the
// result of the removal, so a test may also end without a file.
class KvoTool : public ::testing::Test {
  protected:
    void TearDown() override { std::remove(path_.c_str()); }
    std::string path_ = test::tempDbPath("tool");
};

// The figures agree with one another: recordCursor - recordBase is 16,320, which is 255 records of
// 64 bytes and so nextId 256; heapTop - recordCursor is the dataSpaceAvail of 973,296; recordBase
// - indexCursor is the indexSpaceAvail of 30,980. A change to the initial content moves several of
// them together.
TEST_F(KvoTool, CreateThenInfoPrintsTheFigures) {
    ASSERT_EQ(runTool("create " + path_).status, 0);
    ToolRun info = runTool("info " + path_);
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.out, "path: " + path_ +
                            "\n"
                            "version: 23\n"
                            "size: 1024000\n"
                            "textEncoding: 1\n"
                            "indexCursor: 2044\n"
                            "recordBase: 33024\n"
                            "recordCursor: 49344\n"
                            "nextId: 256\n"
                            "heapTop: 1022640\n"
                            "dataEnd: 1024000\n"
                            "dataSpaceAvail: 973296\n"
                            "indexSpaceAvail: 30980\n");
}

// The expected record base grows with the size: 1,024,000 goes with 33,024, 2,048,000 with 65,024
// and 4,096,000 in the resize test with 129,024, which is size / 32 + 1,024 in the three cases.
TEST_F(KvoTool, CreateTakesASize) {
    ASSERT_EQ(runTool("create " + path_ + " --size 2048000").status, 0);
    ToolRun info = runTool("info " + path_);
    EXPECT_NE(info.out.find("size: 2048000\n"), std::string::npos);
    EXPECT_NE(info.out.find("recordBase: 65024\n"), std::string::npos);
}

TEST_F(KvoTool, ResizePrintsTheNewFigures) {
    ASSERT_EQ(runTool("create " + path_).status, 0);
    ToolRun resize = runTool("resize " + path_ + " 4096000");
    ASSERT_EQ(resize.status, 0) << resize.out;
    EXPECT_EQ(resize.out, runTool("info " + path_).out);
    // The t after the line break is the start of the textEncoding line, so the match also proves
    // that the number ends there and that the next figure follows directly.
    EXPECT_NE(resize.out.find("size: 4096000\nt"), std::string::npos) << resize.out;
    EXPECT_NE(resize.out.find("recordBase: 129024\n"), std::string::npos);
}

TEST_F(KvoTool, FailuresNameTheFileAndTheReason) {
    // Makes a valid database and then overwrites its first four bytes, where the version lies. The
    // rest stays valid, so the version is the one possible reason for the refusal. Opening for
    // both input and output keeps the existing content, where output alone would truncate it.
    auto writeVersion = [&](int32_t version) {
        ObjectDatabase db;
        db.setPath(path_);
        ASSERT_EQ(db.createFile(kDefaultFileSize), kCreateOk);
        std::fstream f(path_, std::ios::binary | std::ios::in | std::ios::out);
        f.write(reinterpret_cast<const char*>(&version), 4);
    };
    // The preparation is a function and not a finished file, because the cases share one path and
    // the loop removes the file before it prepares the next one.
    struct Case {
        std::function<void()> prepare;
        std::string args;
        std::string reason;
    };
    // The cases that are not databases differ in kind: a single byte, text of 5,000 bytes, and
    // zeros of the full default size, so a plausible length is not enough. Versions 22 and 24 are
    // the direct neighbours of the current 23.
    std::vector<Case> cases = {
        {[] {}, "info " + path_, "cannot be opened"},
        {[&] { std::ofstream(path_).put('x'); }, "info " + path_, "not a Kvo database"},
        {[&] { std::ofstream(path_) << std::string(5000, 'x'); }, "info " + path_,
         "not a Kvo database"},
        {[&] { std::ofstream(path_) << std::string(kDefaultFileSize, '\0'); }, "info " + path_,
         "not a Kvo database"},
        {[&] { writeVersion(22); }, "info " + path_, "older format version 22"},
        {[&] { writeVersion(24); }, "info " + path_, "newer format version 24"},
        {[&] { writeVersion(22); }, "check " + path_, "older format version 22"},
        {[&] { writeVersion(24); }, "check " + path_, "newer format version 24"},
        {[] {}, "create " + path_ + " --size 16383", "cannot be created"},
        {[] {}, "create " + path_ + " --size lots", "cannot be created"},
        {[] {}, "create /nonexistent-folder/x.kvo", "cannot be created"},
        {[&] { ASSERT_EQ(runTool("create " + path_).status, 0); }, "resize " + path_ + " 20000",
         "cannot be resized: its content needs at least 32640 bytes"},
        {[&] { ASSERT_EQ(runTool("create " + path_).status, 0); }, "resize " + path_ + " 2MB",
         "cannot be resized: the size is not a number of bytes"},
    };
    for (const Case& c : cases) {
        // Without this, a file left by the case before would make the first kind of failure, a
        // missing file, impossible to test and could change what create reports.
        std::remove(path_.c_str());
        c.prepare();
        ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, 1) << c.args;
        EXPECT_NE(run.out.find(c.reason), std::string::npos) << c.args << ": " << run.out;
        // Counts line breaks over both output streams, so a failure must be one line in total,
        // with no usage text or partial report beside it.
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    }
}

TEST_F(KvoTool, DumpPrintsASubtreeIndentedByLevel) {
    {
        // The inner scope ends with the database closed; the tool refuses a file that is still
        // open here.
        ObjectDatabase db;
        db.setPath(path_);
        ASSERT_EQ(db.createFile(kDefaultFileSize), kCreateOk);
        ASSERT_EQ(db.openFile(), kOpenOk);
        Obj& obj = db.obj();
        ObjectRecord* myData = db.findById(sys::kMyData);
        // Ids 256 to 260, then Paris 261 holding a reference to itself, 262.
        ObjectRecord* city = obj.newClass(db.findById(sys::kRoot), myData, u"City");
        ObjectRecord* paris = obj.createObj(myData, city, 3, kEntity, kUnInitialized);
        obj.Data_setAsStr_(paris, u"Paris", 0);
        ASSERT_NE(obj.createRef(paris, paris, kRef, 1), nullptr);
        // The expected dumps below contain literal ids, so this stops the test early if newClass
        // starts to make a different number of objects.
        ASSERT_EQ(paris->id, 261);
        // A class with a property on Paris, both deleted again.
        ObjectRecord* tmp = obj.newClass(db.findById(sys::kRoot), myData, u"Tmp");
        // The property is an instance of the alias of Tmp and sits on Paris, so it ties the class
        // to an object outside the class's own folder.
        ObjectRecord* prop =
            obj.createObj(paris, obj.findClsAlias(tmp), 1, kPropertyVirtual, kUnInitialized);
        ASSERT_NE(obj.createRef(prop, obj.firstEntityInst(tmp), kRef, 1), nullptr);
        // The property goes first, so that nothing outside the folder uses the class when the
        // folder is deleted. A null result means that the deletion succeeded.
        ASSERT_EQ(obj.deleteObj(prop), nullptr);
        // The parent of a class made by newClass is the folder around it, like 256 around City
        // 257, so this takes away the class together with its Instances folder.
        ASSERT_EQ(obj.deleteObj(obj.parentOf(tmp)), nullptr);
        db.closeFile();
    }
    // The creation and deletion above must leave neither damage nor anything to repair, as either
    // would add lines before or instead of ok.
    ToolRun check = runTool("check " + path_);
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out, "ok\n");
    // Follows parent and child. Paris is missing here although it is a City, because its parent is
    // MyData and not the Instances folder.
    ToolRun children = runTool("dump " + path_ + " 256");
    EXPECT_EQ(children.status, 0);
    EXPECT_EQ(children.out,
              "City [Folder,256]\n"
              "  City [Root,257]\n"
              "  Instances [Folder,258]\n"
              "    ..City [City,259]\n"
              "    Unknown [City,260]\n");
    // With --cls the levels follow class and instance, so Paris now appears under City, and its
    // quantity 3 is shown in parentheses; a quantity of 1 is not shown.
    ToolRun instances = runTool("dump " + path_ + " 257 --cls");
    EXPECT_EQ(instances.status, 0);
    EXPECT_EQ(instances.out,
              "City [Root,257]\n"
              "  Unknown [City,260]\n"
              "  Paris(3) [City,261]\n"
              "    ->Paris [262]\n"
              "  ..City [City,259]\n");
    ToolRun whole = runTool("dump " + path_);
    EXPECT_EQ(whole.status, 0);
    // Searching backwards from position 0 can match at the very start alone, so a result of 0
    // means that the output begins with this text.
    EXPECT_EQ(whole.out.rfind("Root [Unknown,1]\n  MyData [Folder,15]\n    Uom [Folder,16]\n"
                              "      Uom [Root,6]\n",
                              0),
              0u)
        << whole.out;
    // The leading line break pins the indentation: City must have exactly four spaces, two levels
    // below Root.
    EXPECT_NE(whole.out.find("\n    City [Folder,256]\n      City [Root,257]\n"),
              std::string::npos);
    EXPECT_NE(whole.out.find("\n    Paris(3) [City,261]\n      ->Paris [262]\n"),
              std::string::npos);

    struct Case {
        std::string args;
        std::string says;
    };
    const Case failures[] = {
        {"dump " + path_ + " 999", path_ + ": no object with id 999"},
        {"dump " + path_ + ".missing", "cannot be opened"},
        {"dump " + path_ + " 256 257", "usage"},
        {"dump " + path_ + " City", "usage"},
    };
    // An id that does not exist, a missing file and wrong arguments share exit status 1, so the
    // message is what tells them apart.
    for (const Case& c : failures) {
        ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, 1) << c.args;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << c.args << ": " << run.out;
    }
}

// --help and help list every command on standard output with status 0, as the usage lists the
// database commands; help COMMAND tells one; --version names the version. A command that does
// not exist, or help of one, is a failure with the usage, and so is output that cannot be written.
TEST_F(KvoTool, HelpAndVersionAnswerWithoutADatabase) {
    ToolRun usage = runTool("frob " + path_);
    EXPECT_EQ(usage.status, 1);
    ASSERT_EQ(usage.out.rfind("usage: kvo-tool create PATH [--size BYTES]\n", 0), 0u) << usage.out;
    for (const char* args : {"--help", "help", "-h"}) {
        ToolRun help = runTool(args);
        EXPECT_EQ(help.status, 0) << args;
        EXPECT_EQ(help.out.rfind(usage.out, 0), 0u) << args << ": " << help.out;
        EXPECT_NE(help.out.find("\n       kvo-tool help [COMMAND]\n       kvo-tool --version\n"),
                  std::string::npos)
            << help.out;
    }

    struct Case {
        std::string args;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {"--version", 0, "kvo-tool " KVO_VERSION "\n"},
        {"help export-json", 0,
         "usage: kvo-tool export-json PATH [ID] [-o FILE]\n\nWrites object ID"},
        {"--help run", 0, "usage: kvo-tool run PATH [SCRIPT] [--check-view]\n\n"},
        {"help help", 0, "usage: kvo-tool help [COMMAND]\n\n"},
        {"help frob", 1, "kvo-tool: frob: no such command\nusage: kvo-tool create"},
        {"help dump info", 1, "usage: kvo-tool create"},
        {"--version " + path_, 1, "usage: kvo-tool create"},
        {"--version >/dev/full", 1, "kvo-tool: standard output: cannot be written\n"},
        {"--help >/dev/full", 1, "kvo-tool: standard output: cannot be written\n"},
    };
    for (const Case& c : cases) {
        ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, c.status) << c.args;
        EXPECT_EQ(run.out.rfind(c.says, 0), 0u) << c.args << ": " << run.out;
    }
}

// check verifies without changing a byte, not even packing a never-opened file or relocating
// one that was moved; it prints "ok" when nothing is damaged, one line per problem otherwise.
TEST_F(KvoTool, CheckListsTheProblemsAndNeverChangesTheFile) {
    auto read = [&] { return readText(path_); };
    auto write = [&](const std::string& bytes) { writeText(path_, bytes); };

    ASSERT_EQ(runTool("create " + path_).status, 0);
    const std::string fresh = read();
    std::string moved;
    {
        ObjectDatabase db;
        db.setPath(path_);
        // One open and close with this argument produces the bytes for the moved-file case, which
        // check must accept and leave as they are.
        ASSERT_EQ(db.openFile(0x4000'0000u), kOpenOk);
        db.closeFile();
        // Read after closeFile, so the copy holds what closing left in the file.
        moved = read();
    }
    struct Case {
        const char* name;
        std::string bytes;
        int status;
        std::string out;
    };
    // The words at 32 and 36 belong to the header. Lowering the first by 4 turns dataEnd from
    // 1,024,000 into 1,023,996, which no longer equals the file's size. Two damaged records show
    // that verification goes on after the first one, and the leftover treeItem shows that a
    // repairable problem is printed but still ends in ok and status 0.
    const std::vector<Case> cases = {
        {"a new file", fresh, 0, "ok\n"},
        {"a moved file", moved, 0, "ok\n"},
        {"a damaged header", withWord(fresh, 32, [](uint32_t w) { return w - 4; }), 1,
         "header: dataEnd is not the end of the file\n"},
        {"two damaged records",
         withWord(withWord(fresh, typeWord(20), unknownObjType), typeWord(30), unknownObjType), 1,
         "record 20: unknown ObjType\nrecord 30: unknown ObjType\n"},
        {"a text file", std::string(5000, 'x'), 1,
         "header: the file does not begin with a Kvo header\n"},
        {"a 16-bit file marked 8-bit", withWord(fresh, 36, [](uint32_t) { return 0u; }), 1,
         "header: textEncoding says 8-bit but the texts are 16-bit\n"},
        {"a treeItem left set", withWord(fresh, treeItemWord(15), [](uint32_t) { return 7u; }), 0,
         "record 15: treeItem is not zero (repairable)\nok\n"},
    };
    for (const Case& c : cases) {
        write(c.bytes);
        ToolRun run = runTool("check " + path_);
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.out, c.out) << c.name;
        // Comparing the whole file also covers the repairable case: check names the treeItem but
        // does not reset it.
        EXPECT_EQ(read(), c.bytes) << c.name;
    }

    // Takes the damaged header by its position, so that case has to stay third in the list. info
    // gives the same reason as check, but after the tool's name, the path and the word damaged.
    write(cases[2].bytes);
    ToolRun info = runTool("info " + path_);
    EXPECT_EQ(info.status, 1);
    EXPECT_EQ(info.out,
              "kvo-tool: " + path_ + ": damaged: header: dataEnd is not the end of the file\n");
    EXPECT_EQ(read(), cases[2].bytes);
}

// Every problem is listed, however many there are: far more than a hundred repairable ones
// before "ok", and as many damaged records. Damage stops verification before it looks for
// repairable problems, so a damaged record after them is what check reports.
TEST_F(KvoTool, CheckListsEveryProblem) {
    ASSERT_EQ(runTool("create " + path_).status, 0);
    const std::string fresh = readText(path_);
    // Ids 2 to 151 are changed, which fits in the 255 records of a new file and leaves room for
    // one more damaged record beyond them.
    constexpr ObjId kMany = 150;
    std::string staleItems = fresh;
    std::string staleLines;
    std::string damaged = fresh;
    std::string damagedLines;
    // Builds the two file images and the lines expected for them side by side, in rising id order,
    // which is the order in which check must print them.
    for (ObjId id = 2; id < 2 + kMany; ++id) {
        staleItems = withWord(staleItems, treeItemWord(id), [](uint32_t) { return 7u; });
        staleLines += "record " + std::to_string(id) + ": treeItem is not zero (repairable)\n";
        damaged = withWord(damaged, typeWord(id), unknownObjType);
        damagedLines += "record " + std::to_string(id) + ": unknown ObjType\n";
    }
    struct Case {
        const char* name;
        std::string bytes;
        int status;
        std::string out;
    };
    // In the second case the damaged record is 162, after the 150 repairable ones in the file. Its
    // line still stands alone, so damage is looked for in a pass of its own and not record by
    // record along with the repairable problems.
    const Case cases[] = {
        {"repairable problems only", staleItems, 0, staleLines + "ok\n"},
        {"repairable problems, then a damaged record",
         withWord(staleItems, typeWord(2 + kMany + 10), unknownObjType), 1,
         "record " + std::to_string(2 + kMany + 10) + ": unknown ObjType\n"},
        {"damaged records", damaged, 1, damagedLines},
    };
    for (const Case& c : cases) {
        writeText(path_, c.bytes);
        ToolRun run = runTool("check " + path_);
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.out, c.out) << c.name;
    }
}

// The tree's handles belong to the session: after a run that opens items, in either
// hierarchy, the file checks clean with nothing to repair.
TEST_F(KvoTool, RunLeavesNoTreeHandlesInTheFile) {
    // The first script opens items in the object hierarchy, the second switches to classes and
    // instances midway, and the third leaves through the Exit command instead of running out of
    // lines.
    const std::string steps[] = {
        "expand 15\nexpand 16\nexpand 11\nselect 38\n",
        "expand 15\ndo Tree Hierarchy: Cls/Inst\nselect 38\n",
        "expand 15\ndo Exit\n",
    };
    std::string script = path_ + ".script";
    for (const std::string& s : steps) {
        // No create follows, so run has to make the database itself, and the items opened by one
        // script cannot affect the next.
        std::remove(path_.c_str());
        std::ofstream(script) << s;
        ToolRun run = runTool("run " + path_ + " " + script);
        EXPECT_EQ(run.status, 0) << s << run.out;
        ToolRun check = runTool("check " + path_);
        EXPECT_EQ(check.status, 0) << s;
        EXPECT_EQ(check.out, "ok\n") << s;
    }
    // TearDown knows the database path alone, so the script is removed here.
    std::remove(script.c_str());
}

// ---- export, query and rollup -----------------------------------------------------------

// A database in a folder of its own holding: a Car (qty 1) weighing 900 with an IncRef
// (qty 4) to a Wheel weighing 10; an object named "a/b"; cities Paris and Lyon with a Ref to
// City; and a query for the City instances that are Entities with a Text value.
class KvoToolObjects : public KvoTool {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so afterwards the string itself is the
        // name of the new folder. A folder of its own lets a test prove that a failed export left
        // nothing behind.
        std::string pattern = ::testing::TempDir() + "kvo_tool_objects_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        path_ = folder_ + "/objects.kvo";
        ObjectDatabase db;
        db.setPath(path_);
        ASSERT_EQ(db.createFile(kDefaultFileSize), kCreateOk);
        ASSERT_EQ(db.openFile(), kOpenOk);
        build(db);
        // Closed before the test body starts, because the tool cannot open a file in use. Records
        // do not outlive this, which is why build keeps ids.
        db.closeFile();
    }
    // The files go first, since rmdir removes an empty folder alone; a test that writes a file
    // must therefore add its name to written_. Results are ignored, so names that were never
    // written do no harm.
    void TearDown() override {
        std::remove(path_.c_str());
        for (const std::string& name : written_)
            std::remove((folder_ + "/" + name).c_str());
        ::rmdir(folder_.c_str());
    }

    void build(ObjectDatabase& db) {
        Obj& obj = db.obj();
        ObjectRecord* root = db.findById(sys::kRoot);
        ObjectRecord* myData = db.findById(sys::kMyData);
        auto valued = [&](ObjectRecord* cls, ObjectRecord* parent, std::u16string_view text) {
            ObjectRecord* o = obj.newInstance(cls, parent, 1);
            obj.Data_setAsStr_(o, text, 0);
            return o;
        };
        auto property = [&](ObjectRecord* owner, ObjectRecord* k, ObjectRecord* value) {
            ObjectRecord* p =
                obj.createObj(owner, obj.findClsAlias(k), 1, kPropertyVirtual, kUnInitialized);
            obj.createRef(p, value, kRef, 1);
        };
        ObjectRecord* weight = obj.newClass(root, myData, u"Weight");
        ObjectRecord* part = obj.newClass(root, myData, u"Part");
        ObjectRecord* wheel = valued(part, myData, u"Wheel");
        property(wheel, weight, valued(weight, myData, u"10"));
        ObjectRecord* car = valued(part, myData, u"Car");
        obj.createIncRef(car, wheel, 4);
        property(car, weight, valued(weight, myData, u"900"));
        car_ = car->id;
        wheel_ = wheel->id;
        weightAlias_ = obj.findClsAlias(weight)->id;
        slashed_ = valued(part, myData, u"a/b")->id;

        ObjectRecord* city = obj.newClass(root, myData, u"City");
        city_ = city->id;
        paris_ = valued(city, myData, u"Paris")->id;
        lyon_ = valued(city, myData, u"Lyon")->id;
        obj.createRef(myData, city, kRef, 1);

        auto childOfClass = [&](ObjectRecord* o, ObjId clsId) {
            ObjectRecord* c = obj.firstChildOf(o);
            while (c && Obj::getId(obj.clsOf(c)) != clsId)
                c = obj.sibNextOf(c);
            return c;
        };
        ObjectRecord* q = obj.newInstance(db.findById(sys::kQuery), db.findById(sys::kQueries), 1);
        ObjectRecord* modeHolder = childOfClass(q, sys::kSearchMode);
        ASSERT_EQ(obj.deleteObj(childOfClass(modeHolder, sys::kSearchChildren)), nullptr);
        obj.createRef(obj.firstChildOf(modeHolder), city, kRef, 1);
        ObjectRecord* criteria = childOfClass(q, sys::kCriteria);
        while (ObjectRecord* c = obj.firstChildOf(criteria))
            ASSERT_EQ(obj.deleteObj(c), nullptr);
        auto criterion = [&](ObjId kind, ObjId argument) {
            ObjectRecord* c =
                obj.createObj(criteria, db.findById(kind), 1, kEntity, kUnInitialized);
            obj.createRef(c, db.findById(argument), kRef, 1);
        };
        criterion(82, kEntity);  // ObjType
        criterion(83, kText);    // DataType
        query_ = q->id;
    }

    // Joins command, path and ids with blanks. An empty list gives the command with the path
    // alone, which the tests use to check that a missing id is refused.
    std::string args(const std::string& command, std::vector<ObjId> ids) const {
        std::string text = command;
        text += ' ';
        text += path_;
        for (ObjId i : ids) {
            text += ' ';
            text += std::to_string(i);
        }
        return text;
    }

    std::string folder_;
    std::vector<std::string> written_;  // export files to remove
    ObjId car_ = 0;
    ObjId wheel_ = 0;
    ObjId weightAlias_ = 0;
    ObjId slashed_ = 0;
    ObjId city_ = 0;
    ObjId paris_ = 0;
    ObjId lyon_ = 0;
    ObjId query_ = 0;
};

TEST_F(KvoToolObjects, ExportWritesBesideTheDatabaseAndPrintsTheFileName) {
    std::string name = "Car_" + std::to_string(car_) + ".xml";
    // Registered before the run, so TearDown clears the file away even when a check below fails.
    written_.push_back(name);
    ToolRun run = runTool(args("export", {car_}));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, name + "\n");
    std::ifstream file(folder_ + "/" + name, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(file), {});
    // The weight property appears as an attribute with its value 900, next to class and quantity,
    // while the inclusion of the wheel becomes a nested element.
    std::string start = "<?xml version=\"1.0\"?>\r\n<Car id=\"" + std::to_string(car_) +
                        "\" Class=\"Part\" Qty=\"1\" Weight=\"900\"><IncRef id=\"";
    EXPECT_EQ(bytes.substr(0, start.size()), start);
    // The closing tag with its line end is 8 bytes long. An output shorter than that makes substr
    // throw, which also fails the test.
    EXPECT_EQ(bytes.substr(bytes.size() - 8), "</Car>\r\n");
}

// export-json prints the document of an object (Root without an id) or writes it to -o FILE,
// replacing the file whole; a database file in use is not overwritten.
TEST_F(KvoToolObjects, ExportJsonPrintsTheDocumentOrWritesItToAFile) {
    ToolRun car = runTool(args("export-json", {car_}));
    ASSERT_EQ(car.status, 0) << car.out;
    std::string start =
        "{\"format\":\"kvo-json\",\"version\":1,\"root\":" + std::to_string(car_) + ",";
    EXPECT_EQ(car.out.substr(0, start.size()), start);
    EXPECT_EQ(car.out.back(), '\n');
    ToolRun whole = runTool("export-json " + path_);
    ASSERT_EQ(whole.status, 0);
    std::string rootStart =
        "{\"format\":\"kvo-json\",\"version\":1,\"root\":1,\"objects\":[{\"id\":1,";
    EXPECT_EQ(whole.out.substr(0, rootStart.size()), rootStart);

    std::string file = folder_ + "/car.json";
    written_.push_back("car.json");
    // The old content has to disappear: appending to it would break the comparison with the
    // printed document below.
    writeText(file, "old");
    ToolRun toFile = runTool(args("export-json", {car_}) + " -o " + file);
    ASSERT_EQ(toFile.status, 0) << toFile.out;
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(readText(file), car.out);

    // Neither -o without a file name nor two ids is accepted.
    EXPECT_EQ(runTool(args("export-json", {car_}) + " -o").status, 1);
    EXPECT_EQ(runTool(args("export-json", {car_, car_})).status, 1);
    std::string before = readText(path_);
    // The target is the database being exported, which the tool itself holds open, so the export
    // must fail before it touches a byte.
    ToolRun onItself = runTool(args("export-json", {car_}) + " -o " + path_);
    EXPECT_EQ(onItself.out, "kvo-tool: " + path_ + ": Failed JSON export\n");
    EXPECT_EQ(readText(path_), before);
}

TEST_F(KvoToolObjects, QueryPrintsEachHitWithItsDisplayText) {
    ToolRun run = runTool(args("query", {query_}));
    EXPECT_EQ(run.status, 0);
    std::string lyon = std::to_string(lyon_);
    std::string paris = std::to_string(paris_);
    // Lyon comes first although Paris was made earlier. The Unknown instance that comes with the
    // class and the Ref under MyData are absent, as the criteria demand.
    EXPECT_EQ(run.out,
              lyon + " Lyon [City," + lyon + "]\n" + paris + " Paris [City," + paris + "]\n");
}

// import-json makes the objects of an exported subtree under another object, and with --whole
// the export of Root in a new database, whose dump is then the old one's.
TEST_F(KvoToolObjects, ImportJsonMakesASubtreeAgainAndAWholeDatabaseInANewOne) {
    std::string car = folder_ + "/car.json";
    std::string root = folder_ + "/root.json";
    std::string copy = folder_ + "/copy.kvo";
    // Includes the journal of the copy, since one left in the folder would keep rmdir from
    // removing it.
    written_.insert(written_.end(), {"car.json", "root.json", "copy.kvo", "copy.kvo.journal"});
    ASSERT_EQ(runTool(args("export-json", {car_}) + " -o " + car).status, 0);
    ASSERT_EQ(runTool("export-json " + path_ + " -o " + root).status, 0);

    ToolRun whole = runTool("import-json " + copy + " " + root + " --whole");
    ASSERT_EQ(whole.status, 0) << whole.out;
    // A dump shows ids as well as texts and nesting, so equal dumps mean that the import kept the
    // ids of the exported objects.
    EXPECT_EQ(runTool("dump " + copy).out, runTool("dump " + path_).out);

    ToolRun again = runTool("import-json " + path_ + " " + car);
    ASSERT_EQ(again.status, 0) << again.out;
    EXPECT_NE(again.out.find(" objects imported, the top one as "), std::string::npos);
    // Problem lines, even repairable ones, are printed before ok, so output that begins with ok
    // has none.
    EXPECT_EQ(runTool("check " + path_).out.substr(0, 2), "ok");
    // The copy now holds imported objects and no longer counts as new. The message names the JSON
    // file, not the database.
    ToolRun second = runTool("import-json " + copy + " " + root + " --whole");
    EXPECT_EQ(second.out,
              "kvo-tool: " + root + ": cannot be imported: the database is not a new one\n");
}

// import-csv makes the rows of a file instances of the class and says so once they are durable,
// naming the columns it left out; a file it refuses prints each problem, exits with 1 and
// leaves the database's bytes as they were.
TEST_F(KvoToolObjects, ImportCsvMakesTheRowsInstancesOrRefusesTheFileWhole) {
    std::string cities = folder_ + "/cities.csv";
    std::string broken = folder_ + "/broken.csv";
    written_.insert(written_.end(), {"cities.csv", "broken.csv"});
    writeText(cities, "City,Country\r\nNice,France\r\nGenoa,Italy\r\n");
    writeText(broken, "City\nGenoa\n\"Nice\n");
    const std::string city = std::to_string(city_);
    ToolRun made = runTool("import-csv " + path_ + " " + cities + " " + city);
    EXPECT_EQ(made.status, 0);
    EXPECT_EQ(made.out,
              "Left out column 'Country': matches no property of City\nImported 2 objects\n");
    ToolRun placed = runTool("import-csv " + path_ + " " + cities + " " + city +
                             " --parent 15 --label 2 --separator ,");
    EXPECT_EQ(placed.status, 0) << placed.out;
    EXPECT_NE(runTool("dump " + path_ + " 15").out.find("\n  France [City,"), std::string::npos);

    const std::string bytes = readText(path_);
    ToolRun refused = runTool("import-csv " + path_ + " " + broken + " " + city);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out.substr(0, refused.out.find('(')),
              "kvo-tool: " + broken + ": line 3: the file is not CSV ");
    ToolRun strict =
        runTool("import-csv " + path_ + " " + cities + " " + city + " --refuse-unmatched");
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.out,
              "kvo-tool: " + cities + ": column Country: matches no property of City\n");
    EXPECT_TRUE(readText(path_) == bytes) << "the refused import changed the database";
    EXPECT_EQ(runTool("import-csv " + path_ + " " + cities).status, 1);
    EXPECT_NE(runTool("import-csv " + path_ + " " + cities + " " + city + " --separator \"|\"")
                  .out.find("usage:"),
              std::string::npos);
}

// A refused import changes nothing: the database keeps its bytes, and one that --whole created
// for the file is removed again, while one that was there already stays as it was.
TEST_F(KvoToolObjects, RefusedImportsLeaveTheFilesAsTheyWere) {
    std::string ring = folder_ + "/ring.json";
    std::string root = folder_ + "/root.json";
    std::string far = folder_ + "/far.json";
    std::string copy = folder_ + "/copy.kvo";
    written_.insert(written_.end(), {"ring.json", "root.json", "far.json", "copy.kvo"});
    writeText(ring, R"({"format":"kvo-json","version":1,"root":300,"objects":[{"id":300,)"
                    R"("objType":"Entity","dataType":"Text","value":"Loop","qty":1,"cls":300}],)"
                    R"("outside":[]})");
    ASSERT_EQ(runTool("export-json " + path_ + " -o " + root).status, 0);
    const std::string myData = R"("value":"MyData","qty":1,"cls":5,"children":[)";
    std::string document = readText(root);
    ASSERT_NE(document.find(myData), std::string::npos);
    writeText(far, document.replace(document.find(myData), myData.size(),
                                    myData + R"({"id":2147483647,"objType":"Entity",)" +
                                        R"("dataType":"Text","value":"Far","qty":1,"cls":5},)"));
    // Opened once for writing, the file holds what opening makes of it.
    ASSERT_EQ(runTool("run " + path_ + " </dev/null").status, 0);
    const std::string bytes = readText(path_);
    ToolRun loop = runTool("import-json " + path_ + " " + ring);
    EXPECT_EQ(loop.status, 1);
    EXPECT_EQ(loop.out,
              "kvo-tool: " + ring + ": cannot be imported: object 300 is its own class\n");
    EXPECT_TRUE(readText(path_) == bytes) << "the refused import changed the database";

    const std::string farRefused = "kvo-tool: " + far +
                                   ": cannot be imported: object 2147483647: its id is out of "
                                   "range (the largest is " +
                                   std::to_string(sys::kLastUserId) + ")\n";
    ToolRun fresh = runTool("import-json " + copy + " " + far + " --whole");
    EXPECT_EQ(fresh.status, 1);
    EXPECT_EQ(fresh.out, farRefused);
    struct stat st {};
    EXPECT_NE(::stat(copy.c_str(), &st), 0) << "the refused import left its new database";
    ASSERT_EQ(runTool("create " + copy).status, 0);
    ASSERT_EQ(runTool("run " + copy + " </dev/null").status, 0);
    const std::string empty = readText(copy);
    EXPECT_EQ(runTool("import-json " + copy + " " + far + " --whole").out, farRefused);
    EXPECT_TRUE(readText(copy) == empty) << "the refused import changed the database";
}

// used-by prints what refers to an object, bom the parts of an assembly; the car includes its
// wheel four times.
TEST_F(KvoToolObjects, UsedByAndBomPrintTheReports) {
    ToolRun bom = runTool(args("bom", {car_}));
    ASSERT_EQ(bom.status, 0) << bom.out;
    EXPECT_EQ(bom.out, "4 Wheel [Part]\n");
    // The empty field between the two commas is the unit, which the wheel lacks.
    ToolRun csv = runTool(args("bom", {car_}) + " --csv");
    EXPECT_EQ(csv.out, "Part,Class,Unit,Quantity\r\nWheel,Part,,4\r\n");
    ToolRun used = runTool(args("used-by", {car_}));
    EXPECT_EQ(used.out, "No object refers to 'Car'\n");
    EXPECT_EQ(runTool(args("used-by", {})).status, 1);
}

// graph prints the DOT text of the car's assembly, or writes its drawing into a file as SVG that
// an XML parser reads, its nodes named after the objects, or as PNG; the class model likewise.
TEST_F(KvoToolObjects, GraphWritesTheDrawingAsDotSvgOrPng) {
    std::string car = "o" + std::to_string(car_);
    std::string wheel = "o" + std::to_string(wheel_);
    ToolRun dot = runTool(args("graph", {car_}));
    ASSERT_EQ(dot.status, 0) << dot.out;
    EXPECT_TRUE(dot.out.starts_with("digraph \"Car\" {\n")) << dot.out;
    EXPECT_NE(dot.out.find("  " + car + " -> " + wheel + " [label=\"4\"];\n"), std::string::npos);
    EXPECT_NE(dot.out.find("label=\"Wheel\\nPart\\ntotal 4\""), std::string::npos);

    written_ = {"car.svg", "model.png"};
    std::string svg = folder_ + "/car.svg";
    ToolRun toSvg = runTool(args("graph", {car_}) + " --format svg -o " + svg);
    ASSERT_EQ(toSvg.status, 0) << toSvg.out;
    EXPECT_EQ(toSvg.out, "");
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    std::string parse =
        "python3 -c \"import sys, xml.dom.minidom as m; "
        "d = m.parse(sys.argv[1]); "
        "ids = [g.getAttribute('id') for g in d.getElementsByTagName('g') "
        "if g.getAttribute('class') == 'node']; "
        "sys.exit(d.documentElement.tagName != 'svg' or ids != sys.argv[2:])\" '" +
        svg + "' " + car + " " + wheel;
    EXPECT_EQ(std::system(parse.c_str()), 0) << readText(svg);

    std::string png = folder_ + "/model.png";
    ToolRun model = runTool(args("graph", {sys::kMyData}) + " --model --format png -o " + png);
    ASSERT_EQ(model.status, 0) << model.out;
    EXPECT_EQ(readText(png).substr(0, 4), "\x89PNG");
    ToolRun modelDot = runTool(args("graph", {sys::kRoot}) + " --model");
    EXPECT_NE(modelDot.out.find("<B>Part</B><BR/>3 instances</TD>"), std::string::npos)
        << modelDot.out;
}

TEST_F(KvoToolObjects, GraphRefusesWhatItCannotDo) {
    struct Case {
        std::string args;
        std::string out;  // its start
    };
    const std::vector<Case> cases = {
        {args("graph", {}), "usage: kvo-tool"},
        {args("graph", {car_}) + " --format jpg", "usage: kvo-tool"},
        {args("graph", {car_}) + " --colour", "usage: kvo-tool"},
        {args("graph", {car_}) + " -o", "usage: kvo-tool"},
        {args("graph", {99999}), "kvo-tool: " + path_ + ": no object with id 99999\n"},
        {args("graph", {car_}) + " --format svg -o " + folder_,
         "kvo-tool: " + folder_ + ": cannot be written: "},
        {args("graph", {car_}) + " -o " + folder_ + "/no/such/folder.dot",
         "kvo-tool: " + folder_ + "/no/such/folder.dot: cannot be written\n"},
    };
    for (const Case& c : cases) {
        ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, 1) << c.args;
        EXPECT_TRUE(run.out.starts_with(c.out)) << c.args << ": " << run.out;
    }
}

// --csv gives the hits as CSV, after a header row; the table as CSV has the cells that the
// table shows, row by row.
TEST_F(KvoToolObjects, QueryAndTableAsCsv) {
    // The display text contains a comma, as in Lyon [City,id], so the field is quoted; the id and
    // the header need no quotes.
    ToolRun query = runTool(args("query", {query_}) + " --csv");
    EXPECT_EQ(query.status, 0);
    std::string lyon = std::to_string(lyon_);
    std::string paris = std::to_string(paris_);
    EXPECT_EQ(query.out, "id,text\r\n" + lyon + ",\"Lyon [City," + lyon + "]\"\r\n" + paris +
                             ",\"Paris [City," + paris + "]\"\r\n");

    ToolRun table = runTool(args("table", {car_}));
    ToolRun csv = runTool(args("table", {car_}) + " --csv");
    ASSERT_EQ(table.status, 0) << table.out;
    ASSERT_EQ(csv.status, 0) << csv.out;
    // Two empty outputs would compare equal below and prove nothing.
    EXPECT_FALSE(table.out.empty());
    std::string shown;
    // Turns the CSV back into the shown layout by dropping carriage returns and widening each
    // comma, so a,b becomes a | b. This works while no cell contains a comma or a quote.
    for (char c : csv.out)
        if (c != '\r') shown += c == ',' ? std::string(" | ") : std::string(1, c);
    EXPECT_EQ(shown, table.out);
    EXPECT_EQ(runTool(args("table", {})).status, 1);
    EXPECT_EQ(runTool(args("table", {99999})).out,
              "kvo-tool: " + path_ + ": no object with id 99999\n");
}

TEST_F(KvoToolObjects, RollupPrintsTheReportLineByLine) {
    ToolRun run = runTool(args("rollup", {car_, weightAlias_}));
    EXPECT_EQ(run.status, 0);
    // The car counts once with 900 and the wheel four times with 10: the sum is 940, the count 5
    // and the average 188. The squared deviations are 712² + 4 * 178² = 633,680; divided by 5 they
    // give 126,736, whose root is 356. Dividing by count - 1 would give about 398 instead.
    EXPECT_EQ(run.out,
              "Car.Weight \n\n"
              "Sum = 940.000 \n"
              "Avg = 188.000 \n"
              "Min = 10.000 \n"
              "Max = 900.000 \n"
              "Count = 5 \n"
              "Std Dev = 356.000\n");
}

TEST_F(KvoToolObjects, ExportQueryAndRollupFailures) {
    struct Case {
        std::string args;
        std::string out;
    };
    // The messages are compared in full, including the path, so a failing command may print
    // nothing else on either stream.
    const std::vector<Case> cases = {
        {args("export", {slashed_}), "kvo-tool: " + path_ + ": Failed XML export\n"},
        {args("export", {99999}), "kvo-tool: " + path_ + ": no object with id 99999\n"},
        {args("query", {car_}),
         "kvo-tool: " + path_ + ": object " + std::to_string(car_) + " is not a query\n"},
        {args("rollup", {car_, 99999}), "kvo-tool: " + path_ + ": no object with id 99999\n"},
    };
    for (const Case& c : cases) {
        ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, 1) << c.args;
        EXPECT_EQ(run.out, c.out) << c.args;
    }
    // rollup needs an object and a property, export an object; too few ids end with status 1 like
    // the failures above.
    EXPECT_EQ(runTool(args("rollup", {car_})).status, 1);
    EXPECT_EQ(runTool(args("export", {})).status, 1);
    // Nothing but the database in its folder.
    EXPECT_EQ(::rmdir(folder_.c_str()), -1);
    // While the database is there, rmdir fails. Once it is removed, rmdir can succeed if the
    // folder is empty, which proves that the failed commands wrote no file.
    std::remove(path_.c_str());
    EXPECT_EQ(::rmdir(folder_.c_str()), 0) << "the failed export left a file behind";
}

// While another program holds the database, the commands that only read print what they print
// once it is closed, of its last commit (info says which), and the commands that write are
// refused as before.
TEST_F(KvoToolObjects, BesideAProgramHoldingTheFileReadsWorkAndWritesAreRefused) {
    const std::vector<std::string> reads = {
        "dump " + path_,
        "export-json " + path_,
        "query " + path_ + " " + std::to_string(query_),
        "table " + path_ + " " + std::to_string(car_),
        "used-by " + path_ + " " + std::to_string(car_),
        "bom " + path_ + " " + std::to_string(car_),
        "rollup " + path_ + " " + std::to_string(car_) + " " + std::to_string(weightAlias_),
        "graph " + path_ + " " + std::to_string(car_),
        "check " + path_,
    };
    std::vector<std::string> alone;
    for (const std::string& args : reads)
        alone.push_back(runTool(args).out);
    const std::string figures = runTool("info " + path_).out;
    ObjectDatabase holder;
    holder.setPath(path_);
    ASSERT_EQ(holder.openFile(), kOpenOk);
    ObjectRecord* pending = holder.obj().createObj(
        holder.findById(sys::kMyData), holder.findById(sys::kFolder), 1, kEntity, kText);
    holder.obj().setText(pending, u"Not yet committed");
    for (size_t i = 0; i < reads.size(); ++i) {
        ToolRun run = runTool(reads[i]);
        EXPECT_EQ(run.status, 0) << reads[i] << ": " << run.out;
        EXPECT_EQ(run.out, alone[i]) << reads[i];
    }
    ToolRun info = runTool("info " + path_);
    EXPECT_EQ(info.status, 0) << info.out;
    EXPECT_EQ(info.out.substr(0, figures.size()), figures);
    EXPECT_EQ(info.out.rfind("snapshot: the commit of ", figures.size()), figures.size())
        << info.out;
    EXPECT_TRUE(info.out.ends_with(") by the program that has the file open\n")) << info.out;

    writeText(folder_ + "/steps.script", "select 15\n");
    written_.push_back("steps.script");
    const std::vector<std::string> writes = {
        "resize " + path_ + " 2048000",
        "run " + path_ + " " + folder_ + "/steps.script",
        "create " + path_,
    };
    for (const std::string& args : writes) {
        ToolRun run = runTool(args);
        EXPECT_EQ(run.status, 1) << args;
        EXPECT_NE(run.out.find("in use by another program"), std::string::npos)
            << args << ": " << run.out;
    }
}

// The commands that only read work on a copy of the database that nobody may write, in a folder
// nobody may write, and print what they print for the writable file; the copy keeps its bytes
// and gets no journal. (Run as root, the permissions hold nobody back, but nothing may be
// written all the same.)
TEST_F(KvoToolObjects, ReadingCommandsPrintTheSameForAFileNobodyMayWrite) {
    std::string locked = folder_ + "/locked";
    std::string copy = locked + "/objects.kvo";
    ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
    writeText(copy, readText(path_));
    const std::string bytes = readText(copy);
    ASSERT_EQ(::chmod(copy.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    auto on = [](const std::string& command, const std::string& path, const std::string& rest) {
        return command + " " + path + (rest.empty() ? "" : " " + rest);
    };
    const std::vector<std::pair<std::string, std::string>> commands = {
        {"dump", ""},
        {"dump", "--cls"},
        {"export-json", ""},
        {"query", std::to_string(query_)},
        {"table", std::to_string(car_)},
        {"used-by", std::to_string(car_)},
        {"bom", std::to_string(car_)},
        {"graph", std::to_string(car_)},
        {"graph", "1 --model"},
        {"rollup", std::to_string(car_) + " " + std::to_string(weightAlias_)},
    };
    for (const auto& [command, rest] : commands) {
        ToolRun writable = runTool(on(command, path_, rest));
        ToolRun readOnly = runTool(on(command, copy, rest));
        EXPECT_EQ(writable.status, 0) << command << ": " << writable.out;
        EXPECT_EQ(readOnly.status, 0) << command << ": " << readOnly.out;
        EXPECT_EQ(readOnly.out, writable.out) << command << " " << rest;
    }
    auto figures = [](const std::string& out) { return out.substr(out.find('\n')); };
    ToolRun info = runTool("info " + copy);
    EXPECT_EQ(info.status, 0) << info.out;
    EXPECT_EQ(figures(info.out), figures(runTool("info " + path_).out));
    EXPECT_EQ(readText(copy), bytes);
    struct stat st {};
    EXPECT_NE(::stat(Journal::pathFor(copy).c_str(), &st), 0) << "no journal was made";

    // A command that writes names what refused it: the journal, or the folder it cannot be
    // made in.
    ASSERT_EQ(::mkdir(Journal::pathFor(path_).c_str(), 0755), 0);
    ToolRun resize = runTool("resize " + path_ + " 2048000");
    ::rmdir(Journal::pathFor(path_).c_str());
    EXPECT_EQ(resize.status, 1);
    EXPECT_EQ(resize.out, "kvo-tool: " + path_ + ": cannot be opened: its journal " +
                              Journal::pathFor(path_) + ": not a regular file\n");
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(copy.c_str(), 0644), 0);
        ToolRun edit = runTool("resize " + copy + " 2048000");
        EXPECT_EQ(edit.status, 1);
        EXPECT_EQ(edit.out, "kvo-tool: " + copy + ": cannot be opened: its folder " + locked +
                                ": Permission denied\n");
    }
    ::chmod(locked.c_str(), 0755);
    std::remove(copy.c_str());
    ::rmdir(locked.c_str());
}

// The names in a folder, "." and ".." left out.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    while (dirent* e = d ? ::readdir(d) : nullptr)
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            names.insert(e->d_name);
    if (d) ::closedir(d);
    return names;
}

// The kind of what stands at path, symlinks not followed; 0 when nothing does.
mode_t kindAt(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// Only regular files are read or replaced whole: a device, a FIFO, a folder and a symlink to a
// device, given to each command that reads or writes a file (the window's through a script),
// are refused with the reason before anything is opened or written, and nothing blocks on the
// FIFO, nor on one in the journal's place. A name too long for the file system is refused too.
// Every refusal exits with 1 and leaves no journal or other file behind. Run as root, nothing
// but the refusal keeps /dev/null from being replaced: the test checks it is a device still.
TEST_F(KvoToolObjects, NothingButARegularFileIsReadOrReplacedWhole) {
    const std::string fifo = folder_ + "/fifo";
    const std::string dir = folder_ + "/dir";
    const std::string link = folder_ + "/null";
    const std::string xml = "Car_" + std::to_string(car_) + ".xml";
    const std::string json = folder_ + "/car.json";
    const std::string script = test::tempDbPath("steps") + ".script";
    const std::string longName(256, 'n');
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((folder_ + "/" + xml).c_str(), 0644), 0);
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(::symlink("/dev/null", link.c_str()), 0);
    ASSERT_EQ(runTool(args("export-json", {car_}) + " -o " + json).status, 0);
    written_ = {"fifo", xml, "null", "car.json"};
    const std::set<std::string> names = namesIn(folder_);

    struct Case {
        std::string args;
        std::string out;
    };
    std::vector<Case> cases = {
        {args("export", {car_}), folder_ + "/" + xml + ": cannot be written: not a regular file"},
        {"salvage " + longName + " new.kvo", longName + ": cannot be opened: File name too long"},
        {"salvage objects.kvo " + longName, longName + ": cannot be created: File name too long"},
        {"import-json objects.kvo " + longName, longName + ": cannot be read"},
        {"import-json " + longName + " car.json",
         longName + ": cannot be opened: File name too long"},
        {"import-json " + longName + " car.json --whole",
         longName + ": cannot be created: File name too long"},
    };
    auto expectRefused = [&](const Case& c) {
        ToolRun run = runTool(c.args, folder_);
        EXPECT_EQ(run.status, 1) << c.args;
        EXPECT_EQ(run.out, "kvo-tool: " + c.out + "\n") << c.args;
        EXPECT_EQ(namesIn(folder_), names) << c.args;
    };
    for (const Case& c : cases)
        expectRefused(c);
    // /dev/null comes last, once every command refused the symlink to it: a command that does
    // not check would have replaced only the symlink.
    for (const std::string& node : {link, fifo, dir, std::string("/dev/null")}) {
        if (node == "/dev/null") {
            ASSERT_FALSE(HasFailure()) << "/dev/null is not tried";
        }
        auto refused = [&](const std::string& args, const std::string& what) {
            expectRefused({args, node + ": " + what + ": not a regular file"});
        };
        refused("create " + node, "cannot be created");
        refused("export-json " + path_ + " -o " + node, "cannot be written");
        refused("salvage " + path_ + " " + node, "cannot be created");
        refused("import-json " + node + " " + json + " --whole", "cannot be opened");
        refused("import-json " + path_ + " " + node, "cannot be read");
        refused("salvage " + node + " " + folder_ + "/new.kvo", "cannot be opened");
        refused("run " + path_ + " " + node, "cannot be opened");
        for (const char* reading : {"info ", "check ", "dump "})
            refused(reading + node, "cannot be opened");

        // The window's New..., Open..., exports and Import JSON..., through the headless
        // front-end.
        std::string steps = "dialog path=" + node + "\ndialog cancel\ndo New...\n";
        for (const char* command : {"Open...", "Export To XML", "Export To JSON", "Import JSON...",
                                    "Export Table To CSV"})
            steps += "select " + std::to_string(car_) + "\ndialog path=" + node + "\ndo " +
                     command + "\n";
        steps += "dialog path=" + node + "\ndo Bill of Materials...\n";
        writeText(script, steps);
        ToolRun run = runTool("run " + path_ + " " + script);
        EXPECT_EQ(run.status, 0) << run.out;
        std::string quoted = "'" + node + "'";
        for (const std::string& message :
             {"Can't create " + quoted + ": not a regular file.",
              "Can't open " + quoted + ": not a regular file.",
              "Failed XML export: " + quoted + " is not a regular file",
              "Failed JSON export: " + quoted + " is not a regular file",
              std::string("The file cannot be imported: the file is not a regular file"),
              "Failed CSV export: " + quoted + " is not a regular file"})
            EXPECT_NE(run.out.find("message Kvo: " + message + " -> ok\n"), std::string::npos)
                << message << " in\n"
                << run.out;
        EXPECT_EQ(run.out.find("Saved to"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Successfully"), std::string::npos) << run.out;
        EXPECT_EQ(namesIn(folder_), names) << node;
    }

    // A FIFO in the journal's place: reading commands go without it, writing ones are refused.
    const std::string journal = Journal::pathFor(path_);
    ASSERT_EQ(::mkfifo(journal.c_str(), 0644), 0);
    EXPECT_EQ(runTool("info " + path_).status, 0);
    ToolRun run = runTool("run " + path_ + " </dev/null");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "message Kvo: Can't open '" + path_ + "': its journal " + journal +
                           ": not a regular file. -> ok\nkvo-tool: " + path_ +
                           ": cannot be opened as a Kvo database\n");
    EXPECT_EQ(kindAt(journal), S_IFIFO);
    std::remove(journal.c_str());

    struct stat null {};
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    EXPECT_TRUE(S_ISCHR(null.st_mode)) << "/dev/null was replaced";
    EXPECT_EQ(kindAt(fifo), S_IFIFO);
    EXPECT_EQ(kindAt(folder_ + "/" + xml), S_IFIFO);
    EXPECT_EQ(kindAt(link), S_IFLNK);
    EXPECT_TRUE(namesIn(dir).empty());
    ::rmdir(dir.c_str());
    std::remove(script.c_str());
}

// The commands that only read leave the database's bytes and its times as they were: its mtime,
// set far back first, and its ctime, which any change of the file or of its times would move.
TEST_F(KvoToolObjects, ReadingCommandsLeaveTheFileAndItsTimesAsTheyWere) {
    const timespec old[2] = {{978307200, 0}, {978307200, 0}};  // 2001-01-01
    ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), old, 0), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path_.c_str(), &before), 0);
    const std::string bytes = readText(path_);
    written_ = {"Car_" + std::to_string(car_) + ".xml", "out.json"};
    const std::string car = std::to_string(car_);
    for (const std::string& command :
         {"info " + path_, "check " + path_, "dump " + path_, args("dump", {car_}) + " --cls",
          args("export", {car_}), args("export-json", {car_}),
          args("export-json", {car_}) + " -o " + folder_ + "/out.json", args("query", {query_}),
          args("query", {query_}) + " --csv", args("table", {car_}), args("used-by", {car_}),
          args("bom", {car_}) + " --csv", args("graph", {car_}) + " --format svg",
          args("rollup", {car_, weightAlias_})}) {
        ToolRun run = runTool(command);
        EXPECT_EQ(run.status, 0) << command << ": " << run.out;
        struct stat after {};
        ASSERT_EQ(::stat(path_.c_str(), &after), 0);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << command;
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << command;
        EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec) << command;
        EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec) << command;
        EXPECT_EQ(readText(path_), bytes) << command;
    }
}

// A folder of three named parts, the second holding a note, and a class whose instance refers
// to the first part; then the second part's record is damaged and a byte of the free gap
// written, so the file is refused.
TEST_F(KvoTool, SalvageCopiesWhatCanBeTrustedAndNamesWhatItLeftOut) {
    std::string salvaged = test::tempDbPath("salvaged");
    ObjId damagedId = 0;
    ObjId noteId = 0;
    {
        ObjectDatabase db;
        db.setPath(path_);
        ASSERT_EQ(db.createFile(kDefaultFileSize), kCreateOk);
        ASSERT_EQ(db.openFile(), kOpenOk);
        Obj& obj = db.obj();
        ObjectRecord* folderCls = db.findById(sys::kFolder);
        ObjectRecord* parts =
            obj.createObj(db.findById(sys::kMyData), folderCls, 1, kEntity, kUnInitialized);
        obj.Data_setAsStr_(parts, u"Parts", kText);
        std::vector<ObjectRecord*> made;
        // The third text is stored with type 0 and read as a date, so the dump of the salvaged
        // file shows it as 3/7/2001 13:05:00.
        for (std::u16string_view name : {u"Bolt", u"Nut", u"2001-03-07 13:05"}) {
            made.push_back(obj.createObj(parts, folderCls, 3, kEntity, kUnInitialized));
            obj.Data_setAsStr_(made.back(), name, 0);
        }
        // The note itself stays intact; it is left out because its parent is, which tests the
        // second reason in the report.
        ObjectRecord* note = obj.createObj(made[1], folderCls, 1, kEntity, kUnInitialized);
        obj.Data_setAsStr_(note, u"12.5", 0);
        obj.createRef(parts, made[0], kRef, 2);
        // The ids are copied while the database is open, because the records cannot be read after
        // closeFile.
        damagedId = made[1]->id;
        noteId = note->id;
        // Clears the ObjType bits and puts 99 there, leaving the rest of the word alone. It is
        // done before closeFile, so that the change reaches the file.
        made[1]->typeWord = (made[1]->typeWord & ~kObjTypeMask) | 99;
        db.closeFile();
        std::fstream f(path_, std::ios::binary | std::ios::in | std::ios::out);
        // A new file's records end at 49,344 and this test adds six, ending at 49,728. The byte
        // written is at 49,860, past them and still in the free space.
        f.seekp(49344 + 64 * 8 + 4);
        f.put('x');
    }
    ASSERT_EQ(runTool("check " + path_).status, 1);

    ToolRun run = runTool("salvage " + path_ + " " + salvaged);
    EXPECT_EQ(run.status, 0) << run.out;
    // Of the six objects made, records 258 and 260 are left out and four remain. Leaving something
    // out is still a success with status 0.
    EXPECT_EQ(run.out, "4 objects salvaged into " + salvaged + "\n" + "left out record " +
                           std::to_string(damagedId) + ": its ObjType or DataType is unknown\n" +
                           "left out record " + std::to_string(noteId) + ": its parent, record " +
                           std::to_string(damagedId) + ", is left out\n");
    EXPECT_EQ(runTool("check " + salvaged).out, "ok\n");
    // The surviving objects keep their ids, with gaps at 258 and 260, and the Ref with quantity 2
    // still points to Bolt.
    EXPECT_EQ(runTool("dump " + salvaged + " 256").out,
              "Parts [Folder,256]\n"
              "  Bolt(3) [Folder,257]\n"
              "  3/7/2001 13:05:00(3) [Folder,259]\n"
              "  ->Bolt(2) [261]\n");
    std::remove(salvaged.c_str());
}

// A record whose id is above the last one a database gives cannot be made in the new file:
// its child, made before it (the child has the lower id), goes again, and so do what hangs on
// that child as its child or its instance, so that the new file checks ok.
TEST_F(KvoTool, SalvageLeavesOutWhatHangsOnARecordItCannotMake) {
    std::string salvaged = test::tempDbPath("salvaged");
    {
        ObjectDatabase db;
        db.setPath(path_);
        ASSERT_EQ(db.createFile(kDefaultFileSize), kCreateOk);
        ASSERT_EQ(db.openFile(), kOpenOk);
        Obj& obj = db.obj();
        ObjectRecord* folderCls = db.findById(sys::kFolder);
        ObjectRecord* myData = db.findById(sys::kMyData);
        auto folder = [&](ObjectRecord* parent, ObjectRecord* cls, std::u16string_view name) {
            ObjectRecord* o = obj.createObj(parent, cls, 1, kEntity, kText);
            obj.setText(o, name);
            return o;
        };
        ObjectRecord* parts = folder(myData, folderCls, u"Parts");  // 256, made far
        ObjectRecord* bolt = folder(parts, folderCls, u"Bolt");     // 257
        folder(bolt, folderCls, u"Note");                           // 258
        folder(myData, bolt, u"Washer");                            // 259, an instance of Bolt
        folder(myData, folderCls, u"Kept");                         // 260
        db.closeFile();
    }
    std::string bytes = readText(path_);
    writeText(path_, withWord(bytes, typeWord(sys::kFirstUserId) - 4,
                              [](uint32_t) { return uint32_t{sys::kLastUserId} + 1; }));
    ASSERT_EQ(runTool("check " + path_).status, 1);

    ToolRun run = runTool("salvage " + path_ + " " + salvaged);
    EXPECT_EQ(run.status, 0) << run.out;
    const std::string far = std::to_string(sys::kLastUserId + 1LL);
    EXPECT_EQ(run.out, "1 objects salvaged into " + salvaged + "\n" + "left out record " + far +
                           ": its id is above the last id a database gives\n" +
                           "left out record 257: its parent, record " + far + ", is left out\n" +
                           "left out record 258: its parent, record 257, is left out\n" +
                           "left out record 259: its class, record 257, is left out\n");
    EXPECT_EQ(runTool("check " + salvaged).out, "ok\n");
    EXPECT_EQ(runTool("dump " + salvaged + " 260").out, "Kept [Folder,260]\n");
    std::remove(salvaged.c_str());
}

}  // namespace
}  // namespace kvo
