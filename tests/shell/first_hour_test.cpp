// What a new user meets in the first hour, on the real window: New... never replaces the open
// database, a failed Open... leaves the window as it was, a system object opens no label
// editor, and Resize Db... keeps its dialog open on a size it refuses.
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

#include "shell/dialogs.h"
#include "shell_fixture.h"

namespace kvo {
namespace {

using test::ShellTest;

class FirstHourTest : public ShellTest {
  protected:
    // The next file chooser notes the file it proposes and whether Qt would ask before
    // replacing, then takes `file`, or is cancelled when file is empty.
    void chooseNext(const QString& file) {
        queueDialog([this, file](QDialog& d) {
            auto& chooser = dynamic_cast<QFileDialog&>(d);
            proposed_.push_back(chooser.selectedFiles().value(0));
            qtAsks_ |= !chooser.testOption(QFileDialog::DontConfirmOverwrite);
            if (file.isEmpty()) {
                chooser.reject();
                return;
            }
            chooser.selectFile(file);
            static_cast<QDialog&>(chooser).accept();
        });
    }
    QString documents(const char* name) const {
        return homePath() + QStringLiteral("/Documents/") + QString::fromLatin1(name);
    }
    // A change that Undo can take back, its folder selected in an expanded MyData.
    void makeAFolder() {
        clickObject(sys::kMyData);
        give(u"Add Folder");
        editLabel(QStringLiteral("Box"));
        ASSERT_TRUE(frame().action(cmd::kUndo)->isEnabled());
    }
    // What the window shows and can do, to compare before and after a step.
    std::string window() {
        return view().database().getPath() + '\n' + test::printTree(tree()) +
               toUtf8(view().menuText(cmd::kUndo));
    }

    std::vector<QString> proposed_;
    bool qtAsks_ = false;
};

// Ctrl+N proposes the first free name beside the open database; choosing the open database
// says why not and opens the chooser again; replacing another one asks once, by name and
// count, with No the default, and No returns to the chooser.
TEST_F(FirstHourTest, CtrlNNeverReplacesTheOpenDatabase) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
    makeAFolder();
    std::string before = window();

