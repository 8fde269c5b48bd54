// The program's start: which database it opens, what it says when it cannot, and how it ends.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QScreen>

#include "shell_fixture.h"

namespace kvo {
namespace {

using test::ShellTest;

// Starts the frame with various stored "DefDb" values and file arguments, then checks the path
// opened, the setting left behind, the boxes shown and the result of start(). Boxes and dialogs
// are answered while start() or a command runs, so a test queues its answers beforehand. Each test
// has a fresh home folder, but a second start within one test sees the settings and files of the
// first, and the list of shown boxes keeps growing.
class ShellStartUpTest : public ShellTest {};

TEST_F(ShellStartUpTest, WithoutDefDbCreatesAndOpensTheDefaultDatabase) {
    // Shows that the documents folder is made by the start and not by the fixture.
    ASSERT_FALSE(QFileInfo::exists(homePath() + QStringLiteral("/Documents")));
    ASSERT_TRUE(start());
    QFileInfo file(defaultDb());
    EXPECT_TRUE(file.exists());
    EXPECT_EQ(file.size(), kDefaultFileSize);
    EXPECT_EQ(defDb(), defaultDb());
    EXPECT_TRUE(view().database().isOpen());
    EXPECT_TRUE(shownBoxes().empty());
    // Root is the one top-level item, expanded and selected.
    const QAbstractItemModel& shown = *treeWidget().model();
    QModelIndex root = shown.index(0, 0);
    ASSERT_TRUE(root.isValid());
    EXPECT_EQ(shown.rowCount(), 1);
    EXPECT_EQ(shownLabel(root), QStringLiteral("Root"));
    EXPECT_TRUE(treeWidget().isExpanded(root));
    EXPECT_TRUE(isSelected(root));
    EXPECT_GT(shown.rowCount(root), 0);
}

// A missing stored path is replaced without a message, whereas a missing file given as an argument
// is reported.
TEST_F(ShellStartUpTest, DefDbNamingAMissingFileFallsBackToTheDefaultDatabase) {
    setDefDb(homePath() + QStringLiteral("/gone/missing.kvo"));
    ASSERT_TRUE(start());
    EXPECT_TRUE(QFileInfo::exists(defaultDb()));
    EXPECT_EQ(defDb(), defaultDb());
    EXPECT_EQ(pathToQString(view().database().getPath()), defaultDb());
    EXPECT_TRUE(shownBoxes().empty());
}

TEST_F(ShellStartUpTest, DefDbNamingAnExistingDatabaseOpensIt) {
    QString mine = homePath() + QStringLiteral("/mine.kvo");
    ASSERT_TRUE(createDb(mine));
    setDefDb(mine);
    ASSERT_TRUE(start());
    EXPECT_EQ(pathToQString(view().database().getPath()), mine);
    // Opening a stored database must not create the default one on the side.
    EXPECT_FALSE(QFileInfo::exists(defaultDb()));
    EXPECT_EQ(defDb(), mine);
}

struct VersionCase {
    uint32_t version;
    const char* text;  // %1 is the path
    // True for the older file, whose refusal clears the setting; the newer file stays stored.
    bool defDbEmptied;
};

TEST_F(ShellStartUpTest, AFileOfAnotherVersionIsRefusedAndTheProgramEnds) {
    const VersionCase cases[] = {
        {22, "Please rename file. Exe requires v23.\n.%1 is v22.", true},
        {24, "Please get new Kvo. Exe uses v23.\n%1 is v24.", false},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.version);
        QString path = homePath() + QStringLiteral("/v%1.kvo").arg(c.version);
        ASSERT_TRUE(createDbOfVersion(path, c.version));
        setDefDb(path);
        // Both cases share one fixture, so the second start adds its box to that of the first.
        size_t before = shownBoxes().size();
        EXPECT_FALSE(start());
        ASSERT_EQ(shownBoxes().size(), before + 1);
        const test::ShownBox& box = shownBoxes().back();
        EXPECT_EQ(box.caption, QStringLiteral("Incompatible Db File"));
        EXPECT_EQ(box.text, QString::fromLatin1(c.text).arg(path));
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
        // A null QString equals an empty one, so this holds whether the setting is blank or
        // absent.
        EXPECT_EQ(defDb(), c.defDbEmptied ? QString() : path);
        // The fixture keeps the frame after a failed start, so its view can still be examined.
        EXPECT_TRUE(view().exitRequested());
        EXPECT_FALSE(view().database().isOpen());
        EXPECT_EQ(treeWidget().model()->rowCount(), 0);
        EXPECT_FALSE(QFileInfo::exists(defaultDb()));
    }
}

// A "DefDb" that names no database (here a text file) is reported, then the chooser offers
// another from the documents folder; a new name makes a new database, which becomes "DefDb".
TEST_F(ShellStartUpTest, ADatabaseThatDoesNotOpenOffersAChooserWhereANewNameMakesOne) {
    QString bad = homePath() + QStringLiteral("/notes.kvo");
    // The file exists but holds 5000 letters, so the start reaches the open error and not the
    // fallback for a missing file.
    ASSERT_TRUE(sample::writeBytes(pathFromQString(bad), std::vector<char>(5000, 'x')));
    setDefDb(bad);
    QString fresh = homePath() + QStringLiteral("/Documents/fresh.kvo");
    // The chooser is expected to open in this folder, so it is made before the start.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(fresh).absolutePath()));
    QString title;
    QString folder;
    // Runs inside start(), while the captured locals are alive; title and folder are copied out
    // for the checks made after the dialog has closed.
    queueDialog([&](QDialog& d) {
        auto& chooser = dynamic_cast<QFileDialog&>(d);
        title = chooser.windowTitle();
        folder = chooser.directory().absolutePath();
        chooser.selectFile(fresh);
        // QFileDialog declares accept() protected, but it is public in QDialog; the virtual call
        // still runs the file dialog's own version.
        static_cast<QDialog&>(chooser).accept();
    });
    ASSERT_TRUE(start());
    ASSERT_EQ(shownBoxes().size(), 1u);
    EXPECT_EQ(shownBoxes()[0].text,
              QStringLiteral("Can't open '%1': not a Kvo database.").arg(bad));
    EXPECT_EQ(title, QStringLiteral("Open a Kvo database"));
    EXPECT_EQ(folder, QFileInfo(defaultDb()).absolutePath());
    EXPECT_EQ(pathToQString(view().database().getPath()), fresh);
    EXPECT_TRUE(view().database().isOpen());
    EXPECT_EQ(defDb(), fresh);
}

// `kvo FILE` opens FILE, which becomes "DefDb"; a missing FILE is reported and, the chooser
// cancelled, the program ends with "DefDb" as it was.
TEST_F(ShellStartUpTest, AFileGivenToTheProgramIsOpened) {
    QString other = homePath() + QStringLiteral("/other.kvo");
    ASSERT_TRUE(createDb(other, kDefaultFileSize));
    ASSERT_TRUE(start(pathFromQString(other)));
    EXPECT_EQ(pathToQString(view().database().getPath()), other);
    EXPECT_EQ(defDb(), other);
    EXPECT_TRUE(shownBoxes().empty());

    QString missing = homePath() + QStringLiteral("/missing.kvo");
    // Nothing is queued, so the fixture cancels the chooser and the start fails.
    EXPECT_FALSE(start(pathFromQString(missing)));
    // The first start showed no box, so the one counted here belongs to the second.
    ASSERT_EQ(shownBoxes().size(), 1u);
    EXPECT_TRUE(shownBoxes()[0].text.startsWith(QStringLiteral("Can't open '%1'").arg(missing)));
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(defDb(), other);
}

// The first window fits the screen's free area; a window moved and sized comes back so at the
// next start.
TEST_F(ShellStartUpTest, TheWindowFitsTheScreenAndComesBackWhereItWas) {
    ASSERT_TRUE(start());
    QRect room = frame().screen()->availableGeometry();
    EXPECT_LE(frame().frameGeometry().height(), room.height());
    EXPECT_LE(frame().frameGeometry().width(), room.width());
    EXPECT_LE(frame().height(), MainFrame::kStartHeight);

    frame().resize(300, 200);
    ASSERT_TRUE(frame().close());
    // This makes a new frame and a new settings object, so the size can only come from what was
    // stored in the home folder.
    ASSERT_TRUE(start());
    EXPECT_EQ(frame().size(), QSize(300, 200));
}

// The Delete key in the tree deletes the selected object as the Delete command does.
TEST_F(ShellStartUpTest, TheDeleteKeyInTheTreeDeletes) {
    ASSERT_TRUE(start());
    clickObject(sys::kMyData);
    give(cmd::kAddFolder);
    // Relies on the command leaving the new folder selected.
    ObjectRecord* folder = view().selectedObject();
    ASSERT_NE(folder, nullptr);
    // The id is copied now because the record must not be read once the object is deleted.
    ObjId id = folder->id;
    // Without a queued answer the question would get its negative button and the folder would
    // stay.
    queueAnswer(QMessageBox::Ok);
    QTest::keyClick(&treeWidget(), Qt::Key_Delete);
    EXPECT_EQ(byId(id), nullptr);
}

TEST_F(ShellStartUpTest, LowSpaceIsWarnedAndTheStartGoesOn) {
    QString small = homePath() + QStringLiteral("/small.kvo");
    ASSERT_TRUE(createDb(small, sample::kTinySize));
    setDefDb(small);
    // The warning has only an OK button, so it needs no queued answer and start() still succeeds.
    ASSERT_TRUE(start());
    ASSERT_EQ(shownBoxes().size(), 1u);
    EXPECT_EQ(shownBoxes()[0].text, QStringLiteral("You may need to increase db size."));
    EXPECT_EQ(shownBoxes()[0].caption, QStringLiteral("Kvo"));
    EXPECT_EQ(shownBoxes()[0].icon, QMessageBox::Information);
    EXPECT_EQ(treeWidget().model()->rowCount(), 1);
}

TEST_F(ShellStartUpTest, ClosingTheWindowClosesTheDatabase) {
    ASSERT_TRUE(start());
    // A second database object on the same file acts as a probe: its open fails while the frame
    // holds the file and succeeds afterwards.
    ObjectDatabase other;
    other.setPath(pathFromQString(defaultDb()));
    EXPECT_NE(other.openFile(), kOpenOk) << "the running program holds the file";
    other.closeFile();
    // The fixture gives up ownership so that the frame is not deleted twice; QPointer turns null
    // when the frame is destroyed.
    QPointer<MainFrame> closing = releaseFrame();
    // Makes close() schedule the deletion of the frame instead of only hiding it.
    closing->setAttribute(Qt::WA_DeleteOnClose);
    closing->close();
    // Carries out that deletion at once, as no event loop runs here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closing.isNull());
    EXPECT_EQ(other.openFile(), kOpenOk);
    other.closeFile();
}

}  // namespace
}  // namespace kvo
