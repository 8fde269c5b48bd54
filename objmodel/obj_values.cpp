// Values of objects: the typed accessors, the text forms and the conversion from typed text.
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "objmodel/date_time.h"
#include "objmodel/numeric.h"
#include "objmodel/obj.h"
#include "storage/text.h"

namespace kvo {

namespace {

// The text shown for Null reads back as Null, since dataTypeFromStr takes "unknown" in any letter
// case.
constexpr std::u16string_view kUnknownText = u"Unknown";

bool equalsNoCaseAny(std::u16string_view text, std::initializer_list<std::u16string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::u16string_view w) { return compareNoCase(text, w) == 0; });
}

// Bytes a value of this DataType takes, for deciding whether its block can be reused;
// -1 for DataTypes whose size is unknown (BLOB and invalid ids).
int64_t valueSize(uint32_t dataType, int64_t textLength) {
    if (isTextBearing(dataType)) return (textLength + 1) * 2;
    switch (dataType) {
        case kUnInitialized:
        case kNull:
        case kInteger:
        case kDecimal:
            return 0;
        case kDecimalPrecise:
        case kDateTime:
            return fixedBlockBytes(dataType);
        default:
            return -1;
    }
}

}  // namespace

// Gives the bytes the coming store has to allocate, or 0 when the present block serves. The sizes
// must be the ones the typed setters ask allocBlock for. Otherwise Data_setAsStr_ could pass its
// check, change the DataType and then fail in the setter. With freshBlock the present data word is
// ignored, because the caller is about to clear it.
uint32_t Obj::blockNeeded(const ObjectRecord* o, uint32_t dataType, size_t textLength,
                          bool freshBlock) const {
    bool hasBlock = o->data && !freshBlock;
    if (isTextBearing(dataType)) {
        bool fits = hasBlock && static_cast<int64_t>(textLength) <= textCapacity(blockOf(o));
        return fits ? 0 : textBlockBytes(static_cast<uint32_t>(textLength));
    }
    // A present block is taken as large enough for a fixed-size value. The caller compares the
    // sizes beforehand and sets freshBlock when it is not.
    return hasBlock ? 0 : fixedBlockBytes(dataType);
}

void Obj::setObjType(ObjectRecord* o, uint32_t objType) {
    if (o) o->typeWord = withObjType(o->typeWord, objType);
}

void Obj::setDataType(ObjectRecord* o, uint32_t dataType) {
    if (o) o->typeWord = withDataType(o->typeWord, dataType);
}

void Obj::setIndexState(ObjectRecord* o, int64_t state) {
    // A state outside kUnsorted to kPacked is dropped, so it cannot spill into the other fields
    // packed in typeWord.
    if (!o || state < kUnsorted || state > kPacked) return;
    setWord(o->typeWord, withIndexState(o->typeWord, static_cast<uint32_t>(state)));
}

// ---- re-ordering --------------------------------------------------------------------------

void Obj::reorderAfterValueChange(ObjectRecord* o) {
    ObjectRecord* cls = clsOf(o);
    if (!cls) return;
    if (db_.instanceIndexEnabled()) {
        // o leaves the list before its place is sought: the halving walk relies on the order,
        // which o with its new value at its old place would break. Afterwards o may be waiting in
        // a batch rather than linked, so its sibling links mean nothing until that batch is
        // merged.
        unlinkInst(o);
        insertInstSorted(o, cls);
    } else {
        markUnsorted(cls);
    }
}

// A value decides an object's place in its class's list, so an object without a class takes none.
// setText has its own test, which also lets Root through.
bool Obj::acceptsValue(const ObjectRecord* o) const {
    return o && o->cls;
}

// ---- typed accessors ----------------------------------------------------------------------

int32_t Obj::getInteger(const ObjectRecord* o) const {
    return getDataType(o) == kInteger ? static_cast<int32_t>(o->data) : 0;
}

