// The library's interface (include/kvo/kvo.h) over the engine: a Session owns the open
// database; handles keep their record and the session's generation, which every call that
// moves records advances, so that a handle of an older generation finds its record again by id.
#include "kvo/kvo.h"

#include <cmath>

#include "commands/open_failure.h"
#include "objmodel/date_time.h"
#include "objmodel/json_export.h"
#include "objmodel/obj.h"
#include "objmodel/object_database.h"
#include "objmodel/query_iter.h"
#include "objmodel/xml_export.h"
#include "storage/text.h"

namespace kvo::api {

// The public header numbers the types as the file format does, without including it.
static_assert(static_cast<uint32_t>(ObjType::kEntity) == kvo::kEntity &&
              static_cast<uint32_t>(ObjType::kPropertyStatic) == kvo::kPropertyStatic);
static_assert(static_cast<uint32_t>(DataType::kUnInitialized) == kvo::kUnInitialized &&
              static_cast<uint32_t>(DataType::kText) == kvo::kText &&
              static_cast<uint32_t>(DataType::kBlob) == kvo::kBlob);

struct Session {
    ObjectDatabase db;
    uint64_t generation = 1;
};

// The private side of the handles, for this file alone.
struct Access {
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
    static Object make(const std::shared_ptr<Session>& s, ObjectRecord* r) {
        Object o;
        if (!r || !s) return o;
        o.session_ = s;
        o.record_ = r;
        o.id_ = r->id;
        o.generation_ = s->generation;
        return o;
    }
    static const std::shared_ptr<Session>& session(const Object& o) { return o.session_; }
    static Objects list(const Object& owner, bool instances) {
        Objects list;
        ObjectRecord* r = record(owner);
        if (!r) return list;
        Obj& obj = owner.session_->db.obj();
        list.first_.current_ =
            make(owner.session_, instances ? obj.firstInstOf(r) : obj.firstChildOf(r));
        list.first_.instances_ = instances;
        return list;
    }
    static void advance(Object& current, bool instances) {
        ObjectRecord* r = record(current);
        if (!r) {
            current = Object();
            return;
        }
        Obj& obj = current.session_->db.obj();
        current = make(current.session_, instances ? obj.clsSibNextOf(r) : obj.sibNextOf(r));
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
    return {kNotAllowed, "The database is open read-only."};
}
bool isReadOnly(const std::shared_ptr<Session>& s) {
    return s && s->db.isReadOnly();
}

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

// Stores a value as the program's editing does (Data_setAsStr_ with the DataType given), then
// the exact number; false when the database had no room for it.
bool store(Obj& obj, ObjectRecord* o, const Value& value) {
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
            obj.Data_setAsStr_(o, u"0", kDecimalPrecise);
            if (Obj::getDataType(o) != kDecimalPrecise) return false;
            obj.setDecimalPrecise(o, v);
            return obj.getDecimalPrecise(o) == v;
        }
        bool operator()(const std::string& v) const {
            std::u16string text = fromUtf8(v);
            obj.Data_setAsStr_(o, text, kText);
            return Obj::getDataType(o) == kText && obj.getText(o) == text;
        }
        bool operator()(const DateTime& v) const {
            double date = 0;
            if (!fieldsToOleDate({v.year, v.month, v.day, v.hour, v.minute, v.second}, date))
                return false;
            obj.Data_setAsStr_(o, formatDateTime(date), kDateTime);
            return Obj::getDataType(o) == kDateTime;
        }
    };
    return std::visit(Store{obj, o}, value);
}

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
int32_t Object::id() const {
    return valid() ? id_ : 0;
}
ObjType Object::objType() const {
    ObjectRecord* r = Access::record(*this);
    return r ? static_cast<ObjType>(Obj::getObjType(r)) : ObjType::kNone;
}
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
    if (!r) return {};
    std::u16string text;
    session_->db.obj().ObjData_getAsStr(r, text);
    return toUtf8(text);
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
Object Object::cls() const {
    ObjectRecord* r = Access::record(*this);
    return r ? Access::make(session_, session_->db.obj().clsOf(r)) : Object();
}
Object Object::parent() const {
    ObjectRecord* r = Access::record(*this);
    return r ? Access::make(session_, session_->db.obj().parentOf(r)) : Object();
}
Objects Object::children() const {
    return Access::list(*this, false);
}
Objects Object::instances() const {
    return Access::list(*this, true);
}
std::vector<Object> Object::properties() const {
    std::vector<Object> found;
    for (const Object& c : children())
        if (ObjectRecord* r = Access::record(c); Obj::isProperty(r)) found.push_back(c);
    return found;
}
Object Object::property(const Object& propertyClass) const {
    ObjectRecord* r = Access::record(*this);
    ObjectRecord* k = Access::record(propertyClass);
    if (!r || !k || session_ != propertyClass.session_) return {};
    Obj& obj = session_->db.obj();
    ObjectRecord* alias = Obj::isAlias(k) ? k : obj.findClsAlias(k);
    ObjectRecord* p = obj.findPropChild(r, alias);
    if (!p) p = obj.findPropInClsChain(r, alias);
    return Access::make(session_, p);
}
Value Object::propertyValue(const Object& propertyClass) const {
    ObjectRecord* p = Access::record(property(propertyClass));
    if (!p) return {};
    Obj& obj = session_->db.obj();
    ObjectRecord* valueRef = obj.firstChildOf(p);
    return valueRef ? valueOf(obj, obj.clsOf(valueRef)) : Value{};
}

