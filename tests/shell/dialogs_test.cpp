// The dialogs: their defaults, their validation and what they hand back; the file choosers.
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableWidget>
#include <optional>

#include "shell/dialogs.h"
#include "shell/qt_boxes.h"
#include "shell/qt_dialogs.h"
#include "shell_fixture.h"
#include "view/size_text.h"

namespace kvo {
namespace {

// Message boxes that only record what they were asked to show.
class RecordedBoxes : public MessageBoxes {
  public:
    // Copies both texts, since a view is good only while the caller's string lives, and returns
    // the preset answer at once, so a dialog under test never waits for a user. The buttons
    // offered are not recorded.
    Answer show(std::u16string_view text, std::u16string_view caption, Buttons,
                Icon icon) override {
        shown.push_back({std::u16string(caption), std::u16string(text), icon});
        return answer;
    }
    struct Shown {
        std::u16string caption;
        std::u16string text;
        Icon icon;
    };
    std::vector<Shown> shown;
    // Set before the call that asks; No is what a test gets that sets nothing.
    Answer answer = Answer::kNo;
};

// The framework builds a new fixture for each test, so the recorded boxes start empty and their
// count can be compared exactly.
class ShellDialogsTest : public ::testing::Test {
  protected:
    RecordedBoxes boxes_;
};

TEST_F(ShellDialogsTest, ObjectDataTakesUpTo255Characters) {
    ObjectDataDialog dialog(QStringLiteral("Unknown"), boxes_, nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Object Data"));
    EXPECT_EQ(dialog.editor()->toPlainText(), QStringLiteral("Unknown"));

    // One character over the limit; the second half of the test cuts the same text to 255, the
    // longest that is taken.
    QString tooLong(256, QLatin1Char('x'));
    dialog.editor()->setPlainText(tooLong);
    dialog.okButton()->click();
    // The result of a dialog stays at its starting value, 0, until it is finished, so this shows
    // that OK did not close it.
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].text, u"Data is longer than 255 chars");
    EXPECT_EQ(boxes_.shown[0].caption, u"Kvo");
    EXPECT_EQ(boxes_.shown[0].icon, Icon::kNone);
    EXPECT_EQ(dialog.editor()->toPlainText(), tooLong) << "the text stays for correcting";

    dialog.editor()->setPlainText(tooLong.left(255));
    dialog.okButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.text(), tooLong.left(255));
    // Still the one box from the first try: the accepted text raised no second one.
    EXPECT_EQ(boxes_.shown.size(), 1u);
}

TEST_F(ShellDialogsTest, ObjectDataEnterPressesOkAndCancelReturnsNothing) {
    ObjectDataDialog dialog(QStringLiteral("Red"), boxes_, nullptr);
    // The key goes to the editor itself, where a plain text edit would start a new line; the
    // unchanged text below shows that none was added.
    QTest::keyClick(dialog.editor(), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.text(), QStringLiteral("Red"));

    ObjectDataDialog cancelled(QStringLiteral("Red"), boxes_, nullptr);
    cancelled.editor()->setPlainText(QStringLiteral("Blue"));
    cancelled.cancelButton()->click();
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    // Empty, neither the typed Blue nor the Red it started with, so a caller cannot take a
    // cancelled edit for a value.
    EXPECT_TRUE(cancelled.text().isEmpty());
}

TEST_F(ShellDialogsTest, ObjectDataPlacesItsControlsOnceOpen) {
    ObjectDataDialog dialog(QString(), boxes_, nullptr);
    QRect before = dialog.okButton()->geometry();
    dialog.resize(300, 200);
    EXPECT_EQ(dialog.okButton()->geometry(), before) << "nothing moves before the dialog opens";
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Read back instead of assuming 300 by 200, since the window system may give another size.
    int w = dialog.width();
    int h = dialog.height();
    // At 300 by 200 the editor is 290 by 162 at (5, 5), OK stands at (140, 172) and Cancel at
    // (220, 172). That leaves 5 pixels between the editor and the buttons, between the two
    // buttons, and to the right and bottom edges.
    EXPECT_EQ(dialog.editor()->geometry(), QRect(5, 5, w - 10, h - 38));
    EXPECT_EQ(dialog.okButton()->geometry(), QRect(w - 160, h - 28, 75, 23));
    EXPECT_EQ(dialog.cancelButton()->geometry(), QRect(w - 80, h - 28, 75, 23));
    dialog.resize(w + 40, h + 30);
    // Delivers events still waiting in the queue, so the controls have their new places before
    // they are read.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dialog.cancelButton()->geometry(),
              QRect(dialog.width() - 80, dialog.height() - 28, 75, 23));
    dialog.reject();
}

