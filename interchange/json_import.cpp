#include "interchange/json_import.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "interchange/json_export.h"
#include "interchange/json_source.h"
#include "objmodel/date_time.h"
#include "objmodel/type_names.h"
#include "storage/text.h"

namespace kvo {

namespace {

// An object of the document as it is to be made.
struct Item {
    int64_t id = 0;
    int64_t qty = 1;
    int64_t cls = 0;
    int32_t parent = -1;  // the index of the item it is a child of; -1 for the root
    uint8_t objType = 0;
    uint8_t dataType = 0;
    enum class Value : uint8_t { kAbsent, kNull, kBool, kInteger, kReal, kString };
    Value value = Value::kAbsent;
    bool flag = false;
    int64_t integer = 0;
    double real = 0;
    // Where the reader's arena holds a string value or the text of a real number as written,
    // and a Boolean's "text".
    uint32_t textAt = 0;
    uint32_t textSize = 0;
    uint32_t boolAt = 0;
    uint32_t boolSize = 0;
    bool hasOleDate = false;
    int8_t dateStatus = kDateValid;
    double oleDate = 0;
    bool seen[3] = {};  // id, objType, dataType
};

struct Outside {
    int64_t id = 0;
    std::string objType;
    std::string value;
};

// The reals JSON has no numbers for, written as strings.
std::optional<double> nonFinite(std::string_view text) {
    if (text == "inf") return INFINITY;
    if (text == "-inf") return -INFINITY;
    if (text == "nan") return NAN;
    return std::nullopt;
}

// The keys the reader takes, each a bit of the set of keys an object has given.
constexpr std::array<std::string_view, 15> kKeys = {
    "format", "version", "root",     "objects", "outside", "id",      "objType",   "dataType",
    "value",  "qty",     "children", "cls",     "text",    "oleDate", "dateStatus"};
uint32_t keyBit(std::string_view key) {
    auto it = std::find(kKeys.begin(), kKeys.end(), key);
    return it == kKeys.end() ? 0 : uint32_t{1} << (it - kKeys.begin());
}

// Reads the document into items and outside entries. Unknown keys are skipped with whatever
// they hold; the first problem ends the reading.
class Reader : public nlohmann::json_sax<nlohmann::json> {
  public:
    std::deque<Item> items;  // grows without copying what it holds
    std::vector<Outside> outside;
    std::string arena;  // the texts of the items, one after another
    std::string format;
    int64_t version = 0;
    int64_t roots = 0;  // objects of the "objects" array
    std::string problem;

    explicit Reader(const JsonSource& source) : source_(source) {}

    std::string_view textOf(const Item& item) const {
        return std::string_view(arena).substr(item.textAt, item.textSize);
    }
    std::string_view boolTextOf(const Item& item) const {
        return std::string_view(arena).substr(item.boolAt, item.boolSize);
    }

    bool null() override { return scalar(Scalar{Scalar::kNull}); }
    bool boolean(bool v) override { return scalar(Scalar{Scalar::kBool, v}); }
    bool number_integer(number_integer_t v) override {
        return scalar(Scalar{Scalar::kInteger, false, v});
    }
    bool number_unsigned(number_unsigned_t v) override {
        if (v > static_cast<number_unsigned_t>(INT64_MAX)) return fail("a number is too large");
        return scalar(Scalar{Scalar::kInteger, false, static_cast<int64_t>(v)});
    }
    bool number_float(number_float_t v, const string_t& s) override {
        return scalar(Scalar{Scalar::kReal, false, 0, v, s});
    }
    // The parser hands over its buffer: the text is taken, not copied.
    bool string(string_t& v) override {
        return scalar(Scalar{Scalar::kString, false, 0, 0, std::move(v)});
    }
    bool binary(binary_t&) override { return fail("binary data"); }

