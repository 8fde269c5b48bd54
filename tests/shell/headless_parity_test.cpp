// What the user does on the real widgets reaches the same commands as the same steps of the
// headless front-end (`kvo-tool run`): both leave the same database, show the same messages
// and end with the same tree.
#include <QFile>
#include <QPlainTextEdit>
#include <QRadioButton>

#include "shell/dialogs.h"
#include "shell_fixture.h"

namespace kvo {
namespace {

using test::ShellTest;

// Plays one list of user steps twice, first as a script given to the kvo-tool process, then on the
// live widgets, each time on its own database. Every Step holds both forms, and the small factory
// functions build the two from the same values so that they cannot drift apart. The test then
// compares the message lines, the printed tree and, once the frame is gone and its file is free,
// the dumps of both databases. Steps name objects by fixed ids, so both runs must create objects
// in the same order.
class ShellParityTest;

// One user step: its line in a script of the headless front-end, and the same step done on
// the widgets.
struct Step {
    // Holds the line without its newline, which runHeadless adds.
    std::string script;
    // Gets the fixture as an argument, so a step can be built before the widgets exist.
    std::function<void(ShellParityTest&)> gui;
};

class ShellParityTest : public ShellTest {
  protected:
    // Runs the steps through kvo-tool on `path` and returns what it printed.
    QString runHeadless(const std::vector<Step>& steps, const QString& path) {
        // The script lies in the temporary home folder and is removed with it.
        QString script = homePath() + QStringLiteral("/steps.script");
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly)) return QString();
        for (const Step& s : steps)
            file.write((s.script + "\n").c_str());
        // Printing after the last step puts the final tree into the same output as the messages.
        file.write("print tree\n");
        // Closing flushes the buffered text before the other process reads the file.
        file.close();
        return test::runKvoTool({QStringLiteral("run"), path, script});
    }
    static QString dump(const QString& path) {
        return test::runKvoTool({QStringLiteral("dump"), path});
    }
};

Step select(ObjId id) {
    return {"select " + std::to_string(id), [id](ShellParityTest& t) { t.clickObject(id); }};
}
// Numbers such as "32772" also pass through the lookup by name on the widget side.
Step give(const std::string& name) {
    return {"do " + name, [name](ShellParityTest& t) { t.give(fromUtf8(name)); }};
}
Step edit(const std::string& text) {
    return {"edit " + text,
            [text](ShellParityTest& t) { t.editLabel(QString::fromStdString(text)); }};
}
Step chooseValue(const std::string& text) {
    return {"list " + text,
            [text](ShellParityTest& t) { t.chooseFromList(QString::fromStdString(text)); }};
}
// Unlike chooseValue, which needs an existing list item, this can enter text the list does not
// offer.
Step typeValue(const std::string& text) {
    return {"type " + text,
            [text](ShellParityTest& t) { t.typeIntoList(QString::fromStdString(text)); }};
}
// The item must exist already: unlike select, this does not reveal the object first.
Step expand(ObjId id) {
    return {"expand " + std::to_string(id),
            [id](ShellParityTest& t) { t.treeWidget().expand(t.itemOf(t.byId(id))); }};
}
// Counts the headers as row 0 and column 0, so cell(2, 1) clicks model index (1, 0).
Step cell(int row, int column) {
    return {"cell " + std::to_string(row) + " " + std::to_string(column),
            [row, column](ShellParityTest& t) { t.clickCell(row, column); }};
}
// Goes before the command that asks, because the answer is taken from the queue while the box is
// shown.
Step answerOk() {
    return {"answer ok", [](ShellParityTest& t) { t.queueAnswer(QMessageBox::Ok); }};
}
// Also goes before its command. The fields are for the script, and fill enters the same values on
// the widgets, so the two must agree.
Step dialog(const std::string& fields, std::function<void(QDialog&)> fill) {
    return {"dialog " + fields, [fill](ShellParityTest& t) { t.queueDialog(fill); }};
}

void typeInto(QLineEdit* field, const char* text) {
    field->selectAll();
    QTest::keyClicks(field, QString::fromLatin1(text));
}

