// The Python module kvo: the library's interface (kvo/kvo.h) with Python's habits. Values are
// None, bool, int, float, str and datetime.datetime; a failed operation raises kvo.Error with
// the engine's message (its code in .code); children and instances are iterators; a Database
// is a context manager that closes the database at the end of the block.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <datetime.h>

#include "kvo/kvo.h"

namespace py = pybind11;
using namespace kvo::api;

namespace {

// kvo.Error; it lives as long as the interpreter, which owns it through the module.
PyObject* errorType = nullptr;

[[noreturn]] void raise(const Error& error) {
    py::object exception = py::reinterpret_borrow<py::object>(errorType)(error.message);
    exception.attr("code") = error.code;
    PyErr_SetObject(errorType, exception.ptr());
    throw py::error_already_set();
}

template <typename T>
T take(Result<T> result) {
    if (!result) raise(result.error());
    return std::move(result).value();
}

void check(const Status& status) {
    if (!status) raise(status.error());
}

py::object toPython(const Value& value) {
    struct Convert {
        py::object operator()(std::monostate) const { return py::none(); }
        py::object operator()(bool v) const { return py::bool_(v); }
        py::object operator()(int32_t v) const { return py::int_(v); }
        py::object operator()(double v) const { return py::float_(v); }
        py::object operator()(const std::string& v) const { return py::str(v); }
        py::object operator()(const DateTime& v) const {
            return py::reinterpret_steal<py::object>(
                PyDateTime_FromDateAndTime(v.year, v.month, v.day, v.hour, v.minute, v.second, 0));
        }
    };
    return std::visit(Convert{}, value);
}

Value fromPython(const py::handle& value) {
    if (value.is_none()) return std::monostate{};
    if (py::isinstance<py::bool_>(value)) return value.cast<bool>();
    if (py::isinstance<py::int_>(value)) return value.cast<int32_t>();
    if (py::isinstance<py::float_>(value)) return value.cast<double>();
    if (py::isinstance<py::str>(value)) return value.cast<std::string>();
    if (PyDateTime_Check(value.ptr()))
        return DateTime{
            PyDateTime_GET_YEAR(value.ptr()),        PyDateTime_GET_MONTH(value.ptr()),
            PyDateTime_GET_DAY(value.ptr()),         PyDateTime_DATE_GET_HOUR(value.ptr()),
            PyDateTime_DATE_GET_MINUTE(value.ptr()), PyDateTime_DATE_GET_SECOND(value.ptr())};
    throw py::type_error("a value is None, bool, int, float, str or datetime.datetime");
}

// An iterator over a list of objects, walked as Python asks for the next.
struct ObjectIterator {
    Objects::iterator current;
    Object next() {
        if (current == Objects::iterator()) throw py::stop_iteration();
        return *current++;
    }
};

ObjectIterator iterate(const Objects& objects) {
    return {objects.begin()};
}

std::string repr(const Object& o) {
    if (!o.valid()) return "<kvo.Object (invalid)>";
    return "<kvo.Object " + std::to_string(o.id()) + " " + o.label() + ">";
}

}  // namespace

