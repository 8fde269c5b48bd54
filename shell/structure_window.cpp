/*
 * Lays out graph descriptions as SVG through renderGraph and shows them in a dialog that can zoom,
 * pan, report clicks on nodes and save the drawing. A drawing is laid out the first time laid() is
 * asked for it and kept until the window goes, with its picture, its scene and the rectangles of
 * its nodes. showDrawing() then puts either that scene or the reason for a failure on the page in
 * view. Clicks travel from the canvas in scene coordinates to nodeAt() and on to the NodeChosen
 * callback. The first fit to the window waits for showEvent().
 */
#include "shell/structure_window.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "commands/command_support.h"
#include "interchange/export_file.h"
#include "interchange/graph_render.h"
#include "shell/modal.h"
#include "shell/qt_text.h"
#include "storage/text.h"

namespace kvo {

namespace {

// The drawing of an SVG renderer at its own size.
class SvgItem : public QGraphicsItem {
  public:
    // Keeps only a reference, so the renderer must outlive the item; the member order of Laid sees
    // to that.
    explicit SvgItem(QSvgRenderer& renderer) : renderer_(renderer) {}
    QRectF boundingRect() const override { return QRectF(QPointF(), renderer_.defaultSize()); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        renderer_.render(painter, boundingRect());
    }

