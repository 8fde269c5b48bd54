// The library's interface (include/kvo/kvo.h) over the engine: a Session owns the open
// database; handles keep their record and the session's generation, which every call that
// moves or unmakes records (optimize, resize, rollback) advances, so that a handle of an older
// generation finds its record again by id. A walk keeps the object it is at and the id of the
// one after it, to go on from whichever of them is still in the list.
#include "kvo/kvo.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>

#include "interchange/csv_import.h"
#include "interchange/export_file.h"
#include "interchange/graph_dot.h"
#include "interchange/json_export.h"
#include "interchange/xml_export.h"
#include "objmodel/date_time.h"
#include "objmodel/numeric.h"
#include "objmodel/obj.h"
#include "objmodel/object_database.h"
#include "objmodel/query_iter.h"
#include "objmodel/value_entry.h"
#include "storage/text.h"
#include "view/open_failure.h"

namespace kvo::api {

// The public header numbers the types as the file format does, without including it.
static_assert(static_cast<uint32_t>(ObjType::kEntity) == kvo::kEntity &&
              static_cast<uint32_t>(ObjType::kPropertyStatic) == kvo::kPropertyStatic);
// objType() and dataType() cast the engine's number straight to the public enumeration, so a
// numbering that drifted apart would silently report wrong types. These asserts turn a drift at
// the compared values into a build error.
static_assert(static_cast<uint32_t>(DataType::kUnInitialized) == kvo::kUnInitialized &&
              static_cast<uint32_t>(DataType::kText) == kvo::kText &&
              static_cast<uint32_t>(DataType::kBlob) == kvo::kBlob);

// Shared by the Database and its handles through shared_ptr, so it outlives Database::close(). A
// handle kept after that finds the database closed and counts as invalid instead of pointing into
// freed memory.
struct Session {
    ObjectDatabase db;
    uint64_t generation = 1;
    std::string identity;  // the file's canonical path, which handles compare by
};

// The private side of the handles and walks, for this file alone.
struct Access {
    // The one way from a handle to its record. The kept pointer is used only while the generation
    // matches and the slot still carries the handle's id; the id test catches a slot that changed
    // hands within one generation. Otherwise the record is looked up by id and the handle's cache
    // is renewed, even through a const handle. Null means no session, a closed database, an id
    // that is not positive, or an id no longer found.
    static ObjectRecord* record(const Object& o) {
        Session* s = o.session_.get();
        if (!s || !s->db.isOpen() || o.id_ <= 0) return nullptr;
        auto* r = static_cast<ObjectRecord*>(o.record_);
        if (o.generation_ != s->generation || !r || r->id != o.id_) {
            r = s->db.findById(o.id_);
            o.record_ = r;
            o.generation_ = s->generation;
        }
        return r;
    }
    // A null record or session gives an empty handle, which record() later answers with null.
    // Callers can therefore pass on what a lookup returned without testing it first.
    static Object make(const std::shared_ptr<Session>& s, ObjectRecord* r) {
        Object o;
        if (!r || !s) return o;
        o.session_ = s;
        o.record_ = r;
        o.id_ = r->id;
        o.generation_ = s->generation;
        return o;
    }
    static std::optional<Object> maybe(const std::shared_ptr<Session>& s, ObjectRecord* r) {
        if (!r) return std::nullopt;
        return make(s, r);
    }
    static const std::shared_ptr<Session>& session(const Object& o) { return o.session_; }
    // Compares the session pointer, not the file's identity as Object::operator== does: a walk
    // stays within one opening. Two empty handles are equal, which is how a walk that ran out
    // meets its end.
    static bool sameHandle(const Object& a, const Object& b) {
        return a.id_ == b.id_ && a.session_ == b.session_;
    }

    static Objects list(const Object& owner, bool instances, bool entitiesOnly) {
        Objects list;
        list.owner_ = owner;
        list.instances_ = instances;
        list.entitiesOnly_ = entitiesOnly;
        return list;
    }
    // With an owner that is gone the iterator stays default-made. Its current handle is empty, so
    // a loop over the list ends at once instead of failing.
    static Objects::iterator begin(const Objects& list) {
        Objects::iterator it;
        ObjectRecord* o = record(list.owner_);
        if (!o) return it;
        it.owner_ = list.owner_;
        it.instances_ = list.instances_;
        it.entitiesOnly_ = list.entitiesOnly_;
        Obj& obj = list.owner_.session_->db.obj();
        arrive(it, it.instances_ ? obj.firstInstOf(o) : obj.firstChildOf(o));
        return it;
    }
    // Moves on from the object the walk is at while it is still in the list, else from the
    // one that followed it when the walk arrived there.
    static void advance(Objects::iterator& it) {
        // Say the walk is at object 12 with nextId_ 15. If 12 is still in the list, it goes on
        // from whatever follows 12 now; if 12 has left, it goes on from 15; if both have left, it
        // ends with lost_ set. With nextId_ 0, object 12 was the last one, so ending there loses
        // nothing.
        ObjectRecord* owner = record(it.owner_);
        ObjectRecord* from = nullptr;
        // An owner that vanished in the middle of a walk also counts as lost, while a walk that
        // had already ended does not.
        it.lost_ = !owner && it.current_.id_ != 0;
        if (owner) {
            ObjectDatabase& db = it.owner_.session_->db;
            ObjectRecord* at = record(it.current_);
            if (at && inList(db.obj(), it, owner, at)) {
                from = step(db.obj(), it, at);
            } else if (ObjectRecord* next = it.nextId_ ? db.findById(it.nextId_) : nullptr;
                       next && inList(db.obj(), it, owner, next)) {
                // The walk takes this object itself and not the one after it, since it has not
                // been visited yet.
                from = next;
            } else {
                it.lost_ = it.nextId_ != 0;
            }
        }
        if (!from) {
            it.current_ = Object();
            it.nextId_ = 0;
            return;
        }
        arrive(it, from);
    }
    static bool equal(const Objects::iterator& a, const Objects::iterator& b) {
        return sameHandle(a.current_, b.current_);
    }