// The typed setters share one order of steps. Waiting members are merged first, while o still
// compares by its old value; then the class and DataType are checked, the value is written and o
// is placed again. A setter never converts: an object of another DataType is left unchanged.
void Obj::setInteger(ObjectRecord* o, int32_t value) {
    mergeBeforeValueChange(o);
    if (!acceptsValue(o) || getDataType(o) != kInteger) return;
    o->data = static_cast<uint32_t>(value);
    reorderAfterValueChange(o);
}

float Obj::getDecimal(const ObjectRecord* o) const {
    return getDataType(o) == kDecimal ? std::bit_cast<float>(o->data) : 0.0f;
}

void Obj::setDecimal(ObjectRecord* o, float value) {
    mergeBeforeValueChange(o);
    if (!acceptsValue(o) || getDataType(o) != kDecimal) return;
    // The float's bits are kept in the data word as they are, so a Decimal needs no block, but the
    // word must never be followed as a link.
    o->data = std::bit_cast<uint32_t>(value);
    reorderAfterValueChange(o);
}

double Obj::getDecimalPrecise(const ObjectRecord* o) const {
    // A precise decimal that has no block yet reads as 0.0, the same answer as for a wrong
    // DataType.
    if (getDataType(o) != kDecimalPrecise || !o->data) return 0.0;
    double value;
    std::memcpy(&value, blockOf(o), sizeof value);
    return value;
}

void Obj::setDecimalPrecise(ObjectRecord* o, double value) {
    mergeBeforeValueChange(o);
    if (!acceptsValue(o) || getDataType(o) != kDecimalPrecise) return;
    // The block is made on the first store and overwritten by later ones. When none can be had,
    // the old value stands and o keeps its place.
    if (!o->data) {
        std::byte* block = db_.allocBlock(kDecimalPreciseBytes);
        if (!block) return;
        o->data = db_.linkOf(block);
    }
    std::memcpy(blockOf(o), &value, sizeof value);
    reorderAfterValueChange(o);
}

// On false, value is left as the caller passed it in, so the result has to be checked before value
// is used.
bool Obj::getDateTime(const ObjectRecord* o, DateValue& value) const {
    if (getDataType(o) != kDateTime || !o->data) return false;
    std::memcpy(&value.date, blockOf(o), sizeof value.date);
    std::memcpy(&value.status, blockOf(o) + kDateStatusOffset, sizeof value.status);
    return true;
}

void Obj::setDateTime(ObjectRecord* o, const DateValue& value) {
    mergeBeforeValueChange(o);
    if (!acceptsValue(o) || getDataType(o) != kDateTime) return;
    if (!o->data) {
        std::byte* block = db_.allocBlock(kDateTimeBytes);
        if (!block) return;
        o->data = db_.linkOf(block);
    }
    std::memcpy(blockOf(o), &value.date, sizeof value.date);
    std::memcpy(blockOf(o) + kDateStatusOffset, &value.status, sizeof value.status);
    reorderAfterValueChange(o);
}

std::u16string_view Obj::getText(const ObjectRecord* o) const {
    return o ? db_.textOf(o) : std::u16string_view{};
}

void Obj::setText(ObjectRecord* o, std::u16string_view text) {
    mergeBeforeValueChange(o);
    if (!o || (!o->cls && o->id != sys::kRoot) || !isTextBearing(getDataType(o))) return;
    if (text.size() > static_cast<size_t>(kMaxTextLength)) return;
    auto length = static_cast<int32_t>(text.size());
    // The capacity is that of the block, not the length of the present text. A block made for 8
    // characters takes a later text of 5 in place and still reports 8, so it can take 8 again.
    if (!o->data || length > textCapacity(blockOf(o))) {
        std::byte* block = db_.allocBlock(textBlockBytes(static_cast<uint32_t>(length)));
        if (!block) return;
        std::memcpy(block, &length, sizeof length);
        // The link points at the first character, past the capacity word. Readers of the text need
        // no offset, and textCapacity can find the word from the text's address.
        o->data = db_.linkOf(block + kTextCapacityBytes);
    }
    auto* chars = db_.at<char16_t>(o->data);
    std::copy(text.begin(), text.end(), chars);
    chars[length] = u'\0';
    // For Root this does nothing, as it has no class whose list could need reordering.
    reorderAfterValueChange(o);
}