TEST_F(ShellDialogsTest, PasteXTakesIntegersFromOneToAMillion) {
    struct Case {
        const char* copies;
        const char* depth;
        bool accepted;
    };
    // Both fields are held to the same range: 0 and 1000001 lie just outside it, and 1000000 in
    // both is still taken. Digits followed by letters are refused as a whole, not read as 12,
    // while blanks around a number do no harm.
    const Case cases[] = {
        {"0", "1", false},
        {"1", "1000001", false},
        {"", "1", false},
        {"x", "1", false},
        {"12abc", "1", false},
        {"-3", "1", false},
        {"1000000", "1000000", true},
        {" 7 ", "2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.copies) + " / " + c.depth);
        // The recorder outlives each round of the loop, so it is emptied for the count of 0 or 1
        // below.
        boxes_.shown.clear();
        PasteXDialog dialog(boxes_, nullptr);
        EXPECT_EQ(dialog.copiesEdit()->text(), QStringLiteral("1"));
        EXPECT_EQ(dialog.depthEdit()->text(), QStringLiteral("1"));
        dialog.copiesEdit()->setText(QString::fromLatin1(c.copies));
        dialog.depthEdit()->setText(QString::fromLatin1(c.depth));
        test::clickOk(dialog);
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
        // One box for each refused pair, and none when both fields are good.
        EXPECT_EQ(boxes_.shown.size(), c.accepted ? 0u : 1u);
        if (!c.accepted) {
            EXPECT_EQ(boxes_.shown[0].text, u"Please enter an integer between 1 and 1000000.");
        } else {
            EXPECT_EQ(dialog.copies(), QString::fromLatin1(c.copies).trimmed().toInt());
            EXPECT_EQ(dialog.depth(), QString::fromLatin1(c.depth).toInt());
        }
    }
}

TEST_F(ShellDialogsTest, PasteXGivesTheFocusBackToTheWrongField) {
    PasteXDialog dialog(boxes_, nullptr);
    dialog.show();
    // A widget has the focus only while its window is active, so being shown is not enough for the
    // check below.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // The copies field keeps its valid default of 1, so the focus has to go to the second field
    // and not simply to the first.
    dialog.depthEdit()->setText(QStringLiteral("0"));
    test::clickOk(dialog);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.depthEdit()->hasFocus());
    dialog.reject();
}

// The dialog starts at the current size, shows the figures, and reads bytes or megabytes.
TEST_F(ShellDialogsTest, ResizeTakesBytesOrMegabytes) {
    // An empty string means that the size is taken, so each refusal in this test comes from
    // reading the text and not from the check.
    SizeCheck takesAll = [](int64_t) { return std::u16string(); };
    struct Case {
        const char* text;
        int64_t size;  // -1: refused
    };
    // A megabyte is 1000000 bytes here and its unit may be in either case, so 1.5mb gives 1500000.
    // 2.0000005 MB would be 2000000.5 bytes, no whole number, and is refused, as are a fraction of
    // plain bytes, a negative number, an empty field and the unit KB.
    const Case cases[] = {
        {"4096000", 4096000}, {" 4 MB ", 4000000}, {"1.5mb", 1500000},
        {"2.0000005 MB", -1}, {"4 KB", -1},        {"", -1},
        {"-8", -1},           {"1.5", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        boxes_.shown.clear();
        ResizeDialog dialog({1024000, 40000, 32640}, takesAll, boxes_, nullptr);
        EXPECT_EQ(dialog.sizeEdit()->text(), QStringLiteral("1024000"));
        QStringList labels;
        // Looks through all labels instead of naming one, so the figures may move within the
        // dialog. The bar put between the texts keeps digits of neighbouring labels from running
        // together into a false match.
        for (QLabel* l : dialog.findChildren<QLabel*>())
            labels << l->text();
        // The figure is expected in the user's number format, which may separate the thousands,
        // while the edit field holds plain digits.
        EXPECT_TRUE(labels.join(u'|').contains(QLocale().toString(32640)));
        dialog.sizeEdit()->setText(QString::fromLatin1(c.text));
        test::clickOk(dialog);
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.size >= 0);
        if (c.size >= 0) {
            EXPECT_EQ(dialog.size(), c.size);
            EXPECT_TRUE(boxes_.shown.empty());
        } else {
            ASSERT_EQ(boxes_.shown.size(), 1u);
            EXPECT_EQ(boxes_.shown[0].text, kSizeTextHelp);
        }
    }
}