namespace {

Status editable(const ObjectRecord* r) {
    if (!r) return invalid();
    if (Obj::isSystem(r)) return Error{kNotAllowed, "Can't edit system object"};
    if (!Obj::isEntity(r) && !Obj::isAlias(r)) return Error{kNotAllowed, "Can't edit object"};
    return Done{};
}

}  // namespace

Status Object::setValue(const Value& value) {
    if (isReadOnly(session_)) return readOnly();
    ObjectRecord* r = Access::record(*this);
    if (Status s = editable(r); !s) return s;
    return store(session_->db.obj(), r, value) ? Status(Done{}) : Status(noSpace());
}

Status Object::setText(std::string_view text) {
    if (isReadOnly(session_)) return readOnly();
    ObjectRecord* r = Access::record(*this);
    if (Status s = editable(r); !s) return s;
    std::u16string typed = fromUtf8(text);
    if (typed.size() > static_cast<size_t>(kMaxTextLength))
        return Error{kNotAllowed, "Data is longer than 255 chars"};
    Obj& obj = session_->db.obj();
    uint32_t wanted = obj.dataTypeFromStr(r, typed);
    obj.Data_setAsStr_(r, typed, 0);
    bool stored = Obj::getDataType(r) == wanted &&
                  (wanted != kText || obj.getText(r) == std::u16string_view(typed));
    return stored ? Status(Done{}) : Status(noSpace());
}

Status Object::setQuantity(int32_t quantity) {
    if (isReadOnly(session_)) return readOnly();
    ObjectRecord* r = Access::record(*this);
    if (!r) return invalid();
    if (Obj::isSystem(r) || Obj::isProperty(r))
        return Error{kNotAllowed, "Can't edit qty of a property or a system object"};
    r->qty = quantity;
    return Done{};
}

Status Object::setPropertyValue(const Object& propertyClass, const Object& value) {
    if (isReadOnly(session_)) return readOnly();
    ObjectRecord* r = Access::record(*this);
    ObjectRecord* k = Access::record(propertyClass);
    ObjectRecord* v = Access::record(value);
    if (!r || !k || !v || propertyClass.session_ != session_ || value.session_ != session_)
        return invalid();
    Obj& obj = session_->db.obj();
    ObjectRecord* p = obj.findPropChild(r, Obj::isAlias(k) ? k : obj.findClsAlias(k));
    if (!p) return Error{kNotAllowed, "The object has no property of that class of its own."};
    ObjectRecord* old = obj.firstChildOf(p);
    if (!old) return obj.createRef(p, v, kRef, 1) ? Status(Done{}) : Status(noSpace());
    if (!Obj::isRef(old))
        return Error{kNotAllowed, "The property's value is an object of its own."};
    obj.setCls(old, v);
    return Done{};
}

Objects::iterator& Objects::iterator::operator++() {
    Access::advance(current_, instances_);
    return *this;
}

// ---- Database -------------------------------------------------------------------------------

Database::Database(std::shared_ptr<Session> session) : session_(std::move(session)) {}
Database::Database(Database&&) noexcept = default;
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

