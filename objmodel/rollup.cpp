// Roll-up statistics: quantity-weighted sums of a property's values over an assembly.
//
// The walk enters an object's referenced or included structure (Ref, IncRef) and its
// children, the weight of each value being the product of the quantities along its path.
// It runs on an explicit stack, and a Ref or IncRef whose target is already on the current
// path is not entered again, so a reference cycle ends that branch instead of looping;
// every walk without such a return is the same as without the guard.
#include <cmath>
#include <unordered_map>
#include <vector>

#include "objmodel/numeric.h"
#include "objmodel/obj.h"
#include "storage/text.h"

namespace kvo {

bool Obj::rollupValue(const ObjectRecord* x, const ObjectRecord* p, float& v) const {
    if (x->id == sys::kRoot) return false;
    ObjectRecord* parent = parentOf(x);
    if (!isProperty(parent) || !isClsAncestor(p, parent)) return false;
    ObjectRecord* entity = entityCls(x);
    if (!entity) return false;
    v = narrowToFloat(getAsDouble(entity));
    return true;
}

// term(w, v) gives what a contributing object adds (and updates any tallies). The sums are
// formed in the same order as a recursive walk would form them: the referenced structure
// first, then each child added to the running sum, then w * v + that sum.
template <typename Term>
float Obj::rollupWalk(const ObjectRecord* x, const ObjectRecord* p, int32_t m, Term term) const {
    // The weight is qty * m in 64 bits, saturated to the 32-bit range: an assembly whose
    // quantities multiply beyond 2,147,483,647 counts with that largest weight.
    auto weightOf = [&](const ObjectRecord* o, int32_t mult) -> int32_t {
        if (!o || !p || mult < 0) return 0;
        return saturatingMul32(o->qty, mult);
    };
    struct Frame {
        const ObjectRecord* object;
        int32_t weight;
        bool isTarget;  // entered as the referenced structure of its parent
        bool targetDone;
        const ObjectRecord* nextChild;
        float sum;
    };
    std::vector<Frame> frames;
    std::unordered_map<const ObjectRecord*, int> onPath;  // an object can be on it twice
    auto enter = [&](const ObjectRecord* o, int32_t mult, bool isTarget) {
        int32_t weight = weightOf(o, mult);
        if (weight == 0) return;
        frames.push_back({o, weight, isTarget, false, firstChildOf(o), 0.0f});
        ++onPath[o];
    };
    enter(x, m, false);
    float result = 0;
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (!f.targetDone) {
            f.targetDone = true;
            bool refers = isRef(f.object) || isIncRef(f.object);
            const ObjectRecord* target = refers ? clsOf(f.object) : nullptr;
            if (target && onPath[target] == 0) enter(target, f.weight, true);
            continue;
        }
        if (const ObjectRecord* child = f.nextChild) {
            f.nextChild = sibNextOf(child);
            enter(child, f.weight, false);
            continue;
        }
        float v;
        float total = rollupValue(f.object, p, v)
                          ? static_cast<float>(f.weight) * term(f.weight, v) + f.sum
                          : f.sum;
        bool isTarget = f.isTarget;
        --onPath[f.object];
        frames.pop_back();
        if (frames.empty())
            result = total;
        else
            frames.back().sum = isTarget ? total : total + frames.back().sum;
    }
    return result;
}

float Obj::rollupSum(const ObjectRecord* x, const ObjectRecord* p, RollupTally& tally,
                     int32_t m) const {
    return rollupWalk(x, p, m, [&](int32_t w, float v) {
        tally.count = saturatingAdd32(tally.count, w);
        if (tally.first) {
            tally.minimum = tally.maximum = v;
            tally.first = false;
        } else {
            if (v < tally.minimum) tally.minimum = v;
            if (v > tally.maximum) tally.maximum = v;
        }
        return v;
    });
}

float Obj::rollupSqDev(const ObjectRecord* x, const ObjectRecord* p, float mean, int32_t m) const {
    return rollupWalk(x, p, m, [&](int32_t, float v) {
        return narrowToFloat(std::pow(static_cast<double>(mean - v), 2.0));
    });
}

uint32_t Obj::valueDataTypeOf(const ObjectRecord* k) const {
    for (ObjectRecord* i = firstInstOf(k); i; i = clsSibNextOf(i))
        if (isBoolOrNumber(i)) return getDataType(i);
    return 0;
}

std::u16string Obj::rollupReport(const ObjectRecord* s, const ObjectRecord* p) const {
    RollupTally tally;
    uint32_t kind = valueDataTypeOf(clsOf(p));
    float sum = rollupSum(s, p, tally, 1);
    std::u16string selectedText, propText;
    ObjData_getAsStr(s, selectedText);
    ObjData_getAsStr(p, propText);
    std::u16string report = selectedText + u"." + propText + u" \r\r";
    int32_t count = tally.count;
    if (kind == kBoolean0 || kind == kBoolean1) {
        float percent = count ? sum / static_cast<float>(count) * 100.0f : 0.0f;
        report +=
            formatFixed(percent, 1) + u"% (" + formatFixed(sum, 0) + u"/" + formatInt(count) + u")";
        return report;
    }
    float average = count ? sum / static_cast<float>(count) : 0.0f;
    report += u"Sum = " + formatFixed(sum, 3) + u" \r";
    report += u"Avg = " + formatFixed(average, 3) + u" \r";
    report += u"Min = " + formatFixed(tally.minimum, 3) + u" \r";
    report += u"Max = " + formatFixed(tally.maximum, 3) + u" \r";
    report += u"Count = " + formatInt(count) + u" \r";
    float deviation = 0;
    if (count) {
        float sq = rollupSqDev(s, p, average, 1);
        deviation = narrowToFloat(std::sqrt(static_cast<double>(sq) / count));
    }
    report += u"Std Dev = " + formatFixed(deviation, 3);
    return report;
}

}  // namespace kvo