// A size the check refuses gets the check's message with the stop icon, and the dialog stays
// open with the size selected for another try until a size is taken.
TEST_F(ShellDialogsTest, ResizeStaysOpenWhileTheCheckRefusesTheSize) {
    std::vector<int64_t> checked;
    SizeCheck check = [&](int64_t bytes) {
        checked.push_back(bytes);
        // The refusal is the text itself: 10000 is below 32640 and gets the message, 2000000 gets
        // the empty string and passes.
        return bytes < 32640 ? std::u16string(u"Needs 32640 bytes.") : std::u16string();
    };
    ResizeDialog dialog({1024000, 40000, 32640}, check, boxes_, nullptr);
    dialog.show();
    // Needed for the focus check further down, which holds only in an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.sizeEdit()->setText(QStringLiteral("10000"));
    test::clickOk(dialog);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].text, u"Needs 32640 bytes.");
    EXPECT_EQ(boxes_.shown[0].icon, Icon::kStop);
    EXPECT_TRUE(dialog.sizeEdit()->hasFocus());
    EXPECT_EQ(dialog.sizeEdit()->selectedText(), QStringLiteral("10000"));

    dialog.sizeEdit()->setText(QStringLiteral("2 MB"));
    test::clickOk(dialog);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.size(), 2000000);
    // The check ran once for each OK and was handed bytes, not the text typed: "2 MB" arrived as
    // 2000000.
    EXPECT_EQ(checked, (std::vector<int64_t>{10000, 2000000}));
    EXPECT_EQ(boxes_.shown.size(), 1u);
}

TEST_F(ShellDialogsTest, FindStartsFromItsDefaultsAndHandsBackWhatWasChosen) {
    ObjectRecord red{};
    ObjectRecord amber{};
    ObjectRecord blue{};
    // Given out of order and in mixed case on purpose. The list sorts without regard to case,
    // giving amber, Blue, Red; an order by character code would put amber last.
    FindDialog::Properties properties = {{u"Red", &red}, {u"amber", &amber}, {u"Blue", &blue}};
    // The second round builds a new dialog and runs the same checks of the defaults, which would
    // fail if a choice were kept between openings.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        FindDialog dialog(properties, nullptr);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("FIND"));
        EXPECT_TRUE(dialog.searchEdit()->text().isEmpty());
        EXPECT_EQ(dialog.searchEdit()->maxLength(), 254);
        EXPECT_TRUE(dialog.methodButton(0)->isChecked());
        EXPECT_TRUE(dialog.locationButton(0)->isChecked());
        EXPECT_FALSE(dialog.exactCase()->isChecked());
        EXPECT_FALSE(dialog.exactText()->isChecked());
        QComboBox* list = dialog.propertyList();
        EXPECT_FALSE(list->isEditable());
        // With -1 the user has to pick a property; the first of the sorted list is not
        // preselected.
        EXPECT_EQ(list->currentIndex(), -1) << "no property is chosen";
        ASSERT_EQ(list->count(), 3);
        EXPECT_EQ(list->itemText(0), QStringLiteral("amber"));
        EXPECT_EQ(list->itemText(1), QStringLiteral("Blue"));
        EXPECT_EQ(list->itemText(2), QStringLiteral("Red"));
        EXPECT_EQ(dialog.methodButton(0)->text(), QStringLiteral("by object data"));
        EXPECT_EQ(dialog.locationButton(2)->text(), QStringLiteral("all but children"));

        // What the first opening chooses does not carry over to the second.
        QTest::keyClicks(dialog.searchEdit(), QStringLiteral("12"));
        dialog.methodButton(2)->click();
        dialog.locationButton(1)->click();
        dialog.exactCase()->click();
        // Entry 1 of the sorted list is Blue, but entry 1 of the properties passed in is amber.
        // The check of r.property below thus shows that the list position is traced back to the
        // right record.
        list->setCurrentIndex(1);
        test::clickOk(dialog);
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
        const FindRequest& r = dialog.request();
        EXPECT_EQ(r.text, u"12");
        EXPECT_EQ(r.method, 2);
        EXPECT_EQ(r.location, 1);
        EXPECT_TRUE(r.exactCase);
        EXPECT_FALSE(r.exactText);
        EXPECT_EQ(r.property, &blue);
    }
}

// The field's length limit keeps 254 units even when that splits a surrogate pair; what the
// dialog hands back leaves the split pair out.
TEST_F(ShellDialogsTest, FindTextKeepsNoHalfOfASurrogatePair) {
    FindDialog dialog({}, nullptr);
    // The last character takes two UTF-16 units, so the text has 253 + 2 = 255. The limit of 254
    // cuts between the two and leaves a lone first half, which the request then drops, down to
    // 253.
    QString typed = QString(253, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x98\x80");
    dialog.searchEdit()->setText(typed);
    test::clickOk(dialog);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.request().text == std::u16string(253, u'a'))
        << toUtf8(dialog.request().text);
}

