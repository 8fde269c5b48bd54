// kvo's application object: what a library throws while an event is handled becomes a message.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <functional>
#include <new>
#include <stdexcept>
#include <vector>

#include "shell/kvo_application.h"

namespace kvo {
namespace {

// Runs `handle` for each event of type User it gets.
class Handler : public QObject {
  public:
    explicit Handler(std::function<void()> handle) : handle_(std::move(handle)) {}
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User) return QObject::event(e);
        handle_();
        return true;
    }

  private:
    std::function<void()> handle_;
};

// The event counts as not handled and the message box names the reason, with the stop icon;
// the next event is handled as ever.
TEST(KvoApplication, AnExceptionWhileAnEventIsHandledBecomesAMessage) {
    auto* app = dynamic_cast<KvoApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    std::vector<QString> shown;
    app->setModalRunner([&](QDialog& d) {
        auto* box = dynamic_cast<QMessageBox*>(&d);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        shown.push_back(box->windowTitle() + QLatin1String(": ") + box->text());
    });
    struct Case {
        std::function<void()> handle;
        const char* message;
    };
    const std::vector<Case> cases = {
        {[] { throw std::bad_alloc(); }, "Kvo: Can't finish the action: out of memory."},
        {[] { throw std::runtime_error("the disk went away"); },
         "Kvo: Can't finish the action: the disk went away."},
    };
    for (const Case& c : cases) {
        shown.clear();
        Handler failing(c.handle);
        QEvent event(QEvent::User);
        EXPECT_FALSE(QCoreApplication::sendEvent(&failing, &event)) << c.message;
        EXPECT_EQ(shown, std::vector<QString>{QString::fromLatin1(c.message)});
    }
    int handled = 0;
    Handler working([&] { ++handled; });
    QEvent event(QEvent::User);
    EXPECT_TRUE(QCoreApplication::sendEvent(&working, &event));
    EXPECT_EQ(handled, 1);
    app->setModalRunner({});
}

}  // namespace
}  // namespace kvo
