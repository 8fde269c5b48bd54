// Kvo as a library: open or create a database file, walk and read its objects, make and
// change them through the operations the program's commands use, run its stored queries, roll
// up, export, optimize and resize. This header is all a program needs; link Kvo::kvo (CMake)
// or `pkg-config --libs kvo`.
//
// Errors come back as values: every operation that can fail gives a Result, holding either its
// value or an Error with the engine's result code and the message the program shows. Nothing
// throws.
//
// An Object is a handle: the database it belongs to and the object's id. It stays valid while
// its database is open and the object exists, across every call. optimize() and resize() move
// the records; a handle then finds its object again by id the next time it is used, so it
// costs one lookup, no more. A handle whose object is gone, or whose database was closed, is
// invalid: its reads give none, 0 or an empty text, and operations on it fail.
//
// Changes are made in the mapped file at once and made durable by commit() and by close();
// a database closed without commit() keeps them too, committed on closing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kvo::api {

// The ObjTypes and DataTypes, numbered as their system objects.
enum class ObjType : uint32_t {
    kNone = 0,
    kEntity = 60,
    kRef = 61,
    kIncRef = 62,
    kAlias = 63,
    kPropertyVirtual = 64,
    kPropertyStatic = 65,
};
enum class DataType : uint32_t {
    kNone = 0,
    kUnInitialized = 40,
    kNull = 41,
    kBoolean0 = 42,
    kBoolean1 = 43,
    kInteger = 44,
    kDecimal = 45,
    kDecimalPrecise = 46,
    kDateTime = 47,
    kText = 48,
    kBlob = 49,
};

// A date and time of day, to the second; years 100 to 9999.
struct DateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const DateTime&) const = default;
};

// A value: none (Null, UnInitialized or a BLOB), a truth value (Boolean0, Boolean1), an
// Integer, a number (Decimal, DecimalPrecise), a text in UTF-8, or a date.
using Value = std::variant<std::monostate, bool, int32_t, double, std::string, DateTime>;

struct Error {
    int code = 0;
    std::string message;
};

template <typename T>
class Result {
  public:
    Result(T value) : value_(std::move(value)) {}
    Result(Error error) : error_(std::move(error)) {}
    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    // Only when ok().
    const T& value() const& { return *value_; }
    T& value() & { return *value_; }
    T&& value() && { return std::move(*value_); }
    const Error& error() const { return error_; }

  private:
    std::optional<T> value_;
    Error error_;
};

struct Done {};
using Status = Result<Done>;

// The result codes of the errors the library makes itself; the others are the engine's.
enum ErrorCode : int {
    kInvalidObject = 1000,  // a handle without object, or of a closed database
    kNotAllowed = 1001,     // the operation does not apply to this object
    kBlocked = 1002,        // something still refers to what would be deleted
    kNoSpace = 1003,        // the database is full
};

class Object;
class Objects;
struct Session;

// Quantity-weighted statistics of a property's values over an assembly, as the program's
// roll-up reports them; for truth values, share is the weighted share of true values.
struct RollupStats {
    double sum = 0;
    int32_t count = 0;
    double average = 0;
    double minimum = 0;
    double maximum = 0;
    double standardDeviation = 0;
    bool truthValues = false;
    double share = 0;
};

class Object {
  public:
    Object() = default;
    bool valid() const;
    int32_t id() const;
    ObjType objType() const;
    DataType dataType() const;
    // The value the object shows: its own, or when it has none that of its class, and so on.
    Value value() const;
    // That value as the program writes it ("Red", "12", "3/7/2001 1:05:00 PM").
    std::string text() const;
    // The tree's label of the object ("Red", "->Red", ".Color=Red").
    std::string label() const;
    int32_t quantity() const;
    Object cls() const;
    Object parent() const;
    // Walked lazily in list order: the child list, or the instance list of the object as a
    // class (its instances, and the references, aliases and properties naming it).
    Objects children() const;
    Objects instances() const;
    // The object's own properties (its PropertyVirtual and PropertyStatic children).
    std::vector<Object> properties() const;
    // The property of class `propertyClass` the object has, its own or else one it inherits
    // from its classes; invalid when it has none.
    Object property(const Object& propertyClass) const;
    // The value of that property: the value of the object its value reference points at.
    Value propertyValue(const Object& propertyClass) const;
    // Points the object's own property of that class at `value` (an instance of the class),
    // as choosing a value in the program's value list does.
    Status setPropertyValue(const Object& propertyClass, const Object& value);

