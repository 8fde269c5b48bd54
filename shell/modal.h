// How the shell runs a modal dialog or message box.
//
// By default a dialog runs with exec() until the user closes it. Tests install a runner that
// answers the dialog through its own widgets instead of showing it, so nothing blocks. Work
// that keeps the user waiting shows the busy cursor. Every dialog is made wide enough for its
// title bar to show the whole title.
#pragma once

#include <QDialog>
#include <QGuiApplication>
#include <functional>

namespace kvo {

using ModalRunner = std::function<void(QDialog&)>;

// The width a window needs for the title bar to show all of title: the title in the bold font
// title bars use, beside the window's icon and buttons.
int titleBarWidth(const QWidget& window, const QString& title);
// Makes the dialog at least titleBarWidth() wide. A message box sizes itself to its texts when
// it is shown, so it gets the room as a spacer across its layout.
void giveTitleRoom(QDialog& dialog);

// While a command works the cursor is busy (BusyCursor); a dialog it asks shows the normal
// cursor again, as the user is the one to act.
inline void runModal(const ModalRunner& runner, QDialog& dialog) {
    giveTitleRoom(dialog);
    bool busy = QGuiApplication::overrideCursor() != nullptr;
    if (busy) QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    if (runner)
        runner(dialog);
    else
        dialog.exec();
    if (busy) QGuiApplication::restoreOverrideCursor();
}

// The busy cursor over every window for as long as it lives.
class BusyCursor {
  public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace kvo
