// StructureWindow: the "Structure" window of Show Structure..., the drawings of the selected
// object laid out by Graphviz and shown as its SVG drawing.
//
// One drawing is shown at a time; the choice above it switches between the assembly and the
// class model, each laid out once, when first shown. The wheel and Ctrl++ / Ctrl+- zoom, "Fit to
// Window" shows the whole drawing, dragging pans. A click on a node (a press and release without
// a drag) hands the id of its object to the NodeChosen the window was given. "Save As..." writes
// the drawing shown as SVG, PNG or DOT text, by the suffix of the file chosen. A drawing that
// Graphviz cannot make says why in place of the picture, and cannot be saved but as DOT text.
#pragma once

#include <QDialog>
#include <QGraphicsView>
#include <QRectF>
#include <QSvgRenderer>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "view/controls.h"

class QComboBox;
class QGraphicsScene;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace kvo {

// The view of a drawing: zoomed by the wheel, panned by dragging, and reporting clicks.
class StructureCanvas : public QGraphicsView {
  public:
    explicit StructureCanvas(QWidget* parent);
    // A click at a point of the scene.
    void setOnClick(std::function<void(QPointF)> onClick) { onClick_ = std::move(onClick); }
    // The drawing's scale: 1 shows it at its own size.
    double zoom() const { return transform().m11(); }
    // Scales by factor, kept between kMinZoom and kMaxZoom, about the point under the mouse.
    void zoomBy(double factor);
    // The whole scene in view, as large as the viewport lets it be.
    void fitToWindow();
    // How a drawing opens: fitted to the window, but a small one at most kOpeningZoom times its
    // own size.
    void fitOnOpening();

    static constexpr double kMinZoom = 0.05;
    static constexpr double kMaxZoom = 20;
    static constexpr double kZoomStep = 1.25;
    static constexpr double kOpeningZoom = 1.5;

  protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    std::function<void(QPointF)> onClick_;
    QPoint pressedAt_;
};

class StructureWindow : public QDialog {
  public:
    // The chooser Save As... asks for the file, starting with the path given; false for Cancel.
    using SaveChooser = std::function<bool(std::string& path)>;

    StructureWindow(const StructureDrawings& drawings, NodeChosen chosen, SaveChooser chooser,
                    MessageBoxes& boxes, QWidget* parent);
    ~StructureWindow() override;

    enum Drawing { kAssembly = 0, kClassModel = 1 };
    Drawing shown() const { return shown_; }
    void showDrawing(Drawing drawing);
    QComboBox* drawingChoice() const { return choice_; }
    StructureCanvas* canvas() const { return canvas_; }
    QPushButton* saveButton() const { return save_; }
    // Where the node of the object lies in the canvas's viewport; empty when it is not drawn.
    QRect nodeRect(ObjId id) const;
    // The object whose node lies at a point of the scene; 0 for none.
    ObjId nodeAt(QPointF scenePoint) const;
    // Why the drawing shown could not be made; empty when it was.
    QString problem() const;

    // Writes the drawing shown to path, as SVG, PNG or DOT text by its suffix (SVG for another
    // one), and says how it went through the message boxes; true when it was written.
    bool saveTo(const std::string& path);

  protected:
    void showEvent(QShowEvent* event) override;
    // Ctrl++ (or Ctrl+=) and Ctrl+- zoom, Ctrl+0 fits the drawing to the window.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    struct Laid;  // a drawing laid out: its SVG, renderer, scene and the places of its nodes
    Laid& laid(Drawing drawing);
    const GraphDrawing& drawingOf(Drawing drawing) const {
        return drawing == kClassModel ? drawings_.classModel : drawings_.assembly;
    }
    void chooseAndSave();
    QSize openingSize() const;

    StructureDrawings drawings_;
    NodeChosen chosen_;
    SaveChooser chooser_;
    MessageBoxes& boxes_;
    std::array<std::unique_ptr<Laid>, 2> laid_;
    Drawing shown_ = kAssembly;
    QComboBox* choice_;
    QStackedWidget* pages_;
    StructureCanvas* canvas_;
    QLabel* problem_;
    QPushButton* save_;
    bool opened_ = false;
};

}  // namespace kvo
