// The find commands: search by value, id or property in three parts of the tree, and the
// search for a property inherited from the classes or the ancestors.
#include <vector>

#include "commands/kvo_view.h"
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

}  // namespace

// Depth first, each object tested after everything below it; the start object itself is
// never tested, and nothing below the stop object is searched (the stop object is tested).
bool KvoView::valueSearch(ObjectRecord* start, ObjectRecord* stop, ObjectRecord* cls,
                          const FindRequest& request) {
    // Happens when the selection is the start of an all-but-children search: everything lies below
    // the stop, so nothing remains to search.
    if (start == stop) return false;
    // Without a class, properties are skipped along with everything below them. With one they are
    // kept, since the search is then about property values.
    auto eligible = [&](ObjectRecord* c) {
        while (c && !cls && Obj::isProperty(c))
            c = obj_.sibNextOf(c);
        return c;
    };
    // Tests one visited object; true when the user stops at it.
    auto test = [&](ObjectRecord* c) {
        // With a class given, the links run c -> v -> cls: c is shown to the user, but the value
        // compared is that of its class v.
        ObjectRecord* v = cls ? obj_.clsOf(c) : c;
        if (!v || (cls && obj_.clsOf(v) != cls) || Obj::getDataType(v) != findDataType)
            return false;
        if (!matchesValue(obj_, v, findDataType, request)) return false;
        // foundObj stays set only if the user answers No. Otherwise it is cleared again, so find()
        // ends with its message when the walk runs out.
        foundObj = c;
        showObject(c);
        if (boxes_.show(u"Find next?", u"Find", Buttons::kYesNo, Icon::kNone) == Answer::kNo)
            return true;
        foundObj = nullptr;
        return false;
    };
    // An explicit stack replaces recursion, so a deep tree cannot exhaust the call stack. next is
    // the child still to be visited.
    struct Frame {
        ObjectRecord* node;
        ObjectRecord* next;
    };
    std::vector<Frame> frames{{start, eligible(obj_.firstChildOf(start))}};
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (ObjectRecord* c = f.next) {
            // Must come before the push below: push_back may move the frames and leave f dangling.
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
        // The last frame popped belongs to the start object, so an empty stack here means done is
        // the start and must not be tested.
        if (!frames.empty() && test(done)) return true;
    }
    return false;
}

// Same walk as valueSearch, but it also enters properties and ends at the first match without
// asking. If nothing matches, foundObj keeps the null that find() gave it.
void KvoView::idSearch(ObjectRecord* start, ObjectRecord* stop, ObjId id) {
    if (start == stop) return;
    struct Frame {
        ObjectRecord* node;
        ObjectRecord* next;
    };
    std::vector<Frame> frames{{start, obj_.firstChildOf(start)}};
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (ObjectRecord* c = f.next) {
            f.next = obj_.sibNextOf(c);
            if (c != stop) {
                frames.push_back({c, obj_.firstChildOf(c)});
            } else if (c->id == id) {
                foundObj = c;
                showObject(c);
                return;
            }
            continue;
        }
        ObjectRecord* done = f.node;
        frames.pop_back();
        if (!frames.empty() && done->id == id) {
            foundObj = done;
            showObject(done);
            return;
        }
    }
}

void KvoView::find() {
    // Both members outlive a search, so they are reset before the dialog can be cancelled.
    foundObj = nullptr;
    findDataType = 0;
    std::vector<std::pair<std::u16string, ObjectRecord*>> properties;
    ObjectRecord* root = db_.systemRef(sys::kRoot);
    for (ObjectRecord* i = obj_.firstInstOf(root); i; i = obj_.clsSibNextOf(i)) {
        std::u16string label;
        obj_.getLabel(i, label);
        properties.push_back({label, i});
    }
    FindRequest request;
    if (!dialogs_.find(properties, request) || request.text.empty()) return;
    // The type read from the text decides which objects are compared at all: valueSearch rejects
    // every other type before looking at the value.
    findDataType = obj_.dataTypeFromStr(nullptr, request.text);
    ObjectRecord* s = selectedObject();
    // With no selection, a search of the children has no start and falls through to the message,
    // while an all-but-children search has no stop and covers the whole tree.
    ObjectRecord* from = request.location == kAllChildren ? s : root;
    ObjectRecord* stop = request.location == kAllButChildren ? s : nullptr;
    if (request.method == kById) {
        ObjId id = parseLeadingInt(request.text);
        // Looks the id up directly instead of walking the tree.
        if (request.location == kAllObjects) {
            foundObj = db_.findById(id);
            showObject(foundObj);
        } else if (from) {
            idSearch(from, stop, id);
        }
    } else if (from && (request.method == kByData || request.property)) {
        valueSearch(from, stop, request.method == kByProperty ? request.property : nullptr,
                    request);
    }
    if (!foundObj) boxes_.show(u"No object(s) found", u"Find", Buttons::kOk, Icon::kNone);
}

// The held object is the property to look for, and inClass picks whether the class chain or the
// parent chain of the selection is followed.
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
