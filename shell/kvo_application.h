// KvoApplication: kvo's application object, which delivers every event of the window.
//
// An exception that a library throws while an event is handled (memory that runs out, a
// stream or the file system failing) would end the program through Qt's event loop, leaving a
// journal beside the database. It is caught where the event is delivered instead and told in a
// message box (caption "Kvo", the stop icon); the event counts as not handled, and the window
// and its open database stay as the action left them.
#pragma once

#include <QApplication>

#include "shell/modal.h"

namespace kvo {

class KvoApplication : public QApplication {
  public:
    KvoApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override;
    // How the message box runs; tests answer it without showing it.
    void setModalRunner(ModalRunner runner) { runner_ = std::move(runner); }

  private:
    ModalRunner runner_;
};

}  // namespace kvo
