/*
 * Builds database objects from a JSON document in two stages. A SAX reader first flattens the
 * nested objects into a list, in which each parent precedes its children, with their texts packed
 * into one string. The import then checks ids, quantities, values, classes and free space before
 * it makes a record, so a refusal by those checks leaves the database as it was. Last come three
 * passes that must keep their order: make the records, link children to parents, then link
 * instances to classes and store values. Items refer to each other by list index, and a table from
 * index to database id joins the passes.
 */
#include "objmodel/json_import.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "objmodel/date_time.h"
#include "objmodel/json_export.h"
#include "objmodel/json_source.h"
#include "storage/text.h"

namespace kvo {

namespace {

// An object of the document as it is to be made.
struct Item {
    // Kept 64 bits wide, like qty and cls, so that importJson can refuse a number that does not
    // fit 32 bits instead of wrapping it.
    int64_t id = 0;
    int64_t qty = 1;
    // Stays 0 when the document gives none, which resolveClasses refuses for any object that has
    // to be made.
    int64_t cls = 0;
    int32_t parent = -1;  // the index of the item it is a child of; -1 for the root
    uint8_t objType = 0;
    uint8_t dataType = 0;
    // An absent value differs from a JSON null: an item of DataType kUnInitialized must have no
    // value at all, while one of kNull may have either.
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
    // Set when the document gives the date as a number; parseValue then takes that number and does
    // not parse the text in "value".
    bool hasOleDate = false;
    int8_t dateStatus = kDateValid;
    double oleDate = 0;
    bool seen[3] = {};  // id, objType, dataType
};

// What the document tells of an object it refers to but does not contain. resolveClasses compares
// it with the database's object of the same id, because an id alone could belong to something else
// there.
struct Outside {
    int64_t id = 0;
    std::string objType;
    std::string value;
};

// Reads the document into items and outside entries. Unknown keys are skipped with whatever
// they hold; the first problem ends the reading.
class Reader : public nlohmann::json_sax<nlohmann::json> {
  public:
    std::deque<Item> items;  // grows without copying what it holds
    std::vector<Outside> outside;
    // Items hold offsets into this string, not views, because it may move in memory as it grows.
    std::string arena;  // the texts of the items, one after another
    std::string format;
    int64_t version = 0;
    // Must end up as exactly 1; items also counts the nested children, so its size cannot tell
    // this.
    int64_t roots = 0;  // objects of the "objects" array
    std::string problem;

    // Only a reference is kept, so the source must outlive the reader.
    explicit Reader(const JsonSource& source) : source_(source) {}

    // The view is valid only while the arena does not change, so take it after the parse has
    // ended.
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
    // The parser reports integers without a minus sign here, up to the unsigned 64-bit maximum.
    // Those above INT64_MAX are refused before the cast, which would turn them negative.
    bool number_unsigned(number_unsigned_t v) override {
        if (v > static_cast<number_unsigned_t>(INT64_MAX)) return fail("a number is too large");
        return scalar(Scalar{Scalar::kInteger, false, static_cast<int64_t>(v)});
    }
    // The text is kept beside the double so that parseValue can read a kDecimal straight from the
    // digits.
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
            // The parent is noted by index, not by id, since "children" may come before the
            // parent's own "id" key.
            item.parent = top.kind == Kind::kChildren ? static_cast<int32_t>(top.owner) : -1;
            if (top.kind == Kind::kObjects) ++roots;
            items.push_back(item);
            return push(Kind::kObject, static_cast<int64_t>(items.size()) - 1);
        }
        if (top.kind == Kind::kOutsideList) {
            outside.emplace_back();
            return push(Kind::kOutside);
        }
        // An object in any other place, such as one given as a "value", is skipped whole and
        // leaves the field unset.
        return push(Kind::kSkip);
    }
    bool end_object() override {
        if (!contexts_.empty() && contexts_.back().kind == Kind::kObject) {
            // The check waits for the closing brace because keys may come in any order.
            const Item& item = items[static_cast<size_t>(contexts_.back().owner)];
            if (!item.seen[0] || !item.seen[1] || !item.seen[2])
                return fail("an object without its id, objType or dataType");
        }
        // Each start event pushes one context unless it fails and so ends the parse, which is why
        // one pop per end event keeps the stack matched to the nesting.
        contexts_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        // A document that is an array at its top is skipped through to its end; importJson then
        // refuses it for having no format.
        if (skipping() || contexts_.empty()) return push(Kind::kSkip);
        Context& top = contexts_.back();
        if (top.kind == Kind::kDocument && key_ == "objects") return push(Kind::kObjects);
        if (top.kind == Kind::kDocument && key_ == "outside") return push(Kind::kOutsideList);
        // The array inherits the index of its object, which becomes the parent of the items that
        // start inside it.
        if (top.kind == Kind::kObject && key_ == "children")
            return push(Kind::kChildren, top.owner);
        return push(Kind::kSkip);
    }
    bool end_array() override {
        contexts_.pop_back();
        return true;
    }
    bool key(string_t& k) override {
        // One key is enough for all depths: nested keys overwrite it, but the next value in an
        // outer object is preceded by its own key.
        key_ = k;
        return true;
    }
    bool parse_error(std::size_t at, const std::string&,
                     const nlohmann::detail::exception&) override {
        // The parser counts bytes of what it was fed, so the position is translated to one in the
        // file for the message.
        if (problem.empty())
            problem =
                "the file is not JSON (at byte " + std::to_string(source_.streamPosition(at)) + ")";
        return false;
    }

