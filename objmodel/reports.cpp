/*
 * Finds the users of an object in one scan, totals the leaf parts below an assembly, and words
 * both results as text. billOfMaterials first asks inclusionOrder for an order of the parts: a
 * filled one goes to totalsInOrder, an empty one sends the work to totalsAlongPaths, which also
 * records the rings. Both fill the same map from leaf part to total, which is then sorted into
 * lines. Uses and lines hold pointers to records, not copies, so useLine and bomTable show the
 * records as they are when called.
 */
#include "objmodel/reports.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "storage/text.h"

namespace kvo {

namespace {

// Factors must be at least 0, as an overflow of either sign gives the maximum; the callers raise
// negative quantities to 0 first.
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
        // The target is turned into a link once, so each record costs one integer comparison.
        // Records with id 0 are passed over, and so is target itself, which would be listed as its
        // own user if it were its own class.
        if (r->id == 0 || r->cls != link || r == target) continue;
        ObjectRecord* parent = obj.parentOf(r);
        switch (Obj::getObjType(r)) {
            case kRef:
                // A Ref under a property is that property's value, so the user is the object
                // holding the property, one level further up.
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
    // The groups follow the declaration order of UseKind, and the stable sort keeps the table
    // order inside each.
    std::stable_sort(uses.begin(), uses.end(),
                     [](const Use& a, const Use& b) { return a.kind < b.kind; });
    return uses;
}

std::u16string useLine(const Obj& obj, const Use& use) {
    // Indexed by the number of the UseKind, so the names must keep the order of that enum.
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

namespace {

// The parts the assembly reaches through inclusions, the assembly first, each after every part
// that includes it; empty when those inclusions close a ring, as no such order exists then.
std::vector<const ObjectRecord*> inclusionOrder(const Obj& obj, const ObjectRecord* assembly) {
    // Counts inclusions, not distinct includers: a part included twice by one parent has 2 here,
    // and the second pass takes off 1 for each of the same inclusions.
    std::unordered_map<const ObjectRecord*, size_t> includers{{assembly, 0}};
    std::vector<const ObjectRecord*> pending{assembly};
    while (!pending.empty()) {
        const ObjectRecord* o = pending.back();
        pending.pop_back();
        for (const ObjectRecord* c = obj.firstChildOf(o); c; c = obj.sibNextOf(c)) {
            const ObjectRecord* part = Obj::isIncRef(c) ? obj.clsOf(c) : nullptr;
            if (!part) continue;
            auto [it, isNew] = includers.try_emplace(part, 0);
            ++it->second;
            if (isNew) pending.push_back(part);
        }
    }
    // The count is above 0 only if something below the assembly includes it again, which is a
    // ring.
    if (includers[assembly] != 0) return {};
    std::vector<const ObjectRecord*> order{assembly};
    // Goes by index because order grows inside the loop, which may move its elements. If A
    // includes B and C, and B includes C, the counts are B 1 and C 2: A brings them to 0 and 1, B
    // brings C to 0, and the order is A, B, C.
    for (size_t next = 0; next < order.size(); ++next) {
        for (const ObjectRecord* c = obj.firstChildOf(order[next]); c; c = obj.sibNextOf(c)) {
            const ObjectRecord* part = Obj::isIncRef(c) ? obj.clsOf(c) : nullptr;
            if (part && --includers[part] == 0) order.push_back(part);
        }
    }
    // Parts on a ring, and those below one, never come down to 0, so they are missing from order.
    if (order.size() != includers.size()) order.clear();
    return order;
}

// The totals of the leaf parts, each part visited once in inclusion order: what reaches a part
// along all its paths goes on along each of its inclusions. Equal to the sum over the paths,
// as every quantity is at least 0 and the sums saturate alike.
void totalsInOrder(const Obj& obj, const std::vector<const ObjectRecord*>& order,
                   std::unordered_map<ObjectRecord*, int64_t>& totals) {
    // If A includes 2 B and 3 C, and B includes 4 C, then B is reached with 2, and C gets 3 from A
    // and 2 * 4 = 8 from B, 11 in all.
    std::unordered_map<const ObjectRecord*, int64_t> reaching{{order.front(), 1}};
    for (const ObjectRecord* o : order) {
        // Final by now, as every part that includes o came earlier in order.
        int64_t weight = reaching[o];
        for (const ObjectRecord* c = obj.firstChildOf(o); c; c = obj.sibNextOf(c)) {
            ObjectRecord* part = Obj::isIncRef(c) ? obj.clsOf(c) : nullptr;
            if (!part) continue;
            int64_t along = saturatingMul64(weight, std::max(c->qty, 0));
            reaching[part] = saturatingAdd64(reaching[part], along);
            // A quantity of 0 or less still makes an entry, so such a leaf is listed with 0.
            if (!includesAnything(obj, part)) totals[part] = saturatingAdd64(totals[part], along);
        }
    }
}

// The totals by walking every path, for inclusions that close a ring: an inclusion whose
// target is on the path is noted in bom.rings, each once, and not followed.
void totalsAlongPaths(const Obj& obj, const ObjectRecord* assembly, Bom& bom,
                      std::unordered_map<ObjectRecord*, int64_t>& totals) {
    struct Frame {
        const ObjectRecord* object;
        int64_t weight;
        const ObjectRecord* next;  // the next child to look at
    };
    std::vector<Frame> path{{assembly, 1, obj.firstChildOf(assembly)}};
    std::unordered_map<const ObjectRecord*, int> onPath{{assembly, 1}};
    std::unordered_set<const ObjectRecord*> ringsSeen;
    while (!path.empty()) {
        Frame& f = path.back();
        const ObjectRecord* c = f.next;
        if (!c) {
            --onPath[f.object];
            path.pop_back();
            continue;
        }
        // Moved on before any push, so that the frame resumes at the following child. The push can
        // move the frames, after which f must not be used.
        f.next = obj.sibNextOf(c);
        if (!Obj::isIncRef(c)) continue;
        ObjectRecord* part = obj.clsOf(c);
        if (!part) continue;
        int64_t weight = saturatingMul64(f.weight, std::max(c->qty, 0));
        if (onPath[part] > 0) {
            if (ringsSeen.insert(c).second) bom.rings.push_back(const_cast<ObjectRecord*>(c));
            continue;
        }
        if (includesAnything(obj, part)) {
            ++onPath[part];
            path.push_back({part, weight, obj.firstChildOf(part)});
        } else {
            totals[part] = saturatingAdd64(totals[part], weight);
        }
    }
}

}  // namespace

Bom billOfMaterials(const Obj& obj, const ObjectRecord* assembly) {
    Bom bom;
    if (!assembly) return bom;
    std::unordered_map<ObjectRecord*, int64_t> totals;
    std::vector<const ObjectRecord*> order = inclusionOrder(obj, assembly);
    if (order.empty())
        totalsAlongPaths(obj, assembly, bom, totals);
    else
        totalsInOrder(obj, order, totals);
    for (const auto& [part, quantity] : totals)
        bom.lines.push_back({part, quantity});
    auto key = [&](const BomLine& line) {
        return std::make_pair(valueText(obj, obj.clsOf(line.part)), valueText(obj, line.part));
    };
    // The id breaks ties between parts whose texts match without case, so the result does not
    // depend on the order in which the map yields them.
    std::sort(bom.lines.begin(), bom.lines.end(), [&](const BomLine& a, const BomLine& b) {
        auto ka = key(a);
        auto kb = key(b);
        if (int c = compareNoCase(ka.first, kb.first)) return c < 0;
        if (int c = compareNoCase(ka.second, kb.second)) return c < 0;
        return a.part->id < b.part->id;
    });
    return bom;
}

}  // namespace kvo
