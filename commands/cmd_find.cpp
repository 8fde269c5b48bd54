// The find commands: search by value, id or property in three parts of the tree, one hit at a
// time or all in a list, the question that walks Find... and Execute Query from hit to hit, and
// the search for a property inherited from the classes or the ancestors.
#include <functional>
#include <vector>

#include "commands/command_support.h"
#include "commands/commands.h"
#include "objmodel/date_time.h"
#include "objmodel/numeric.h"
#include "storage/text.h"

namespace kvo {

namespace {

// kByData compares each object's own value. kByProperty compares the value held by an object's
// class when that class is an instance of the chosen property.
enum FindMethod { kByData = 0, kById = 1, kByProperty = 2 };
// kAllChildren walks below the selection. The other two start at the root, and kAllButChildren
// passes the selection as the stop object, so the selection is still tested but nothing under it
// is.
enum FindLocation { kAllChildren = 0, kAllObjects = 1, kAllButChildren = 2 };

// Folds unit by unit, so the length never changes.
std::u16string lowered(std::u16string_view t) {
    std::u16string out(t);
    for (char16_t& c : out)
        c = foldCase(c);
    return out;
}

// Whether subject v (of the DataType the search text denotes) matches the text.
bool matchesValue(const Obj& obj, const ObjectRecord* v, uint32_t dataType, const FindRequest& r) {
    // The caller has already checked that v has this type. For the first four types, the type is
    // itself the value, so nothing is left to compare.
    switch (dataType) {
        case kUnInitialized:
        case kNull:
        case kBoolean0:
        case kBoolean1:
            return true;
        case kInteger:
            return parseLeadingInt(r.text) == obj.getInteger(v);
        case kDecimal:
            // The parsed double is rounded to float before comparing: 0.1 as a double differs from
            // 0.1 as a float, so the unrounded value would miss it.
            return narrowToFloat(parseLeadingDouble(r.text)) == obj.getDecimal(v);
        case kDecimalPrecise:
            // A precise decimal without data matches nothing, not even a search for 0.
            return v->data && parseLeadingDouble(r.text) == obj.getDecimalPrecise(v);
        case kDateTime: {
            DateValue value;
            if (!obj.getDateTime(v, value)) return false;
            double date = 0;
            int32_t status = parseDateTime(r.text, date) ? kDateValid : kDateInvalid;
            // Statuses must agree first, and the dates count only when valid. Text that does not
            // parse as a date therefore matches a value with status kDateInvalid, whatever its
            // date field holds.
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

using HitHandler = std::function<bool(ObjectRecord* hit)>;

// Depth first, each object tested after everything below it; the start object itself is
// never tested, and nothing below the stop object is searched (the stop object is tested).
bool valueSearch(CommandServices& view, ObjectRecord* start, ObjectRecord* stop, ObjectRecord* cls,
                 const FindRequest& request, const HitHandler& onHit) {
    Obj& obj = view.obj();
    uint32_t findDataType = view.state().findDataType;
    if (start == stop) return false;
    auto eligible = [&](ObjectRecord* c) {
        while (c && !cls && Obj::isProperty(c))
            c = obj.sibNextOf(c);
        return c;
    };
    // Tests one visited object; true when the search stops at it.
    auto test = [&](ObjectRecord* c) {
        ObjectRecord* v = cls ? obj.clsOf(c) : c;
        if (!v || (cls && obj.clsOf(v) != cls) || Obj::getDataType(v) != findDataType) return false;
        return matchesValue(obj, v, findDataType, request) && onHit(c);
    };
    struct Frame {
        ObjectRecord* node;
        ObjectRecord* next;
    };
    std::vector<Frame> frames{{start, eligible(obj.firstChildOf(start))}};
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (ObjectRecord* c = f.next) {
            f.next = eligible(obj.sibNextOf(c));
            if (c == stop) {
                if (test(c)) return true;
            } else {
                frames.push_back({c, eligible(obj.firstChildOf(c))});
            }
            continue;
        }
        ObjectRecord* done = f.node;
        frames.pop_back();
        if (!frames.empty() && test(done)) return true;
    }
    return false;
}

ObjectRecord* idSearch(Obj& obj, ObjectRecord* start, ObjectRecord* stop, ObjId id) {
    if (start == stop) return nullptr;
    struct Frame {
        ObjectRecord* node;
        ObjectRecord* next;
    };
    std::vector<Frame> frames{{start, obj.firstChildOf(start)}};
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (ObjectRecord* c = f.next) {
            f.next = obj.sibNextOf(c);
            if (c != stop)
                frames.push_back({c, obj.firstChildOf(c)});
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

// The "FIND" dialog, the state's findDataType set for the text typed; false when it was
// cancelled or the text is empty.
bool askFind(CommandServices& view, FindRequest& request) {
    uint32_t& findDataType = view.state().findDataType;
    Obj& obj = view.obj();
    findDataType = 0;
    std::vector<std::pair<std::u16string, ObjectRecord*>> properties;
    ObjectRecord* root = view.database().systemRef(sys::kRoot);
    for (ObjectRecord* i = obj.firstInstOf(root); i; i = obj.clsSibNextOf(i)) {
        std::u16string label;
        obj.getLabel(i, label);
        properties.push_back({label, i});
    }
    if (!view.dialogs().find(properties, request) || request.text.empty()) return false;
    findDataType = obj.dataTypeFromStr(nullptr, request.text);
    return true;
}

// Hands each hit of the search the request chooses, from the selected object, to onHit in the
// order found until it stops the search; a search by id has one hit at most.
void searchFor(CommandServices& view, const FindRequest& request, const HitHandler& onHit) {
    ObjectRecord* s = view.selectedObject();
    ObjectRecord* root = view.database().systemRef(sys::kRoot);
    ObjectRecord* from = request.location == kAllChildren ? s : root;
    ObjectRecord* stop = request.location == kAllButChildren ? s : nullptr;
    if (request.method == kById) {
        ObjId id = parseLeadingInt(request.text);
        ObjectRecord* hit = request.location == kAllObjects ? view.database().findById(id)
                            : from                          ? idSearch(view.obj(), from, stop, id)
                                                            : nullptr;
        if (hit) onHit(hit);
    } else if (from && (request.method == kByData || request.property)) {
        valueSearch(view, from, stop, request.method == kByProperty ? request.property : nullptr,
                    request, onHit);
    }
}

}  // namespace

bool askFindNext(CommandServices& view, ObjectRecord* hit, std::u16string_view caption) {
    view.showObject(hit);
    return view.boxes().showBeside(view.itemOf(hit), u"Find next?", caption, Buttons::kYesNo,
                                   Icon::kQuestion) == Answer::kYes;
}

void sayHitsEnded(CommandServices& view, bool anyShown, std::u16string_view caption) {
    view.boxes().show(anyShown ? u"No more object(s) found" : u"No object(s) found", caption,
                      Buttons::kOk, Icon::kNone);
}

// An object found by its id is the answer; after each hit by value the user decides whether to
// go on, and the hit they stop at stays selected without a further word.
void find(CommandServices& view) {
    ObjectRecord*& foundObj = view.state().foundObj;
    foundObj = nullptr;
    FindRequest request;
    if (!askFind(view, request)) return;
    bool anyShown = false;
    searchFor(view, request, [&](ObjectRecord* hit) {
        anyShown = true;
        foundObj = hit;
        if (request.method == kById) {
            view.showObject(hit);
            return true;
        }
        if (!askFindNext(view, hit, u"Find")) return true;
        foundObj = nullptr;
        return false;
    });
    if (!foundObj) sayHitsEnded(view, anyShown, u"Find");
}

void findAll(CommandServices& view) {
    FindRequest request;
    if (!askFind(view, request)) return;
    std::vector<ObjectRecord*> hits;
    searchFor(view, request, [&](ObjectRecord* hit) {
        hits.push_back(hit);
        return false;
    });
    if (hits.empty()) {
        sayHitsEnded(view, false, u"Find");
        return;
    }
    Obj& obj = view.obj();
    std::vector<std::u16string> lines;
    for (const ObjectRecord* hit : hits) {
        std::u16string label, parent;
        obj.getDisplayText(hit, false, true, label);
        obj.getDisplayText(obj.parentOf(hit), false, true, parent);
        lines.push_back(label + u" in " + parent);
    }
    int chosen = 0;
    if (view.dialogs().chooseLine(u"Find All", lines, chosen)) view.showObject(hits[chosen]);
}

void findProperty(CommandServices& view, bool inClass) {
    ObjectRecord* s = view.selectedObject();
    if (!s) return;
    ObjectRecord* held = view.state().heldObject();
    if (!held) {
        view.info(u"Select propertyCls beforehand via Copy Command.", Icon::kInformation);
        return;
    }
    ObjectRecord* found =
        inClass ? view.obj().findPropInClsChain(s, held) : view.obj().findPropInParChain(s, held);
    if (found)
        view.showObject(found);
    else
        view.info(inClass ? u"Can't find property" : u"Can't find the property");
}

}  // namespace kvo
