// The commands against a fake of the services they reach the view through: no tree, no table,
// no KvoView; the fake records what a command asks the view to show and says, so each family
// can be read and checked for what it does to the view alone.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "headless/memory_form.h"
#include "storage/text.h"
#include "support/temp_db.h"
#include "view/command_services.h"

namespace kvo {
namespace {

// The services on a real database, with a selection set by the test and every request for the
// tree written as a line: "insert Parent Child", "remove X", "select X", "edit X", "label X".
// An object's item handle is its id; a message box prints and takes the queued answers.
class FakeServices : public CommandServices {
  public:
    FakeServices(ObjectDatabase& db, std::ostream& out) : db_(db), boxes_(out), dialogs_(out) {}

    ObjectRecord* selected = nullptr;
    bool clsHierarchy = false;
    ItemHandle sibling = 0;
    std::vector<std::string> calls;
    std::ostringstream shown;

    void queue(Answer answer) { boxes_.queue(answer); }

    ObjectDatabase& database() override { return db_; }
    Obj& obj() override { return db_.obj(); }
    CommandState& state() override { return state_; }
    bool classHierarchyShown() const override { return clsHierarchy; }
    bool readOnly() const override { return false; }

    ObjectRecord* selectedObject() const override { return selected; }
    void showObject(ObjectRecord* o) override { note("show", o), selected = o; }
    void selectTreeItem(ObjectRecord* o) override { note("select", o), selected = o; }
    ItemHandle itemOf(const ObjectRecord* o) const override { return o ? Obj::getId(o) : 0; }
    ObjectRecord* objectOf(ItemHandle item) const override { return db_.findById(item); }
    ItemHandle siblingItemOf(const ObjectRecord*) const override { return sibling; }
    void updateForSelection() override { calls.push_back("update"); }
    void refreshSelectionViews() override { calls.push_back("refresh"); }

    void insertTreeItem(ObjectRecord* parent, ObjectRecord* child) override {
        calls.push_back("insert " + label(parent) + " " + label(child));
    }
    void removeTreeItem(ObjectRecord* o) override { note("remove", o); }
    void refillChildren(ObjectRecord* o) override { note("refill", o); }
    void revealObject(ObjectRecord* o) override { note("reveal", o); }
    void refreshLabel(ObjectRecord* o) override { note("label", o); }
    void refreshItem(ObjectRecord* o) override { note("item", o); }
    void editLabel(ObjectRecord* o) override { note("edit", o); }
    void dropItemsOfFreedObjects() override { calls.push_back("drop freed"); }
    void showStepChanges(bool afresh) override { calls.push_back(afresh ? "afresh" : "changes"); }

    void info(std::u16string_view text, Icon icon) override {
        boxes_.show(text, u"Kvo", Buttons::kOk, icon);
    }
    Answer ask(std::u16string_view text, Buttons buttons, std::u16string_view caption) override {
        return boxes_.show(text, caption, buttons, Icon::kQuestion);
    }
    MessageBoxes& boxes() override { return boxes_; }
    Dialogs& dialogs() override { return dialogs_; }
    const TableControl* propertyTable() const override { return nullptr; }
    std::string exportFolder() const override { return ::testing::TempDir(); }

    void switchDatabase(const std::string& path) override { calls.push_back("switch " + path); }
    void reportOpenFailure(const Database&, const std::string& path, int, int32_t) override {
        calls.push_back("failed " + path);
    }
    void commitChanges() override { calls.push_back("commit"); }
    void moveRecords(const std::function<void()>& move, bool) override {
        calls.push_back("move");
        move();
    }
    bool changesUnwritten() const override { return false; }
    void setChangesUnwritten(bool) override {}

  private:
    std::string label(const ObjectRecord* o) const {
        std::u16string text;
        db_.obj().ObjData_getAsStr(o, text);
        return toUtf8(text);
    }
    void note(const std::string& what, const ObjectRecord* o) {
        calls.push_back(what + " " + label(o));
    }