  private:
    // Where the parser is in the document. Everything below a kSkip is also kSkip, so a known key
    // inside an unknown part has no effect.
    enum class Kind { kDocument, kObjects, kChildren, kObject, kOutsideList, kOutside, kSkip };
    struct Context {
        Kind kind;
        int64_t owner = -1;  // the item of an object or of a children array
    };
    // One form for all the parser's value events, so that a single routine can send them on by
    // context. For kReal, text holds the number as written.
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
    // Keeps the first reason given; the false it returns, passed back to the parser, ends the
    // reading.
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

    // A field of the wrong type is ignored and keeps its default, an empty format or version 0,
    // which importJson refuses.
    bool documentField(const Scalar& v) {
        if (key_ == "format" && v.type == Scalar::kString) format = v.text;
        if (key_ == "version" && v.type == Scalar::kInteger) version = v.integer;
        return true;
    }

    // An entry without an integer id keeps 0, which is never looked up, since resolveClasses
    // refuses a cls of 0 first.
    bool outsideField(Outside& o, const Scalar& v) {
        if (key_ == "id" && v.type == Scalar::kInteger) o.id = v.integer;
        if (key_ == "objType" && v.type == Scalar::kString) o.objType = v.text;
        if (key_ == "value" && v.type == Scalar::kString) o.value = v.text;
        return true;
    }

    bool objectField(Item& item, const Scalar& v) {
        // Stores an integer field or fails the parse. `seen` is the field's place in Item::seen,
        // or -1 for a field that may be missing.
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
            // Both lookups are taken to give 0 for a name they do not know.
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
            // Runs for every type of value: a string or a real leaves its text, any other an empty
            // one.
            keep(v.text, item.textAt, item.textSize);
            return true;
        }
        if (key_ == "text" && v.type == Scalar::kString) keep(v.text, item.boolAt, item.boolSize);
        if (key_ == "oleDate" && (v.type == Scalar::kReal || v.type == Scalar::kInteger)) {
            item.hasOleDate = true;
            // A whole day may be written without a fraction, as 36957, and then arrives as an
            // integer.
            item.oleDate = v.type == Scalar::kReal ? v.real : static_cast<double>(v.integer);
        }
        // Only these two words change the status; any other string means a valid date.
        if (key_ == "dateStatus" && v.type == Scalar::kString)
            item.dateStatus = v.text == "invalid" ? kDateInvalid
                              : v.text == "null"  ? kDateNull
                                                  : kDateValid;
        return true;
    }

    // Appends a text and gives its place. With "ab" already in the arena, "xyz" gets at 2 and size
    // 3, and the arena becomes "abxyz". The length is compared with UINT32_MAX first because both
    // results are 32 bits wide.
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

// The double for an integer, a real, or one of three strings that stand for the values JSON has no
// number for; none for anything else, including a missing value.
std::optional<double> realOf(const Item& item, std::string_view text) {
    using V = Item::Value;
    if (item.value == V::kInteger) return static_cast<double>(item.integer);
    if (item.value == V::kReal) return item.real;
    if (item.value == V::kString) {
        if (text == "inf") return INFINITY;
        if (text == "-inf") return -INFINITY;
        if (text == "nan") return NAN;
    }
    return std::nullopt;
}