  private:
    static ObjectRecord* step(const Obj& obj, const Objects::iterator& it, ObjectRecord* r) {
        return it.instances_ ? obj.clsSibNextOf(r) : obj.sibNextOf(r);
    }
    // Membership is read from the record's own link to its class or parent, so the test costs the
    // same however long the list is. An object moved elsewhere within the same list still passes,
    // and the walk goes on from its new place.
    static bool inList(const Obj& obj, const Objects::iterator& it, const ObjectRecord* owner,
                       const ObjectRecord* r) {
        return (it.instances_ ? obj.clsOf(r) : obj.parentOf(r)) == owner;
    }
    // A class's Null prototype: the Null Entity made with the class right after its alias.
    static bool accepts(const Obj& obj, const Objects::iterator& it, const ObjectRecord* r) {
        return !it.entitiesOnly_ || (Obj::isEntity(r) && !obj.isNullPrototype(r));
    }
    // Puts the walk at r, or at the first object after it that the list's filter takes.
    static void arrive(Objects::iterator& it, ObjectRecord* r) {
        const std::shared_ptr<Session>& s = it.owner_.session_;
        Obj& obj = s->db.obj();
        while (r && !accepts(obj, it, r))
            r = step(obj, it, r);
        // Running out of objects leaves an empty current handle, the state that equal() matches
        // against the end.
        if (!r) {
            it.current_ = Object();
        } else {
            // In place: the walk's handle keeps its session, costing no count of it.
            if (it.current_.session_ != s) it.current_.session_ = s;
            it.current_.record_ = r;
            it.current_.id_ = r->id;
            it.current_.generation_ = s->generation;
        }
        // The direct neighbour is noted, whether or not the filter takes it; the filter runs again
        // on arrival. It is noted now because once the current object is removed its links can no
        // longer be followed. An id is kept and not a pointer, so it stays usable after records
        // move.
        ObjectRecord* next = r ? step(obj, it, r) : nullptr;
        it.nextId_ = next ? next->id : 0;
    }
};

namespace {

Error invalid() {
    return {kInvalidObject, "The object is gone, or its database is closed."};
}
Error noSpace() {
    return {kNoSpace, "The database is full; resize() makes it larger."};
}
Error readOnly() {
    return {kReadOnly, "The database is open read-only."};
}
bool isReadOnly(const std::shared_ptr<Session>& s) {
    return s && s->db.isReadOnly();
}

// Why handles cannot be used with the database of session s (a handle of another database,
// or one without object); none when every one of them can.
std::optional<Error> unusable(const std::shared_ptr<Session>& s,
                              std::initializer_list<const Object*> handles) {
    // The first handle that fails decides the error. Ownership is tested before the record,
    // because a handle of another open database has a live record there and would pass the second
    // test.
    for (const Object* o : handles) {
        const std::shared_ptr<Session>& own = Access::session(*o);
        if (own && s && own != s)
            return Error{kOtherDatabase, own->identity == s->identity
                                             ? "The object is of an earlier opening of this "
                                               "database; object(id) finds it again."
                                             : "The object belongs to another database."};
        if (!Access::record(*o)) return invalid();
    }
    return std::nullopt;
}

// An object without a value of its own takes the first one found up its class chain: an
// uninitialized instance of a class holding 5 yields 5. The climb is bounded by chainLimit(), so a
// chain that never ends cannot hang the call; it then falls to the default case and yields the
// empty Value.
Value valueOf(const Obj& obj, const ObjectRecord* o) {
    size_t steps = obj.chainLimit();
    while (o && Obj::getDataType(o) == kUnInitialized && steps-- > 0)
        o = obj.clsOf(o);
    switch (Obj::getDataType(o)) {
        case kBoolean0:
            return false;
        case kBoolean1:
            return true;
        case kInteger:
            return obj.getInteger(o);
        case kDecimal:
            return static_cast<double>(obj.getDecimal(o));
        case kDecimalPrecise:
            return obj.getDecimalPrecise(o);
        // A date that cannot be read or split into fields yields the empty Value, just as the
        // types without a case here do. A caller who has to tell these apart needs dataType().
        case kDateTime: {
            DateValue date;
            DateFields f{};
            if (obj.getDateTime(o, date) && oleDateToFields(date.date, f))
                return DateTime{f.year, f.month, f.day, f.hour, f.minute, f.second};
            return {};
        }
        case kText:
            return toUtf8(obj.getText(o));
        default:
            return {};
    }
}

// Why a text cannot be stored, or empty when it can: the engine keeps at most 255 UTF-16 code
// units and ends a text at its first NUL.
std::string textRefusal(std::u16string_view text) {
    if (text.find(u'\0') != std::u16string_view::npos) return "A text holds no NUL character.";
    // The count is taken after conversion from UTF-8, where a character outside the Basic
    // Multilingual Plane takes two units: 127 of them make 254 and fit, 128 make 256 and are
    // refused.
    if (text.size() > static_cast<size_t>(kMaxTextLength))
        return "Data is longer than 255 chars (counted in UTF-16 code units: " +
               std::to_string(text.size()) + ").";
    return {};
}

// Why a value cannot be stored, or empty when it can.
std::string valueRefusal(const Value& value) {
    // Run before store(), so that a false from store() can be reported as a lack of room.
    // Booleans, integers and the empty value need no test, since each value of their types can be
    // stored.
    if (const double* d = std::get_if<double>(&value); d && !std::isfinite(*d))
        return std::isnan(*d) ? "A number is not NaN." : "A number is finite.";
    if (const std::string* t = std::get_if<std::string>(&value)) return textRefusal(fromUtf8(*t));
    if (const DateTime* v = std::get_if<DateTime>(&value)) {
        double date = 0;
        if (!fieldsToOleDate({v->year, v->month, v->day, v->hour, v->minute, v->second}, date))
            return "A date lies in the years 100 to 9999, each of its fields in its range.";
    }
    return {};
}

// Stores a value as the program's editing does (Data_setAsStr_ with the DataType given), then
// the exact number; false when the database had no room for it.
bool store(Obj& obj, ObjectRecord* o, const Value& value) {
    // One overload for each alternative of Value, so an alternative added without one stops the
    // build at std::visit. Success is read back from the record after the write, since the result
    // of the engine's call is not looked at here.
    struct Store {
        Obj& obj;
        ObjectRecord* o;
        bool operator()(std::monostate) const {
            obj.setNull(o);
            return Obj::getDataType(o) == kNull;
        }
        bool operator()(bool v) const {
            obj.Data_setAsStr_(o, v ? u"true" : u"false", v ? kBoolean1 : kBoolean0);
            return Obj::getDataType(o) == (v ? kBoolean1 : kBoolean0);
        }
        bool operator()(int32_t v) const {
            obj.Data_setAsStr_(o, formatInt(v), kInteger);
            return Obj::getDataType(o) == kInteger;
        }
        bool operator()(double v) const {
            // Storing "0" first gives the object its type and the room for a double; the number
            // then goes in as binary. This avoids a round trip through decimal text, which could
            // change the last bits of a number such as 0.1. The closing comparison relies on
            // valueRefusal() having turned away NaN, which equals nothing, not even itself.
            obj.Data_setAsStr_(o, u"0", kDecimalPrecise);
            if (Obj::getDataType(o) != kDecimalPrecise) return false;
            obj.setDecimalPrecise(o, v);
            return obj.getDecimalPrecise(o) == v;
        }
        bool operator()(const std::string& v) const {
            std::u16string text = fromUtf8(v);
            obj.Data_setAsStr_(o, text, kText);
            // The type alone proves nothing when the object held a text before: it would still be
            // kText if the write had failed. The text itself is therefore compared as well.
            return Obj::getDataType(o) == kText && obj.getText(o) == text;
        }
        bool operator()(const DateTime& v) const {
            double date = 0;
            if (!fieldsToOleDate({v.year, v.month, v.day, v.hour, v.minute, v.second}, date))
                return false;
            // The date goes in as formatted text with its type named, so the engine does not have
            // to guess the type from the text.
            obj.Data_setAsStr_(o, formatDateTime(date), kDateTime);
            return Obj::getDataType(o) == kDateTime;
        }
    };
    return std::visit(Store{obj, o}, value);
}

std::u16string textOf(const Obj& obj, const ObjectRecord* o) {
    std::u16string text;
    obj.ObjData_getAsStr(o, text);
    return text;
}

// Used in error messages. It passes a different last flag to getDisplayText than Object::label()
// does, so the two texts need not be equal.
std::string labelOf(const Obj& obj, const ObjectRecord* o) {
    std::u16string label;
    obj.getDisplayText(o, false, true, label);
    return toUtf8(label);
}

// The label in single quotes, built by appending: GCC 12 warns (-Wrestrict, wrongly) about a
// literal put before a string that operator+ would insert.
std::string quotedLabel(const Obj& obj, const ObjectRecord* o) {
    std::string quoted(1, '\'');
    quoted += labelOf(obj, o);
    quoted += '\'';
    return quoted;
}

// Codes without a text of their own share the general sentence. The code still reaches the caller
// in the Error, so nothing is lost by that.
std::string exportFailure(int code, const char* kind) {
    switch (code) {
        case kExportNoObject:
            return "Nothing to export.";
        case kExportNoFolder:
            return "The folder does not exist.";
        default:
            return std::string("Failed ") + kind + " export.";
    }
}

}  // namespace

// ---- Object ---------------------------------------------------------------------------------

bool Object::valid() const {
    return Access::record(*this) != nullptr;
}
ObjType Object::objType() const {
    ObjectRecord* r = Access::record(*this);
    return r ? static_cast<ObjType>(Obj::getObjType(r)) : ObjType::kNone;
}
// Reports the record's own type, without following the class chain as value() does. An object can
// thus be kUnInitialized here and still have a value there.
DataType Object::dataType() const {
    ObjectRecord* r = Access::record(*this);
    return r ? static_cast<DataType>(Obj::getDataType(r)) : DataType::kNone;
}
Value Object::value() const {
    ObjectRecord* r = Access::record(*this);
    return r ? valueOf(session_->db.obj(), r) : Value{};
}
std::string Object::text() const {
    ObjectRecord* r = Access::record(*this);
    return r ? toUtf8(textOf(session_->db.obj(), r)) : std::string();
}
std::string Object::label() const {
    ObjectRecord* r = Access::record(*this);
    if (!r) return {};
    std::u16string label;
    session_->db.obj().getDisplayText(r, false, false, label);
    return toUtf8(label);
}
int32_t Object::quantity() const {
    ObjectRecord* r = Access::record(*this);
    return r ? r->qty : 0;
}
std::optional<Object> Object::cls() const {
    ObjectRecord* r = Access::record(*this);
    return r ? Access::maybe(session_, session_->db.obj().clsOf(r)) : std::nullopt;
}
std::optional<Object> Object::parent() const {
    ObjectRecord* r = Access::record(*this);
    return r ? Access::maybe(session_, session_->db.obj().parentOf(r)) : std::nullopt;
}
Objects Object::children() const {
    return Access::list(*this, false, false);
}
Objects Object::instances(bool entitiesOnly) const {
    return Access::list(*this, true, entitiesOnly);
}
// Compares the whole text form exactly, case included, and returns the first match in child order,
// so later children with the same text are not reachable this way. Properties and references among
// the children are compared too. The step limit ends the search if the sibling chain does not.
std::optional<Object> Object::findChild(std::string_view text) const {
    ObjectRecord* r = Access::record(*this);
    if (!r) return std::nullopt;
    const Obj& obj = session_->db.obj();
    std::u16string wanted = fromUtf8(text);
    size_t steps = obj.chainLimit();
    for (ObjectRecord* c = obj.firstChildOf(r); c && steps-- > 0; c = obj.sibNextOf(c))
        if (textOf(obj, c) == wanted) return Access::make(session_, c);
    return std::nullopt;
}
// Lists the object's own properties only. property() also looks up the class chain, so it can find
// one that is absent here.
std::vector<Object> Object::properties() const {
    std::vector<Object> found;
    for (const Object& c : children())
        if (ObjectRecord* r = Access::record(c); Obj::isProperty(r)) found.push_back(c);
    return found;
}
// Takes a class or its alias, because a property object's class is the alias. A property of the
// object's own hides an inherited one: with 3 set on the object and 5 on its class, the one
// leading to 3 is returned. Handles of different sessions give nothing, even when both opened the
// same file.
std::optional<Object> Object::property(const Object& propertyClass) const {
    ObjectRecord* r = Access::record(*this);
    ObjectRecord* k = Access::record(propertyClass);
    if (!r || !k || session_ != propertyClass.session_) return std::nullopt;
    Obj& obj = session_->db.obj();
    ObjectRecord* alias = Obj::isAlias(k) ? k : obj.findClsAlias(k);
    ObjectRecord* p = obj.findPropChild(r, alias);
    if (!p) p = obj.findPropInClsChain(r, alias);
    return Access::maybe(session_, p);
}
Value Object::propertyValue(const Object& propertyClass) const {
    std::optional<Object> p = property(propertyClass);
    if (!p) return {};
    Obj& obj = session_->db.obj();
    // A property holds its value indirectly: its first child is a reference, and a reference's
    // class link names the object it refers to. The value is read from that object, so changing it
    // shows in each property that points to it.
    ObjectRecord* valueRef = obj.firstChildOf(Access::record(*p));
    return valueRef ? valueOf(obj, obj.clsOf(valueRef)) : Value{};
}

namespace {

// Shared by setValue and setText. The null test comes first because the tests after it read the
// record, and the system test precedes the type test so that a system object gets the more telling
// message.
Status editable(const ObjectRecord* r) {
    if (!r) return invalid();
    if (Obj::isSystem(r)) return Error{kNotAllowed, "Can't edit system object"};
    if (!Obj::isEntity(r) && !Obj::isAlias(r)) return Error{kNotAllowed, "Can't edit object"};
    return Done{};
}

}  // namespace

// The refusals come before the write, so a value that is refused leaves the object as it was. The
// read-only test is first of all, and answers even for a handle whose object is gone.
Status Object::setValue(const Value& value) {
    if (isReadOnly(session_)) return readOnly();
    ObjectRecord* r = Access::record(*this);
    if (Status s = editable(r); !s) return s;
    if (std::string refused = valueRefusal(value); !refused.empty())
        return Error{kBadValue, refused};
    return store(session_->db.obj(), r, value) ? Status(Done{}) : Status(noSpace());
}

Status Object::setText(std::string_view text, Conversion conversion) {
    if (isReadOnly(session_)) return readOnly();
    ObjectRecord* r = Access::record(*this);
    if (Status s = editable(r); !s) return s;
    std::u16string typed = fromUtf8(text);
    if (std::string refused = textRefusal(typed); !refused.empty())
        return Error{kBadValue, refused};
    Obj& obj = session_->db.obj();
    // The type the text will take is worked out before anything is stored. It serves twice: to
    // tell what the conversion would lose, and afterwards to check that the write took place.
    uint32_t wanted = obj.dataTypeFromStr(r, typed);
    if (std::string loss = conversionLoss(typed, wanted);
        !loss.empty() && conversion == Conversion::kExact)
        return Error{kLossy, loss};
    // Type 0 leaves the choice of type to the engine, whereas store() names the type it wants. A
    // loss is refused only under Conversion::kExact; otherwise the converted value is stored.
    obj.Data_setAsStr_(r, typed, 0);
    // Only a kText value is compared with what was typed. Numbers, dates and truth values are kept
    // converted, so for them the type has to be evidence enough.
    bool stored = Obj::getDataType(r) == wanted &&
                  (wanted != kText || obj.getText(r) == std::u16string_view(typed));
    return stored ? Status(Done{}) : Status(noSpace());
}

// Wider than editable(): references and inclusions have quantities too and may be changed here.
// The value is written straight into the record, so unlike the other setters this one cannot run
// out of room. Zero is accepted, and the upper limit in the message is simply that of int32_t.
Status Object::setQuantity(int32_t quantity) {
    if (isReadOnly(session_)) return readOnly();
    ObjectRecord* r = Access::record(*this);
    if (!r) return invalid();
    if (Obj::isSystem(r) || Obj::isProperty(r))
        return Error{kNotAllowed, "Can't edit qty of a property or a system object"};
    if (quantity < 0) return Error{kBadValue, "A quantity is from 0 to 2147483647."};
    r->qty = quantity;
    return Done{};
}

Status Object::setPropertyValue(const Object& propertyClass, const Object& value) {
    if (isReadOnly(session_)) return readOnly();
    if (auto refused = unusable(session_, {this, &propertyClass, &value})) return *refused;
    ObjectRecord* r = Access::record(*this);
    ObjectRecord* k = Access::record(propertyClass);
    ObjectRecord* v = Access::record(value);
    Obj& obj = session_->db.obj();
    ObjectRecord* alias = Obj::isAlias(k) ? k : obj.findClsAlias(k);
    // Only a property of the object's own is changed. An inherited one found by property() belongs
    // to a class, and pointing it elsewhere would change the value for everything that inherits
    // it.
    ObjectRecord* p = obj.findPropChild(r, alias);
    if (!p) return Error{kNotAllowed, "The object has no property of that class of its own."};
    ObjectRecord* cls = obj.clsOf(alias);
    // The value has to be a direct instance of the property's class. An instance of a class
    // derived from it has another class link and is refused.
    if (!Obj::isEntity(v) || obj.clsOf(v) != cls)
        return Error{kBadValue, quotedLabel(obj, v) + " is no value of " + labelOf(obj, cls) +
                                    ": a property's value is an Entity instance of its class."};
    switch (pointPropertyAt(obj, p, v)) {
        case PointResult::kPointed:
            return Done{};
        case PointResult::kNoRoom:
            return noSpace();
        default:
            return Error{kNotAllowed, "The property's value is an object of its own."};
    }
}

// Handles from two openings of one file are equal when their ids are, although such handles cannot
// be mixed in one call. The session pointers are compared first to spare the comparison of paths.
// Two empty handles are equal.
bool Object::operator==(const Object& other) const {
    if (id_ != other.id_) return false;
    if (session_ == other.session_) return true;
    return session_ && other.session_ && session_->identity == other.session_->identity;
}

// Built from the identity and not the session pointer, because handles that compare equal across
// two openings must hash alike to work in unordered containers.
size_t Object::hash() const {
    size_t file = session_ ? std::hash<std::string>{}(session_->identity) : 0;
    return file ^ (std::hash<int32_t>{}(id_) + 0x9e3779b97f4a7c15ull + (file << 6) + (file >> 2));
}

Objects::iterator& Objects::iterator::operator++() {
    Access::advance(*this);
    return *this;
}

bool Objects::iterator::operator==(const iterator& other) const {
    return Access::equal(*this, other);
}

Objects::iterator Objects::begin() const {
    return Access::begin(*this);
}

// Walks the whole list on each call, applying the filter, so it costs time in proportion to the
// list. A loop that needs the number repeatedly does better to keep it.
size_t Objects::size() const {
    size_t n = 0;
    for (iterator it = begin(); it != end(); ++it)
        ++n;
    return n;
}

// ---- Database -------------------------------------------------------------------------------

Database::Database(std::shared_ptr<Session> session) : session_(std::move(session)) {}
Database::Database(Database&&) noexcept = default;
// The database held so far is closed before the other is taken over, which makes its handles
// invalid. Without the self test, assigning a Database to itself would close it and drop its
// session.
Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        close();
        session_ = std::move(other.session_);
    }
    return *this;
}
Database::~Database() {
    close();
}

