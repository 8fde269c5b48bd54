/*
 * Turns picture names and icon numbers into QIcons that draw themselves from SVG resources. A
 * lookup finds the resource path and wraps it in an icon engine; Qt later asks that engine for
 * pixmaps, which it renders at the size wanted and keeps for the next request. An unknown name or
 * number gives a null icon.
 */
#include "shell/pictures.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <array>

#include "view/kvo_view.h"

namespace kvo {

namespace {

struct Named {
    std::u16string_view name;
    const char* file;
};

constexpr std::array kToolbarFiles = {
    Named{u"cube", ":/pictures/cube.svg"},
    Named{u"ball", ":/pictures/ball-magenta.svg"},
    Named{u"arrow", ":/pictures/arrow.svg"},
    Named{u"arrow with a dot", ":/pictures/arrow-dot.svg"},
    Named{u"scissors", ":/pictures/scissors.svg"},
    Named{u"copy", ":/pictures/copy.svg"},
    Named{u"paste", ":/pictures/paste.svg"},
    Named{u"cross", ":/pictures/cross.svg"},
};

// Indexed by TreeIcon.
constexpr std::array kTreeFiles = {
    ":/pictures/folder.svg",       ":/pictures/cube.svg",      ":/pictures/ball-blue.svg",
    ":/pictures/ball-magenta.svg", ":/pictures/cube-grey.svg", ":/pictures/cube-alias.svg",
};
// Fails the build when the number of files and of icon indexes differ; the order of the files is
// not checked.
static_assert(kTreeFiles.size() == kIconAlias + 1);

// Renders one SVG drawing on demand, keeping the pixmaps it made.
class DrawingEngine : public QIconEngine {
  public:
    explicit DrawingEngine(const QString& file) : file_(file), renderer_(file) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        // On a device with ratio 2, a 16x16 rect asks for a 32x32 pixmap, so each device pixel
        // gets a pixel of its own.
        qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size() * scale, mode, state, scale));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // size is in device pixels; the pixmap is shown at 1/scale of it.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        // The state is not part of the key, as it does not change the drawing. A 32x32 request at
        // ratio 2 in normal mode has the key "32x32@2/0".
        QString key = QStringLiteral("%1x%2@%3/%4")
                          .arg(size.width())
                          .arg(size.height())
                          .arg(scale)
                          .arg(static_cast<int>(mode));
        auto it = made_.find(key);
        if (it == made_.end()) it = made_.insert(key, render(size, mode, scale));
        return *it;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    // The copy loads the file again and starts without kept pixmaps.
    QIconEngine* clone() const override { return new DrawingEngine(file_); }
    bool isNull() override { return !renderer_.isValid(); }

  private:
    QPixmap render(const QSize& size, QIcon::Mode mode, qreal scale) {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is replaced or returned.
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer_.render(&painter);
        }
        // The style makes the disabled look from the application's palette, so this step needs an
        // application object.
        if (mode == QIcon::Disabled && qApp) {
            QStyleOption option;
            option.palette = QApplication::palette();
            pixmap = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
        }
        // Set last, because the style may have put another pixmap in place of the one drawn.
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    QString file_;
    QSvgRenderer renderer_;
    QHash<QString, QPixmap> made_;
};

QIcon drawing(const char* file) {
    return QIcon(new DrawingEngine(QString::fromLatin1(file)));
}

}  // namespace

QIcon toolbarPicture(std::u16string_view image) {
    for (const Named& n : kToolbarFiles)
        if (n.name == image) return drawing(n.file);
    return QIcon();
}

QIcon treeIcon(int index) {
    // An index such as -1 gives a null icon instead of reading outside the array.
    if (index < 0 || index >= static_cast<int>(kTreeFiles.size())) return QIcon();
    return drawing(kTreeFiles[static_cast<size_t>(index)]);
}

QIcon programIcon() {
    return drawing(":/kvo.svg");
}

}  // namespace kvo