    // A value of its own, for an Entity or an Alias that is no system object; none makes it
    // Null. A text becomes the DataType it reads as (setText), or stays a text (setValue).
    Status setValue(const Value& value);
    Status setText(std::string_view text);
    Status setQuantity(int32_t quantity);

    bool operator==(const Object& other) const {
        return session_ == other.session_ && id_ == other.id_;
    }

  private:
    friend struct Access;
    std::shared_ptr<Session> session_;
    mutable void* record_ = nullptr;
    int32_t id_ = 0;
    mutable uint64_t generation_ = 0;
};

// A list of objects walked along its links as it is iterated.
class Objects {
  public:
    class iterator {
      public:
        using value_type = Object;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        const Object& operator*() const { return current_; }
        const Object* operator->() const { return &current_; }
        iterator& operator++();
        iterator operator++(int) {
            iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const iterator& other) const { return current_ == other.current_; }

      private:
        friend struct Access;
        Object current_;
        bool instances_ = false;
    };
    iterator begin() const { return first_; }
    iterator end() const { return {}; }

  private:
    friend struct Access;
    iterator first_;
};

class Database {
  public:
    static constexpr int64_t kDefaultSize = 1024000;

    // How open() takes the file: read-only never writes a byte of it, its journal or its
    // folder, so a file the user cannot write can be read; every change is then refused.
    enum class Mode { kReadWrite, kReadOnly };

    // Opens an existing database, or makes a new one of `size` bytes (which must not exist).
    static Result<Database> open(const std::string& path, Mode mode = Mode::kReadWrite);
    static Result<Database> create(const std::string& path, int64_t size = kDefaultSize);

    Database(Database&&) noexcept;
    Database& operator=(Database&&) noexcept;
    ~Database();
    // Commits what is left and closes the file; every handle becomes invalid.
    void close();
    bool isOpen() const;
    std::string path() const;
    // Makes the changes since the last commit durable as one step.
    Status commit();

    Object root() const;
    Object myData() const;
    Object queries() const;
    // The object with this id; invalid when there is none.
    Object object(int32_t id) const;

    // New objects, as the program's commands make them: a folder; a class with its folder,
    // Instances folder, alias and Null prototype (derived from `base`, Root when invalid); an
    // instance of a class with the structure the class gives; a property of `propertyClass`
    // whose value is `value` (the class's first instance when invalid); a reference and an
    // inclusion (refused when it would close a ring of inclusions).
    Result<Object> createFolder(const Object& parent, std::string_view name);
    Result<Object> createClass(const Object& place, std::string_view name, const Object& base = {});
    Result<Object> createInstance(const Object& cls, const Object& parent, int32_t quantity = 1);
    Result<Object> createProperty(const Object& owner, const Object& propertyClass,
                                  const Object& value = {}, bool isStatic = false);
    Result<Object> createRef(const Object& parent, const Object& target, int32_t quantity = 1);
    Result<Object> createIncRef(const Object& parent, const Object& target, int32_t quantity = 1);
    // Deletes the object with everything below it; refused, with nothing changed and the
    // object that blocks named, while something else still refers to it or to what it holds.
    Status remove(const Object& o);

    // The hits of a stored query (an instance of Query), in order.
    Result<std::vector<Object>> runQuery(const Object& query) const;
    // The roll-up of the values of properties of `propertyClass` below `assembly`.
    Result<RollupStats> rollup(const Object& assembly, const Object& propertyClass) const;
    // Writes the object and everything below it as V_I.xml or V_I.json into `folder` (empty:
    // the current folder); the path of the file written.
    Result<std::string> exportXml(const Object& o, const std::string& folder) const;
    Result<std::string> exportJson(const Object& o, const std::string& folder) const;

    // Compacts the file and lays every instance list out in order; records move.
    Status optimize();
    // Rewrites the database as a file of `bytes` bytes; records move.
    Status resize(int64_t bytes);

  private:
    explicit Database(std::shared_ptr<Session> session);
    std::shared_ptr<Session> session_;
};

// The library's version, as the project's.
std::string version();

}  // namespace kvo::api