namespace {

// The library's own code for the refusals a user tells apart, else the engine's.
int openErrorCode(const ObjectDatabase& db, int result) {
    if (result == kOpenDamaged && openFoundNoDatabase(db)) return kNotADatabase;
    if (result != kOpenCannotOpen || db.refusedPath() != db.getPath()) return result;
    if (db.lastSystemError() == ENOENT) return kFileMissing;
    if (db.lastSystemError() == EWOULDBLOCK) return kFileLocked;
    return result;
}

// Different spellings of one path, such as "a.kvo" and "./a.kvo", become the same identity, and
// symbolic links are resolved. If that fails the path is used as given, and handles then compare
// by its spelling.
std::string canonicalPath(const std::string& path) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path : canonical.string();
}

}  // namespace

Result<Database> Database::open(const std::string& path, Mode mode) {
    auto session = std::make_shared<Session>();
    ObjectDatabase& db = session->db;
    // The empty hook takes the engine's messages and drops them; a library caller gets the reason
    // in the returned Error.
    db.setMessageHook([](std::u16string_view, std::u16string_view) {});
    db.setPath(path);
    int result = mode == Mode::kReadOnly ? db.openReadOnly() : db.openFile();
    if (result != kOpenOk) {
        // The error is built before closeFile(), because both its code and its text are read from
        // the state the failed opening left in db.
        Error error{
            openErrorCode(db, result),
            "Can't open '" + path + "': " + openFailureReason(db, result, db.version()) + "."};
        db.closeFile();
        return error;
    }
    // Worked out once at opening, so a relative path keeps meaning the same file if the program
    // changes its current folder later.
    session->identity = canonicalPath(path);
    return Database(std::move(session));
}

