// Obj: the object-model operations over the records of one Database.
//
// An Obj holds nothing but a reference to its Database, so any number of them may serve the
// same database. A record reference is the record's address in the mapping; every operation
// accepts none (nullptr) and then does nothing, giving false, 0 or none.
//
// Invariants kept by the list operations:
//  1. A record with a parent is in its parent's child list (firstChild, sibNext ... lastChild,
//     sibPrev the reverse chain); likewise a record with a cls is in that object's instance
//     list (firstInst, clsSibNext ... lastInst) and the owner's instQty counts that list.
//  2. In each list the first member has no previous link and the last no next link; the
//     owner's first and last links are empty together.
//  3. A list marked Sorted, SortedUnpacked or Packed is in ascending compareObjs order.
//  4. New members of a sorted list may wait outside it to be merged in one sort
//     (storage/pending_members.h); every reader of the list's links above merges them first,
//     and the list then is exactly what inserting each at its time would have made it.
// Walks along parent and cls chains stop after as many steps as the database has records,
// so a damaged chain that loops ends them instead of hanging.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/database.h"
#include "storage/format.h"

namespace kvo {

class Obj {
  public:
    explicit Obj(Database& db) : db_(db) {}
    virtual ~Obj() = default;
    Obj(const Obj&) = delete;
    Obj& operator=(const Obj&) = delete;

    Database& database() const { return db_; }

    // ---- record accessors -----------------------------------------------------------------
    static ObjId getId(const ObjectRecord* o) { return o ? o->id : 0; }
    static bool isSystem(const ObjectRecord* o) {
        return o && o->id >= 1 && o->id <= sys::kLastSystemId;
    }
    static int32_t getQty(const ObjectRecord* o) { return o ? o->qty : 0; }
    static void setQty(ObjectRecord* o, int32_t qty) {
        if (o) o->qty = qty;
    }
    static uint32_t getObjType(const ObjectRecord* o) { return o ? objTypeOfWord(o->typeWord) : 0; }
    static void setObjType(ObjectRecord* o, uint32_t objType);
    static uint32_t getDataType(const ObjectRecord* o) {
        return o ? dataTypeOfWord(o->typeWord) : 0;
    }
    static void setDataType(ObjectRecord* o, uint32_t dataType);
    static uint32_t getIndexState(const ObjectRecord* o) {
        return o ? indexStateOfWord(o->typeWord) : 0;
    }
    // Values other than 0 to 3 are ignored.
    static void setIndexState(ObjectRecord* o, int64_t state);
    static void markUnsorted(ObjectRecord* o) { setIndexState(o, kUnsorted); }
    static void markSorted(ObjectRecord* o) { setIndexState(o, kSorted); }
    static void markSortedUnpacked(ObjectRecord* o) { setIndexState(o, kSortedUnpacked); }
    static void markPacked(ObjectRecord* o) { setIndexState(o, kPacked); }

    static bool isEntity(const ObjectRecord* o) { return getObjType(o) == kEntity; }
    static bool isRef(const ObjectRecord* o) { return getObjType(o) == kRef; }
    static bool isIncRef(const ObjectRecord* o) { return getObjType(o) == kIncRef; }
    static bool isAlias(const ObjectRecord* o) { return getObjType(o) == kAlias; }
    static bool isPropertyVirtual(const ObjectRecord* o) {
        return getObjType(o) == kPropertyVirtual;
    }
    static bool isPropertyStatic(const ObjectRecord* o) { return getObjType(o) == kPropertyStatic; }
    static bool isProperty(const ObjectRecord* o) {
        return isPropertyVirtual(o) || isPropertyStatic(o);
    }
    // A member child: what the member children of an object, and the tree with the properties
    // hidden, show.
    static bool isMember(const ObjectRecord* o) {
        return isEntity(o) || isRef(o) || isIncRef(o) || isAlias(o);
    }
    static bool isPropOrRef(const ObjectRecord* o) {
        return isProperty(o) || isRef(o) || isIncRef(o);
    }
    static bool isBoolOrNumber(const ObjectRecord* o) {
        uint32_t t = getDataType(o);
        return t >= kBoolean0 && t <= kDecimalPrecise;
    }
    static bool isNumber(const ObjectRecord* o) {
        uint32_t t = getDataType(o);
        return t >= kInteger && t <= kDecimalPrecise;
    }

