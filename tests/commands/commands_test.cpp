// The command layer where a user script cannot reach: commands whose enable rule keeps the
// user from giving them, icons, the exported file itself, space figures no script can set up,
// and the database at start-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "headless/memory_form.h"
#include "headless/memory_lists.h"
#include "headless/memory_tree.h"
#include "storage/text.h"
#include "support/sample_dbs.h"
#include "support/temp_db.h"
#include "support/view_probe.h"
#include "view/command_table.h"
#include "view/kvo_view.h"
#include "view/settings.h"

namespace kvo {
namespace {

// Message boxes answered and printed as in kvo-tool run, with what the printed line leaves
// out kept as well: the first line of the text, the buttons and the icon of each box, and the
// label of the tree item it stands beside.
class RecordingBoxes : public MessageBoxes {
  public:
    // What is kept of one message box. Tests compare whole lists of these, so the order in which a
    // command shows its boxes counts as much as their texts.
    struct Box {
        std::string caption;
        std::string firstLine;
        Buttons buttons;
        Icon icon;
        // The default lets an expected box be written with four values when it stands beside no
        // tree item; only the finding commands need the fifth.
        std::string beside = {};
        bool operator==(const Box&) const = default;
    };

    // Both references are kept, so the stream and the tree must outlive this object. CommandTest
    // declares them before it for that reason.
    RecordingBoxes(std::ostream& out, const TreeControl& tree) : scripted_(out), tree_(tree) {}
    void queue(Answer answer) { scripted_.queue(answer); }
    // Handle 0 stands for no item, so a plain box goes the same way as one beside an item and is
    // recorded with an empty label.
    Answer show(std::u16string_view text, std::u16string_view caption, Buttons buttons,
                Icon icon) override {
        return showBeside(0, text, caption, buttons, icon);
    }
    // Records the box first, then lets the scripted boxes print it and give the answer. The record
    // is thus the same whatever the answer, and the printed line has no trace of the item the box
    // stands beside.
    Answer showBeside(ItemHandle beside, std::u16string_view text, std::u16string_view caption,
                      Buttons buttons, Icon icon) override {
        // A text without a line break is kept whole: find then returns npos, and substr takes
        // everything up to the end. Of the longer Db Info text only the "File Spec: ..." line is
        // kept, so the figures below it do not have to be known here.
        std::u16string_view first = text.substr(0, text.find(u'\n'));
        // The label is read now, while the box is up, because the command may go on to change the
        // tree or its selection after the answer.
        std::string label = beside ? toUtf8(tree_.label(beside)) : std::string();
        boxes.push_back({toUtf8(caption), toUtf8(first), buttons, icon, label});
        return scripted_.show(text, caption, buttons, icon);
    }

    std::vector<Box> boxes;

  private:
    ScriptedBoxes scripted_;
    const TreeControl& tree_;
};

// Lets a failed comparison of box lists print readable boxes. It stands in the namespace of Box so
// that gtest finds it by argument-dependent lookup; buttons and icon are printed as their enum
// numbers.
std::ostream& operator<<(std::ostream& out, const RecordingBoxes::Box& b) {
    return out << b.caption << ": " << b.firstLine << " buttons " << static_cast<int>(b.buttons)
               << " icon " << static_cast<int>(b.icon) << " beside '" << b.beside << "'";
}

// A view in memory on a database of its own, with the settings in memory and every message
// box and dialog written to `shown`.
class CommandTest : public ::testing::Test {
  protected:
    void SetUp() override { view_.setSettings(&settings_); }
    // The database is closed before its file is deleted. remove_all is used because one test
    // registers a whole folder, and it does not mind a path that was never created.
    void TearDown() override {
        view_.database().closeFile();
        for (const std::string& p : removeAfter_)
            std::filesystem::remove_all(p);
    }

    // Creates and opens a new database at a fresh path, as kvo-tool run does.
    void startWithNewDatabase() {
        path_ = test::tempDbPath("cmd");
        // Registered at once, so the file goes even if opening it fails. A test may call this
        // helper more than once; path_ then names the newest file, while the list keeps the
        // earlier ones too.
        removeAfter_.push_back(path_);
        // Tests of a failing New... or Open... compare DefDb with path_ afterwards, so it has to
        // name this database from the start.
        settings_.write("Settings", "DefDb", path_);
        // A failed ASSERT returns from this helper only; the test that called it still runs on.
        ASSERT_EQ(view_.openAtStart(path_), kOpenOk);
        view_.initialSetUp();
        // Forgets what starting up printed and recorded, so the expectations of a test begin with
        // its own first command.
        shown_.str("");
        boxes_.boxes.clear();
    }

    ObjectRecord* byId(ObjId id) { return view_.database().findById(id); }
    Obj& obj() { return view_.obj(); }
    // Returns what was printed since the last call and empties the stream. Each expectation
    // therefore covers only the steps just before it, and a call whose result is ignored throws
    // earlier output away.
    std::string shown() {
        std::string s = shown_.str();
        shown_.str("");
        return s;
    }
    std::string defDb() const { return settings_.read("Settings", "DefDb"); }