// Long work shows a progress dialog without a Cancel button once it has taken a while, and
// the dialog goes when the work is done.
TEST_F(ShellDialogsTest, ProgressShowsAfterAWhileAndGoesWhenDone) {
    QWidget owner;
    QtDialogs dialogs(&owner, boxes_);
    dialogs.progress(u"Pasting copies...", 0, 100);
    // The progress dialog is made as a child of the owner, which is how the test finds it here and
    // sees it gone at the end.
    auto* shown = owner.findChild<QProgressDialog*>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->labelText(), QStringLiteral("Pasting copies..."));
    EXPECT_EQ(shown->findChild<QPushButton*>(), nullptr) << "no Cancel";
    // Longer than the delay before the dialog shows, so the next call, at half the work, finds it
    // visible.
    QTest::qWait(1100);
    dialogs.progress(u"Pasting copies...", 50, 100);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->value(), 50);
    // Reaching the total ends the dialog: it is no longer a child of the owner, not merely hidden,
    // so `shown` must not be used after this call.
    dialogs.progress(u"Pasting copies...", 100, 100);
    EXPECT_EQ(owner.findChild<QProgressDialog*>(), nullptr);
}

TEST_F(ShellDialogsTest, AboutShowsTheProgramNameAndVersionWithoutButtons) {
    AboutDialog dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About Kvo"));
    EXPECT_TRUE(dialog.findChildren<QAbstractButton*>().isEmpty());
    bool named = false;
    bool pictured = false;
    // The labels are searched by content, so their order is free; |= keeps a match found earlier
    // when later labels do not match.
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        named |= label->text() == AboutDialog::productLine();
        pictured |= !label->pixmap().isNull();
    }
    EXPECT_TRUE(named);
    EXPECT_TRUE(pictured);
    EXPECT_TRUE(AboutDialog::productLine().startsWith(QStringLiteral("Kvo Version ")));
}

// A message box or dialog is wide enough for its title bar to show all of its title, however
// short its text: the title bar's font is bold, and the icon and buttons take room beside it.
TEST_F(ShellDialogsTest, TitlesFitTheirWindows) {
    QWidget owner;
    std::vector<std::pair<QString, int>> seen;  // title, width when shown
    // Stands in for running the dialog modally: it shows it, notes the width it really got and
    // closes it, so each call below returns without a user.
    ModalRunner measure = [&seen](QDialog& d) {
        d.show();
        QCoreApplication::processEvents();
        seen.push_back({d.windowTitle(), d.width()});
        d.reject();
    };
    // The real boxes this time, not the recording ones, since their width on the screen is what is
    // measured.
    QtMessageBoxes boxes(&owner);
    boxes.setRunner(measure);
    boxes.show(u"Sum: 1", u"Rollup Stats", Buttons::kOk, Icon::kNone);
    boxes.show(u"x", u"A caption much longer than the text of its box", Buttons::kOk, Icon::kNone);
    QtDialogs dialogs(&owner, boxes_);
    dialogs.setRunner(measure);
    int chosen = 0;
    dialogs.chooseLine(u"Where Used by a long list of objects", {u"a"}, chosen);
    dialogs.about();
    // Two message boxes, the list of lines and the About dialog; a dialog that went round the
    // runner would be missing here.
    ASSERT_EQ(seen.size(), 4u);
    QFont bold = owner.font();
    bold.setBold(true);
    for (const auto& [title, width] : seen) {
        SCOPED_TRACE(title.toStdString());
        EXPECT_GE(width, titleBarWidth(owner, title));
        // Checks the measure itself. If titleBarWidth returned too little, the comparison above
        // would hold for any window; it must exceed the bold title by more than 100 pixels, the
        // room for the icon and buttons.
        EXPECT_GT(titleBarWidth(owner, title), QFontMetrics(bold).horizontalAdvance(title) + 100);
    }
}

// ---- file choosers ------------------------------------------------------------------------

class ShellFileChooserTest : public ::testing::Test {
  protected:
    // The chooser keeps its history in the user's settings, which live in the folder too.
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        // Must come before a chooser is made: setPath applies to QSettings objects created later.
        // Both formats are redirected, so the history goes to the temporary folder whichever of
        // them is used.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder_.path());
    }
    // Builds the path and creates nothing; a test that needs the file to exist makes it first.
    QString file(const char* name) const { return folder_.filePath(QString::fromLatin1(name)); }
    // The chooser takes `name` and OK.
    void chooseNext(const QString& name) { names_.push_back(name); }

    // Runs one chooseFile with a runner that plays the user. A single call can open the chooser
    // more than once, as after a No to replacing a file, and each opening takes the next queued
    // name. `path` goes in as the proposal and comes back as the choice.
    bool choose(bool save, std::string& path, FileKind kind = FileKind::kDatabase) {
        QtDialogs dialogs(nullptr, boxes_);
        dialogs.setRunner([this](QDialog& d) {
            auto& chooser = dynamic_cast<QFileDialog&>(d);
            // What the chooser offers is noted before anything is selected, so it shows the state
            // the user would meet. The file modes add up over the openings; the other fields keep
            // the latest one.
            filters_ = chooser.nameFilters();
            suffix_ = chooser.defaultSuffix();
            modes_.push_back(chooser.fileMode());
            // value(0) gives an empty string when nothing is selected, where indexing an empty
            // list would be an error.
            proposed_ = chooser.selectedFiles().value(0);
            qtAsks_ = !chooser.testOption(QFileDialog::DontConfirmOverwrite);
            // An empty queue means Cancel. It also ends a call that reopens the chooser more often
            // than the test has names for.
            if (names_.empty()) {
                chooser.reject();
                return;
            }
            // Selecting and accepting from code is done on Qt's own dialog, without a window of
            // the platform in between.
            chooser.setOption(QFileDialog::DontUseNativeDialog);
            chooser.selectFile(names_.front());
            // Taken off the queue, so that a reopened chooser gets the next name and not the one
            // just refused.
            names_.pop_front();
            static_cast<QDialog&>(chooser).accept();
        });
        return dialogs.chooseFile(save, kind, path);
    }

    QTemporaryDir folder_;
    RecordedBoxes boxes_;
    std::deque<QString> names_;
    QStringList filters_;
    QString suffix_;
    std::vector<QFileDialog::FileMode> modes_;
    QString proposed_;  // the file selected when the chooser opened
    bool qtAsks_ = false;
};