    // Links of a record as record references (none for a link of 0 or no record).
    ObjectRecord* clsOf(const ObjectRecord* o) const { return o ? db_.rec(o->cls) : nullptr; }
    ObjectRecord* parentOf(const ObjectRecord* o) const { return o ? db_.rec(o->parent) : nullptr; }
    ObjectRecord* firstChildOf(const ObjectRecord* o) const {
        return o ? db_.rec(o->firstChild) : nullptr;
    }
    ObjectRecord* lastChildOf(const ObjectRecord* o) const {
        return o ? db_.rec(o->lastChild) : nullptr;
    }
    ObjectRecord* sibPrevOf(const ObjectRecord* o) const {
        return o ? db_.rec(o->sibPrev) : nullptr;
    }
    ObjectRecord* sibNextOf(const ObjectRecord* o) const {
        return o ? db_.rec(o->sibNext) : nullptr;
    }
    // The instance list links merge the members waiting for the list first (invariant 4).
    ObjectRecord* firstInstOf(const ObjectRecord* o) const {
        if (!o) return nullptr;
        if (db_.hasPendingMembers()) mergePendingOf(o);
        return db_.rec(o->firstInst);
    }
    ObjectRecord* lastInstOf(const ObjectRecord* o) const {
        if (!o) return nullptr;
        if (db_.hasPendingMembers()) mergePendingOf(o);
        return db_.rec(o->lastInst);
    }
    ObjectRecord* clsSibPrevOf(const ObjectRecord* o) const {
        if (!o) return nullptr;
        if (db_.hasPendingMembers()) mergePendingOf(db_.rec(o->cls));
        return db_.rec(o->clsSibPrev);
    }
    ObjectRecord* clsSibNextOf(const ObjectRecord* o) const {
        if (!o) return nullptr;
        if (db_.hasPendingMembers()) mergePendingOf(db_.rec(o->cls));
        return db_.rec(o->clsSibNext);
    }

    // ---- values (obj_values.cpp) ----------------------------------------------------------
    // The DataType that a typed text denotes for object o (o may be none).
    uint32_t dataTypeFromStr(const ObjectRecord* o, std::u16string_view text) const;
    // Renders o's value, walking up cls while UnInitialized. Returns the object rendered, or
    // none (out is then empty).
    ObjectRecord* ObjData_getAsStr(const ObjectRecord* o, std::u16string& out) const;
    // As ObjData_getAsStr, with " " and the unit's text appended when the value has a unit.
    ObjectRecord* getAsStrWithUom(const ObjectRecord* o, std::u16string& out) const;
    // The unit of a numeric value, or none.
    ObjectRecord* findUom(const ObjectRecord* o) const;
    // The unit (or none); out is its text, or empty.
    ObjectRecord* getUomStr(const ObjectRecord* o, std::u16string& out) const;
    // Sets the value of an Entity or Alias from a typed text; forcedType 0 derives the
    // DataType from the text. Texts over 255 characters change nothing.
    void Data_setAsStr_(ObjectRecord* o, std::u16string_view text, uint32_t forcedType);
    void setNull(ObjectRecord* o);
    int32_t getInteger(const ObjectRecord* o) const;
    void setInteger(ObjectRecord* o, int32_t value);
    float getDecimal(const ObjectRecord* o) const;
    void setDecimal(ObjectRecord* o, float value);
    double getDecimalPrecise(const ObjectRecord* o) const;
    void setDecimalPrecise(ObjectRecord* o, double value);
    // False (and value untouched) unless o is a DateTime with a block.
    bool getDateTime(const ObjectRecord* o, DateValue& value) const;
    void setDateTime(ObjectRecord* o, const DateValue& value);
    // The text of a text-bearing value with a block; a view with no data otherwise. The view
    // reaches into the mapping and stays valid until the value or the records change.
    std::u16string_view getText(const ObjectRecord* o) const;
    void setText(ObjectRecord* o, std::u16string_view text);
    double getAsDouble(const ObjectRecord* o) const;
    void copyData(const ObjectRecord* source, ObjectRecord* dest);
    void copyText(ObjectRecord* dest, const ObjectRecord* source);

