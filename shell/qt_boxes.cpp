#include "shell/qt_boxes.h"

#include <QAbstractButton>
#include <QMessageBox>

#include "shell/qt_text.h"

namespace kvo {

namespace {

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

}  // namespace

Answer QtMessageBoxes::show(std::u16string_view text, std::u16string_view caption, Buttons buttons,
                            Icon icon) {
    return run(text, caption, buttons, icon, QMessageBox::NoButton);
}

Answer QtMessageBoxes::confirm(std::u16string_view text, std::u16string_view caption) {
    return run(text, caption, Buttons::kYesNo, Icon::kQuestion, QMessageBox::No);
}

Answer QtMessageBoxes::run(std::u16string_view text, std::u16string_view caption, Buttons buttons,
                           Icon icon, QMessageBox::StandardButton preferred) {
    QMessageBox box(qtIcon(icon), toQString(caption), toQString(text), qtButtons(buttons),
                    owner_ ? owner_->window() : nullptr);
    box.setTextFormat(Qt::PlainText);
    if (preferred != QMessageBox::NoButton) box.setDefaultButton(preferred);
    runModal(runner_, box);
    return answerOf(box.standardButton(box.clickedButton()), buttons);
}

}  // namespace kvo
