// Kvo as a library: open or create a database file, walk and read its objects, make and
// change them through the operations the program's commands use, run its stored queries, roll
// up, export, optimize and resize. This header is all a program needs; link Kvo::kvo (CMake)
// or `pkg-config --libs kvo`. It needs C++20, which both carry.
//
// Errors come back as values: every operation that can fail gives a [[nodiscard]] Result,
// holding either its value or an Error with a result code and the message the program shows.
// Nothing throws; Result::value() on an error ends the program with the error's message.
// A refused operation changes nothing; only a database that runs full (kNoSpace) while a value
// is stored can leave that value empty.
//
// Transactions. Changes are made in memory and become durable, all together, at commit();
// rollback() drops every change since the last commit. close() (and the destructor) commits
// what is left. The file is locked while it is open: a second open of it, by this process or
// another, is refused (kFileLocked) until it is closed; read-only opens may share it, and
// keep writers out while they are open. A read-only open of a file that another Kvo program
// holds for writing reads a snapshot of that program's last commit (snapshot() says which),
// which later commits leave as it is.
//
// Threads. A Database and its handles may be used from any thread, but by one at a time:
// nothing here locks. Different databases are independent.
//
// Handles. An Object is a handle: the database it belongs to and the object's id. It stays
// valid while its database is open and the object exists, across every call. optimize(),
// resize() and rollback() move or unmake records; a handle then finds its object again by id
// the next time it is used (a handle whose object rollback() unmade is invalid). A handle
// whose object is gone, or whose database was closed, is invalid: its reads give none, 0 or
// an empty text, and operations on it fail. Handles compare and hash by the database file and
// the id, which never change, so they can be kept in sets and maps.
//
// Values. A text is at most 255 UTF-16 code units (a character outside the Basic Multilingual
// Plane counts two) and holds no NUL; numbers are finite; dates lie in the years 100 to 9999,
// to the second; Integers and quantities are 32-bit (quantities from 0). A value outside these
// is refused with kBadValue, a text that would lose information in its conversion with kLossy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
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
class [[nodiscard]] Result {
  public:
    Result(T value) : value_(std::move(value)) {}
    Result(Error error) : error_(std::move(error)) {}
    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    // The value; on an error the program ends with the error's message on stderr.
    const T& value() const& { return checked(), *value_; }
    T& value() & { return checked(), *value_; }
    T&& value() && { return checked(), std::move(*value_); }
    // The error; code 0 and an empty message when ok().
    const Error& error() const { return error_; }

  private:
    void checked() const {
        if (value_) return;
        std::fprintf(stderr, "kvo: Result::value() of an error (%d): %s\n", error_.code,
                     error_.message.c_str());
        std::abort();
    }
    std::optional<T> value_;
    Error error_;
};

struct Done {};
using Status = Result<Done>;

// The result codes of the errors the library makes itself; the others are the engine's (the
// steps of creating, opening and resizing a file, and of exports).
enum ErrorCode : int {
    kInvalidObject = 1000,  // a handle without object, or of a closed database
    kNotAllowed = 1001,     // the operation does not apply to this object
    kBlocked = 1002,        // something still refers to what would be deleted
    kNoSpace = 1003,        // the database is full
    kBadValue = 1004,       // a value the database cannot hold, or one the object refuses
    kLossy = 1005,          // a text whose conversion would lose information
    kOtherDatabase = 1006,  // a handle of another database
    kReadOnly = 1007,       // a change of a database opened read-only
    kFileMissing = 1010,    // open(): no file at the path
    kFileLocked = 1011,     // open(): the file is open in this or another program
    kNotADatabase = 1012,   // open(): the file is not a Kvo database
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
    explicit operator bool() const { return valid(); }
    // The id the handle names, valid or not (0 for a handle of nothing).
    int32_t id() const { return id_; }
    ObjType objType() const;
    DataType dataType() const;
    // The value the object shows: its own, or when it has none that of its class, and so on.
    Value value() const;
    // That value as the program writes it ("Red", "12", "3/7/2001 13:05:00").
    std::string text() const;
    // The tree's label of the object ("Red", "->Red", ".Color=Red").
    std::string label() const;
    int32_t quantity() const;
    // The class (an instance's class, a reference's target, an alias's class, a property's
    // alias) and the parent; none when there is none or the handle is invalid.
    std::optional<Object> cls() const;
    std::optional<Object> parent() const;
    // Walked lazily in list order: the child list, or the instance list of the object as a
    // class (its instances, and the references, aliases and properties naming it; with
    // entitiesOnly its Entity instances alone, without the Null prototype a class is made
    // with).
    Objects children() const;
    Objects instances(bool entitiesOnly = false) const;
    // The first child whose text() is `text`; none when there is none.
    std::optional<Object> findChild(std::string_view text) const;
    // The object's own properties (its PropertyVirtual and PropertyStatic children).
    std::vector<Object> properties() const;
    // The property of class `propertyClass` the object has, its own or else one it inherits
    // from its classes; none when it has none.
    std::optional<Object> property(const Object& propertyClass) const;
    // The value of that property: the value of the object its value reference points at.
    Value propertyValue(const Object& propertyClass) const;
    // Points the object's own property of that class at `value`, an Entity instance of the
    // class, as choosing a value in the program's value list does.
    Status setPropertyValue(const Object& propertyClass, const Object& value);

    // A value of its own, for an Entity or an Alias that is no system object; none makes it
    // Null. setValue stores the value as its own type (a text stays a text); setText takes
    // the type the text reads as, as typing it in the program does ("12" an Integer, "1.5" a
    // Decimal, "3/7/2001" a date, "yes" a truth value), and refuses (kLossy) a text that would
    // not read back as typed ("12345678901", "1.2.3") unless kLossy is asked for, which stores
    // what the program stores (2147483647, 1.2).
    enum class Conversion { kExact, kLossy };
    Status setValue(const Value& value);
    Status setText(std::string_view text, Conversion conversion = Conversion::kExact);
    // From 0 to 2147483647, as the program's Edit Qty takes it; not for a property or a system
    // object.
    Status setQuantity(int32_t quantity);

