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

#include "commands/command_table.h"
#include "shell/modal.h"
#include "shell/pictures.h"
#include "shell/qt_text.h"

namespace kvo {

namespace {

constexpr int kToolbarPicture = 16;
constexpr const char* kWindowEntry = "Window";

const ToolbarEntry* toolbarEntry(int id) {
    for (const ToolbarEntry& t : toolbarEntries())
        if (t.id == id) return &t;
    return nullptr;
}

QKeySequence shortcutOf(int id) {
    for (const ShortcutEntry& s : shortcutEntries())
        if (s.id == id) return QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key(s.key)));
    return QKeySequence();
}

}  // namespace

MainFrame::MainFrame(SettingsStore& settings, QWidget* parent)
    : QMainWindow(parent), settings_(settings) {
    createActions();
    createMenus();
    createToolBar();
    createStatusBar();
    createForm();
    setWindowTitle(QStringLiteral("Kvo"));
    setWindowIcon(programIcon());
    placeWindow();
}

void MainFrame::placeWindow() {
    std::string saved = settings_.read(kSettingsSection, kWindowEntry);
    if (!saved.empty() && restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(saved))))
        return;
    QSize room = screen() ? screen()->availableGeometry().size() : QSize(kStartWidth, kStartHeight);
    // The frame and title bar of the window manager come on top of the client size.
    resize(std::min(kStartWidth, room.width() * 9 / 10),
           std::min(kStartHeight, room.height() * 9 / 10));
}

void MainFrame::closeEvent(QCloseEvent* event) {
    settings_.write(kSettingsSection, kWindowEntry, saveGeometry().toBase64().toStdString());
    QMainWindow::closeEvent(event);
}

// What the form reports while the window goes away must not reach the actions, which go first.
MainFrame::~MainFrame() {
    form_->setAfterUserAction(nullptr);
}

// The text, picture, status text, tooltip, shortcut and check mark of a command, all taken
// from the command table.
QAction* MainFrame::addCommand(int id, std::u16string_view text) {
    auto* a = new QAction(toQString(text), this);
    a->setData(id);
    if (const ToolbarEntry* t = toolbarEntry(id)) {
        a->setIcon(toolbarPicture(t->image));
        a->setStatusTip(toQString(t->status));
        a->setToolTip(toQString(t->tooltip));
    }
    a->setShortcut(shortcutOf(id));
    a->setCheckable(isCheckable(id));
    connect(a, &QAction::triggered, this, [this, id] { runCommand(id); });
    addAction(a);  // shortcuts work without a menu item too
    actions_[id] = a;
    return a;
}

void MainFrame::createActions() {
    for (const MenuEntry& m : menuEntries())
        if (m.id && !action(m.id)) addCommand(m.id, m.text);
    for (const ToolbarEntry& t : toolbarEntries())
        if (!action(t.id)) addCommand(t.id, t.tooltip);
    // Undo has a shortcut and no menu item.
    for (const ShortcutEntry& s : shortcutEntries())
        if (!action(s.id)) addCommand(s.id, {});
}

void MainFrame::createMenus() {
    std::map<std::u16string_view, QMenu*> menus;
    for (const MenuEntry& m : menuEntries()) {
        QMenu*& menu = menus[m.menu];
        if (!menu) {
            // The titles are single letters; each is its own mnemonic (Alt+F, Alt+E, Alt+T).
            menu = menuBar()->addMenu(QLatin1Char('&') + toQString(m.menu));
            if (m.menu == u"E") editMenu_ = menu;
            menu->menuAction()->setToolTip(toQString(menuTooltip(m.menu)));
            connect(menu, &QMenu::aboutToShow, this, [this] { updateActions(); });
        }
        if (m.id)
            menu->addAction(action(m.id));
        else
            menu->addSeparator();
    }
}

void MainFrame::showTreeMenu(const QPoint& at) {
    QTreeView* tree = form_->tree().widget();
    QModelIndex index = tree->indexAt(at);
    if (!index.isValid() || !editMenu_) return;
    tree->setCurrentIndex(index);  // as a click selects it
    editMenu_->popup(tree->viewport()->mapToGlobal(at));
}

void MainFrame::createToolBar() {
    toolBar_ = addToolBar(QStringLiteral("Commands"));
    toolBar_->setObjectName(QStringLiteral("commands"));
    toolBar_->setMovable(false);
    toolBar_->setIconSize(QSize(kToolbarPicture, kToolbarPicture));
    toolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    for (const ToolbarEntry& t : toolbarEntries())
        toolBar_->addAction(action(t.id));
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
    if (result == kOpenOk && !file.empty()) view().writeDefDb(file);
    if (result != kOpenOk) view().chooseAtStart();
    view().initialSetUp();
    updateActions();
    if (view().exitRequested()) return false;
    form_->tree().widget()->setFocus(Qt::OtherFocusReason);
    return true;
}

void MainFrame::runCommand(int id) {
    form_->commitLabelEdit();
    {
        BusyCursor busy;
        view().onCommand(id);
    }
    afterUserAction();
}

void MainFrame::updateActions() {
    const KvoView& v = view();
    for (const auto& [id, a] : actions_) {
        a->setEnabled(v.isEnabled(id));
        if (a->isCheckable()) a->setChecked(v.isChecked(id));
    }
}

void MainFrame::afterUserAction() {
    view().commitChanges();
    updateActions();
    if (view().exitRequested()) QCoreApplication::quit();
}

}  // namespace kvo
