// How the shell runs a modal dialog or message box.
//
// By default a dialog runs with exec() until the user closes it. Tests install a runner that
// answers the dialog through its own widgets instead of showing it, so nothing blocks.
#pragma once

#include <QDialog>
#include <functional>

namespace kvo {

using ModalRunner = std::function<void(QDialog&)>;

inline void runModal(const ModalRunner& runner, QDialog& dialog) {
    if (runner)
        runner(dialog);
    else
        dialog.exec();
}

}  // namespace kvo
