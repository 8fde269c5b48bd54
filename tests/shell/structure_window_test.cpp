// The "Structure" window of Show Structure..., opened from the menu on the offscreen platform:
// its drawings, the click on a node that selects the node's object in the tree, zoom and fit,
// and Save As.
#include <QFileDialog>
#include <QWheelEvent>

#include "shell/structure_window.h"
#include "shell_fixture.h"

namespace kvo {
namespace {

class ShellStructureTest : public test::ShellTest {
  protected:
    // Opens the window on the selected object and hands it to `use` while it is shown.
    void openStructure(const std::function<void(StructureWindow&)>& use) {
        bool opened = false;
        queueDialog([&](QDialog& d) {
            auto* window = dynamic_cast<StructureWindow*>(&d);
            ASSERT_NE(window, nullptr) << d.windowTitle().toStdString();
            opened = true;
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            use(*window);
            window->reject();
        });
        give(u"Show Structure...");
        EXPECT_TRUE(opened) << "no Structure window";
    }
    void clickNode(StructureWindow& window, ObjId id) {
        QRect node = window.nodeRect(id);
        ASSERT_FALSE(node.isEmpty()) << "no node for " << id;
        QTest::mouseClick(window.canvas()->viewport(), Qt::LeftButton, {}, node.center());
    }
};

// Beetle includes Mini twice. The window opens on Beetle's assembly; a click on Mini's node
// selects Mini in the tree. The class model, chosen in the list, shows Color and Car, and a click
// on Car's node selects the class.
TEST_F(ShellStructureTest, AClickOnANodeSelectsItsObjectInTheTree) {
    Garage ids;
    ASSERT_TRUE(startOnGarage(ids));
    ASSERT_NE(view().obj().createIncRef(byId(ids.beetle), byId(ids.mini), 2), nullptr);
    view().commitChanges();
    clickObject(ids.beetle);
    openStructure([&](StructureWindow& window) {
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Structure"));
        EXPECT_EQ(window.shown(), StructureWindow::kAssembly);
        ASSERT_TRUE(window.problem().isEmpty()) << window.problem().toStdString();
        clickNode(window, ids.mini);
        EXPECT_EQ(view().selectedObject(), byId(ids.mini));
        EXPECT_TRUE(isSelected(itemOf(byId(ids.mini))));
        EXPECT_TRUE(window.nodeRect(ids.car).isEmpty()) << "a class in the assembly";

        window.drawingChoice()->setFocus();
        QTest::keyClick(window.drawingChoice(), Qt::Key_Down);
        ASSERT_EQ(window.shown(), StructureWindow::kClassModel);
        EXPECT_FALSE(window.nodeRect(ids.color).isEmpty());
        clickNode(window, ids.car);
        EXPECT_EQ(view().selectedObject(), byId(ids.car));
        // A drag pans and selects nothing.
        QRect color = window.nodeRect(ids.color);
        QWidget* port = window.canvas()->viewport();
        QTest::mousePress(port, Qt::LeftButton, {}, color.center());
        QTest::mouseMove(port, color.center() + QPoint(40, 30));
        QTest::mouseRelease(port, Qt::LeftButton, {}, color.center() + QPoint(40, 30));
        EXPECT_EQ(view().selectedObject(), byId(ids.car));
    });
    EXPECT_EQ(view().selectedObject(), byId(ids.car));
}

// The wheel and Ctrl++ / Ctrl+- zoom within their limits, Ctrl+0 and the button fit the drawing
// to the window; a folder opens on its class model.
TEST_F(ShellStructureTest, TheWheelAndTheKeysZoomAndFitShowsTheWhole) {
    Garage ids;
    ASSERT_TRUE(startOnGarage(ids));
    clickObject(sys::kMyData);
    openStructure([&](StructureWindow& window) {
        EXPECT_EQ(window.shown(), StructureWindow::kClassModel);
        StructureCanvas& canvas = *window.canvas();
        double start = canvas.zoom();
        QTest::keyClick(&window, Qt::Key_Plus, Qt::ControlModifier);
        EXPECT_NEAR(canvas.zoom(), start * StructureCanvas::kZoomStep, 1e-9);
        QTest::keyClick(&window, Qt::Key_Minus, Qt::ControlModifier);
        EXPECT_NEAR(canvas.zoom(), start, 1e-9);
        QPointF at = canvas.viewport()->rect().center();
        QWheelEvent wheel(at, canvas.viewport()->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas.viewport(), &wheel);
        EXPECT_NEAR(canvas.zoom(), start * StructureCanvas::kZoomStep, 1e-9);
        for (int i = 0; i < 40; ++i)
            canvas.zoomBy(StructureCanvas::kZoomStep);
        EXPECT_DOUBLE_EQ(canvas.zoom(), StructureCanvas::kMaxZoom);
        QTest::keyClick(&window, Qt::Key_0, Qt::ControlModifier);
        QRectF shown = canvas.mapToScene(canvas.viewport()->rect()).boundingRect();
        EXPECT_TRUE(shown.adjusted(-1, -1, 1, 1).contains(canvas.sceneRect()))
            << "fit leaves part of the drawing out";
        EXPECT_LT(canvas.zoom(), StructureCanvas::kMaxZoom);
    });
}

// Save As... proposes V_I.svg in the database's folder and writes the drawing shown in the
// format of the suffix chosen: SVG, PNG or DOT text; a file that cannot be written says so.
TEST_F(ShellStructureTest, SaveAsWritesSvgPngOrDot) {
    Garage ids;
    ASSERT_TRUE(startOnGarage(ids));
    ASSERT_NE(view().obj().createIncRef(byId(ids.beetle), byId(ids.mini), 2), nullptr);
    view().commitChanges();
    clickObject(ids.beetle);
    QString png = homePath() + QStringLiteral("/beetle.png");
    QString proposed;
    openStructure([&](StructureWindow& window) {
        queueDialog([&](QDialog& d) {
            auto& chooser = dynamic_cast<QFileDialog&>(d);
            proposed = chooser.selectedFiles().value(0);
            chooser.setOption(QFileDialog::DontUseNativeDialog);
            chooser.selectFile(png);
            static_cast<QDialog&>(chooser).accept();
        });
        window.saveButton()->click();
        std::string svg = pathFromQString(homePath() + QStringLiteral("/beetle.svg"));
        std::string dot = pathFromQString(homePath() + QStringLiteral("/beetle.dot"));
        EXPECT_TRUE(window.saveTo(svg));
        EXPECT_TRUE(window.saveTo(dot));
        EXPECT_FALSE(window.saveTo(pathFromQString(homePath())));

        std::vector<char> picture = sample::readBytes(pathFromQString(png));
        EXPECT_EQ(std::string(picture.begin(), picture.begin() + 4), "\x89PNG");
        std::vector<char> drawing = sample::readBytes(svg);
        std::string text(drawing.begin(), drawing.end());
        EXPECT_NE(text.find("<g id=\"o" + std::to_string(ids.mini) + "\" class=\"node\">"),
                  std::string::npos);
        std::vector<char> source = sample::readBytes(dot);
        EXPECT_TRUE(std::string(source.begin(), source.end()).starts_with("digraph \"Beetle\""));
    });
    EXPECT_EQ(proposed, homePath() + QStringLiteral("/Beetle_") + QString::number(ids.beetle) +
                            QStringLiteral(".svg"));
    const std::vector<std::string> expected = {
        "message Kvo: Saved to '" + pathFromQString(png) + "' -> ok",
        "message Kvo: Saved to '" + pathFromQString(homePath()) + "/beetle.svg' -> ok",
        "message Kvo: Saved to '" + pathFromQString(homePath()) + "/beetle.dot' -> ok",
        "message Kvo: Failed SVG export: '" + pathFromQString(homePath()) +
            "' is not a regular file -> ok",
    };
    EXPECT_EQ(boxLines(), expected);
}

}  // namespace
}  // namespace kvo