    // The same object of the same database file.
    bool operator==(const Object& other) const;
    size_t hash() const;

  private:
    friend struct Access;
    std::shared_ptr<Session> session_;
    mutable void* record_ = nullptr;
    int32_t id_ = 0;
    mutable uint64_t generation_ = 0;
};

// A list of objects walked along its links as it is iterated. Removing the object a walk is
// at, or the next one, neither ends nor skips the walk; when both go before the walk moves on
// it has lost its place and ends, lost() telling so. A value change can move an instance
// within its class's list (the list is kept in order), and the walk then goes on from there.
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
        bool operator==(const iterator& other) const;
        // Whether the walk ended because the object it was at and the next one were gone.
        bool lost() const { return lost_; }

      private:
        friend struct Access;
        Object owner_;
        Object current_;
        int32_t nextId_ = 0;  // what followed current_ when the walk arrived there
        bool instances_ = false;
        bool entitiesOnly_ = false;
        bool lost_ = false;
    };
    iterator begin() const;
    iterator end() const { return {}; }
    // The number of objects the list holds now, counted along it.
    size_t size() const;
    bool empty() const { return begin() == end(); }

  private:
    friend struct Access;
    Object owner_;
    bool instances_ = false;
    bool entitiesOnly_ = false;
};

// Which state a read-only open holds of a file that another program had open for writing.
struct Snapshot {
    uint64_t commit = 0;      // names that program's last commit (a number of its own, no count)
    int64_t committedNs = 0;  // when the commit was made, in ns since 1970-01-01 00:00 UTC
};

// How importCsv reads a CSV file: as the window's Import CSV... offers it.
struct CsvOptions {
    char separator = 0;    // ',', ';' or '\t'; 0: the one the header row uses most
    int labelColumn = -1;  // from 0; -1: the column headed with the class's name, else the first
    bool createValues = false;     // a name no instance has makes a new value instead of refusing
    bool refuseUnmatched = false;  // a column that matches no property refuses the file
    Object parent;                 // where the instances go; invalid: the class's Instances folder
};

class Database {
  public:
    static constexpr int64_t kDefaultSize = 1024000;

    // How open() takes the file: read-only never writes a byte of it, its journal or its
    // folder, so a file the user cannot write can be read; every change is then refused.
    enum class Mode { kReadWrite, kReadOnly };

    // Opens an existing database, or makes a new one of `size` bytes (which must not exist).
    // open() refuses a missing file with kFileMissing, one open elsewhere with kFileLocked and
    // one that is no Kvo database with kNotADatabase; the other codes are the engine's.
    static Result<Database> open(const std::string& path, Mode mode = Mode::kReadWrite);
    static Result<Database> create(const std::string& path, int64_t size = kDefaultSize);

    Database(Database&&) noexcept;
    Database& operator=(Database&&) noexcept;
    ~Database();
    // Commits what is left and closes the file; every handle becomes invalid.
    void close();
    bool isOpen() const;
    std::string path() const;
    // The commit a read-only open reads of the program that held the file for writing; none
    // when no program held it, and for a writable open.
    std::optional<Snapshot> snapshot() const;
    // Makes the changes since the last commit durable as one step: after a crash the file
    // opens as it was before the commit or after it.
    Status commit();
    // Drops every change since the last commit (an optimize() since then included); handles
    // of objects made since then become invalid, the others find their objects again.
    Status rollback();

    Object root() const;
    Object myData() const;
    Object queries() const;
    // The object with this id; none when there is none.
    std::optional<Object> object(int32_t id) const;
    // The class (an object with an alias) whose text is `name`, the first in id order; none
    // when there is none.
    std::optional<Object> classNamed(std::string_view name) const;

    // New objects, as the program's commands make them: a folder; a class with its folder,
    // Instances folder, alias and Null prototype (derived from `base`, Root when invalid); an
    // instance of a class with the structure the class gives; a property of `propertyClass`
    // whose value is `value` (an Entity instance of the class; its first one when invalid),
    // refused when the owner has a property of that class already; a reference and an
    // inclusion (refused when it would close a ring of inclusions). Quantities are from 0.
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
    // The drawings of the program's "Show Structure..." as Graphviz DOT text, for `dot -Tsvg`
    // and the like: the assembly `o` with everything it includes, each part once, an edge per
    // inclusion labelled with its quantity, its leaf parts with their totals in the bill of
    // materials and a ring of inclusions marked in red; and the classes in `folder` (every user
    // class when it is no folder, or a handle of nothing) with their properties, the classes
    // that value them and their instance counts. A drawing holds at most 500 objects, and then
    // says how many it leaves out. Each node is named "o" and the id of its object.
    Result<std::string> assemblyDot(const Object& o) const;
    Result<std::string> classModelDot(const Object& folder = {}) const;

    // Makes each row of the CSV file at `path` an instance of `cls` as the window's Import
    // CSV... does (its label from one column, each property's value from the column headed
    // with it); the number of instances made. A file that does not fit is refused with
    // kBadValue, its first problems one per line with their line and column ("line 17, column
    // Weight: '12,5 kg' is not a number"), and changes nothing; a missing file gives
    // kFileMissing.
    Result<int64_t> importCsv(const std::string& path, const Object& cls,
                              const CsvOptions& options = {});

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

template <>
struct std::hash<kvo::api::Object> {
    size_t operator()(const kvo::api::Object& o) const { return o.hash(); }
};
