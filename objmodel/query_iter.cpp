#include "objmodel/query_iter.h"

namespace kvo {

void QueryIter::setDatabase(Database& db) {
    obj_ = std::make_unique<Obj>(db);
    criteria_ = nullptr;
    runValue_ = nullptr;
    current_ = nullptr;
}

ObjectRecord* QueryIter::firstChildOfClass(const ObjectRecord* o, ObjId clsId) const {
    for (ObjectRecord* c = obj_->firstChildOf(o); c; c = obj_->sibNextOf(c))
        if (Obj::getId(obj_->clsOf(c)) == clsId) return c;
    return nullptr;
}

ObjectRecord* QueryIter::start(const ObjectRecord* q) {
    criteria_ = nullptr;
    runValue_ = nullptr;
    current_ = nullptr;
    if (!obj_ || Obj::getId(obj_->clsOf(q)) != sys::kQuery) return nullptr;
    ObjectRecord* modeHolder = firstChildOfClass(q, sys::kSearchMode);
    ObjectRecord* mode = obj_->firstChildOf(modeHolder);
    if (Obj::getId(obj_->clsOf(mode)) != sys::kSearchInstances) return nullptr;
    ObjectRecord* target = obj_->clsOf(obj_->firstChildOf(mode));
    if (!target) return nullptr;
    criteria_ = firstChildOfClass(q, sys::kCriteria);
    current_ = firstMatchFrom(firstCandidate(target));
    return current_;
}

// A Data criterion holds only for members equal to its value, and in a list in order those
// stand together: the walk can start at the first of them and end after the last.
ObjectRecord* QueryIter::firstCandidate(ObjectRecord* target) {
    runValue_ = nullptr;
    for (const ObjectRecord* c = obj_->firstChildOf(criteria_); c; c = obj_->sibNextOf(c)) {
        Criterion k = criterionOf(c);
        if (k.kind != sys::kCritData || k.op != sys::kCritEquals || !k.argumentCls) continue;
        ObjectRecord* first = nullptr;
        if (!obj_->firstNotBefore(target, k.argumentCls, first)) break;
        runValue_ = k.argumentCls;
        return first;
    }
    return obj_->firstInstOf(target);
}

ObjectRecord* QueryIter::next() {
    if (current_) current_ = firstMatchFrom(obj_->clsSibNextOf(current_));
    return current_;
}

// The top criteria are read once for the whole step: nothing changes while it runs.
ObjectRecord* QueryIter::firstMatchFrom(ObjectRecord* candidate) const {
    if (!criteria_) return candidate;
    memo_.clear();
    std::vector<Criterion> top;
    for (const ObjectRecord* c = obj_->firstChildOf(criteria_); c; c = obj_->sibNextOf(c))
        top.push_back(criterionOf(c));
    auto matches = [&](const ObjectRecord* x) {
        for (const Criterion& k : top)
            if (!matchCriterion(x, k, 0)) return false;
        return true;
    };
    auto pastRun = [&](const ObjectRecord* x) {
        return runValue_ && obj_->compareObjs(runValue_, x) < 0;
    };
    while (candidate && !pastRun(candidate) && !matches(candidate))
        candidate = obj_->clsSibNextOf(candidate);
    return candidate && !pastRun(candidate) ? candidate : nullptr;
}

namespace {

bool isOperator(ObjId id) {
    return id >= sys::kCritEquals && id <= sys::kCritNotEqual;
}

// The kinds of value that the orderings compare among themselves; 0 for none.
int valueKind(const ObjectRecord* o) {
    if (Obj::isNumber(o)) return 1;
    switch (Obj::getDataType(o)) {
        case kBoolean0:
        case kBoolean1:
            return 2;
        case kText:
            return 3;
        case kDateTime:
            return 4;
        default:
            return 0;
    }
}

}  // namespace

// A Data criterion made by instantiating Query holds the operators themselves, the first of
// them its argument; only a criterion whose argument is something else takes an operator.
QueryIter::Criterion QueryIter::criterionOf(const ObjectRecord* c) const {
    const ObjectRecord* a = obj_->firstChildOf(c);
    Criterion k{Obj::getId(obj_->clsOf(c)), a, obj_->clsOf(a)};
    if (k.kind == sys::kCritData && a && !isOperator(Obj::getId(k.argumentCls))) {
        ObjId second = Obj::getId(obj_->clsOf(obj_->sibNextOf(a)));
        if (isOperator(second)) k.op = second;
    }
    return k;
}

bool QueryIter::compares(ObjId op, const ObjectRecord* v, const ObjectRecord* x) const {
    if (op == sys::kCritEquals) return obj_->compareObjs(v, x) == 0;
    int kind = valueKind(v);
    if (!v || !x || kind == 0 || kind != valueKind(x) || Obj::getObjType(v) != Obj::getObjType(x))
        return false;
    // Truth values compare by what they say, not by the words that spell them.
    double d = kind == 2 ? static_cast<double>(Obj::getDataType(x)) - Obj::getDataType(v)
                         : obj_->compareObjs(x, v);
    switch (op) {
        case sys::kCritLess:
            return d < 0;
        case sys::kCritLessOrEqual:
            return d <= 0;
        case sys::kCritGreater:
            return d > 0;
        case sys::kCritGreaterOrEqual:
            return d >= 0;
        default:
            return d != 0;
    }
}

// A holder always sits at the same nesting depth in its query, so (object, holder) decides
// the result and it can be remembered. The top holder is asked once per object in a step
// (nested holders lie below it, so none of them is the top one), so its answers are not kept.
bool QueryIter::matchCriteria(const ObjectRecord* x, const ObjectRecord* h, int depth) const {
    if (!obj_ || !x || depth > kMaxNesting) return false;
    auto matchAll = [&] {
        bool result = true;
        for (const ObjectRecord* c = obj_->firstChildOf(h); c && result; c = obj_->sibNextOf(c))
            result = matchCriterion(x, criterionOf(c), depth);
        return result;
    };
    if (depth == 0) return matchAll();
    auto& known = memo_[h];
    if (auto it = known.find(x); it != known.end()) return it->second;
    bool result = matchAll();
    memo_[h][x] = result;
    return result;
}

// One criterion on x. Its argument a is the criterion's first child; the navigation kinds test
// their target against the criteria nested under a (or under a's first child).
bool QueryIter::matchCriterion(const ObjectRecord* x, const Criterion& k, int depth) const {
    const Obj& o = *obj_;
    const ObjectRecord* a = k.argument;
    const ObjectRecord* argCls = k.argumentCls;
    switch (k.kind) {
        case sys::kCritAncestCls:
            return a && o.isClsAncestor(argCls, x);
        case sys::kCritAncestPar:
            return a && o.isParAncestor(argCls, x);
        case sys::kCritObjQty:
            return !a || o.getInteger(a) == x->qty;
        case sys::kCritObjType:
            return a && static_cast<uint32_t>(Obj::getId(argCls)) == Obj::getObjType(x);
        case sys::kCritDataType:
            return a && static_cast<uint32_t>(Obj::getId(argCls)) == Obj::getDataType(x);
        case sys::kCritData:
            return !a || compares(k.op, argCls, x);
        case sys::kCritProp: {
            if (!a) return false;
            const ObjectRecord* prop = o.findPropChild(x, argCls);
            if (!prop) prop = o.findPropInClsChain(x, argCls);
            if (!prop) return false;
            const ObjectRecord* b = o.firstChildOf(a);
            const ObjectRecord* value = o.firstChildOf(prop);
            return !b || (value && b->cls == value->cls);
        }
        case sys::kCritNavPar: {
            const ObjectRecord* parent = o.parentOf(x);
            return parent && (!a || matchCriteria(parent, a, depth + 1));
        }
        case sys::kCritNavParAny: {
            if (!a) return true;
            size_t steps = o.chainLimit();
            for (const ObjectRecord* y = x; y && y->id != sys::kRoot && steps-- > 0;
                 y = o.parentOf(y))
                if (matchCriteria(y, a, depth + 1)) return true;
            return false;
        }
        case sys::kCritNavProp:
        case sys::kCritNavPropAny: {
            if (!a) return true;
            bool deep = k.kind == sys::kCritNavPropAny;
            const ObjectRecord* prop =
                deep ? o.findPropDeep(x, argCls) : o.findPropChild(x, argCls);
            if (!prop) return false;
            const ObjectRecord* s = o.firstChildOf(a);
            if (!s) return true;
            const ObjectRecord* value = o.firstChildOf(prop);
            return value && matchCriteria(o.clsOf(value), s, depth + 1);
        }
        default:
            return false;
    }
}

}  // namespace kvo
