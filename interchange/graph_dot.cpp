/*
 * Turns objects into DOT text for two drawings, reading the database without changing it and
 * keeping all working state in locals. The assembly drawing first fixes its node set with a
 * breadth-first walk, then lists the links among those nodes as index pairs, finds the rings from
 * the pairs, and writes nodes before edges. The class drawing collects and sorts the classes,
 * writes them as tables while gathering edges and value classes from elsewhere, and writes the
 * edges last, once it is known which nodes exist. Object text passes through an escaping helper on
 * its way into a label or a drawing's name.
 */
#include "interchange/graph_dot.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "objmodel/reports.h"
#include "storage/text.h"

namespace kvo {

namespace {

// Stands for both "not visited yet" and "no component yet" in componentsOf; real node indexes and
// component numbers stay below the node count, so they cannot collide with it.
constexpr size_t kNoNode = SIZE_MAX;
constexpr std::string_view kRingColor = "#c0392b";

std::string number(int64_t v) {
    return std::to_string(v);
}

// Control characters would break a line of the text; Graphviz gets a blank instead.
char16_t printable(char16_t c) {
    // Works on single UTF-16 units, so both halves of a surrogate pair pass through unchanged and
    // still convert to one character.
    return c < 0x20 || c == 0x7F ? u' ' : c;
}

// A text inside a DOT string: quotes and backslashes escaped, so that none of Graphviz's own
// escapes (\N, \l...) can come from a value.
std::string dotText(std::u16string_view text) {
    // For example, a"b\N becomes a\"b\\N. A line break that a label does want (\n) must therefore
    // be added outside this function, or its backslash would be doubled and shown as text.
    std::u16string escaped;
    for (char16_t c : text) {
        if (c == u'"' || c == u'\\') escaped += u'\\';
        escaped += printable(c);
    }
    return toUtf8(escaped);
}

// A text inside an HTML-like label.
std::string htmlText(std::u16string_view text) {
    std::u16string escaped;
    for (char16_t c : text) {
        switch (c) {
            // Each source unit is replaced once and the result is not scanned again, so the
            // ampersand of an inserted entity stays as it is: a<b&c becomes a&lt;b&amp;c.
            case u'&':
                escaped += u"&amp;";
                break;
            case u'<':
                escaped += u"&lt;";
                break;
            case u'>':
                escaped += u"&gt;";
                break;
            case u'"':
                escaped += u"&quot;";
                break;
            default:
                escaped += printable(c);
        }
    }
    return toUtf8(escaped);
}

std::u16string valueText(const Obj& obj, const ObjectRecord* o) {
    std::u16string text;
    obj.ObjData_getAsStr(o, text);
    return text;
}

// Zero takes the plural form, as in "0 instances".
std::string plural(size_t n, std::string_view one, std::string_view many) {
    return number(static_cast<int64_t>(n)) + " " + std::string(n == 1 ? one : many);
}

// The opening of a drawing: its name and the fonts and shapes of its parts.
std::string opening(std::u16string_view name, std::string_view nodeStyle) {
    // Leaves the brace of the digraph open, so closing() must end the text. Only the name is
    // escaped; nodeStyle goes in as it stands and has to be valid DOT attributes.
    return "digraph \"" + dotText(name) +
           "\" {\n"
           "  graph [fontname=\"Sans\", fontsize=10, labelloc=b, nodesep=0.3, ranksep=0.5];\n"
           "  node [fontname=\"Sans\", fontsize=10, " +
           std::string(nodeStyle) +
           "];\n"
           "  edge [fontname=\"Sans\", fontsize=9, arrowsize=0.7];\n";
}

// The drawing's label, a line each, and its end.
std::string closing(const std::vector<std::string>& notes) {
    // The notes go into the quoted label unescaped, so they must hold no quote or backslash of
    // their own. Without notes the drawing gets no label at all.
    std::string text;
    if (!notes.empty()) {
        text += "  label=\"";
        for (size_t i = 0; i < notes.size(); ++i)
            text += (i ? "\\n" : "") + notes[i];
        text += "\";\n";
    }
    return text + "}\n";
}

std::string leftOutNote(size_t leftOut, std::string_view what, std::string_view which) {
    return plural(leftOut, "more " + std::string(what), "more " + std::string(what) + "s") +
           (leftOut == 1 ? " is" : " are") + " left out: the drawing shows " + std::string(which);
}

// Calls visit(link, target) for each inclusion and reference among o's children, in child
// order. A damaged child list that loops ends after as many steps as there are records.
template <typename Visit>
void forEachLink(const Obj& obj, const ObjectRecord* o, Visit visit) {
    // Children that are not links use up steps too, since the limit guards the walk along the list
    // and not the number of visits. Two links to the same target give two visits; callers that
    // want each target once must check for that themselves.
    size_t steps = obj.chainLimit();
    for (const ObjectRecord* c = obj.firstChildOf(o); c && steps-- > 0; c = obj.sibNextOf(c)) {
        if (!Obj::isIncRef(c) && !Obj::isRef(c)) continue;
        if (const ObjectRecord* target = obj.clsOf(c)) visit(c, target);
    }
}

// One link between two drawn nodes, given by their indexes in Reach::drawn. Parallel links stay
// separate edges, because each has its own quantity and line style.
struct Edge {
    size_t from;
    size_t to;
    const ObjectRecord* link;
};

// The strongly connected component of each node (Tarjan's walk, on an explicit stack): the
// nodes of one ring share theirs.
std::vector<size_t> componentsOf(size_t nodes, const std::vector<Edge>& edges) {
    // index is a node's order of discovery, and low the smallest index it is known to reach among
    // nodes whose component is still open. With edges 0->1, 1->2 and 2->1, node 2 finds 1 open and
    // gets low 1; node 1 then has low equal to index and closes {2, 1} as component 0, and node 0
    // follows alone as component 1. The explicit stack keeps a deep assembly from exhausting the
    // call stack.
    std::vector<std::vector<size_t>> next(nodes);
    for (const Edge& e : edges)
        next[e.from].push_back(e.to);
    std::vector<size_t> index(nodes, kNoNode), low(nodes, 0), component(nodes, kNoNode);
    std::vector<bool> onStack(nodes, false);
    // Not the same as frames: a node stays here after its frame is gone, until the component it
    // belongs to is closed.
    std::vector<size_t> stack;
    struct Frame {
        size_t node;
        size_t edge;  // the next of its edges to follow
    };
    std::vector<Frame> frames;
    size_t counter = 0;
    size_t components = 0;
    auto enter = [&](size_t v) {
        index[v] = low[v] = counter++;
        stack.push_back(v);
        onStack[v] = true;
        frames.push_back({v, 0});
    };
    for (size_t root = 0; root < nodes; ++root) {
        if (index[root] != kNoNode) continue;
        enter(root);
        while (!frames.empty()) {
            size_t v = frames.back().node;
            if (frames.back().edge < next[v].size()) {
                // The edge position is advanced before enter() runs, and v and w are copies,
                // because enter() pushes onto frames and may move its elements.
                size_t w = next[v][frames.back().edge++];
                // A visited node that is no longer on the stack belongs to a closed component. It
                // cannot lead back to v, so it must not lower v's value.
                if (index[w] == kNoNode)
                    enter(w);
                else if (onStack[w])
                    low[v] = std::min(low[v], index[w]);
                continue;
            }
            // Nothing v reaches leads to an open node older than v, so v and whatever lies above
            // it on the stack form one complete component.
            if (low[v] == index[v]) {
                size_t w;
                do {
                    w = stack.back();
                    stack.pop_back();
                    onStack[w] = false;
                    component[w] = components;
                } while (w != v);
                ++components;
            }
            // Stands for the return from a recursive call: the parent takes over what v could
            // reach. If v has just closed its own component, low[v] is larger than the parent's
            // index and the minimum changes nothing.
            frames.pop_back();
            if (!frames.empty())
                low[frames.back().node] = std::min(low[frames.back().node], low[v]);
        }
    }
    return component;
}

// Which nodes lie on a ring: in a component of more than one node, or with an edge to itself.
std::vector<bool> ringNodes(size_t nodes, const std::vector<Edge>& edges,
                            const std::vector<size_t>& component) {
    // componentsOf gives every node a component number below the node count, so a vector of that
    // size is enough to count by component.
    std::vector<size_t> size(nodes, 0);
    for (size_t c : component)
        ++size[c];
    std::vector<bool> ring(nodes, false);
    for (size_t v = 0; v < nodes; ++v)
        ring[v] = size[component[v]] > 1;
    // A node that includes itself may be alone in its component, which the size test above would
    // miss.
    for (const Edge& e : edges)
        if (e.from == e.to) ring[e.from] = true;
    return ring;
}

// The objects the assembly reaches, nearest first: the first `limit` of them drawn, and how
// many more there are.
struct Reach {
    // drawn and node are inverses: node[drawn[i]] is i, and drawn[0] is the top. An object missing
    // from node was reached but left out, or not reached at all.
    std::vector<const ObjectRecord*> drawn;
    std::unordered_map<const ObjectRecord*, size_t> node;
    size_t leftOut = 0;
};

// Breadth-first, so the limit cuts off the farthest objects. The walk goes on past the limit to
// count the rest, so its cost follows the whole assembly and not the limit. With limit 2, where A
// includes B and C, and C includes D, it draws A and B and counts 4 - 2 = 2 left out.
Reach reachFrom(const Obj& obj, const ObjectRecord* top, size_t limit) {
    Reach reach;
    reach.drawn.push_back(top);
    reach.node[top] = 0;
    std::unordered_set<const ObjectRecord*> reached{top};
    std::deque<const ObjectRecord*> pending{top};
    while (!pending.empty()) {
        const ObjectRecord* o = pending.front();
        pending.pop_front();
        forEachLink(obj, o, [&](const ObjectRecord*, const ObjectRecord* target) {
            // Marked when queued and not when taken off the queue, so an object reached by several
            // paths is queued once and a ring cannot keep the walk going.
            if (!reached.insert(target).second) return;
            if (reach.drawn.size() < limit) {
                reach.node[target] = reach.drawn.size();
                reach.drawn.push_back(target);
            }
            pending.push_back(target);
        });
    }
    reach.leftOut = reached.size() - reach.drawn.size();
    return reach;
}

}  // namespace

std::string graphNodeName(ObjId id) {
    return "o" + number(id);
}

// The number must take up the whole rest of the name: "o256" gives 256, while "o", "o12x", "o-5"
// and a number too large for ObjId give 0.
ObjId graphNodeObject(std::string_view name) {
    if (name.size() < 2 || name[0] != 'o') return 0;
    ObjId id = 0;
    auto [end, ec] = std::from_chars(name.data() + 1, name.data() + name.size(), id);
    return ec == std::errc() && end == name.data() + name.size() && id > 0 ? id : 0;
}

GraphDrawing assemblyGraph(const Obj& obj, const ObjectRecord* top, size_t limit) {
    GraphDrawing drawing;
    if (!top) return drawing;
    // The top is drawn whatever the limit, so a limit of 0 is raised to 1.
    Reach reach = reachFrom(obj, top, std::max<size_t>(limit, 1));
    const std::vector<const ObjectRecord*>& drawn = reach.drawn;

    std::vector<Edge> edges;
    // Counts links, while leftOut counts objects: two inclusions of the same undrawn part add 2
    // here but only 1 there.
    std::vector<size_t> hidden(drawn.size(), 0);  // inclusions of each node left out
    for (size_t from = 0; from < drawn.size(); ++from) {
        forEachLink(obj, drawn[from], [&](const ObjectRecord* link, const ObjectRecord* target) {
            auto to = reach.node.find(target);
            if (to == reach.node.end())
                ++hidden[from];
            else
                edges.push_back({from, to->second, link});
        });
    }
    std::vector<size_t> component = componentsOf(drawn.size(), edges);
    std::vector<bool> ring = ringNodes(drawn.size(), edges, component);

    // Keyed by record, so an object without a line in the bill of materials simply gets no total
    // in its label.
    std::unordered_map<const ObjectRecord*, int64_t> totals;
    for (const BomLine& line : billOfMaterials(obj, top).lines)
        totals[line.part] = line.quantity;

    std::string& dot = drawing.dot;
    dot = opening(valueText(obj, top), "shape=box, style=rounded");
    for (size_t v = 0; v < drawn.size(); ++v) {
        const ObjectRecord* o = drawn[v];
        std::u16string cls;
        obj.getClsStr(o, cls);
        std::string name = graphNodeName(o->id);
        std::string label = dotText(valueText(obj, o)) + "\\n" + dotText(cls);
        if (auto total = totals.find(o); total != totals.end())
            label += "\\ntotal " + number(total->second);
        if (hidden[v]) label += "\\n" + plural(hidden[v], "inclusion", "inclusions") + " left out";
        // A node's own style replaces the default set in opening() instead of adding to it, so
        // "rounded" has to be repeated. Node 0 is the top and is drawn bold.
        std::string style = v == 0 ? "rounded,bold" : "rounded";
        if (hidden[v]) style += ",dashed";
        dot +=
            "  " + name + " [id=\"" + name + "\", label=\"" + label + "\", style=\"" + style + "\"";
        if (ring[v]) dot += ", color=\"" + std::string(kRingColor) + "\"";
        dot += "];\n";
        drawing.nodes.push_back(o->id);
    }
    bool anyRing = false;
    for (const Edge& e : edges) {
        dot += "  " + graphNodeName(drawn[e.from]->id) + " -> " + graphNodeName(drawn[e.to]->id) +
               " [label=\"" + number(e.link->qty) + "\"";
        if (Obj::isRef(e.link)) dot += ", style=dashed";
        // Both ends in one component means the edge lies on a ring, which also holds for an edge
        // from a node to itself. With 0->1, 1->2 and 2->1, the last two are red; the first only
        // leads to the ring and stays plain.
        if (component[e.from] == component[e.to]) {
            anyRing = true;
            dot += ", color=\"" + std::string(kRingColor) + "\", fontcolor=\"" +
                   std::string(kRingColor) + "\", penwidth=2";
        }
        dot += "];\n";
    }
    std::vector<std::string> notes;
    if (drawn.size() == 1 && reach.leftOut == 0) notes.push_back("It includes nothing");
    if (anyRing) notes.push_back("In red: a ring of inclusions, drawn once");
    if (reach.leftOut) notes.push_back(leftOutNote(reach.leftOut, "part", "the first levels"));
    dot += closing(notes);
    drawing.leftOut = reach.leftOut;
    return drawing;
}

namespace {

// Looks at the direct class only, so an instance of a class derived from Folder does not count as
// a folder here.
bool isFolder(const Obj& obj, const ObjectRecord* o) {
    return Obj::getId(obj.clsOf(o)) == sys::kFolder;
}

bool isUserClass(const Obj& obj, const ObjectRecord* r) {
    return r->id >= sys::kFirstUserId && Obj::isEntity(r) && obj.findClsAlias(r);
}

// The classes of the model, in id order.
std::vector<const ObjectRecord*> modelClasses(const Obj& obj, const ObjectRecord* folder) {
    const Database& db = obj.database();
    std::vector<const ObjectRecord*> classes;
    for (const ObjectRecord* r = db.recordsBegin(); r < db.recordsEnd(); ++r) {
        if (r->id == 0 || !isUserClass(obj, r)) continue;
        if (!folder || obj.isParAncestor(folder, r)) classes.push_back(r);
    }
    // The scan follows record positions, which need not be id order. Sorting makes the text
    // independent of them, and it decides which classes a limit keeps: those with the lowest ids.
    std::sort(classes.begin(), classes.end(),
              [](const ObjectRecord* a, const ObjectRecord* b) { return a->id < b->id; });
    return classes;
}

// A class's own instances: its Entity instances but the Null prototype and derived classes.
size_t instanceCount(const Obj& obj, const ObjectRecord* cls) {
    // Derived classes and the Null prototype sit in the same instance list as ordinary objects and
    // are filtered out one by one. A list with the prototype, one derived class and three objects
    // gives 3.
    size_t count = 0;
    size_t steps = obj.chainLimit();
    for (const ObjectRecord* i = obj.firstInstOf(cls); i && steps-- > 0; i = obj.clsSibNextOf(i))
        if (Obj::isEntity(i) && !obj.isNullPrototype(i) && !obj.findClsAlias(i)) ++count;
    return count;
}

// Takes only the direct children of the class, so properties of its base class do not appear in
// its table.
std::vector<const ObjectRecord*> propertiesOf(const Obj& obj, const ObjectRecord* cls) {
    std::vector<const ObjectRecord*> properties;
    size_t steps = obj.chainLimit();
    for (const ObjectRecord* c = obj.firstChildOf(cls); c && steps-- > 0; c = obj.sibNextOf(c))
        if (Obj::isProperty(c)) properties.push_back(c);
    return properties;
}

// A class as a table: its name and instance count, then a row per property, each the port of
// the edge to the class of its values.
std::string classLabel(const Obj& obj, const ObjectRecord* cls,
                       const std::vector<const ObjectRecord*>& properties) {
    // The outer angle brackets mark an HTML-like label, so the caller must write it without
    // quotes. Value and property texts go through htmlText, since a bare < or & would break the
    // markup.
    std::string label =
        "<<TABLE BORDER=\"0\" CELLBORDER=\"1\" CELLSPACING=\"0\" CELLPADDING=\"4\">"
        "<TR><TD BGCOLOR=\"#dfe8f3\"><B>" +
        htmlText(valueText(obj, cls)) + "</B><BR/>" +
        plural(instanceCount(obj, cls), "instance", "instances") + "</TD></TR>";
    for (const ObjectRecord* p : properties) {
        std::u16string text;
        obj.getLabel(p, text);
        label += "<TR><TD ALIGN=\"LEFT\" PORT=\"p" + number(p->id) + "\">" + htmlText(text) +
                 "</TD></TR>";
    }
    return label + "</TABLE>>";
}

}  // namespace

GraphDrawing classModelGraph(const Obj& obj, const ObjectRecord* folder, size_t limit) {
    GraphDrawing drawing;
    // An object that is not a folder is treated like no folder: the whole model is drawn.
    const ObjectRecord* within = folder && isFolder(obj, folder) ? folder : nullptr;
    std::vector<const ObjectRecord*> classes = modelClasses(obj, within);
    limit = std::max<size_t>(limit, 1);
    size_t drawnCount = std::min(classes.size(), limit);
    drawing.leftOut = classes.size() - drawnCount;
    // Holds every class found, including those beyond the limit, so that a class cut by the limit
    // is not mistaken for one outside the folder.
    std::unordered_set<const ObjectRecord*> inModel(classes.begin(), classes.end());

    std::string& dot = drawing.dot;
    dot = opening(within ? valueText(obj, within) : u"Classes", "shape=none, margin=0");
    dot += "  rankdir=LR;\n";
    // Edges wait here until the nodes are settled, because whether an edge can be written depends
    // on its target being drawn. A property's edge starts at its table row: property 412 of class
    // 300 gives "o300:p412".
    struct ModelEdge {
        std::string from;  // the node, with the port of a property
        const ObjectRecord* to;
        std::string style;
    };
    std::vector<ModelEdge> edges;
    // A vector searched in order, not a set of pointers, so that these classes are drawn in the
    // order they are first met and the text does not vary with addresses.
    std::vector<const ObjectRecord*> outside;  // value classes outside the folder, each once
    for (size_t i = 0; i < drawnCount; ++i) {
        const ObjectRecord* cls = classes[i];
        std::string name = graphNodeName(cls->id);
        std::vector<const ObjectRecord*> properties = propertiesOf(obj, cls);
        dot += "  " + name + " [id=\"" + name + "\", label=" + classLabel(obj, cls, properties) +
               "];\n";
        drawing.nodes.push_back(cls->id);
        for (const ObjectRecord* p : properties) {
            const ObjectRecord* valueCls = obj.aliasedCls(p);
            // A property without a value class keeps its row in the table but gets no edge.
            if (!valueCls) continue;
            bool isOutside = !inModel.count(valueCls);
            if (isOutside && std::find(outside.begin(), outside.end(), valueCls) == outside.end())
                outside.push_back(valueCls);
            std::string style =
                Obj::isPropertyStatic(p) ? "arrowhead=odiamond" : "arrowhead=normal";
            if (isOutside) style += ", style=dashed";
            edges.push_back({name + ":p" + number(p->id), valueCls, style});
        }
        // A base that is not among the collected classes gets no edge and is not added to outside;
        // only value classes bring in nodes from elsewhere.
        if (const ObjectRecord* base = obj.clsOf(cls); inModel.count(base))
            edges.push_back({name, base, "label=\"is a\", arrowhead=empty, style=dashed"});
    }
    // A class outside the folder is drawn by its name alone, while there is room.
    for (const ObjectRecord* cls : outside) {
        // These nodes share the limit with the tables already written: with a limit of 500 and 498
        // classes drawn, two more fit.
        if (drawing.nodes.size() >= limit) break;
        std::string name = graphNodeName(cls->id);
        // Overrides the default shape=none meant for tables. The label is an ordinary quoted
        // string, hence dotText and not htmlText.
        dot += "  " + name + " [id=\"" + name +
               "\", shape=box, style=\"rounded,dashed\", label=\"" + dotText(valueText(obj, cls)) +
               "\"];\n";
        drawing.nodes.push_back(cls->id);
    }
    // An edge to a class that is not drawn goes with it.
    std::unordered_set<ObjId> placed(drawing.nodes.begin(), drawing.nodes.end());
    // Graphviz creates a node for any name an edge mentions, so an edge to an undrawn class would
    // add a bare node that drawing.nodes does not list. The source needs no check, as edges are
    // gathered only from classes already written.
    for (const ModelEdge& e : edges)
        if (placed.count(e.to->id))
            dot += "  " + e.from + " -> " + graphNodeName(e.to->id) + " [" + e.style + "];\n";
    std::vector<std::string> notes;
    if (classes.empty()) notes.push_back(within ? "No class is in this folder" : "No class yet");
    if (drawing.leftOut)
        notes.push_back(leftOutNote(drawing.leftOut, "class", "the first in id order"));
    dot += closing(notes);
    return drawing;
}

}  // namespace kvo
