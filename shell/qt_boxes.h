// QtMessageBoxes: the view's message boxes as QMessageBox, with the text, caption, buttons
// and icon the view asks for (the stop icon is Qt's critical icon). Texts are shown as
// plain text. Closing a question without a button answers No or Cancel; Enter presses Qt's
// default button, except in confirm, where it presses No.
#pragma once

#include <QMessageBox>
#include <QWidget>

#include "commands/controls.h"
#include "shell/modal.h"

namespace kvo {

class QtMessageBoxes : public MessageBoxes {
  public:
    explicit QtMessageBoxes(QWidget* owner) : owner_(owner) {}
    void setRunner(ModalRunner runner) { runner_ = std::move(runner); }

    Answer show(std::u16string_view text, std::u16string_view caption, Buttons buttons,
                Icon icon) override;
    Answer confirm(std::u16string_view text, std::u16string_view caption) override;

  private:
    // The box, with `preferred` as its default button unless that is NoButton.
    Answer run(std::u16string_view text, std::u16string_view caption, Buttons buttons, Icon icon,
               QMessageBox::StandardButton preferred);

    QWidget* owner_;
    ModalRunner runner_;
};

}  // namespace kvo