void Obj::setNull(ObjectRecord* o) {
    mergeBeforeValueChange(o);
    if (!acceptsValue(o) || !(isEntity(o) || isAlias(o))) return;
    setDataType(o, kNull);
    o->data = 0;
    reorderAfterValueChange(o);
}

// Gives 0.0 for whatever has no number: texts, dates, Null, properties and references. RankWalk
// calls it for any object being placed, so a result of 0.0 does not show that the object is a
// number.
double Obj::getAsDouble(const ObjectRecord* o) const {
    if (!o || isPropOrRef(o)) return 0.0;
    switch (getDataType(o)) {
        case kBoolean1:
            return 1.0;
        case kInteger:
            return getInteger(o);
        case kDecimal:
            return getDecimal(o);
        case kDecimalPrecise:
            return getDecimalPrecise(o);
        default:
            return 0.0;
    }
}

// A destination that changes DataType drops its old block: a block made for one DataType
// need not be large enough for another, and writing a value into it could spill into the
// neighbouring block.
void Obj::copyData(const ObjectRecord* source, ObjectRecord* dest) {
    // This must come before the DataType changes, since members are ordered by DataType as well as
    // by value. If dest is the last member waiting, it may go on waiting until it is placed again.
    mergeBeforeValueChange(dest);
    if (!source || !dest) return;
    uint32_t type = getDataType(source);
    bool typeChanged = getDataType(dest) != type;
    if (typeChanged) dest->data = 0;
    // The DataType is set before the switch because the typed setters refuse an object of any
    // other.
    setDataType(dest, type);
    switch (type) {
        case kInteger:
            setInteger(dest, getInteger(source));
            return;
        case kDecimal:
            setDecimal(dest, getDecimal(source));
            return;
        case kDecimalPrecise:
            setDecimalPrecise(dest, getDecimalPrecise(source));
            return;
        case kDateTime: {
            DateValue value;
            if (getDateTime(source, value)) {
                setDateTime(dest, value);
                return;
            }
            break;
        }
        case kText:
        case kBoolean0:
        case kBoolean1:
            // A source without a text block breaks out to the common end, where dest loses its own
            // text too.
            if (source->data) {
                copyText(dest, source);
                return;
            }
            break;
        default:
            break;
    }
    // No value to store: the destination sorts by its DataType alone, or as the empty text.
    bool hadValue = dest->data != 0;
    dest->data = 0;
    // Without a change dest is not moved: taking it out and inserting it again could shift it
    // among its equals.
    if (typeChanged || hadValue) reorderAfterValueChange(dest);
}

void Obj::copyText(ObjectRecord* dest, const ObjectRecord* source) {
    mergeBeforeValueChange(dest);
    if (!dest || !dest->cls || !isTextBearing(getDataType(dest))) return;
    std::u16string_view text = getText(source);
    if (!text.data()) return;
    auto length = static_cast<int32_t>(text.size());
    // A new block is made even when the old one would fit. The text is therefore still intact
    // while it is read, also when source and dest are the same object.
    std::byte* block = db_.allocBlock(textBlockBytes(static_cast<uint32_t>(length)));
    if (!block) {
        reorderAfterValueChange(dest);  // it stays the empty text
        return;
    }
    std::memcpy(block, &length, sizeof length);
    dest->data = db_.linkOf(block + kTextCapacityBytes);
    auto* chars = db_.at<char16_t>(dest->data);
    std::copy(text.begin(), text.end(), chars);
    chars[length] = u'\0';
    if (!db_.instanceIndexEnabled()) {
        markUnsorted(clsOf(dest));
    } else if (source->cls == dest->cls && source != dest) {
        // An equal value belongs right after the source.
        unlinkInst(dest);
        insertInstAfter(dest, const_cast<ObjectRecord*>(source));
    } else {
        reorderAfterValueChange(dest);
    }
}

// ---- text forms ---------------------------------------------------------------------------

