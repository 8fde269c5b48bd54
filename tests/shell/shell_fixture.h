// Test fixtures of the desktop application: a fresh user (home folder, settings, documents
// folder) in a temporary folder, the main frame started as the program starts it, message
// boxes and dialogs answered by script through their own widgets, and user input on the real
// widgets.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>
#include <QTreeView>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "headless/memory_form.h"
#include "shell/main_frame.h"
#include "shell/qt_settings.h"
#include "shell/qt_text.h"
#include "storage/text.h"
#include "support/sample_dbs.h"
#include "support/view_probe.h"
#include "view/command_table.h"

namespace kvo::test {

// What a message box showed.
struct ShownBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;  // NoButton when Qt chooses
};

// Stands in for the desktop's viewer of files while it lives: QDesktopServices hands each file
// it is asked to open to a text browser's slot setSource, which notes the file's URL.
class OpenedUrls {
  public:
    OpenedUrls() {
        QObject::connect(&viewer_, &QTextBrowser::sourceChanged,
                         [this](const QUrl& url) { urls.append(url); });
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &viewer_, "setSource");
    }
    ~OpenedUrls() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    OpenedUrls(const OpenedUrls&) = delete;
    OpenedUrls& operator=(const OpenedUrls&) = delete;

    QList<QUrl> urls;

  private:
    QTextBrowser viewer_;
};

// Runs the kvo-tool binary; its standard output, or "" when it did not end with status 0.
inline QString runKvoTool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QString::fromLatin1(KVO_TOOL_PATH), arguments);
    if (!tool.waitForFinished(-1) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        return QString();
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// Presses the OK button of a dialog's button box.
inline void clickOk(QDialog& d) {
    auto* buttons = d.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    buttons->button(QDialogButtonBox::Ok)->click();
}

// Whether any pixel of the picture is drawn.
inline bool isDrawn(const QPixmap& picture) {
    QImage image = picture.toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) return true;
    return false;
}

// The tree as the headless front-end prints it: one line per item in tree order, the
// placeholder left out; two blanks per level, "* " for the selected item, "+ " for an item
// that holds only the placeholder, then the label.
inline std::string printTree(const QtTree& tree) {
    std::string out;
    std::function<void(ItemHandle, size_t)> walk = [&](ItemHandle item, size_t depth) {
        for (ItemHandle x = tree.firstChild(item); x; x = tree.nextSibling(x)) {
            if (!tree.object(x) && tree.label(x).empty()) continue;
            out.append(2 * depth, ' ');
            if (x == tree.selected()) out += "* ";
            ItemHandle first = tree.firstChild(x);
            if (first && !tree.object(first) && !tree.nextSibling(first)) out += "+ ";
            out += toUtf8(tree.label(x)) + '\n';
            walk(x, depth + 1);
        }
    };
    walk(0, 0);
    return out;
}

