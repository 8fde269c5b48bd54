#include "interchange/graph_render.h"

#include <graphviz/gvc.h>

#include <memory>

namespace kvo {

namespace {

// What Graphviz reports while one drawing is made (it calls back with each message).
std::string* gvMessages = nullptr;

int keepMessage(char* message) {
    if (gvMessages && message) *gvMessages += message;
    return 0;
}

// Graphviz's messages of one drawing go to `messages` instead of standard error while it
// lives; warnings are dropped.
class MessageCapture {
  public:
    explicit MessageCapture(std::string& messages) {
        gvMessages = &messages;
        previousLevel_ = agseterr(AGERR);
        previous_ = agseterrf(keepMessage);
    }
    ~MessageCapture() {
        agseterrf(previous_);
        agseterr(previousLevel_);
        gvMessages = nullptr;
    }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

  private:
    agusererrf previous_;
    agerrlevel_t previousLevel_;
};

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// One Graphviz context serves every drawing for the life of the process: its text plugin keeps
// what it learnt of the fonts across contexts, and reads freed memory in a context made after
// one was freed.
GVC_t* graphvizContext() {
    static GVC_t* const gvc = gvContext();
    return gvc;
}

struct GraphClose {
    void operator()(Agraph_t* g) const { agclose(g); }
};

}  // namespace

bool graphFormatNamed(std::string_view name, GraphFormat& format) {
    if (name == "dot")
        format = GraphFormat::kDot;
    else if (name == "svg")
        format = GraphFormat::kSvg;
    else if (name == "png")
        format = GraphFormat::kPng;
    else
        return false;
    return true;
}

RenderedGraph renderGraph(std::string_view dot, GraphFormat format) {
    RenderedGraph out;
    if (format == GraphFormat::kDot) {
        out.ok = true;
        out.bytes = dot;
        return out;
    }
    std::string messages;
    MessageCapture capture(messages);
    GVC_t* gvc = graphvizContext();
    if (!gvc) {
        out.problem = "Graphviz cannot start";
        return out;
    }
    std::string text(dot);  // agmemread wants the text NUL-terminated
    std::unique_ptr<Agraph_t, GraphClose> graph(agmemread(text.c_str()));
    if (!graph) {
        out.problem = messages.empty() ? "Graphviz cannot read the drawing" : trimmed(messages);
        return out;
    }
    if (gvLayout(gvc, graph.get(), "dot") != 0) {
        out.problem = messages.empty() ? "Graphviz cannot lay out the drawing" : trimmed(messages);
        return out;
    }
    char* data = nullptr;
    unsigned int length = 0;
    const char* renderer = format == GraphFormat::kSvg ? "svg" : "png";
    int rendered = gvRenderData(gvc, graph.get(), renderer, &data, &length);
    if (rendered == 0 && data) out.bytes.assign(data, length);
    if (data) gvFreeRenderData(data);
    gvFreeLayout(gvc, graph.get());
    out.ok = rendered == 0 && !out.bytes.empty();
    if (!out.ok)
        out.problem = messages.empty() ? std::string("Graphviz cannot render ") + renderer
                                       : trimmed(messages);
    return out;
}

}  // namespace kvo