Result<Database> Database::create(const std::string& path, int64_t size) {
    ObjectDatabase db;
    db.setPath(path);
    if (db.fileExists())
        return Error{kNotAllowed, "Can't create '" + path + "': it exists already."};
    // The range is tested on the 64-bit size before it is narrowed. A cast of 5368709120 to 32
    // bits would give 1073741824 and pass for a valid request.
    int result = size > kMaxFileSize   ? int{kCreateNotMultipleOf4}
                 : size < kMinFileSize ? int{kCreateTooSmall}
                                       : db.createFile(static_cast<int32_t>(size));
    // A size above the maximum shares its code with one that is not a multiple of 4, so the size
    // is looked at again to give it a message of its own.
    if (result == kCreateNotMultipleOf4 && size > kMaxFileSize)
        return Error{result, "Can't create '" + path + "': the size is too large."};
    if (result != kCreateOk)
        return Error{result,
                     "Can't create '" + path + "': " + createFailureReason(db, result) + "."};
    return open(path);
}

// The file is closed explicitly, since dropping the session alone would leave it open for as long
// as any handle still shares it. Calling this twice, or on a Database that was moved from, does
// nothing.
void Database::close() {
    if (session_ && session_->db.isOpen()) session_->db.closeFile();
    session_.reset();
}