// Whether the item's value fits its DataType; what is to be stored goes to `out`.
bool parseValue(const Reader& r, const Item& item, Parsed& out) {
    using V = Item::Value;
    std::string_view text = r.textOf(item);
    // Only the member of `out` that belongs to the item's DataType is written. Callers reuse one
    // Parsed for many items, so its other members may hold values of earlier ones.
    switch (item.dataType) {
        case kUnInitialized:
        case kBlob:
            return item.value == V::kAbsent;
        case kNull:
            return item.value == V::kNull || item.value == V::kAbsent;
        case kBoolean0:
        case kBoolean1:
            // The truth value is stated twice, by the DataType and by the JSON value, and the two
            // must agree: kBoolean1 with false is refused.
            if (item.value != V::kBool || item.flag != (item.dataType == kBoolean1)) return false;
            out.text = fromUtf8(r.boolTextOf(item));
            // The limit counts UTF-16 units, so it is checked after the conversion.
            return out.text.size() <= static_cast<size_t>(kMaxTextLength);
        case kInteger:
            if (item.value != V::kInteger || item.integer < INT32_MIN || item.integer > INT32_MAX)
                return false;
            out.integer = static_cast<int32_t>(item.integer);
            return true;
        case kDecimal: {
            if (item.value == V::kReal) {
                // Reading the digits as a float rounds once. Going through the double could round
                // twice: 1.0000000596046447754 becomes a double exactly halfway between two floats
                // and then 1.0, while the nearest float is about 1.00000012. A number beyond the
                // range of float gives an error and is refused.
                auto [end, ec] =
                    std::from_chars(text.data(), text.data() + text.size(), out.decimal);
                return ec == std::errc() && end == text.data() + text.size();
            }
            std::optional<double> v = realOf(item, text);
            // Only integers and the three named strings get here; a 64-bit integer is within
            // float's range, so the cast is defined.
            if (v) out.decimal = static_cast<float>(*v);
            return v.has_value();
        }
        case kDecimalPrecise: {
            std::optional<double> v = realOf(item, text);
            if (v) out.precise = *v;
            return v.has_value();
        }
        case kDateTime: {
            out.date.status = item.dateStatus;
            if (item.hasOleDate) {
                out.date.date = item.oleDate;
                // With a numeric date the value is checked for its kind only: a string or null
                // will do, and its text is not compared with the number.
                return item.value == V::kString || item.value == V::kNull;
            }
            return item.value == V::kString && parseDateTime(fromUtf8(text), out.date.date);
        }
        case kText:
            if (item.value != V::kString) return false;
            out.text = fromUtf8(text);
            return out.text.size() <= static_cast<size_t>(kMaxTextLength);
        default:
            return false;
    }
}

// The size depends on the text only for text-bearing types, so `p` must be the result of parsing
// this same item.
uint32_t blockBytesOf(const Item& item, const Parsed& p) {
    if (isTextBearing(item.dataType)) return textBlockBytes(static_cast<uint32_t>(p.text.size()));
    return fixedBlockBytes(item.dataType);
}

// The record each cls names: an item's index, or an object of the database checked against
// the document's outside list. Gives the problem of the first that resolves to neither.
// The items by id, sorted; itemOf finds one.
using IdIndex = std::vector<std::pair<int64_t, uint32_t>>;
std::optional<uint32_t> itemOf(const IdIndex& byId, int64_t id) {
    // Pairs compare by id, then by index, so {id, 0} lands on the first entry with that id. In
    // (5,2) (9,0) (12,1), looking for 9 finds the second entry and returns 0; looking for 10 stops
    // at 12, whose id differs, and gives none.
    auto it = std::lower_bound(byId.begin(), byId.end(), std::pair<int64_t, uint32_t>{id, 0});
    if (it == byId.end() || it->first != id) return std::nullopt;
    return it->second;
}

