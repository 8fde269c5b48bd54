// The navigation buttons and the layout of the form, with the split between tree and table.
#include <array>

#include "commands/kvo_view.h"

namespace kvo {

namespace {

// Each button begins one pixel before the previous one ends, so their borders overlap: in the wide
// layout the first covers 0 to 29 and the second starts at 29. The wide row ends at 238, the
// narrow one at 225.
struct ButtonPlace {
    FormControl control;
    int wideLeft, wideWidth;      // forms at least 239 pixels wide
    int narrowLeft, narrowWidth;  // narrower forms
};

constexpr std::array kButtonPlaces = {
    ButtonPlace{FormControl::kButtonCls, 0, 30, 0, 26},
    ButtonPlace{FormControl::kButtonFirstInst, 29, 31, 25, 26},
    ButtonPlace{FormControl::kButtonPrevInst, 59, 31, 50, 31},
    ButtonPlace{FormControl::kButtonNextInst, 89, 31, 80, 32},
    ButtonPlace{FormControl::kButtonParent, 119, 31, 111, 31},
    ButtonPlace{FormControl::kButtonFirstChild, 149, 31, 141, 29},
    ButtonPlace{FormControl::kButtonPrevSibling, 179, 31, 169, 28},
    ButtonPlace{FormControl::kButtonNextSibling, 209, 29, 196, 29},
};

// The value list and its button are 20 pixels high, which leaves a gap of 2 above the tree.
constexpr int kTopBand = 22;
constexpr int kButtonRow = 20;

}  // namespace

void KvoView::navigate(int buttonId) {
    ObjectRecord* s = selectedObject();
    if (!s) return;
    // Links are record ids, and 0 means that there is no such neighbour; the view then stays where
    // it is.
    uint32_t link = 0;
    switch (buttonId) {
        case cmd::kNavCls:
            link = s->cls;
            break;
        case cmd::kNavFirstInst:
            link = s->firstInst;
            break;
        case cmd::kNavPrevInst:
            link = s->clsSibPrev;
            break;
        case cmd::kNavNextInst:
            link = s->clsSibNext;
            break;
        case cmd::kNavParent:
            link = s->parent;
            break;
        case cmd::kNavFirstChild:
            link = s->firstChild;
            break;
        case cmd::kNavPrevSibling:
            link = s->sibPrev;
            break;
        case cmd::kNavNextSibling:
            link = s->sibNext;
            break;
        default:
            return;
    }
    if (link) showObject(db_.rec(link));
}

void KvoView::layoutView() {
    int w = form_.clientWidth();
    int h = form_.clientHeight();
    form_.place(FormControl::kValueList, {0, 0, w - 23, 20}, true);
    form_.place(FormControl::kApplyButton, {w - 22, 0, 20, 20}, true);
    // Without a property table (after a failed switch of database) only the tree is placed;
    // the table's place stays empty.
    if (!hasTable_) form_.place(FormControl::kTable, {}, false);
    // The height that tree and table have between them, below the top band and above the buttons
    // if these are shown.
    int shared = showNavButtons ? h - kTopBand - kButtonRow : h - kTopBand;
    int width = w - 2;
    if (splitMode_ == SplitStacked) {
        // The fraction is cut off and the table gets the remainder, so no pixel is lost. With
        // shared 301 and a ratio of 0.5 the tree gets 150 and the table 151.
        auto t = static_cast<int>(static_cast<float>(shared) * splitRatio_);
        form_.place(FormControl::kTree, {0, kTopBand, width, t}, true);
        if (hasTable_) form_.place(FormControl::kTable, {0, kTopBand + t, width, shared - t}, true);
    } else {
        auto t = static_cast<int>(static_cast<float>(width) * splitRatio_);
        form_.place(FormControl::kTree, {0, kTopBand, t, shared}, true);
        if (hasTable_) form_.place(FormControl::kTable, {t, kTopBand, width - t, shared}, true);
    }
    bool wide = w >= 239;
    for (const ButtonPlace& b : kButtonPlaces)
        form_.place(b.control,
                    {wide ? b.wideLeft : b.narrowLeft, h - kButtonRow,
                     wide ? b.wideWidth : b.narrowWidth, kButtonRow},
                    showNavButtons);
    if (!showNavButtons && hasTable_) form_.raise(FormControl::kTable);
}

// A tap between the top band and the buttons stacks tree and table with the split at y; a tap
// elsewhere sets them side by side with the split at x. The vertical test comes first, so x counts
// only outside that area.
void KvoView::onFormTap(int x, int y) {
    int w = form_.clientWidth();
    int h = form_.clientHeight();
    int bottom = showNavButtons ? h - kButtonRow : h;
    if (y > kTopBand && y < bottom) {
        // The divisor equals shared in layoutView, so the tree ends about where the tap was. With
        // bottom 222, a tap at y 72 gives 50 / 200 = 0.25. The strict bounds above keep the ratio
        // between 0 and 1 and the divisor positive.
        splitRatio_ = static_cast<float>(y - kTopBand) / static_cast<float>(bottom - kTopBand);
        splitMode_ = SplitStacked;
    } else if (x >= 1 && x < w - 2) {
        // Divides by the same w - 2 that layoutView multiplies by; the test on x keeps the ratio
        // above 0 and below 1.
        splitRatio_ = static_cast<float>(x) / static_cast<float>(w - 2);
        splitMode_ = SplitSideBySide;
    }
    layoutView();
}

}  // namespace kvo