bool Database::isOpen() const {
    return session_ && session_->db.isOpen();
}

std::string Database::path() const {
    return session_ ? session_->db.getPath() : std::string();
}

std::optional<Snapshot> Database::snapshot() const {
    if (!isOpen() || !session_->db.snapshotOrigin().besideWriter) return std::nullopt;
    const SnapshotOrigin& origin = session_->db.snapshotOrigin();
    return Snapshot{origin.commit, origin.committedNs};
}

// Handles stay as they are: a commit does not advance the generation. On failure the Error's code
// is the system error and its text the engine's reason.
Status Database::commit() {
    if (!isOpen()) return invalid();
    if (session_->db.commit()) return Done{};
    return Error{session_->db.lastSystemError(), commitFailureReason(session_->db)};
}

Status Database::rollback() {
    if (!isOpen()) return invalid();
    if (!session_->db.rollback())
        return Error{kNotAllowed,
                     "The changes since the last commit hold what opening or a commit that "
                     "did not finish made; only commit() can keep them."};
    // Advanced only after a rollback that took place. Each handle then looks its object up by id
    // at its next use instead of reading a record whose content may have changed.
    ++session_->generation;
    return Done{};
}

std::optional<Object> Database::object(int32_t id) const {
    return isOpen() ? Access::maybe(session_, session_->db.findById(id)) : std::nullopt;
}
// On a closed database this and the two calls below give an empty handle, which callers can test
// with valid(), instead of throwing.
Object Database::root() const {
    return object(sys::kRoot).value_or(Object());
}
Object Database::myData() const {
    return object(sys::kMyData).value_or(Object());
}
Object Database::queries() const {
    return object(sys::kQueries).value_or(Object());
}

