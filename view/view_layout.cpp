// The navigation buttons and the layout of the form, with the split between tree and table.
#include "view/kvo_view.h"

namespace kvo {

namespace {

// Heights kept free above and below the split area. layoutView and onFormTap both subtract them,
// and they must agree or the split lands away from the tap.
constexpr int kTopBand = 22;
constexpr int kButtonRow = 20;

}  // namespace

// A button without a link, or a link field of 0 in the selected object, leaves the selection as it
// is.
void KvoView::navigate(const FormControlRow& button) {
    ObjectRecord* s = selectedObject();
    if (s && button.link && s->*button.link) showObject(db_.rec(s->*button.link));
}

void KvoView::layoutView() {
    int w = form_.clientWidth();
    int h = form_.clientHeight();
    form_.place(FormControl::kValueList, {0, 0, w - 23, 20}, true);
    form_.place(FormControl::kApplyButton, {w - 22, 0, 20, 20}, true);
    // Without a property table (after a failed switch of database) only the tree is placed;
    // the table's place stays empty.
    if (!hasTable_) form_.place(FormControl::kTable, {}, false);
    int shared = showNavButtons ? h - kTopBand - kButtonRow : h - kTopBand;
    int width = w - 2;
    if (splitMode_ == SplitStacked) {
        // The tree's share is cut to a whole number and the table takes the rest, so no gap opens:
        // a shared height of 357 at ratio 0.5 gives 178 and 179.
        auto t = static_cast<int>(static_cast<float>(shared) * splitRatio_);
        form_.place(FormControl::kTree, {0, kTopBand, width, t}, true);
        if (hasTable_) form_.place(FormControl::kTable, {0, kTopBand + t, width, shared - t}, true);
    } else {
        auto t = static_cast<int>(static_cast<float>(width) * splitRatio_);
        form_.place(FormControl::kTree, {0, kTopBand, t, shared}, true);
        if (hasTable_) form_.place(FormControl::kTable, {t, kTopBand, width - t, shared}, true);
    }
    bool wide = w >= 239;
    for (const FormControlRow& b : formControlRows()) {
        if (!b.link) continue;
        const ButtonSlot& at = b.slot;
        form_.place(b.control,
                    {wide ? at.wideLeft : at.narrowLeft, h - kButtonRow,
                     wide ? at.wideWidth : at.narrowWidth, kButtonRow},
                    showNavButtons);
    }
    if (!showNavButtons && hasTable_) form_.raise(FormControl::kTable);
}

// A tap strictly between the top band and the button row stacks the panes with the split at y;
// elsewhere x sets a side-by-side split. With h = 400 and buttons shown, y = 201 gives 179 / 358 =
// 0.5, which layoutView turns back into a tree 179 high ending at 201. The range checks also keep
// both divisors above zero.
void KvoView::onFormTap(int x, int y) {
    int w = form_.clientWidth();
    int h = form_.clientHeight();
    int bottom = showNavButtons ? h - kButtonRow : h;
    if (y > kTopBand && y < bottom) {
        splitRatio_ = static_cast<float>(y - kTopBand) / static_cast<float>(bottom - kTopBand);
        splitMode_ = SplitStacked;
    } else if (x >= 1 && x < w - 2) {
        splitRatio_ = static_cast<float>(x) / static_cast<float>(w - 2);
        splitMode_ = SplitSideBySide;
    }
    layoutView();
}

}  // namespace kvo