uint32_t Obj::dataTypeFromStr(const ObjectRecord* o, std::u16string_view text) const {
    if (text.empty()) return kUnInitialized;
    if (o) {
        std::u16string classText;
        ObjData_getAsStr(clsOf(o), classText);
        // Text that repeats what the class shows is not stored as a value of its own. The object
        // becomes UnInitialized and goes on showing the class's value, even after that changes.
        if (text == classText) return kUnInitialized;
    }
    if (isAllDigits(text)) return kInteger;
    if (isDigitsAndPoints(text)) {
        // The length picks the precision: "12.5" has 4 characters and becomes Decimal,
        // "1234567.25" has 10 and becomes DecimalPrecise. With one point among them, 8 characters
        // leave 7 digits, about what a float holds, and 16 leave 15, which a double holds.
        // Anything longer goes on to the date and text tests.
        if (text.size() <= 8) return kDecimal;
        if (text.size() <= 16) return kDecimalPrecise;
    }
    if (equalsNoCaseAny(text, {u"unknown"})) return kNull;
    if (equalsNoCaseAny(text, {u"no", u"false"})) return kBoolean0;
    if (equalsNoCaseAny(text, {u"yes", u"true"})) return kBoolean1;
    double date;
    if (parseDateTime(text, date)) return kDateTime;
    return kText;
}

// Returns the record that supplied the text, which is an ancestor when o itself is UnInitialized.
// Null means that there was nothing to show: no object, no value along the class chain, or a BLOB.
ObjectRecord* Obj::ObjData_getAsStr(const ObjectRecord* o, std::u16string& out) const {
    out.clear();
    if (!o) return nullptr;
    size_t steps = chainLimit();
    // An UnInitialized object inherits, so the walk climbs to the nearest class with a value. The
    // step limit ends it if the class links form a ring.
    while (o && getDataType(o) == kUnInitialized && steps-- > 0)
        o = clsOf(o);
    uint32_t type = getDataType(o);
    if (!o || !isValidDataType(type) || type == kUnInitialized) {
        db_.showMessage(u"Obj > ObjData_getAsStr ?", u"Kvo");
        return nullptr;
    }
    switch (type) {
        case kNull:
            out = kUnknownText;
            break;
        case kInteger:
            out = formatInt(getInteger(o));
            break;
        case kDecimal:
            out = formatFixed(getDecimal(o), 2);
            break;
        case kDecimalPrecise:
            // Without a block the text stays empty, so a missing value is not shown as the 0.0
            // that getDecimalPrecise would give.
            if (o->data) out = formatFixed(getDecimalPrecise(o), 3);
            break;
        case kDateTime: {
            DateValue value;
            if (getDateTime(o, value)) out = formatDateTime(value.date);
            break;
        }
        case kBlob:
            return nullptr;
        default:
            // Truth values come out in the words they were stored with: an object set from "yes"
            // shows "yes", not "true".
            out = getText(o);
            break;
    }
    return const_cast<ObjectRecord*>(o);
}

ObjectRecord* Obj::findUom(const ObjectRecord* x) const {
    if (!isNumber(x)) return nullptr;
    ObjectRecord* uom = db_.systemRef(sys::kUom);
    size_t steps = chainLimit();
    // The search starts at x and climbs its classes, so a property on x itself takes precedence
    // over one it would inherit.
    for (const ObjectRecord* c = x; c && steps-- > 0; c = clsOf(c)) {
        size_t children = chainLimit();
        for (ObjectRecord* child = firstChildOf(c); child && children-- > 0;
             child = sibNextOf(child)) {
            if (!isProperty(child) || !isClsAncestor(uom, child) || !child->firstChild) continue;
            size_t up = chainLimit();
            // The first suitable property settles the search. Its first child, or the nearest
            // entity among that child's classes, is the answer; if there is none, the classes
            // further up are not tried.
            for (ObjectRecord* u = firstChildOf(child); u && up-- > 0; u = clsOf(u))
                if (isEntity(u)) return u;
            return nullptr;
        }
    }
    return nullptr;
}

