// MainFrame: the main window around the view's form: the title naming the open database, the
// menu bar with the menus "File", "Edit", "Tools" and "Help" (Alt+F, Alt+E, Alt+T, Alt+H; F10
// opens the bar), the tool bar with its eight buttons, the keyboard shortcuts, the tree's
// context menu (the commands that act on the item clicked) and a status bar that shows the
// commands' status texts. The window's size and place are kept in the setting
// "Settings/Window" between starts; the first size fits the screen.
//
// Owns one action per command id (the keys of the command table), the form (and through it
// the view and the database). Invariants:
//  1. Every action carries its command id; triggering it runs that command of the view, after
//     any label edit in progress was committed.
//  2. updateActions() is the one place where the view's enable and check rules and its window
//     title are applied; it runs whenever a menu is about to show, after every command and
//     after everything the user does on the form.
//  3. After each thing the user does, the tree's first visible item is the one before, unless
//     the view scrolled another item into view.
//  4. When the view asks to end (Exit, or a database that could not be opened at start), the
//     application's event loop is told to quit.
#pragma once

#include <QMainWindow>
#include <map>

#include "shell/form_view.h"
#include "view/settings.h"

class QAction;
class QMenu;
class QToolBar;

namespace kvo {

class MainFrame : public QMainWindow {
  public:
    static constexpr int kStartWidth = 420;
    static constexpr int kStartHeight = 640;

    explicit MainFrame(SettingsStore& settings, QWidget* parent = nullptr);
    ~MainFrame() override;
    MainFrame(const MainFrame&) = delete;
    MainFrame& operator=(const MainFrame&) = delete;

    // The view's start-up: opens the database of "DefDb" or the default one (creating it and
    // the documents folder when missing), or `file` when one is given (it becomes "DefDb" once
    // it has opened), and sets the view up. When that database cannot be opened, the message
    // is shown and another can be chosen; false when none was and the program is to end.
    bool startUp(const std::string& file = {});

    FormView& form() { return *form_; }
    KvoView& view() { return form_->view(); }
    // The action of a command id, or none.
    QAction* action(int id) const;
    QToolBar* toolBar() const { return toolBar_; }
    void setModalRunner(const ModalRunner& runner) { form_->setModalRunner(runner); }

    void runCommand(int id);
    void updateActions();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void createActions();
    void createMenus();
    void createItemMenu();
    void createToolBar();
    void createStatusBar();
    void createForm();
    void afterUserAction();
    // The size and place of the last session, or a first size that fits the screen.
    void placeWindow();
    void showTreeMenu(const QPoint& at);

    SettingsStore& settings_;
    FormView* form_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QMenu* itemMenu_ = nullptr;
    std::map<int, QAction*> actions_;
};

}  // namespace kvo
