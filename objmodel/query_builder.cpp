/*
 * Checks a query draft in words the user can read, then turns it into linked records that
 * QueryIter can walk. buildQuery accepts only a draft for which queryDraftProblem finds nothing,
 * instantiates Query and hands the instance to shapeQuery. That step cuts the instance down to an
 * instance search with no criteria, makes the value objects, and only then the criteria, whose
 * Refs need those values to exist. It relies on the earlier check for the alias of a property and
 * the name of an ObjType, so the check must come first. The remaining functions list the classes
 * and translate operators to and from their texts.
 */
#include "objmodel/query_builder.h"

#include <algorithm>
#include <unordered_set>

#include "objmodel/type_names.h"
#include "objmodel/value_entry.h"
#include "storage/system_schema.h"
#include "storage/text.h"

namespace kvo {

namespace {

// The class whose values a criterion's value is compared with.
const ObjectRecord* comparedClass(const QueryDraft& draft, const CriterionDraft& c) {
    return c.on == CriterionOn::kProperty ? c.property : draft.target;
}

// The DataType a criterion's value is stored with: a text for a class of texts, whatever it
// looks like; otherwise what the text denotes.
uint32_t valueTypeFor(const Obj& obj, const ObjectRecord* k, std::u16string_view value) {
    if (valuesTypeOf(obj, k) == kText) return kText;
    return obj.dataTypeFromStr(nullptr, value);
}

std::u16string quotedText(std::u16string_view text) {
    std::u16string quoted(1, u'\'');
    quoted.append(text).push_back(u'\'');
    return quoted;
}

// Returns the first problem found, worded to follow the "Criterion n: " prefix that
// queryDraftProblem adds, hence the lower-case starts.
std::u16string criterionProblem(const Obj& obj, const QueryDraft& draft, const CriterionDraft& c) {
    if (operatorText(c.op).empty()) return u"choose one of the operators =, <, <=, >, >= and <>.";
    // shapeQuery points a Ref at this alias, so a property class without one cannot be used.
    if (c.on == CriterionOn::kProperty && !obj.findClsAlias(c.property))
        return u"choose the property.";
    if (c.value.empty()) return u"enter a value.";
    if (c.value.size() > static_cast<size_t>(kMaxTextLength))
        return u"the value is longer than 255 characters.";
    // An ObjType criterion is stored without an operator or a value object, so only = can be
    // expressed, and the checks against a class's values below do not apply.
    if (c.on == CriterionOn::kObjType) {
        if (c.op != sys::kCritEquals) return u"an ObjType takes only =.";
        if (!objTypeOfName(toUtf8(c.value)))
            return quotedText(c.value) +
                   u" is no ObjType (Entity, Ref, IncRef, Alias, PropertyVirtual or "
                   u"PropertyStatic).";
        return {};
    }
    const ObjectRecord* k = comparedClass(draft, c);
    // Kinds are compared rather than exact DataTypes, so two DataTypes of one kind are accepted
    // for each other. Classes of texts, or without values, take whatever was entered.
    ValueKind wanted = valueKindOf(valuesTypeOf(obj, k));
    if (wanted == ValueKind::kNone || wanted == ValueKind::kText ||
        valueKindOf(obj.dataTypeFromStr(nullptr, c.value)) == wanted)
        return {};
    std::u16string_view what = kindName(wanted);
    std::u16string name;
    obj.ObjData_getAsStr(k, name);
    return quotedText(c.value) + u" is not " + std::u16string(what) + u", as the values of " +
           quotedText(name) + u" are.";
}

// Looks at direct children only and returns the first match in sibling order, or null.
ObjectRecord* childOfClass(const Obj& obj, const ObjectRecord* o, ObjId clsId) {
    for (ObjectRecord* c = obj.firstChildOf(o); c; c = obj.sibNextOf(c))
        if (Obj::getId(obj.clsOf(c)) == clsId) return c;
    return nullptr;
}

// Turns q, a fresh instance of Query, into the draft's query; false when space runs out.
bool shapeQuery(Obj& obj, ObjectRecord* q, const QueryDraft& draft) {
    Database& db = obj.database();
    auto make = [&](ObjectRecord* parent, ObjId cls) {
        return obj.createObj(parent, db.findById(cls), 1, kEntity, kUnInitialized);
    };
    auto refTo = [&](ObjectRecord* parent, ObjectRecord* target) {
        return obj.createRef(parent, target, kRef, 1);
    };
    if (!draft.name.empty()) obj.Data_setAsStr_(q, draft.name, 0);
    ObjectRecord* modeHolder = childOfClass(obj, q, sys::kSearchMode);
    ObjectRecord* children = childOfClass(obj, modeHolder, sys::kSearchChildren);
    ObjectRecord* criteria = childOfClass(obj, q, sys::kCriteria);
    // QueryIter::start reads only the first child of the mode holder, so the children mode has to
    // go before the instances mode can take effect; the test below confirms that it now stands
    // first.
    if (!children || !criteria || obj.deleteObj(children)) return false;
    ObjectRecord* mode = obj.firstChildOf(modeHolder);
    if (Obj::getId(obj.clsOf(mode)) != sys::kSearchInstances || !refTo(mode, draft.target))
        return false;
    // An object must meet every criterion in the list, so one left over from Query would narrow
    // the results. A failed deletion ends the loop as well as the build.
    while (ObjectRecord* c = obj.firstChildOf(criteria))
        if (obj.deleteObj(c)) return false;

    // The values are made last to first, each put at the head before the ones made already.
    const std::vector<CriterionDraft>& drafts = draft.criteria;
    std::vector<ObjectRecord*> values(drafts.size());
    // With three drafts whose second is on the ObjType, i runs 2, 1, 0 and values[1] stays null;
    // the second loop does not read that slot.
    for (size_t i = drafts.size(); i-- > 0;) {
        const CriterionDraft& c = drafts[i];
        if (c.on == CriterionOn::kObjType) continue;
        uint32_t type = valueTypeFor(obj, comparedClass(draft, c), c.value);
        ObjectRecord* v = make(q, type);
        if (!v) return false;
        obj.Data_setAsStr_(v, c.value, type);
        // The type is read back to detect a text that was not stored as asked.
        if (Obj::getDataType(v) != type) return false;
        obj.unlinkChild(v);
        obj.linkChildFirst(v, q);
        values[i] = v;
    }
    // The Ref goes in before the operator: QueryIter::criterionOf takes the first child as the
    // argument and looks for the operator in the sibling after it.
    auto dataCriterion = [&](ObjectRecord* holder, ObjectRecord* value, ObjId op) {
        ObjectRecord* d = make(holder, sys::kCritData);
        return d && refTo(d, value) && make(d, op);
    };
    for (size_t i = 0; i < drafts.size(); ++i) {
        const CriterionDraft& c = drafts[i];
        switch (c.on) {
            // The system object of an ObjType has the ObjType's number as its id, which is what
            // QueryIter::matchCriterion compares with the record's type.
            case CriterionOn::kObjType: {
                ObjectRecord* k = make(criteria, sys::kCritObjType);
                ObjectRecord* type =
                    db.findById(static_cast<ObjId>(objTypeOfName(toUtf8(c.value))));
                if (!k || !refTo(k, type)) return false;
                break;
            }
            case CriterionOn::kOwnValue:
                if (!dataCriterion(criteria, values[i], c.op)) return false;
                break;
            // The Criteria object hangs under the Ref, not under NavProp, because matchCriterion
            // looks for it as the argument's first child. An object lacking the property fails the
            // criterion whatever the operator, even <>.
            case CriterionOn::kProperty: {
                ObjectRecord* k = make(criteria, sys::kCritNavProp);
                ObjectRecord* a = k ? refTo(k, obj.findClsAlias(c.property)) : nullptr;
                ObjectRecord* nested = a ? make(a, sys::kCriteria) : nullptr;
                if (!nested || !dataCriterion(nested, values[i], c.op)) return false;
                break;
            }
        }
    }
    return true;
}

}  // namespace

std::vector<std::pair<std::u16string, ObjectRecord*>> queryableClasses(const Obj& obj) {
    const Database& db = obj.database();
    std::vector<std::pair<std::u16string, ObjectRecord*>> classes;
    // Several aliases can lead to one class; the set lets only the first of them add an entry.
    std::unordered_set<const ObjectRecord*> seen;
    for (ObjectRecord* r = db.recordsBegin(); r < db.recordsEnd(); ++r) {
        if (r->id == 0 || !Obj::isAlias(r) || Obj::getDataType(r) != kUnInitialized) continue;
        ObjectRecord* cls = obj.clsOf(r);
        if (!cls || !seen.insert(cls).second) continue;
        std::u16string label;
        obj.getLabel(cls, label);
        classes.push_back({std::move(label), cls});
    }
    // Labels that differ only in case compare equal, and the stable sort leaves them in record
    // table order.
    std::stable_sort(classes.begin(), classes.end(), [](const auto& a, const auto& b) {
        return compareNoCase(a.first, b.first) < 0;
    });
    return classes;
}

std::u16string_view operatorText(ObjId op) {
    // The range test keeps the id of some other system object from yielding its name as an
    // operator.
    if (op < sys::kCritEquals || op > sys::kCritNotEqual) return {};
    for (const SystemObjectRow& row : systemObjectRows())
        if (row.id == op) return row.name;
    return {};
}

// The whole text must match, so "<" is not taken for "<=" and "= " with a trailing space gives 0.
ObjId operatorOfText(std::u16string_view text) {
    for (ObjId op = sys::kCritEquals; op <= sys::kCritNotEqual; ++op)
        if (operatorText(op) == text) return op;
    return 0;
}

// The target is tested first because criteria on the object's own value are checked against its
// values. A draft without criteria passes, and its query finds all instances of the target.
std::u16string queryDraftProblem(const Obj& obj, const QueryDraft& draft) {
    if (!draft.target) return u"Choose the class to search.";
    if (draft.criteria.size() > kMaxDraftCriteria)
        return u"A query made here takes at most 4 criteria.";
    for (size_t i = 0; i < draft.criteria.size(); ++i) {
        std::u16string problem = criterionProblem(obj, draft, draft.criteria[i]);
        if (!problem.empty())
            return u"Criterion " + formatInt(static_cast<int32_t>(i + 1)) + u": " + problem;
    }
    return {};
}

// Returns null for a missing folder or a draft with a problem before anything is created. Whatever
// shapeQuery makes lies below q, so deleting q is the only cleanup a failed build needs.
ObjectRecord* buildQuery(Obj& obj, ObjectRecord* folder, const QueryDraft& draft) {
    if (!folder || !queryDraftProblem(obj, draft).empty()) return nullptr;
    ObjectRecord* q = obj.newInstance(obj.database().findById(sys::kQuery), folder, 1);
    if (!q) return nullptr;
    if (!shapeQuery(obj, q, draft)) {
        obj.deleteObj(q);
        return nullptr;
    }
    return q;
}

}  // namespace kvo