    // ---- child and instance lists (obj_links.cpp, sorted places obj_sorted_insert.cpp) ----
    void linkChildFirst(ObjectRecord* o, ObjectRecord* parent);
    void linkChildLast(ObjectRecord* o, ObjectRecord* parent);
    void unlinkChild(ObjectRecord* o);
    // Refused (false, nothing changes) when newParent is o or lies below it.
    bool moveToParent(ObjectRecord* o, ObjectRecord* newParent);

    void linkInstFirst(ObjectRecord* o, ObjectRecord* cls);
    // Links a new object into its class's list where creation puts it (createObj).
    void linkInstAsCreated(ObjectRecord* o, ObjectRecord* cls);
    void insertInstAfter(ObjectRecord* o, ObjectRecord* inst);
    void insertInstSorted(ObjectRecord* o, ObjectRecord* cls);
    // Where insertInstSorted puts o in cls's non-empty list: the instance o goes right after
    // (none: at the head), found by the halving walk along the links.
    ObjectRecord* sortedPlaceByLinks(const ObjectRecord* o, const ObjectRecord* cls) const;
    // The same place found by the same walk over a rank index of the list: its position in
    // `ranks` (-1 for the head) and the instance there (none). False, with place and after
    // untouched, when ranks does not match the list (its length or ends, or a record it
    // reaches). Renews copies in ranks that it finds out of date.
    bool sortedPlaceByRanks(const ObjectRecord* o, const ObjectRecord* cls, RankedList& ranks,
                            int64_t& place, ObjectRecord*& after) const;
    // Lists from this length on are walked over a rank index (Database::instanceRanks), and
    // from the second length on the walk is planned on the index's copies first: shorter
    // lists keep their records in the cache, where planning would only add work.
    static constexpr int32_t kMinRankedList = 64;
    static constexpr int64_t kPlannedWalkLength = 16384;
    void unlinkInst(ObjectRecord* o);
    void setCls(ObjectRecord* o, ObjectRecord* cls);

    // ---- batches of new members of sorted lists (obj_sorted_batch.cpp) --------------------
    // Merges the members waiting for cls's list, then those of every list. They change no
    // list as its readers see it, so readers that are const may call them.
    void mergePendingOf(const ObjectRecord* cls) const;
    void mergeAllPending() const;
    // Non-zero (nothing changes) when newCls is o or reaches o up its cls chain.
    int moveToCls(ObjectRecord* o, ObjectRecord* newCls);

    // ---- instance order (obj_order.cpp) ---------------------------------------------------
    void recountInstances(ObjectRecord* cls);
    void sortInstances(ObjectRecord* cls);
    // Sorts o's list when forced or Unsorted, then does the same for every object reachable
    // through instance lists from o, in list order (from Root: every live record, in table
    // order, which gives the same lists).
    void rebuildInstIndex(ObjectRecord* o, bool force);
    // Counts and marks Sorted a non-empty list that is in order with sound links; false
    // (nothing changed) for any other list.
    bool keepIfInOrder(ObjectRecord* cls);
    void listsInOrder(std::vector<int32_t>& counts, std::vector<bool>& inOrder) const;
    // Negative when a sorts before b: ObjType first, then the value.
    double compareObjs(const ObjectRecord* a, const ObjectRecord* b) const;
    // The first member of cls's instance list that does not sort before v, found by halving
    // (a Packed list by position, a long Sorted one over its rank index) or by a walk from the
    // head that stops there; none when every member sorts before v. False when the list
    // claims no order, or its claim does not hold where the search looks: only a walk of the
    // whole list can tell then.
    bool firstNotBefore(ObjectRecord* cls, const ObjectRecord* v, ObjectRecord*& first);

    bool isParAncestor(const ObjectRecord* a, const ObjectRecord* x) const;
    bool isParAncestorOrSelf(const ObjectRecord* a, const ObjectRecord* x) const {
        return a && x && (a == x || isParAncestor(a, x));
    }
    bool isClsAncestor(const ObjectRecord* a, const ObjectRecord* x) const;
    bool isClsAncestorOrSelf(const ObjectRecord* a, const ObjectRecord* x) const {
        return a && x && (a == x || isClsAncestor(a, x));
    }

