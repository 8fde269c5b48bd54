// The find commands: search by value, id or property in three parts of the tree, one hit at a
// time or all in a list, the question that walks Find... and Execute Query from hit to hit, and
// the search for a property inherited from the classes or the ancestors.
#include <vector>

#include "objmodel/date_time.h"
#include "objmodel/numeric.h"
#include "storage/text.h"
#include "view/kvo_view.h"

namespace kvo {

namespace {

enum FindMethod { kByData = 0, kById = 1, kByProperty = 2 };
enum FindLocation { kAllChildren = 0, kAllObjects = 1, kAllButChildren = 2 };

std::u16string lowered(std::u16string_view t) {
    std::u16string out(t);
    for (char16_t& c : out)
        c = foldCase(c);
    return out;
}

// Whether subject v (of the DataType the search text denotes) matches the text.
bool matchesValue(const Obj& obj, const ObjectRecord* v, uint32_t dataType, const FindRequest& r) {
    switch (dataType) {
        case kUnInitialized:
        case kNull:
        case kBoolean0:
        case kBoolean1:
            return true;
        case kInteger:
            return parseLeadingInt(r.text) == obj.getInteger(v);
        case kDecimal:
            return narrowToFloat(parseLeadingDouble(r.text)) == obj.getDecimal(v);
        case kDecimalPrecise:
            return v->data && parseLeadingDouble(r.text) == obj.getDecimalPrecise(v);
        case kDateTime: {
            DateValue value;
            if (!obj.getDateTime(v, value)) return false;
            double date = 0;
            int32_t status = parseDateTime(r.text, date) ? kDateValid : kDateInvalid;
            return status == value.status && (status != kDateValid || date == value.date);
        }
        case kText: {
            std::u16string_view text = obj.getText(v);
            if (r.exactText && r.exactCase) return text == r.text;
            if (r.exactText) return compareNoCase(text, r.text) == 0;
            return lowered(text).find(lowered(r.text)) != std::u16string::npos;
        }
        default:
            return false;
    }
}

}  // namespace

// Depth first, each object tested after everything below it; the start object itself is
// never tested, and nothing below the stop object is searched (the stop object is tested).
bool KvoView::valueSearch(ObjectRecord* start, ObjectRecord* stop, ObjectRecord* cls,
                          const FindRequest& request, const HitHandler& onHit) {
    if (start == stop) return false;
    auto eligible = [&](ObjectRecord* c) {
        while (c && !cls && Obj::isProperty(c))
            c = obj_.sibNextOf(c);
        return c;
    };
    // Tests one visited object; true when the search stops at it.
    auto test = [&](ObjectRecord* c) {
        ObjectRecord* v = cls ? obj_.clsOf(c) : c;
        if (!v || (cls && obj_.clsOf(v) != cls) || Obj::getDataType(v) != findDataType)
            return false;
        return matchesValue(obj_, v, findDataType, request) && onHit(c);
    };
    struct Frame {
        ObjectRecord* node;
        ObjectRecord* next;
    };
    std::vector<Frame> frames{{start, eligible(obj_.firstChildOf(start))}};
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (ObjectRecord* c = f.next) {
            f.next = eligible(obj_.sibNextOf(c));
            if (c == stop) {
                if (test(c)) return true;
            } else {
                frames.push_back({c, eligible(obj_.firstChildOf(c))});
            }
            continue;
        }
        ObjectRecord* done = f.node;
        frames.pop_back();
        if (!frames.empty() && test(done)) return true;
    }
    return false;
}

ObjectRecord* KvoView::idSearch(ObjectRecord* start, ObjectRecord* stop, ObjId id) {
    if (start == stop) return nullptr;
    struct Frame {
        ObjectRecord* node;
        ObjectRecord* next;
    };
    std::vector<Frame> frames{{start, obj_.firstChildOf(start)}};
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (ObjectRecord* c = f.next) {
            f.next = obj_.sibNextOf(c);
            if (c != stop)
                frames.push_back({c, obj_.firstChildOf(c)});
            else if (c->id == id)
                return c;
            continue;
        }
        ObjectRecord* done = f.node;
        frames.pop_back();
        if (!frames.empty() && done->id == id) return done;
    }
    return nullptr;
}

