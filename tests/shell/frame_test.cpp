// The main frame: its menus, tool bar, shortcuts and status bar, the enable and check rules
// as the user sees them, and how the program ends.
#include <QAction>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <csignal>
#include <set>

#include <sys/resource.h>

#include "shell_fixture.h"
#include "support/view_probe.h"

namespace kvo {
namespace {

using test::ShellTest;

// Each test reads the frame's own actions. menu() finds a top-level menu by its title, openMenu()
// makes a menu refresh what its actions show, and idOf() leads from an action back to its command
// id, so that what is shown can be compared with the command table and with the view's rules.
class ShellFrameTest : public ShellTest {
  protected:
    // Compares with the ampersand in front, so "Edit" finds the menu whose text is "&Edit". The
    // result is null when no title matches, so callers check it before they use it.
    QMenu* menu(const QString& title) {
        for (QAction* a : frame().menuBar()->actions())
            if (a->text() == QLatin1Char('&') + title) return a->menu();
        return nullptr;
    }
    // Opens the menu as the user does and closes it again, so that it shows the rules.
    QMenu* openMenu(const QString& title) {
        QMenu* m = menu(title);
        if (!m) return nullptr;
        // popup() returns at once, where exec() would wait for a choice, so hide() can follow
        // directly. The enabled and checked states stay on the actions after the menu is hidden,
        // and the tests read them there.
        m->popup(frame().mapToGlobal(QPoint(0, 0)));
        m->hide();
        return m;
    }
    // An action whose data holds no number gives 0, so the tests that walk a menu pass over its
    // separators before they compare ids.
    static int idOf(const QAction* a) { return a->data().toInt(); }
};

// actions() lists the entries in the order they are shown, so comparing index by index checks the
// order too. A separator in the tool bar would count as an action and break the count of eight.
TEST_F(ShellFrameTest, CommandBarHoldsFourMenusAndEightButtons) {
    ASSERT_TRUE(start());
    const QList<QAction*> menus = frame().menuBar()->actions();
    const QList<QAction*> buttons = frame().toolBar()->actions();
    // A fatal check, because the loop below indexes both lists up to 3; with fewer menus it would
    // read past the end.
    ASSERT_EQ(menus.size(), 4);
    const char* titles[] = {"File", "Edit", "Tools", "Help"};
    for (int i = 0; i < 4; ++i) {
        // The first letter is the mnemonic: Alt+F, Alt+E, Alt+T, Alt+H.
        EXPECT_EQ(menus[i]->text(), QLatin1Char('&') + QString::fromLatin1(titles[i]));
        // The tooltip is the title without the mnemonic mark: "&File" in the bar, "File" in the
        // tooltip.
        EXPECT_EQ(menus[i]->toolTip(), QString::fromLatin1(titles[i]));
    }
    struct Button {
        int id;
        const char* tooltip;
        const char* status;
    };
    const Button expected[] = {
        {cmd::kToolInstance, "Instance", "Copy Instance into Clipboard."},
        {cmd::kToolProperty, "Property", "Copy Property into Clipboard."},
        {cmd::kToolReference, "Reference", "Copy Reference into Clipboard."},
        {cmd::kToolIncludeRef, "Include Ref", "Copy Inclusion Ref into Clipboard."},
        {cmd::kCut, "Cut", "Cut the selection and put it on the Clipboard"},
        {cmd::kCopy, "Copy", "Copy the selection and put it on the Clipboard"},
        {cmd::kPaste, "Paste", "Insert Clipboard contents"},
        {cmd::kDelete, "Delete", "Delete object."},
    };
    ASSERT_EQ(buttons.size(), 8);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(expected[i].tooltip);
        EXPECT_EQ(idOf(buttons[i]), expected[i].id);
        EXPECT_EQ(buttons[i]->toolTip(), QString::fromLatin1(expected[i].tooltip));
        EXPECT_EQ(buttons[i]->statusTip(), QString::fromLatin1(expected[i].status));
        // The picture is drawn for the screen's density: 16 pixels are 32 at ratio 2.
        QPixmap sharp = buttons[i]->icon().pixmap(QSize(16, 16), 2.0);
        // QPixmap::size() counts device pixels, so 16 logical pixels at ratio 2.0 must give 32.
        EXPECT_EQ(sharp.size(), QSize(32, 32));
        EXPECT_TRUE(test::isDrawn(sharp));
        // A 16-pixel picture merely stretched to 32 would have the right size but no more detail.
        // This builds that stretched picture, and the icon must differ from it. Both are brought
        // to one format first, so that a difference in format alone cannot make them unequal.
        QImage upscaled = buttons[i]->icon().pixmap(QSize(16, 16), 1.0).toImage().scaled(32, 32);
        EXPECT_NE(sharp.toImage().convertToFormat(upscaled.format()), upscaled);
    }
}

// A command works under the busy cursor; the dialogs it asks show the normal one, and none is
// left over afterwards.
TEST_F(ShellFrameTest, CommandsShowTheBusyCursorAndTheirDialogsTheNormalOne) {
    ASSERT_TRUE(start());
    std::vector<Qt::CursorShape> seen;
    // Queued before the command is run, because the dialog is answered while runCommand is still
    // at work; by the time it returns, the step must have noted its cursor.
    queueDialog([&seen](QDialog& d) {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        // With no override cursor the pointer is null. BlankCursor then stands for "none", so the
        // comparison below fails instead of a null pointer being read.
        seen.push_back(cursor ? cursor->shape() : Qt::BlankCursor);
        d.reject();
    });
    frame().runCommand(cmd::kFind);
    // Comparing the whole vector also checks that exactly one dialog was answered.
    EXPECT_EQ(seen, std::vector<Qt::CursorShape>{Qt::ArrowCursor});
    // Override cursors form a stack, and null means it is empty: each one set during the command
    // has been restored.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(ShellFrameTest, StatusBarShowsTheStatusTextOfTheButtonUnderTheMouse) {
    ASSERT_TRUE(start());
    // widgetForAction() gives the button that the tool bar made for the action. Moving onto its
    // centre makes Qt show the action's status tip, with no click and so no command.
    auto hover = [&](int id) {
        QWidget* button = frame().toolBar()->widgetForAction(frame().action(id));
        QTest::mouseMove(button, button->rect().center());
    };
    hover(cmd::kDelete);
    EXPECT_EQ(frame().statusBar()->currentMessage(), QStringLiteral("Delete object."));
    hover(cmd::kCut);
    EXPECT_EQ(frame().statusBar()->currentMessage(),
              QStringLiteral("Cut the selection and put it on the Clipboard"));
}

TEST_F(ShellFrameTest, MenusHoldTheItemsOfTheCommandTableInOrder) {
    // The texts are compared on a fresh start because a change alters them: after Add Folder, for
    // instance, the Undo item reads "Undo Add Folder" and no longer the plain name.
    ASSERT_TRUE(start());
    // Built from the table's rows in their order, so each list fixes the order within its menu.
    // The map itself sorts by title, so the order of the menus is not checked here.
    std::map<QString, QStringList> expected;
    for (const CommandRow& c : commandRows()) {
        // A row without a menu name has no place in the menu bar.
        if (c.menu.empty()) continue;
        QStringList& items = expected[toQString(c.menu)];
        // The mark goes in before the row's own text, so a row B with separatorBefore that follows
        // A gives "A", "-", "B".
        if (c.separatorBefore) items << QStringLiteral("-");
        items << toQString(c.text);
    }
    for (const auto& [title, items] : expected) {
        SCOPED_TRACE(title.toStdString());
        QMenu* m = menu(title);
        ASSERT_NE(m, nullptr);
        QStringList shown;
        for (QAction* a : m->actions()) {
            shown << (a->isSeparator() ? QStringLiteral("-") : a->text());
            if (!a->isSeparator()) {
                // Looking the shown text up by name must lead to the id the action carries, so the
                // name and the action cannot stand for different commands.
                EXPECT_EQ(idOf(a), commandIdByName(toU16(a->text())));
            }
        }
        EXPECT_EQ(shown, items);
    }
}

TEST_F(ShellFrameTest, ShortcutsAreBoundToTheirCommands) {
    ASSERT_TRUE(start());
    auto boundTo = [&](Qt::KeyboardModifiers modifiers, char16_t key) -> QAction* {
        // Qt's key codes for letters are those of the capital letters, 'Z' being 0x5A and
        // Qt::Key_Z alike, so the table's character can be cast directly. A small letter in the
        // table would match no key.
        QKeySequence keys(QKeyCombination(modifiers, Qt::Key(key)));
        for (QAction* a : frame().actions())
            if (a->shortcuts().contains(keys)) return a;
        return nullptr;
    };
    for (const CommandRow& c : commandRows()) {
        // Each row is tried twice, as Ctrl with shortcut and as Ctrl+Shift with shiftShortcut. The
        // first modifier is converted explicitly because both pairs in the list must have the same
        // type.
        for (auto [modifiers, key] :
             {std::pair{Qt::KeyboardModifiers(Qt::ControlModifier), c.shortcut},
              std::pair{Qt::ControlModifier | Qt::ShiftModifier, c.shiftShortcut}}) {
            // Zero means that the row has no key of this kind.
            if (!key) continue;
            QAction* bound = boundTo(modifiers, key);
            ASSERT_NE(bound, nullptr) << char(key);
            EXPECT_EQ(idOf(bound), c.id) << char(key);
        }
    }
}

// Ctrl+Z takes the last change back, selecting the object the command worked on, and Ctrl+Y
// or Ctrl+Shift+Z makes it again, selecting what the command had selected; the Edit menu names the
// step, and with nothing to take back the keys do nothing.
TEST_F(ShellFrameTest, CtrlZUndoesAndCtrlYOrCtrlShiftZRedoes) {
    ASSERT_TRUE(start());
    // Qt matches shortcuts only in the active window, so keys sent any earlier could pass without
    // reaching their command.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
    clickObject(sys::kMyData);
    // Expanded before the tree is printed, so that the folder made below shows in the text and the
    // opening of the branch is not itself a difference.
    treeWidget().expand(itemOf(byId(sys::kMyData)));
    std::string before = test::printTree(tree());
    QAction* undo = frame().action(cmd::kUndo);
    QAction* redo = frame().action(cmd::kRedo);
    EXPECT_FALSE(undo->isEnabled());
    QTest::keyClick(&treeWidget(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(test::printTree(tree()), before);
    EXPECT_TRUE(shownBoxes().empty());

    frame().runCommand(cmd::kAddFolder);
    // Escape gives up only the label edit. The new folder stays, as the next check shows, and the
    // editor no longer takes the keys that follow.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);  // the label editor
    std::string made = test::printTree(tree());
    ASSERT_NE(made, before);
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(undo->text(), QStringLiteral("Undo Add Folder"));
    // With nothing to make again, Redo shows its bare name; the step's name is added once Undo has
    // run.
    EXPECT_EQ(redo->text(), QStringLiteral("Redo"));
    EXPECT_FALSE(redo->isEnabled());

    QTest::keyClick(&treeWidget(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(test::printTree(tree()), before);
    EXPECT_EQ(redo->text(), QStringLiteral("Redo Add Folder"));
    QTest::keyClick(&treeWidget(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(test::printTree(tree()), made);
    // Undone once more so that Ctrl+Shift+Z starts from the same state as Ctrl+Y did. If Shift
    // were ignored, the second key would find nothing to undo and the tree would still lack the
    // folder.
    QTest::keyClick(&treeWidget(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(&treeWidget(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(test::printTree(tree()), made);
    EXPECT_TRUE(shownBoxes().empty());
}

// Ctrl+N and Ctrl+O are New... and Open...: their choosers start in the folder of the open
// database, and the chosen database is opened and becomes "DefDb".
TEST_F(ShellFrameTest, CtrlNAndCtrlOAreNewAndOpen) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
    QString made = homePath() + QStringLiteral("/Documents/made.kvo");
    struct Seen {
        QFileDialog::AcceptMode accept;
        QFileDialog::FileMode mode;
        QString folder;
    };
    std::vector<Seen> seen;
    auto choose = [&](const QString& file) {
        // The step runs later, when a dialog opens, so it keeps its own copy of the file name,
        // whose original may be a temporary. The vector outlives the steps and is held by
        // reference.
        queueDialog([&seen, file](QDialog& d) {
            // A cast to a reference throws when another kind of dialog opens, so a wrong dialog
            // cannot pass for the chooser.
            auto& chooser = dynamic_cast<QFileDialog&>(d);
            seen.push_back(
                {chooser.acceptMode(), chooser.fileMode(), chooser.directory().absolutePath()});
            chooser.selectFile(file);
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the chooser's own version still runs.
            static_cast<QDialog&>(chooser).accept();
        });
    };
    // Both choosers are expected to start here: the database open at the second one, made.kvo,
    // lies in the same folder as the default.
    QString documents = QFileInfo(defaultDb()).absolutePath();
    choose(made);
    QTest::keyClick(&treeWidget(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].accept, QFileDialog::AcceptSave);
    EXPECT_EQ(seen[0].folder, documents);
    EXPECT_EQ(pathToQString(view().database().getPath()), made);
    EXPECT_TRUE(view().database().isOpen());
    EXPECT_EQ(defDb(), made);

    choose(defaultDb());
    QTest::keyClick(&treeWidget(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].mode, QFileDialog::ExistingFile);
    EXPECT_EQ(seen[1].folder, documents);
    EXPECT_EQ(pathToQString(view().database().getPath()), defaultDb());
    EXPECT_EQ(defDb(), defaultDb());

    queueDialog([](QDialog& d) { d.reject(); });
    QTest::keyClick(&treeWidget(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(pathToQString(view().database().getPath()), defaultDb()) << "cancel leaves it";
    EXPECT_TRUE(view().database().isOpen());
}

// A right click on a tree item selects it and opens there the menu of what acts on the item,
// with the enable rules of that item; F10 opens the menu bar.
TEST_F(ShellFrameTest, ARightClickOpensTheItemsMenuAndF10TheMenuBar) {
    test::ShellTest::Garage ids;
    ASSERT_TRUE(startOnGarage(ids));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
    // Sends the event straight to the viewport, then looks for a visible menu among the frame's
    // children. The menu has to open without waiting for a choice, or sendEvent would not return.
    // As the first visible menu is taken, the one before must be hidden first.
    auto rightClick = [&](ObjId id) -> QMenu* {
        QModelIndex item = itemOf(byId(id));
        // visualRect() is empty for an item inside a closed branch, so the item's parent has to be
        // expanded before the click.
        QPoint at = treeWidget().visualRect(item).center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, at,
                                treeWidget().viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(treeWidget().viewport(), &click);
        for (QMenu* m : frame().findChildren<QMenu*>())
            if (m->isVisible()) return m;
        return nullptr;
    };
    clickObject(ids.mini);  // opens the Garage
    QMenu* menu = rightClick(ids.beetle);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(view().selectedObject(), byId(ids.beetle));
    QStringList shown;
    for (QAction* a : menu->actions())
        shown << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(shown, QStringList({"Cut", "Copy", "Paste", "Delete", "-", "Rename", "-", "Find...",
                                  "Where Used..."}));
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        // The view's rule gives the expected value, so this loop holds for whatever object is
        // selected.
        EXPECT_EQ(a->isEnabled(), view().isEnabled(idOf(a))) << a->text().toStdString();
    }
    EXPECT_TRUE(frame().action(cmd::kCut)->isEnabled());
    EXPECT_FALSE(frame().action(cmd::kPaste)->isEnabled()) << "nothing is held";
    // trigger() does nothing on a disabled action, so the editor that opens also shows that Rename
    // was enabled.
    frame().action(cmd::kRename)->trigger();
    ASSERT_NE(labelEditor(), nullptr) << "Rename opens the label editor, as F2 does";
    EXPECT_EQ(labelEditor()->text(), QStringLiteral("Beetle"));
    QTest::keyClick(labelEditor(), Qt::Key_Escape);
    menu->hide();

    menu = rightClick(sys::kRoot);
    ASSERT_NE(menu, nullptr);
    // The same action was enabled for Beetle just above, so the right click on Root must have
    // applied the rules anew.
    EXPECT_FALSE(frame().action(cmd::kCut)->isEnabled()) << "Root cannot be cut";
    menu->hide();

    QTest::keyClick(&frame(), Qt::Key_F10);
    EXPECT_EQ(frame().menuBar()->activeAction(), frame().menuBar()->actions().value(0));
}

// The window's title names the open database, and marks it while a change could not be
// written; New... and Open... change it, and a failed Open... leaves it as it was.
TEST_F(ShellFrameTest, TheTitleNamesTheOpenDatabase) {
    ASSERT_TRUE(start());
    EXPECT_EQ(frame().windowTitle(), QStringLiteral("Db1.kvo - Kvo"));
    auto choose = [&](const QString& file) {
        queueDialog([file](QDialog& d) {
            auto& chooser = dynamic_cast<QFileDialog&>(d);
            chooser.selectFile(file);
            static_cast<QDialog&>(chooser).accept();
        });
    };
    choose(homePath() + QStringLiteral("/Documents/Second.kvo"));
    give(cmd::kNewDb);
    EXPECT_EQ(frame().windowTitle(), QStringLiteral("Second.kvo - Kvo"));
    choose(defaultDb());
    give(cmd::kOpenDb);
    EXPECT_EQ(frame().windowTitle(), QStringLiteral("Db1.kvo - Kvo"));

    // Past the limit on the size of files every write fails, as on a full disk.
    struct rlimit unlimited;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    struct rlimit none = unlimited;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without special rights.
    none.rlim_cur = 0;
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error the program can handle, so it must be set before the limit is.
    auto oldSignal = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    clickObject(sys::kMyData);
    give(cmd::kAddFolder);
    // Put back before anything is checked: a failed ASSERT leaves the test at once, and the limit
    // would then still hold for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &unlimited);
    signal(SIGXFSZ, oldSignal);
    // The folder exists in the open database though its write failed, and this is the state that
    // the star in the title marks.
    ASSERT_TRUE(view().changesUnwritten());
    EXPECT_EQ(frame().windowTitle(), QStringLiteral("*Db1.kvo - Kvo"));
    QTest::keyClick(labelEditor(), Qt::Key_Return);  // a change that writes both
    EXPECT_FALSE(view().changesUnwritten());
    EXPECT_EQ(frame().windowTitle(), QStringLiteral("Db1.kvo - Kvo"));

    QString notADatabase = homePath() + QStringLiteral("/Documents/notes.kvo");
    QFile notes(notADatabase);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("notes");
    // Closing writes the buffered text out, so that Open... finds the five bytes in the file.
    notes.close();
    choose(notADatabase);
    give(cmd::kOpenDb);
    ASSERT_TRUE(view().database().isOpen()) << "a failed Open... keeps the database open";
    EXPECT_EQ(frame().windowTitle(), QStringLiteral("Db1.kvo - Kvo"));
}

// Help holds the User Guide (F1), which opens the guide shipped with the program in the
// desktop's viewer or says why it cannot, and About.
TEST_F(ShellFrameTest, HelpOpensTheUserGuideOrSaysWhyNot) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
    QMenu* help = menu(QStringLiteral("Help"));
    ASSERT_NE(help, nullptr);
    QStringList items;
    for (QAction* a : help->actions())
        items << a->text();
    EXPECT_EQ(items, QStringList({"User Guide", "About"}));
    EXPECT_EQ(frame().action(cmd::kUserGuide)->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(idOf(help->actions().value(1)), cmd::kAbout);

    // The offscreen platform has no viewer.
    QTest::keyClick(&treeWidget(), Qt::Key_F1);
    ASSERT_EQ(shownBoxes().size(), 1u);
    // Only the beginning is compared, since the reason after the colon depends on the platform.
    EXPECT_TRUE(shownBoxes()[0].text.startsWith(QStringLiteral("Can't open the User Guide: ")));
    EXPECT_EQ(shownBoxes()[0].icon, QMessageBox::Critical);

    // From here on the URLs handed to the desktop are noted in opened. It is made only after the
    // first F1, so that the first attempt really fails.
    test::OpenedUrls opened;
    QTest::keyClick(&treeWidget(), Qt::Key_F1);
    // The one box is still that of the failed attempt above, so the count stays at 1 and does not
    // return to 0.
    EXPECT_EQ(shownBoxes().size(), 1u) << "no message when it opens";
    ASSERT_EQ(opened.urls.size(), 1);
    QFileInfo guide(opened.urls[0].toLocalFile());
    EXPECT_TRUE(guide.exists());
    EXPECT_TRUE(guide.fileName() == QStringLiteral("README.html") ||
                guide.fileName() == QStringLiteral("README.md"))
        << guide.filePath().toStdString();
}

// Every button of the tool bar and of the form says what it does when the mouse rests on it.
TEST_F(ShellFrameTest, EveryButtonHasATooltip) {
    ASSERT_TRUE(start());
    for (QAction* a : frame().toolBar()->actions())
        EXPECT_FALSE(a->toolTip().isEmpty()) << idOf(a);
    int buttons = 0;
    for (const FormControlRow& row : formControlRows()) {
        if (!row.isButton()) continue;
        ++buttons;
        QPushButton* b = frame().form().button(row.id);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->toolTip(), toQString(row.tooltip));
        // Equality with the table is not enough, because an empty tooltip in the row would match
        // an empty one on the button.
        EXPECT_FALSE(b->toolTip().isEmpty()) << b->text().toStdString();
    }
    // Guards the loop itself: if no row counted as a button, it would have checked nothing and
    // passed. The sum is 1 + 8 = 9.
    EXPECT_EQ(buttons, 9) << "S and the eight navigation buttons";
    EXPECT_EQ(frame().form().button(cmd::kApplyButton)->toolTip(),
              QStringLiteral("Set the Value Typed"));
    // The table's corner button is reached through the table and not by a row id, so it is checked
    // apart from the loop.
    QAbstractButton* corner = frame().form().table().corner();
    ASSERT_NE(corner, nullptr);
    EXPECT_FALSE(corner->toolTip().isEmpty());
}

TEST_F(ShellFrameTest, MenusShowTheEnableAndCheckRulesWhenTheyOpen) {
    test::ShellTest::Garage ids;
    ASSERT_TRUE(startOnGarage(ids));
    auto enabled = [&](int id) { return frame().action(id)->isEnabled(); };
    auto checked = [&](int id) { return frame().action(id)->isChecked(); };
    // Root is selected: it cannot be cut or copied, and nothing is held to paste.
    openMenu(QStringLiteral("Edit"));
    EXPECT_FALSE(enabled(cmd::kCut));
    EXPECT_FALSE(enabled(cmd::kCopy));
    EXPECT_FALSE(enabled(cmd::kPaste));
    EXPECT_FALSE(enabled(cmd::kTogglePropType));
    EXPECT_TRUE(enabled(cmd::kFind));
    openMenu(QStringLiteral("Tools"));
    EXPECT_TRUE(checked(cmd::kHierarchyParChild));
    EXPECT_FALSE(checked(cmd::kHierarchyClsInst));
    EXPECT_TRUE(checked(cmd::kShowIcons));
    EXPECT_TRUE(checked(cmd::kShowProperties));
    EXPECT_FALSE(checked(cmd::kShowClassAndId));
    EXPECT_FALSE(checked(cmd::kShowDebugInfo));
    EXPECT_FALSE(checked(cmd::kShowNavButtons));
    EXPECT_TRUE(checked(cmd::kSortTree));
    // Exactly the eight display options carry a check mark.
    const std::set<int> options = {
        cmd::kHierarchyParChild, cmd::kHierarchyClsInst, cmd::kShowIcons,      cmd::kShowProperties,
        cmd::kShowClassAndId,    cmd::kShowDebugInfo,    cmd::kShowNavButtons, cmd::kSortTree};
    for (QAction* m : frame().menuBar()->actions()) {
        for (QAction* a : m->menu()->actions()) {
            if (a->isSeparator()) continue;
            // count() on a set gives 0 or 1, so the check works both ways: an option without a
            // check mark fails, and so does any other command that has one.
            EXPECT_EQ(a->isCheckable(), options.count(idOf(a)) == 1) << a->text().toStdString();
        }
    }
    EXPECT_FALSE(enabled(cmd::kCascadePropagate));

    // A change the frame was not told of shows when the menu opens.
    view().showObject(byId(ids.carColor));
    // Written directly into the view's state and not through a command, so the frame gets no
    // notice and only opening the menu can bring its actions up to date.
    probe(view()).clsHierarchy() = true;
    openMenu(QStringLiteral("Edit"));
    // Cut and kTogglePropType were both disabled when this menu was opened for Root, so states
    // left from that opening would fail here.
    EXPECT_TRUE(enabled(cmd::kCut));
    EXPECT_TRUE(enabled(cmd::kTogglePropType));
    EXPECT_FALSE(enabled(cmd::kEditQty));
    EXPECT_FALSE(enabled(cmd::kEditData));
    openMenu(QStringLiteral("Tools"));
    EXPECT_TRUE(checked(cmd::kHierarchyClsInst));
    EXPECT_FALSE(checked(cmd::kHierarchyParChild));
    // Switched back by hand, as it was switched on by hand, before every menu is compared with the
    // view.
    probe(view()).clsHierarchy() = false;

    // Every action shows the view's own rule.
    for (QAction* m : frame().menuBar()->actions()) {
        // Each menu is opened before its actions are read, since they may still show the state
        // from an earlier opening.
        m->menu()->popup(QPoint(0, 0));
        m->menu()->hide();
        for (QAction* a : m->menu()->actions()) {
            if (a->isSeparator()) continue;
            EXPECT_EQ(a->isEnabled(), view().isEnabled(idOf(a))) << a->text().toStdString();
            EXPECT_EQ(a->isChecked(), view().isChecked(idOf(a))) << a->text().toStdString();
        }
    }
}

TEST_F(ShellFrameTest, ToolBarFollowsTheSelectionAndCommands) {
    test::ShellTest::Garage ids;
    ASSERT_TRUE(startOnGarage(ids));
    // No menu is opened in this test, so the states must follow the selection and the commands by
    // themselves.
    EXPECT_FALSE(frame().action(cmd::kCut)->isEnabled());
    clickObject(ids.beetle);
    EXPECT_TRUE(frame().action(cmd::kCut)->isEnabled());
    EXPECT_FALSE(frame().action(cmd::kPaste)->isEnabled());
    give(cmd::kCopy);
    // The selection has not changed since Paste was found disabled, so the Copy command alone must
    // have refreshed the button.
    EXPECT_TRUE(frame().action(cmd::kPaste)->isEnabled());

    give(u"Show Object Class and ID");
    EXPECT_TRUE(frame().action(cmd::kShowClassAndId)->isChecked());
    EXPECT_TRUE(probe(view()).showClassAndId());
    give(u"Show Navigation Buttons");
    EXPECT_TRUE(frame().action(cmd::kShowNavButtons)->isChecked());
    EXPECT_TRUE(frame().form().button(cmd::kNavParent)->isVisible());
    // Choosing the hierarchy already shown keeps its check mark.
    give(u"Tree Hierarchy: Par/Child");
    // Outside an exclusive group, Qt flips the mark of a checkable action when it is triggered.
    // The view's rule has to be applied again afterwards, or the hierarchy in use would lose its
    // mark.
    EXPECT_TRUE(frame().action(cmd::kHierarchyParChild)->isChecked());
}

TEST_F(ShellFrameTest, ExitCommitsTheLabelEditThenEnds) {
    test::ShellTest::Garage ids;
    ASSERT_TRUE(startOnGarage(ids));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
    clickObject(ids.beetle);
    QTest::keyClick(&treeWidget(), Qt::Key_F2);
    QLineEdit* editor = labelEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("Beetle"));
    // Selects the old text so that the typing replaces it; otherwise "Herbie" could be added to
    // "Beetle".
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Herbie"));
    // Sent to the editor, which has the keyboard, and with no Return before it, so only Exit can
    // be what commits the new label.
    QTest::keyClick(editor, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(labelEditor(), nullptr);
    // Exit only sets a request here. The view and its database stay usable, and the checks below
    // depend on that.
    EXPECT_TRUE(view().exitRequested());
    std::u16string value;
    // A closed editor does not tell whether the text was kept or dropped, so the value is read
    // from the object itself and then from the tree's label.
    view().obj().ObjData_getAsStr(byId(ids.beetle), value);
    EXPECT_EQ(value, u"Herbie");
    EXPECT_EQ(shownLabel(itemOf(byId(ids.beetle))), QStringLiteral("Herbie"));
    EXPECT_TRUE(view().database().isOpen()) << "Exit leaves closing to the end of the program";
}

}  // namespace
}  // namespace kvo
