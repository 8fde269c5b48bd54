#include "shell/modal.h"

#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace kvo {

namespace {

// An icon and the buttons to minimise, maximise and close, as the common window managers
// draw them.
constexpr int kTitleBarControls = 140;

}  // namespace

int titleBarWidth(const QWidget& window, const QString& title) {
    QFont bold = window.font();
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(title) + kTitleBarControls;
}

void giveTitleRoom(QDialog& dialog) {
    int room = titleBarWidth(dialog, dialog.windowTitle());
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
        if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
            grid->addItem(new QSpacerItem(room, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                          grid->rowCount(), 0, 1, grid->columnCount());
        return;
    }
    if (dialog.maximumWidth() < room) dialog.setMaximumWidth(room);
    dialog.setMinimumWidth(std::max(dialog.minimumWidth(), room));
}

}  // namespace kvo