bool KvoView::askFind(FindRequest& request) {
    findDataType = 0;
    std::vector<std::pair<std::u16string, ObjectRecord*>> properties;
    ObjectRecord* root = db_.systemRef(sys::kRoot);
    for (ObjectRecord* i = obj_.firstInstOf(root); i; i = obj_.clsSibNextOf(i)) {
        std::u16string label;
        obj_.getLabel(i, label);
        properties.push_back({label, i});
    }
    if (!dialogs_.find(properties, request) || request.text.empty()) return false;
    findDataType = obj_.dataTypeFromStr(nullptr, request.text);
    return true;
}

void KvoView::searchFor(const FindRequest& request, const HitHandler& onHit) {
    ObjectRecord* s = selectedObject();
    ObjectRecord* root = db_.systemRef(sys::kRoot);
    ObjectRecord* from = request.location == kAllChildren ? s : root;
    ObjectRecord* stop = request.location == kAllButChildren ? s : nullptr;
    if (request.method == kById) {
        ObjId id = parseLeadingInt(request.text);
        ObjectRecord* hit = request.location == kAllObjects ? db_.findById(id)
                            : from                          ? idSearch(from, stop, id)
                                                            : nullptr;
        if (hit) onHit(hit);
    } else if (from && (request.method == kByData || request.property)) {
        valueSearch(from, stop, request.method == kByProperty ? request.property : nullptr, request,
                    onHit);
    }
}

bool KvoView::askFindNext(ObjectRecord* hit, std::u16string_view caption) {
    showObject(hit);
    return boxes_.showBeside(itemOf(hit), u"Find next?", caption, Buttons::kYesNo,
                             Icon::kQuestion) == Answer::kYes;
}

void KvoView::sayHitsEnded(bool anyShown, std::u16string_view caption) {
    boxes_.show(anyShown ? u"No more object(s) found" : u"No object(s) found", caption,
                Buttons::kOk, Icon::kNone);
}

// An object found by its id is the answer; after each hit by value the user decides whether to
// go on, and the hit they stop at stays selected without a further word.
void KvoView::find() {
    foundObj = nullptr;
    FindRequest request;
    if (!askFind(request)) return;
    bool anyShown = false;
    searchFor(request, [&](ObjectRecord* hit) {
        anyShown = true;
        foundObj = hit;
        if (request.method == kById) {
            showObject(hit);
            return true;
        }
        if (!askFindNext(hit, u"Find")) return true;
        foundObj = nullptr;
        return false;
    });
    if (!foundObj) sayHitsEnded(anyShown, u"Find");
}

void KvoView::findAll() {
    FindRequest request;
    if (!askFind(request)) return;
    std::vector<ObjectRecord*> hits;
    searchFor(request, [&](ObjectRecord* hit) {
        hits.push_back(hit);
        return false;
    });
    if (hits.empty()) {
        sayHitsEnded(false, u"Find");
        return;
    }
    std::vector<std::u16string> lines;
    for (const ObjectRecord* hit : hits) {
        std::u16string label, parent;
        obj_.getDisplayText(hit, false, true, label);
        obj_.getDisplayText(obj_.parentOf(hit), false, true, parent);
        lines.push_back(label + u" in " + parent);
    }
    int chosen = 0;
    if (dialogs_.chooseLine(u"Find All", lines, chosen)) showObject(hits[chosen]);
}

void KvoView::findProperty(bool inClass) {
    ObjectRecord* s = selectedObject();
    if (!s) return;
    ObjectRecord* held = heldObject();
    if (!held) {
        info(u"Select propertyCls beforehand via Copy Command.", Icon::kInformation);
        return;
    }
    ObjectRecord* found =
        inClass ? obj_.findPropInClsChain(s, held) : obj_.findPropInParChain(s, held);
    if (found)
        showObject(found);
    else
        info(inClass ? u"Can't find property" : u"Can't find the property");
}

}  // namespace kvo