    // A class under MyData made as "Instance" of Root makes it: folder, class, Instances,
    // alias, prototype.
    ObjectRecord* makeClass(std::u16string_view name) {
        // Returns the class itself, not its folder. Tests reach the folder through parentOf and
        // put instances of the class there.
        return obj().newClass(byId(sys::kRoot), byId(sys::kMyData), name);
    }

    std::string path_;
    std::vector<std::string> removeAfter_;
    // Boxes and dialogs write to this one stream, so shown() gives their lines in the order they
    // came up, such as a Save As dialog followed by the message of its result.
    std::ostringstream shown_;
    MemoryTree tree_;
    MemoryValueList values_;
    MemoryTable table_;
    MemoryForm form_{240, 268};
    RecordingBoxes boxes_{shown_, tree_};
    ScriptedDialogs dialogs_{shown_};
    MemorySettings settings_;
    // Must stay the last member: it is built on the controls, boxes and dialogs above, and being
    // destroyed first it can still reach them and the settings while it goes.
    KvoView view_{{tree_, values_, table_, form_, boxes_, dialogs_}, runCommand};
};

// ---- refusals behind the enable rules -----------------------------------------------------

TEST_F(CommandTest, CutOrCopyOfRootEmptiesTheModeAndKeepsTheHeldObject) {
    // Holds Color by an ordinary copy first, so that the refusals on Root have something to lose.
    // The two refusals are called directly, with true for cut and false for copy.
    startWithNewDatabase();
    ObjectRecord* color = makeClass(u"Color");
    view_.showObject(color);
    view_.onCommand(cmd::kCopy);
    view_.showObject(byId(sys::kRoot));
    cutOrCopy(probe(view_).services(), true);
    EXPECT_EQ(shown(), "message Kvo: Can't cut this object -> ok\n");
    EXPECT_EQ(probe(view_).clipMode(), ClipNone);
    EXPECT_EQ(probe(view_).clipObj(), color);
    cutOrCopy(probe(view_).services(), false);
    EXPECT_EQ(shown(), "message Kvo: Can't copy this obj -> ok\n");
    EXPECT_EQ(probe(view_).clipObj(), color);
    // Nothing to paste, but the property finder still uses the object held before.
    EXPECT_FALSE(view_.isEnabled(cmd::kPaste));
    // With nothing held, this command asks for a class to be copied first, as the test of the
    // captions below shows. "Can't find property" therefore proves that Color was still used for
    // the search.
    view_.onCommand(cmd::kFindPropInClass);
    EXPECT_EQ(shown(), "message Kvo: Can't find property -> ok\n");
}

TEST_F(CommandTest, EditCommandsRefuseWhatTheirRulesDisable) {
    startWithNewDatabase();
    ObjectRecord* color = makeClass(u"Color");
    ObjectRecord* property = obj().createRef(color, obj().findClsAlias(color), kPropertyVirtual, 1);
    ObjectRecord* ref = obj().createRef(color, byId(sys::kFolder), kRef, 1);
    ObjectRecord* incRef = obj().createIncRef(color, byId(sys::kFolder), 1);
    // One refused edit: qty picks editQty over editData, and with it the command id whose enable
    // rule is checked.
    struct Case {
        ObjectRecord* selected;
        bool qty;
        const char* message;
    };
    const std::vector<Case> cases = {
        {property, true, "message Kvo: Can't edit qty of a property -> ok\n"},
        {byId(sys::kMyData), false, "message Kvo: Can't edit system object -> ok\n"},
        {property, false, "message Kvo: Can't edit object -> ok\n"},
        {ref, false, "message Kvo: Can't edit object -> ok\n"},
        {incRef, false, "message Kvo: Can't edit object -> ok\n"},
    };
    for (const Case& c : cases) {
        view_.showObject(c.selected);
        // Checks both guards on the same object: the rule that disables the command, and the
        // refusal inside the command when it is called past that rule.
        EXPECT_FALSE(view_.isEnabled(c.qty ? cmd::kEditQty : cmd::kEditData));
        if (c.qty)
            editQty(probe(view_).services());
        else
            editData(probe(view_).services());
        EXPECT_EQ(shown(), c.message) << c.selected->id;
        EXPECT_FALSE(probe(view_).qtyEditMode());
        // A refused command must also leave no label editor open in the tree; 0 means that no item
        // is being edited.
        EXPECT_EQ(tree_.editing(), 0u);
    }
}

TEST_F(CommandTest, MessagesCarryTheirCaptionsButtonsAndIcons) {
    startWithNewDatabase();
    ObjectRecord* root = byId(sys::kRoot);
    ObjectRecord* color = makeClass(u"Color");
    ObjectRecord* red = obj().newInstance(color, obj().parentOf(color), 1);
    obj().Data_setAsStr_(red, u"Red", 0);
    ObjectRecord* car = makeClass(u"Car");
    ObjectRecord* herbie = obj().newInstance(car, obj().parentOf(car), 1);
    obj().Data_setAsStr_(herbie, u"Herbie", 0);
    // Red as a member of Car, in Herbie too, where an instance of it holds on to the copy.
    ObjectRecord* member = obj().deepCopy(red, car, Obj::kUnlimitedDepth, nullptr);
    obj().propagate(member, nullptr);
    // This instance is what makes the Delete of member fail in Herbie. It brings up the "Failed to
    // delete" box and the question about jumping to the referring object.
    obj().newInstance(obj().firstChildOf(herbie), byId(sys::kMyData), 1);
    ObjectRecord* property = obj().createRef(car, obj().findClsAlias(color), kPropertyVirtual, 1);
    // A query of every instance of Color.
    ObjectRecord* query = obj().newInstance(byId(sys::kQuery), byId(sys::kQueries), 1);
    // The query is reshaped by position: mode is its second child, so this depends on the order in
    // which a new query gets its children.
    ObjectRecord* mode = obj().sibNextOf(obj().firstChildOf(query));
    obj().deleteObj(obj().firstChildOf(mode));
    // firstChildOf(mode) is asked again on purpose: the former first child has just been deleted,
    // so this reaches the one that followed it, and the reference to Color goes there.
    obj().createRef(obj().firstChildOf(mode), color, kRef, 1);
    obj().deleteObj(obj().sibNextOf(mode));

    // A null object goes through selectTreeItem and leaves nothing selected, which is what brings
    // up "Please select object." for the first command.
    auto select = [&](ObjectRecord* o) {
        if (o)
            view_.showObject(o);
        else
            view_.selectTreeItem(nullptr);
    };
    select(nullptr);
    view_.onCommand(cmd::kInstance);
    select(property);
    view_.onCommand(cmd::kObjectRef);
    select(root);
    cutOrCopy(probe(view_).services(), true);
    // Sets a state by hand in which the mode says copy but no object is held. Paste, the property
    // finder and the rollup must then refuse because of the missing object, not because of the
    // mode.
    probe(view_).clipObj() = nullptr;
    probe(view_).clipMode() = ClipCopy;
    view_.onCommand(cmd::kPaste);
    view_.onCommand(cmd::kFindPropInClass);
    view_.onCommand(cmd::kRollupStats);
    select(obj().parentOf(color));
    // Cutting the folder of Color shows no box. Color lies inside that folder, so the Paste that
    // follows would put the folder beneath itself, and PasteX is refused because the held object
    // was cut.
    view_.onCommand(cmd::kCut);
    select(color);
    view_.onCommand(cmd::kPaste);
    view_.onCommand(cmd::kPasteX);
    select(property);
    view_.onCommand(cmd::kCascadePropagate);
    select(byId(sys::kMyData));
    view_.onCommand(cmd::kDelete);
    editData(probe(view_).services());
    select(property);
    editData(probe(view_).services());
    select(member);
    // Three answers for the three questions of this Delete, in order: delete Red, delete it from
    // the instances of Car too, and do not jump to the referring object. The failure notice among
    // them offers only OK.
    for (Answer a : {Answer::kOk, Answer::kYes, Answer::kNo})
        boxes_.queue(a);
    view_.onCommand(cmd::kDelete);
    // The search stops at Herbie and its box stands beside that item. Yes goes on, and as nothing
    // else matches, the second box says that no more objects were found.
    dialogs_.queue(DialogEntry{false, {{"text", u"Herbie"}, {"location", u"1"}}});
    boxes_.queue(Answer::kYes);
    view_.onCommand(cmd::kFind);
    select(query);
    boxes_.queue(Answer::kOk);
    view_.onCommand(cmd::kExecuteQuery);
    view_.onCommand(cmd::kDbInfo);
    dialogs_.queue(DialogEntry{false, {{"size", u"2 MB"}}});
    view_.onCommand(cmd::kResizeDb);
    boxes_.queue(Answer::kOk);
    view_.onCommand(cmd::kOptimizeDb);
    // Comes last because it changes the hierarchy for whatever follows. Delete is now refused
    // outright, without its Confirm box.
    probe(view_).switchHierarchy(true);
    view_.onCommand(cmd::kDelete);

    using B = Buttons;
    // One entry for each box, in the order of the commands above. The two "Select ... beforehand"
    // texts belong to different commands and differ only in the case of one letter, so they are
    // not a repetition.
    const std::vector<RecordingBoxes::Box> expected = {
        {"Kvo", "Please select object.", B::kOk, Icon::kNone},
        {"Kvo", "Can't instantiate a property.", B::kOk, Icon::kNone},
        {"Kvo", "Can't cut this object", B::kOk, Icon::kInformation},
        {"Kvo", "Please Cut/Copy/Inst/Ref prior to Paste", B::kOk, Icon::kInformation},
        {"Kvo", "Select propertyCls beforehand via Copy Command.", B::kOk, Icon::kInformation},
        {"Kvo", "Select PropertyCls beforehand via Copy Command.", B::kOk, Icon::kInformation},
        {"Kvo", "Can't paste under itself.", B::kOk, Icon::kInformation},
        {"Kvo", "Invalid PasteX", B::kOk, Icon::kNone},
        {"Kvo", "Add 'Color' to instances of 'Car' also?", B::kYesNo, Icon::kQuestion},
        {"Kvo", "Can't delete system object", B::kOk, Icon::kInformation},
        {"Kvo", "Can't edit system object", B::kOk, Icon::kInformation},
        {"Kvo", "Can't edit object", B::kOk, Icon::kInformation},
        {"Confirm", "Delete 'Red'?", B::kOkCancel, Icon::kQuestion},
        {"Kvo", "Delete 'Red' from instances of 'Car' also?", B::kYesNo, Icon::kQuestion},
        {"Kvo", "Failed to delete 'Red' from all instances of 'Car'", B::kOk, Icon::kInformation},
        {"Kvo", "Can't complete delete. Jump to referring obj?", B::kYesNo, Icon::kQuestion},
        {"Find", "Find next?", B::kYesNo, Icon::kQuestion, "Herbie"},
        {"Find", "No more object(s) found", B::kOk, Icon::kNone},
        {"Kvo", "Find next?", B::kYesNo, Icon::kQuestion, "->Color"},
        {"Kvo", "Find next?", B::kYesNo, Icon::kQuestion, "Unknown"},
        {"Db Info", "File Spec: " + path_, B::kOk, Icon::kNone},
        {"Kvo", "Db resized.", B::kOk, Icon::kNone},
        {"Kvo", "Optimize db?", B::kOkCancel, Icon::kQuestion},
        {"Kvo", "Db optimized.", B::kOk, Icon::kNone},
        {"Kvo", "Invalid in class hierarchy.", B::kOk, Icon::kNone},
    };
    EXPECT_EQ(boxes_.boxes, expected);
}

// ---- what a script does not print ---------------------------------------------------------

TEST_F(CommandTest, TogglePropertyTypeChangesTheIconWithTheLabel) {
    startWithNewDatabase();
    ObjectRecord* color = makeClass(u"Color");
    ObjectRecord* property = obj().createRef(color, obj().findClsAlias(color), kPropertyVirtual, 1);
    // The reference below the property is its value: the first entity instance of Color, whose
    // text is "Unknown". It supplies the part of the label after the sign.
    obj().createRef(property, obj().firstEntityInst(color), kRef, 1);
    view_.showObject(property);
    ItemHandle item = view_.itemOf(property);
    ASSERT_NE(item, 0u);
    EXPECT_EQ(tree_.icon(item), kIconPropertyVirtual);
    // The label tells the types apart by its sign, '=' for virtual and '-' for static. Toggling
    // twice must bring back both icon and label, so a view that refreshed only one of them would
    // fail here.
    view_.onCommand(cmd::kTogglePropType);
    EXPECT_EQ(Obj::getObjType(property), kPropertyStatic);
    EXPECT_EQ(tree_.icon(item), kIconPropertyStatic);
    EXPECT_EQ(tree_.label(item), u".Color-Unknown");
    view_.onCommand(cmd::kTogglePropType);
    EXPECT_EQ(tree_.icon(item), kIconPropertyVirtual);
    EXPECT_EQ(tree_.label(item), u".Color=Unknown");
}

// A label edit keeps at most 255 units and the Find dialog's text at most 254; a cut that
// would split a surrogate pair leaves the whole pair out, so no half of one is stored.
TEST_F(CommandTest, TextsCutAtTheirLimitKeepNoHalfOfASurrogatePair) {
    startWithNewDatabase();
    ObjectRecord* color = makeClass(u"Color");
    ObjectRecord* red = obj().newInstance(color, obj().parentOf(color), 1);
    // One character but two UTF-16 units, and the limits count units.
    const std::u16string emoji = u"\U0001F600";
    struct Case {
        std::u16string typed;
        std::u16string stored;
        std::string shown;
    };
    // The first text has 254 + 2 = 256 units. A cut at 255 would keep half of the emoji, so 254
    // are stored and the message appears. The second has 253 + 2 = 255 and is kept whole in
    // silence. The third has no pair and is cut at exactly 255.
    const std::vector<Case> cases = {
        {std::u16string(254, u'a') + emoji, std::u16string(254, u'a'),
         "message Kvo: Text limited to 255 chars. -> ok\n"},
        {std::u16string(253, u'a') + emoji, std::u16string(253, u'a') + emoji, ""},
        {std::u16string(300, u'a'), std::u16string(255, u'a'),
         "message Kvo: Text limited to 255 chars. -> ok\n"},
    };
    for (const Case& c : cases) {
        view_.showObject(red);
        view_.endLabelEdit(c.typed);
        EXPECT_EQ(shown(), c.shown) << c.typed.size();
        // Compared inside EXPECT_TRUE, with the stored text added as UTF-8, so that a failure
        // prints text that can be read.
        EXPECT_TRUE(obj().getText(red) == c.stored) << toUtf8(obj().getText(red));
    }

    // The same 255 units that fit a label are one too many here: a cut at 254 would fall inside
    // the pair, so 253 remain.
    dialogs_.queue(DialogEntry{false, {{"text", std::u16string(253, u'a') + emoji}}});
    FindRequest request;
    ASSERT_TRUE(dialogs_.find({}, request));
    EXPECT_TRUE(request.text == std::u16string(253, u'a')) << toUtf8(request.text);
}

TEST_F(CommandTest, ExportWritesTheSubtreeIntoTheFolderOfTheDatabase) {
    startWithNewDatabase();
    ObjectRecord* color = makeClass(u"Color");
    ObjectRecord* red = obj().newInstance(color, obj().parentOf(color), 1);
    obj().Data_setAsStr_(red, u"Red", 0);
    ObjectRecord* car = makeClass(u"Car");
    // A property of Car with Red as its value comes out as the attribute Color="Red" of the Car
    // element, whereas the folder Wheel, a plain child, becomes a nested element.
    ObjectRecord* property = obj().createRef(car, obj().findClsAlias(color), kPropertyVirtual, 1);
    obj().createRef(property, red, kRef, 1);
    ObjectRecord* wheel = obj().newInstance(byId(sys::kFolder), car, 4);
    obj().Data_setAsStr_(wheel, u"Wheel", 0);
    view_.showObject(car);
    dialogs_.queue(DialogEntry{});  // the file proposed
    view_.onCommand(cmd::kExportXml);
    // The proposed name is the label of the exported object, an underscore and its id.
    std::string name = "Car_" + std::to_string(car->id) + ".xml";
    std::string file = std::filesystem::path(path_).parent_path() / name;
    EXPECT_EQ(shown(),
              "dialog Save As -> ok\nmessage Kvo: Successfully exported to '" + file + "' -> ok\n");
    removeAfter_.push_back(file);
    // The file is compared byte by byte because its line ends matter: each is a carriage return
    // and a line feed.
    std::vector<char> bytes = sample::readBytes(file);
    std::string expected = "<?xml version=\"1.0\"?>\r\n<Car id=\"" + std::to_string(car->id) +
                           "\" Class=\"Root\" Qty=\"1\" Color=\"Red\"><Wheel id=\"" +
                           std::to_string(wheel->id) +
                           "\" Class=\"Folder\" Qty=\"4\"></Wheel>\r\n</Car>\r\n";
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
}

// A database that has given its last id makes no object more: the command says why, and the
// tree shows nothing new.
TEST_F(CommandTest, ACreationPastTheLastIdSaysThatNoIdsAreLeft) {
    startWithNewDatabase();
    ObjectDatabase& db = view_.database();
    // Making a record with the last id and freeing it again uses the id up without leaving an
    // object behind. Freeing does not lower nextId, as the last check of this test confirms.
    ASSERT_EQ(obj().freeRecord(db.newRecord(sys::kLastUserId)), nullptr);
    view_.showObject(byId(sys::kMyData));
    std::string tree = tree_.print();
    view_.onCommand(cmd::kAddFolder);
    // The commit after the refused command must add no second message, since the output is read
    // only after it.
    view_.commitChanges();
    EXPECT_EQ(shown(), "message Kvo: The database has no ids left for new objects. -> ok\n");
    EXPECT_EQ(tree_.print(), tree);
    EXPECT_EQ(db.nextId(), sys::kLastUserId + 1);
}

TEST_F(CommandTest, OptimizeIsOfferedFrom255BytesOfDataSpace) {
    struct Case {
        int32_t avail;
        std::string shown;
    };
    // Optimizing needs 255 bytes of free data space, so the two cases lie on either side of that
    // limit: 255 gets the question, 254 the refusal.
    const std::vector<Case> cases = {
        {255,
         "message Kvo: Optimize db?\\n\\nSpace available: 255 bytes\\nDatabase size: 1024000 "
         "bytes -> cancel\n"},
        {254,
         "message Kvo: Insufficient space to optimize.\\nIncrease file size.\\n\\nSpace "
         "available: 254 bytes\\nSpace needed: 255 bytes -> ok\n"},
    };
    for (const Case& c : cases) {
        startWithNewDatabase();
        ObjectDatabase& db = view_.database();
        // Takes all the free data space except c.avail bytes in one block. Each case starts on a
        // new database, so the block of the case before does not count.
        ASSERT_NE(db.allocBlock(static_cast<uint32_t>(db.dataSpaceAvail() - c.avail)), nullptr);
        // No answer is queued, so the question in the first case is answered with cancel. The free
        // space must then be unchanged, which is checked below.
        view_.onCommand(cmd::kOptimizeDb);
        EXPECT_EQ(shown(), c.shown);
        EXPECT_EQ(db.dataSpaceAvail(), c.avail);
    }
}

// ---- the database at start, New... and Open... --------------------------------------------

// A database file whose format version word is `version`.
std::string fileOfVersion(uint32_t version) {
    std::string path = test::tempDbPath("version");
    ObjectDatabase db;
    db.setPath(path);
    db.createFile(kDefaultFileSize);
    // Only the first word is changed in an otherwise proper new file, so a refusal can come from
    // the version alone.
    std::vector<char> bytes = sample::readBytes(path);
    sample::setWordAt(bytes, 0, version);
    sample::writeBytes(path, bytes);
    return path;
}

TEST_F(CommandTest, FileOfAnotherVersionAtStartIsRefusedWithItsMessage) {
    struct Case {
        uint32_t version;
        std::string text;  // before and after the path
        std::string after;
        bool forgotten;
    };
    // The program takes version 23. An older file is dropped from DefDb, a newer one stays named
    // there; the expected message is text, path and after joined.
    const std::vector<Case> cases = {
        {22, "Please rename file. Exe requires v23.\\n.", " is v22.", true},
        {24, "Please get new Kvo. Exe uses v23.\\n", " is v24.", false},
    };
    for (const Case& c : cases) {
        std::string path = fileOfVersion(c.version);
        removeAfter_.push_back(path);
        settings_.write("Settings", "DefDb", path);
        EXPECT_NE(view_.openAtStart(), kOpenOk);
        EXPECT_EQ(shown(), "message Incompatible Db File: " + c.text + path + c.after + " -> ok\n");
        ASSERT_FALSE(boxes_.boxes.empty());
        EXPECT_EQ(boxes_.boxes.back().icon, Icon::kStop);
        EXPECT_EQ(defDb(), c.forgotten ? "" : path);
        // After a failed open the set-up must ask to exit and leave the tree without a top item,
        // not show an empty database.
        view_.initialSetUp();
        EXPECT_TRUE(view_.exitRequested());
        EXPECT_EQ(tree_.topItem(), 0u);
    }
}

TEST_F(CommandTest, DatabaseThatCannotBeOpenedAtStartIsNamedWithTheReason) {
    std::string damaged = test::tempDbPath("short");
    removeAfter_.push_back(damaged);
    sample::writeBytes(damaged, std::vector<char>(100, 0));
    std::string zeros = test::tempDbPath("zeros");
    removeAfter_.push_back(zeros);
    sample::writeBytes(zeros, std::vector<char>(kDefaultFileSize, 0));
    std::string text = test::tempDbPath("text");
    removeAfter_.push_back(text);
    std::string line = "Kvo keeps one database in one file of 64-byte records.\n";
    std::vector<char> lines;
    // Whole lines are added until there are at least 4000 bytes: the line has 55, so 73 of them
    // make 4015.
    while (lines.size() < 4000)
        lines.insert(lines.end(), line.begin(), line.end());
    sample::writeBytes(text, lines);
    std::string busy = test::tempDbPath("busy");
    removeAfter_.push_back(busy);
    // Stays open until the test body ends, so the view finds the file in use. It is destroyed
    // before TearDown deletes the file.
    ObjectDatabase other;
    other.setPath(busy);
    ASSERT_EQ(other.createFile(kDefaultFileSize), kCreateOk);
    ASSERT_EQ(other.openFile(), kOpenOk);
    struct Case {
        std::string path;
        std::string reason;
    };
    for (const Case& c :
         {Case{damaged, "not a Kvo database"}, Case{zeros, "not a Kvo database"},
          Case{text, "not a Kvo database"}, Case{busy, "in use by another program"}}) {
        settings_.write("Settings", "DefDb", c.path);
        EXPECT_NE(view_.openAtStart(), kOpenOk);
        EXPECT_EQ(shown(), "message Kvo: Can't open '" + c.path + "': " + c.reason + ". -> ok\n");
        ASSERT_FALSE(boxes_.boxes.empty());
        EXPECT_EQ(boxes_.boxes.back().icon, Icon::kStop);
        // DefDb keeps naming the file in all four cases, unlike a file of an older version, which
        // is forgotten.
        EXPECT_EQ(defDb(), c.path);
        view_.initialSetUp();
        EXPECT_TRUE(view_.exitRequested());
    }
}

TEST_F(CommandTest, MissingDatabaseAtStartFallsBackToTheDefaultOne) {
    // The process id in the name keeps test programs running at the same time out of each other's
    // folder.
    std::string home = ::testing::TempDir() + "kvo_home_" + std::to_string(::getpid());
    removeAfter_.push_back(home);
    std::filesystem::create_directories(home + "/Documents");
    const char* oldHome = std::getenv("HOME");
    // Copied into a string before setenv, because the pointer from getenv may no longer be valid
    // once the environment changes.
    std::string homeBefore = oldHome ? oldHome : "";
    ASSERT_EQ(::setenv("HOME", home.c_str(), 1), 0);
    std::string fallback = home + "/Documents/Db1.kvo";
    // Tries an empty DefDb and one naming a file that does not exist. The first round creates
    // Db1.kvo and leaves it there, so the second opens a file that is already present.
    for (const std::string& defDbBefore : {std::string(), home + "/gone.kvo"}) {
        settings_.write("Settings", "DefDb", defDbBefore);
        EXPECT_EQ(view_.openAtStart(), kOpenOk);
        EXPECT_EQ(shown(), "");
        EXPECT_EQ(view_.database().getPath(), fallback);
        EXPECT_EQ(view_.database().sizeBytes(), kDefaultFileSize);
        EXPECT_EQ(defDb(), fallback);
        view_.database().closeFile();
    }
    ::setenv("HOME", homeBefore.c_str(), 1);
}

// A New... or Open... that fails says why and leaves the window as it was: the database, the
// tree with its expansion and selection, the clipboard and what can be undone; "DefDb" still
// names the open database.
TEST_F(CommandTest, NewOrOpenThatFailsKeepsTheOpenDatabase) {
    startWithNewDatabase();
    std::string text = test::tempDbPath("text");
    std::string newer = fileOfVersion(24);
    std::string held = test::tempDbPath("held");
    removeAfter_.insert(removeAfter_.end(), {text, newer, held});
    sample::writeBytes(text, std::vector<char>(5000, 'x'));
    ObjectDatabase holder;  // another program's
    holder.setPath(held);
    ASSERT_EQ(holder.createFile(kDefaultFileSize), kCreateOk);
    ASSERT_EQ(holder.openFile(), kOpenOk);
    // The folder "no folder" is never made, so creating a file in it fails with the system's own
    // reason, which the message quotes.
    std::string nowhere = std::filesystem::path(path_).parent_path() / "no folder" / "new.kvo";
    struct Case {
        int command;
        std::string path;
        std::string shown;
    };
    const Case cases[] = {
        {cmd::kOpenDb, text,
         "dialog Open -> ok\nmessage Kvo: Can't open '" + text + "': not a Kvo database. -> ok\n"},
        {cmd::kOpenDb, newer,
         "dialog Open -> ok\nmessage Kvo: Can't open '" + newer +
             "': newer format version 24. -> ok\n"},
        {cmd::kOpenDb, held,
         "dialog Open -> ok\nmessage Kvo: Can't open '" + held +
             "': in use by another program. -> ok\n"},
        {cmd::kNewDb, nowhere,
         "dialog Save As -> ok\nmessage Kvo: Can't create '" + nowhere +
             "': No such file or directory. -> ok\n"},
    };
    ObjectRecord* color = makeClass(u"Color");
    // The commit gives Undo a step to take back; without one, the check below that Undo is still
    // enabled would mean nothing.
    view_.commitChanges();
    view_.showObject(color);
    view_.onCommand(cmd::kCopy);
    // Taken after the copy and the selection, so that comparing it after each failure covers the
    // expansion and the selection too.
    std::string tree = tree_.print();
    shown();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        dialogs_.queue(DialogEntry{false, {{"path", fromUtf8(c.path)}}});
        view_.onCommand(c.command);
        EXPECT_EQ(shown(), c.shown);
        EXPECT_EQ(boxes_.boxes.back().icon, Icon::kStop);
        EXPECT_TRUE(view_.database().isOpen());
        EXPECT_EQ(view_.database().getPath(), path_);
        EXPECT_EQ(tree_.print(), tree);
        EXPECT_EQ(probe(view_).clipObj(), color);
        EXPECT_TRUE(view_.isEnabled(cmd::kUndo));
        EXPECT_EQ(defDb(), path_);
    }
    EXPECT_FALSE(std::filesystem::exists(nowhere));
}

// Without a database only New..., Open..., Exit, the User Guide and About are enabled: the rest
// would do nothing.
TEST_F(CommandTest, WithoutADatabaseOnlyTheDatabaseCommandsAreEnabled) {
    startWithNewDatabase();
    view_.releaseDatabase();
    // Collects the enabled ids from both tables and compares the whole set, so a command added
    // later that stays enabled without a database fails here until it is listed.
    std::set<int> enabled;
    for (const CommandRow& c : commandRows())
        if (view_.isEnabled(c.id)) enabled.insert(c.id);
    for (const FormControlRow& f : formControlRows())
        if (view_.isEnabled(f.id)) enabled.insert(f.id);
    EXPECT_EQ(enabled,
              (std::set<int>{cmd::kNewDb, cmd::kOpenDb, cmd::kExit, cmd::kUserGuide, cmd::kAbout}));
}

// The tree's handles belong to one session: however the view lets its database go, the file
// it leaves behind has no treeItem set, so checking it finds nothing to repair.
TEST(ViewLettingGo, LeavesNoTreeItemInAnyFileItShowed) {
    // One way for the view to give up its database. letGo gets the path of a second file, which
    // does not exist yet; the ways that switch databases create or open it.
    struct Way {
        const char* name;
        std::function<void(KvoView&, ScriptedDialogs&, const std::string& other)> letGo;
    };
    auto choose = [](KvoView& view, ScriptedDialogs& dialogs, const std::string& path, int id) {
        dialogs.queue(DialogEntry{false, {{"path", fromUtf8(path)}}});
        view.onCommand(id);
    };
    const std::vector<Way> ways = {
        {"closing the view", [](KvoView&, ScriptedDialogs&, const std::string&) {}},
        {"Exit", [](KvoView& v, ScriptedDialogs&, const std::string&) { v.onCommand(cmd::kExit); }},
        {"Open...",
         [&](KvoView& v, ScriptedDialogs& d, const std::string& other) {
             // Open... needs a file that is already there, so it is created first, whereas New...
             // makes its own.
             ObjectDatabase created;
             created.setPath(other);
             ASSERT_EQ(created.createFile(kDefaultFileSize), kCreateOk);
             choose(v, d, other, cmd::kOpenDb);
         }},
        {"New...", [&](KvoView& v, ScriptedDialogs& d,
                       const std::string& other) { choose(v, d, other, cmd::kNewDb); }},
        {"opening another file",
         [](KvoView& v, ScriptedDialogs&, const std::string& other) {
             ASSERT_EQ(v.openAtStart(other), kOpenOk);
             v.initialSetUp();
         }},
    };
    // Gives the result code and one line for each problem. A treeItem left set is a repairable
    // problem to the file check, so it would add a line, and "result 0" alone means that none was
    // found.
    auto problemsOf = [](const std::string& path) {
        ObjectDatabase db;
        db.setPath(path);
        std::vector<FileProblem> problems;
        std::string text = "result " + std::to_string(db.checkFile(problems)) + "\n";
        for (const FileProblem& p : problems)
            text += p.text() + "\n";
        return text;
    };
    for (const Way& way : ways) {
        for (bool clsHierarchy : {false, true}) {
            SCOPED_TRACE(std::string(way.name) + (clsHierarchy ? ", classes" : ", parents"));
            std::string path = test::tempDbPath("letgo");
            std::string other = test::tempDbPath("letgo_other");
            {
                std::ostringstream out;
                MemoryTree tree;
                MemoryValueList values;
                MemoryTable table;
                MemoryForm form{240, 268};
                ScriptedBoxes boxes{out};
                ScriptedDialogs dialogs{out};
                KvoView view{{tree, values, table, form, boxes, dialogs}, runCommand};
                ASSERT_EQ(view.openAtStart(path), kOpenOk);
                view.initialSetUp();
                if (clsHierarchy) view.onCommand(cmd::kHierarchyClsInst);
                // Shows two objects in different places so that items are made for them. The
                // assertion below makes sure that there is a handle to clear; without it the test
                // could pass with nothing done.
                view.showObject(view.database().findById(sys::kUomAlias));
                view.showObject(view.database().findById(sys::kQuery));
                ASSERT_NE(view.itemOf(view.database().findById(sys::kUomAlias)), 0u);
                way.letGo(view, dialogs, other);
                // After a switch the second file is on show, so it is given an item too and has to
                // be cleared when the view closes. After closing or Exit there is no second file.
                if (std::filesystem::exists(other))
                    view.showObject(view.database().findById(sys::kUomAlias));
            }
            EXPECT_EQ(problemsOf(path), "result 0\n");
            if (std::filesystem::exists(other)) {
                EXPECT_EQ(problemsOf(other), "result 0\n");
            }
            // This test has no fixture to clean up for it. Removing a file that was never created
            // does no harm.
            std::remove(path.c_str());
            std::remove(other.c_str());
        }
    }
}

// The tables every front-end reads: each id once, the tool bar places 1 to n, every button
// reachable by its caption, and each display option the only rows with a check mark.
TEST(CommandTable, RowsAreUniqueAndComplete) {
    // Filled from both tables in turn, so an id used once among the commands and again among the
    // form controls is also found: insert then reports false.
    std::set<int> ids;
    std::vector<int> places;
    for (const CommandRow& c : commandRows()) {
        EXPECT_TRUE(ids.insert(c.id).second) << c.id;
        // Place 0 means that the command has no button on the tool bar.
        if (c.toolbarPlace) places.push_back(c.toolbarPlace);
        EXPECT_FALSE(c.separatorBefore && c.menu.empty()) << c.id;
    }
    std::sort(places.begin(), places.end());
    // After sorting, place i + 1 must stand at index i. The places 1, 2, 3 pass, while 1, 3 fail
    // at index 1, and so would 1, 1.
    for (size_t i = 0; i < places.size(); ++i)
        EXPECT_EQ(places[i], static_cast<int>(i) + 1);
    for (const FormControlRow& f : formControlRows()) {
        EXPECT_TRUE(ids.insert(f.id).second) << f.id;
        // Addresses are compared, not contents: the lookup must return the row in the table
        // itself, not an equal copy.
        EXPECT_EQ(&formControlRow(f.control), &f);
        if (f.isButton()) {
            EXPECT_EQ(commandIdByName(f.caption), f.id);
            EXPECT_EQ(buttonRow(f.id), &f);
        }
        EXPECT_EQ(f.isButton(), !f.tooltip.empty()) << f.id;
    }
    // The item menu shows commands the user can name, and no separator at its ends.
    std::span<const int> itemMenu = itemMenuIds();
    ASSERT_FALSE(itemMenu.empty());
    EXPECT_NE(itemMenu.front(), 0);
    EXPECT_NE(itemMenu.back(), 0);
    for (int id : itemMenu) {
        // 0 is a separator in this list, not a command. The checks above keep it from standing
        // first or last.
        if (!id) continue;
        const CommandRow* row = commandRow(id);
        ASSERT_NE(row, nullptr) << id;
        // A row without a menu text is named by its tooltip, and that name must lead back to the
        // same id.
        EXPECT_EQ(commandIdByName(row->text.empty() ? row->tooltip : row->text), id);
    }
    // Each lookup must return null for an id that it does not serve, even though form controls and
    // commands share one range of unique ids.
    EXPECT_EQ(buttonRow(cmd::kTreeControl), nullptr);
    EXPECT_EQ(commandRow(cmd::kNavCls), nullptr);
}

}  // namespace
}  // namespace kvo