std::string resolveClasses(const Obj& obj, const Reader& r, const IdIndex& byId,
                           const std::vector<bool>& existing, std::vector<int64_t>& clsItem,
                           std::vector<ObjectRecord*>& clsRecord) {
    std::unordered_map<int64_t, const Outside*> outside;
    for (const Outside& o : r.outside)
        outside[o.id] = &o;
    // For each item to be made, exactly one of the two results is set on success: clsItem for a
    // class in the document, clsRecord for one in the database. Items that exist already keep -1
    // and null.
    clsItem.assign(r.items.size(), -1);
    clsRecord.assign(r.items.size(), nullptr);
    for (size_t i = 0; i < r.items.size(); ++i) {
        if (existing[i]) continue;
        const Item& item = r.items[i];
        std::string name = "object " + std::to_string(item.id);
        if (item.cls == 0) return name + " has no cls";
        // The document itself comes first: an id found there means that item, even if the database
        // has an object with the same number.
        if (std::optional<uint32_t> in = itemOf(byId, item.cls)) {
            clsItem[i] = *in;
            continue;
        }
        auto it = outside.find(item.cls);
        // Ids beyond 32 bits are not looked up, since the cast would turn them into some other id.
        ObjectRecord* target =
            item.cls <= INT32_MAX ? obj.database().findById(static_cast<ObjId>(item.cls)) : nullptr;
        bool same = false;
        if (it != outside.end() && target) {
            std::u16string value;
            obj.ObjData_getAsStr(target, value);
            // Three things must hold: the document lists the id as outside, the database has it,
            // and both ObjType and rendered value agree. So a cls of 250 listed with the value
            // "Metre" is refused where the database's 250 reads "Litre".
            same = objTypeOfName(it->second->objType) == Obj::getObjType(target) &&
                   toUtf8(value) == it->second->value;
        }
        if (!same)
            return name + ": its cls " + std::to_string(item.cls) +
                   " is not in the file, and the database has no such object";
        clsRecord[i] = target;
    }
    return {};
}