// Goes through all record slots, so its cost grows with the database. A class is an Entity with an
// alias; an Entity that merely has the same text is passed over.
std::optional<Object> Database::classNamed(std::string_view name) const {
    if (!isOpen()) return std::nullopt;
    const ObjectDatabase& db = session_->db;
    const Obj& obj = db.obj();
    std::u16string wanted = fromUtf8(name);
    ObjectRecord* found = nullptr;
    for (ObjectRecord* r = db.recordsBegin(); r < db.recordsEnd(); ++r) {
        // Among several classes of that name the one with the lowest id wins, wherever its record
        // lies: of ids 40 and 25 the result is 25 in either order. Slots with id 0 hold no object.
        if (r->id == 0 || (found && r->id > found->id) || !Obj::isEntity(r)) continue;
        if (textOf(obj, r) == wanted && obj.findClsAlias(r)) found = r;
    }
    return Access::maybe(session_, found);
}

namespace {

// Reads a null record as a full database. A refusal with another cause therefore needs its own
// test before the engine is called, as with a negative quantity.
Result<Object> made(const std::shared_ptr<Session>& s, ObjectRecord* r) {
    if (!r) return noSpace();
    return Access::make(s, r);
}

Error negativeQuantity() {
    return {kBadValue, "A quantity is from 0 to 2147483647."};
}

}  // namespace

Result<Object> Database::createFolder(const Object& parent, std::string_view name) {
    if (isReadOnly(session_)) return readOnly();
    if (auto refused = unusable(session_, {&parent})) return *refused;
    ObjectRecord* p = Access::record(parent);
    if (Obj::isPropOrRef(p))
        return Error{kNotAllowed, "A property or a reference holds no folder."};
    Obj& obj = session_->db.obj();
    ObjectRecord* folder = obj.newInstance(session_->db.findById(sys::kFolder), p, 1);
    if (folder) obj.Data_setAsStr_(folder, fromUtf8(name), 0);
    return made(session_, folder);
}

Result<Object> Database::createClass(const Object& place, std::string_view name,
                                     const Object& base) {
    if (isReadOnly(session_)) return readOnly();
    if (auto refused = unusable(session_, {&place})) return *refused;
    // An empty base means Root, but a base that once named an object and is gone is an error.
    // Falling back to Root for it would quietly make a class in the wrong place of the hierarchy.
    if (Access::session(base))
        if (auto refused = unusable(session_, {&base})) return *refused;
    ObjectRecord* b = base.valid() ? Access::record(base) : session_->db.findById(sys::kRoot);
    return made(session_, session_->db.obj().newClass(b, Access::record(place), fromUtf8(name)));
}

Result<Object> Database::createInstance(const Object& cls, const Object& parent, int32_t quantity) {
    if (isReadOnly(session_)) return readOnly();
    if (auto refused = unusable(session_, {&cls, &parent})) return *refused;
    if (quantity < 0) return negativeQuantity();
    return made(session_, session_->db.obj().newInstance(Access::record(cls),
                                                         Access::record(parent), quantity));
}

