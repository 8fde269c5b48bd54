#include "shell/kvo_application.h"

#include <exception>
#include <new>

#include "shell/qt_boxes.h"
#include "storage/text.h"

namespace kvo {

bool KvoApplication::notify(QObject* receiver, QEvent* event) {
    std::u16string reason;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc&) {
        reason = u"out of memory";
    } catch (const std::exception& e) {
        reason = fromUtf8(e.what());
    }
    QtMessageBoxes boxes(activeWindow());
    boxes.setRunner(runner_);
    boxes.show(u"Can't finish the action: " + reason + u".", u"Kvo", Buttons::kOk, Icon::kStop);
    return false;
}

}  // namespace kvo
