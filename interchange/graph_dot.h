// Drawings of the structure as Graphviz DOT text: an assembly with everything it includes, and
// a class model. The text is made here from the objects alone; graph_render.h lays it out with
// Graphviz and draws it.
//
// Every object drawn is one node named graphNodeName(id), which is also its id attribute, so an
// SVG drawing carries it as the id of the node's group and a front-end can tell which object a
// node shows. Invariants of both drawings:
//  1. Each object is one node, however many paths reach it.
//  2. A drawing holds at most `limit` nodes; the objects it leaves out are counted, and its
//     label says how many.
//  3. The text depends only on the objects: it follows child order and id order, and the same
//     database gives the same text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "objmodel/obj.h"

namespace kvo {

// The most nodes a drawing holds, so that it stays readable and quick to lay out.
inline constexpr size_t kGraphNodeLimit = 500;

struct GraphDrawing {
    std::string dot;           // UTF-8
    std::vector<ObjId> nodes;  // the objects drawn, in the order of the text
    size_t leftOut = 0;        // the objects that belong in the drawing but are not drawn
};

// The assembly `top` and everything it includes: the target of each inclusion (IncRef) and
// reference (Ref) among its children, and of theirs, each object once, nearest levels first.
// An edge per inclusion or reference, labelled with its quantity (a reference's dashed); each
// leaf part of the bill of materials shows the total billOfMaterials gives it. The nodes and
// edges of a ring of inclusions are red, the ring drawn once. Beyond `limit` objects the
// drawing keeps the first levels, and a node whose inclusions are left out says how many.
// None for top gives an empty drawing.
GraphDrawing assemblyGraph(const Obj& obj, const ObjectRecord* top, size_t limit = kGraphNodeLimit);

// The user classes (objects with an alias, from id 256 on) below `folder` when it is a folder
// (an instance of Folder), or all of them otherwise, in id order: each with its instance count
// (Entity instances, without the Null prototype and the classes derived from it) and its
// properties, an edge from each property to the class of its values (drawn dashed when that
// class lies outside the folder), and an "is a" edge from a derived class to its base.
GraphDrawing classModelGraph(const Obj& obj, const ObjectRecord* folder,
                             size_t limit = kGraphNodeLimit);

// "o256" for the object 256, and back; 0 for a name that is no such node's.
std::string graphNodeName(ObjId id);
ObjId graphNodeObject(std::string_view name);

}  // namespace kvo