Result<Database> Database::open(const std::string& path, Mode mode) {
    auto session = std::make_shared<Session>();
    ObjectDatabase& db = session->db;
    db.setMessageHook([](std::u16string_view, std::u16string_view) {});
    db.setPath(path);
    int result = mode == Mode::kReadOnly ? db.openReadOnly() : db.openFile();
    if (result != kOpenOk) {
        Error error{result, "Can't open '" + path +
                                "': " + openFailureReason(db, result, db.version()) + "."};
        db.closeFile();
        return error;
    }
    return Database(std::move(session));
}

Result<Database> Database::create(const std::string& path, int64_t size) {
    ObjectDatabase db;
    db.setPath(path);
    if (db.fileExists())
        return Error{kNotAllowed, "Can't create '" + path + "': it exists already."};
    int result = size > kMaxFileSize   ? int{kCreateNotMultipleOf4}
                 : size < kMinFileSize ? int{kCreateTooSmall}
                                       : db.createFile(static_cast<int32_t>(size));
    if (result == kCreateNotMultipleOf4 && size > kMaxFileSize)
        return Error{result, "Can't create '" + path + "': the size is too large."};
    if (result != kCreateOk)
        return Error{result,
                     "Can't create '" + path + "': " + createFailureReason(db, result) + "."};
    return open(path);
}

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

Status Database::commit() {
    if (!isOpen()) return invalid();
    if (session_->db.commit()) return Done{};
    return Error{session_->db.lastSystemError(), commitFailureReason(session_->db)};
}

Object Database::object(int32_t id) const {
    return isOpen() ? Access::make(session_, session_->db.findById(id)) : Object();
}
Object Database::root() const {
    return object(sys::kRoot);
}
Object Database::myData() const {
    return object(sys::kMyData);
}
Object Database::queries() const {
    return object(sys::kQueries);
}

namespace {

// The records of handles of this database, or none when one is not.
ObjectRecord* ownRecord(const std::shared_ptr<Session>& s, const Object& o) {
    return Access::session(o) == s ? Access::record(o) : nullptr;
}

Result<Object> made(const std::shared_ptr<Session>& s, ObjectRecord* r) {
    if (!r) return noSpace();
    return Access::make(s, r);
}

}  // namespace

Result<Object> Database::createFolder(const Object& parent, std::string_view name) {
    if (isReadOnly(session_)) return readOnly();
    ObjectRecord* p = ownRecord(session_, parent);
    if (!p) return invalid();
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
    ObjectRecord* p = ownRecord(session_, place);
    if (!p) return invalid();
    ObjectRecord* b = base.valid() ? ownRecord(session_, base) : session_->db.findById(sys::kRoot);
    if (!b) return invalid();
    return made(session_, session_->db.obj().newClass(b, p, fromUtf8(name)));
}

Result<Object> Database::createInstance(const Object& cls, const Object& parent, int32_t quantity) {
    if (isReadOnly(session_)) return readOnly();
    ObjectRecord* k = ownRecord(session_, cls);
    ObjectRecord* p = ownRecord(session_, parent);
    if (!k || !p) return invalid();
    if (quantity < 0) return Error{kNotAllowed, "A quantity is not negative."};
    return made(session_, session_->db.obj().newInstance(k, p, quantity));
}

Result<Object> Database::createProperty(const Object& owner, const Object& propertyClass,
                                        const Object& value, bool isStatic) {
    if (isReadOnly(session_)) return readOnly();
    ObjectRecord* o = ownRecord(session_, owner);
    ObjectRecord* k = ownRecord(session_, propertyClass);
    if (!o || !k) return invalid();
    Obj& obj = session_->db.obj();
    ObjectRecord* alias = obj.findClsAlias(k);
    if (!alias) return Error{kNotAllowed, "A property's class is a class with an alias."};
    ObjectRecord* target = value.valid() ? ownRecord(session_, value) : obj.firstEntityInst(k);
    if (!target) return Error{kNotAllowed, "The property has no value to start with."};
    ObjectRecord* p =
        obj.createObj(o, alias, 1, isStatic ? kPropertyStatic : kPropertyVirtual, kUnInitialized);
    if (p && !obj.createRef(p, target, kRef, 1)) {
        obj.deleteObj(p);
        p = nullptr;
    }
    return made(session_, p);
}

Result<Object> Database::createRef(const Object& parent, const Object& target, int32_t quantity) {
    if (isReadOnly(session_)) return readOnly();
    ObjectRecord* p = ownRecord(session_, parent);
    ObjectRecord* t = ownRecord(session_, target);
    if (!p || !t) return invalid();
    if (quantity < 0) return Error{kNotAllowed, "A quantity is not negative."};
    return made(session_, session_->db.obj().createRef(p, t, kRef, quantity));
}

