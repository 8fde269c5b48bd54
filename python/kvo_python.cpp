// The Python module kvo: the library's interface (kvo/kvo.h) with Python's habits. Values are
// None, bool, int, float, str and datetime.datetime; a failed operation raises kvo.Error (or
// one of its kinds) with the engine's message, its code in .code; a value of the wrong Python
// type raises TypeError, an int beyond 32 bits OverflowError. Children and instances are live
// views that can be walked and counted; a Database is a context manager that commits at the
// end of the block, rolls back when the block raises, and closes. Long calls release the GIL.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <datetime.h>

#include <filesystem>
#include <optional>

#include "kvo/kvo.h"

namespace py = pybind11;
using namespace kvo::api;
using Path = std::filesystem::path;

namespace {

// kvo.Error and its kinds; they live as long as the interpreter, which owns them through the
// module.
struct ErrorTypes {
    // All these pointers are null until defineErrors() fills them during module initialisation, so
    // raise() must not run before that. Each holds a reference of its own that is not given back,
    // which keeps the type alive even if a script deletes the name from the module.
    PyObject* error = nullptr;
    PyObject* badValue = nullptr;
    PyObject* fileMissing = nullptr;
    PyObject* fileLocked = nullptr;
    PyObject* notADatabase = nullptr;
    PyObject* readOnly = nullptr;
};
ErrorTypes errorTypes;

// Maps an engine code to a Python type, as a borrowed pointer. Several codes may share a type:
// kBadValue and kLossy both become BadValueError. A code without a case, such as kInvalidObject,
// falls to kvo.Error, and callers can still tell it apart by .code.
PyObject* errorTypeFor(int code) {
    switch (code) {
        case kBadValue:
        case kLossy:
            return errorTypes.badValue;
        case kFileMissing:
            return errorTypes.fileMissing;
        case kFileLocked:
            return errorTypes.fileLocked;
        case kNotADatabase:
            return errorTypes.notADatabase;
        case kReadOnly:
            return errorTypes.readOnly;
        default:
            return errorTypes.error;
    }
}

// Turns an engine error into a pending Python exception and throws the C++ exception that pybind11
// hands back to the interpreter. It creates Python objects, so the GIL must be held: call it after
// released() has returned, not inside the call given to it.
[[noreturn]] void raise(const Error& error) {
    PyObject* type = errorTypeFor(error.code);
    // The instance is made here, by calling the type with the message, because .code has to be set
    // on it before it is raised. PyErr_SetString would leave no instance to put the code on.
    py::object exception = py::reinterpret_borrow<py::object>(type)(error.message);
    exception.attr("code") = error.code;
    // The order matters: error_already_set takes over the error that is pending when it is
    // constructed, so the error must be set first.
    PyErr_SetObject(type, exception.ptr());
    throw py::error_already_set();
}

// Unwraps a Result: the value is moved out on success, and a failure leaves as a Python exception,
// so the bindings need no error branch of their own. It takes the Result by value, which lets it
// move from it.
template <typename T>
T take(Result<T> result) {
    if (!result) raise(result.error());
    return std::move(result).value();
}

// The counterpart of take() for operations that give back a Status and no value.
void check(const Status& status) {
    if (!status) raise(status.error());
}

// Runs a long call of the library without the GIL, so that other Python threads run meanwhile.
template <typename F>
auto released(F&& call) {
    // The guard takes the GIL back when the scope ends, also when the call throws. The result is
    // built before that, still without the GIL, so the call must neither touch Python objects nor
    // return one. Hence the callers' pattern take(released(...)): the work runs inside, and the
    // error is raised outside, with the GIL held again.
    py::gil_scoped_release release;
    return call();
}

// A Python int as a 32-bit value: OverflowError beyond that range, TypeError for another type.
int32_t checkedInt32(const py::handle& value, const char* what) {
    // Python's bool is a subclass of int and passes this test, so True counts as 1 here. Where the
    // difference matters, as in fromPython(), bool has to be sorted out before the call.
    if (!PyLong_Check(value.ptr()))
        throw py::type_error(std::string(what) + " is an int, not " +
                             std::string(py::str(value.get_type().attr("__name__"))));
    int overflow = 0;
    // Beyond 64 bits this gives -1 and sets overflow, without raising. So both tests below are
    // needed: 2**31 fits a long long and fails the range test, while 2**70 comes back as -1, which
    // would pass for a valid value if overflow were not looked at.
    long long v = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (!overflow && v >= INT32_MIN && v <= INT32_MAX) return static_cast<int32_t>(v);
    std::string message =
        std::string(what) +
        " is a 32-bit signed integer (-2147483648 to 2147483647): " + std::string(py::str(value)) +
        " is out of range";
    // The error is set by hand to get exactly OverflowError; error_already_set then carries it out
    // through pybind11.
    PyErr_SetString(PyExc_OverflowError, message.c_str());
    throw py::error_already_set();
}

// Converts an engine value by visiting the variant. Every overload returns py::object because
// std::visit needs one common return type; a new alternative in Value needs an overload here and a
// branch in fromPython().
py::object toPython(const Value& value) {
    struct Convert {
        py::object operator()(std::monostate) const { return py::none(); }
        py::object operator()(bool v) const { return py::bool_(v); }
        py::object operator()(int32_t v) const { return py::int_(v); }
        py::object operator()(double v) const { return py::float_(v); }
        // The bytes are decoded as UTF-8 to make the Python string.
        py::object operator()(const std::string& v) const { return py::str(v); }
        py::object operator()(const DateTime& v) const {
            // The C API returns a new reference, so it is stolen, not borrowed; borrowing would
            // leak one datetime per call. The result has no tzinfo and zero microseconds, which
            // matches what dateTimeOf() stores.
            return py::reinterpret_steal<py::object>(
                PyDateTime_FromDateAndTime(v.year, v.month, v.day, v.hour, v.minute, v.second, 0));
        }
    };
    return std::visit(Convert{}, value);
}

// A datetime as the database keeps it: to the second, in local time (an aware datetime is
// converted to the local time it stands for); a date is its midnight.
DateTime dateTimeOf(const py::handle& value) {
    // The caller must have checked that the value is a date or a datetime, since the GET macros
    // read the object's memory without testing its type. A datetime is also a date, so the test is
    // for the narrower type: date(2024, 3, 5) leaves here as 2024-03-05 00:00:00.
    if (!PyDateTime_Check(value.ptr()))
        return {PyDateTime_GET_YEAR(value.ptr()),
                PyDateTime_GET_MONTH(value.ptr()),
                PyDateTime_GET_DAY(value.ptr()),
                0,
                0,
                0};
    // This holds either the original object or the one astimezone() makes. The raw pointer d below
    // borrows from it, so it must live until the fields have been read.
    py::object local = py::reinterpret_borrow<py::object>(value);
    // Without an argument astimezone() converts to the system's local zone: 12:00 UTC on a machine
    // two hours ahead is stored as 14:00. The offset itself is not kept. A datetime without tzinfo
    // is taken as local time already and passes unchanged.
    if (!local.attr("tzinfo").is_none()) local = local.attr("astimezone")();
    PyObject* d = local.ptr();
    // A fraction of a second is refused, not cut off, so that a value reads back equal to what was
    // set: 10:00:00 is accepted, 10:00:00.5 raises BadValueError. The message shows the value as
    // the caller gave it, before the conversion to local time.
    if (PyDateTime_DATE_GET_MICROSECOND(d) != 0)
        raise(Error{kBadValue, "A date is kept to the second: " + std::string(py::str(value)) +
                                   " has microseconds (replace(microsecond=0) drops them)."});
    return {PyDateTime_GET_YEAR(d),        PyDateTime_GET_MONTH(d),
            PyDateTime_GET_DAY(d),         PyDateTime_DATE_GET_HOUR(d),
            PyDateTime_DATE_GET_MINUTE(d), PyDateTime_DATE_GET_SECOND(d)};
}

// Picks the engine type from the Python type alone, first match wins, so the order of the tests is
// part of the result. It runs before the library is called, and a value of an unsupported type
// therefore raises TypeError with nothing changed.
Value fromPython(const py::handle& value) {
    if (value.is_none()) return std::monostate{};
    // This has to come before the int test: bool is a subclass of int, and True would otherwise be
    // stored as the Integer 1.
    if (py::isinstance<py::bool_>(value)) return value.cast<bool>();
    // An int that does not fit raises OverflowError; it does not fall through to float, which
    // would change its type without a word.
    if (py::isinstance<py::int_>(value)) return checkedInt32(value, "An Integer value");
    if (py::isinstance<py::float_>(value)) return value.cast<double>();
    if (py::isinstance<py::str>(value)) return value.cast<std::string>();
    // PyDate_Check accepts datetime too, because it is a subclass of date; dateTimeOf() tells the
    // two apart.
    if (PyDate_Check(value.ptr())) return dateTimeOf(value);
    throw py::type_error("a value is None, bool, int, float, str or datetime.datetime, not " +
                         std::string(py::str(value.get_type().attr("__name__"))));
}

// A walk over a child or instance list, moving on as Python asks for the next object: after
// the loop's body, so that removing the object it gave, or the next one, skips nothing.
struct ObjectIterator {
    // A member of its own, so the walk does not depend on the Python Objects it was started from.
    // The walk's first position is taken from this member.
    Objects list;
    Objects::iterator current;
    // Tells the first call, which must take begin(), from the later ones, which must step on.
    // Until it is true, current holds no position.
    bool started = false;
    // Steps first and reads second. With a list A, B, the first call gives A, the second moves on
    // to B, and the third moves to the end and stops. Moving on before returning A would fix the
    // next position too early, while the loop's body may still change the list.
    Object next() {
        if (started)
            ++current;
        else
            current = list.begin();
        started = true;
        if (current != list.end()) return *current;
        // A lost iterator also compares equal to end(), so the two must be told apart here.
        // Without this test a walk that lost its place would look like a finished one, and the
        // caller would miss the rest of the list unknowingly.
        if (current.lost())
            raise(Error{kInvalidObject,
                        "The walk lost its place: the object it was at and the next one are "
                        "gone from the list."});
        // pybind11 turns this into Python's StopIteration, which ends a for loop quietly.
        throw py::stop_iteration();
    }
};

// Uses Python's own repr, so quotes, line breaks and control characters in a text come out escaped
// as a Python programmer expects.
std::string quoted(const std::string& text) {
    return py::repr(py::str(text));
}

std::string repr(const Object& o) {
    std::string id = std::to_string(o.id());
    // The id can be read of a gone object, but its text and class cannot be relied on, so this
    // return comes before they are asked for. A repr thus works on any handle, for instance in a
    // debugger after a rollback.
    if (!o.valid()) return "<kvo.Object " + id + " (gone)>";
    std::string shown = "<kvo.Object " + id + " " + quoted(o.text());
    // The class is added when there is one: an object 12 with the text Bolt and the class Part
    // shows as <kvo.Object 12 'Bolt' Part>. The class name is not quoted.
    if (std::optional<Object> cls = o.cls()) shown += " " + cls->text();
    return shown + ">";
}

std::string repr(const Database& d) {
    return "<kvo.Database " + quoted(d.path()) + (d.isOpen() ? "" : " (closed)") + ">";
}

// The Python name open is bound to this function. The path is a C++ object by now, so it can be
// turned into a string without the GIL; a failure is raised by take() once the GIL is back.
Database openAt(const Path& path, bool readonly) {
    Database::Mode mode = readonly ? Database::Mode::kReadOnly : Database::Mode::kReadWrite;
    return take(released([&] { return Database::open(path.string(), mode); }));
}

// Ends a with block. The binding returns None, which Python reads as "do not suppress", so an
// exception from the block goes on to the caller.
void exitBlock(Database& d, const py::object& exceptionType) {
    // The block may have closed the database itself; then there is nothing left to commit or roll
    // back, and that is no error.
    if (!d.isOpen()) return;
    if (exceptionType.is_none()) {
        // The status is kept and checked after close(). Raising here at once would leave the file
        // open when the commit fails.
        Status committed = d.commit();
        d.close();
        check(committed);
        return;
    }
    (void)d.rollback();  // the block's own exception is the one to raise
    // The rollback above must come before this, because close() commits what is left: in the other
    // order the changes of a failed block would become durable.
    d.close();
}

// Creates an exception type and publishes it in the module. The bases may be one class or a tuple
// of classes. The module attribute takes a second reference, and the first goes to the caller with
// the returned pointer.
PyObject* newError(py::module_& m, const char* name, const char* doc, PyObject* bases) {
    PyObject* type =
        PyErr_NewExceptionWithDoc((std::string("kvo.") + name).c_str(), doc, bases, nullptr);
    m.attr(name) = py::reinterpret_borrow<py::object>(type);
    return type;
}

void defineErrors(py::module_& m) {
    // This must be the first type made: the others name it as their base, and a null pointer there
    // would break them.
    errorTypes.error = newError(
        m, "Error", "A failed operation: the engine's message, and its result code in .code.",
        PyExc_RuntimeError);
    // Makes a type with two bases, so a script can catch it either as kvo.Error or as the usual
    // Python exception: a BadValueError is caught by "except ValueError" as well. The tuple needs
    // to live just for the call, as the new type keeps its own reference to its bases.
    auto kind = [&](const char* name, const char* doc, PyObject* builtin) {
        py::tuple bases = py::make_tuple(py::handle(errorTypes.error), py::handle(builtin));
        return newError(m, name, doc, bases.ptr());
    };
    errorTypes.badValue = kind("BadValueError",
                               "A value the database cannot hold (NaN, a NUL, a date outside "
                               "years 100 to 9999, a text over 255 UTF-16 code units), or a "
                               "text that would not read back as typed.",
                               PyExc_ValueError);
    // FileNotFoundError is itself an OSError, so "except OSError" catches all three failures to
    // open a file defined here: missing, locked and not a database.
    errorTypes.fileMissing =
        kind("FileMissingError", "open(): there is no file at the path.", PyExc_FileNotFoundError);
    errorTypes.fileLocked = kind(
        "FileLockedError", "open(): the file is open in this or another program.", PyExc_OSError);
    errorTypes.notADatabase =
        kind("NotADatabaseError", "open(): the file is not a Kvo database.", PyExc_OSError);
    // No builtin is paired with this one, so the single base is passed directly and not through
    // kind().
    errorTypes.readOnly = newError(
        m, "ReadOnlyError", "A change of a database opened with readonly=True.", errorTypes.error);
}

// The commit a read-only open reads of the program that holds the file, its time as an aware
// datetime in UTC.
void defineSnapshot(py::module_& m) {
    // No constructor is bound, so a script cannot make a Snapshot; it gets one from
    // Database.snapshot. The same holds for the other classes here, which scripts get as results
    // of calls.
    py::class_<Snapshot>(m, "Snapshot",
                         "Which commit a read-only open reads of the program that has the file "
                         "open for writing.")
        .def_readonly("commit", &Snapshot::commit,
                      "A number that names the commit (of its own: no count).")
        .def_property_readonly(
            "time",
            [](const Snapshot& s) {
                py::module_ datetime = py::module_::import("datetime");
                py::object utc = datetime.attr("timezone").attr("utc");
                // The whole seconds go through fromtimestamp() as an integer and the fraction is
                // added after. A single float of seconds would not hold a present-day time exactly
                // to the microsecond.
                py::object seconds = datetime.attr("datetime")
                                         .attr("fromtimestamp")(s.committedNs / 1'000'000'000, utc);
                // The remainder below one second, in nanoseconds, is cut to microseconds, the
                // finest a datetime holds: 1,700,000,000,123,456,789 gives 1,700,000,000 seconds
                // and 123,456 microseconds, and the last 789 nanoseconds are dropped.
                return seconds.attr("replace")(py::arg("microsecond") =
                                                   s.committedNs % 1'000'000'000 / 1000);
            },
            "When the commit was made (a datetime in UTC).")
        .def("__repr__", [](const Snapshot& s) {
            return "<kvo.Snapshot of commit " + std::to_string(s.commit) + ">";
        });
}

void defineEnums(py::module_& m) {
    // The names are used through the type, as in kvo.ObjType.Entity. None_ carries an underscore
    // because None is a Python keyword and could not be written after the dot.
    py::enum_<ObjType>(m, "ObjType",
                       "What an object is: an Entity, a Ref, an IncRef, an Alias or a property.")
        .value("Entity", ObjType::kEntity)
        .value("Ref", ObjType::kRef)
        .value("IncRef", ObjType::kIncRef)
        .value("Alias", ObjType::kAlias)
        .value("PropertyVirtual", ObjType::kPropertyVirtual)
        .value("PropertyStatic", ObjType::kPropertyStatic)
        .value("None_", ObjType::kNone);
    // Null and None_ are two different entries, and neither is Python's None, so scripts must
    // compare with the enum and not with "is None".
    py::enum_<DataType>(m, "DataType", "The type of an object's own value.")
        .value("UnInitialized", DataType::kUnInitialized)
        .value("Null", DataType::kNull)
        .value("Boolean0", DataType::kBoolean0)
        .value("Boolean1", DataType::kBoolean1)
        .value("Integer", DataType::kInteger)
        .value("Decimal", DataType::kDecimal)
        .value("DecimalPrecise", DataType::kDecimalPrecise)
        .value("DateTime", DataType::kDateTime)
        .value("Text", DataType::kText)
        .value("BLOB", DataType::kBlob)
        .value("None_", DataType::kNone);
}

void defineLists(py::module_& m) {
    // __iter__ gives back the same Python object, since pybind11 finds the one that already wraps
    // this iterator. A for loop over a half-used iterator therefore continues it and does not
    // start again.
    py::class_<ObjectIterator>(m, "ObjectIterator", "Walks a child or instance list in order.")
        .def("__iter__", [](ObjectIterator& it) -> ObjectIterator& { return it; })
        .def("__next__", &ObjectIterator::next);
    py::class_<Objects>(m, "Objects",
                        "A child or instance list as it is now: iterate it (each walk starts "
                        "afresh; removing the object a walk is at, or the next one, skips "
                        "nothing) or count it with len().")
        .def("__iter__",
             [](const Objects& list) {
                 // Each walk gets its own copy of the list and its own position, so nested loops
                 // over one Objects do not disturb each other. The position stays empty until the
                 // first next().
                 return ObjectIterator{list, {}, false};
             })
        .def("__len__", &Objects::size)
        .def("__bool__", [](const Objects& list) { return !list.empty(); });

    // The fields are plain results of one roll-up, bound read-only; a later change of the database
    // does not alter them, and rollup() has to be called again.
    py::class_<RollupStats>(m, "RollupStats",
                            "Quantity-weighted statistics of a property's values.")
        .def_readonly("sum", &RollupStats::sum)
        .def_readonly("count", &RollupStats::count)
        .def_readonly("average", &RollupStats::average)
        .def_readonly("minimum", &RollupStats::minimum)
        .def_readonly("maximum", &RollupStats::maximum)
        .def_readonly("standard_deviation", &RollupStats::standardDeviation)
        .def_readonly("truth_values", &RollupStats::truthValues)
        .def_readonly("share", &RollupStats::share)
        .def("__repr__", [](const RollupStats& s) {
            return "<kvo.RollupStats sum=" + std::to_string(s.sum) +
                   " count=" + std::to_string(s.count) + ">";
        });
}

void defineObject(py::module_& m) {
    // Optional results of the library become None in Python through pybind11/stl.h. The value
    // setter converts before it stores, so a wrong type leaves the object as it was. __hash__ is
    // bound beside __eq__ because a class that defines equality alone is not hashable in Python,
    // and handles could then not be put in a set or used as dictionary keys.
    py::class_<Object>(m, "Object",
                       "A handle of an object: valid (and true) while its database is open and "
                       "the object exists, across every call (after optimize(), resize() or "
                       "rollback() it finds its object again by id). Handles are equal and "
                       "hash alike when they name the same object of the same file, whatever "
                       "happens to it.")
        .def_property_readonly("valid", &Object::valid, "Whether the object is there.")
        .def_property_readonly("id", &Object::id, "The object's id, valid or not.")
        .def_property_readonly("obj_type", &Object::objType, "Its ObjType.")
        .def_property_readonly("data_type", &Object::dataType, "The DataType of its own value.")
        .def_property(
            "value", [](const Object& o) { return toPython(o.value()); },
            [](Object& o, const py::handle& v) { check(o.setValue(fromPython(v))); },
            "The value the object shows (its own, or its class's); setting it stores None, "
            "bool, int (32 bits), float (finite), str (at most 255 UTF-16 code units, no NUL) "
            "or datetime (years 100 to 9999, to the second; an aware one as the local time "
            "it stands for) as that type.")
        .def_property(
            "text", &Object::text, [](Object& o, const std::string& t) { check(o.setText(t)); },
            "The value as the program writes it; setting it takes the type the text reads "
            "as, as typing it in the program does, and refuses a text that would not read "
            "back as typed (see set_text).")
        .def(
            "set_text",
            [](Object& o, const std::string& text, bool lossy) {
                check(o.setText(text,
                                lossy ? Object::Conversion::kLossy : Object::Conversion::kExact));
            },
            py::arg("text"), py::arg("lossy") = false,
            "Sets the value from a text as typing it in the program does; a text that would "
            "not read back as typed ('12345678901', '1.2.3') raises BadValueError unless "
            "lossy=True, which stores what the program stores (2147483647, 1.2).")
        .def_property_readonly("label", &Object::label, "The tree's label of the object.")
        .def_property(
            "quantity", &Object::quantity,
            [](Object& o, const py::handle& q) {
                // The setter takes any Python object and checks it here. With a C++ int parameter
                // pybind11 itself would refuse a number too large, and with TypeError where this
                // module promises OverflowError. A negative number such as -1 passes this check
                // and is left to setQuantity() to judge.
                check(o.setQuantity(checkedInt32(q, "A quantity")));
            },
            "How many of it its parent holds, from 0 to 2147483647.")
        .def_property_readonly("cls", &Object::cls,
                               "Its class (an instance's class, a reference's target, a "
                               "property's alias), or None.")
        .def_property_readonly("parent", &Object::parent, "Its parent, or None.")
        .def("children", &Object::children, "The child list, in order.")
        .def("instances", &Object::instances, py::arg("entities_only") = false,
             "The instance list of the object as a class, in order; with entities_only=True "
             "its Entity instances alone, without the class's Null prototype.")
        .def("find_child", &Object::findChild, py::arg("text"),
             "The first child whose text is the one given, or None.")
        .def("properties", &Object::properties, "The object's own properties.")
        .def("property", &Object::property, py::arg("property_class"),
             "The property of that class the object has or inherits, or None.")
        .def(
            "set_property_value",
            [](Object& o, const Object& k, const Object& v) { check(o.setPropertyValue(k, v)); },
            py::arg("property_class"), py::arg("value"),
            "Points the object's own property of that class at the value given, an Entity "
            "instance of the class.")
        .def(
            "property_value",
            [](const Object& o, const Object& k) { return toPython(o.propertyValue(k)); },
            py::arg("property_class"), "The value of that property, or None.")
        .def("__bool__", &Object::valid)
        .def("__eq__",
             [](const Object& o, const py::object& other) -> py::object {
                 // NotImplemented lets Python ask the other operand and then fall back on
                 // identity, so comparing a handle with 5 gives False and raises nothing. Python
                 // derives != from this method as well.
                 if (!py::isinstance<Object>(other))
                     return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                 return py::bool_(o == other.cast<const Object&>());
             })
        .def("__hash__", &Object::hash)
        .def("__repr__", py::overload_cast<const Object&>(&repr));
}

// The class is passed by reference and extended by three functions in turn, which all add to the
// same Python type. __enter__ returns the database itself, so the name after "as" is the object
// that open() gave.
void defineDatabase(py::class_<Database>& c) {
    c.def("__enter__", [](Database& d) -> Database& { return d; })
        .def(
            "__exit__",
            [](Database& d, const py::object& type, const py::object&, const py::object&) {
                exitBlock(d, type);
            },
            py::arg("exc_type"), py::arg("exc_value"), py::arg("traceback"),
            "Commits when the block ends normally, rolls back when it raises, then closes.")
        .def("close", &Database::close, "Commits what is left and closes the file.")
        .def_property_readonly("is_open", &Database::isOpen, "Whether the file is open.")
        .def_property_readonly("path", &Database::path, "The path it was opened with.")
        .def_property_readonly("snapshot", &Database::snapshot,
                               "Opened read-only while another program had the file open for "
                               "writing: the kvo.Snapshot of that program's commit it reads; "
                               "else None.")
        .def(
            "commit", [](Database& d) { check(d.commit()); },
            "Makes the changes since the last commit durable, all together.")
        .def(
            "rollback", [](Database& d) { check(d.rollback()); },
            "Drops every change since the last commit; handles of objects made since then "
            "become invalid.")
        .def_property_readonly("root", &Database::root, "The Root object.")
        .def_property_readonly("my_data", &Database::myData, "The MyData folder.")
        .def_property_readonly("queries", &Database::queries, "The Queries folder.")
        .def(
            "object",
            [](const Database& d, const py::int_& id) {
                // The py::int_ parameter makes pybind11 reject other types before this runs; the
                // range is checked here, so an id of 2**31 raises OverflowError and does not wrap
                // round to another object's id.
                return d.object(checkedInt32(id, "An id"));
            },
            py::arg("id"), "The object with this id, or None.")
        .def("class_named", &Database::classNamed, py::arg("name"),
             "The class whose text is the name given (the lowest id), or None.")
        .def("__repr__", [](const Database& d) { return repr(d); });
}

// Mind the order of the arguments: create_instance() takes the class first and the parent second,
// while the two reference calls take the parent first. All are of type Object, so a swapped pair
// is not caught by the type check.
void defineCreation(py::class_<Database>& c) {
    c.def(
         "create_folder",
         [](Database& d, const Object& parent, const std::string& name) {
             return take(d.createFolder(parent, name));
         },
         py::arg("parent"), py::arg("name"), "A folder under the parent.")
        .def(
            "create_class",
            [](Database& d, const Object& place, const std::string& name,
               const std::optional<Object>& base) {
                // None arrives as an empty optional and is passed on as a default Object, which is
                // how these bindings tell the library that no object was given. The optional
                // value, parent and folder arguments further down do the same.
                return take(d.createClass(place, name, base.value_or(Object())));
            },
            py::arg("place"), py::arg("name"), py::arg("base") = py::none(),
            "A class with its folder, Instances folder, alias and Null prototype, derived from "
            "base (Root when None).")
        .def(
            "create_instance",
            [](Database& d, const Object& cls, const Object& parent, const py::int_& qty) {
                // The quantity is checked while the arguments are evaluated, so a number out of
                // range raises before the library is called and no instance is made.
                return take(d.createInstance(cls, parent, checkedInt32(qty, "A quantity")));
            },
            py::arg("cls"), py::arg("parent"), py::arg("quantity") = 1,
            "An instance of the class under the parent, with the structure the class gives.")
        .def(
            "create_property",
            [](Database& d, const Object& owner, const Object& k,
               const std::optional<Object>& value, bool isStatic) {
                return take(d.createProperty(owner, k, value.value_or(Object()), isStatic));
            },
            py::arg("owner"), py::arg("property_class"), py::arg("value") = py::none(),
            py::arg("static") = false,
            "A property of the class on the owner, valued with an Entity instance of the class "
            "(its first one when None); refused when the owner has one of that class.")
        .def(
            "create_ref",
            [](Database& d, const Object& parent, const Object& target, const py::int_& qty) {
                return take(d.createRef(parent, target, checkedInt32(qty, "A quantity")));
            },
            py::arg("parent"), py::arg("target"), py::arg("quantity") = 1,
            "A reference to the target under the parent.")
        .def(
            "create_incref",
            [](Database& d, const Object& parent, const Object& target, const py::int_& qty) {
                return take(d.createIncRef(parent, target, checkedInt32(qty, "A quantity")));
            },
            py::arg("parent"), py::arg("target"), py::arg("quantity") = 1,
            "An inclusion of the target under the parent; refused when it would close a ring.")
        .def(
            "remove", [](Database& d, const Object& o) { check(d.remove(o)); }, py::arg("object"),
            "Deletes the object and everything below it; refused while something else refers "
            "to it.");
}

// Binds the calls that may take long. Those that go through released() use C++ values alone inside
// the inner lambda; anything that needs Python has to be done before it or after it. The two
// drawing calls return text and keep the GIL throughout.
void defineWork(py::class_<Database>& c) {
    c.def(
         "run_query",
         [](const Database& d, const Object& q) {
             return take(released([&] { return d.runQuery(q); }));
         },
         py::arg("query"), "The hits of a stored query, in order.")
        .def(
            "rollup",
            [](const Database& d, const Object& s, const Object& k) {
                return take(released([&] { return d.rollup(s, k); }));
            },
            py::arg("assembly"), py::arg("property_class"),
            "The quantity-weighted roll-up of the values of that property class below the "
            "assembly.")
        .def(
            "export_xml",
            [](const Database& d, const Object& o, const Path& folder) {
                return take(released([&] { return d.exportXml(o, folder.string()); }));
            },
            py::arg("object"), py::arg("folder") = Path(),
            "Writes the object and everything below it as XML into the folder (the current "
            "one by default); the path of the file.")
        .def(
            "export_json",
            [](const Database& d, const Object& o, const Path& folder) {
                return take(released([&] { return d.exportJson(o, folder.string()); }));
            },
            py::arg("object"), py::arg("folder") = Path(),
            "Writes the object and everything below it as JSON into the folder; the path of "
            "the file.")
        .def(
            "import_csv",
            [](Database& d, const Path& path, const Object& cls, bool createValues,
               const std::optional<Object>& parent, const std::optional<std::string>& separator,
               const std::optional<int>& labelColumn, bool refuseUnmatched) {
                // Starts from the library's defaults. The separator and the label column are
                // overwritten only when the caller gives them, so None means the default of
                // CsvOptions and not a value of its own.
                CsvOptions options;
                options.createValues = createValues;
                options.refuseUnmatched = refuseUnmatched;
                options.parent = parent.value_or(Object());
                if (separator) {
                    // The whole string is compared, so an empty one or one of several characters,
                    // such as ",;", is refused here. That is what makes taking the first character
                    // below valid.
                    if (*separator != "," && *separator != ";" && *separator != "\t")
                        throw py::value_error("The separator is ',', ';' or '\\t'.");
                    options.separator = (*separator)[0];
                }
                if (labelColumn) {
                    // Column 0 is the first one and is allowed. These two argument errors raise a
                    // plain ValueError, before the file is opened, and not kvo.BadValueError, so
                    // they have no .code.
                    if (*labelColumn < 0) throw py::value_error("A column is counted from 0.");
                    options.labelColumn = *labelColumn;
                }
                // All options are complete C++ values by now, which is why the import can run
                // without the GIL.
                return take(released([&] { return d.importCsv(path.string(), cls, options); }));
            },
            py::arg("path"), py::arg("cls"), py::arg("create_values") = false,
            py::arg("parent") = py::none(), py::arg("separator") = py::none(),
            py::arg("label_column") = py::none(), py::arg("refuse_unmatched") = false,
            "Makes each row of the CSV file an instance of the class, as the program's Import "
            "CSV... does: the label from the column headed with the class's name (else the "
            "first, or label_column from 0), each property's value from the column headed with "
            "it; with create_values a name no instance has makes a new value. The number made; "
            "a file that does not fit raises BadValueError naming its first problems, and "
            "changes nothing.")
        .def(
            "assembly_dot",
            [](const Database& d, const Object& o) { return take(d.assemblyDot(o)); },
            py::arg("object"),
            "The drawing of the assembly and everything it includes, as Graphviz DOT text.")
        .def(
            "class_model_dot",
            [](const Database& d, const std::optional<Object>& folder) {
                return take(d.classModelDot(folder.value_or(Object())));
            },
            py::arg("folder") = py::none(),
            "The drawing of the classes in the folder (every user class when None), as Graphviz "
            "DOT text.")
        .def(
            "optimize", [](Database& d) { check(released([&] { return d.optimize(); })); },
            "Compacts the file and lays every instance list out in order, and commits.")
        .def(
            "resize",
            [](Database& d, int64_t bytes) { check(released([&] { return d.resize(bytes); })); },
            py::arg("bytes"), "Rewrites the database as a file of that many bytes.");
}

}  // namespace

PYBIND11_MODULE(kvo, m) {
    // Loads the datetime C API. PyDateTime_Check, PyDate_Check and PyDateTime_FromDateAndTime go
    // through a pointer that is null until this has run, so it must come before any value is
    // converted.
    PyDateTime_IMPORT;
    m.doc() =
        "Kvo, the object database, from Python: kvo.open(path) or kvo.create(path) gives a "
        "Database, best used in a with block, which commits when the block ends normally, "
        "rolls back when it raises, and closes.";
    // The error types come first because raise() depends on them. The classes follow in an order
    // that has Object and the lists registered before the Database methods are bound, so that the
    // signatures in Python's help show their Python names.
    defineErrors(m);
    defineSnapshot(m);
    m.attr("__version__") = version();
    defineEnums(m);
    defineLists(m);
    defineObject(m);
    // The class is created once, here, and filled by the three calls below. Constructing it again
    // under the same name would fail, as pybind11 refuses to register a type twice.
    py::class_<Database> database(m, "Database",
                                  "An open database file. Changes become durable at commit() "
                                  "and are dropped by rollback(); close() commits what is left.");
    defineDatabase(database);
    defineCreation(database);
    defineWork(database);

    m.def("open", &openAt, py::arg("path"), py::arg("readonly") = false,
          "Opens an existing database (a str or os.PathLike path); with readonly=True without "
          "writing to the file, its journal or its folder, every change refused "
          "(kvo.ReadOnlyError), and beside a program that has the file open for writing as "
          "that program's last commit (Database.snapshot).");
    m.def(
        "create",
        [](const Path& path, int64_t size) {
            // As in openAt(), the file is made without the GIL and a failure is raised after it is
            // back. The default size is turned into a Python int when the module is loaded.
            return take(released([&] { return Database::create(path.string(), size); }));
        },
        py::arg("path"), py::arg("size") = Database::kDefaultSize,
        "Makes a new database of `size` bytes and opens it.");
}
