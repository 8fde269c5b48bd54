// QtMessageBoxes: the view's message boxes as QMessageBox, with the text, caption, buttons
// and icon the view asks for (the stop icon is Qt's critical icon). Texts are shown as
// plain text. Closing a question without a button answers No or Cancel; Enter presses Qt's
// default button, except in confirm, where it presses No.
//
// A box about a tree item stands beside the item's row as the tree shows it, so that the item
// stays in view: below it, else above it, else to its right or left, inside the screen. Without
// room on any side, or for an item out of view, it stands where Qt puts a box, over the middle
// of its window.
#pragma once

#include <QMessageBox>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <optional>

#include "shell/modal.h"
#include "view/controls.h"

namespace kvo {

class QtTree;

// Where a window of `frame` size (its frame included) stands beside keepClear, covering none of
// it, inside `screen`: the top left corner of the first side with room, in the order above; none
// when no side has room.
std::optional<QPoint> placeBeside(const QSize& frame, const QRect& keepClear, const QRect& screen);

class QtMessageBoxes : public MessageBoxes {
  public:
    // `tree` shows the items a box may stand beside; without it every box stands in the middle.
    explicit QtMessageBoxes(QWidget* owner, const QtTree* tree = nullptr)
        : owner_(owner), tree_(tree) {}
    void setRunner(ModalRunner runner) { runner_ = std::move(runner); }

    Answer show(std::u16string_view text, std::u16string_view caption, Buttons buttons,
                Icon icon) override;
    Answer showBeside(ItemHandle beside, std::u16string_view text, std::u16string_view caption,
                      Buttons buttons, Icon icon) override;
    Answer confirm(std::u16string_view text, std::u16string_view caption) override;

  private:
    // The box, beside the item `beside` (0: none), with `preferred` as its default button unless
    // that is NoButton.
    Answer run(ItemHandle beside, std::u16string_view text, std::u16string_view caption,
               Buttons buttons, Icon icon, QMessageBox::StandardButton preferred);

    QWidget* owner_;
    const QtTree* tree_;
    ModalRunner runner_;
};

}  // namespace kvo
