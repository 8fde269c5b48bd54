/*
 * Shows the view's messages as QMessageBoxes and turns the button clicked back into the view's
 * answer. The three public calls differ only in the item, icon and default button they hand to one
 * common routine, which builds the box, places it and runs it modally. The placing is plain
 * geometry on rectangles, kept apart from the widgets.
 */
#include "shell/qt_boxes.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <algorithm>

#include "shell/qt_text.h"
#include "shell/qt_tree.h"

namespace kvo {

namespace {

// Pixels between a box and the item it stands beside.
constexpr int kGap = 4;

QMessageBox::Icon qtIcon(Icon icon) {
    switch (icon) {
        case Icon::kInformation:
            return QMessageBox::Information;
        case Icon::kQuestion:
            return QMessageBox::Question;
        case Icon::kStop:
            return QMessageBox::Critical;
        default:
            return QMessageBox::NoIcon;
    }
}

QMessageBox::StandardButtons qtButtons(Buttons buttons) {
    switch (buttons) {
        case Buttons::kYesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case Buttons::kOkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        default:
            return QMessageBox::Ok;
    }
}

// A box that ended without a clicked button arrives here as NoButton and gets the answer that
// declines: No, Cancel, or Ok when Ok is the sole button.
Answer answerOf(QMessageBox::StandardButton clicked, Buttons buttons) {
    switch (clicked) {
        case QMessageBox::Yes:
            return Answer::kYes;
        case QMessageBox::No:
            return Answer::kNo;
        case QMessageBox::Ok:
            return Answer::kOk;
        case QMessageBox::Cancel:
            return Answer::kCancel;
        default:
            if (buttons == Buttons::kYesNo) return Answer::kNo;
            return buttons == Buttons::kOkCancel ? Answer::kCancel : Answer::kOk;
    }
}

// Moves the box, laid out at the size it shows with, beside keepClear. Its frame is taken to
// be that of `window`, the window it belongs to: the window manager adds it only once shown.
void moveBeside(QMessageBox& box, const QRect& keepClear, const QWidget* window) {
    box.adjustSize();
    QSize frame = box.size();
    // The difference is what the frame adds: a window of 800x600 with a frame of 802x630 adds 2 to
    // the width and 30 to the height.
    if (window) frame += window->frameGeometry().size() - window->geometry().size();
    QScreen* screen = QGuiApplication::screenAt(keepClear.center());
    // With the item's centre on no screen, the box is left where Qt puts it.
    if (!screen) return;
    if (std::optional<QPoint> at = placeBeside(frame, keepClear, screen->availableGeometry()))
        box.move(*at);
}

}  // namespace

std::optional<QPoint> placeBeside(const QSize& frame, const QRect& keepClear, const QRect& screen) {
    // For a frame larger than the screen, high falls below low and low wins; std::clamp does not
    // allow such bounds.
    auto within = [](int value, int low, int high) { return std::max(low, std::min(value, high)); };
    // QRect::right() is the last column inside, hence the + 1. On a screen 1000 wide from 0, a
    // frame 200 wide starts at 800 at most.
    int x = within(keepClear.left(), screen.left(), screen.right() + 1 - frame.width());
    int y = within(keepClear.top(), screen.top(), screen.bottom() + 1 - frame.height());
    const QPoint sides[] = {
        {x, keepClear.bottom() + 1 + kGap},
        {x, keepClear.top() - kGap - frame.height()},
        {keepClear.right() + 1 + kGap, y},
        {keepClear.left() - kGap - frame.width(), y},
    };
    // For a frame of 200x100, an item at (50, 300) of 120x20 and a screen of 1000x800, the place
    // below is (50, 324) and fits. With the item at y 760 the box would end past the screen, so
    // the place above, (50, 656), is taken.
    for (const QPoint& at : sides) {
        QRect placed(at, frame);
        if (screen.contains(placed) && !placed.intersects(keepClear)) return at;
    }
    return std::nullopt;
}

Answer QtMessageBoxes::show(std::u16string_view text, std::u16string_view caption, Buttons buttons,
                            Icon icon) {
    return run(0, text, caption, buttons, icon, QMessageBox::NoButton);
}

Answer QtMessageBoxes::showBeside(ItemHandle beside, std::u16string_view text,
                                  std::u16string_view caption, Buttons buttons, Icon icon) {
    return run(beside, text, caption, buttons, icon, QMessageBox::NoButton);
}

Answer QtMessageBoxes::confirm(std::u16string_view text, std::u16string_view caption) {
    return run(0, text, caption, Buttons::kYesNo, Icon::kQuestion, QMessageBox::No);
}

Answer QtMessageBoxes::run(ItemHandle beside, std::u16string_view text, std::u16string_view caption,
                           Buttons buttons, Icon icon, QMessageBox::StandardButton preferred) {
    QWidget* window = owner_ ? owner_->window() : nullptr;
    QMessageBox box(qtIcon(icon), toQString(caption), toQString(text), qtButtons(buttons), window);
    // Otherwise Qt would guess the format, and a text that looks like markup would lose its tags.
    box.setTextFormat(Qt::PlainText);
    if (preferred != QMessageBox::NoButton) box.setDefaultButton(preferred);
    // Without an item or a tree the rectangle stays empty, and the box is not moved.
    QRect item = beside && tree_ ? tree_->screenRect(beside) : QRect();
    if (!item.isEmpty()) moveBeside(box, item, window);
    runModal(runner_, box);
    return answerOf(box.standardButton(box.clickedButton()), buttons);
}

}  // namespace kvo