Result<Object> Database::createProperty(const Object& owner, const Object& propertyClass,
                                        const Object& value, bool isStatic) {
    if (isReadOnly(session_)) return readOnly();
    if (auto refused = unusable(session_, {&owner, &propertyClass})) return *refused;
    if (Access::session(value))
        if (auto refused = unusable(session_, {&value})) return *refused;
    ObjectRecord* o = Access::record(owner);
    ObjectRecord* k = Access::record(propertyClass);
    Obj& obj = session_->db.obj();
    // The class itself is expected here. Its alias becomes the class of the property object, while
    // the class is what the value has to be an instance of.
    ObjectRecord* alias = obj.findClsAlias(k);
    if (!alias) return Error{kNotAllowed, "A property's class is a class with an alias."};
    // Only properties of the owner's own count as duplicates, so an object can be given one that
    // overrides the property it inherits.
    if (obj.findPropChild(o, alias))
        return Error{kNotAllowed, quotedLabel(obj, o) + " has a property of class " +
                                      labelOf(obj, k) + " already."};
    // Without a given value the property starts at the first Entity instance of its class. A class
    // that has none cannot give a property its start, and nothing is made.
    ObjectRecord* target = value.valid() ? Access::record(value) : obj.firstEntityInst(k);
    if (!target) return Error{kNotAllowed, "The property has no value to start with."};
    if (!Obj::isEntity(target) || obj.clsOf(target) != k)
        return Error{kBadValue, quotedLabel(obj, target) + " is no value of " + labelOf(obj, k) +
                                    ": a property's value is an Entity instance of its class."};
    ObjectRecord* p =
        obj.createObj(o, alias, 1, isStatic ? kPropertyStatic : kPropertyVirtual, kUnInitialized);
    // A property consists of two objects, itself and the reference to its value. If there is no
    // room for the second, the first is deleted again, so that no property without a value stays
    // behind.
    if (p && !obj.createRef(p, target, kRef, 1)) {
        obj.deleteObj(p);
        p = nullptr;
    }
    return made(session_, p);
}

Result<Object> Database::createRef(const Object& parent, const Object& target, int32_t quantity) {
    if (isReadOnly(session_)) return readOnly();
    if (auto refused = unusable(session_, {&parent, &target})) return *refused;
    if (quantity < 0) return negativeQuantity();
    return made(session_, session_->db.obj().createRef(Access::record(parent),
                                                       Access::record(target), kRef, quantity));
}

Result<Object> Database::createIncRef(const Object& parent, const Object& target,
                                      int32_t quantity) {
    if (isReadOnly(session_)) return readOnly();
    if (auto refused = unusable(session_, {&parent, &target})) return *refused;
    if (quantity < 0) return negativeQuantity();
    ObjectRecord* p = Access::record(parent);
    ObjectRecord* t = Access::record(target);
    Obj& obj = session_->db.obj();
    // Tested before anything is made, because following a ring of inclusions would never come to
    // an end. With B included under A, including A under B is refused.
    if (obj.inclusionClosesRing(p, t))
        return Error{kNotAllowed, "The inclusion would close a ring of inclusions."};
    return made(session_, obj.createIncRef(p, t, quantity));
}

Status Database::remove(const Object& o) {
    if (isReadOnly(session_)) return readOnly();
    if (auto refused = unusable(session_, {&o})) return *refused;
    ObjectRecord* r = Access::record(o);
    Obj& obj = session_->db.obj();
    if (Obj::isSystem(r)) return Error{kNotAllowed, "Can't delete system object"};
    // The blocker is asked for before the deletion so that the message can name the object still
    // using this one, and where that object lies.
    if (const ObjectRecord* b = obj.deleteBlocker(r)) {
        std::string by = labelOf(obj, b);
        if (const ObjectRecord* under = obj.parentOf(b)) by += " under " + labelOf(obj, under);
        return Error{kBlocked, quotedLabel(obj, r) + " is still used by " + by + "."};
    }
    // deleteObj returns nonzero when it did not delete, so a refusal that deleteBlocker did not
    // foresee is still reported.
    if (obj.deleteObj(r)) return Error{kBlocked, quotedLabel(obj, r) + " could not be deleted."};
    return Done{};
}

Result<std::vector<Object>> Database::runQuery(const Object& query) const {
    if (auto refused = unusable(session_, {&query})) return *refused;
    ObjectRecord* q = Access::record(query);
    // Only a direct instance of the system class Query is run; the check precedes the iterator,
    // which is given the object as a query.
    if (Obj::getId(session_->db.obj().clsOf(q)) != sys::kQuery)
        return Error{kNotAllowed, "Invalid Query."};
    std::vector<Object> hits;
    QueryIter it(session_->db);
    // The hits are gathered before returning. The caller may change or delete objects while going
    // through them without disturbing the query.
    for (ObjectRecord* hit = it.start(q); hit; hit = it.next())
        hits.push_back(Access::make(session_, hit));
    return hits;
}