    // ---- creation, instantiation and propagation (obj_create.cpp) --------------------------
    // Results of propagate.
    enum PropagateResult : int {
        kPropagated = 0,
        kPropagateNoObject = 10,
        kPropagateNoIncRefTarget = 20,
        kPropagateNoParent = 30,
        kPropagateInclusionFailed = 40,
        kPropagatePropertyFailed = 50,
        kPropagateCopyFailed = 60,
    };
    static constexpr int32_t kUnlimitedDepth = 2147483647;

    // A new record as last child of parent and first instance of cls, or at its sorted place
    // when cls's list claims an order that the head would break; none without parent or
    // class, with a negative qty, a type that does not fit in 8 bits, or no space left.
    ObjectRecord* createObj(ObjectRecord* parent, ObjectRecord* cls, int32_t qty, uint32_t objType,
                            uint32_t dataType);
    ObjectRecord* createRef(ObjectRecord* parent, ObjectRecord* target, uint32_t objType,
                            int32_t qty) {
        return createObj(parent, target, qty, objType, kUnInitialized);
    }
    ObjectRecord* createIncRef(ObjectRecord* parent, ObjectRecord* target, int32_t qty) {
        return createObj(parent, target, qty, kIncRef, kUnInitialized);
    }
    ObjectRecord* newInstance(ObjectRecord* cls, ObjectRecord* parent, int32_t qty);
    // A copy of source's structure under parent: an instance of an Entity, the same target
    // for a Ref, the same class handle for a PropertyVirtual, an instance of an inclusion's
    // target for an IncRef; nothing for an Alias or a PropertyStatic. The stop object (the
    // new object itself below the top) is never instantiated, nor a child that would build
    // again a source on the way down to it (a ring of inclusions). Stops where it is when
    // the database runs out of space.
    ObjectRecord* instantiate(ObjectRecord* source, ObjectRecord* parent, int32_t qty,
                              ObjectRecord* stop);
    // How many objects instantiate(source, parent, qty, none) makes, given the room, under a
    // parent that lies outside source's structure.
    int64_t instantiateCount(ObjectRecord* source) const;
    // The folder, class, "Instances" folder, alias and Null prototype of a new class.
    ObjectRecord* newClass(ObjectRecord* base, ObjectRecord* place, std::u16string_view name);
    // Adds o, a new child of a class or an inclusion, to every Entity instance of its owner,
    // deepest instances first. Returns a PropagateResult.
    int propagate(ObjectRecord* o, ObjectRecord* target);
    // 64 or 65, the new ObjType; 0 (and no change) for an object that is no property.
    uint32_t togglePropType(ObjectRecord* o);
    // The first Alias of cls's instance list that is UnInitialized, or none.
    ObjectRecord* findClsAlias(const ObjectRecord* cls) const;
    // Whether an inclusion of target placed under place would close a ring: target's
    // structure, followed through its own inclusions, reaches place or an object above it.
    bool inclusionClosesRing(const ObjectRecord* place, const ObjectRecord* target) const;

    // ---- deletion (obj_delete.cpp) and deep copy (obj_copy.cpp) ----------------------------
    // 0 when freed; otherwise what still hangs on the object: its firstInst, lastInst,
    // firstChild or lastChild, or the object itself when it is a system object.
    ObjectRecord* freeRecord(ObjectRecord* o);
    // 0 when o and its subtree are gone; otherwise the live object that blocked (what was
    // freed before stays freed).
    ObjectRecord* deleteObj(ObjectRecord* o);
    // The blocker deleteObj(o) would stop at, found by the same walk with nothing freed; none
    // when o would go whole.
    const ObjectRecord* deleteBlocker(const ObjectRecord* o) const;
    // Deletes o's counterparts in the instances of its owner, deepest first, then o. The
    // counterpart is the child that instantiation or propagation made of o: same ObjType,
    // cls, quantity and own value, and among equal ones at o's place among its equal
    // siblings. An instance with children like o of which none can be told to be its copy
    // keeps them all and is counted in *leftAlone (when given).
    ObjectRecord* deleteFromInstances(ObjectRecord* o, ObjectRecord* instance,
                                      int32_t* leftAlone = nullptr);
    // A copy of source as last child of newParent, with its properties at any depth and its
    // other children down to `depth` levels; never copies the root of the copy into itself.
    ObjectRecord* deepCopy(ObjectRecord* source, ObjectRecord* newParent, int32_t depth,
                           ObjectRecord* root);

