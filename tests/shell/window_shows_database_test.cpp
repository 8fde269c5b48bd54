// The real window keeps showing what the database holds: after every step of a session done on
// the widgets, each item has the label, expander and place a fresh fill gives it, and the
// value list and the table show the values as they now are.
#include <QLineEdit>

#include "shell_fixture.h"

namespace kvo {
namespace {

using test::ShellTest;

class WindowShowsDatabaseTest : public ShellTest {
  protected:
    // The tree as a fresh fill would show it; names the items that differ.
    void expectFresh(const char* step) {
        std::string stale;
        for (const std::u16string& line : view().staleItems())
            stale += toUtf8(line) + '\n';
        EXPECT_EQ(stale, "") << "after " << step;
    }
    void selectAndGive(ObjId id, std::u16string_view command) {
        clickObject(id);
        give(command);
    }
    // Makes a class by instantiating Root in MyData, named in the label editor the paste opens.
    void newClass(const QString& name) {
        selectAndGive(sys::kRoot, u"Instance");
        selectAndGive(sys::kMyData, u"Paste");
        ASSERT_NE(labelEditor(), nullptr);
        EXPECT_EQ(labelEditor()->text(), QStringLiteral("Root"));
        editLabel(name);
    }
    void newInstance(ObjId cls, ObjId instances, const QString& name) {
        selectAndGive(cls, u"Instance");
        selectAndGive(instances, u"Paste");
        editLabel(name);
    }
    int row(ObjId id) { return itemOf(byId(id)).row(); }
    QString labelOf(ObjId id) { return shownLabel(itemOf(byId(id))); }
};

TEST_F(WindowShowsDatabaseTest, TheTypicalSessionShowsEveryChangeAtOnce) {
    const ObjId uomFolder = 16, colorFolder = 256, color = 257, colorInstances = 258, red = 261,
                carFolder = 263, car = 264, carInstances = 265, carAlias = 266, myCar = 268,
                myCarColor = 273, myCarColorRef = 274;
    ASSERT_TRUE(start());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));

    newClass(QStringLiteral("Color"));
    expectFresh("naming Color");
    EXPECT_LT(row(colorFolder), row(uomFolder)) << "the named folder sorts by its new name";
    EXPECT_LT(row(color), row(colorInstances)) << "the class sorts before its Instances";
    newInstance(color, colorInstances, QStringLiteral("Red"));
    newInstance(color, colorInstances, QStringLiteral("Blue"));
    expectFresh("the colours");

    newClass(QStringLiteral("Car"));
    newInstance(car, carInstances, QStringLiteral("MyCar"));
    expectFresh("MyCar");
    EXPECT_LT(row(carFolder), row(colorFolder));

    // Color added to Car and propagated: MyCar gets its expander at once.
    selectAndGive(color, u"= Property Virtual");
    clickObject(car);
    queueAnswer(QMessageBox::Yes);
    give(u"Paste");
    expectFresh("the propagated property");
    EXPECT_TRUE(treeWidget().model()->hasChildren(itemOf(byId(myCar))));

    // The value list's field shows the property's value; a new value shows everywhere.
    clickObject(myCarColor);
    EXPECT_EQ(valueList().lineEdit()->text(), QStringLiteral("Unknown"));
    chooseFromList(QStringLiteral("Red"));
    expectFresh("choosing Red");
    EXPECT_EQ(labelOf(myCarColor), QStringLiteral(".Color=Red"));
    EXPECT_EQ(valueList().lineEdit()->text(), QStringLiteral("Red"));
    EXPECT_EQ(shownCell(0, 0), QStringLiteral("Red"));
    EXPECT_EQ(shownCell(1, 0), QStringLiteral("Red"));

    // A renamed class: its alias shows the new name.
    clickObject(car);
    editLabel(QStringLiteral("Auto"));
    expectFresh("renaming Car");
    EXPECT_EQ(labelOf(carAlias), QStringLiteral("..Auto"));

    // The freed value reference leaves its property's label.
    treeWidget().expand(itemOf(byId(myCarColor)));
    clickObject(myCarColorRef);
    queueAnswer(QMessageBox::Ok);
    give(cmd::kDelete);
    expectFresh("deleting the reference");
    EXPECT_EQ(labelOf(myCarColor), QStringLiteral(".Color"));
    EXPECT_EQ(byId(red)->id, red) << "the value itself stays";
}

}  // namespace
}  // namespace kvo
