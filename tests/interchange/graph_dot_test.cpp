// The DOT text of the drawings, on small assemblies and models counted by hand, and its drawing
// by Graphviz.
#include "interchange/graph_dot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interchange/graph_render.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

std::string node(const ObjectRecord* o) {
    return graphNodeName(o->id);
}

// The lines of the text that start with `start` (after the indent).
std::vector<std::string> linesStarting(const std::string& dot, const std::string& start) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < dot.size()) {
        size_t end = dot.find('\n', at);
        std::string line = dot.substr(at + 2, end - at - 2);
        if (line.starts_with(start)) lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

class GraphDot : public test::TempDbTest {
  protected:
    void SetUp() override {
        TempDbTest::SetUp();
        part_ = newCls(u"Part");
    }
    ObjectRecord* part(std::u16string_view name) { return valued(part_, myData(), name); }
    ObjectRecord* include(ObjectRecord* assembly, ObjectRecord* p, int32_t qty) {
        ObjectRecord* r = obj_.createIncRef(assembly, p, qty);
        EXPECT_NE(r, nullptr);
        return r;
    }
    ObjectRecord* part_ = nullptr;
};

// A car of four wheels and two bolts, a wheel of five bolts and a rim, and a reference to its
// manual: each part once, an edge per inclusion with its quantity, the reference dashed, the
// totals of the bill of materials on the leaves (4 x 5 + 2 = 22 bolts), no ring.
TEST_F(GraphDot, AnAssemblyDrawsEachPartOnceWithQuantitiesAndTotals) {
    ObjectRecord* car = part(u"Car");
    ObjectRecord* wheel = part(u"Wheel");
    ObjectRecord* bolt = part(u"Bolt");
    ObjectRecord* rim = part(u"Rim");
    ObjectRecord* manual = part(u"Say \"hi\" \\N");
    include(car, wheel, 4);
    include(car, bolt, 2);
    obj_.createRef(car, manual, kRef, 1);
    include(wheel, bolt, 5);
    include(wheel, rim, 1);
    valued(part_, car, u"a child, not an inclusion");

    GraphDrawing d = assemblyGraph(obj_, car);
    EXPECT_EQ(d.nodes, (std::vector<ObjId>{car->id, wheel->id, bolt->id, manual->id, rim->id}));
    EXPECT_EQ(d.leftOut, 0u);
    EXPECT_TRUE(d.dot.starts_with("digraph \"Car\" {\n")) << d.dot;
    EXPECT_EQ(linesStarting(d.dot, node(car) + " ["),
              std::vector<std::string>{node(car) + " [id=\"" + node(car) +
                                       "\", label=\"Car\\nPart\", style=\"rounded,bold\"];"});
    EXPECT_EQ(
        linesStarting(d.dot, node(bolt) + " ["),
        std::vector<std::string>{node(bolt) + " [id=\"" + node(bolt) +
                                 "\", label=\"Bolt\\nPart\\ntotal 22\", style=\"rounded\"];"});
    EXPECT_NE(d.dot.find("label=\"Rim\\nPart\\ntotal 4\""), std::string::npos);
    // A value's quotes and backslashes cannot end the string or make an escape of Graphviz.
    EXPECT_NE(d.dot.find("label=\"Say \\\"hi\\\" \\\\N\\nPart\""), std::string::npos) << d.dot;
    EXPECT_EQ(linesStarting(d.dot, "o"),
              (std::vector<std::string>{
                  linesStarting(d.dot, node(car) + " [")[0],
                  linesStarting(d.dot, node(wheel) + " [")[0],
                  linesStarting(d.dot, node(bolt) + " [")[0],
                  linesStarting(d.dot, node(manual) + " [")[0],
                  linesStarting(d.dot, node(rim) + " [")[0],
                  node(car) + " -> " + node(wheel) + " [label=\"4\"];",
                  node(car) + " -> " + node(bolt) + " [label=\"2\"];",
                  node(car) + " -> " + node(manual) + " [label=\"1\", style=dashed];",
                  node(wheel) + " -> " + node(bolt) + " [label=\"5\"];",
                  node(wheel) + " -> " + node(rim) + " [label=\"1\"];",
              }));
    EXPECT_EQ(d.dot.find("ring"), std::string::npos);
    EXPECT_EQ(d.dot.find("  label="), std::string::npos);
    EXPECT_TRUE(assemblyGraph(obj_, nullptr).nodes.empty());
    EXPECT_NE(assemblyGraph(obj_, rim).dot.find("label=\"It includes nothing\""),
              std::string::npos);
}

// A includes B, B includes A and a leaf: the ring is drawn once, its nodes and both of its edges
// marked, the leaf neither; the total of the leaf is the bill's (2 x 7).
TEST_F(GraphDot, ARingIsDrawnOnceAndMarked) {
    ObjectRecord* a = part(u"A");
    ObjectRecord* b = part(u"B");
    ObjectRecord* leaf = part(u"Leaf");
    ObjectRecord* self = part(u"Self");
    include(a, b, 2);
    include(b, a, 3);
    include(b, leaf, 7);
    include(b, self, 1);
    include(self, self, 2);

    GraphDrawing d = assemblyGraph(obj_, a);
    EXPECT_EQ(d.nodes, (std::vector<ObjId>{a->id, b->id, leaf->id, self->id}));
    const std::string red = "color=\"#c0392b\"";
    for (const ObjectRecord* o : {a, b, self})
        EXPECT_NE(linesStarting(d.dot, node(o) + " [")[0].find(red), std::string::npos) << node(o);
    EXPECT_EQ(linesStarting(d.dot, node(leaf) + " [")[0],
              node(leaf) + " [id=\"" + node(leaf) +
                  "\", label=\"Leaf\\nPart\\ntotal 14\", style=\"rounded\"];");
    auto edge = [&](const ObjectRecord* from, const ObjectRecord* to) {
        std::vector<std::string> lines = linesStarting(d.dot, node(from) + " -> " + node(to));
        EXPECT_EQ(lines.size(), 1u) << node(from) << " -> " << node(to);
        return lines.empty() ? std::string() : lines[0];
    };
    EXPECT_NE(edge(a, b).find(red), std::string::npos);
    EXPECT_NE(edge(b, a).find(red), std::string::npos);
    EXPECT_NE(edge(self, self).find(red), std::string::npos);
    EXPECT_EQ(edge(b, leaf).find(red), std::string::npos);
    EXPECT_EQ(edge(b, self).find(red), std::string::npos);
    EXPECT_NE(d.dot.find("label=\"In red: a ring of inclusions, drawn once\""), std::string::npos);
}

// A top of three parts of three parts each, drawn with room for four nodes: the first level
// whole, and each of its parts says that its three inclusions are left out; the drawing, that
// nine parts are.
TEST_F(GraphDot, BeyondTheLimitTheFirstLevelsAreDrawnAndTheRestCounted) {
    ObjectRecord* top = part(u"Top");
    std::vector<ObjectRecord*> level;
    for (int i = 0; i < 3; ++i) {
        level.push_back(part(u"Sub"));
        include(top, level.back(), 1);
        for (int j = 0; j < 3; ++j)
            include(level.back(), part(u"Leaf"), 2);
    }
    GraphDrawing d = assemblyGraph(obj_, top, 4);
    EXPECT_EQ(d.nodes, (std::vector<ObjId>{top->id, level[0]->id, level[1]->id, level[2]->id}));
    EXPECT_EQ(d.leftOut, 9u);
    EXPECT_EQ(count(d.dot, " -> "), 3u);
    EXPECT_EQ(count(d.dot, "\\n3 inclusions left out\", style=\"rounded,dashed\""), 3u) << d.dot;
    EXPECT_NE(d.dot.find("label=\"9 more parts are left out: the drawing shows the first levels\""),
              std::string::npos);
    EXPECT_EQ(assemblyGraph(obj_, top).leftOut, 0u);
    EXPECT_EQ(assemblyGraph(obj_, top).nodes.size(), 13u);
}

class ClassModel : public test::TempDbTest {};

// Color with three values, Car valued by Color with two cars, Vehicle and Truck derived from
// it: each class with its instance count and properties, an edge from the property to the
// class of its values, one from Truck to its base; the name "A<B&" escaped.
TEST_F(ClassModel, ClassesWithPropertiesEdgesAndInstanceCounts) {
    ObjectRecord* color = newCls(u"Color");
    ObjectRecord* red = valued(color, myData(), u"Red");
    valued(color, myData(), u"Green");
    valued(color, myData(), u"Blue");
    ObjectRecord* car = newCls(u"Car");
    ObjectRecord* colorOfCar = property(car, color, red);
    valued(car, myData(), u"Beetle");
    valued(car, myData(), u"Mini");
    ObjectRecord* vehicle = newCls(u"A<B&");
    ObjectRecord* truck = newCls(u"Truck", vehicle);
    valued(truck, myData(), u"Big");

    GraphDrawing d = classModelGraph(obj_, nullptr);
    EXPECT_EQ(d.nodes, (std::vector<ObjId>{color->id, car->id, vehicle->id, truck->id}));
    EXPECT_EQ(d.leftOut, 0u);
    auto label = [&](const ObjectRecord* cls) { return linesStarting(d.dot, node(cls) + " [")[0]; };
    EXPECT_NE(label(color).find("<B>Color</B><BR/>3 instances</TD>"), std::string::npos);
    EXPECT_NE(label(car).find("<B>Car</B><BR/>2 instances</TD>"), std::string::npos);
    EXPECT_NE(label(car).find("<TD ALIGN=\"LEFT\" PORT=\"p" + std::to_string(colorOfCar->id) +
                              "\">.Color=Red</TD>"),
              std::string::npos)
        << label(car);
    EXPECT_NE(label(vehicle).find("<B>A&lt;B&amp;</B><BR/>0 instances</TD>"), std::string::npos);
    EXPECT_NE(label(truck).find("<B>Truck</B><BR/>1 instance</TD>"), std::string::npos);
    EXPECT_EQ(linesStarting(d.dot, node(car) + ":"),
              std::vector<std::string>{node(car) + ":p" + std::to_string(colorOfCar->id) + " -> " +
                                       node(color) + " [arrowhead=normal];"});
    EXPECT_EQ(linesStarting(d.dot, node(truck) + " -> "),
              std::vector<std::string>{node(truck) + " -> " + node(vehicle) +
                                       " [label=\"is a\", arrowhead=empty, style=dashed];"});
    EXPECT_EQ(count(d.dot, " -> "), 2u);
}

// The classes of a folder; the class of a property's values outside it is drawn by name,
// dashed. Any object that is no folder gives every class; past the limit, the first in id order.
TEST_F(ClassModel, AFolderTakesItsOwnClassesAndTheLimitTheFirst) {
    ObjectRecord* color = newCls(u"Color");
    ObjectRecord* red = valued(color, myData(), u"Red");
    ObjectRecord* shop = obj_.newInstance(byId(sys::kFolder), myData(), 1);
    obj_.Data_setAsStr_(shop, u"Shop", 0);
    ObjectRecord* price = obj_.newClass(byId(sys::kRoot), shop, u"Price");
    ObjectRecord* colorOfPrice = property(price, color, red, kPropertyStatic);

    GraphDrawing inShop = classModelGraph(obj_, shop);
    EXPECT_TRUE(inShop.dot.starts_with("digraph \"Shop\" {\n"));
    EXPECT_EQ(inShop.nodes, (std::vector<ObjId>{price->id, color->id}));
    EXPECT_EQ(
        linesStarting(inShop.dot, node(color) + " ["),
        std::vector<std::string>{node(color) + " [id=\"" + node(color) +
                                 "\", shape=box, style=\"rounded,dashed\", label=\"Color\"];"});
    EXPECT_EQ(
        linesStarting(inShop.dot, node(price) + ":"),
        std::vector<std::string>{node(price) + ":p" + std::to_string(colorOfPrice->id) + " -> " +
                                 node(color) + " [arrowhead=odiamond, style=dashed];"});

    EXPECT_EQ(classModelGraph(obj_, red).nodes, (std::vector<ObjId>{color->id, price->id}));
    ObjectRecord* empty = obj_.newInstance(byId(sys::kFolder), myData(), 1);
    GraphDrawing none = classModelGraph(obj_, empty);
    EXPECT_TRUE(none.nodes.empty());
    EXPECT_NE(none.dot.find("label=\"No class is in this folder\""), std::string::npos);
    GraphDrawing first = classModelGraph(obj_, nullptr, 1);
    EXPECT_EQ(first.nodes, std::vector<ObjId>{color->id});
    EXPECT_EQ(first.leftOut, 1u);
    EXPECT_EQ(count(first.dot, " -> "), 0u);
    EXPECT_NE(first.dot.find("label=\"1 more class is left out: the drawing shows the first in "
                             "id order\""),
              std::string::npos)
        << first.dot;
}

TEST(GraphNodeNames, NameTheirObjectAndNothingElse) {
    const std::vector<std::pair<std::string, ObjId>> cases = {
        {"o256", 256}, {"o1", 1}, {"o", 0}, {"o0", 0}, {"o-3", 0}, {"o12a", 0}, {"x12", 0}, {"", 0},
    };
    for (const auto& [name, id] : cases)
        EXPECT_EQ(graphNodeObject(name), id) << name;
    EXPECT_EQ(graphNodeName(300), "o300");
}

// Graphviz draws the text as SVG whose node groups carry the objects' names; a text it cannot
// read gives its reason, never a drawing.
TEST_F(GraphDot, GraphvizDrawsTheTextAndRefusesABrokenOne) {
    ObjectRecord* car = part(u"Car");
    ObjectRecord* wheel = part(u"Wheel");
    include(car, wheel, 4);
    std::string dot = assemblyGraph(obj_, car).dot;
    RenderedGraph svg = renderGraph(dot, GraphFormat::kSvg);
    ASSERT_TRUE(svg.ok) << svg.problem;
    EXPECT_NE(svg.bytes.find("<g id=\"" + node(car) + "\" class=\"node\">"), std::string::npos);
    EXPECT_NE(svg.bytes.find("<g id=\"" + node(wheel) + "\" class=\"node\">"), std::string::npos);
    RenderedGraph png = renderGraph(dot, GraphFormat::kPng);
    ASSERT_TRUE(png.ok) << png.problem;
    EXPECT_EQ(png.bytes.substr(1, 3), "PNG");
    RenderedGraph text = renderGraph(dot, GraphFormat::kDot);
    EXPECT_TRUE(text.ok);
    EXPECT_EQ(text.bytes, dot);

    RenderedGraph broken = renderGraph("digraph { a -> ", GraphFormat::kSvg);
    EXPECT_FALSE(broken.ok);
    EXPECT_TRUE(broken.bytes.empty());
    EXPECT_NE(broken.problem.find("syntax error"), std::string::npos) << broken.problem;

    GraphFormat format = GraphFormat::kDot;
    EXPECT_TRUE(graphFormatNamed("png", format));
    EXPECT_EQ(format, GraphFormat::kPng);
    EXPECT_FALSE(graphFormatNamed("jpg", format));
    EXPECT_EQ(format, GraphFormat::kPng);
}

}  // namespace
}  // namespace kvo