    chooseNext(defaultDb());
    chooseNext(QString());
    QTest::keyClick(&treeWidget(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(proposed_, (std::vector<QString>{documents("Db2.kvo"), documents("Db2.kvo")}));
    ASSERT_EQ(shownBoxes().size(), 1u);
    EXPECT_EQ(shownBoxes()[0].text,
              QStringLiteral("'Db1.kvo' is the database open now. Choose another name for the "
                             "new one."));
    EXPECT_EQ(shownBoxes()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(window(), before);

    Garage ids;
    ASSERT_TRUE(createGarage(documents("Db2.kvo"), ids));
    chooseNext(documents("Db2.kvo"));
    chooseNext(QString());
    QTest::keyClick(&treeWidget(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(proposed_[2], documents("Db3.kvo"));
    EXPECT_EQ(proposed_[3], documents("Db3.kvo"));
    ASSERT_EQ(shownBoxes().size(), 2u);
    const test::ShownBox& question = shownBoxes()[1];
    EXPECT_EQ(question.text,
              QStringLiteral("Replace 'Db2.kvo' (21 objects)? This cannot be undone."));
    EXPECT_EQ(question.icon, QMessageBox::Question);
    EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(question.defaultButton, QMessageBox::No);
    EXPECT_FALSE(qtAsks_) << "the user is asked once, by Kvo";
    EXPECT_EQ(window(), before);
    ObjectDatabase replaced;
    replaced.setPath(pathFromQString(documents("Db2.kvo")));
    ASSERT_EQ(replaced.openReadOnly(), kOpenOk);
    EXPECT_NE(replaced.findById(ids.mini), nullptr) << "Db2.kvo is as it was";
    replaced.closeFile();

    queueAnswer(QMessageBox::Yes);
    chooseNext(documents("Db2.kvo"));
    QTest::keyClick(&treeWidget(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(pathToQString(view().database().getPath()), documents("Db2.kvo"));
    EXPECT_EQ(test::printTree(tree()), "* Root\n  + MyData\n  Queries\n  + System\n");
    EXPECT_EQ(defDb(), documents("Db2.kvo"));
}

// A failed Ctrl+O says why and leaves the window as it was: the database, the tree with its
// selection, Undo, and the commands enabled as before.
TEST_F(FirstHourTest, AFailedCtrlOKeepsTheWindowAsItWas) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
    makeAFolder();
    std::string before = window();
    std::vector<bool> enabled;
    for (const CommandRow& c : commandRows())
        if (QAction* a = frame().action(c.id)) enabled.push_back(a->isEnabled());
    QString text = homePath() + QStringLiteral("/notes.kvo");
    ASSERT_TRUE(sample::writeBytes(pathFromQString(text), std::vector<char>(5000, 'x')));

    chooseNext(text);
    QTest::keyClick(&treeWidget(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(boxLines().size(), 1u);
    EXPECT_EQ(boxLines()[0],
              "message Kvo: Can't open '" + pathFromQString(text) + "': not a Kvo database. -> ok");
    EXPECT_EQ(window(), before);
    EXPECT_TRUE(view().database().isOpen());
    std::vector<bool> after;
    for (const CommandRow& c : commandRows())
        if (QAction* a = frame().action(c.id)) after.push_back(a->isEnabled());
    EXPECT_EQ(after, enabled);
    EXPECT_EQ(defDb(), defaultDb());
    give(u"Undo");
    EXPECT_EQ(test::printTree(tree()).find("Box"), std::string::npos) << "Undo still works";
}

// A second click on the selected Root, and F2 on a system object, say that it cannot be edited
// and open no editor.
TEST_F(FirstHourTest, ASystemObjectOpensNoLabelEditor) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
    QModelIndex root = itemOf(byId(sys::kRoot));
    ASSERT_TRUE(isSelected(root));
    QTest::mouseClick(treeWidget().viewport(), Qt::LeftButton, {},
                      treeWidget().visualRect(root).center());
    // The click on the selected item opens its edit once the double-click time has passed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !boxLines().empty(); }));
    EXPECT_EQ(boxLines(), std::vector<std::string>{"message Kvo: Sys obj not editable -> ok"});
    EXPECT_EQ(labelEditor(), nullptr);

    clickObject(sys::kQueries);
    QTest::keyClick(&treeWidget(), Qt::Key_F2);
    EXPECT_EQ(boxLines().size(), 2u);
    EXPECT_EQ(labelEditor(), nullptr);
}

// Resize Db... keeps its dialog open on a size the database cannot take, naming the smallest
// size it needs, until a size is taken or the dialog is cancelled; the window stays as it was.
TEST_F(FirstHourTest, ARefusedResizeKeepsTheDialogOpenAndTheWindowAsItWas) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
    makeAFolder();
    std::string before = window();
    int32_t size = view().database().sizeBytes();
    int32_t smallest = view().database().smallestSize();
    std::vector<bool> stillOpen;
    queueDialog([&](QDialog& d) {
        auto& dialog = dynamic_cast<ResizeDialog&>(d);
        for (int64_t typed : {int64_t{10000}, int64_t{smallest} - 2, int64_t{4096002}}) {
            dialog.sizeEdit()->setText(QString::number(typed));
            test::clickOk(dialog);
            stillOpen.push_back(dialog.result() != QDialog::Accepted);
        }
        dialog.reject();
    });
    give(u"Resize Db...");
    EXPECT_EQ(stillOpen, (std::vector<bool>{true, true, true}));
    std::string db = pathFromQString(defaultDb());
    std::string tooSmall = "message Kvo: Can't resize '" + db + "': its content needs at least " +
                           std::to_string(smallest) + " bytes. -> ok";
    EXPECT_EQ(boxLines(),
              (std::vector<std::string>{
                  tooSmall,
                  tooSmall,
                  "message Kvo: Can't resize '" + db +
                      "': the size must be a multiple of 4 from 16384 to 2147483644 bytes. -> ok",
              }));
    EXPECT_EQ(window(), before);
    EXPECT_EQ(view().database().sizeBytes(), size);
    EXPECT_TRUE(treeWidget().isExpanded(itemOf(byId(sys::kMyData))));
}

}  // namespace
}  // namespace kvo