Result<RollupStats> Database::rollup(const Object& assembly, const Object& propertyClass) const {
    if (auto refused = unusable(session_, {&assembly, &propertyClass})) return *refused;
    ObjectRecord* s = Access::record(assembly);
    ObjectRecord* k = Access::record(propertyClass);
    Obj& obj = session_->db.obj();
    ObjectRecord* p = Obj::isAlias(k) ? k : obj.findClsAlias(k);
    if (!p) return Error{kNotAllowed, "A property's class is a class with an alias."};
    Obj::RollupTally tally;
    uint32_t kind = obj.valueDataTypeOf(obj.clsOf(p));
    RollupStats stats;
    // This pass also fills the tally, so the count, minimum and maximum can be read only after it.
    stats.sum = obj.rollupSum(s, p, tally, 1);
    stats.count = tally.count;
    stats.truthValues = kind == kBoolean0 || kind == kBoolean1;
    // With nothing counted, the average and the figures after it keep their initial values, and no
    // division by zero takes place.
    if (tally.count) {
        // Both operands are narrowed to float before dividing: a sum of 10 over a count of 4 gives
        // 2.5. The second pass below measures deviations from this rounded average.
        float average = static_cast<float>(stats.sum) / static_cast<float>(tally.count);
        stats.average = average;
        stats.share = stats.truthValues ? stats.sum / tally.count : 0;
        stats.minimum = tally.minimum;
        stats.maximum = tally.maximum;
        // A second pass over the same objects, since deviations can be taken only once the average
        // is known. The sum is divided by the count and not by one less: 8 over 2 objects gives
        // the root of 4, which is 2.
        double sq = obj.rollupSqDev(s, p, average, 1);
        stats.standardDeviation = static_cast<float>(std::sqrt(sq / tally.count));
    }
    return stats;
}

namespace {

using Exporter = int (*)(const Obj&, const ObjectRecord*, const std::string*, std::string*);

// The steps common to both export formats; the format comes in as a function. The exporter chooses
// the file name, and the result puts the folder before it: folder "out" and name "Bolt_57.xml"
// give "out/Bolt_57.xml", while an empty folder gives the name alone.
Result<std::string> exportWith(const std::shared_ptr<Session>& s, const Object& o,
                               const std::string& folder, Exporter write, const char* kind) {
    if (auto refused = unusable(s, {&o})) return *refused;
    std::string name;
    int result = write(s->db.obj(), Access::record(o), &folder, &name);
    if (result != kExportOk) return Error{result, exportFailure(result, kind)};
    return folder.empty() ? name : folder + "/" + name;
}

}  // namespace

Result<std::string> Database::exportXml(const Object& o, const std::string& folder) const {
    return exportWith(session_, o, folder, &kvo::exportXml, "XML");
}

Result<std::string> Database::exportJson(const Object& o, const std::string& folder) const {
    return exportWith(session_, o, folder, &kvo::exportJson, "JSON");
}

Result<int64_t> Database::importCsv(const std::string& path, const Object& cls,
                                    const CsvOptions& options) {
    if (isReadOnly(session_)) return readOnly();
    if (auto refused = unusable(session_, {&cls})) return *refused;
    kvo::CsvImportOptions chosen;
    // A parent handle without a session means none was chosen, and the importer's default stays.
    // One that has a session must still be usable.
    if (Access::session(options.parent)) {
        if (auto refused = unusable(session_, {&options.parent})) return *refused;
        chosen.parent = Access::record(options.parent);
    }
    chosen.separator = options.separator;
    chosen.labelColumn = options.labelColumn;
    chosen.createValues = options.createValues;
    chosen.refuseUnmatched = options.refuseUnmatched;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return Error{kFileMissing, "No file at " + path + "."};
    // Asked before the file is opened, because opening a named pipe for reading would wait until
    // something writes to it.
    if (notRegularFileError(path) != 0) return Error{kBadValue, path + " is not a regular file."};
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error{kBadValue, path + " cannot be read."};
    CsvImportResult result = kvo::importCsv(session_->db.obj(), in, Access::record(cls), chosen);
    if (!result.ok) {
        // All the problems the import found go into one message, one to a line, so a file can be
        // corrected in one go.
        std::string problems;
        for (const std::string& p : result.problems)
            problems += (problems.empty() ? "" : "\n") + p;
        return Error{kBadValue, problems};
    }
    return result.made;
}

Result<std::string> Database::assemblyDot(const Object& o) const {
    if (auto refused = unusable(session_, {&o})) return *refused;
    return assemblyGraph(session_->db.obj(), Access::record(o)).dot;
}

Result<std::string> Database::classModelDot(const Object& folder) const {
    // The folder may be empty, in which case no handle is checked and the importance of a closed
    // database would go unnoticed; it is therefore tested here. An empty folder reaches the graph
    // as a null record.
    if (!isOpen()) return invalid();
    if (Access::session(folder))
        if (auto refused = unusable(session_, {&folder})) return *refused;
    return classModelGraph(session_->db.obj(), Access::record(folder)).dot;
}

Status Database::optimize() {
    if (!isOpen()) return invalid();
    if (isReadOnly(session_)) return readOnly();
    ObjectDatabase& db = session_->db;
    // Tested before compacting starts, so a database without the room for it is left untouched.
    if (db.dataSpaceAvail() < kvo::Database::kCompactionGap)
        return Error{kNoSpace, "Insufficient space to optimize. Increase file size."};
    db.compact(true);
    // Compacting has moved the records by now, so the generation advances before the commit and
    // regardless of its result. The status returned is that of the commit.
    ++session_->generation;
    return commit();
}

Status Database::resize(int64_t bytes) {
    if (!isOpen()) return invalid();
    if (isReadOnly(session_)) return readOnly();
    int result = session_->db.resize(bytes);
    // Advanced even when the resize failed. A needless advance costs each handle one lookup, while
    // a missed one could leave handles with pointers to where records used to be.
    ++session_->generation;
    if (result != kResizeOk)
        return Error{result, "Can't resize '" + path() +
                                 "': " + resizeFailureReason(session_->db, result) + "."};
    return Done{};
}

std::string version() {
    return KVO_VERSION;
}

}  // namespace kvo::api