TEST_F(ShellFileChooserTest, NewTakesANewNameWithTheKvoSuffix) {
    // A different name in the same folder, so the result below must come from the choice and not
    // from the path passed in.
    std::string path = pathFromQString(file("current.kvo"));
    chooseNext(file("fresh"));
    ASSERT_TRUE(choose(true, path));
    EXPECT_EQ(pathToQString(path), file("fresh.kvo"));
    EXPECT_EQ(filters_, QStringList{QStringLiteral("Kvo Files (*.kvo)")});
    EXPECT_EQ(suffix_, QStringLiteral("kvo"));
    // AnyFile lets a name through that does not exist yet. A vector of exactly one mode also shows
    // that the chooser opened once.
    EXPECT_EQ(modes_, std::vector{QFileDialog::AnyFile});
    EXPECT_TRUE(boxes_.shown.empty());
}

// Before an existing file is replaced the chooser asks once, itself, and No returns to the
// chooser; a database it does not ask about, as the view asks naming what it holds.
TEST_F(ShellFileChooserTest, SaveAsksBeforeReplacingAFileOtherThanADatabase) {
    ASSERT_TRUE(test::ShellTest::createDb(file("taken.kvo")));
    ASSERT_TRUE(sample::writeBytes(pathFromQString(file("taken.csv")), std::vector<char>(3, 'x')));
    std::string path;
    // Two names for one call: the first is refused by the No below, and the reopened chooser takes
    // the second.
    chooseNext(file("taken.csv"));
    chooseNext(file("other.csv"));
    boxes_.answer = Answer::kNo;
    ASSERT_TRUE(choose(true, path, FileKind::kCsv));
    EXPECT_FALSE(qtAsks_);
    // One question for two openings, since other.csv does not exist and needs none.
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].text, u"taken.csv already exists.\nDo you want to replace it?");
    EXPECT_EQ(boxes_.shown[0].icon, Icon::kQuestion);
    EXPECT_EQ(pathToQString(path), file("other.csv"));

    boxes_.answer = Answer::kYes;
    chooseNext(file("taken.csv"));
    ASSERT_TRUE(choose(true, path, FileKind::kCsv));
    EXPECT_EQ(pathToQString(path), file("taken.csv"));

    boxes_.shown.clear();
    chooseNext(file("taken.kvo"));
    // Uses the default kind, a database: the file exists, yet the chooser returns it without a
    // question.
    ASSERT_TRUE(choose(true, path));
    EXPECT_FALSE(qtAsks_);
    EXPECT_TRUE(boxes_.shown.empty());
    EXPECT_EQ(pathToQString(path), file("taken.kvo"));
}

// The chooser proposes the file named by the path it is given, or only its folder for a path
// ending in '/'; an export offers the files of its kind.
TEST_F(ShellFileChooserTest, SaveProposesTheFileGivenInItsFolder) {
    std::string path = pathFromQString(file("Car_263.xml"));
    chooseNext(file("Car_263.xml"));
    ASSERT_TRUE(choose(true, path, FileKind::kXml));
    // The file was not created, so a proposal need not exist; the name is preselected in its
    // folder all the same.
    EXPECT_EQ(proposed_, file("Car_263.xml"));
    EXPECT_EQ(filters_, QStringList{QStringLiteral("XML Files (*.xml)")});
    EXPECT_EQ(suffix_, QStringLiteral("xml"));

    path = pathFromQString(folder_.path()) + "/";
    chooseNext(file("named"));
    ASSERT_TRUE(choose(true, path, FileKind::kXml));
    // With only a folder given, the chooser may report nothing selected or the folder itself; both
    // mean that no file name is proposed.
    EXPECT_TRUE(proposed_.isEmpty() || QFileInfo(proposed_).isDir()) << proposed_.toStdString();
    EXPECT_EQ(pathToQString(path), file("named.xml"));
}