// The typical request and more: classes named in the tree editor, values chosen and typed,
// a property attached and re-pointed in the tree and in the table, delete with its question,
// PasteX, Edit Data and Find with their dialogs, cut and paste, a switch of hierarchy and
// back, display options and a navigation button.
std::vector<Step> typicalSession() {
    // The ids these steps produce on a new database. Adding, removing or moving a step that
    // creates objects can shift the later ones.
    const ObjId colorInstances = 258, color = 257, red = 261, blue = 262, car = 264,
                carInstances = 265, beetle = 270, beetleColor = 271, beetleColorRef = 272,
                secondCopy = 277;
    return {
        select(sys::kRoot),
        give("Instance"),
        select(sys::kMyData),
        give("Paste"),
        edit("Color"),
        give("Instance"),
        select(colorInstances),
        give("Paste"),
        edit("Red"),
        select(color),
        give("32772"),
        select(colorInstances),
        give("Paste"),
        edit("Blue"),
        select(sys::kRoot),
        give("Instance"),
        select(sys::kMyData),
        give("Paste"),
        edit("Car"),
        select(color),
        give("= Property Virtual"),
        select(car),
        give("Paste"),
        chooseValue("Red"),
        select(car),
        give("Instance"),
        select(carInstances),
        give("Paste"),
        edit("Beetle"),
        expand(beetle),
        select(beetleColor),
        typeValue("cyan"),
        select(blue),
        answerOk(),
        give("32771"),
        select(beetle),
        give("Copy"),
        select(carInstances),
        dialog("copies=2 depth=1",
               [](QDialog& d) {
                   // The cast to a reference throws when another dialog opens, so a wrong one is
                   // not filled in.
                   auto& pasteX = dynamic_cast<PasteXDialog&>(d);
                   typeInto(pasteX.copiesEdit(), "2");
                   typeInto(pasteX.depthEdit(), "1");
                   test::clickOk(d);
               }),
        give("PasteX..."),
        select(red),
        dialog("text=Crimson",
               [](QDialog& d) {
                   auto& data = dynamic_cast<ObjectDataDialog&>(d);
                   // This editor is not a QLineEdit, so typeInto does not fit; selecting all makes
                   // the typing replace "Red".
                   data.editor()->selectAll();
                   QTest::keyClicks(data.editor(), QStringLiteral("Crimson"));
                   data.okButton()->click();
               }),
        give("Edit Data..."),
        select(sys::kRoot),
        dialog("text=cyan location=1",
               [](QDialog& d) {
                   auto& find = dynamic_cast<FindDialog&>(d);
                   typeInto(find.searchEdit(), "cyan");
                   find.locationButton(1)->click();
                   test::clickOk(d);
               }),
        give("Find..."),
        give("Tree Hierarchy: Cls/Inst"),
        select(red),
        give("Tree Hierarchy: Par/Child"),
        select(secondCopy),
        give("Cut"),
        select(sys::kMyData),
        give("Paste"),
        give("Show Navigation Buttons"),
        select(beetleColorRef),
        give("cls"),
        give("Show Object Class and ID"),
        give("Sort Objects in Tree"),
        select(carInstances),
        cell(2, 1),
        chooseValue("Crimson"),
    };
}

TEST_F(ShellParityTest, TypicalSessionEndsAsInTheHeadlessFrontEnd) {
    std::vector<Step> steps = typicalSession();
    QString headlessDb = homePath() + QStringLiteral("/headless.kvo");
    // Running this first ends the test before any window opens if the tool fails.
    QString printed = runHeadless(steps, headlessDb);
    ASSERT_FALSE(printed.isEmpty()) << "kvo-tool run failed";

    // With no stored database the frame opens the default one, which is dumped at the end.
    ASSERT_TRUE(start());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
    for (const Step& s : steps) {
        SCOPED_TRACE(s.script);
        s.gui(*this);
        // A failed ASSERT inside a helper leaves only that helper, so the loop must stop here
        // before later steps act on a wrong state.
        if (HasFatalFailure()) return;
    }
    std::string guiTree = test::printTree(tree());

    std::vector<std::string> headlessBoxes;
    std::string headlessTree;
    for (const QString& line : printed.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        std::string text = line.toStdString();
        // A match at position 0 is a prefix test. Message lines go to the boxes, dialog lines are
        // dropped because the fixture records none, and the rest is the tree.
        if (text.rfind("message ", 0) == 0)
            headlessBoxes.push_back(text);
        else if (text.rfind("dialog ", 0) != 0)
            headlessTree += text + '\n';
    }
    EXPECT_EQ(boxLines(), headlessBoxes);
    EXPECT_EQ(guiTree, headlessTree);
    // Two runs that both did nothing would also agree; this label needs a Color property that
    // refers to the value renamed from Red.
    EXPECT_NE(guiTree.find(".Color=Crimson"), std::string::npos);

    releaseFrame()->deleteLater();
    // No event loop is running, so the deferred delete is forced here; the frame must release the
    // database before the tool reads it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QString guiDump = dump(defaultDb());
    // A failed dump is empty, and two failures would otherwise compare equal.
    ASSERT_FALSE(guiDump.isEmpty());
    EXPECT_EQ(guiDump, dump(headlessDb));
}

}  // namespace
}  // namespace kvo
