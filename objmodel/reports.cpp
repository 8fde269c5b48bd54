/*
 * Finds what refers to an object, and adds up the leaf parts that go into an assembly. whereUsed
 * and billOfMaterials gather plain results, which useLine and bomTable then turn into text. The
 * results hold pointers to records, not copies, so the text shows the objects as they are when it
 * is made and the records must still be in place by then.
 */
#include "objmodel/reports.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "storage/text.h"

namespace kvo {

namespace {

// On overflow the result stays at the largest int64_t. That is the right end of the range because
// the weights passed in are not negative.
int64_t saturatingMul64(int64_t a, int64_t b) {
    int64_t product;
    if (__builtin_mul_overflow(a, b, &product)) return std::numeric_limits<int64_t>::max();
    return product;
}

int64_t saturatingAdd64(int64_t a, int64_t b) {
    int64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) return std::numeric_limits<int64_t>::max();
    return sum;
}

// Tells a subassembly from a leaf part: only IncRef children count, so a part with nothing but
// properties is a leaf.
bool includesAnything(const Obj& obj, const ObjectRecord* o) {
    for (const ObjectRecord* c = obj.firstChildOf(o); c; c = obj.sibNextOf(c))
        if (Obj::isIncRef(c)) return true;
    return false;
}

std::u16string valueText(const Obj& obj, const ObjectRecord* o) {
    std::u16string text;
    obj.ObjData_getAsStr(o, text);
    return text;
}

}  // namespace

std::vector<Use> whereUsed(const Obj& obj, const ObjectRecord* target) {
    std::vector<Use> uses;
    if (!target) return uses;
    const Database& db = obj.database();
    uint32_t link = db.linkOf(target);
    for (ObjectRecord* r = db.recordsBegin(); r < db.recordsEnd(); ++r) {
        // Matching the stored link needs no lookup for each record. An object that is its own
        // class is not listed as a use of itself.
        if (r->id == 0 || r->cls != link || r == target) continue;
        ObjectRecord* parent = obj.parentOf(r);
        switch (Obj::getObjType(r)) {
            case kRef:
                // For a Ref below a property, the user is the property's owner and the property
                // itself becomes via.
                if (Obj::isProperty(parent))
                    uses.push_back({UseKind::kPropertyValue, obj.parentOf(parent), parent, r->qty});
                else
                    uses.push_back({UseKind::kRef, parent, r, r->qty});
                break;
            case kIncRef:
                uses.push_back({UseKind::kIncRef, parent, r, r->qty});
                break;
            case kAlias:
                uses.push_back({UseKind::kAlias, r, nullptr, r->qty});
                break;
            default:
                uses.push_back({UseKind::kInstance, r, nullptr, r->qty});
                break;
        }
    }
    // The declaration order of UseKind sets the order of the groups; kNames in useLine is indexed
    // by the same values, so the two must change together.
    std::stable_sort(uses.begin(), uses.end(),
                     [](const Use& a, const Use& b) { return a.kind < b.kind; });
    return uses;
}

std::u16string useLine(const Obj& obj, const Use& use) {
    static constexpr std::u16string_view kNames[] = {u"Ref", u"IncRef", u"Property value", u"Alias",
                                                     u"Instance"};
    std::u16string label;
    obj.getDisplayText(use.user, false, true, label);
    std::u16string line = std::u16string(kNames[static_cast<int>(use.kind)]) + u": " + label;
    if (use.kind == UseKind::kIncRef) line += u" x" + formatInt(use.qty);
    if (use.kind == UseKind::kPropertyValue) {
        obj.getDisplayText(use.via, false, true, label);
        line += u" as " + label;
    }
    return line;
}

std::u16string noUseLine(const Obj& obj, const ObjectRecord* target) {
    return u"No object refers to '" + valueText(obj, target) + u"'";
}

std::vector<std::vector<std::u16string>> bomTable(const Obj& obj, const Bom& bom) {
    std::vector<std::vector<std::u16string>> rows = {{u"Part", u"Class", u"Unit", u"Quantity"}};
    for (const BomLine& line : bom.lines) {
        std::u16string unit;
        obj.getUomStr(line.part, unit);
        rows.push_back({valueText(obj, line.part), valueText(obj, obj.clsOf(line.part)), unit,
                        fromUtf8(std::to_string(line.quantity))});
    }
    return rows;
}

// Walks depth first, multiplying quantities on the way down and adding at the leaves. With 2 of A
// and 1 of B, where A includes 3 bolts and B includes 4, the bolts come to 2 * 3 + 1 * 4 = 10. A
// subassembly is entered again for each path that reaches it. An assembly without inclusions gives
// an empty bill.
Bom billOfMaterials(const Obj& obj, const ObjectRecord* assembly) {
    Bom bom;
    if (!assembly) return bom;
    struct Frame {
        const ObjectRecord* object;
        int64_t weight;
        const ObjectRecord* next;  // the next child to look at
    };
    std::vector<Frame> path{{assembly, 1, obj.firstChildOf(assembly)}};
    std::unordered_map<const ObjectRecord*, int> onPath{{assembly, 1}};
    std::unordered_map<ObjectRecord*, int64_t> totals;
    std::unordered_set<const ObjectRecord*> ringsSeen;
    while (!path.empty()) {
        Frame& f = path.back();
        const ObjectRecord* c = f.next;
        if (!c) {
            // Once its children are done the object leaves the path, so another branch may enter
            // it without being taken for a ring.
            --onPath[f.object];
            path.pop_back();
            continue;
        }
        f.next = obj.sibNextOf(c);
        if (!Obj::isIncRef(c)) continue;
        ObjectRecord* part = obj.clsOf(c);
        if (!part) continue;
        // A negative quantity counts as 0; the part still gets its line.
        int64_t weight = saturatingMul64(f.weight, std::max(c->qty, 0));
        if (onPath[part] > 0) {
            // The same inclusion can be met along several paths, so ringsSeen keeps it to one
            // entry.
            if (ringsSeen.insert(c).second) bom.rings.push_back(const_cast<ObjectRecord*>(c));
            continue;
        }
        if (includesAnything(obj, part)) {
            ++onPath[part];
            // push_back may move the frames, which leaves f dangling. That is why f.next is
            // advanced and weight computed beforehand, and f is not used after this.
            path.push_back({part, weight, obj.firstChildOf(part)});
        } else {
            totals[part] = saturatingAdd64(totals[part], weight);
        }
    }
    for (const auto& [part, quantity] : totals)
        bom.lines.push_back({part, quantity});
    auto key = [&](const BomLine& line) {
        return std::make_pair(valueText(obj, obj.clsOf(line.part)), valueText(obj, line.part));
    };
    std::sort(bom.lines.begin(), bom.lines.end(), [&](const BomLine& a, const BomLine& b) {
        auto ka = key(a);
        auto kb = key(b);
        if (int c = compareNoCase(ka.first, kb.first)) return c < 0;
        if (int c = compareNoCase(ka.second, kb.second)) return c < 0;
        // The lines come out of an unordered map, so the id settles equal texts and keeps the
        // order the same from run to run.
        return a.part->id < b.part->id;
    });
    return bom;
}

}  // namespace kvo
