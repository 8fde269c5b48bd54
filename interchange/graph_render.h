// Drawing a DOT text with Graphviz: laid out by its `dot` engine and rendered as SVG or PNG.
//
// The one place that calls Graphviz's libraries (gvc, cgraph); kvo-tool and the window both draw
// through it, and neither the engine nor the library needs Graphviz. Graphviz keeps state of
// its own per process, so drawings are made on one thread at a time. Nothing throws: a text
// Graphviz refuses, or a format it cannot render, gives the reason it reports.
#pragma once

#include <string>
#include <string_view>

namespace kvo {

enum class GraphFormat { kDot, kSvg, kPng };

// The format named "dot", "svg" or "png"; false for any other name.
bool graphFormatNamed(std::string_view name, GraphFormat& format);

struct RenderedGraph {
    bool ok = false;
    std::string bytes;    // the drawing in the format asked for
    std::string problem;  // why there is none, as Graphviz says it
};

// The drawing of dot in format; kDot gives the text back as it is.
RenderedGraph renderGraph(std::string_view dot, GraphFormat format);

}  // namespace kvo