PYBIND11_MODULE(kvo, m) {
    PyDateTime_IMPORT;
    m.doc() =
        "Kvo, the object database, from Python: kvo.open(path) or kvo.create(path) gives a "
        "Database, to use in a with block that closes it.";
    errorType = PyErr_NewExceptionWithDoc(
        "kvo.Error", "A failed operation: the engine's message, and its result code in .code.",
        PyExc_RuntimeError, nullptr);
    m.attr("Error") = py::reinterpret_steal<py::object>(errorType);
    Py_INCREF(errorType);
    m.attr("__version__") = version();

    py::enum_<ObjType>(m, "ObjType",
                       "What an object is: an Entity, a Ref, an IncRef, an Alias or a property.")
        .value("Entity", ObjType::kEntity)
        .value("Ref", ObjType::kRef)
        .value("IncRef", ObjType::kIncRef)
        .value("Alias", ObjType::kAlias)
        .value("PropertyVirtual", ObjType::kPropertyVirtual)
        .value("PropertyStatic", ObjType::kPropertyStatic)
        .value("None_", ObjType::kNone);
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

    py::class_<ObjectIterator>(m, "ObjectIterator", "Walks a child or instance list in order.")
        .def("__iter__", [](ObjectIterator& it) -> ObjectIterator& { return it; })
        .def("__next__", &ObjectIterator::next);

    py::class_<RollupStats>(m, "RollupStats",
                            "Quantity-weighted statistics of a property's values.")
        .def_readonly("sum", &RollupStats::sum)
        .def_readonly("count", &RollupStats::count)
        .def_readonly("average", &RollupStats::average)
        .def_readonly("minimum", &RollupStats::minimum)
        .def_readonly("maximum", &RollupStats::maximum)
        .def_readonly("standard_deviation", &RollupStats::standardDeviation)
        .def_readonly("truth_values", &RollupStats::truthValues)
        .def_readonly("share", &RollupStats::share);

    py::class_<Object>(m, "Object",
                       "A handle of an object: valid while its database is open and the object "
                       "exists, across every call (after optimize() or resize() it finds its "
                       "object again by id).")
        .def_property_readonly("valid", &Object::valid)
        .def_property_readonly("id", &Object::id)
        .def_property_readonly("obj_type", &Object::objType)
        .def_property_readonly("data_type", &Object::dataType)
        .def_property(
            "value", [](const Object& o) { return toPython(o.value()); },
            [](Object& o, const py::handle& v) { check(o.setValue(fromPython(v))); },
            "The value the object shows (its own, or its class's); setting it stores "
            "None, bool, int, float, str or datetime as that type.")
        .def_property(
            "text", &Object::text, [](Object& o, const std::string& t) { check(o.setText(t)); },
            "The value as the program writes it; setting it takes the type the text "
            "reads as, as typing it in the program does.")
        .def_property_readonly("label", &Object::label, "The tree's label of the object.")
        .def_property("quantity", &Object::quantity,
                      [](Object& o, int32_t q) { check(o.setQuantity(q)); })
        .def_property_readonly("cls", &Object::cls)
        .def_property_readonly("parent", &Object::parent)
        .def(
            "children", [](const Object& o) { return iterate(o.children()); },
            "The child list, in order.")
        .def(
            "instances", [](const Object& o) { return iterate(o.instances()); },
            "The instance list of the object as a class, in order.")
        .def("properties", &Object::properties, "The object's own properties.")
        .def(
            "property",
            [](const Object& o, const Object& k) -> py::object {
                Object p = o.property(k);
                return p.valid() ? py::cast(p) : py::none();
            },
            "The property of that class the object has or inherits, or None.")
        .def(
            "set_property_value",
            [](Object& o, const Object& k, const Object& v) { check(o.setPropertyValue(k, v)); },
            "Points the object's own property of that class at the value given.")
        .def(
            "property_value",
            [](const Object& o, const Object& k) { return toPython(o.propertyValue(k)); },
            "The value of that property, or None.")
        .def("__eq__", &Object::operator==)
        .def("__hash__", [](const Object& o) { return o.id(); })
        .def("__repr__", &repr);

    py::class_<Database>(m, "Database", "An open database file.")
        .def("__enter__", [](Database& d) -> Database& { return d; })
        .def("__exit__", [](Database& d, py::args) { d.close(); })
        .def("close", &Database::close, "Commits what is left and closes the file.")
        .def_property_readonly("is_open", &Database::isOpen)
        .def_property_readonly("path", &Database::path)
        .def(
            "commit", [](Database& d) { check(d.commit()); },
            "Makes the changes since the last commit durable.")
        .def_property_readonly("root", &Database::root)
        .def_property_readonly("my_data", &Database::myData)
        .def_property_readonly("queries", &Database::queries)
        .def(
            "object",
            [](const Database& d, int32_t id) -> py::object {
                Object o = d.object(id);
                return o.valid() ? py::cast(o) : py::none();
            },
            "The object with this id, or None.")
        .def("create_folder",
             [](Database& d, const Object& parent, const std::string& name) {
                 return take(d.createFolder(parent, name));
             })
        .def(
            "create_class",
            [](Database& d, const Object& place, const std::string& name, const Object& base) {
                return take(d.createClass(place, name, base));
            },
            py::arg("place"), py::arg("name"), py::arg("base") = Object(),
            "A class with its folder, Instances folder, alias and Null prototype.")
        .def(
            "create_instance",
            [](Database& d, const Object& cls, const Object& parent, int32_t qty) {
                return take(d.createInstance(cls, parent, qty));
            },
            py::arg("cls"), py::arg("parent"), py::arg("quantity") = 1)
        .def(
            "create_property",
            [](Database& d, const Object& owner, const Object& k, const Object& value,
               bool isStatic) { return take(d.createProperty(owner, k, value, isStatic)); },
            py::arg("owner"), py::arg("property_class"), py::arg("value") = Object(),
            py::arg("static") = false)
        .def(
            "create_ref",
            [](Database& d, const Object& parent, const Object& target, int32_t qty) {
                return take(d.createRef(parent, target, qty));
            },
            py::arg("parent"), py::arg("target"), py::arg("quantity") = 1)
        .def(
            "create_incref",
            [](Database& d, const Object& parent, const Object& target, int32_t qty) {
                return take(d.createIncRef(parent, target, qty));
            },
            py::arg("parent"), py::arg("target"), py::arg("quantity") = 1)
        .def(
            "remove", [](Database& d, const Object& o) { check(d.remove(o)); },
            "Deletes the object and everything below it; refused while something else refers "
            "to it.")
        .def(
            "run_query", [](const Database& d, const Object& q) { return take(d.runQuery(q)); },
            "The hits of a stored query, in order.")
        .def("rollup", [](const Database& d, const Object& s,
                          const Object& k) { return take(d.rollup(s, k)); })
        .def(
            "export_xml",
            [](const Database& d, const Object& o, const std::string& folder) {
                return take(d.exportXml(o, folder));
            },
            py::arg("object"), py::arg("folder") = "")
        .def(
            "export_json",
            [](const Database& d, const Object& o, const std::string& folder) {
                return take(d.exportJson(o, folder));
            },
            py::arg("object"), py::arg("folder") = "")
        .def("optimize", [](Database& d) { check(d.optimize()); })
        .def("resize", [](Database& d, int64_t bytes) { check(d.resize(bytes)); });

    m.def(
        "open",
        [](const std::string& path, bool readonly) {
            return take(Database::open(
                path, readonly ? Database::Mode::kReadOnly : Database::Mode::kReadWrite));
        },
        py::arg("path"), py::arg("readonly") = false,
        "Opens an existing database; with readonly=True without writing to the file, its "
        "journal or its folder, every change refused.");
    m.def(
        "create",
        [](const std::string& path, int64_t size) { return take(Database::create(path, size)); },
        py::arg("path"), py::arg("size") = Database::kDefaultSize,
        "Makes a new database of `size` bytes and opens it.");
}