    // ---- labels (obj_labels.cpp) ----------------------------------------------------------
    void getClsStr(const ObjectRecord* o, std::u16string& out) const;
    void getLabel(const ObjectRecord* o, std::u16string& out) const;
    void getDisplayText(const ObjectRecord* o, bool debug, bool clsAndId,
                        std::u16string& out) const;

    // ---- finders (obj_finders.cpp) --------------------------------------------------------
    ObjectRecord* findPropChild(const ObjectRecord* o, const ObjectRecord* k) const;
    ObjectRecord* findPropInClsChain(const ObjectRecord* o, const ObjectRecord* k) const;
    ObjectRecord* findPropInParChain(const ObjectRecord* o, const ObjectRecord* k) const;
    // Follows property values into the objects they refer to, depth first in child order; a
    // chain that returns to an object already on the search path is not followed again.
    ObjectRecord* findPropDeep(const ObjectRecord* o, const ObjectRecord* k) const;
    ObjectRecord* firstEntityInst(const ObjectRecord* k) const;
    ObjectRecord* firstValuedInst(const ObjectRecord* k) const;
    ObjectRecord* firstEntityChild(const ObjectRecord* o) const;
    ObjectRecord* entityCls(const ObjectRecord* o) const;
    ObjectRecord* aliasedCls(const ObjectRecord* o) const;
    // Whether o is the Null prototype a new class is made with: a Null instance right after
    // the class's alias in the "Instances" folder.
    bool isNullPrototype(const ObjectRecord* o) const;
    // The owner of a member: its parent, or the parent's target when the parent is an IncRef.
    ObjectRecord* ownerOf(const ObjectRecord* member) const {
        ObjectRecord* parent = parentOf(member);
        return isIncRef(parent) ? clsOf(parent) : parent;
    }

    // ---- roll-up statistics (rollup.cpp) ---------------------------------------------------
    // Accumulators of one roll-up run besides the sum: the quantity-weighted count and the
    // unweighted minimum and maximum (both 0 until the first value sets them).
    struct RollupTally {
        int32_t count = 0;
        float minimum = 0;
        float maximum = 0;
        bool first = true;
    };
    // The quantity-weighted sum of the values of property class p below and including x,
    // each weighted by the product of the quantities on its path times m.
    float rollupSum(const ObjectRecord* x, const ObjectRecord* p, RollupTally& tally,
                    int32_t m) const;
    // The weighted sum of squared deviations of those values from mean.
    float rollupSqDev(const ObjectRecord* x, const ObjectRecord* p, float mean, int32_t m) const;
    // The DataType of k's first instance with a Boolean or numeric value; 0 when none.
    uint32_t valueDataTypeOf(const ObjectRecord* k) const;
    // The text the roll-up report shows for selected object s and property class p.
    std::u16string rollupReport(const ObjectRecord* s, const ObjectRecord* p) const;

    // The most steps a walk along one chain can take in a sound database.
    size_t chainLimit() const { return static_cast<size_t>(db_.slotsEnd() - db_.slotsBegin()); }