// Its helpers are public so that steps kept outside a test can use them.
class ShellTest : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        oldHome_ = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home_.path()));
        QString config = home_.path() + QStringLiteral("/config");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
    }

    void TearDown() override {
        frame_.reset();
        settings_.reset();
        qputenv("HOME", oldHome_);
    }

    // The frame made and started as the program does it (`kvo FILE` with a file); shown and
    // active when the start succeeded.
    bool start(const std::string& file = {}) {
        settings_ = std::make_unique<QtSettings>();
        frame_ = std::make_unique<MainFrame>(*settings_);
        frame_->setModalRunner([this](QDialog& d) { answer(d); });
        if (!frame_->startUp(file)) return false;
        frame_->show();
        frame_->activateWindow();
        return QTest::qWaitForWindowExposed(frame_.get());
    }
    MainFrame& frame() { return *frame_; }
    // Hands the frame over to the caller.
    MainFrame* releaseFrame() { return frame_.release(); }
    KvoView& view() { return frame_->view(); }
    QtTree& tree() { return frame_->form().tree(); }
    QTreeView& treeWidget() { return *frame_->form().tree().widget(); }
    QComboBox& valueList() { return *frame_->form().values().widget(); }
    QTableView& table() { return *frame_->form().table().widget(); }
    // What the table shows in its cell (row, column), the headers being row 0 and column 0.
    QString shownCell(int row, int column) { return frame_->form().table().shownText(row, column); }

    // ---- the user's settings and files --------------------------------------------------

    QString homePath() const { return home_.path(); }
    QString defaultDb() const { return home_.path() + QStringLiteral("/Documents/Db1.kvo"); }
    QString defDb() const {
        QSettings stored(QSettings::UserScope, QString::fromLatin1(QtSettings::kOrganization),
                         QString::fromLatin1(QtSettings::kApplication));
        return stored.value(QStringLiteral("Settings/DefDb")).toString();
    }
    void setDefDb(const QString& path) {
        QSettings stored(QSettings::UserScope, QString::fromLatin1(QtSettings::kOrganization),
                         QString::fromLatin1(QtSettings::kApplication));
        stored.setValue(QStringLiteral("Settings/DefDb"), path);
        stored.sync();
    }
    // A new database of `size` bytes at path (in the home folder); false when it failed.
    static bool createDb(const QString& path, int32_t size = kDefaultFileSize) {
        ObjectDatabase db;
        db.setPath(pathFromQString(path));
        return db.createFile(size) == kCreateOk;
    }
    // A new database whose header claims another format version.
    static bool createDbOfVersion(const QString& path, uint32_t version) {
        if (!createDb(path)) return false;
        std::vector<char> bytes = sample::readBytes(pathFromQString(path));
        sample::setWordAt(bytes, 0, version);
        return sample::writeBytes(pathFromQString(path), bytes);
    }

    // A database with a class Color (values Red and Blue) and a class Car with the property
    // Color, whose instances Beetle and Mini stand in a folder Garage under MyData.
    struct Garage {
        ObjId color = 0, red = 0, blue = 0, car = 0, carColor = 0, garage = 0, beetle = 0,
              beetleColor = 0, mini = 0;
    };
    static bool createGarage(const QString& path, Garage& ids) {
        ObjectDatabase db;
        db.setPath(pathFromQString(path));
        if (db.createFile(kDefaultFileSize) != kCreateOk || db.openFile() != kOpenOk) return false;
        Obj& obj = db.obj();
        ObjectRecord* root = db.findById(sys::kRoot);
        ObjectRecord* myData = db.findById(sys::kMyData);
        auto value = [&](ObjectRecord* cls, ObjectRecord* place, std::u16string_view text) {
            ObjectRecord* o = obj.newInstance(cls, place, 1);
            if (o) obj.Data_setAsStr_(o, text, 0);
            return o;
        };
        ObjectRecord* color = obj.newClass(root, myData, u"Color");
        ObjectRecord* colors = obj.parentOf(obj.firstEntityInst(color));
        ObjectRecord* red = value(color, colors, u"Red");
        ObjectRecord* blue = value(color, colors, u"Blue");
        ObjectRecord* car = obj.newClass(root, myData, u"Car");
        ObjectRecord* carColor = obj.createRef(car, obj.findClsAlias(color), kPropertyVirtual, 1);
        if (!red || !blue || !carColor || !obj.createRef(carColor, red, kRef, 1)) return false;
        ObjectRecord* garage = value(db.findById(sys::kFolder), myData, u"Garage");
        ObjectRecord* beetle = value(car, garage, u"Beetle");
        ObjectRecord* mini = value(car, garage, u"Mini");
        if (!beetle || !mini) return false;
        ids = {color->id,    red->id,    blue->id,   car->id,
               carColor->id, garage->id, beetle->id, obj.firstChildOf(beetle)->id,
               mini->id};
        db.closeFile();
        return true;
    }
    // Starts on a new Garage database.
    bool startOnGarage(Garage& ids) {
        QString path = homePath() + QStringLiteral("/garage.kvo");
        if (!createGarage(path, ids)) return false;
        setDefDb(path);
        return start();
    }

    // ---- message boxes and dialogs --------------------------------------------------------

    // The next question is answered with `button`; questions without a queued answer get the
    // negative button, boxes with only OK are closed with OK.
    void queueAnswer(QMessageBox::StandardButton button) { answers_.push_back(button); }
    // The next dialog other than a message box is handed to `fill`; dialogs without one are
    // cancelled.
    void queueDialog(std::function<void(QDialog&)> fill) { fills_.push_back(std::move(fill)); }
    const std::vector<ShownBox>& shownBoxes() const { return shown_; }
    // The boxes shown, as the headless front-end prints them.
    const std::vector<std::string>& boxLines() const { return lines_; }

    // ---- user input ---------------------------------------------------------------------

    ObjectRecord* byId(ObjId id) { return view().database().findById(id); }
    QModelIndex itemOf(const ObjectRecord* o) {
        return o ? tree().indexOf(view().itemOf(o)) : QModelIndex();
    }
    bool isSelected(const QModelIndex& item) {
        return treeWidget().selectionModel()->isSelected(item);
    }
    // The label the tree shows for an item.
    static QString shownLabel(const QModelIndex& item) { return item.data().toString(); }

    // Clicks the object's item, making the item first the way `select` of the headless
    // front-end does; an item already selected is left alone (a click on it starts an edit).
    void clickObject(ObjId id) {
        ObjectRecord* o = byId(id);
        ASSERT_NE(o, nullptr) << "no object " << id;
        probe(view()).revealObject(o);
        QModelIndex item = itemOf(o);
        ASSERT_TRUE(item.isValid()) << "no item for " << id;
        if (isSelected(item)) return;
        treeWidget().scrollTo(item);
        QTest::mouseClick(treeWidget().viewport(), Qt::LeftButton, {},
                          treeWidget().visualRect(item).center());
        ASSERT_TRUE(isSelected(item)) << "click on " << id << " did not select it";
    }

    // A command as the user gives it: a tool bar button, a navigation button or a menu item.
    void give(int id) {
        QAction* a = frame_->action(id);
        QWidget* tool = a ? frame_->toolBar()->widgetForAction(a) : nullptr;
        if (QAbstractButton* b = frame_->form().button(id)) {
            ASSERT_TRUE(b->isVisible()) << "button " << id << " is hidden";
            QTest::mouseClick(b, Qt::LeftButton);
        } else if (tool) {
            QTest::mouseClick(tool, Qt::LeftButton);
        } else {
            ASSERT_NE(a, nullptr) << "no action " << id;
            a->trigger();
        }
    }
    void give(std::u16string_view name) {
        int id = commandIdByName(name);
        ASSERT_NE(id, 0);
        give(id);
    }

    QLineEdit* labelEditor() { return tree().editor(); }

    // Types into the label editor (opened with F2 when none is open) and presses Enter.
    void editLabel(const QString& text) {
        if (!labelEditor()) QTest::keyClick(&treeWidget(), Qt::Key_F2);
        QLineEdit* editor = labelEditor();
        ASSERT_NE(editor, nullptr) << "no label editor";
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    }

    // Tabs into the value list's text field (which selects its text), types, then presses
    // Enter.
    void typeIntoList(const QString& text) {
        QLineEdit* field = valueList().lineEdit();
        valueList().setFocus(Qt::TabFocusReason);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // Chooses an item of the value list in its drop-down list with the mouse.
    void chooseFromList(const QString& text) {
        int index = valueList().findText(text);
        ASSERT_GE(index, 0) << "no list item " << text.toStdString();
        valueList().showPopup();
        QAbstractItemView* popup = valueList().view();
        QRect rect = popup->visualRect(popup->model()->index(index, 0));
        QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // Clicks a cell of the property table (row and column as the view counts them).
    void clickCell(int row, int column) {
        QModelIndex cell = table().model()->index(row - 1, column - 1);
        ASSERT_TRUE(cell.isValid()) << "no cell " << row << ' ' << column;
        QTest::mouseClick(table().viewport(), Qt::LeftButton, {},
                          table().visualRect(cell).center());
    }

  private:
    void answer(QDialog& d) {
        if (auto* box = dynamic_cast<QMessageBox*>(&d)) {
            answerBox(*box);
            return;
        }
        if (fills_.empty()) {
            d.reject();
            return;
        }
        auto fill = std::move(fills_.front());
        fills_.pop_front();
        fill(d);
    }

    void answerBox(QMessageBox& box) {
        QMessageBox::StandardButtons buttons = box.standardButtons();
        shown_.push_back({box.windowTitle(), box.text(), box.icon(), buttons,
                          box.defaultButton() ? box.standardButton(box.defaultButton())
                                              : QMessageBox::NoButton});
        QMessageBox::StandardButton choice = QMessageBox::Ok;
        if (buttons != QMessageBox::Ok) {
            choice = buttons.testFlag(QMessageBox::No) ? QMessageBox::No : QMessageBox::Cancel;
            if (!answers_.empty()) {
                choice = answers_.front();
                answers_.pop_front();
            }
        }
        if (QAbstractButton* b = box.button(choice)) b->click();
        lines_.push_back("message " + oneLine(toU16(box.windowTitle())) + ": " +
                         oneLine(toU16(box.text())) + " -> " + answerName(choice));
    }

    static std::string answerName(QMessageBox::StandardButton b) {
        switch (b) {
            case QMessageBox::Yes:
                return "yes";
            case QMessageBox::No:
                return "no";
            case QMessageBox::Cancel:
                return "cancel";
            default:
                return "ok";
        }
    }

    QTemporaryDir home_;
    QByteArray oldHome_;
    std::unique_ptr<QtSettings> settings_;
    std::unique_ptr<MainFrame> frame_;
    std::deque<QMessageBox::StandardButton> answers_;
    std::deque<std::function<void(QDialog&)>> fills_;
    std::vector<ShownBox> shown_;
    std::vector<std::string> lines_;
};

}  // namespace kvo::test