  private:
    QSvgRenderer& renderer_;
};

}  // namespace

// ---- the canvas ---------------------------------------------------------------------------

StructureCanvas::StructureCanvas(QWidget* parent) : QGraphicsView(parent) {
    // The base class does the panning, so the mouse handlers below must pass their events on to
    // it.
    setDragMode(QGraphicsView::ScrollHandDrag);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    setBackgroundBrush(Qt::white);
}

// scale() multiplies the present transform, so the clamped target is divided by the present zoom.
// At zoom 18 a step of 1.25 asks for 22.5, is held at 20 and scales by 20/18.
void StructureCanvas::zoomBy(double factor) {
    double target = std::clamp(zoom() * factor, kMinZoom, kMaxZoom);
    scale(target / zoom(), target / zoom());
}

void StructureCanvas::fitToWindow() {
    // There is no scene while a problem text stands in place of the picture.
    if (!scene()) return;
    fitInView(sceneRect(), Qt::KeepAspectRatio);
    // fitInView() knows nothing of the limits: a fit at 0.02 is brought up to 0.05 here.
    zoomBy(1);  // within the limits
}

void StructureCanvas::fitOnOpening() {
    fitToWindow();
    // Only ever shrinks: a tiny drawing fitted at 3 is scaled by 0.5 to 1.5, while one fitted at
    // 0.4 stays so.
    if (zoom() > kOpeningZoom) zoomBy(kOpeningZoom / zoom());
}

void StructureCanvas::wheelEvent(QWheelEvent* event) {
    // Only the sign counts, so each event is one step however far the wheel turned. A purely
    // sideways turn goes to the base class to scroll.
    int steps = event->angleDelta().y();
    if (steps == 0) return QGraphicsView::wheelEvent(event);
    zoomBy(steps > 0 ? kZoomStep : 1 / kZoomStep);
    event->accept();
}

void StructureCanvas::mousePressEvent(QMouseEvent* event) {
    pressedAt_ = event->position().toPoint();
    QGraphicsView::mousePressEvent(event);
}

void StructureCanvas::mouseReleaseEvent(QMouseEvent* event) {
    QGraphicsView::mouseReleaseEvent(event);
    QPoint at = event->position().toPoint();
    // Compares the places of press and release only. With a drag distance of 10, a move by (6, 5)
    // measures 11 and is a drag, one by (3, 4) measures 7 and is a click.
    bool dragged = (at - pressedAt_).manhattanLength() >= QApplication::startDragDistance();
    if (event->button() == Qt::LeftButton && !dragged && onClick_) onClick_(mapToScene(at));
}

// ---- the window ---------------------------------------------------------------------------

struct StructureWindow::Laid {
    RenderedGraph svg;
    QString problem;
    QSvgRenderer renderer;
    // Must stay below the renderer: members are destroyed in reverse order, so the scene deletes
    // its SvgItem while the renderer it refers to still exists.
    QGraphicsScene scene;
    std::vector<std::pair<ObjId, QRectF>> nodes;  // where each node lies in the scene
};

StructureWindow::StructureWindow(const StructureDrawings& drawings, NodeChosen chosen,
                                 SaveChooser chooser, MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent),
      drawings_(drawings),
      chosen_(std::move(chosen)),
      chooser_(std::move(chooser)),
      boxes_(boxes),
      shown_(drawings.classModelFirst ? kClassModel : kAssembly) {
    setWindowTitle(QStringLiteral("Structure"));
    choice_ = new QComboBox(this);
    // The items stand in the order of the Drawing values, which serve as their indexes.
    choice_->addItem(QStringLiteral("Assembly"));
    choice_->addItem(QStringLiteral("Class model"));
    auto* zoomIn = new QPushButton(QStringLiteral("Zoom In"), this);
    auto* zoomOut = new QPushButton(QStringLiteral("Zoom Out"), this);
    auto* fit = new QPushButton(QStringLiteral("Fit to Window"), this);
    save_ = new QPushButton(QStringLiteral("Save As..."), this);
    // Buttons in a dialog are auto-default otherwise, and Enter could press one of these tools.
    for (QPushButton* b : {zoomIn, zoomOut, fit, save_})
        b->setAutoDefault(false);
    auto* tools = new QHBoxLayout;
    tools->addWidget(choice_);
    tools->addWidget(zoomIn);
    tools->addWidget(zoomOut);
    tools->addWidget(fit);
    tools->addStretch();
    tools->addWidget(save_);

    canvas_ = new StructureCanvas(this);
    problem_ = new QLabel(this);
    problem_->setAlignment(Qt::AlignCenter);
    problem_->setWordWrap(true);
    pages_ = new QStackedWidget(this);
    pages_->addWidget(canvas_);
    pages_->addWidget(problem_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);

    auto* box = new QVBoxLayout(this);
    box->addLayout(tools);
    box->addWidget(pages_, 1);
    box->addWidget(buttons);

    // activated comes only from the user's choice, so the setCurrentIndex() in showDrawing() does
    // not call back into it.
    connect(choice_, &QComboBox::activated, this,
            [this](int index) { showDrawing(index == kClassModel ? kClassModel : kAssembly); });
    connect(zoomIn, &QPushButton::clicked, this,
            [this] { canvas_->zoomBy(StructureCanvas::kZoomStep); });
    connect(zoomOut, &QPushButton::clicked, this,
            [this] { canvas_->zoomBy(1 / StructureCanvas::kZoomStep); });
    connect(fit, &QPushButton::clicked, this, [this] { canvas_->fitToWindow(); });
    connect(save_, &QPushButton::clicked, this, [this] { chooseAndSave(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    canvas_->setOnClick([this](QPointF at) {
        if (ObjId id = nodeAt(at); id && chosen_) chosen_(id);
    });

    // Comes before resize(), as openingSize() reads the scene set here.
    showDrawing(shown_);
    resize(openingSize());
}

// Room for the drawing shown at the zoom it opens with, within limits and the screen.
QSize StructureWindow::openingSize() const {
    // The least size, and the one used when there is no scene. A drawing of 400 by 200 grows to
    // 600 by 300 at the opening zoom and, with the margins, asks for 660 by 420.
    QSize wanted(560, 420);
    if (QGraphicsScene* scene = canvas_->scene()) {
        QSizeF drawing = scene->sceneRect().size() * StructureCanvas::kOpeningZoom;
        wanted = wanted.expandedTo(drawing.toSize() + QSize(60, 120)).boundedTo(QSize(900, 700));
    }
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    return screen ? wanted.boundedTo(screen->availableSize() * 0.9) : wanted;
}

StructureWindow::~StructureWindow() {
    // The canvas is a child widget and is deleted after the members, so it lets go of the scene
    // before laid_ destroys it.
    canvas_->setScene(nullptr);
}

// A failure is kept like a success, so a drawing that cannot be made is not tried again. The
// reference stays valid as long as the window.
StructureWindow::Laid& StructureWindow::laid(Drawing drawing) {
    std::unique_ptr<Laid>& slot = laid_[drawing];
    if (slot) return *slot;
    BusyCursor busy;
    slot = std::make_unique<Laid>();
    Laid& l = *slot;
    l.svg = renderGraph(drawingOf(drawing).dot, GraphFormat::kSvg);
    if (!l.svg.ok) {
        l.problem =
            QStringLiteral("The drawing cannot be made: ") + QString::fromStdString(l.svg.problem);
        return l;
    }
    if (!l.renderer.load(QByteArray::fromStdString(l.svg.bytes))) {
        l.problem = QStringLiteral("The drawing cannot be shown: Graphviz's SVG is unreadable");
        return l;
    }
    auto* item = new SvgItem(l.renderer);
    // The scene takes ownership of the item.
    l.scene.addItem(item);
    l.scene.setSceneRect(item->boundingRect());
    // Graphviz's coordinates (the viewBox) to the scene's, where the drawing has its own size.
    QRectF box = l.renderer.viewBoxF();
    QSizeF size = item->boundingRect().size();
    // A drawing 400 wide with a viewBox 300 wide gives 4/3, so a node 30 from the box's left edge
    // lies at 40 in the scene. An empty viewBox falls back to 1 instead of dividing by zero.
    double sx = box.width() > 0 ? size.width() / box.width() : 1;
    double sy = box.height() > 0 ? size.height() / box.height() : 1;
    for (ObjId id : drawingOf(drawing).nodes) {
        QString name = QString::fromStdString(graphNodeName(id));
        // A node missing from the SVG gets no rectangle, so it cannot be clicked and nodeRect() is
        // empty for it.
        if (!l.renderer.elementExists(name)) continue;
        // The bounds leave out the transforms of the enclosing elements, which are therefore
        // applied here.
        QRectF r = l.renderer.transformForElement(name).mapRect(l.renderer.boundsOnElement(name));
        l.nodes.emplace_back(id, QRectF((r.x() - box.x()) * sx, (r.y() - box.y()) * sy,
                                        r.width() * sx, r.height() * sy));
    }
    return l;
}

void StructureWindow::showDrawing(Drawing drawing) {
    shown_ = drawing;
    choice_->setCurrentIndex(drawing);
    Laid& l = laid(drawing);
    if (!l.problem.isEmpty()) {
        canvas_->setScene(nullptr);
        problem_->setText(l.problem);
        pages_->setCurrentWidget(problem_);
        return;
    }
    canvas_->setScene(&l.scene);
    pages_->setCurrentWidget(canvas_);
    // Before the first showing the viewport lacks its final size, so showEvent() does this fit.
    if (opened_) canvas_->fitOnOpening();
}

void StructureWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Later show events keep the zoom the user has set.
    if (opened_) return;
    opened_ = true;
    canvas_->fitOnOpening();
}

void StructureWindow::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        switch (event->key()) {
            case Qt::Key_Plus:
            // On many keyboards plus is Shift with the equals key, so Ctrl with the bare key zooms
            // in too.
            case Qt::Key_Equal:
                canvas_->zoomBy(StructureCanvas::kZoomStep);
                return;
            case Qt::Key_Minus:
                canvas_->zoomBy(1 / StructureCanvas::kZoomStep);
                return;
            case Qt::Key_0:
                canvas_->fitToWindow();
                return;
            default:
                break;
        }
    }
    QDialog::keyPressEvent(event);
}

QRect StructureWindow::nodeRect(ObjId id) const {
    const std::unique_ptr<Laid>& l = laid_[shown_];
    // Looks up only what is laid out already; a query never starts a layout.
    if (!l) return {};
    for (const auto& [node, rect] : l->nodes)
        if (node == id) return canvas_->mapFromScene(rect).boundingRect();
    return {};
}

ObjId StructureWindow::nodeAt(QPointF scenePoint) const {
    const std::unique_ptr<Laid>& l = laid_[shown_];
    if (!l) return 0;
    for (const auto& [node, rect] : l->nodes)
        if (rect.contains(scenePoint)) return node;
    return 0;
}

QString StructureWindow::problem() const {
    return laid_[shown_] ? laid_[shown_]->problem : QString();
}

void StructureWindow::chooseAndSave() {
    // A copy for the chooser to change, so every save starts from the same proposed path.
    std::string path = drawings_.savePath;
    if (chooser_ && chooser_(path)) saveTo(path);
}

bool StructureWindow::saveTo(const std::string& path) {
    // Lower case makes "Plan.PNG" a PNG; "plan" without a suffix becomes SVG.
    QString suffix = QFileInfo(pathToQString(path)).suffix().toLower();
    GraphFormat format = suffix == QStringLiteral("png")   ? GraphFormat::kPng
                         : suffix == QStringLiteral("dot") ? GraphFormat::kDot
                                                           : GraphFormat::kSvg;
    std::u16string failure = format == GraphFormat::kPng   ? u"Failed PNG export"
                             : format == GraphFormat::kDot ? u"Failed DOT export"
                                                           : u"Failed SVG export";
    RenderedGraph drawing;
    if (format == GraphFormat::kSvg) {
        // The SVG on show is reused as it is. The other formats are rendered anew from the graph
        // text, so a failed SVG layout does not by itself rule them out.
        drawing = laid(shown_).svg;
    } else {
        BusyCursor busy;
        drawing = renderGraph(drawingOf(shown_).dot, format);
    }
    // Returns before anything is written, so a failed rendering leaves an existing file at the
    // path untouched.
    if (!drawing.ok) {
        boxes_.show(failure + u": " + fromUtf8(drawing.problem), kAppTitle, Buttons::kOk,
                    Icon::kStop);
        return false;
    }
    int written = writeWholeFile(path, drawing.bytes);
    if (written != kExportOk) {
        boxes_.show(exportFailure(failure, written, path), kAppTitle, Buttons::kOk, Icon::kStop);
        return false;
    }
    boxes_.show(u"Saved to '" + fromUtf8(path) + u"'", kAppTitle, Buttons::kOk, Icon::kNone);
    return true;
}

}  // namespace kvo