ObjectRecord* Obj::getUomStr(const ObjectRecord* o, std::u16string& out) const {
    out.clear();
    ObjectRecord* unit = findUom(o);
    if (unit) ObjData_getAsStr(unit, out);
    return unit;
}

ObjectRecord* Obj::getAsStrWithUom(const ObjectRecord* o, std::u16string& out) const {
    ObjectRecord* rendered = ObjData_getAsStr(o, out);
    std::u16string unit;
    // The unit is sought from the record that supplied the text, so an inherited number takes the
    // unit found from the ancestor that holds it. A number shown as "12" with the unit "kg" gives
    // "12 kg".
    if (getUomStr(rendered, unit)) {
        out += u' ';
        out += unit;
    }
    return rendered;
}

// ---- typed text -----------------------------------------------------------------------------

void Obj::Data_setAsStr_(ObjectRecord* o, std::u16string_view text, uint32_t forcedType) {
    mergeBeforeValueChange(o);
    if (!o || !(isEntity(o) || isAlias(o))) return;
    if (text.size() > static_cast<size_t>(kMaxTextLength)) return;
    uint32_t newType = forcedType ? forcedType : dataTypeFromStr(o, text);
    uint32_t oldType = getDataType(o);
    // The typed setters store nothing without a class; only Root, which has none, keeps a
    // name. Changing the DataType first would leave a value the setter never stored.
    if (!o->cls && !(o->id == sys::kRoot && isTextBearing(newType))) return;
    if (newType == oldType && (newType == kBlob || !isValidDataType(newType))) {
        db_.showMessage(u"Data_setAsStr_ ?", u"Obj");
        return;
    }
    bool freshBlock = false;
    if (newType != oldType) {
        if (isTextBearing(oldType) && !o->data) return;
        // For a text the size comes from the capacity of its block, not from its present length,
        // because the block is what may be reused.
        int64_t oldSize = valueSize(oldType, isTextBearing(oldType) ? textCapacity(blockOf(o)) : 0);
        int64_t newSize = valueSize(newType, static_cast<int64_t>(text.size()));
        if (oldSize < 0 || newSize < 0) return;
        // Going from a truth value with room for 3 characters to "false" compares 12 bytes with 8,
        // so a fresh block is needed. A block made for a number or date is never reused for text,
        // whatever its size: it has no capacity word in front for textCapacity to read.
        freshBlock = newSize > oldSize || (isTextBearing(newType) && !isTextBearing(oldType));
    }
    // A store that cannot get its block changes nothing, so the object keeps its value and
    // its place in its class's sorted list.
    uint32_t needed = blockNeeded(o, newType, text.size(), freshBlock);
    if (needed && !db_.canAllocBlock(needed)) return;
    if (newType != oldType) {
        // Integer and Decimal keep their value in the data word itself; it must not be
        // taken for a block link once the DataType changes.
        bool dataWasValue = !dataIsLink(oldType) && dataIsLink(newType);
        // With the word cleared, the setter finds no block and allocates one. Otherwise it keeps
        // the link and writes into the present block.
        if (freshBlock || dataWasValue) o->data = 0;
        setDataType(o, newType);
    }
    switch (newType) {
        case kText:
        case kBoolean0:
        case kBoolean1:
            setText(o, text);
            break;
        case kInteger:
            setInteger(o, parseLeadingInt(text));
            break;
        case kDecimal:
            setDecimal(o, narrowToFloat(parseLeadingDouble(text)));
            break;
        case kDecimalPrecise:
            setDecimalPrecise(o, parseLeadingDouble(text));
            break;
        case kDateTime: {
            DateValue value;
            // Only a forced DataType should bring unreadable text here, as dataTypeFromStr chooses
            // DateTime only after parsing succeeds. The object still becomes a date, with its
            // status marking it invalid.
            if (!parseDateTime(text, value.date)) value.status = kDateInvalid;
            setDateTime(o, value);
            break;
        }
        default:
            // Null and UnInitialized store nothing, but they sort apart from the old value.
            if (newType != oldType) reorderAfterValueChange(o);
            break;
    }
}

}  // namespace kvo