// Whether a system object of a whole document is the same one in this new database: the same
// types, and for a named one the same name.
bool sameSystemObject(const Obj& obj, const Reader& r, const Item& item, const ObjectRecord* o) {
    if (!o || Obj::getObjType(o) != item.objType || Obj::getDataType(o) != item.dataType)
        return false;
    // Other DataTypes are matched by their types alone; their values are not compared.
    return item.dataType != kText || toUtf8(obj.getText(o)) == r.textOf(item);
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
    // The last two arguments are strictness, so that text after the document's end is an error,
    // and comments, which are not accepted.
    bool read = nlohmann::json::sax_parse(source.begin(), source.end(), &r,
                                          nlohmann::json::input_format_t::json, true, false);
    auto refuse = [&](std::string why) {
        result.problem = std::move(why);
        return result;
    };
    if (!read) return refuse(r.problem.empty() ? "the file is not JSON" : r.problem);
    if (r.format != kJsonFormat) return refuse("the file is no kvo-json document");
    if (r.version < 1 || r.version > kJsonVersion)
        return refuse("the file's version " + std::to_string(r.version) +
                      " is not one this Kvo reads");
    if (r.roots != 1 || r.items.empty()) return refuse("the file does not hold one object");

    // Every value is parsed here to be checked, and again when it is stored, so that no copy
    // of the document's values is held.
    IdIndex byId;
    byId.reserve(r.items.size());
    uint64_t bytes = 0;
    Parsed parsed;
    for (size_t i = 0; i < r.items.size(); ++i) {
        const Item& item = r.items[i];
        std::string name = "object " + std::to_string(item.id);
        // Ids only have to be positive and unique. Unless the document is whole they merely
        // connect its objects to each other, and the records get new ids.
        if (item.id <= 0) return refuse(name + ": its id is not a positive number");
        if (item.qty < 0 || item.qty > INT32_MAX) return refuse(name + ": its qty is out of range");
        if (!parseValue(r, item, parsed))
            return refuse(name + ": its value does not fit its DataType");
        // Adds up the room all items would take; what the system objects account for is taken off
        // again below.
        bytes += kRecordBytes + blockBytesOf(item, parsed);
        byId.emplace_back(item.id, static_cast<uint32_t>(i));
    }
    std::sort(byId.begin(), byId.end());
    // After the sort equal ids are neighbours, so comparing each entry with the one before finds
    // every duplicate.
    for (size_t k = 1; k < byId.size(); ++k)
        if (byId[k].first == byId[k - 1].first)
            return refuse("object " + std::to_string(byId[k].first) +
                          ": its id is in the file twice");
    // A whole document's system objects are this new database's own; the others are made.
    size_t n = r.items.size();
    std::vector<bool> existing(n);
    std::vector<ObjId> ids(n);
    if (whole) {
        // Records will be made under the document's own ids, which must still be free.
        if (db.nextId() != sys::kFirstUserId) return refuse("the database is not a new one");
        // Item 0 is the single object of the "objects" array, as an object joins the list before
        // its children do.
        if (r.items[0].id != sys::kRoot) return refuse("the file does not hold a whole database");
        for (size_t i = 0; i < n; ++i) {
            const Item& item = r.items[i];
            if (item.id > sys::kLastSystemId) continue;
            if (!sameSystemObject(obj, r, item, db.findById(static_cast<ObjId>(item.id))))
                return refuse("object " + std::to_string(item.id) +
                              ": the system object differs from this database's");
            existing[i] = true;
            // Entered although nothing is made, so that new objects whose parent or class is a
            // system object find it through the same table.
            ids[i] = static_cast<ObjId>(item.id);
            // Parsed again because `parsed` holds the last item of the loop above, and the size to
            // take off depends on this item's text.
            parseValue(r, item, parsed);
            bytes -= kRecordBytes + blockBytesOf(item, parsed);
        }
    }
    std::vector<int64_t> clsItem;
    std::vector<ObjectRecord*> clsRecord;
    if (std::string why = resolveClasses(obj, r, byId, existing, clsItem, clsRecord); !why.empty())
        return refuse(why);
    // Each new record takes a slot and 64 bytes of the gap, each value its block; a record
    // is only made while some room is left (Database::newRecord).
    constexpr uint64_t kSpare = 1024;
    // For a whole document n includes the system objects, so the slot check asks for somewhat more
    // than will be used.
    if (bytes + kSpare > static_cast<uint64_t>(db.dataSpaceAvail()) ||
        (n + 16) * kSlotBytes > static_cast<uint64_t>(db.indexSpaceAvail()))
        return refuse("the database is too full for the file's objects");

    // The records first: in document order under new ids, or for a whole document under their
    // own, which must come in ascending order. Then each in its parent's list in document
    // order, and once every record the document names exists, each in its class's list with
    // its value.
    std::vector<size_t> creation;
    for (size_t i = 0; i < n; ++i)
        if (!existing[i]) creation.push_back(i);
    // Document order follows the tree, not the ids: a parent 300 may hold a child 290, and 290
    // must then be made first.
    if (whole)
        std::sort(creation.begin(), creation.end(),
                  [&](size_t a, size_t b) { return r.items[a].id < r.items[b].id; });
    for (size_t i : creation) {
        const Item& item = r.items[i];
        // In a whole document an id above INT32_MAX cannot be kept, and that object gets one the
        // database chooses. Being the largest, such ids come last in the sorted order.
        ObjectRecord* o = whole && item.id <= INT32_MAX ? db.newRecord(static_cast<ObjId>(item.id))
                                                        : db.newRecord();
        if (!o) return refuse("the database ran out of space");  // counted above: not reached
        ids[i] = o->id;
        o->qty = static_cast<int32_t>(item.qty);
        // The types are set while the record is in no list yet, because sorted instance lists
        // compare ObjType first.
        Obj::setObjType(o, item.objType);
        Obj::setDataType(o, item.dataType);
    }
    for (size_t i = 0; i < n; ++i) {
        if (existing[i]) continue;
        const Item& item = r.items[i];
        // Index -1 is the document's top object, which goes under the parent given by the caller.
        // Other parents have their id in the table already, whether made above or existing before.
        ObjectRecord* above = item.parent < 0 ? parent : db.findById(ids[item.parent]);
        // Appending in document order is what keeps siblings in the order of the file.
        obj.linkChildLast(db.findById(ids[i]), above);
    }
    for (size_t i = 0; i < n; ++i) {
        if (existing[i]) continue;
        ObjectRecord* o = db.findById(ids[i]);
        // A class may stand later in the document than its instance, which is why this pass runs
        // only after all records exist.
        ObjectRecord* cls =
            clsItem[i] >= 0 ? db.findById(ids[static_cast<size_t>(clsItem[i])]) : clsRecord[i];
        obj.linkInstAsCreated(o, cls);
        Parsed& v = parsed;
        // The result needs no check: the same item with the same text passed in the first loop.
        parseValue(r, r.items[i], v);
        switch (r.items[i].dataType) {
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
            // The DataTypes left here, kUnInitialized, kNull and kBlob, carry no value to store;
            // setting the type was enough.
            default:
                break;
        }
    }
    result.ok = true;
    // Counts only new records; the system objects matched in a whole document are not included.
    result.made = static_cast<int64_t>(creation.size());
    result.top = ids[0];
    return result;
}

}  // namespace kvo