    ObjectDatabase& db_;
    CommandState state_;
    ScriptedBoxes boxes_;
    ScriptedDialogs dialogs_;
};

class CommandServicesTest : public test::TempDbTest {
  protected:
    std::ostringstream out_;
    FakeServices view_{db_, out_};

    std::string said() {
        std::string s = out_.str();
        out_.str("");
        return s;
    }
};

// A refusal says why and asks nothing of the tree.
TEST_F(CommandServicesTest, RefusalsSayWhyAndLeaveTheTreeAlone) {
    ObjectRecord* color = newCls(u"Color");
    struct Case {
        const char* name;
        ObjectRecord* selected;
        bool clsHierarchy;
        int clipMode;
        void (*run)(CommandServices&);
        const char* message;
    };
    const Case cases[] = {
        {"cut Root", byId(sys::kRoot), false, ClipNone,
         [](CommandServices& v) { cutOrCopy(v, true); }, "Can't cut this object"},
        {"paste with nothing held", myData(), false, ClipNone, paste,
         "Please Cut/Copy/Inst/Ref prior to Paste"},
        {"PasteX of a cut object", myData(), false, ClipCut, pasteX, "Invalid PasteX"},
        {"folder in the class hierarchy", myData(), true, ClipNone, addFolder,
         "Invalid in class hierarchy."},
        {"inclusion of an alias", obj_.findClsAlias(color), false, ClipNone,
         [](CommandServices& v) { copyAs(v, ClipIncRef); },
         "Can't use obj to make inc ref. Select entity."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view_.selected = c.selected;
        view_.clsHierarchy = c.clsHierarchy;
        view_.state().clipObj = color;
        view_.state().clipMode = c.clipMode;
        c.run(view_);
        EXPECT_NE(said().find(c.message), std::string::npos);
        EXPECT_EQ(view_.calls, std::vector<std::string>{});
    }
}

// Paste of a cut object moves it, asks the view to show it in its new place and empties the
// clipboard.
TEST_F(CommandServicesTest, PasteOfACutObjectMovesItsItemAndEmptiesTheClipboard) {
    ObjectRecord* folderCls = byId(sys::kFolder);
    ObjectRecord* shelf = valued(folderCls, myData(), u"Shelf");
    ObjectRecord* box = valued(folderCls, myData(), u"Box");
    view_.selected = box;
    cutOrCopy(view_, true);
    view_.selected = shelf;
    paste(view_);
    EXPECT_EQ(obj_.parentOf(box), shelf);
    EXPECT_EQ(view_.calls,
              (std::vector<std::string>{"remove Box", "insert Shelf Box", "select Box"}));
    EXPECT_EQ(view_.state().clipMode, ClipNone);
    EXPECT_EQ(view_.state().heldObject(), nullptr);
}

// Delete asks first, drops the items of what it freed and selects the neighbour the view
// names, else the parent; Cancel changes nothing.
TEST_F(CommandServicesTest, DeleteConfirmsThenSelectsTheNeighbourOrTheParent) {
    ObjectRecord* folderCls = byId(sys::kFolder);
    ObjectRecord* shelf = valued(folderCls, myData(), u"Shelf");
    ObjectRecord* box = valued(folderCls, shelf, u"Box");
    ObjectRecord* crate = valued(folderCls, shelf, u"Crate");

    view_.selected = box;
    view_.queue(Answer::kCancel);
    deleteSelected(view_);
    EXPECT_EQ(obj_.parentOf(box), shelf);
    EXPECT_EQ(view_.calls, std::vector<std::string>{});

    view_.sibling = Obj::getId(crate);
    view_.queue(Answer::kOk);
    deleteSelected(view_);
    EXPECT_NE(said().find("Delete 'Box'?"), std::string::npos);
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"drop freed", "select Crate"}));

    view_.calls.clear();
    view_.sibling = 0;
    view_.queue(Answer::kOk);
    deleteSelected(view_);
    EXPECT_EQ(view_.calls, (std::vector<std::string>{"drop freed", "select Shelf"}));
    EXPECT_EQ(obj_.firstChildOf(shelf), nullptr);
}

}  // namespace
}  // namespace kvo