TEST_F(ShellFileChooserTest, OpenTakesAnExistingFileAndCancelKeepsThePath) {
    ASSERT_TRUE(test::ShellTest::createDb(file("there.kvo")));
    std::string path = "unchanged";
    // No name is queued, so the runner cancels. The call returns false and must leave `path`
    // alone, which the marker text shows.
    EXPECT_FALSE(choose(false, path));
    EXPECT_EQ(path, "unchanged");
    chooseNext(file("there.kvo"));
    ASSERT_TRUE(choose(false, path));
    EXPECT_EQ(pathToQString(path), file("there.kvo"));
    // Looks at the last entry because the cancelled opening added a mode as well.
    EXPECT_EQ(modes_.back(), QFileDialog::ExistingFile);
}

// The list of Where Used opens the line activated (double click or Enter); the table of the
// bill of materials shows its heading row as headings and closes asking to save on its button.
TEST_F(ShellDialogsTest, ReportDialogsOpenALineAndOfferTheTableAsCsv) {
    LineListDialog list(QStringLiteral("Where Used"), {u"Ref: A", u"IncRef: B x2"}, nullptr);
    auto* lines = list.findChild<QListWidget*>();
    ASSERT_NE(lines, nullptr);
    ASSERT_EQ(lines->count(), 2);
    // Row 1 instead of the first, so that chosen() cannot pass by returning a default of 0.
    lines->setCurrentRow(1);
    QTest::keyClick(lines, Qt::Key_Return);
    EXPECT_EQ(list.result(), QDialog::Accepted);
    EXPECT_EQ(list.chosen(), 1);

    TableDialog table(QStringLiteral("Bill of Materials"),
                      {{u"Part", u"Quantity"}, {u"Bolt", u"22"}, {u"Rim", u"4"}}, nullptr);
    auto* cells = table.findChild<QTableWidget*>();
    ASSERT_NE(cells, nullptr);
    // Three rows go in and two come out: the first became the headings, so row 0 of the table is
    // Bolt.
    EXPECT_EQ(cells->rowCount(), 2);
    EXPECT_EQ(cells->horizontalHeaderItem(1)->text(), QStringLiteral("Quantity"));
    EXPECT_EQ(cells->item(0, 0)->text(), QStringLiteral("Bolt"));
    QPushButton* save = nullptr;
    for (QPushButton* b : table.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Save As CSV...")) save = b;
    ASSERT_NE(save, nullptr);
    save->click();
    EXPECT_EQ(table.result(), QDialog::Accepted);
}

// New Query: the rows follow what they test (nothing, a property, the ObjType); a draft the
// check refuses gets its message and keeps the dialog open; OK hands back what was chosen.
TEST_F(ShellDialogsTest, NewQueryHandsBackTheDraftTheCheckAccepts) {
    // The records stay empty, because the test compares only their addresses in the draft.
    ObjectRecord car{};
    ObjectRecord seats{};
    // One list of names and records feeds both the classes and the properties; the second holds
    // the ObjType names that the hint in the value field repeats.
    QueryChoices choices{{{u"Car", &car}, {u"Seats", &seats}}, {u"Entity", u"Ref"}};
    std::vector<QueryDraft> checked;
    auto check = [&](const QueryDraft& d) {
        checked.push_back(d);
        // Looks at the second criterion, not the third, because the row left empty between the two
        // filled ones is dropped before the check sees the draft. An empty message means accepted.
        return d.criteria.size() > 1 && d.criteria[1].value == u"many" ? u"Not a number"
                                                                       : std::u16string();
    };
    NewQueryDialog dialog(choices, check, boxes_, nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("New Query"));
    // A row starts out testing nothing, so there is no value to enter until a subject is chosen.
    EXPECT_FALSE(dialog.valueEdit(0)->isEnabled());
    // The blanks are there to be trimmed; the draft below holds the name without them.
    dialog.nameEdit()->setText(QStringLiteral(" Roomy "));
    dialog.classList()->setCurrentIndex(0);
    dialog.subjectList(0)->setCurrentText(QStringLiteral("its ObjType"));
    // A test of the ObjType takes a value but no choice of operator.
    EXPECT_FALSE(dialog.operatorList(0)->isEnabled());
    EXPECT_TRUE(dialog.valueEdit(0)->isEnabled());
    EXPECT_TRUE(dialog.valueEdit(0)->placeholderText().contains(QStringLiteral("Entity, Ref")));
    dialog.valueEdit(0)->setText(QStringLiteral("Entity"));
    // Row 1 is skipped on purpose: rows 0 and 2 must come out as criteria 0 and 1, without a gap.
    dialog.subjectList(2)->setCurrentText(QStringLiteral("Seats"));
    dialog.operatorList(2)->setCurrentText(QStringLiteral(">"));
    dialog.valueEdit(2)->setText(QStringLiteral("many"));

    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].text, u"Not a number");

    dialog.valueEdit(2)->setText(QStringLiteral("4"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const QueryDraft& d = dialog.draft();
    EXPECT_EQ(d.name, u"Roomy");
    EXPECT_EQ(d.target, &car);
    ASSERT_EQ(d.criteria.size(), 2u);  // the empty rows give none
    EXPECT_EQ(d.criteria[0].on, CriterionOn::kObjType);
    EXPECT_EQ(d.criteria[0].value, u"Entity");
    EXPECT_EQ(d.criteria[1].on, CriterionOn::kProperty);
    EXPECT_EQ(d.criteria[1].property, &seats);
    EXPECT_EQ(d.criteria[1].op, sys::kCritGreater);
    EXPECT_EQ(d.criteria[1].value, u"4");
    // One check for each OK: the draft with "many" that was refused, and the one with 4 that
    // passed.
    EXPECT_EQ(checked.size(), 2u);
}

// A box beside a rectangle takes the first side with room (below, above, right, left) and stays
// inside the screen; without room on any side it has no place of its own.
TEST(ShellBoxPlacement, ABoxStandsBesideTheRectangleInsideTheScreen) {
    const QRect screen(0, 0, 800, 600);
    const QSize frame(200, 80);
    struct Case {
        const char* what;
        QRect keepClear;
        std::optional<QPoint> at;
    };
    // The box keeps 4 pixels from the rectangle. Below the middle row that is 300 + 20 + 4 = 324.
    // At the bottom 584 + 80 passes 600, so it goes above, to 560 - 4 - 80 = 476. At the right
    // edge 700 + 200 passes 800, so it moves back to 600. Beside the halves it stands at 400 + 4 =
    // 404 or at 400 - 4 - 200 = 196.
    const Case cases[] = {
        {"a row in the middle: below it", {0, 300, 400, 20}, QPoint(0, 324)},
        {"a row at the bottom: above it", {0, 560, 400, 20}, QPoint(0, 476)},
        {"a row near the right edge: below it, pulled in", {700, 300, 100, 20}, QPoint(600, 324)},
        {"the left half, full height: to its right", {0, 0, 400, 600}, QPoint(404, 0)},
        {"the right half, full height: to its left", {400, 0, 400, 600}, QPoint(196, 0)},
        {"the whole screen: nowhere", screen, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<QPoint> at = placeBeside(frame, c.keepClear, screen);
        EXPECT_EQ(at, c.at);
        // Without a place there is no rectangle to test; the comparison above has already covered
        // that case.
        if (!at) continue;
        EXPECT_TRUE(screen.contains(QRect(*at, frame)));
        EXPECT_FALSE(QRect(*at, frame).intersects(c.keepClear));
    }
}

// Find... in the window: each question stands beside the hit it asks about, where the row is
// high or low on the screen; Find All... lists the hits and Enter shows the one chosen.
class ShellFindTest : public test::ShellTest {
  public:
    // A question box as it showed, and the row of the item selected then, on the screen.
    struct Asked {
        QRect box;
        QRect row;
    };

    // The row of the object's item as the tree shows it, on the screen.
    QRect shownRow(ObjId id) {
        QWidget* port = treeWidget().viewport();
        // Cut to the visible part of the tree, so a row scrolled out of sight gives an empty
        // rectangle, which expectBeside reports.
        QRect row = treeWidget().visualRect(itemOf(byId(id))) & port->rect();
        // visualRect counts from the viewport's corner; on the screen the row can be compared with
        // the frame of the box.
        return QRect(port->mapToGlobal(row.topLeft()), row.size());
    }

    // Runs Find... for `text` in the children of the selected object, answering Yes to each
    // "Find next?"; every question is shown before it is answered.
    std::vector<Asked> walkFind(const char* text) {
        asked_.clear();
        // The text is copied into the runner as a QString, so it does not depend on the caller's
        // pointer.
        frame().setModalRunner([this, text = QString::fromLatin1(text)](QDialog& d) {
            if (auto* find = dynamic_cast<FindDialog*>(&d)) {
                QTest::keyClicks(find->searchEdit(), text);
                test::clickOk(d);
                return;
            }
            auto& box = dynamic_cast<QMessageBox&>(d);
            // A box with OK alone asks nothing, so it is closed without being recorded.
            if (box.standardButtons() == QMessageBox::Ok) {
                box.button(QMessageBox::Ok)->click();
                return;
            }
            box.show();
            // The frame and the final position of a window are settled once it is on the screen,
            // so its geometry is read after this wait.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&box));
            // Read before Yes is clicked, since that sends the search on and the selection moves
            // with it.
            ObjectRecord* hit = view().selectedObject();
            EXPECT_NE(hit, nullptr);
            // Without a selected hit an empty row is stored, so the walk goes on and expectBeside
            // fails instead of a null pointer being followed.
            asked_.push_back({box.frameGeometry(), hit ? shownRow(hit->id) : QRect()});
            box.button(QMessageBox::Yes)->click();
        });
        // The dialogs of the walk run inside this call, so the list is complete when it returns.
        give(cmd::kFind);
        return asked_;
    }

    static void expectBeside(const std::vector<Asked>& asked, const QRect& screen) {
        for (const Asked& a : asked) {
            // Checked along with the overlap because an empty rectangle intersects nothing, so a
            // hit out of view would pass the next line.
            EXPECT_FALSE(a.row.isEmpty()) << "the hit is in view";
            EXPECT_FALSE(a.box.intersects(a.row));
            EXPECT_TRUE(screen.contains(a.box));
        }
    }

  private:
    std::vector<Asked> asked_;
};

TEST_F(ShellFindTest, TheQuestionStandsBesideTheHitHighOrLowOnTheScreen) {
    Garage ids;
    ASSERT_TRUE(startOnGarage(ids));
    // Leaves out the room taken by panels and task bars, where a box should not stand either.
    const QRect screen = frame().screen()->availableGeometry();
    struct Case {
        const char* what;
        int rowTop;  // where Mini's row is moved to, on the screen
        bool above;
    };
    // 10 pixels from the top there is no room above the row, and 30 from the bottom there is none
    // below it, so each case forces one side.
    const Case cases[] = {
        {"high: below the row", screen.top() + 10, false},
        {"low: above the row", screen.bottom() - 30, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clickObject(ids.mini);
        // Clicked last because the search goes through the children of the selected object, and
        // Mini is to be found under the garage.
        clickObject(ids.garage);
        // Shifts the whole window by the distance the row has to go: a row at 300 wanted at 10
        // moves it by -290.
        frame().move(frame().pos() + QPoint(0, c.rowTop - shownRow(ids.mini).top()));
        QCoreApplication::processEvents();
        // Allows a few pixels for the window manager, but stops if the window did not go where it
        // was sent, as the side expected below would then mean nothing.
        ASSERT_NEAR(shownRow(ids.mini).top(), c.rowTop, 4);
        std::vector<Asked> asked = walkFind("Mini");
        ASSERT_EQ(asked.size(), 1u);
        expectBeside(asked, screen);
        // The box is below the row when its top lies under the row's last line, which must be so
        // exactly in the case not marked above.
        EXPECT_EQ(asked[0].box.top() > asked[0].row.bottom(), !c.above);
    }
}

TEST_F(ShellFindTest, EveryQuestionOfAWalkLeavesItsHitInView) {
    Garage ids;
    ASSERT_TRUE(startOnGarage(ids));
    clickObject(sys::kMyData);
    std::vector<Asked> asked = walkFind("e");
    // A lower bound, enough for the walk to pass over several rows; the exact number would depend
    // on the sample data.
    EXPECT_GE(asked.size(), 3u);
    expectBeside(asked, frame().screen()->availableGeometry());
}

TEST_F(ShellFindTest, FindAllListsTheHitsAndEnterShowsOne) {
    Garage ids;
    ASSERT_TRUE(startOnGarage(ids));
    clickObject(sys::kMyData);
    // The first handler fills in the Find dialog and the second, queued below, answers the list of
    // hits that follows it.
    queueDialog([](QDialog& d) {
        // A small b finds Blue and Beetle, since exact case is off unless chosen.
        QTest::keyClicks(dynamic_cast<FindDialog&>(d).searchEdit(), QStringLiteral("b"));
        test::clickOk(d);
    });
    QStringList listed;
    queueDialog([&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Find All"));
        auto* lines = d.findChild<QListWidget*>();
        ASSERT_NE(lines, nullptr);
        for (int i = 0; i < lines->count(); ++i)
            listed << lines->item(i)->text();
        // Moves from the first hit to the second, so the object shown at the end must be Beetle
        // and not simply the first one found.
        QTest::keyClick(lines, Qt::Key_Down);
        QTest::keyClick(lines, Qt::Key_Return);
    });
    give(u"Find All...");
    EXPECT_EQ(listed, QStringList({QStringLiteral("Blue [Color,262] in Instances [Folder,258]"),
                                   QStringLiteral("Beetle [Car,271] in Garage [Folder,270]")}));
    // The hits are reported in the list alone, with no question or message box beside it.
    EXPECT_TRUE(shownBoxes().empty());
    EXPECT_TRUE(isSelected(itemOf(byId(ids.beetle))));
}

}  // namespace
}  // namespace kvo
