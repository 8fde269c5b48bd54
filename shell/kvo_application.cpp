/*
 * Wraps Qt's event delivery so that a std::exception becomes a message box over the active window.
 */
#include "shell/kvo_application.h"

#include "shell/qt_boxes.h"
#include "storage/text.h"
#include "view/open_failure.h"

namespace kvo {

bool KvoApplication::notify(QObject* receiver, QEvent* event) {
    std::string reason;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        reason = exceptionReason(e);
    }
    // Shown after the catch block, when only the copied reason text is still needed.
    QtMessageBoxes boxes(activeWindow());
    boxes.setRunner(runner_);
    boxes.show(u"Can't finish the action: " + fromUtf8(reason) + u".", kAppTitle, Buttons::kOk,
               Icon::kStop);
    return false;
}

}  // namespace kvo