    bool start_object(std::size_t) override {
        Context& top = contexts_.empty() ? none_ : contexts_.back();
        if (skipping()) return push(Kind::kSkip);
        if (contexts_.empty()) return push(Kind::kDocument);
        if (top.kind == Kind::kObjects || top.kind == Kind::kChildren) {
            Item item;
            if (items.size() >= static_cast<size_t>(INT32_MAX)) return fail("too many objects");
            item.parent = top.kind == Kind::kChildren ? static_cast<int32_t>(top.owner) : -1;
            if (top.kind == Kind::kObjects) ++roots;
            items.push_back(item);
            return push(Kind::kObject, static_cast<int64_t>(items.size()) - 1);
        }
        if (top.kind == Kind::kOutsideList) {
            outside.emplace_back();
            return push(Kind::kOutside);
        }
        return push(Kind::kSkip);
    }
    bool end_object() override {
        if (!contexts_.empty() && contexts_.back().kind == Kind::kObject) {
            const Item& item = items[static_cast<size_t>(contexts_.back().owner)];
            if (!item.seen[0] || !item.seen[1] || !item.seen[2])
                return fail("an object without its id, objType or dataType");
        }
        contexts_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        if (skipping() || contexts_.empty()) return push(Kind::kSkip);
        Context& top = contexts_.back();
        if (top.kind == Kind::kDocument && key_ == "objects") return push(Kind::kObjects);
        if (top.kind == Kind::kDocument && key_ == "outside") return push(Kind::kOutsideList);
        if (top.kind == Kind::kObject && key_ == "children")
            return push(Kind::kChildren, top.owner);
        return push(Kind::kSkip);
    }
    bool end_array() override {
        contexts_.pop_back();
        return true;
    }
    // A key given twice in one object is refused: which of the two would count is no reader's
    // guess to make.
    bool key(string_t& k) override {
        key_ = k;
        if (contexts_.empty() || skipping()) return true;
        Context& top = contexts_.back();
        uint32_t bit = keyBit(k);
        if (!(top.keys & bit)) {
            top.keys |= bit;
            return true;
        }
        const Item* item =
            top.kind == Kind::kObject ? &items[static_cast<size_t>(top.owner)] : nullptr;
        std::string where = item && item->seen[0]         ? "object " + std::to_string(item->id)
                            : top.kind == Kind::kDocument ? std::string("the document")
                                                          : std::string("an object");
        return fail(where + " has the key \"" + k + "\" twice");
    }
    bool parse_error(std::size_t at, const std::string&,
                     const nlohmann::detail::exception&) override {
        if (problem.empty())
            problem =
                "the file is not JSON (at byte " + std::to_string(source_.streamPosition(at)) + ")";
        return false;
    }

  private:
    enum class Kind { kDocument, kObjects, kChildren, kObject, kOutsideList, kOutside, kSkip };
    struct Context {
        Kind kind;
        int64_t owner = -1;  // the item of an object or of a children array
        uint32_t keys = 0;   // the keyBit of each key the object has given
    };
    struct Scalar {
        enum Type { kNull, kBool, kInteger, kReal, kString } type;
        bool flag = false;
        int64_t integer = 0;
        double real = 0;
        std::string text = {};
    };

    bool push(Kind kind, int64_t owner = -1) {
        contexts_.push_back({kind, owner});
        return true;
    }
    bool skipping() const { return !contexts_.empty() && contexts_.back().kind == Kind::kSkip; }
    bool fail(const std::string& why) {
        if (problem.empty()) problem = why;
        return false;
    }

    bool scalar(const Scalar& v) {
        if (contexts_.empty()) return fail("the file holds no object");
        Context& top = contexts_.back();
        if (top.kind == Kind::kDocument) return documentField(v);
        if (top.kind == Kind::kObject) return objectField(items[static_cast<size_t>(top.owner)], v);
        if (top.kind == Kind::kOutside) return outsideField(outside.back(), v);
        return true;  // inside what is skipped
    }

    bool documentField(const Scalar& v) {
        if (key_ == "format" && v.type == Scalar::kString) format = v.text;
        if (key_ == "version" && v.type == Scalar::kInteger) version = v.integer;
        return true;
    }

    bool outsideField(Outside& o, const Scalar& v) {
        if (key_ == "id" && v.type == Scalar::kInteger) o.id = v.integer;
        if (key_ == "objType" && v.type == Scalar::kString) o.objType = v.text;
        if (key_ == "value" && v.type == Scalar::kString) o.value = v.text;
        return true;
    }