Result<Object> Database::createIncRef(const Object& parent, const Object& target,
                                      int32_t quantity) {
    if (isReadOnly(session_)) return readOnly();
    ObjectRecord* p = ownRecord(session_, parent);
    ObjectRecord* t = ownRecord(session_, target);
    if (!p || !t) return invalid();
    if (quantity < 0) return Error{kNotAllowed, "A quantity is not negative."};
    Obj& obj = session_->db.obj();
    if (obj.inclusionClosesRing(p, t))
        return Error{kNotAllowed, "The inclusion would close a ring of inclusions."};
    return made(session_, obj.createIncRef(p, t, quantity));
}

Status Database::remove(const Object& o) {
    if (isReadOnly(session_)) return readOnly();
    ObjectRecord* r = ownRecord(session_, o);
    if (!r) return invalid();
    Obj& obj = session_->db.obj();
    if (Obj::isSystem(r)) return Error{kNotAllowed, "Can't delete system object"};
    if (const ObjectRecord* b = obj.deleteBlocker(r)) {
        std::string by = labelOf(obj, b);
        if (const ObjectRecord* under = obj.parentOf(b)) by += " under " + labelOf(obj, under);
        return Error{kBlocked, quotedLabel(obj, r) + " is still used by " + by + "."};
    }
    if (obj.deleteObj(r)) return Error{kBlocked, quotedLabel(obj, r) + " could not be deleted."};
    return Done{};
}

Result<std::vector<Object>> Database::runQuery(const Object& query) const {
    ObjectRecord* q = ownRecord(session_, query);
    if (!q) return invalid();
    if (Obj::getId(session_->db.obj().clsOf(q)) != sys::kQuery)
        return Error{kNotAllowed, "Invalid Query."};
    std::vector<Object> hits;
    QueryIter it(session_->db);
    for (ObjectRecord* hit = it.start(q); hit; hit = it.next())
        hits.push_back(Access::make(session_, hit));
    return hits;
}

Result<RollupStats> Database::rollup(const Object& assembly, const Object& propertyClass) const {
    ObjectRecord* s = ownRecord(session_, assembly);
    ObjectRecord* k = ownRecord(session_, propertyClass);
    if (!s || !k) return invalid();
    Obj& obj = session_->db.obj();
    ObjectRecord* p = Obj::isAlias(k) ? k : obj.findClsAlias(k);
    if (!p) return Error{kNotAllowed, "A property's class is a class with an alias."};
    Obj::RollupTally tally;
    uint32_t kind = obj.valueDataTypeOf(obj.clsOf(p));
    RollupStats stats;
    stats.sum = obj.rollupSum(s, p, tally, 1);
    stats.count = tally.count;
    stats.truthValues = kind == kBoolean0 || kind == kBoolean1;
    if (tally.count) {
        float average = static_cast<float>(stats.sum) / static_cast<float>(tally.count);
        stats.average = average;
        stats.share = stats.truthValues ? stats.sum / tally.count : 0;
        stats.minimum = tally.minimum;
        stats.maximum = tally.maximum;
        double sq = obj.rollupSqDev(s, p, average, 1);
        stats.standardDeviation = static_cast<float>(std::sqrt(sq / tally.count));
    }
    return stats;
}

namespace {

using Exporter = int (*)(const Obj&, const ObjectRecord*, const std::string*, std::string*);

Result<std::string> exportWith(const std::shared_ptr<Session>& s, const Object& o,
                               const std::string& folder, Exporter write, const char* kind) {
    ObjectRecord* r = ownRecord(s, o);
    if (!r) return invalid();
    std::string name;
    int result = write(s->db.obj(), r, &folder, &name);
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

Status Database::optimize() {
    if (!isOpen()) return invalid();
    if (isReadOnly(session_)) return readOnly();
    ObjectDatabase& db = session_->db;
    if (db.dataSpaceAvail() < kvo::Database::kCompactionGap)
        return Error{kNoSpace, "Insufficient space to optimize. Increase file size."};
    db.compact(true);
    ++session_->generation;
    return commit();
}

Status Database::resize(int64_t bytes) {
    if (!isOpen()) return invalid();
    if (isReadOnly(session_)) return readOnly();
    int result = session_->db.resize(bytes);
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
