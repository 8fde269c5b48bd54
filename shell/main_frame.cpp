#include "shell/main_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeView>

#include "shell/modal.h"
#include "shell/pictures.h"
#include "shell/qt_text.h"
#include "view/command_table.h"

namespace kvo {

namespace {

constexpr int kToolbarPicture = 16;
// closeEvent() writes and placeWindow() reads the geometry under this name; changing it loses the
// saved window position.
constexpr const char* kWindowEntry = "Window";

QList<QKeySequence> shortcutsOf(const CommandRow& row) {
    QList<QKeySequence> keys;
    if (row.shortcut)
        keys.append(QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key(row.shortcut))));
    if (row.shiftShortcut)
        keys.append(QKeySequence(
            QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key(row.shiftShortcut))));
    if (row.functionKey) keys.append(QKeySequence(Qt::Key(Qt::Key_F1 + row.functionKey - 1)));
    return keys;
}

}  // namespace

MainFrame::MainFrame(SettingsStore& settings, QWidget* parent)
    : QMainWindow(parent), settings_(settings) {
    createActions();
    createMenus();
    createItemMenu();
    createToolBar();
    createStatusBar();
    createForm();
    setWindowTitle(toQString(view().windowTitle()));
    setWindowIcon(programIcon());
    placeWindow();
}

void MainFrame::placeWindow() {
    std::string saved = settings_.read(kSettingsSection, kWindowEntry);
    // The geometry is binary, so it is stored as Base64 text. When nothing is stored or Qt rejects
    // the data, the default size below applies.
    if (!saved.empty() && restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(saved))))
        return;
    // The start size is capped at nine tenths of the free screen area: a room of 1920 by 1000
    // allows at most 1728 by 900.
    QSize room = screen() ? screen()->availableGeometry().size() : QSize(kStartWidth, kStartHeight);
    // The frame and title bar of the window manager come on top of the client size.
    resize(std::min(kStartWidth, room.width() * 9 / 10),
           std::min(kStartHeight, room.height() * 9 / 10));
}

// Closing the window lets the database go while the window still stands, so that the message
// about changes that could not be written has a window to stand over (after Exit, main does).
void MainFrame::closeEvent(QCloseEvent* event) {
    settings_.write(kSettingsSection, kWindowEntry, saveGeometry().toBase64().toStdString());
    view().releaseDatabase();
    QMainWindow::closeEvent(event);
}

// What the form reports while the window goes away must not reach the actions, which go first.
MainFrame::~MainFrame() {
    // The form is a child widget, deleted by the base class after actions_ is already destroyed.
    form_->setAfterUserAction(nullptr);
}

// An action for every command, with its text, picture, status text, tooltip, shortcut and
// check mark from the command table. A command without a menu item takes its tooltip as text.
void MainFrame::createActions() {
    for (const CommandRow& row : commandRows()) {
        auto* a = new QAction(toQString(row.menu.empty() ? row.tooltip : row.text), this);
        int id = row.id;
        a->setData(id);
        if (row.toolbarPlace) {
            a->setIcon(toolbarPicture(row.image));
            a->setStatusTip(toQString(row.status));
            a->setToolTip(toQString(row.tooltip));
        }
        a->setShortcuts(shortcutsOf(row));
        a->setCheckable(row.checkable);
        connect(a, &QAction::triggered, this, [this, id] { runCommand(id); });
        addAction(a);  // shortcuts work without a menu item too
        actions_[id] = a;
    }
}

void MainFrame::createMenus() {
    std::map<std::u16string_view, QMenu*> menus;
    for (const CommandRow& row : commandRows()) {
        if (row.menu.empty()) continue;
        QMenu*& menu = menus[row.menu];
        if (!menu) {
            // The first letter is the mnemonic: Alt+F, Alt+E, Alt+T, Alt+H.
            menu = menuBar()->addMenu(QLatin1Char('&') + toQString(row.menu));
            connect(menu, &QMenu::aboutToShow, this, [this] { updateActions(); });
        }
        if (row.separatorBefore) menu->addSeparator();
        menu->addAction(action(row.id));
    }
}

void MainFrame::createItemMenu() {
    itemMenu_ = new QMenu(this);
    for (int id : itemMenuIds()) {
        if (id)
            itemMenu_->addAction(action(id));
        else
            itemMenu_->addSeparator();
    }
}

void MainFrame::showTreeMenu(const QPoint& at) {
    QTreeView* tree = form_->tree().widget();
    QModelIndex index = tree->indexAt(at);
    if (!index.isValid()) return;
    tree->setCurrentIndex(index);  // as a click selects it
    updateActions();
    itemMenu_->popup(tree->viewport()->mapToGlobal(at));
}

void MainFrame::createToolBar() {
    toolBar_ = addToolBar(QStringLiteral("Commands"));
    toolBar_->setObjectName(QStringLiteral("commands"));
    toolBar_->setMovable(false);
    toolBar_->setIconSize(QSize(kToolbarPicture, kToolbarPicture));
    toolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    for (const CommandRow* row : toolbarRows())
        toolBar_->addAction(action(row->id));
}

void MainFrame::createStatusBar() {
    statusBar()->setSizeGripEnabled(true);
}

// The view with its controls; its database is opened by startUp().
void MainFrame::createForm() {
    form_ = new FormView(this);
    setCentralWidget(form_);
    QTreeView* tree = form_->tree().widget();
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { showTreeMenu(at); });
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    // value(0) gives null for an empty menu bar, where indexing would be out of range.
    connect(menuKey, &QShortcut::activated, this,
            [this] { menuBar()->setActiveAction(menuBar()->actions().value(0)); });
    view().setSettings(&settings_);
    form_->setAfterUserAction([this] { afterUserAction(); });
}

QAction* MainFrame::action(int id) const {
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

bool MainFrame::startUp(const std::string& file) {
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty()) Database::setDocumentsFolder(documents.toStdString());
    int result = file.empty() ? view().openAtStart() : view().openAtStart(file, false);
    // A file named at the start is recorded only after it opened, so a failed name does not
    // replace the earlier entry.
    if (result == kOpenOk && !file.empty()) view().writeDefDb(file);
    if (result != kOpenOk) view().chooseAtStart();
    view().initialSetUp();
    updateActions();
    // Checked here by hand because the event loop is not running yet, and quit() would have no
    // effect.
    if (view().exitRequested()) return false;
    form_->tree().widget()->setFocus(Qt::OtherFocusReason);
    return true;
}

void MainFrame::runCommand(int id) {
    // A label still being edited is stored first, so the command works on what the user typed.
    form_->commitLabelEdit();
    {
        BusyCursor busy;
        view().onCommand(id);
    }
    afterUserAction();
}

void MainFrame::updateActions() {
    const KvoView& v = view();
    setWindowTitle(toQString(v.windowTitle()));
    for (const auto& [id, a] : actions_) {
        a->setEnabled(v.isEnabled(id));
        if (a->isCheckable()) a->setChecked(v.isChecked(id));
        if (id == cmd::kUndo || id == cmd::kRedo) a->setText(toQString(v.menuText(id)));
    }
}

void MainFrame::afterUserAction() {
    view().commitChanges();
    form_->tree().keepTopItem();
    updateActions();
    if (view().exitRequested()) QCoreApplication::quit();
}

}  // namespace kvo