    bool objectField(Item& item, const Scalar& v) {
        auto integer = [&](int64_t& into, int seen) {
            if (v.type != Scalar::kInteger) return fail("object field " + key_ + " is no integer");
            into = v.integer;
            if (seen >= 0) item.seen[seen] = true;
            return true;
        };
        if (key_ == "id") return integer(item.id, 0);
        if (key_ == "qty") return integer(item.qty, -1);
        if (key_ == "cls") return integer(item.cls, -1);
        if (key_ == "objType" || key_ == "dataType") {
            if (v.type != Scalar::kString) return fail("object field " + key_ + " is no name");
            bool obj = key_ == "objType";
            uint32_t id = obj ? objTypeOfName(v.text) : dataTypeOfName(v.text);
            if (!id) return fail("unknown " + key_ + " '" + v.text + "'");
            (obj ? item.objType : item.dataType) = static_cast<uint8_t>(id);
            item.seen[obj ? 1 : 2] = true;
            return true;
        }
        if (key_ == "value") {
            using V = Item::Value;
            item.value = v.type == Scalar::kNull      ? V::kNull
                         : v.type == Scalar::kBool    ? V::kBool
                         : v.type == Scalar::kInteger ? V::kInteger
                         : v.type == Scalar::kReal    ? V::kReal
                                                      : V::kString;
            item.flag = v.flag;
            item.integer = v.integer;
            item.real = v.real;
            keep(v.text, item.textAt, item.textSize);
            return true;
        }
        if (key_ == "text" && v.type == Scalar::kString) keep(v.text, item.boolAt, item.boolSize);
        if (key_ == "oleDate") {
            std::optional<double> date = v.type == Scalar::kReal ? v.real
                                         : v.type == Scalar::kInteger
                                             ? static_cast<double>(v.integer)
                                         : v.type == Scalar::kString ? nonFinite(v.text)
                                                                     : std::nullopt;
            if (!date) return fail("object field oleDate is no number");
            item.hasOleDate = true;
            item.oleDate = *date;
        }
        if (key_ == "dateStatus") {
            if (v.type != Scalar::kString || (v.text != "invalid" && v.text != "null"))
                return fail("unknown dateStatus '" + v.text + "'");
            item.dateStatus = v.text == "invalid" ? kDateInvalid : kDateNull;
        }
        return true;
    }

    bool keep(const std::string& text, uint32_t& at, uint32_t& size) {
        if (arena.size() + text.size() > UINT32_MAX) return fail("the file's texts are too long");
        at = static_cast<uint32_t>(arena.size());
        size = static_cast<uint32_t>(text.size());
        arena += text;
        return true;
    }