  private:
    uint32_t linkOf(const ObjectRecord* o) const { return db_.linkOf(o); }
    // insertInstSorted's walk and link, without batching.
    void placeInstSorted(ObjectRecord* o, ObjectRecord* cls);
    bool inOrder(const ObjectRecord* cls) const;
    // Lets o wait for cls's list when it is added to a batch there; false when o must take
    // its place at once.
    bool waitForMerge(ObjectRecord* o, ObjectRecord* cls);
    // Lets o wait at the end of the batch of cls's list when it is linked first there; false
    // when cls's list has no batch, or o must be linked at once.
    bool waitAtHead(ObjectRecord* o, ObjectRecord* cls);
    // Takes o out of the members waiting for its list when it is the last one added (no one
    // else's place depended on it yet); false when o is not waiting, or when it had to be
    // merged first (it is then in the list).
    bool takeWaitingMember(ObjectRecord* o, ObjectRecord* cls);
    // Before o's value or type changes: merges the batch of o's list, whose members were
    // placed against o's old value, unless o is the last one added and will take its place
    // again after the change.
    void mergeBeforeValueChange(const ObjectRecord* o) const;
    // Merges the batch into cls's list, as inserting each member in turn would have placed it.
    void mergeBatch(ObjectRecord* cls, std::vector<ObjectRecord*>& batch);
    RankedList* ranksFor(const ObjectRecord* cls);
    // Whether a rank index matches cls's list in length and ends.
    bool ranksFit(const RankedList& ranks, const ObjectRecord* cls) const;
    // Keeps o at its sorted place in its class's list after its value changed.
    void reorderAfterValueChange(ObjectRecord* o);
    bool acceptsValue(const ObjectRecord* o) const;
    // Bytes of new block a store of dataType needs for o (0 when its block serves).
    uint32_t blockNeeded(const ObjectRecord* o, uint32_t dataType, size_t textLength,
                         bool freshBlock) const;
    std::byte* blockOf(const ObjectRecord* o) const { return db_.at<std::byte>(o->data); }
    // Replaces an inclusion (and an inclusion of an inclusion) by its target and qty by the
    // inclusion's quantity; anything else is left as it is.
    void followInclusions(ObjectRecord*& source, int32_t& qty) const;
    // Step 2 of instantiate for one source that is no inclusion: the object made, or none.
    ObjectRecord* instantiateOne(ObjectRecord* source, ObjectRecord* parent, int32_t qty,
                                 ObjectRecord* stop, bool& outOfSpace);
    // The walk of instantiate below top, the object made of source: each child of a source in
    // child order, an inclusion followed to its target. makeOne(child, under, qty) gives what
    // it made of a child, none when nothing is made of it or below it.
    template <typename MakeOne>
    void instantiateBelow(ObjectRecord* source, ObjectRecord* top, MakeOne makeOne) const;
    int addPropagated(ObjectRecord* o, ObjectRecord* owner);
    // Visits what owner reaches through instance lists, each object after its own instances
    // and owner itself last when includeOwner. Each successor is taken before its predecessor
    // is visited, so a visit may free the visited object. visit returns false to stop.
    template <typename Visit>
    void visitInstancesDeepestFirst(ObjectRecord* owner, bool includeOwner, Visit visit);
    ObjectRecord* copyOne(ObjectRecord* source, ObjectRecord* newParent, ObjectRecord* root);
    struct CopyKey;
    struct CopyOf;
    // What o's copy would hold (asCopy) or what o holds, as far as telling copies apart goes.
    CopyKey copyKeyOf(const ObjectRecord* o, bool asCopy) const;
    CopyOf copyOf(const ObjectRecord* o) const;
    ObjectRecord* counterpartIn(const CopyOf& copy, const ObjectRecord* in, bool& ambiguous) const;
    // The value x contributes to a roll-up of p, or false when it contributes none.
    bool rollupValue(const ObjectRecord* x, const ObjectRecord* p, float& v) const;
    template <typename Term>
    float rollupWalk(const ObjectRecord* x, const ObjectRecord* p, int32_t m, Term term) const;

    Database& db_;
};

template <typename Visit>
void Obj::visitInstancesDeepestFirst(ObjectRecord* owner, bool includeOwner, Visit visit) {
    struct Frame {
        ObjectRecord* object;
        ObjectRecord* next;  // next instance of object to descend into
    };
    std::vector<Frame> frames;
    if (owner) frames.push_back({owner, firstInstOf(owner)});
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (ObjectRecord* i = f.next) {
            f.next = clsSibNextOf(i);
            frames.push_back({i, firstInstOf(i)});
            continue;
        }
        ObjectRecord* done = f.object;
        bool isOwner = frames.size() == 1;
        frames.pop_back();
        if ((!isOwner || includeOwner) && !visit(done)) return;
    }
}

}  // namespace kvo