    std::vector<Context> contexts_;
    Context none_{Kind::kSkip};
    std::string key_;
    const JsonSource& source_;  // where the parser's positions are in the file
};

// A value as it will be stored, parsed from the document.
struct Parsed {
    int32_t integer = 0;
    float decimal = 0;
    double precise = 0;
    DateValue date;
    std::u16string text;
};

constexpr const char* kNotItsType = "its value does not fit its DataType";

std::optional<double> realOf(const Item& item, std::string_view text) {
    using V = Item::Value;
    if (item.value == V::kInteger) return static_cast<double>(item.integer);
    if (item.value == V::kReal) return item.real;
    if (item.value == V::kString) return nonFinite(text);
    return std::nullopt;
}

// A text as it will be stored; why it cannot be, or none. A text ends at its first NUL in
// the database, so one that holds a NUL would lose what follows.
const char* storedText(std::string_view utf8, std::u16string& out) {
    out = fromUtf8(utf8);
    if (out.find(u'\0') != std::u16string::npos) return "its text holds a NUL character";
    return out.size() <= static_cast<size_t>(kMaxTextLength) ? nullptr : kNotItsType;
}

// A DateTime's value: its text, and the stored number, oleDate, when the document gives one.
// The two must be the same date: the text gives the number to the second, and a null value
// stands for a number without a calendar form, as the export writes them.
const char* parseDate(const Item& item, std::string_view text, DateValue& out) {
    using V = Item::Value;
    out.status = item.dateStatus;
    std::optional<double> written;
    if (item.value == V::kString) {
        double date = 0;
        if (!parseDateTime(fromUtf8(text), date)) return "its value does not read as a date";
        written = date;
    } else if (item.value != V::kNull || !item.hasOleDate) {
        return kNotItsType;
    }
    if (!item.hasOleDate) {
        out.date = *written;
        return nullptr;
    }
    DateFields stored{};
    DateFields shown{};
    double back = 0;
    bool hasText = oleDateToFields(item.oleDate, stored) && fieldsToOleDate(stored, back);
    bool same = written ? hasText && oleDateToFields(*written, shown) && shown == stored : !hasText;
    if (!same) return "its value and its oleDate are not the same date";
    out.date = item.oleDate;
    return nullptr;
}

// The item's value as it will be stored, into `out`; why it does not fit its DataType, or
// none.
const char* parseValue(const Reader& r, const Item& item, Parsed& out) {
    using V = Item::Value;
    std::string_view text = r.textOf(item);
    switch (item.dataType) {
        case kUnInitialized:
        case kBlob:
            return item.value == V::kAbsent ? nullptr : kNotItsType;
        case kNull:
            return item.value == V::kNull || item.value == V::kAbsent ? nullptr : kNotItsType;
        case kBoolean0:
        case kBoolean1:
            if (item.value != V::kBool || item.flag != (item.dataType == kBoolean1))
                return kNotItsType;
            return storedText(r.boolTextOf(item), out.text);
        case kInteger:
            if (item.value != V::kInteger || item.integer < INT32_MIN || item.integer > INT32_MAX)
                return kNotItsType;
            out.integer = static_cast<int32_t>(item.integer);
            return nullptr;
        case kDecimal: {
            if (item.value == V::kReal) {
                auto [end, ec] =
                    std::from_chars(text.data(), text.data() + text.size(), out.decimal);
                return ec == std::errc() && end == text.data() + text.size() ? nullptr
                                                                             : kNotItsType;
            }
            std::optional<double> v = realOf(item, text);
            if (v) out.decimal = static_cast<float>(*v);
            return v ? nullptr : kNotItsType;
        }
        case kDecimalPrecise: {
            std::optional<double> v = realOf(item, text);
            if (v) out.precise = *v;
            return v ? nullptr : kNotItsType;
        }
        case kDateTime:
            return parseDate(item, text, out.date);
        case kText:
            return item.value == V::kString ? storedText(text, out.text) : kNotItsType;
        default:
            return kNotItsType;
    }
}

uint32_t blockBytesOf(const Item& item, const Parsed& p) {
    if (isTextBearing(item.dataType)) return textBlockBytes(static_cast<uint32_t>(p.text.size()));
    return fixedBlockBytes(item.dataType);
}

// The items by id, sorted; itemOf finds one.
using IdIndex = std::vector<std::pair<int64_t, uint32_t>>;
std::optional<uint32_t> itemOf(const IdIndex& byId, int64_t id) {
    auto it = std::lower_bound(byId.begin(), byId.end(), std::pair<int64_t, uint32_t>{id, 0});
    if (it == byId.end() || it->first != id) return std::nullopt;
    return it->second;
}

std::string nameOf(int64_t id) {
    return "object " + std::to_string(id);
}

// What the checks find for the making of the objects.
struct Plan {
    IdIndex byId;
    // By item: whether it is a system object of the new database (a whole document), and the
    // class it joins: an item (-1 for none) or else an object of the database.
    std::vector<bool> existing;
    std::vector<int64_t> clsItem;
    std::vector<ObjectRecord*> clsRecord;
    uint64_t bytes = 0;  // what the new records and their values take
};

// Every item's id, qty and value. The ids are labels of the document, unique in it, and within
// what an ObjId holds; a whole document's are the ids the objects get, so they must be ids the
// database gives. Every value is parsed here to be checked, and again when it is stored, so
// that no copy of the document's values is held.
std::string checkItems(const Reader& r, bool whole, Plan& plan) {
    const int64_t last = whole ? sys::kLastUserId : INT32_MAX;
    Parsed parsed;
    plan.byId.reserve(r.items.size());
    for (size_t i = 0; i < r.items.size(); ++i) {
        const Item& item = r.items[i];
        std::string name = nameOf(item.id);
        if (item.id <= 0) return name + ": its id is not a positive number";
        if (item.id > last)
            return name + ": its id is out of range (the largest is " + std::to_string(last) + ")";
        if (item.qty < 0 || item.qty > INT32_MAX) return name + ": its qty is out of range";
        if (const char* why = parseValue(r, item, parsed)) return name + ": " + why;
        plan.bytes += kRecordBytes + blockBytesOf(item, parsed);
        plan.byId.emplace_back(item.id, static_cast<uint32_t>(i));
    }
    std::sort(plan.byId.begin(), plan.byId.end());
    for (size_t k = 1; k < plan.byId.size(); ++k)
        if (plan.byId[k].first == plan.byId[k - 1].first)
            return nameOf(plan.byId[k].first) + ": its id is in the file twice";
    return {};
}

// Whether a system object of a whole document is the same one in this new database: the same
// types, and for a named one the same name.
bool sameSystemObject(const Obj& obj, const Reader& r, const Item& item, const ObjectRecord* o) {
    if (!o || Obj::getObjType(o) != item.objType || Obj::getDataType(o) != item.dataType)
        return false;
    return item.dataType != kText || toUtf8(obj.getText(o)) == r.textOf(item);
}

// A whole document holds Root first, without a class, and every system object of the new
// database once, with this database's types and names; their parents, classes and quantities
// are the document's.
std::string checkSystemObjects(const Obj& obj, const Reader& r, Plan& plan) {
    const Database& db = obj.database();
    if (db.nextId() != sys::kFirstUserId) return "the database is not a new one";
    if (r.items[0].id != sys::kRoot) return "the file does not hold a whole database";
    if (r.items[0].cls != 0) return nameOf(sys::kRoot) + ": Root has a cls";
    Parsed parsed;
    for (ObjId id = sys::kRoot; id <= sys::kLastSystemId; ++id) {
        std::optional<uint32_t> at = itemOf(plan.byId, id);
        if (!at) return nameOf(id) + ": the system object is not in the file";
        const Item& item = r.items[*at];
        if (!sameSystemObject(obj, r, item, db.findById(id)))
            return nameOf(id) + ": the system object differs from this database's";
        plan.existing[*at] = true;
        parseValue(r, item, parsed);
        plan.bytes -= kRecordBytes + blockBytesOf(item, parsed);
    }
    return {};
}

// The class each item joins: an item, or an object of the database checked against the
// document's outside list. The problem of the first that resolves to neither. Root, the top of
// a whole document, has none.
std::string resolveClasses(const Obj& obj, const Reader& r, bool whole, Plan& plan) {
    std::unordered_map<int64_t, const Outside*> outside;
    for (const Outside& o : r.outside)
        outside[o.id] = &o;
    plan.clsItem.assign(r.items.size(), -1);
    plan.clsRecord.assign(r.items.size(), nullptr);
    for (size_t i = whole ? 1 : 0; i < r.items.size(); ++i) {
        const Item& item = r.items[i];
        std::string name = nameOf(item.id);
        if (item.cls == 0) return name + " has no cls";
        if (std::optional<uint32_t> in = itemOf(plan.byId, item.cls)) {
            plan.clsItem[i] = *in;
            continue;
        }
        auto it = outside.find(item.cls);
        ObjectRecord* target = item.cls > 0 && item.cls <= INT32_MAX
                                   ? obj.database().findById(static_cast<ObjId>(item.cls))
                                   : nullptr;
        bool same = false;
        if (it != outside.end() && target) {
            std::u16string value;
            obj.ObjData_getAsStr(target, value);
            same = objTypeOfName(it->second->objType) == Obj::getObjType(target) &&
                   toUtf8(value) == it->second->value;
        }
        if (!same)
            return name + ": its cls " + std::to_string(item.cls) +
                   " is not in the file, and the database has no such object";
        plan.clsRecord[i] = target;
    }
    return {};
}

// Every cls chain through the items ends: at an object of the database, whose own chain ends
// at Root, or at Root itself. Each item is walked once: a walk stops at an item whose chain is
// known to end, and one that meets an item of its own walk has found a ring.
std::string checkClassChains(const Reader& r, const Plan& plan) {
    enum : uint8_t { kUnseen, kOnWalk, kEnds };
    std::vector<uint8_t> state(r.items.size(), kUnseen);
    std::vector<size_t> walk;
    for (size_t i = 0; i < r.items.size(); ++i) {
        walk.clear();
        int64_t at = static_cast<int64_t>(i);
        while (at >= 0 && state[static_cast<size_t>(at)] == kUnseen) {
            state[static_cast<size_t>(at)] = kOnWalk;
            walk.push_back(static_cast<size_t>(at));
            at = plan.clsItem[static_cast<size_t>(at)];
        }
        if (at >= 0 && state[static_cast<size_t>(at)] == kOnWalk) {
            const auto ring = static_cast<size_t>(at);
            std::string name = nameOf(r.items[ring].id);
            return plan.clsItem[ring] == at ? name + " is its own class"
                                            : name + ": its cls chain comes back to it";
        }
        for (size_t w : walk)
            state[w] = kEnds;
    }
    return {};
}

// The top object goes under an object that holds members: not a Ref or an IncRef, which stand
// for what they point to, nor a property, whose one child is its value, nor an ObjType.
std::string checkParent(const ObjectRecord* parent) {
    std::string_view kind = Obj::isRef(parent)                                  ? "a Ref"
                            : Obj::isIncRef(parent)                             ? "an IncRef"
                            : Obj::isProperty(parent)                           ? "a property"
                            : isValidObjType(static_cast<uint32_t>(parent->id)) ? "an ObjType"
                                                                                : "";
    if (kind.empty()) return {};
    return nameOf(parent->id) + " is " + std::string(kind) + ": nothing is imported under it";
}

// Each new record takes a slot and 64 bytes of the gap, each value its block; a record is only
// made while some room is left (Database::newRecord). New ids follow nextId up to the last id
// the database gives.
std::string checkRoom(const Database& db, const Plan& plan, bool whole) {
    constexpr uint64_t kSpare = 1024;
    size_t n = plan.existing.size();
    if (plan.bytes + kSpare > static_cast<uint64_t>(db.dataSpaceAvail()) ||
        (n + 16) * kSlotBytes > static_cast<uint64_t>(db.indexSpaceAvail()))
        return "the database is too full for the file's objects";
    if (!whole && int64_t{db.nextId()} + static_cast<int64_t>(n) - 1 > sys::kLastUserId)
        return "the database has no ids left for the file's objects";
    return {};
}

// Everything about the document that the file's invariants need, checked before anything is
// made; the problem of the first thing that does not hold.
std::string check(const Obj& obj, const Reader& r, const ObjectRecord* parent, bool whole,
                  Plan& plan) {
    if (r.format != kJsonFormat) return "the file is no kvo-json document";
    if (r.version < 1 || r.version > kJsonVersion)
        return "the file's version " + std::to_string(r.version) + " is not one this Kvo reads";
    if (r.roots != 1 || r.items.empty()) return "the file does not hold one object";
    if (!whole)
        if (std::string why = checkParent(parent); !why.empty()) return why;
    if (std::string why = checkItems(r, whole, plan); !why.empty()) return why;
    plan.existing.assign(r.items.size(), false);
    if (whole)
        if (std::string why = checkSystemObjects(obj, r, plan); !why.empty()) return why;
    if (std::string why = resolveClasses(obj, r, whole, plan); !why.empty()) return why;
    if (std::string why = checkClassChains(r, plan); !why.empty()) return why;
    return checkRoom(obj.database(), plan, whole);
}

// Sets the item's value on o; v is room for the parsed value.
void storeValue(Obj& obj, ObjectRecord* o, const Reader& r, const Item& item, Parsed& v) {
    parseValue(r, item, v);
    switch (item.dataType) {
        case kInteger:
            obj.setInteger(o, v.integer);
            break;
        case kDecimal:
            obj.setDecimal(o, v.decimal);
            break;
        case kDecimalPrecise:
            obj.setDecimalPrecise(o, v.precise);
            break;
        case kDateTime:
            obj.setDateTime(o, v.date);
            break;
        case kText:
        case kBoolean0:
        case kBoolean1:
            obj.setText(o, v.text);
            break;
        default:
            break;
    }
}

// Makes the checked document: the records first, in document order under new ids, or for a
// whole document under their own, in ascending order. Then each object in its parent's list
// in document order (a system object of a whole document leaving the place the new database
// gave it), and once every record the document names exists, each in its class's list with
// its value and quantity. Gives the ids the items got; the number made goes to `made`.
std::vector<ObjId> make(Obj& obj, const Reader& r, ObjectRecord* parent, bool whole,
                        const Plan& plan, int64_t& made) {
    Database& db = obj.database();
    size_t n = r.items.size();
    std::vector<ObjId> ids(n);
    std::vector<size_t> creation;
    for (size_t i = 0; i < n; ++i) {
        if (plan.existing[i])
            ids[i] = static_cast<ObjId>(r.items[i].id);
        else
            creation.push_back(i);
    }
    if (whole)
        std::sort(creation.begin(), creation.end(),
                  [&](size_t a, size_t b) { return r.items[a].id < r.items[b].id; });
    for (size_t i : creation) {
        const Item& item = r.items[i];
        ObjectRecord* o = whole ? db.newRecord(static_cast<ObjId>(item.id)) : db.newRecord();
        assert(o);  // checkRoom counted the room and the ids
        ids[i] = o->id;
        Obj::setObjType(o, item.objType);
        Obj::setDataType(o, item.dataType);
    }
    made = static_cast<int64_t>(creation.size());
    const size_t first = whole ? 1 : 0;  // a whole document's Root stays where it is
    for (size_t i = first; i < n; ++i) {
        const Item& item = r.items[i];
        ObjectRecord* o = db.findById(ids[i]);
        if (plan.existing[i]) obj.unlinkChild(o);
        obj.linkChildLast(o, item.parent < 0 ? parent : db.findById(ids[item.parent]));
    }
    Parsed value;
    for (size_t i = 0; i < n; ++i) {
        const Item& item = r.items[i];
        ObjectRecord* o = db.findById(ids[i]);
        o->qty = static_cast<int32_t>(item.qty);
        if (i < first) continue;
        const int64_t in = plan.clsItem[i];
        ObjectRecord* cls = in >= 0 ? db.findById(ids[static_cast<size_t>(in)]) : plan.clsRecord[i];
        if (!plan.existing[i]) {
            obj.linkInstAsCreated(o, cls);
            storeValue(obj, o, r, item, value);
        } else if (obj.clsOf(o) != cls) {
            obj.unlinkInst(o);
            obj.linkInstAsCreated(o, cls);
        }
    }
    return ids;
}

}  // namespace

ImportResult importJson(Obj& obj, std::istream& document, ObjectRecord* parent, bool whole) {
    ImportResult result;
    Database& db = obj.database();
    if (whole) parent = db.findById(sys::kRoot);
    if (!parent || !db.isOpen()) {
        result.problem = "there is no object to import under";
        return result;
    }
    JsonSource source(document);
    Reader r(source);
    bool read = nlohmann::json::sax_parse(source.begin(), source.end(), &r,
                                          nlohmann::json::input_format_t::json, true, false);
    Plan plan;
    if (!read)
        result.problem = r.problem.empty() ? "the file is not JSON" : r.problem;
    else
        result.problem = check(obj, r, parent, whole, plan);
    if (!result.problem.empty()) return result;
    result.top = make(obj, r, parent, whole, plan, result.made)[0];
    result.ok = true;
    return result;
}

}  // namespace kvo
